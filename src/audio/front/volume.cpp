/*
 * Turns slider positions into linear gains, with the master's gain multiplied into both music and
 * effects.
 */
#include "audio/front/volume.h"

#include <algorithm>
#include <cmath>

namespace audio::volume {

float slider_gain(float x) {
  const float v = std::clamp(x, 0.0f, 1.0f);
  // The power law alone would give 0.01 at zero, not silence.
  if (!(v > 0.0f)) return 0.0f;
  return std::pow(10.0f, (v - 1.0f) * 40.0f / 20.0f);
}

Volumes Volumes::of(float master, float music, float effects) {
  const float m = slider_gain(master);
  return {m * slider_gain(music), m * slider_gain(effects)};
}

}  // namespace audio::volume
