// Prepared paths: one flattening per scale level, reused across nearby scales.
#include "canvas/prepared_path.h"

#include <algorithm>
#include <cmath>

#include "common/numeric.h"

namespace canvas {

PreparedPath::PreparedPath(const Path& path) {
  PathIter<2> it = path.iter();
  Verb2 verb;
  while (it.next(verb)) verbs.push_back(verb);
}

std::optional<int32_t> scale_level(float a, float b, float c, float d) {
  // g is the sum of the two squared stretches and det their product up to sign, so the quadratic
  // formula gives the larger one. For a uniform scale of 3, g = 18, det = 9, disc = 0 and sigma =
  // 3, which makes the level ceil(1.58) = 2.
  const float g = a * a + b * b + c * c + d * d;
  const float det = a * d - b * c;
  // Rounding can push the difference just below zero, where sqrt would give NaN.
  const float disc = std::fmax(0.0f, g * g - 4.0f * det * det);
  const double sigma =
      std::sqrt((static_cast<double>(g) + static_cast<double>(std::sqrt(disc))) / 2.0);
  if (sigma == 0.0 || !std::isfinite(sigma)) return std::nullopt;
  const int32_t level = common::saturating_cast<int32_t>(std::ceil(std::log2(sigma)));
  return std::clamp(level, -24, 24);
}

std::optional<int32_t> PreparedState::flattened(const std::vector<Verb2>& verbs, float a,
                                                float b, float c, float d, float tess_tol_,
                                                float dist_tol_) {
  const std::optional<int32_t> wanted = scale_level(a, b, c, d);
  if (!wanted) return std::nullopt;
  const int32_t lv = *wanted;
  // A flattening at level 2 serves levels 2, 1 and 0; for a higher level it would be too coarse.
  if (cache && tess_tol == tess_tol_ && dist_tol == dist_tol_ && lv <= level && level <= lv + 2) {
    return level;
  }
  const float s = std::ldexp(1.0f, lv);
  if (!cache) cache.emplace();
  // The points stay in path units, so the tolerances are scaled instead: at level 2, s = 4, and
  // 0.25 and 0.01 become 0.015625 and 0.0025.
  Flattener flattener(*cache, Transform2D::identity(), tess_tol_ / (s * s), dist_tol_ / s, 0.0f);
  for (const Verb2& v : verbs) flattener.add(embed(v));
  flattener.finish();
  Bounds box;
  for (const Point& p : cache->points) box.grow(p.pos.x, p.pos.y);
  bounds = box;
  level = lv;
  // Kept as passed in, not scaled, because the reuse test compares them with the caller's values.
  tess_tol = tess_tol_;
  dist_tol = dist_tol_;
  return level;
}

Bounds transformed_bounds(const Bounds& bounds, const Transform2D& t) {
  // All four are needed, since a rotation can make any corner the extreme one.
  const Position corners[4] = {{bounds.minx, bounds.miny},
                               {bounds.maxx, bounds.miny},
                               {bounds.minx, bounds.maxy},
                               {bounds.maxx, bounds.maxy}};
  Bounds out;
  for (const Position& p : corners) {
    const Position q = t.transform_point(p);
    out.minx = std::min(out.minx, q.x);
    out.miny = std::min(out.miny, q.y);
    out.maxx = std::max(out.maxx, q.x);
    out.maxy = std::max(out.maxy, q.y);
  }
  return out;
}

}  // namespace canvas
