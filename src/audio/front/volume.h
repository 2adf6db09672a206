#pragma once
// The game's volume law: each slider 0..1 spans 40 dB.

namespace audio::volume {

// 0 at 0 (or below), else 10^(2(x - 1)).
float slider_gain(float x);

struct Volumes {
  float music = 0;
  float effects = 0;
  static Volumes of(float master, float music, float effects);
};

}  // namespace audio::volume
