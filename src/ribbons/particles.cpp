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

float spark_alpha(float fraction) { return std::clamp(1.0f - fraction, 0.0f, 1.0f); }

float spark_whiten(float fraction) { return std::clamp(1.0f - 2.0f * fraction, 0.0f, 1.0f); }

}  // namespace wispgen::particles
