#include "roads/plan.h"

#include <algorithm>
#include <cmath>

namespace wayweave::plan {

bool distinct(const std::vector<Vector>& directions, Vector d, float angle) {
  for (const Vector& v : directions) {
    const float between = std::acos(std::clamp(v.x * d.x + v.y * d.y, -1.0f, 1.0f));
    // "Not greater than angle": also true for a NaN angle.
    if (!(between > angle)) return false;
  }
  return true;
}

}  // namespace wayweave::plan
