#pragma once
// Helpers of the link planner: direction spread and the acceptance test of a planned road.

#include <cstdint>
#include <vector>

#include "common/function_ref.h"
#include "math/vector.h"
#include "roads/road.h"

namespace wayweave::grid {
struct RoadGrid;
}

namespace wayweave::plan {

using vector::Vector;

// Whether direction d lies farther than `angle` (radians, flat: acos of the clamped flat
// dot product) from every direction of the list; true for an empty list. A NaN angle
// between d and a direction counts as not farther, so it gives false.
bool distinct(const std::vector<Vector>& directions, Vector d, float angle);

// The limits a planned road must keep (metres, horizontal).
struct PlanRules {
  uint64_t max_crowded = 0;    // most points allowed to crowd an existing road
  float min_span = 0;          // least distance between the first and the last point
  float bend_clearance = 0;    // bends this close to either end are not tested
  float min_bend_radius = 0;   // least radius of a bend ...
  float radius_margin = 0;     // ... plus this margin
  float crowd_clearance = 0;   // points this close to either end are not tested for crowding
  float crowd_margin = 0;      // gap wanted beyond the two roads' widths
};

// Whether a planned road of the given width may join the existing roads: long enough,
// gently bent away from its ends, on allowed ground (`forbidden` rejects a point), and
// crowding the existing roads (found through their grid) at no more than max_crowded points.
bool acceptable(const std::vector<Vector>& points, float width, road::RoadList roads,
                const grid::RoadGrid& grid, const PlanRules& rules,
                common::FunctionRef<bool(Vector)> forbidden);

}  // namespace wayweave::plan
