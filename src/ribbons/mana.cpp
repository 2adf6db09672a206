/*
 * Computes the moving shape of streaks. The constructor turns seeded draws into fixed traits;
 * centre() and half_width() derive points and widths from those traits and the time passed in,
 * changing nothing, so times can be asked for in any order. Both use shaped_weight(), which keeps
 * the line's curl and its taper in step.
 */
#include "ribbons/mana.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "ribbons/stream.h"

namespace wispgen::mana {

namespace {

constexpr float kPi = std::numbers::pi_v<float>;
constexpr float kTau = 2.0f * kPi;

float from(Span s, float u) { return s.min + (s.max - s.min) * u; }

}  // namespace

Mana Mana::spiral(float amount) { return {0.0f, std::clamp(amount, 0.0f, 1.0f)}; }

Streak::Streak(uint32_t seed, uint32_t a, const StreakParams& params, uint32_t b) {
  Stream s = Stream::two_index(seed, a, b);
  float u[21];
  // The draws are taken in order up front and each has a fixed use; an extra draw in the middle
  // would change the traits that follow.
  for (int k = 1; k <= 20; ++k) u[k] = s.draw();
  // A set of no streaks spreads as one.
  const float n = static_cast<float>(std::max(params.count, 1u));
  const float bf = static_cast<float>(b);
  // Gives each b its own slot, with jitter inside it: count 3, b = 1 and u[1] = 0.5 give 1.4 x 1.5
  // / 3 - 0.7 = 0.
  lean = 1.4f * (0.15f + 0.7f * u[1] + bf) / n - 0.7f;
  offset = u[2];
  length = from(params.length, u[3]);
  speed = from(params.speed, u[4]);
  phase = kTau * u[5];
  phase2 = kTau * u[6];
  wavelength = 0.28f + 0.38f * u[7];
  amplitude = from(params.amplitude, u[8]);
  width = from(params.width, u[9]);
  wave_count = 3.5f + 3.0f * u[10];
  swing = from(params.swing, u[11]);
  spin = 1.4f + 1.2f * u[13];
  if (u[12] < 0.5f) spin = -spin;
  twist = params.twist + kTau * static_cast<float>(b % 3) / 3.0f + 0.44f * u[14] - 0.22f;
  size = from(params.size, u[15]);
  rate = 0.6f + 0.5f * u[16];
  tilt = -0.6f + 1.2f * u[17];
  wobble = 0.023f + 0.063f * u[19];
  if (u[18] < 0.5f) wobble = -wobble;
  wobble_frequency = 1.0f + 1.6f * u[20];
  curl = params.curl;
}

// A smoothstep that starts later for outer streaks: at lean 0 it rises from c = 0 to about 0.71,
// at lean 0.7 from about 0.29 to 1.
float Streak::shaped_weight(float c) const {
  const float a = std::min(std::fabs(lean) / 0.7f, 1.0f);
  const float s = std::clamp(1.4f * c - 0.4f * a, 0.0f, 1.0f);
  return curl * (s * s * (3.0f - 2.0f * s));
}

float Streak::half_width(float t, float time, float c) const {
  const float wave = std::sin(8.796459f * t - 1.9f * time + phase);
  // Float pi lies just above pi, so the sine at t = 1 is slightly negative, and pow() would give
  // NaN without the max.
  const float body = std::pow(std::max(std::sin(kPi * t), 0.0f), 0.75f);
  return 0.5f * width * body * (1.0f + 0.35f * wave) * (1.0f - 0.55f * t * shaped_weight(c));
}

std::array<Point, kCentrePoints> Streak::centre(float time, float strength, float c) const {
  const float period = 2.0f + length;
  float m = std::fmod(speed * time + offset * period, period);
  // fmod keeps the sign of its dividend, so a negative speed needs this shift. With length 1,
  // scroll runs from -2 to 1, and the streak wraps while w lies outside -1..1.
  if (m < 0.0f) m += std::fabs(period);
  const float scroll = m - 1.0f - length;
  const float theta = tilt + 0.25f * std::sin(0.6f * time + phase);
  const float sin_theta = std::sin(theta), cos_theta = std::cos(theta);
  const float d = shaped_weight(c);
  const float breathing = size * (1.0f + 0.05f * std::sin(2.2f * rate * time + phase));

  std::array<Point, kCentrePoints> points;
  for (int i = 0; i < kCentrePoints; ++i) {
    const float t = static_cast<float>(i) / 21.0f;
    const float w = scroll + length * t;
    const float y = lean + amplitude * std::sin(kTau * length * t / wavelength - 1.3f * time + phase) +
                    0.005f * std::sin(0.5f * time + phase2);
    const float weight = strength * std::exp(-(y * y + w * w) / 0.405f);
    float along = w, cross = y;
    if (weight > 0.002f) {
      // Distance from the streak's middle; the k terms below turn it by theta in proportion to
      // weight.
      const float k = length * (t - 0.5f);
      const float x = swing * (0.45f + 0.55f * std::fabs(std::sin(4.3f * t + 0.7f * time + phase)));
      const float psi = kTau * wave_count * t + spin * time + phase2 + 1.5f * std::sin(2.7f * t + time);
      cross = y + weight * (k * sin_theta + x * std::sin(psi) +
                            (0.4f + 0.6f * std::sin(kPi * t)) * 0.06f *
                                std::sin(5.8f * w + 1.1f * time + phase2) +
                            wobble * std::sin(wobble_frequency * kPi * t + 0.9f * time + phase2));
      along = w + weight * (k * (cos_theta - 1.0f) + 1.25f * x * std::cos(psi) +
                            0.047f * std::sin(2.0f * t + 0.8f * time + 3.8f * lean + phase));
    }
    if (d > 0.0f) {
      const float r = 0.016f + breathing * std::pow(std::max(1.0f - 0.82f * t, 0.0f), 0.9f);
      const float v = -2.3f * std::log(2.0f * std::max(r, 0.001f)) + twist + 0.55f * time;
      // Blends toward the spiral point: d = 1 replaces the flowing line entirely.
      along += (r * std::cos(v) - along) * d;
      cross += (0.92f * r * std::sin(v) - cross) * d;
    }
    points[i] = {along, cross};
  }
  return points;
}

}  // namespace wispgen::mana
