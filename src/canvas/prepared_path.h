#pragma once
// Paths made ready for repeated drawing at changing scales: the verbs are unpacked once,
// and one flattening, made in the path's own coordinates at a power-of-two scale, serves
// every drawing scale whose level is at most two below the one it was made for.

#include <cstdint>
#include <optional>
#include <vector>

#include "canvas/geometry.h"
#include "canvas/path.h"
#include "canvas/path_cache.h"

namespace canvas {

// The flattening a prepared path holds, with what it was made for.
struct PreparedState {
  std::optional<PathCache> cache;
  Bounds bounds;
  int32_t level = 0;  // power-of-two exponent of the flattening's scale
  float tess_tol = 0.0f;
  float dist_tol = 0.0f;
  // Room for further flattened forms; nothing fills them yet.
  PathCache fill_cache;
  PathCache stroke_cache;
  PathCache dash_cache;

  // Makes sure a flattening fits the linear part (a, b, c, d) of the drawing transform
  // and returns its level; none when the transform cannot be drawn (no finite stretch).
  std::optional<int32_t> flattened(const std::vector<Verb2>& verbs, float a, float b, float c,
                                   float d, float tess_tol, float dist_tol);
};

// The scale level of a transform's linear part: ceil(log2) of its largest stretch, within
// -24 .. 24; none when the stretch is zero, infinite or NaN.
std::optional<int32_t> scale_level(float a, float b, float c, float d);

class PreparedPath {
 public:
  PreparedPath() = default;
  explicit PreparedPath(const Path& path);
  static PreparedPath make(const Path& path) { return PreparedPath(path); }

  // A copy shares the verbs only; its flattening starts empty.
  PreparedPath(const PreparedPath& other) : verbs(other.verbs) {}
  PreparedPath& operator=(const PreparedPath& other) {
    if (this != &other) {
      verbs = other.verbs;
      state = PreparedState{};
    }
    return *this;
  }
  PreparedPath(PreparedPath&&) = default;
  PreparedPath& operator=(PreparedPath&&) = default;

  std::optional<int32_t> flattened(const Transform2D& t, float tess_tol, float dist_tol) {
    return state.flattened(verbs, t.a, t.b, t.c, t.d, tess_tol, dist_tol);
  }

  std::vector<Verb2> verbs;
  PreparedState state;
};

// The axis-aligned box of the four transformed corners of `bounds`, kept within
// -1e6 .. 1e6.
Bounds transformed_bounds(const Bounds& bounds, const Transform2D& transform);

}  // namespace canvas
