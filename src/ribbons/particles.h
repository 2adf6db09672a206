#pragma once
// Stateless particles: every position is a pure function of a seed, an index and a time.

#include <cstdint>

#include "ribbons/point.h"

namespace wispgen::particles {

// A spark at one moment: its offset in units of the spark field's radius and the fraction
// of its current cycle (in [0, 1) for times from 0 on).
struct Spark {
  Point offset;
  float fraction = 0.0f;
};

// A spark that flies out, sags and starts again from the centre every cycle, with a new
// direction and speed per cycle; its cycle length, phase and jitter are fixed per index.
Spark spark(uint32_t seed, uint32_t index, float time);

// The opacity over a cycle: clamp(1 - f, 0, 1).
float spark_alpha(float fraction);
// How white the spark still is: clamp(1 - 2 f, 0, 1).
float spark_whiten(float fraction);

}  // namespace wispgen::particles
