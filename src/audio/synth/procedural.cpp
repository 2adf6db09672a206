/*
 * Builds sounds from plain numbers. The sfx half fills in a song::Sound and hands it to
 * synth::Voice; Tone and Noise return the voice itself, while Sequence plays its voices out at
 * once into a buffer. The texture half makes its samples directly: three bands of held noise, each
 * with a slow swell, plus an optional sine tone. The named textures go through `preset`, which
 * calls `custom` and then replaces its default phases, seeds and wobble.
 */
#include "audio/synth/procedural.h"

#include <algorithm>
#include <cmath>

#include "common/numeric.h"
#include "songs/song/values.h"

namespace audio::sfx {
namespace {

// Volume is doubled here and sustain is full, so without a decay time the level holds.
song::Sound base_sound(float volume) {
  song::Sound s;
  s.attack.curve = s.decay.curve = s.release.curve = s.filter_envelope.curve = song::Curve::ease();
  s.volume = 2.0f * volume;
  s.sustain = 1.0f;
  return s;
}

// Seconds until a level multiplied by `decay` at each sample has fallen to a thousandth, at most
// the length of the note. For 0.999 that is 6.908 / 0.0010005, about 6904 samples or 0.157 s.
// Factors outside [0, 1), NaN included, give 0, which means no decay.
float decay_time(float decay, double seconds) {
  if (!(decay >= 0.0f && decay < 1.0f)) return 0.0f;
  const double t = std::log(1000.0) / (-std::log(static_cast<double>(decay)) * 44100.0);
  if (std::isnan(t)) return static_cast<float>(seconds);
  return static_cast<float>(std::fmin(t, seconds));
}

synth::WaveTables standard_tables(const std::vector<song::Harmonic>& harmonics) {
  synth::WaveTables tables;
  // An unknown wave name gets an empty table, so that table i still belongs to harmonic i.
  for (const song::Harmonic& h : harmonics) tables.push_back(song::standard_waveform(h.wave, 256).value_or(std::vector<float>{}));
  return tables;
}

double seconds_of(output::Duration d) { return static_cast<double>(d.count()) / 1e9; }

}  // namespace

synth::Voice Tone::make(output::Duration duration, float frequency, float sweep, float volume, float decay) {
  song::Sound s = base_sound(volume);
  s.harmonics.push_back({"sine", 1.0f, 1.0f, 0.0f});
  const double secs = seconds_of(duration);
  s.decay.time = decay_time(decay, secs);
  std::vector<song::WavePoint> pitch{{0, frequency, song::Curve::linear()}};
  // `sweep` is in Hz per second and the second point is the end of the note: 440 Hz with a sweep
  // of 100 over 0.5 s ends at 490 Hz.
  if (sweep != 0) pitch.push_back({1.0f, frequency + sweep * static_cast<float>(secs), song::Curve::linear()});
  synth::WaveTables tables = standard_tables(s.harmonics);
  return synth::Voice::ramped(std::move(s), std::move(pitch), {{0, 1.0f, song::Curve::linear()}}, duration)
      .with_tables(std::move(tables));
}

synth::Voice Noise::make(output::Duration duration, float volume, float decay) {
  song::Sound s = base_sound(volume);
  s.noise = 1.0f;
  s.decay.time = decay_time(decay, seconds_of(duration));
  return synth::Voice::create(std::move(s), 440.0f, duration);
}

output::Buffer Sequence::make(std::span<const std::pair<float, float>> notes) {
  std::vector<float> out;
  for (const auto& [frequency, seconds] : notes) {
    const auto n = common::saturating_cast<std::uint64_t>(seconds * 44100.0f);
    song::Sound s;
    s.harmonics.push_back({"sine", 1.0f, 1.0f, 0.0f});
    // The attack is a quarter of the note but at most 200 samples, the decay a third but at least
    // one sample. A note of 4410 samples gets 200 and 1470.
    s.attack = {static_cast<float>(std::min<std::uint64_t>(n / 4, 200)) / 44100.0f, song::Curve::linear()};
    s.decay = {static_cast<float>(std::max<std::uint64_t>(n / 3, 1)) / 44100.0f, song::Curve::linear()};
    // No release, so each note fills just its n samples and the next one starts right after it.
    s.release = {0.0f, song::Curve::ease()};
    s.sustain = 1.0f;
    s.volume = 0.5f;
    synth::WaveTables tables = standard_tables(s.harmonics);
    synth::Voice v = synth::Voice::create(std::move(s), frequency, output::duration_of(n, 44100))
                         .with_tables(std::move(tables));
    float x = 0;
    while (v.next(x)) out.push_back(x);
  }
  return output::Buffer(1, 44100, std::move(out));
}

// Position from -1 to 1: an offset of -5 with width 10 gives -0.5, and 30 is clamped to 1.
float stereo_pan(float offset, float width) { return std::clamp(offset / width, -1.0f, 1.0f); }

}  // namespace audio::sfx

namespace audio::texture {
namespace {

struct Preset {
  std::uint64_t hold;
  float gain, rate, depth, offset;
  std::uint32_t seed;
};

// The phases, seeds and wobble must be set after `custom`, which fills in its own.
Texture preset(const std::array<Preset, 3>& b, float freq, float amp, float wobble) {
  std::array<BandSettings, 3> settings{};
  for (int i = 0; i < 3; ++i) settings[i] = {b[i].hold, b[i].gain, b[i].rate, b[i].depth};
  Texture t = Texture::custom(1.0f, freq, amp, settings);
  t.set_band_phases({b[0].offset, b[1].offset, b[2].offset}, {b[0].seed, b[1].seed, b[2].seed});
  t.set_wobble(wobble);
  return t;
}

}  // namespace

Texture Texture::custom(float volume, float tone_frequency, float tone_amplitude, std::array<BandSettings, 3> bands) {
  static constexpr float kOffsets[3] = {0.0f, 0.35f, 0.7f};
  static constexpr std::uint32_t kSeeds[3] = {12345, 67890, 11111};
  Texture t;
  for (int i = 0; i < 3; ++i) {
    // The initializer follows the field order of Band; the zeros are count, sum and held. A hold
    // of 0 is raised to 1, a fresh noise value at each sample.
    t.bands_[i] = Band{std::max<std::uint64_t>(bands[i].hold, 1), 0, bands[i].gain, bands[i].rate, bands[i].depth,
                       kOffsets[i], kSeeds[i], 0, 0};
  }
  t.tone_frequency_ = tone_frequency;
  t.tone_amplitude_ = tone_amplitude;
  t.wobble_ = 0.1f;
  t.gain_ = volume;
  return t;
}

Texture Texture::cave() {
  return preset({{{30, 0.03f, 0.1f, 0.7f, 0.0f, 88888}, {12, 0.02f, 0.2f, 0.5f, 0.6f, 99999},
                  {4, 0.01f, 0.5f, 0.8f, 0.3f, 10101}}}, 65.0f, 0.015f, 0.04f);
}
Texture Texture::lava() {
  return preset({{{50, 0.08f, 0.06f, 0.9f, 0.0f, 55555}, {25, 0.04f, 0.15f, 0.7f, 0.5f, 66666},
                  {10, 0.02f, 0.3f, 0.8f, 0.2f, 77777}}}, 40.0f, 0.02f, 0.05f);
}
Texture Texture::rain() {
  return preset({{{8, 0.03f, 0.5f, 0.4f, 0.0f, 22222}, {3, 0.04f, 0.8f, 0.5f, 0.4f, 33333},
                  {1, 0.02f, 1.2f, 0.6f, 0.8f, 44444}}}, 80.0f, 0.005f, 0.3f);
}
Texture Texture::wind() {
  return preset({{{40, 0.06f, 0.12f, 0.8f, 0.0f, 12345}, {15, 0.03f, 0.25f, 0.6f, 0.3f, 67890},
                  {5, 0.015f, 0.4f, 0.9f, 0.7f, 11111}}}, 55.0f, 0.01f, 0.08f);
}
Texture Texture::electric() {
  return preset({{{6, 0.02f, 0.7f, 0.3f, 0.0f, 20202}, {2, 0.03f, 1.5f, 0.5f, 0.2f, 30303},
                  {1, 0.01f, 3.0f, 0.7f, 0.5f, 40404}}}, 120.0f, 0.01f, 0.5f);
}

void Texture::set_band_phases(std::array<float, 3> offsets, std::array<std::uint32_t, 3> seeds) {
  for (int i = 0; i < 3; ++i) {
    bands_[i].offset = offsets[i];
    bands_[i].seed = seeds[i];
  }
}

bool Texture::next(float& sample) {
  constexpr double kTwoPi = 6.283185307179586;
  const double t = static_cast<double>(position_) / 44100.0;
  float sum = 0.0f;
  for (Band& b : bands_) {
    // The seed steps in wrapping 32-bit arithmetic, so equal seeds give equal noise on every run.
    // The upper 16 bits become a value from -1 up to, but not including, 1.
    b.seed = b.seed * 1103515245u + 12345u;
    const float white = static_cast<float>(b.seed >> 16) * (1.0f / 32768.0f) - 1.0f;
    b.sum += white;
    // The mean of `hold` noise values is held for the next `hold` samples; longer holds give a
    // duller, quieter band. Until the first mean is ready the band is silent: with a hold of 4,
    // the first three samples are 0.
    if (++b.count >= b.hold) {
      b.held = b.sum / static_cast<float>(b.count);
      b.sum = 0;
      b.count = 0;
    }
    // Swings between 1 and 1 - depth, `rate` times a second; a depth of 0.7 dips to 0.3. `offset`
    // is a fraction of a full turn and keeps the bands from swelling together.
    const float m = 1.0f - b.depth / 2.0f * (1.0f + static_cast<float>(std::sin(kTwoPi * (b.rate * t + b.offset))));
    sum += b.held * b.gain * m;
  }
  if (tone_frequency_ > 0) {
    // The phase is accumulated, whereas the swells are computed from the position. The wobble
    // moves the tone's level between 0.4 and 1.
    tone_phase_ += kTwoPi * tone_frequency_ / 44100.0;
    sum += static_cast<float>(std::sin(tone_phase_)) * tone_amplitude_ *
           (0.7f + 0.3f * static_cast<float>(std::sin(kTwoPi * wobble_ * t)));
  }
  sample = sum * gain_;
  ++position_;
  return true;
}

}  // namespace audio::texture
