#include "ribbons/cycles.h"

#include <cmath>

namespace wispgen {

double loop_time(double time, double loop_length) {
  const double m = std::fmod(time, loop_length);
  return m < 0.0 ? m + std::fabs(loop_length) : m;
}

float cycles(Warp warp, bool looped, double loop_length, double time, double rate) {
  double d;
  if (looped) {
    const double e = warp(loop_length) * rate;
    if (e == 0.0) return 0.0f;
    d = std::round(e) * rate * warp(loop_time(time, loop_length)) / e;
  } else {
    d = rate * warp(time);
  }
  // A phase just below 1 can round up to 1 as f32: it is the start of the next cycle.
  const float phase = static_cast<float>(d - std::floor(d));
  return phase < 1.0f ? phase : 0.0f;
}

}  // namespace wispgen
