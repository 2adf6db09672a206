/*
 * Samples one noise stream per coordinate at the pen's time, leaving the pen itself unchanged.
 */
#include "ribbons/hand.h"

#include "ribbons/noise.h"

namespace wispgen::hand {

Point Pen::wander() const {
  const auto along = [this](uint64_t tag) { return noise::noise1(noise::hash({seed, tag}), time); };
  return {along(tags[0]) * 0.25f, along(tags[1]) * 0.25f};
}

}  // namespace wispgen::hand
