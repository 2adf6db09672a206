#pragma once
// Index and count narrowing of mesh data: u32, past its range 4294967295.

#include <cstdint>
#include <limits>

namespace evaluator {

constexpr uint32_t saturate_index(uint64_t v) {
  return v > std::numeric_limits<uint32_t>::max() ? std::numeric_limits<uint32_t>::max() : static_cast<uint32_t>(v);
}

}  // namespace evaluator
