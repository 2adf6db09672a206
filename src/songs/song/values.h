#pragma once
// The small values the song model and the sound engine share: tempo, curves, curve
// points with their evaluators, wave tables, ramps and the layer parameter bindings.

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace song {

// A tempo that moves linearly with the beat from `bpm` at beat 0 to `bpm` x `ratio` at
// beat `span`, and on along the same line.
struct Tempo {
  float bpm = 120.0f;
  float ratio = 1.0f;
  float span = 1.0f;

  float seconds_at(float beats) const;
  float span_seconds(float start, float length) const;
  float beat_at(float seconds) const;

  bool operator==(const Tempo&) const = default;
};

struct Curve {
  bool ease_in = true;
  bool ease_out = true;

  static constexpr Curve linear() { return {false, false}; }
  static constexpr Curve ease() { return {true, true}; }
  static constexpr Curve ease_in_only() { return {true, false}; }
  static constexpr Curve ease_out_only() { return {false, true}; }

  bool operator==(const Curve&) const = default;
};

// One vertex of an envelope, a note curve or a wave; `curve` shapes the segment that
// starts here.
struct WavePoint {
  float x = 0;
  float y = 0;
  Curve curve;

  bool operator==(const WavePoint&) const = default;
};

// The value at x of the segment from (x0, y0) to (x1, y1) shaped by c.
float shape_segment(float x0, float y0, float x1, float y1, Curve c, float x);
// The shaped fraction of t in [0, 1].
float shape(Curve c, float t);

float sample_envelope(std::span<const WavePoint> points, float x);
float sample_wave_at(std::span<const WavePoint> points, float phase);
std::vector<float> sample_wave(std::span<const WavePoint> points, std::size_t n);
std::optional<std::vector<float>> standard_waveform(std::string_view name, std::size_t n);

// The built-in periodic waves other than the sine, each of a phase in radians.
namespace waveform {
float hard_square(float x);
float soft_square(float x);
float saw(float x);
float hill(float x);
float triangle(float x);
}  // namespace waveform
// Whether the name is one of the six built-in waves.
bool is_standard_wave(std::string_view name);

std::vector<WavePoint> ramp_curve(float amount, Curve curve);
std::vector<WavePoint> volume_ramp(float target, Curve curve);

struct VolumeBinding {
  std::string param;
  float scale = 1.0f;

  bool operator==(const VolumeBinding&) const = default;
};

struct PanBinding {
  std::string param;
  float pan_at_0 = 0;
  float pan_at_1 = 0;

  float pan_at(float value) const;
  bool operator==(const PanBinding&) const = default;
};

struct CutoffBinding {
  std::string param;
  float hz_at_0 = 0;
  float hz_at_1 = 0;

  float cutoff_at(float value) const;
  bool operator==(const CutoffBinding&) const = default;
};

}  // namespace song
