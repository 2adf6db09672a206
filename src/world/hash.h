#pragma once
// The world's only source of variation: a pure integer hash of a seed and a counter.

#include <cstdint>

#include "common/hash.h"

namespace world {

// A value in [0, 1) with 24 bits, from a seed and a counter.
constexpr float unit_hash(uint32_t seed, uint32_t n) {
  return common::hash_unit(common::lowbias32((n * 0x85ebca6bu) ^ seed));
}

}  // namespace world
