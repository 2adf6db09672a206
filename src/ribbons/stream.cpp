/*
 * Mixes a seed, indices and a constant into one 32-bit state that each draw hashes onward, so
 * equal inputs replay equal draws.
 */
#include "ribbons/stream.h"

#include "common/hash.h"

namespace wispgen {

using common::lowbias32;

float unit(uint32_t x) { return common::hash_unit(x); }

Stream::Stream(uint32_t seed, uint32_t index, uint32_t constant)
    : z_(lowbias32(lowbias32(seed ^ kSeedSpread) ^ (index * kIndexSpread) ^ constant)) {}

Stream Stream::two_index(uint32_t seed, uint32_t a, uint32_t b) {
  // The + 1 keeps a = 0 from contributing a zero term.
  return Stream(lowbias32(lowbias32(seed ^ kSeedSpread) ^ ((a + 1u) * 0xc2b2ae35u) ^ (b * kIndexSpread)));
}

uint32_t Stream::next() {
  z_ = lowbias32(z_ + kStreamStep);
  return z_;
}

float Stream::draw() { return unit(next()); }

}  // namespace wispgen
