/*
 * Evaluates tempo, shaped curves, waves and layer bindings. shape bends a fraction of a segment,
 * shape_segment applies it between two points, and sample_envelope and sample_wave_at pick the
 * segment; sample_wave and standard_waveform turn periodic shapes into tables. Point lists must
 * run in non-decreasing x. Tempo does not clamp its input, while the pan and cutoff bindings do.
 */
#include "songs/song/values.h"

#include <cmath>

namespace song {
namespace {

constexpr float kPi = 3.1415927f;
constexpr float kHalfPi = 1.5707964f;
constexpr float kTau = 6.2831855f;

// The position here is the case number in standard_wave, so both must change together; hill takes
// the default case.
constexpr std::string_view kStandardWaves[] = {"sine", "saw", "triangle", "hard_square", "soft_square", "hill"};

// The fractional part of theta / tau, truncated toward zero.
float cycle_fraction(float theta) {
  const float u = theta / kTau;
  return u - std::trunc(u);
}

float standard_wave(std::size_t which, float theta) {
  switch (which) {
    case 0:
      return std::sin(theta);
    case 1:
      return waveform::saw(theta);
    case 2:
      return waveform::triangle(theta);
    case 3:
      return waveform::hard_square(theta);
    case 4:
      return waveform::soft_square(theta);
    default:
      return waveform::hill(theta);
  }
}

}  // namespace

namespace waveform {

float hard_square(float x) { return cycle_fraction(x) < 0.5f ? 1.0f : -1.0f; }

float soft_square(float x) {
  const float s = std::sin(x);
  // The divisor is at least 1, and the peaks are 0.5 and -0.5: a sine of 1 gives 1.5 / 3.
  return 1.5f * s / (1.0f + 2.0f * std::fabs(s));
}

float saw(float x) { return 2.0f * cycle_fraction(x) - 1.0f; }

float hill(float x) { return 2.0f * std::fabs(std::sin(x / 2.0f)) - 1.0f; }

float triangle(float x) {
  const float p = cycle_fraction(x);
  // The pieces meet at 1 for p = 0.25 and at -1 for p = 0.75.
  if (p < 0.25f) return 4.0f * p;
  if (p < 0.75f) return 2.0f - 4.0f * p;
  return 4.0f * p - 4.0f;
}

}  // namespace waveform

float Tempo::seconds_at(float x) const {
  const float rate = bpm / 60.0f;
  const float a = ratio - 1.0f;
  if (std::fabs(a) < 0.0001f) return x / rate;
  // Integrates 1 / rate over the moving tempo. At 120 bpm, ratio 2 and span 8, beat 8 falls at
  // ln(2) x 8 / 2, about 2.77 s. The steady form above avoids dividing by an a near 0.
  return std::log1p(x * a / span) * (span / (rate * a));
}

float Tempo::span_seconds(float start, float length) const { return seconds_at(start + length) - seconds_at(start); }

float Tempo::beat_at(float t) const {
  const float rate = bpm / 60.0f;
  const float a = ratio - 1.0f;
  if (std::fabs(a) < 0.0001f) return t * rate;
  // Inverse of seconds_at; the threshold must match the one there so that both use the same form.
  return (span / a) * std::expm1(t * rate * a / span);
}

float shape(Curve c, float t) {
  if (c.ease_in && c.ease_out) return (1.0f - std::cos(kPi * t)) / 2.0f;
  if (c.ease_in) return 1.0f - std::cos(t * kHalfPi);
  if (c.ease_out) return std::sin(t * kHalfPi);
  return t;
}

float shape_segment(float x0, float y0, float x1, float y1, Curve c, float x) {
  const float width = x1 - x0;
  // A segment without width takes its end value.
  const float t = width > 0.0f ? (x - x0) / width : 1.0f;
  return std::fma(y1 - y0, shape(c, t), y0);
}

float sample_envelope(std::span<const WavePoint> points, float x) {
  if (points.empty()) return 0.0f;
  if (points.size() == 1 || points[0].x >= x) return points[0].y;
  for (std::size_t k = 1; k < points.size(); ++k) {
    // Strictly greater, so at a shared x the later point wins and the chosen segment has a width
    // above 0.
    if (points[k].x > x) {
      const WavePoint& a = points[k - 1];
      return shape_segment(a.x, a.y, points[k].x, points[k].y, a.curve, x);
    }
  }
  return points.back().y;
}

float sample_wave_at(std::span<const WavePoint> points, float phase) {
  if (points.empty()) return 0.0f;
  for (std::size_t i = 0; i + 1 < points.size(); ++i) {
    const WavePoint& a = points[i];
    const WavePoint& b = points[i + 1];
    if (a.x <= phase && phase < b.x) return shape_segment(a.x, a.y, b.x, b.y, a.curve, phase);
  }
  const WavePoint& first = points.front();
  const WavePoint& last = points.back();
  const float gap = first.x + 1.0f - last.x;
  // The closing segment runs from the last point to the first one a cycle later, so phases before
  // the first point move up by 1.
  const float u = phase < first.x ? phase + 1.0f : phase;
  const float t = gap > 0.0f ? (u - last.x) / gap : 1.0f;
  return last.y + (first.y - last.y) * shape(last.curve, t);
}

std::vector<float> sample_wave(std::span<const WavePoint> points, std::size_t n) {
  if (points.empty()) return {};
  if (points.size() == 1) return std::vector<float>(n, points[0].y);
  std::vector<float> table(n);
  for (std::size_t i = 0; i < n; ++i) {
    // Phase 1 is left out because it repeats phase 0.
    table[i] = sample_wave_at(points, static_cast<float>(i) / static_cast<float>(n));
  }
  return table;
}

bool is_standard_wave(std::string_view name) {
  for (std::string_view w : kStandardWaves) {
    if (w == name) return true;
  }
  return false;
}

std::optional<std::vector<float>> standard_waveform(std::string_view name, std::size_t n) {
  std::size_t which = 0;
  while (which < std::size(kStandardWaves) && kStandardWaves[which] != name) ++which;
  if (which == std::size(kStandardWaves)) return std::nullopt;
  std::vector<float> table(n);
  for (std::size_t i = 0; i < n; ++i) {
    table[i] = standard_wave(which, (static_cast<float>(i) * kTau) / static_cast<float>(n));
  }
  return table;
}

std::vector<WavePoint> ramp_curve(float amount, Curve curve) {
  if (amount == 0.0f) return {};
  return {WavePoint{0.0f, 0.0f, curve}, WavePoint{1.0f, amount, Curve::linear()}};
}

// An empty list stands for unchanged volume, yet sample_envelope returns 0 for it, so a caller
// must test for empty before sampling.
std::vector<WavePoint> volume_ramp(float target, Curve curve) {
  if (target == 1.0f) return {};
  return {WavePoint{0.0f, 1.0f, curve}, WavePoint{1.0f, target, Curve::linear()}};
}

float PanBinding::pan_at(float value) const {
  // fmax drops a NaN in favour of 0, so NaN acts as value 0.
  const float t = std::fmin(1.0f, std::fmax(0.0f, value));
  return pan_at_0 + (pan_at_1 - pan_at_0) * t;
}

float CutoffBinding::cutoff_at(float value) const {
  const float t = std::fmin(1.0f, std::fmax(0.0f, value));
  const float v = hz_at_0 + (hz_at_1 - hz_at_0) * t;
  // Keeps the cutoff at 1 Hz or more, even for a binding from 0 to 0.
  return std::fmax(v, 1.0f);
}

}  // namespace song
