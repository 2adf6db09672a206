// Flattening of path verbs into a PathCache, and the cache operations on points.
#include <algorithm>
#include <bit>
#include <cmath>

#include "canvas/path_cache.h"

namespace canvas {

using point_flags::CORNER;

// Every z becomes the same 0.0, which lets curves take the planar route in tesselate_bezier() when
// the z weight is 0.
Verb3 embed(const Verb2& v) {
  Verb3 r;
  r.kind = v.kind;
  for (size_t i = 0; i < 3; ++i) r.p[i] = {v.p[i][0], v.p[i][1], 0.0f};
  return r;
}

// Sums the signed trapezoids between each segment and the x axis, closing the ring from the last
// point to the first. (0, 0), (0, 10), (10, 10), (10, 0) gives +100 and the reverse order -100.
// Callers rely on the sign to tell the winding.
float Contour::polygon_area(std::span<const Point> pts) {
  float area = 0.0f;
  const size_t n = pts.size();
  for (size_t i = 0; i < n; ++i) {
    const Point& prev = pts[i == 0 ? n - 1 : i - 1];
    const Point& cur = pts[i];
    area += (prev.pos.y + cur.pos.y) * (cur.pos.x - prev.pos.x);
  }
  return area * 0.5f;
}

// The Flattener empties the cache, takes the verbs in order and must be finished last, as
// directions and bounds exist only after that.
PathCache PathCache::new_3d(std::span<const Verb3> verbs, const Transform2D& transform,
                            float tess_tol, float dist_tol, float z_weight) {
  PathCache cache;
  Flattener flattener(cache, transform, tess_tol, dist_tol, z_weight);
  for (const Verb3& v : verbs) flattener.add(v);
  flattener.finish();
  return cache;
}

void PathCache::reset() {
  contours.clear();
  points.clear();
  fan.clear();
  bounds = Bounds::empty();
}

void PathCache::add_contour() {
  Contour c;
  // A contour is a range of the shared point array. Points are appended at the end, so only the
  // latest contour can grow.
  c.start = c.end = points.size();
  contours.push_back(std::move(c));
}

// A point closer than dist_tol to the contour's last one is not stored; the earlier position stays
// and takes over the new flags. The distance ignores z. Without a contour the call does nothing.
void PathCache::add_point(Coord<3> p, uint8_t flags, float dist_tol) {
  if (contours.empty()) return;
  Contour& c = contours.back();
  if (c.point_count() > 0) {
    Point& last = points[c.end - 1];
    const float dx = p[0] - last.pos.x;
    const float dy = p[1] - last.pos.y;
    if (dx * dx + dy * dy < dist_tol * dist_tol) {
      last.flags |= flags;
      return;
    }
  }
  Point pt;
  pt.pos = {p[0], p[1]};
  pt.z = p[2];
  pt.flags = flags;
  points.push_back(pt);
  c.end = points.size();
}

namespace {

float mid(float a, float b) {
  // Adding in double keeps the sum of two large floats from overflowing.
  return static_cast<float>((static_cast<double>(a) + static_cast<double>(b)) / 2.0);
}

Coord<3> mid3(const Coord<3>& a, const Coord<3>& b) {
  return {mid(a[0], b[0]), mid(a[1], b[1]), mid(a[2], b[2])};
}

// Length of the cross product of (dx, dy, dz) with (ex, ey, ez).
float cross_len(float dx, float dy, float dz, float ex, float ey, float ez) {
  const float cx = dy * ez - dz * ey;
  const float cy = dz * ex - dx * ez;
  const float cz = dx * ey - dy * ex;
  return std::sqrt(cx * cx + cy * cy + cz * cz);
}

}  // namespace

namespace {

// The planar case of tesselate_bezier (z weight 0, one z for all four points): the same
// tests and midpoints with z carried through, without the three-dimensional arithmetic.
void bezier_2d(PathCache& out, float x1, float y1, float x2, float y2, float x3, float y3, float x4,
               float y4, float z, int level, uint8_t flags, float tess_tol, float dist_tol) {
  // Levels 0 to 10 may add points, so one curve yields at most 1024. Past that the piece ends
  // without adding even its end point.
  if (level > 10) return;
  const float dx = x4 - x1;
  const float dy = y4 - y1;
  // Each value is a control point's distance from the chord times the chord's length, so the test
  // below needs neither root nor division. With tolerance 0.25 and a chord of 10, controls 0.2
  // away give 16 < 25 and pass; at 0.3 they give 36 and the curve is split. A chord of length 0
  // never passes, so a loop that returns to its start is still divided.
  const float d2 = std::fabs((x2 - x4) * dy - (y2 - y4) * dx);
  const float d3 = std::fabs((x3 - x4) * dy - (y3 - y4) * dx);
  if ((d2 + d3) * (d2 + d3) < tess_tol * (dx * dx + dy * dy)) {
    out.add_point({x4, y4, z}, flags, dist_tol);
    return;
  }
  // Halves the curve by repeated midpoints; (x1234, y1234) lies on the curve and is shared by both
  // halves.
  const float x12 = mid(x1, x2), y12 = mid(y1, y2);
  const float x23 = mid(x2, x3), y23 = mid(y2, y3);
  const float x34 = mid(x3, x4), y34 = mid(y3, y4);
  const float x123 = mid(x12, x23), y123 = mid(y12, y23);
  const float x234 = mid(x23, x34), y234 = mid(y23, y34);
  const float x1234 = mid(x123, x234), y1234 = mid(y123, y234);
  // The first half goes first to keep points in path order. It ends at a subdivision point and so
  // gets no flags; only the curve's real end receives them.
  bezier_2d(out, x1, y1, x12, y12, x123, y123, x1234, y1234, z, level + 1, 0, tess_tol, dist_tol);
  bezier_2d(out, x1234, y1234, x234, y234, x34, y34, x4, y4, z, level + 1, flags, tess_tol,
            dist_tol);
}

}  // namespace

void PathCache::tesselate_bezier(Coord<3> p1, Coord<3> p2, Coord<3> p3, Coord<3> p4, int level,
                                 uint8_t flags, float tess_tol, float dist_tol, float z_weight) {
  // Compared as bits, so 0.0 and -0.0 count as different and take the general route.
  const uint32_t z1 = std::bit_cast<uint32_t>(p1[2]);
  if (z_weight == 0.0f && z1 == std::bit_cast<uint32_t>(p2[2]) &&
      z1 == std::bit_cast<uint32_t>(p3[2]) && z1 == std::bit_cast<uint32_t>(p4[2])) {
    bezier_2d(*this, p1[0], p1[1], p2[0], p2[1], p3[0], p3[1], p4[0], p4[1], p1[2], level, flags,
              tess_tol, dist_tol);
    return;
  }
  if (level > 10) return;
  const float dx = p4[0] - p1[0];
  const float dy = p4[1] - p1[1];
  float d2, d3, chord2;
  // With weight 0, z has no say in how finely the curve is divided but is still interpolated.
  if (z_weight == 0.0f) {
    d2 = std::fabs((p2[0] - p4[0]) * dy - (p2[1] - p4[1]) * dx);
    d3 = std::fabs((p3[0] - p4[0]) * dy - (p3[1] - p4[1]) * dx);
    chord2 = dx * dx + dy * dy;
  } else {
    // z is scaled by the weight first; the cross product's length is then distance times chord
    // length, as in the planar test.
    const float k = z_weight;
    const float dz = k * (p4[2] - p1[2]);
    d2 = cross_len(dx, dy, dz, p2[0] - p4[0], p2[1] - p4[1], k * (p2[2] - p4[2]));
    d3 = cross_len(dx, dy, dz, p3[0] - p4[0], p3[1] - p4[1], k * (p3[2] - p4[2]));
    chord2 = dx * dx + dy * dy + dz * dz;
  }
  if ((d2 + d3) * (d2 + d3) < tess_tol * chord2) {
    add_point(p4, flags, dist_tol);
    return;
  }
  const Coord<3> p12 = mid3(p1, p2);
  const Coord<3> p23 = mid3(p2, p3);
  const Coord<3> p34 = mid3(p3, p4);
  const Coord<3> p123 = mid3(p12, p23);
  const Coord<3> p234 = mid3(p23, p34);
  const Coord<3> p1234 = mid3(p123, p234);
  tesselate_bezier(p1, p12, p123, p1234, level + 1, 0, tess_tol, dist_tol, z_weight);
  tesselate_bezier(p1234, p234, p34, p4, level + 1, flags, tess_tol, dist_tol, z_weight);
}

// Stores the unit direction and length from each point to the next: (0, 0) to (3, 4) gives length
// 5 and (0.6, 0.8). The last point aims at the first even in an open contour. Segments up to 1e-6
// long keep their raw difference, avoiding a division by almost nothing.
void PathCache::recompute_directions(const Contour& c) {
  const size_t n = c.point_count();
  for (size_t i = 0; i < n; ++i) {
    Point& p = points[c.start + i];
    const Point& next = points[c.start + (i + 1 == n ? 0 : i + 1)];
    p.dpos = {next.pos.x - p.pos.x, next.pos.y - p.pos.y};
    p.len = std::hypot(p.dpos.x, p.dpos.y);
    if (p.len > 1e-6f) {
      p.dpos.x /= p.len;
      p.dpos.y /= p.len;
    }
  }
}

// Trims, orients and measures the contours, moving the kept ones to the front. Bounds are only
// grown here, so the caller must have emptied them.
void PathCache::finalize(float dist_tol) {
  const float tol2 = dist_tol * dist_tol;
  size_t kept = 0;
  for (size_t ci = 0; ci < contours.size(); ++ci) {
    Contour& c = contours[ci];
    if (c.start >= c.end || c.end > points.size()) continue;
    const Point& first = points[c.start];
    const Point& last = points[c.end - 1];
    const float dx = last.pos.x - first.pos.x;
    const float dy = last.pos.y - first.pos.y;
    // An end that meets the start is dropped and closes the contour. A single point meets itself,
    // leaving the contour empty for the next test to discard.
    if (dx * dx + dy * dy < tol2) {
      --c.end;
      c.closed = true;
    }
    if (c.point_count() < 2) continue;
    // Forced winding is settled before the directions, which depend on the order of points.
    if (c.solidity != Solidity::None) {
      const float area = Contour::polygon_area(contour_points(c));
      if ((c.solidity == Solidity::Solid && area < 0.0f) ||
          (c.solidity == Solidity::Hole && area > 0.0f)) {
        std::reverse(points.begin() + static_cast<ptrdiff_t>(c.start),
                     points.begin() + static_cast<ptrdiff_t>(c.end));
      }
    }
    recompute_directions(c);
    for (size_t i = c.start; i < c.end; ++i) bounds.grow(points[i].pos.x, points[i].pos.y);
    // The check avoids moving a contour onto itself, which could lose its vectors.
    if (kept != ci) contours[kept] = std::move(c);
    ++kept;
  }
  contours.resize(kept);
}

// Calling this twice restores the order of points, as expand_fill() relies on. Contours with a
// forced winding are left alone.
void PathCache::reverse_unoriented_contours() {
  for (const Contour& c : contours) {
    if (c.solidity != Solidity::None || c.point_count() == 0) continue;
    std::reverse(points.begin() + static_cast<ptrdiff_t>(c.start),
                 points.begin() + static_cast<ptrdiff_t>(c.end));
    recompute_directions(c);
  }
}

Flattener::Flattener(PathCache& out, const Transform2D& transform, float tess_tol,
                     float dist_tol, float z_weight)
    : out_(out), transform_(transform), tess_tol_(tess_tol), dist_tol_(dist_tol),
      z_weight_(z_weight) {
  out_.reset();
}

void Flattener::add(const Verb3& verb) {
  const Transform2D& t = transform_;
  auto tp = [&t](const Coord<3>& p) -> Coord<3> {
    // The transform acts on x and y; z passes through.
    return {t.a * p[0] + t.c * p[1] + t.e, t.b * p[0] + t.d * p[1] + t.f, p[2]};
  };
  switch (verb.kind) {
    case PackedVerb::MoveTo:
      out_.add_contour();
      out_.add_point(tp(verb.p[0]), CORNER, dist_tol_);
      break;
    case PackedVerb::LineTo:
      if (!out_.contours.empty()) out_.add_point(tp(verb.p[0]), CORNER, dist_tol_);
      break;
    case PackedVerb::BezierTo:
      if (!out_.points.empty()) {
        const Point& last = out_.points.back();
        // The start point is already transformed. It is passed by value because adding points may
        // reallocate the array that last refers to.
        out_.tesselate_bezier({last.pos.x, last.pos.y, last.z}, tp(verb.p[0]), tp(verb.p[1]),
                              tp(verb.p[2]), 0, CORNER, tess_tol_, dist_tol_, z_weight_);
      }
      break;
    case PackedVerb::Solid:
      // Only recorded here; the reversal waits until finishing, when all points are known.
      if (!out_.contours.empty()) out_.contours.back().solidity = Solidity::Solid;
      break;
    case PackedVerb::Hole:
      if (!out_.contours.empty()) out_.contours.back().solidity = Solidity::Hole;
      break;
    case PackedVerb::Close:
      if (!out_.contours.empty()) out_.contours.back().closed = true;
      break;
  }
}

void Flattener::finish() { out_.finalize(dist_tol_); }

// Copies the outline under a new transform and drops its tessellation. out must be another cache,
// because each target point is cleared before its source is read.
void PathCache::transform_into(const Transform2D& t, float dist_tol, PathCache& out) const {
  out.contours.resize(contours.size());
  for (size_t i = 0; i < contours.size(); ++i) {
    const Contour& src = contours[i];
    Contour& dst = out.contours[i];
    dst.start = src.start;
    dst.end = src.end;
    dst.closed = src.closed;
    // Solidity has to be kept: a mirroring transform flips the area's sign, and finalize() then
    // restores the forced winding.
    dst.solidity = src.solidity;
    dst.bevel = 0;
    dst.convexity = Convexity::Unknown;
    dst.fill.clear();
    dst.stroke.clear();
  }
  out.points.resize(points.size());
  for (size_t i = 0; i < points.size(); ++i) {
    const Point& src = points[i];
    Point& dst = out.points[i];
    dst = Point{};
    dst.pos = t.transform_point(src.pos);
    dst.z = src.z;
    dst.flags = src.flags;
  }
  out.bounds = Bounds::empty();
  out.finalize(dist_tol);
}

// Moves triangles along with the points, so no new tessellation is needed. Directions, lengths and
// join offsets do not change under a shift.
void PathCache::translate(float dx, float dy) {
  for (Contour& c : contours) {
    for (Vertex& v : c.fill) {
      v.x += dx;
      v.y += dy;
    }
    for (Vertex& v : c.stroke) {
      v.x += dx;
      v.y += dy;
    }
  }
  for (Point& p : points) {
    p.pos.x += dx;
    p.pos.y += dy;
  }
  bounds.minx += dx;
  bounds.maxx += dx;
  bounds.miny += dy;
  bounds.maxy += dy;
}

// Tests each contour alone and returns true at the first that contains the point, so windings of
// different contours do not add up.
bool PathCache::contains_point(float x, float y, bool nonzero) const {
  if (!bounds.contains(x, y)) return false;
  for (const Contour& c : contours) {
    const std::span<const Point> pts = contour_points(c);
    const size_t n = pts.size();
    int winding = 0;
    bool odd = false;
    for (size_t i = 0; i < n; ++i) {
      const Position r = pts[i == 0 ? n - 1 : i - 1].pos;
      const Position q = pts[i].pos;
      if (nonzero) {
        // Counts edges crossed by a ray towards larger x, up as +1 and down as -1. The lower end
        // belongs to an edge and the upper does not, so a ray at y = 10 through the joint of edges
        // 0 to 10 and 10 to 20 counts once.
        if (r.y <= y && y < q.y && (y - r.y) * (q.x - r.x) > (x - r.x) * (q.y - r.y)) {
          ++winding;
        } else if (q.y <= y && y < r.y && (x - r.x) * (q.y - r.y) > (y - r.y) * (q.x - r.x)) {
          --winding;
        }
      } else if ((y < r.y) != (y < q.y) && x < (y - q.y) * (r.x - q.x) / (r.y - q.y) + q.x) {
        // The edge's ends lie on different sides of y, so the division above never meets equal
        // heights.
        odd = !odd;
      }
    }
    if (nonzero ? winding != 0 : odd) return true;
  }
  return false;
}

}  // namespace canvas
