/*
 * Turns a few control points into dense polylines for roads. fillet cleans its input, measures the
 * signed turn at each remaining corner, asks setbacks how far from the corner an arc may begin,
 * and then alternates straight runs with arcs. sweep joins two points through a sideways offset
 * using two Catmull-Rom halves, and ring samples a circle. Angles, turns and radii are measured in
 * the x-y plane, with z carried along. Step sizes have to be positive, because sample counts come
 * from dividing by them.
 */
#include "roads/curve.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <numbers>

#include "common/numeric.h"
#include "roads/road.h"

namespace wayweave::curve {
namespace {

using road::flat_distance;

// ⌈v⌉ as a count, saturating (NaN and negative give 0).
std::uint64_t ceil_count(float v) { return common::saturating_cast<std::uint64_t>(std::ceil(v)); }

// One component of the Catmull-Rom curve through p1 (t = 0) and p2 (t = 1):
// ½·(2·p1 + (p2 − p0)·t + (2·p0 − 5·p1 + 4·p2 − p3)·t² + (−p0 + 3·p1 − 3·p2 + p3)·t³).
float catmull_rom(float p0, float p1, float p2, float p3, float t) {
  const float t2 = t * t;
  const float t3 = t2 * t;
  return 0.5f * (2.0f * p1 + (p2 - p0) * t + (2.0f * p0 - 5.0f * p1 + 4.0f * p2 - p3) * t2 +
                 (-p0 + 3.0f * p1 - 3.0f * p2 + p3) * t3);
}

Vector catmull_rom(Vector p0, Vector p1, Vector p2, Vector p3, float t) {
  return {catmull_rom(p0.x, p1.x, p2.x, p3.x, t), catmull_rom(p0.y, p1.y, p2.y, p3.y, t),
          catmull_rom(p0.z, p1.z, p2.z, p3.z, t)};
}

// Appends the points at t = i / count for i = 0 … count−1 of one Catmull-Rom half.
void append_half(std::vector<Vector>& out, Vector p0, Vector p1, Vector p2, Vector p3, float step) {
  // At least one sample, even when the points coincide. A chord of 10 with step 3 gives 4 samples
  // at t = 0, 0.25, 0.5 and 0.75; t = 1 is left out so that joined halves do not repeat their
  // shared point.
  const std::uint64_t count = std::max<std::uint64_t>(ceil_count(vector::length(p2 - p1) / step), 1);
  for (std::uint64_t i = 0; i < count; ++i) {
    out.push_back(catmull_rom(p0, p1, p2, p3, static_cast<float>(i) / static_cast<float>(count)));
  }
}

}  // namespace

// Signed angle from u to v in the x-y plane, between -π and π and positive from x towards y: (1,
// 0) to (0, 1) gives π/2. Unlike acos of a normalised dot product it needs no division, and zero
// vectors give 0.
float turn_between(Vector u, Vector v) {
  return std::atan2(u.x * v.y - u.y * v.x, u.x * v.x + u.y * v.y);
}

// Extends the list to a target in equal pieces no longer than step, leaving out the start because
// it is already the last point. An empty list just receives the target.
void straight(std::vector<Vector>& list, Vector to, float step) {
  if (list.empty()) {
    list.push_back(to);
    return;
  }
  const Vector last = list.back();
  const float flat = flat_distance(last, to);
  // The test is flat, so a target right above or below the last point adds nothing.
  if (flat < 0.01f) return;
  const std::uint64_t n = std::max<std::uint64_t>(ceil_count(flat / step), 1);
  const Vector d = to - last;
  // Testing for the end after the push keeps the counter from wrapping even if n is the largest
  // 64-bit value. A distance of 10 with step 4 gives n = 3.
  for (std::uint64_t j = 1;; ++j) {
    list.push_back(last + d * (static_cast<float>(j) / static_cast<float>(n)));
    if (j == n) break;
  }
}

// Distance from each corner to where its arc begins and ends. A full arc wants radius · tan(|turn|
// / 2); where two corners share a segment, it is split in proportion to their wishes so the arcs
// cannot overlap.
std::vector<float> setbacks(const std::vector<Vector>& points, const std::vector<float>& turns,
                            float radius) {
  // The size test comes first because points.size() - 2 is unsigned and would wrap for shorter
  // lists.
  const std::size_t corners = points.size() >= 2 ? std::min(turns.size(), points.size() - 2) : 0;
  std::vector<float> result;
  if (corners == 0) return result;
  // Segment k runs from points[k] to points[k+1]; corner k sits between segments k and k+1.
  std::vector<float> lengths(corners + 1);
  for (std::size_t k = 0; k <= corners; ++k) lengths[k] = flat_distance(points[k], points[k + 1]);
  std::vector<float> wanted(corners);
  for (std::size_t k = 0; k < corners; ++k) wanted[k] = radius * std::tan(std::fabs(turns[k]) / 2.0f);
  result.reserve(corners);
  for (std::size_t k = 0; k < corners; ++k) {
    // With radius 10, two right-angle corners want 10 each; on a shared segment of 12 both get 12
    // · 10 / 20 = 6. The first and last segments serve one corner and are offered whole. The floor
    // of 0.001 avoids dividing by zero when neither wants anything.
    const float incoming = k > 0 ? lengths[k] * wanted[k] / std::fmax(wanted[k - 1] + wanted[k], 0.001f)
                                 : lengths[k];
    const float outgoing = k + 1 < corners
                               ? lengths[k + 1] * wanted[k] / std::fmax(wanted[k + 1] + wanted[k], 0.001f)
                               : lengths[k + 1];
    result.push_back(std::fmin(std::fmin(wanted[k], incoming), outgoing));
  }
  return result;
}

// Replaces the corners of a polyline with sampled arcs. The result ends exactly on the last input
// point, even if cleaning dropped that point as a near duplicate.
std::vector<Vector> fillet(const std::vector<Vector>& points, const FilletSettings& settings) {
  std::vector<Vector> out;
  if (points.empty()) return out;

  // Drop points within 0.001 m (flat) of the last kept one.
  std::vector<Vector> p;
  p.reserve(points.size());
  p.push_back(points.front());
  for (std::size_t i = 1; i < points.size(); ++i) {
    if (flat_distance(p.back(), points[i]) > 0.001f) p.push_back(points[i]);
  }

  // Remove straight-through points, testing the same index again after a removal.
  if (p.size() >= 3) {
    std::size_t j = 1;
    while (j + 1 < p.size()) {
      // The test looks at the flat direction alone, so a change of slope at a removed point is
      // lost with it.
      if (std::fabs(turn_between(p[j] - p[j - 1], p[j + 1] - p[j])) < 0.0001f) {
        p.erase(p.begin() + static_cast<std::ptrdiff_t>(j));
      } else {
        ++j;
      }
    }
  }

  std::vector<float> turns;
  // turns[k] belongs to the corner p[k + 1], the pairing that setbacks expects. Writing k + 2 on
  // the left avoids an unsigned subtraction for short lists.
  for (std::size_t k = 0; k + 2 < p.size(); ++k) turns.push_back(turn_between(p[k + 1] - p[k], p[k + 2] - p[k + 1]));
  const std::vector<float> sbs = setbacks(p, turns, settings.radius);

  out.push_back(p.front());
  for (std::size_t k = 0; k < turns.size(); ++k) {
    const Vector before = p[k], c = p[k + 1], after = p[k + 2];
    const Vector in = c - before, out_dir = after - c;
    const float l_in = std::fmax(flat_distance(before, c), 0.001f);
    const float l_out = std::fmax(flat_distance(c, after), 0.001f);
    const Vector d_in = road::flat_direction(in, l_in);
    const Vector d_out = road::flat_direction(out_dir, l_out);
    const float sb = sbs[k];
    const float turn = turns[k];

    // Entry point, on the incoming segment.
    const Vector entry{c.x - sb * d_in.x, c.y - sb * d_in.y, c.z - sb * (c.z - before.z) / l_in};
    // Adds nothing when the entry lies within 0.01 of the last point, as happens when two arcs use
    // up the segment between them.
    straight(out, entry, settings.step);

    // Arc around the centre on the inner side of the turn, at the entry height.
    const std::uint64_t m = std::max<std::uint64_t>(ceil_count(std::fabs(turn) / settings.angle_step), 1);
    // The inverse of the setback formula, so a shortened setback yields a tighter arc: 6 instead
    // of 10 at a right angle gives a radius of 6.
    const float r = sb / std::fmax(std::tan(std::fabs(turn) / 2.0f), 0.000001f);
    const float rs = r * std::copysign(1.0f, turn);
    // (-d_in.y, d_in.x) points left of travel. The sign in rs moves the centre to the right for a
    // negative turn.
    const Vector centre{entry.x + rs * -d_in.y, entry.y + rs * d_in.x, entry.z};
    const float vx = entry.x - centre.x, vy = entry.y - centre.y;
    // Starts at 1 because the entry point stands for angle 0. The offset from the centre is
    // rotated by growing parts of the turn, reaching all of it at w = m.
    for (std::uint64_t w = 1;; ++w) {
      const float a = static_cast<float>(w) * turn / static_cast<float>(m);
      const float cos_a = std::cos(a), sin_a = std::sin(a);
      out.push_back({centre.x + (vx * cos_a - vy * sin_a), centre.y + (vx * sin_a + vy * cos_a), entry.z});
      if (w == m) break;
    }

    // The last arc point becomes the exit point, on the outgoing segment.
    out.back() = {c.x + sb * d_out.x, c.y + sb * d_out.y, c.z + sb * (after.z - c.z) / l_out};
  }

  straight(out, points.back(), settings.step);
  // Replaces a rounded or nearly equal end with the exact input point.
  out.back() = points.back();
  return out;
}

// Curve through a middle point pushed sideways by bend times the flat distance, to the left of
// travel when bend is positive. From (0, 0) to (10, 0) with bend 0.2 it passes through (5, 2).
std::vector<Vector> sweep(Vector from, Vector to, float bend, float step) {
  const Vector d = to - from;
  // The length cancels out between side and the divisions below, so the floor of 1 does not alter
  // the offset; it prevents dividing by zero when both ends coincide.
  const float m = std::fmax(vector::length(d), 1.0f);
  const float side = m * bend;
  const Vector c{(from.x + to.x) * 0.5f + (-d.y / m) * side, (from.y + to.y) * 0.5f + (d.x / m) * side,
                 (from.z + to.z) * 0.5f};
  std::vector<Vector> out;
  // The curve needs a neighbour beyond either end, so the middle point is mirrored through that
  // end. Both halves leave out their last sample, which is why the target is pushed afterwards.
  append_half(out, from * 2.0f - c, from, c, to, step);
  append_half(out, from, c, to, to * 2.0f - c, step);
  out.push_back(to);
  return out;
}

// Closed circle at the height of the centre. The last sample is a full turn from the first, so n
// steps give n + 1 points: an angle step of 1 gives n = 7 and 8 points.
std::vector<Vector> ring(Vector centre, float radius, float phase, float angle_step) {
  constexpr float tau = 2.0f * std::numbers::pi_v<float>;
  const std::uint64_t n = ceil_count(tau / angle_step);
  std::vector<Vector> out;
  for (std::uint64_t k = 0;; ++k) {
    const float a = phase + static_cast<float>(k) * tau / static_cast<float>(n);
    out.push_back({centre.x + radius * std::cos(a), centre.y + radius * std::sin(a), centre.z});
    if (k == n) break;
  }
  return out;
}

// Radius of the circle through three points seen from above, as the product of the sides over four
// times the area. area2 is twice the area, hence the factor 2: sides 3, 4 and 5 give 60 / 24 =
// 2.5. Points in a line or on top of each other give infinity, meaning no bend.
float circumradius(Vector a, Vector b, Vector c) {
  const float abx = b.x - a.x, aby = b.y - a.y;
  const float acx = c.x - a.x, acy = c.y - a.y;
  const float area2 = std::fabs(abx * acy - aby * acx);
  if (area2 < 0.000001f) return std::numeric_limits<float>::infinity();
  return flat_distance(a, b) * flat_distance(b, c) * flat_distance(c, a) / (2.0f * area2);
}

}  // namespace wayweave::curve
