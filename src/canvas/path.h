#pragma once
// Paths: verbs and points in user coordinates, with a cache of their flattened form under
// the last transform they were drawn with.

#include <cstdint>
#include <vector>

#include "canvas/geometry.h"
#include "canvas/path_cache.h"

namespace canvas {

// What a font parser calls while it reads a glyph outline.
class OutlineBuilder {
 public:
  virtual void move_to(float x, float y) = 0;
  virtual void line_to(float x, float y) = 0;
  // Quadratic curve from the last point through (x1, y1) to (x, y).
  virtual void quad_to(float x1, float y1, float x, float y) = 0;
  virtual void curve_to(float x1, float y1, float x2, float y2, float x, float y) = 0;
  virtual void close() = 0;

 protected:
  ~OutlineBuilder() = default;
};

// What the canvas's fill and stroke take: a path's flattened form under a transform.
// `extent` is the larger side of the render target; two-dimensional paths ignore it.
// The returned cache stays valid until the path is changed, drawn again or destroyed.
class PathSource {
 public:
  virtual PathCache& cache(const Transform2D& transform, float tess_tol, float dist_tol,
                           float extent) const = 0;

 protected:
  ~PathSource() = default;
};

// Walks a path's verbs and points together.
template <int N>
class PathIter {
 public:
  PathIter(const std::vector<PackedVerb>& verbs, const std::vector<Coord<N>>& coords)
      : verbs_(verbs), coords_(coords) {}
  bool next(Verb<N>& out);

 private:
  const std::vector<PackedVerb>& verbs_;
  const std::vector<Coord<N>>& coords_;
  size_t verb_ = 0;
  size_t coord_ = 0;
};

// A path with N-dimensional points (N = 2 or 3). `Path` is the two-dimensional one.
template <int N>
class BasicPath final : public OutlineBuilder, public PathSource {
 public:
  std::vector<PackedVerb> verbs;
  std::vector<Coord<N>> coords;
  Coord<N> last_pos{};
  float dist_tol = 0.01f;

  void move_to(Coord<N> p);
  void line_to(Coord<N> p);
  void bezier_to(Coord<N> c1, Coord<N> c2, Coord<N> p);
  void close() override;
  // Forces the winding of the current contour.
  void solid();
  void hole();

  // Built-in shapes; all run from the left edge downwards (positive area in y-down space).
  void rect(Coord<2> pos, Coord<2> size)
    requires(N == 2);
  void rounded_rect(Coord<2> pos, Coord<2> size, float radius)
    requires(N == 2);
  void ellipse(Coord<2> center, Coord<2> radii)
    requires(N == 2);
  void circle(Coord<2> center, float radius)
    requires(N == 2)
  {
    ellipse(center, {radius, radius});
  }
  void append(const BasicPath& other);

  bool empty() const { return verbs.empty(); }
  PathIter<N> iter() const { return PathIter<N>(verbs, coords); }

  // Outline builder (z = 0 for three-dimensional paths).
  void move_to(float x, float y) override;
  void line_to(float x, float y) override;
  void quad_to(float x1, float y1, float x, float y) override;
  void curve_to(float x1, float y1, float x2, float y2, float x, float y) override;

  // The flattened form under `transform`, rebuilt only when the transform's cache key
  // changes (the tolerances are not part of the key).
  PathCache& cache(const Transform2D& transform, float tess_tol, float dist_tol) const
    requires(N == 2);
  // Two-dimensional paths ignore `extent`; three-dimensional ones key on it and use it
  // as the z weight.
  PathCache& cache(const Transform2D& transform, float tess_tol, float dist_tol,
                   float extent) const override;

 private:
  mutable PathCache cache_;
  mutable uint64_t cache_key_ = 0;
  mutable bool has_cache_ = false;
};

using Path = BasicPath<2>;
using Path3 = BasicPath<3>;

extern template class PathIter<2>;
extern template class PathIter<3>;
extern template class BasicPath<2>;
extern template class BasicPath<3>;

// Three-dimensional helpers (not used by the game).
// Applies `op` component-wise.
Coord<3> combine(Coord<3> a, Coord<3> b, float (*op)(float, float));
float sub3(float a, float b);      // a - b
float midpoint(float a, float b);  // (a + b) / 2 in double precision
Coord<3> normalize3(Coord<3> v);
// Two tangent vectors (t, b) of a unit normal n.
std::array<Coord<3>, 2> build_basis(Coord<3> n);

}  // namespace canvas
