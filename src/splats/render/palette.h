#pragma once
// The skinning matrices of one pose: per bone, the bone's model pose after the inverse of
// its bind pose.

#include <vector>

#include "math/matrix.h"
#include "splats/skeleton.h"

namespace splats::render {

struct SkinPalette {
  std::vector<Pose> inverse_bind;          // one per bone
  std::vector<matrix::Matrix4> matrices;   // one per bone, column-major

  // Identity matrices, one per bone.
  explicit SkinPalette(const Skeleton& skeleton);

  // The matrices of the pose given by local bone poses (bones past the end of `locals` at
  // rest); matrices beyond the skeleton keep their value.
  const std::vector<matrix::Matrix4>& update(const Skeleton& skeleton, const std::vector<Pose>& locals);
};

}  // namespace splats::render
