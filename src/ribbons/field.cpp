/*
 * Hashes seed, tag and index into each angle, so equal inputs give the same ribbon again.
 */
#include "ribbons/field.h"

#include <numbers>

#include "ribbons/noise.h"

namespace wispgen::field {

Ribbon::Ribbon(uint64_t seed, uint64_t tag) : tag(tag) {
  for (uint64_t k = 0; k < angles.size(); ++k)
    angles[k] = 2.0f * std::numbers::pi_v<float> * noise::unit16(noise::hash({seed, tag, k}));
}

}  // namespace wispgen::field
