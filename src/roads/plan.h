#pragma once
// Small helpers of the link planner.

#include <vector>

#include "math/vector.h"

namespace wayweave::plan {

using vector::Vector;

// Whether direction d lies farther than `angle` (radians, flat: acos of the clamped flat
// dot product) from every direction of the list; true for an empty list. A NaN angle
// between d and a direction counts as not farther, so it gives false.
bool distinct(const std::vector<Vector>& directions, Vector d, float angle);

}  // namespace wayweave::plan
