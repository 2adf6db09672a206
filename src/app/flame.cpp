// The exhaust flame.

#include "app/flame.h"

#include <algorithm>
#include <cmath>

#include "app/bike.h"

namespace app {
namespace {

// The slope is flat at both ends, so neighbouring colour bands and the speed limits join without a
// kink. It does not clamp: both callers pass 0 to 1.
float smoothstep(float t) { return t * t * (3.0f - 2.0f * t); }

Vector backward(const Bike& bike) { return {-std::cos(bike.heading), -std::sin(bike.heading), -0.0f}; }

Rgb blend(const Rgb& a, const Rgb& b, float f) {
  return {a[0] + (b[0] - a[0]) * f, a[1] + (b[1] - a[1]) * f, a[2] + (b[2] - a[2]) * f};
}

}  // namespace

Flame Flame::of(const Bike& bike) {
  const float c = std::cos(bike.heading), s = std::sin(bike.heading);
  Flame f;
  f.origin = bike.position + Vector{-2.4f * c, -2.4f * s, 1.1f};
  f.direction = backward(bike);
  // A crashed bike still gets its real origin and direction, but length, width and speed stay at
  // their zero defaults and boost stays false.
  if (bike.crash_timer > 0.0f) return f;
  const float v = std::max(bike.speed, 0.0f);
  // The share tops out at 1.3, reached at 260 m/s, so the length without boost ends at 54 x 1.3 +
  // 6 = 76.2 m. The width stops growing sooner, at share 1.
  const float share = std::min(v / 200.0f, 1.3f);
  f.length = 54.0f * share + 6.0f;
  if (bike.boosting) f.length *= 1.35f;
  f.width = 0.35f + 0.65f * std::min(share, 1.0f);
  if (bike.boosting) f.width += 0.3f;
  f.speed = v;
  f.boost = bike.boosting;
  return f;
}

Flame Flame::off(const Bike& bike) {
  Flame f;
  f.origin = bike.position;
  f.direction = backward(bike);
  return f;
}

Vector Flame::end() const { return origin + direction * length; }

float Flame::pace() const { return std::clamp(speed / 300.0f, 0.0f, 1.0f); }

Rgb Flame::color() const { return flame::pace_color(pace()); }

Rgb Flame::light_color() const {
  const Rgb c = color();
  const float k = fire_fade() * (1.0f - 0.65f * pace()) * 2.4f;
  return {c[0] * k, c[1] * k, c[2] * k};
}

float Flame::heat_at(Vector point, float margin) const {
  // The length test also keeps the division by length in the last line away from zero.
  if (length <= 0.0f || width < 0.2f) return 0.0f;
  const float r = vector::dot(point - origin, direction);
  if (r < -margin || r > length + margin) return 0.0f;
  // r may lie up to margin past either end; clamped, t gives the nearest point on the axis, and d
  // is measured from there.
  const float t = std::clamp(r, 0.0f, length);
  const Vector c = origin + direction * t;
  const float dx = point.x - c.x, dy = point.y - c.y, dz = point.z - c.z;
  // A quarter of the squared height counts, so 1.6 m up weighs as much as 0.8 m aside.
  const float d = std::sqrt(dx * dx + dy * dy + 0.25f * (dz * dz));
  const float reach = margin + 0.9f + 0.14f * t;
  if (d > reach) return 0.0f;
  return (0.4f + 0.6f * (1.0f - d / reach)) * std::min(width, 1.3f) * (1.0f - 0.6f * t / length);
}

float Flame::visual_length() const { return length <= 0.0f ? 0.0f : flame::visual_length_at(speed); }

float Flame::fire_fade() const { return std::min(visual_length() / 3.0f, 1.0f); }

Vector Flame::visual_direction() const {
  // The floor turns a vertical direction into a zero vector instead of dividing by zero.
  const float n = std::max(std::hypot(direction.x, direction.y), 1e-6f);
  return Vector{direction.x, direction.y, 0.0f} / n;
}

Vector Flame::visual_tip() const {
  const Vector d = visual_direction();
  const float l = visual_length();
  return {origin.x + l * d.x, origin.y + l * d.y, origin.z};
}

float Flame::visual_widest() const {
  if (length <= 0.0f) return 1.5f;
  return std::max(1.5f, 0.45f * 0.5f * visual_length());
}

float Flame::visual_body_length() const { return length <= 0.0f ? 0.0f : 0.55f * visual_length(); }

float Flame::visual_radius_at(float x) const {
  // A dead flame has drawn length 0; the floor keeps x / b defined at x = 0.
  const float b = std::max(0.55f * visual_length(), 0.01f);
  return 0.6f + (visual_widest() - 0.6f) * std::sqrt(std::clamp(x / b, 0.0f, 1.0f));
}

float Flame::visual_half_height_at(float x) const { return std::min(0.35f * visual_radius_at(x), 1.8f); }

float Flame::visual_center_lift(float x) const { return 0.6f * visual_half_height_at(x); }

namespace flame {

Rgb pace_color(float pace) {
  static constexpr Rgb kAnchors[4] = {
      {1.0f, 0.32f, 0.06f}, {1.0f, 0.86f, 0.12f}, {0.18f, 1.0f, 0.3f}, {0.1f, 0.45f, 1.0f}};
  const float p = 3.0f * std::clamp(pace, 0.0f, 1.0f);
  // The band stops at 2 so that band + 1 stays inside the four anchors: pace 1 gives p = 3, band 2
  // and a blend factor of 1, which is the last anchor.
  const int band = p < 1.0f ? 0 : (p < 2.0f ? 1 : 2);
  return blend(kAnchors[band], kAnchors[band + 1], smoothstep(p - static_cast<float>(band)));
}

float flame_share(float speed) { return smoothstep(std::clamp((speed - 50.0f) / 200.0f, 0.0f, 1.0f)); }

float visual_length_at(float speed) { return 60.0f * flame_share(speed); }

float reference_length(float speed) { return 2.6f + 57.4f * std::clamp(speed / 300.0f, 0.0f, 1.0f); }

}  // namespace flame

}  // namespace app
