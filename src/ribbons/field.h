#pragma once
// Ribbons of a flow field, each starting at four hashed angles.

#include <array>
#include <cstdint>

namespace wispgen::field {

struct Ribbon {
  uint64_t tag = 0;
  std::array<float, 4> angles{};  // radians, 0..2 pi

  Ribbon() = default;
  // Start angle k is 2 pi unit16(hash([seed, tag, k])).
  Ribbon(uint64_t seed, uint64_t tag);
};

}  // namespace wispgen::field
