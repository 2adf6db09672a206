#include "ribbons/particles.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "common/numeric.h"
#include "ribbons/stream.h"

namespace wispgen::particles {

namespace {

constexpr float kTau = 2.0f * std::numbers::pi_v<float>;

// A puff thrown at angle theta with speed v, slowed by drag 1.6 and sagging under 0.12 t^2,
// scaled by `scale`: (scale d cos theta, scale (d sin theta - 0.12 t^2)).
struct Flight {
  float theta;
  float speed;

  // Direction and speed are the first two draws of the flight stream.
  explicit Flight(Stream stream) {
    theta = kTau * stream.draw();
    speed = 0.4f + 1.2f * stream.draw();
  }

  Point at(float t, float scale) const {
    const float d = (1.0f - std::exp(-1.6f * t)) * speed / 1.6f;
    return {scale * d * std::cos(theta), scale * (d * std::sin(theta) - 0.12f * (t * t))};
  }
};

}  // namespace

Spark spark(uint32_t seed, uint32_t index, float time) {
  Stream fixed(seed, index, kSparkStream);
  const float period = 0.5f + 0.8f * fixed.draw();
  const float phase = fixed.draw();
  const float jx = 0.3f * fixed.draw() - 0.15f;
  const float jy = 0.3f * fixed.draw() - 0.15f;

  const float c = time / period + phase;
  const float f = c - std::trunc(c);
  const int32_t n = common::saturating_cast<int32_t>(std::floor(c));

  // Each cycle flies on the flight stream of its own seed, seed ^ n G.
  const Flight flight(Stream(seed ^ (static_cast<uint32_t>(n) * kSeedSpread), index, kFlightStream));
  const Point o = flight.at(period * f, 0.35f);
  return {{o.x + jx, o.y + jy}, f};
}

Point spark_offset(uint32_t seed, uint32_t index, float t) {
  return Flight(Stream(seed, index, kFlightStream)).at(t, 1.0f);
}

bool burst_alive(float age) { return age >= 0.0f && age < 1.17f; }

float burst_flash(float age) { return std::clamp(1.0f - 4.0f * age, 0.0f, 1.0f); }

BurstSpark burst_spark(uint32_t seed, uint32_t index, float age) {
  const float life = 0.9f * (0.7f + 0.6f * Stream(seed, index, kBurstLifeStream).draw());
  return {Flight(Stream(seed, index, kFlightStream)).at(age, 1.4f), age / life};
}

Point mote_offset(uint32_t seed, uint32_t index, float t) {
  Stream s(seed, index, kMotePathStream);
  const float bx = 2.0f * s.draw() - 1.0f;
  const float by = 0.9f * s.draw() - 0.45f;
  const float m = 0.01f + 0.02f * s.draw();
  const float phase = kTau * s.draw();
  const float factor = s.draw() >= 0.5f ? 2.0f : 1.0f;
  const float direction = s.draw() >= 0.5f ? kTau : -kTau;
  const float angle = factor * direction * t * 0.25f + phase;
  return {bx + m * std::cos(angle), by + 0.7f * m * std::sin(2.0f * angle)};
}

Mote mote(uint32_t seed, uint32_t index, float t) {
  Stream look(seed, index, kMoteLookStream);
  const float size = 0.006f + 0.007f * look.draw();
  const bool flag = look.draw() >= 0.5f;
  return {mote_offset(seed, index, t), size, flag};
}

float spark_alpha(float fraction) { return std::clamp(1.0f - fraction, 0.0f, 1.0f); }

float spark_whiten(float fraction) { return std::clamp(1.0f - 2.0f * fraction, 0.0f, 1.0f); }

}  // namespace wispgen::particles
