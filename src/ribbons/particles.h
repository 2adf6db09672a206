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

// A puff thrown out with drag and sagging, t seconds after the throw:
// (d cos theta, d sin theta - 0.12 t^2) with d = (1 - exp(-1.6 t)) v / 1.6.
Point spark_offset(uint32_t seed, uint32_t index, float t);

// A burst lives from age 0 up to 1.17 s; its flash fades out over the first 0.25 s.
bool burst_alive(float age);
float burst_flash(float age);

// One spark of a burst: its offset and its age as a fraction of its own life.
struct BurstSpark {
  Point offset;
  float life_fraction = 0.0f;
};
BurstSpark burst_spark(uint32_t seed, uint32_t index, float age);

// A mote drifting in a small figure of eight around a fixed place.
Point mote_offset(uint32_t seed, uint32_t index, float t);

struct Mote {
  Point offset;
  float size = 0.0f;
  bool flag = false;  // which of two looks the mote takes
};
Mote mote(uint32_t seed, uint32_t index, float t);

}  // namespace wispgen::particles
