/*
 * Measures roads as lines of points in the horizontal plane: heights are carried into positions
 * but never lengthen a road. The Geometry constructor builds the stations, a running flat length
 * per point, and point_at() searches them to turn a station into a place. nearest() goes the other
 * way, projecting a point onto each segment and keeping the closest hit, and nearest_road()
 * repeats that over a list of roads.
 */
#include "roads/road.h"

#include <algorithm>
#include <cmath>

#include "common/numeric.h"

namespace wayweave::road {
namespace {

// Lets the station table be shorter than the point list: a missing entry reads as 0 instead of
// running past the end.
float station_or_zero(const std::vector<float>& stations, std::size_t i) {
  return i < stations.size() ? stations[i] : 0.0f;
}

}  // namespace

float flat_distance(Vector a, Vector b) {
  const float dx = b.x - a.x, dy = b.y - a.y;
  return std::sqrt(dx * dx + dy * dy);
}

// The caller must keep length above zero, since even z is divided by it and would become NaN.
Vector flat_direction(Vector v, float length) { return {v.x / length, v.y / length, 0.0f / length}; }

Geometry::Geometry(float width_, std::vector<Vector> points_)
    : points(std::move(points_)), width(width_), by_stations(true) {
  stations.reserve(points.size());
  float sum = 0.0f;
  for (std::size_t i = 0; i < points.size(); ++i) {
    // Points (0, 0), (3, 4) and (3, 10) give the stations 0, 5 and 11.
    if (i > 0) sum += flat_distance(points[i - 1], points[i]);
    stations.push_back(sum);
  }
}

float Geometry::length() const { return points.empty() || stations.empty() ? 0.0f : stations.back(); }

float Geometry::station_at_ratio(std::size_t i, float t) const {
  const float s0 = station_or_zero(stations, i);
  const float s1 = stations.size() >= 2 && i <= stations.size() - 2 ? stations[i + 1] : s0;
  return s0 + t * (s1 - s0);
}

std::optional<std::pair<RoadPoint, float>> Geometry::segment_point_with_ratio(std::size_t i,
                                                                               Vector p) const {
  if (points.size() < 2 || i > points.size() - 2) return std::nullopt;
  const Vector a = points[i], b = points[i + 1];
  const Vector d = b - a;
  // The floor keeps two coinciding points from dividing by zero: t becomes 0 and the direction a
  // zero vector.
  const float len2 = std::fmax(d.x * d.x + d.y * d.y, 0.000001f);
  const float t = std::clamp(((p.x - a.x) * d.x + (p.y - a.y) * d.y) / len2, 0.0f, 1.0f);
  const float len = std::sqrt(len2);
  RoadPoint rp;
  rp.position = a + d * t;
  rp.direction = {d.x / len, d.y / len, 0.0f};
  rp.station = station_or_zero(stations, i) + len * t;
  rp.distance = flat_distance(p, rp.position);
  return std::pair{rp, t};
}

std::optional<RoadPoint> Geometry::nearest(Vector p) const {
  if (points.size() < 2) return std::nullopt;
  std::optional<RoadPoint> best;
  for (std::size_t i = 0; i + 1 < points.size(); ++i) {
    const auto c = segment_point_with_ratio(i, p);
    if (c && (!best || common::total_less(c->first.distance, best->distance))) best = c->first;
  }
  return best;
}

std::optional<RoadPoint> Geometry::point_at(float s) const {
  const std::size_t n = points.size();
  s = stations.empty() ? 0.0f : std::clamp(s, 0.0f, length());
  // The first segment a whose end station reaches s; the last segment when none does.
  std::size_t a = n >= 2 ? n - 2 : 0;
  if (n >= 2 && !std::isnan(s)) {
    const std::size_t last = std::min(n, stations.size());  // stations that exist
    // Segments 0 .. last-2 have a stored end station; binary search over the sorted table.
    if (last >= 2) {
      // The search skips station 0, so an iterator offset is a segment index. With stations 0, 5
      // and 11, s = 5 finds segment 0 at its end and s = 6 finds segment 1.
      const auto begin = stations.begin() + 1, end = stations.begin() + static_cast<std::ptrdiff_t>(last);
      const auto it = std::lower_bound(begin, end, s);
      if (it != end) a = static_cast<std::size_t>(it - begin);
    }
  }
  if (a + 1 >= n) return std::nullopt;
  const Vector pa = points[a], pb = points[a + 1];
  const float flat = flat_distance(pa, pb);
  const float s0 = station_or_zero(stations, a);
  const float divisor = by_stations ? std::fmax(station_or_zero(stations, a + 1) - s0, 0.0001f)
                                    : std::fmax(flat, 0.0001f);
  const float t = std::clamp((s - s0) / divisor, 0.0f, 1.0f);
  RoadPoint rp;
  rp.position = {pa.x + t * (pb.x - pa.x), pa.y + t * (pb.y - pa.y), pa.z + t * (pb.z - pa.z)};
  rp.direction = flat_direction(pb - pa, std::fmax(flat, 0.0001f));
  rp.station = s;
  rp.distance = 0.0f;
  return rp;
}

bool segments_cross(const std::pair<Vector, Vector>& a, const std::pair<Vector, Vector>& b) {
  const float rx = a.second.x - a.first.x, ry = a.second.y - a.first.y;
  const float qx = b.second.x - b.first.x, qy = b.second.y - b.first.y;
  const float wx = b.first.x - a.first.x, wy = b.first.y - a.first.y;
  const float den = rx * qy - ry * qx;
  // Parallel segments have no single crossing point and count as not crossing, even when they
  // overlap.
  if (std::fabs(den) < 1e-9f) return false;
  const float t = (wx * qy - wy * qx) / den;
  const float u = (wx * ry - wy * rx) / den;
  // Both ranges include their ends, so segments that merely touch at an end point do cross.
  return t >= 0.0f && t <= 1.0f && u >= 0.0f && u <= 1.0f;
}

std::optional<RoadPoint> nearest_road(RoadList roads, Vector p, RoadFilter filter) {
  std::optional<RoadPoint> best;
  for (std::size_t r = 0; r < roads.size(); ++r) {
    const Geometry& road = roads[r];
    if (road.points.size() < 2 || !filter(r)) continue;
    auto c = road.nearest(p);
    if (c && (!best || common::total_less(c->distance, best->distance))) {
      // Geometry::nearest() does not know its place in the list, so the road index is filled in
      // here before the hit is kept.
      c->road = r;
      best = c;
    }
  }
  return best;
}

}  // namespace wayweave::road
