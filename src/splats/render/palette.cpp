/*
 * Inverts the bind poses once at construction, then turns each set of local poces into skinning
 * matrices in the same storage.
 */
#include "splats/render/palette.h"

#include <algorithm>

namespace splats::render {

SkinPalette::SkinPalette(const Skeleton& skeleton)
    : matrices(skeleton.size(), matrix::Matrix4::identity()) {
  const std::vector<Pose> bind = skeleton.bind_poses();
  inverse_bind.reserve(bind.size());
  for (const Pose& pose : bind) inverse_bind.push_back(pose.inverse());
}

const std::vector<matrix::Matrix4>& SkinPalette::update(const Skeleton& skeleton,
                                                        const std::vector<Pose>& locals) {
  const std::vector<Pose> model = skeleton.model_poses(locals);
  // The shortest length bounds the loop, so extra matrices stay untouched.
  const std::size_t n = std::min({model.size(), inverse_bind.size(), matrices.size()});
  // The inverse bind acts first, taking a point into the bone's space; the model pose then places
  // it.
  for (std::size_t i = 0; i < n; ++i) matrices[i] = (model[i] * inverse_bind[i]).matrix();
  return matrices;
}

}  // namespace splats::render
