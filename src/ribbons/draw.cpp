/*
 * Places fixed unit shapes into a batch: each call scales and shifts a template and appends the
 * points, leaving earlier ones in place.
 */
#include "ribbons/draw.h"

#include <array>
#include <cmath>
#include <numbers>
#include <span>

namespace wispgen::draw {

namespace {

constexpr std::array<Point, 4> kRays{{{1.0f, 0.0f}, {0.0f, 1.0f}, {-1.0f, 0.0f}, {0.0f, -1.0f}}};

std::array<Point, 24> make_swirl() {
  std::array<Point, 24> points;
  for (size_t i = 0; i < points.size(); ++i) {
    // Dividing by 23 puts the last of the 24 points at t = 1: radius 1 and angle 4 pi.
    const float t = static_cast<float>(i) / 23.0f;
    const float a = 4.0f * std::numbers::pi_v<float> * t;
    points[i] = {t * std::cos(a), t * std::sin(a)};
  }
  return points;
}

// Each template point lands at centre + scale x point.
void place(std::vector<Point>& out, std::span<const Point> shape, Point centre, float scale) {
  for (const Point& p : shape) out.push_back({centre.x + scale * p.x, centre.y + scale * p.y});
}

}  // namespace

void Batch::rays(Point centre, float scale) { place(points, kRays, centre, scale); }

void Batch::swirl(Point centre, float scale) {
  // Built on the first call and reused after that.
  static const std::array<Point, 24> shape = make_swirl();
  place(points, shape, centre, scale);
}

}  // namespace wispgen::draw
