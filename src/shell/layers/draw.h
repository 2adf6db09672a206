#pragma once
// The frame's target and camera records, and the camera record of the chase camera.

#include "gpu/target.h"

namespace app {
struct ChaseCamera;
}

namespace frame {

// The chase camera's view at the size; aspect max(width, 1) / max(height, 1).
View view_of(const app::ChaseCamera& camera, Size size, float time);

}  // namespace frame
