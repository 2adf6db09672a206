#pragma once
// Mana streaks: glowing strands that slide across a unit disc, wave, and can curl into
// logarithmic spirals.

#include <array>
#include <cstdint>

#include "ribbons/point.h"

namespace wispgen::mana {

struct Mana {
  float flow = 0.0f;
  float spiral_amount = 0.0f;  // 0..1

  // A pure spiral: no flow, the amount clamped to 0..1.
  static Mana spiral(float amount);
};

// A (minimum, maximum) range that a streak's field is drawn from.
struct Span {
  float min = 0.0f;
  float max = 0.0f;
};

struct StreakParams {
  uint32_t count = 1;   // the number of streaks spread across the disc
  float twist = 0.0f;   // radians
  float curl = 0.0f;    // curl weight
  Span length, speed, amplitude, width, swing, size;
};

inline constexpr int kCentrePoints = 22;

struct Streak {
  float lean = 0.0f;  // cross offset of the centre line, -0.7..0.7
  float offset = 0.0f;  // start within the travel cycle, 0..1
  float length = 0.0f;
  float speed = 0.0f;
  float phase = 0.0f;   // radians
  float phase2 = 0.0f;  // radians
  float wavelength = 0.0f;
  float amplitude = 0.0f;
  float width = 0.0f;
  float wave_count = 0.0f;
  float swing = 0.0f;
  float spin = 0.0f;   // signed
  float twist = 0.0f;  // radians
  float size = 0.0f;
  float rate = 0.0f;
  float tilt = 0.0f;    // radians
  float wobble = 0.0f;  // signed
  float wobble_frequency = 0.0f;
  float curl = 0.0f;  // curl weight

  Streak() = default;
  // Streak b of params.count, drawn from the two-index stream of (seed, a, b).
  Streak(uint32_t seed, uint32_t a, const StreakParams& params, uint32_t b);

  // How far the streak curls at curl amount c: later for streaks further off the centre line.
  float shaped_weight(float c) const;
  // The half width at t (0..1 along the streak) and `time` seconds.
  float half_width(float t, float time, float c) const;
  // The centre line: 22 points (along, cross) at t = i / 21.
  std::array<Point, kCentrePoints> centre(float time, float strength, float c) const;
};

}  // namespace wispgen::mana
