#pragma once
// An amount of service credits; one credit is one US cent.

#include <cstdint>
#include <string>

namespace viggle {

struct Credits {
  uint32_t count = 0;
  // "25 credits ($0.25)".
  std::string text() const;
  friend bool operator==(const Credits&, const Credits&) = default;
};

}  // namespace viggle
