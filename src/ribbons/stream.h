#pragma once
// The 32-bit hash stream: a run of unit draws that is a pure function of a seed, an index
// and a stream constant.

#include <cstdint>

namespace wispgen {

// The step between successive hashes of a stream, and the seed and index spreaders.
inline constexpr uint32_t kStreamStep = 0x6d2b79f5u;
inline constexpr uint32_t kSeedSpread = 0x9e3779b9u;
inline constexpr uint32_t kIndexSpread = 0x85ebca6bu;

// Stream constants: each use of the stream draws from its own.
inline constexpr uint32_t kFlightStream = 0x72d13ea2u;  // spark and burst direction and speed
inline constexpr uint32_t kSparkStream = 0x3583ecd7u;   // a spark's cycle, phase and jitter
inline constexpr uint32_t kBurstLifeStream = 0xf8369b0cu;
inline constexpr uint32_t kMotePathStream = 0x649382a1u;
inline constexpr uint32_t kMoteLookStream = 0x274630d6u;

// unit(x) = (x >> 8) 2^-24, in [0, 1).
float unit(uint32_t x);

// z0 = h(h(seed ^ G) ^ (index K) ^ constant); every draw steps z(k+1) = h(z(k) + C) and
// yields unit(z(k+1)), so the first draw is unit(z1).
class Stream {
 public:
  Stream(uint32_t seed, uint32_t index, uint32_t constant);
  // The two-index stream: z0 = h(h(seed ^ G) ^ ((a + 1) 0xc2b2ae35) ^ (b K)).
  static Stream two_index(uint32_t seed, uint32_t a, uint32_t b);

  float draw();
  // The raw hash behind the next draw.
  uint32_t next();

 private:
  explicit Stream(uint32_t z0) : z_(z0) {}
  uint32_t z_;
};

}  // namespace wispgen
