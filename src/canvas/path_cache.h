#pragma once
// A path flattened under one transform: device-space points grouped into contours with
// their directions and join data, and the fill and stroke vertex lists built from them.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "canvas/geometry.h"

namespace canvas {

template <int N>
using Coord = std::array<float, N>;

// The stored form of a path command.
enum class PackedVerb : uint8_t { MoveTo = 0, LineTo = 1, BezierTo = 2, Solid = 3, Hole = 4, Close = 5 };

// Number of points a verb takes: 1, 1, 3, 0, 0, 0.
constexpr int verb_point_count(PackedVerb v) {
  return v == PackedVerb::BezierTo ? 3 : (v == PackedVerb::MoveTo || v == PackedVerb::LineTo ? 1 : 0);
}

// An unpacked command. MoveTo and LineTo use p[0]; BezierTo has the controls in p[0] and
// p[1] and the end point in p[2].
template <int N>
struct Verb {
  PackedVerb kind = PackedVerb::MoveTo;
  std::array<Coord<N>, 3> p{};

  friend bool operator==(const Verb&, const Verb&) = default;
};
using Verb2 = Verb<2>;
using Verb3 = Verb<3>;

// The three-dimensional verb with z = 0 at every point.
Verb3 embed(const Verb2& v);

// Winding a contour is forced into; None when not forced.
enum class Solidity : uint8_t { None = 0, Solid = 1, Hole = 2 };

enum class Convexity : uint8_t { Concave = 0, Convex = 1, Unknown = 2 };

// Bits of Point::flags.
namespace point_flags {
inline constexpr uint8_t CORNER = 1;      // a point of the source path
inline constexpr uint8_t LEFT = 2;        // the outline turns left here
inline constexpr uint8_t BEVEL = 4;       // the join is cut off
inline constexpr uint8_t INNERBEVEL = 8;  // the neighbouring segments are too short inside
}  // namespace point_flags

// Line caps and joins as stored in the stroke settings.
inline constexpr uint8_t CAP_BUTT = 0, CAP_ROUND = 1, CAP_SQUARE = 2;
inline constexpr uint8_t JOIN_MITER = 0, JOIN_ROUND = 1, JOIN_BEVEL = 2;

struct Point {
  Position pos;
  float z = 0.0f;
  Vector dpos;  // unit direction to the next point (unnormalised when len <= 1e-6)
  float len = 0.0f;
  Vector dmpos;  // join extrusion vector
  uint8_t flags = 0;
};

struct Contour {
  size_t start = 0;  // point range [start, end) in PathCache::points
  size_t end = 0;
  bool closed = false;
  size_t bevel = 0;  // points with both BEVEL and INNERBEVEL
  Solidity solidity = Solidity::None;
  std::vector<Vertex> fill;    // triangle list
  std::vector<Vertex> stroke;  // triangle strip: the fill's fringe or the stroke body
  Convexity convexity = Convexity::Unknown;

  size_t point_count() const { return end > start ? end - start : 0; }
  std::span<const Point> points_of(std::span<const Point> all) const {
    return all.subspan(start, point_count());
  }
  // Signed area; positive when the interior lies left of the direction of travel in y-down
  // space.
  static float polygon_area(std::span<const Point> points);
};

class PathCache {
 public:
  std::vector<Contour> contours;
  std::vector<Point> points;
  // Scratch room for a triangle fan; the fill writes its triangles directly, so it stays
  // empty and costs no allocation.
  std::vector<Vertex> fan;
  Bounds bounds;

  // Flattens verbs under `transform`; x and y are transformed, z is carried through and
  // counts `z_weight` times in the curve flatness test.
  static PathCache new_3d(std::span<const Verb3> verbs, const Transform2D& transform,
                          float tess_tol, float dist_tol, float z_weight);

  // Empties the cache, keeping the storage of its lists for a new flattening.
  void reset();

  // Flattening steps (Flattener drives them).
  void add_contour();
  void add_point(Coord<3> p, uint8_t flags, float dist_tol);
  void tesselate_bezier(Coord<3> p1, Coord<3> p2, Coord<3> p3, Coord<3> p4, int level,
                        uint8_t flags, float tess_tol, float dist_tol, float z_weight);
  void finalize(float dist_tol);

  // Sets every point's dmpos and join flags and every contour's bevel and convexity.
  void calculate_joins(float w, uint8_t line_join, float miter_limit);
  // Fill triangles in every contour's `fill` and, when w > 0, the anti-aliasing fringe of
  // width w in `stroke`.
  void expand_fill(float w, uint8_t line_join, float miter_limit);
  void expand_oriented_fill(float w, uint8_t line_join, float miter_limit);
  void reverse_unoriented_contours();
  // (x, y, width, height) when the fill is one axis-aligned rectangle.
  std::optional<Rect> path_fill_is_rect() const;

  // One triangle strip per contour in `stroke`: half width w, fringe width aa (0 without
  // anti-aliasing), caps and join as CAP_* and JOIN_* values. Round caps and joins use at
  // most 1024 segments.
  void expand_stroke(float w, float aa, uint8_t cap_start, uint8_t cap_end, uint8_t line_join,
                     float miter_limit, float tess_tol);
  // A copy cut into one open contour per dash; none without a valid pattern. At most
  // 65,536 dash runs are cut, and the walk ends where a step no longer moves the split
  // point (a tiny pattern far along a long segment).
  std::optional<PathCache> dashed(std::span<const float> dashes, float offset, float scale) const;

  // A copy of the structure under a further transform, reusing `out`'s storage.
  void transform_into(const Transform2D& transform, float dist_tol, PathCache& out) const;
  void translate(float dx, float dy);
  // Hit test, each contour on its own (a point in a hole of an outer contour is inside).
  bool contains_point(float x, float y, bool nonzero) const;

  std::span<const Point> contour_points(const Contour& c) const { return c.points_of(points); }

 private:
  void recompute_directions(const Contour& c);
};

// Drives a flattening verb by verb into a cache (which it resets first).
class Flattener {
 public:
  Flattener(PathCache& out, const Transform2D& transform, float tess_tol, float dist_tol,
            float z_weight);
  void add(const Verb3& verb);
  // Finalises the cache.
  void finish();

 private:
  PathCache& out_;
  Transform2D transform_;
  float tess_tol_, dist_tol_, z_weight_;
};

// Appends 8 or 10 strip vertices of a bevelled join at p1; (dx0, dy0) is the previous
// point's direction.
void bevel_join(std::vector<Vertex>& list, float dx0, float dy0, const Point& p1, float lw, float rw,
                float lu, float ru);

// Appends a strip to `list` so that it joins the strips the current command (its vertices
// begin at `start`) already holds, by degenerate triangles; every strip starts at an even
// offset from `start`.
void extend_strip(std::vector<Vertex>& list, size_t start, std::span<const Vertex> src);

// Segments of a round cap for half width w: ceil(pi / (2 acos(w / (w + tess_tol)))),
// kept within 2 .. 1024.
uint32_t round_cap_segments(float w, float tess_tol);

// The four vertices of a butt or square end cap at p, direction (dx, dy), offset s.
void butt_cap_end(std::vector<Vertex>& list, const Point& p, float dx, float dy, float w, float s,
                  float aa, float u0, float u1);

// Yields (previous, current) point pairs of a contour, the first point paired with the last.
class PointPairsIter {
 public:
  explicit PointPairsIter(std::span<const Point> points) : points_(points) {}
  bool next(const Point*& prev, const Point*& cur) {
    if (i_ >= points_.size()) return false;
    prev = &points_[i_ == 0 ? points_.size() - 1 : i_ - 1];
    cur = &points_[i_];
    ++i_;
    return true;
  }

 private:
  std::span<const Point> points_;
  size_t i_ = 0;
};

// A dash pattern scaled to device space, with its walking state.
struct DashPattern {
  std::vector<float> values;  // even count; dashes at even positions
  size_t start_index = 0;
  size_t index = 0;
  float start_remaining = 0.0f;
  float remaining = 0.0f;

  static std::optional<DashPattern> make(std::span<const float> dashes, float offset, float scale);
  void restart() {
    index = start_index;
    remaining = start_remaining;
  }
};

}  // namespace canvas
