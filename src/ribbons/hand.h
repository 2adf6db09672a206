#pragma once
// A hand-drawn pen that wanders along smooth noise.

#include <array>
#include <cstdint>

#include "ribbons/point.h"

namespace wispgen::hand {

struct Pen {
  uint64_t seed = 0;
  std::array<uint64_t, 2> tags{0, 1};  // one noise stream per coordinate
  float time = 0.0f;

  // One wander step: noise1 of each tag's stream seed hash([seed, tag]) at the pen's time,
  // scaled by 0.25.
  Point wander() const;
};

}  // namespace wispgen::hand
