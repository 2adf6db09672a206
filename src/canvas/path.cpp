/*
 * Records paths as a list of verbs beside a list of points, and flattens them on demand. The
 * drawing calls append to both lists, and PathIter later walks them in step, taking as many points
 * as each verb needs. Shapes and quadratic curves are reduced to moves, lines and cubic curves, so
 * the flattener meets few kinds of verb. cache() feeds the verbs to a Flattener and keeps the
 * result under a key made from the transform. The vector helpers at the end stand apart from this.
 */
#include "canvas/path.h"

#include <bit>
#include <cassert>
#include <cmath>

namespace canvas {

// Returns false at the end and leaves `out` untouched then.
template <int N>
bool PathIter<N>::next(Verb<N>& out) {
  if (verb_ >= verbs_.size()) return false;
  const PackedVerb kind = verbs_[verb_];
  const int count = verb_point_count(kind);
  // The lists are public and can get out of step. A verb short of points asserts in debug builds;
  // otherwise the walk jumps to the end, so later calls return false too.
  if (coord_ + static_cast<size_t>(count) > coords_.size()) {
    assert(false && "path verb without its points");
    verb_ = verbs_.size();
    return false;
  }
  ++verb_;
  out.kind = kind;
  // Clears the slots this verb does not use, since comparing two verbs compares all three points.
  out.p = {};
  for (int i = 0; i < count; ++i) out.p[static_cast<size_t>(i)] = coords_[coord_++];
  return true;
}

namespace {

template <int N>
Coord<N> make_coord(float x, float y) {
  Coord<N> c{};
  c[0] = x;
  c[1] = y;
  return c;
}

// point + (control - point) * 2/3, component-wise.
template <int N>
Coord<N> two_thirds_toward(Coord<N> point, Coord<N> control) {
  Coord<N> r{};
  for (size_t i = 0; i < static_cast<size_t>(N); ++i)
    r[i] = point[i] + (control[i] - point[i]) * 0.6666667f;
  return r;
}

}  // namespace

template <int N>
void BasicPath<N>::move_to(Coord<N> p) {
  verbs.push_back(PackedVerb::MoveTo);
  coords.push_back(p);
  last_pos = p;
}

template <int N>
void BasicPath<N>::line_to(Coord<N> p) {
  verbs.push_back(PackedVerb::LineTo);
  coords.push_back(p);
  last_pos = p;
}

template <int N>
void BasicPath<N>::bezier_to(Coord<N> c1, Coord<N> c2, Coord<N> p) {
  verbs.push_back(PackedVerb::BezierTo);
  coords.push_back(c1);
  coords.push_back(c2);
  coords.push_back(p);
  last_pos = p;
}

// Takes no point, so coords and last_pos stay as they are.
template <int N>
void BasicPath<N>::close() {
  verbs.push_back(PackedVerb::Close);
}

template <int N>
void BasicPath<N>::solid() {
  verbs.push_back(PackedVerb::Solid);
}

template <int N>
void BasicPath<N>::hole() {
  verbs.push_back(PackedVerb::Hole);
}

template <int N>
void BasicPath<N>::rect(Coord<2> pos, Coord<2> size)
  requires(N == 2)
{
  const float x = pos[0], y = pos[1], w = size[0], h = size[1];
  verbs.insert(verbs.end(), {PackedVerb::MoveTo, PackedVerb::LineTo, PackedVerb::LineTo,
                             PackedVerb::LineTo, PackedVerb::Close});
  coords.insert(coords.end(), {Coord<2>{x, y}, Coord<2>{x, y + h}, Coord<2>{x + w, y + h},
                               Coord<2>{x + w, y}});
  // The last stored corner, top right, not the corner where the contour closes.
  last_pos = {x + w, y};
}

template <int N>
void BasicPath<N>::rounded_rect(Coord<2> pos, Coord<2> size, float radius)
  requires(N == 2)
{
  // Tiny and negative radii give plain corners, which saves four curves.
  if (radius < 0.1f) {
    rect(pos, size);
    return;
  }
  const float x = pos[0], y = pos[1], w = size[0], h = size[1];
  // One radius for all corners, clamped per axis, with the sign of the side.
  const float rx = std::isnan(w) ? w : std::copysign(std::fmin(radius, std::fabs(w) * 0.5f), w);
  // The sign follows the side, so shapes with negative sizes still curve inwards: h = -10 with
  // radius 8 gives ry = -5. NaN is passed on explicitly because fmin would drop it and return the
  // radius.
  const float ry = std::isnan(h) ? h : std::copysign(std::fmin(radius, std::fabs(h) * 0.5f), h);
  // One minus the 0.5522848 used in ellipse(), because control points are measured here from the
  // corner and there from the centre line.
  const float k = 0.44771522f;
  const float x1 = x + w, y1 = y + h;
  move_to({x, y + ry});
  line_to({x, y1 - ry});
  bezier_to({x, y1 - ry * k}, {x + rx * k, y1}, {x + rx, y1});
  line_to({x1 - rx, y1});
  bezier_to({x1 - rx * k, y1}, {x1, y1 - ry * k}, {x1, y1 - ry});
  line_to({x1, y + ry});
  bezier_to({x1, y + ry * k}, {x1 - rx * k, y}, {x1 - rx, y});
  line_to({x + rx, y});
  bezier_to({x + rx * k, y}, {x, y + ry * k}, {x, y + ry});
  close();
}

template <int N>
void BasicPath<N>::ellipse(Coord<2> center, Coord<2> radii)
  requires(N == 2)
{
  const float cx = center[0], cy = center[1], rx = radii[0], ry = radii[1];
  // The usual factor for drawing a quarter circle as one cubic curve.
  const float k = 0.5522848f;
  move_to({cx - rx, cy});
  bezier_to({cx - rx, cy + ry * k}, {cx - rx * k, cy + ry}, {cx, cy + ry});
  bezier_to({cx + rx * k, cy + ry}, {cx + rx, cy + ry * k}, {cx + rx, cy});
  bezier_to({cx + rx, cy - ry * k}, {cx + rx * k, cy - ry}, {cx, cy - ry});
  bezier_to({cx - rx * k, cy - ry}, {cx - rx, cy - ry * k}, {cx - rx, cy});
  close();
}

template <int N>
void BasicPath<N>::append(const BasicPath& other) {
  verbs.insert(verbs.end(), other.verbs.begin(), other.verbs.end());
  coords.insert(coords.end(), other.coords.begin(), other.coords.end());
  // A path holding only verbs without points leaves the current position alone.
  if (!other.coords.empty()) last_pos = other.coords.back();
}

template <int N>
void BasicPath<N>::move_to(float x, float y) {
  move_to(make_coord<N>(x, y));
}

template <int N>
void BasicPath<N>::line_to(float x, float y) {
  line_to(make_coord<N>(x, y));
}

// Raises the quadratic to an equal cubic by moving both ends two thirds of the way to the control
// point. On one axis, start 0, control 3 and end 6 give controls 2 and 4. The start is last_pos,
// so it must be current when this is called.
template <int N>
void BasicPath<N>::quad_to(float x1, float y1, float x, float y) {
  const Coord<N> ctrl = make_coord<N>(x1, y1);
  const Coord<N> end = make_coord<N>(x, y);
  bezier_to(two_thirds_toward<N>(last_pos, ctrl), two_thirds_toward<N>(end, ctrl), end);
}

template <int N>
void BasicPath<N>::curve_to(float x1, float y1, float x2, float y2, float x, float y) {
  bezier_to(make_coord<N>(x1, y1), make_coord<N>(x2, y2), make_coord<N>(x, y));
}

template <int N>
PathCache& BasicPath<N>::cache(const Transform2D& transform, float tess_tol, float dist_tol_) const
  requires(N == 2)
{
  return cache(transform, tess_tol, dist_tol_, 0.0f);
}

template <int N>
PathCache& BasicPath<N>::cache(const Transform2D& transform, float tess_tol, float dist_tol_,
                               float extent) const {
  uint64_t key = transform.cache_key();
  float z_weight = 0.0f;
  if constexpr (N == 3) {
    // Mixes the extent's bits into the upper half of the key, because here the extent alters the
    // flattening as well as the transform.
    key ^= static_cast<uint64_t>(std::bit_cast<uint32_t>(extent)) << 32;
    z_weight = extent;
  }
  // The flag is needed because the key starts at 0, which a real key might equal.
  if (has_cache_ && cache_key_ == key) return cache_;
  Flattener flattener(cache_, transform, tess_tol, dist_tol_, z_weight);
  // A guess that spares most regrowth: curves add a few points per control point.
  cache_.points.reserve(coords.size() * 2 + 4);
  PathIter<N> it = iter();
  Verb<N> verb;
  while (it.next(verb)) {
    // The flattener takes only three-dimensional verbs, so flat paths are lifted to z = 0.
    if constexpr (N == 2) {
      flattener.add(embed(verb));
    } else {
      flattener.add(verb);
    }
  }
  flattener.finish();
  cache_key_ = key;
  has_cache_ = true;
  return cache_;
}

// The member bodies live in this file, so only N = 2 and N = 3 can be linked. Members that require
// N == 2 are left out of the three-dimensional path.
template class PathIter<2>;
template class PathIter<3>;
template class BasicPath<2>;
template class BasicPath<3>;

Coord<3> combine(Coord<3> a, Coord<3> b, float (*op)(float, float)) {
  return {op(a[0], b[0]), op(a[1], b[1]), op(a[2], b[2])};
}

float sub3(float a, float b) { return a - b; }

// Adding in double keeps two very large floats from overflowing before the division.
float midpoint(float a, float b) {
  return static_cast<float>((static_cast<double>(a) + static_cast<double>(b)) / 2.0);
}

// Vectors of length 1e-6 or less, and those with a NaN, become (0, 0, 1) instead of being divided
// by almost nothing.
Coord<3> normalize3(Coord<3> v) {
  const float len = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
  if (len > 1e-6f) return {v[0] / len, v[1] / len, v[2] / len};
  return {0.0f, 0.0f, 1.0f};
}

namespace {
Coord<3> cross3(Coord<3> a, Coord<3> b) {
  return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}
}  // namespace

// Crosses n with a helper axis to get t, then n with t to get b. For n = (0, 0, 1) the result is t
// = (0, -1, 0) and b = (1, 0, 0).
std::array<Coord<3>, 2> build_basis(Coord<3> n) {
  // Switches to the y axis once n lies close to x, as the cross product of nearly parallel vectors
  // is too short to normalise well.
  const Coord<3> h = std::fabs(n[0]) < 0.9f ? Coord<3>{1.0f, 0.0f, 0.0f} : Coord<3>{0.0f, 1.0f, 0.0f};
  const Coord<3> hn = cross3(h, n);
  const float len = std::sqrt(hn[0] * hn[0] + hn[1] * hn[1] + hn[2] * hn[2]);
  const Coord<3> t = len > 1e-6f ? Coord<3>{hn[0] / len, hn[1] / len, hn[2] / len}
                                 : Coord<3>{0.0f, 0.0f, 1.0f};
  return {t, cross3(n, t)};
}

}  // namespace canvas
