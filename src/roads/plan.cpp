/*
 * Judges planned roads against fixed limits and against the roads already there. acceptable()
 * checks the span, the bends, the ground and then the crowding, and the first failure ends it. Its
 * end clearances exempt points near the first and last point, where a plan may meet other roads.
 */
#include "roads/plan.h"

#include <algorithm>
#include <cmath>

#include "roads/curve.h"
#include "roads/grid.h"

namespace wayweave::plan {

bool distinct(const std::vector<Vector>& directions, Vector d, float angle) {
  // Rounding can push the dot product of two unit vectors just past 1, where acos would give NaN.
  for (const Vector& v : directions) {
    const float between = std::acos(std::clamp(v.x * d.x + v.y * d.y, -1.0f, 1.0f));
    // "Not greater than angle": also true for a NaN angle.
    if (!(between > angle)) return false;
  }
  return true;
}

bool acceptable(const std::vector<Vector>& points, float width, road::RoadList roads,
                const grid::RoadGrid& grid, const PlanRules& rules,
                common::FunctionRef<bool(Vector)> forbidden) {
  if (points.empty()) return false;
  const Vector first = points.front(), last = points.back();
  if (road::flat_distance(first, last) < rules.min_span) return false;

  const auto clear_of_ends = [&](Vector p, float clearance) {
    return road::flat_distance(p, first) > clearance && road::flat_distance(p, last) > clearance;
  };

  for (std::size_t i = 0; i + 2 < points.size(); ++i) {
    const Vector p0 = points[i], p1 = points[i + 1], p2 = points[i + 2];
    if (!clear_of_ends(p0, rules.bend_clearance) || !clear_of_ends(p2, rules.bend_clearance)) continue;
    if (curve::circumradius(p0, p1, p2) < rules.min_bend_radius + rules.radius_margin) return false;
  }

  for (const Vector& p : points) {
    if (forbidden(p)) return false;
  }

  uint64_t crowded = 0;
  for (const Vector& p : points) {
    if (!clear_of_ends(p, rules.crowd_clearance)) continue;
    const auto hit = grid.nearest(roads, p);
    if (!hit) continue;
    const float other = hit->road < roads.size() ? roads[hit->road].width : 0.0f;
    // With widths 10 and 5 and a margin of 20, a road 30 m away crowds the point (35 > 30); one at
    // exactly 35 m does not.
    if (other + width + rules.crowd_margin > hit->distance) ++crowded;
  }
  return crowded <= rules.max_crowded;
}

}  // namespace wayweave::plan
