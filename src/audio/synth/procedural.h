#pragma once
// Ready-made sources that need no song text: tones, noise bursts, note sequences and
// endless ambient noise beds.

#include <array>
#include <cstdint>
#include <span>
#include <utility>

#include "audio/output/source.h"
#include "audio/synth/voice.h"

namespace audio::sfx {

struct Tone {
  // decay: a per-sample amplitude factor in [0, 1); otherwise the tone holds its level.
  static synth::Voice make(output::Duration duration, float frequency, float sweep, float volume, float decay);
};

struct Noise {
  static synth::Voice make(output::Duration duration, float volume, float decay);
};

struct Sequence {
  // (frequency, seconds) notes back to back into one mono 44100 Hz buffer.
  static output::Buffer make(std::span<const std::pair<float, float>> notes);
};

float stereo_pan(float offset, float width);

}  // namespace audio::sfx

namespace audio::texture {

struct Band {
  std::uint64_t hold = 1;
  std::uint64_t count = 0;
  float gain = 0;
  float rate = 0;
  float depth = 0;
  float offset = 0;
  std::uint32_t seed = 0;
  float sum = 0;
  float held = 0;
};

struct BandSettings {
  std::uint64_t hold;
  float gain;
  float rate;
  float depth;
};

class Texture final : public output::Source {
 public:
  static Texture cave();
  static Texture lava();
  static Texture rain();
  static Texture wind();
  static Texture electric();
  static Texture custom(float volume, float tone_frequency, float tone_amplitude, std::array<BandSettings, 3> bands);

  bool next(float& sample) override;
  std::uint16_t channels() const override { return 1; }
  std::uint32_t sample_rate() const override { return 44100; }
  void set_band_phases(std::array<float, 3> offsets, std::array<std::uint32_t, 3> seeds);
  void set_wobble(float hz) { wobble_ = hz; }

 private:
  std::array<Band, 3> bands_;
  float tone_frequency_ = 0;
  float tone_amplitude_ = 0;
  // Unwrapped; f64 so that the tone keeps its pitch.
  double tone_phase_ = 0;
  float wobble_ = 0;
  float gain_ = 1.0f;
  std::uint64_t position_ = 0;
};

}  // namespace audio::texture
