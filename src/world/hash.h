#pragma once
// The world's only source of variation: a pure integer hash of a seed and a counter.

#include <cstdint>

namespace world {

// A 32-bit integer mix (wrapping arithmetic).
constexpr uint32_t lowbias32(uint32_t x) {
  x ^= x >> 16;
  x *= 0x7feb352du;
  x ^= x >> 15;
  x *= 0x846ca68bu;
  x ^= x >> 16;
  return x;
}

// A value in [0, 1) with 24 bits, from a seed and a counter.
constexpr float unit_hash(uint32_t seed, uint32_t n) {
  const uint32_t h = lowbias32((n * 0x85ebca6bu) ^ seed);
  return static_cast<float>(h >> 8) * 0x1p-24f;
}

}  // namespace world
