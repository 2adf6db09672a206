#pragma once
// One loaded rider as the rider layer keeps it: the character, the skeleton it is animated
// with, its clip player, tails and capes, bone matrices and, once drawn, its GPU side.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "dataformat/error.h"
#include "gpu/gpu.h"
#include "math/matrix.h"
#include "rider/source.h"
#include "splats/animator.h"
#include "splats/render/palette.h"
#include "splats/render/renderer.h"

namespace rider::figure {

class Figure {
 public:
  // Takes the source over and binds the clips to its skeleton.
  Figure(source::Source source, const splats::ClipLibrary& clips);

  // Cross-fades into the named clip (an unknown name keeps the current one), plays dt
  // seconds, bends spine_02 to spine_04 by lean/3 each toward +x, steps the springs in
  // model space and computes the bone matrices.
  void advance(std::string_view clip, float dt, float lean);
  // world · T · S · R: the figure's y-up model turned z-up and scaled to `height`; with an
  // anchor the pelvis of the current pose lands on it, without one the feet on the origin.
  matrix::Matrix4 model(const matrix::Matrix4& world, const std::optional<vector::Vector>& anchor,
                        float height) const;
  // Packs the character's records for the GPU ahead of the upload, off the rendering
  // thread; the upload takes them and drops them.
  void pack();
  // Uploads the character once; again only after release().
  void upload(const splats::render::SplatRenderer& renderer, const gpu::Device& device);
  void release() { gpu_.reset(); }

  splats::render::GpuCharacter* gpu() { return gpu_ ? &*gpu_ : nullptr; }
  // One per bone of the last advance; empty before the first.
  const std::vector<matrix::Matrix4>& matrices() const { return matrices_; }
  const std::vector<splats::Pose>& locals() const { return locals_; }
  const splats::Skeleton& skeleton() const { return skeleton_; }
  const splats::Animator& animator() const { return animator_; }
  float height() const { return height_; }
  float base() const { return base_; }

  // Smoothed by the rider layer; none until first placed.
  std::optional<float> heading;

 private:
  std::optional<splats::render::GpuCharacter> gpu_;
  std::optional<splats::render::compute::Packed> packed_;
  splats::Character character_;
  splats::Skeleton skeleton_;
  splats::Animator animator_;
  std::optional<std::size_t> pelvis_;
  std::vector<splats::AttachedChain> springs_;
  splats::render::SkinPalette palette_;
  splats::BoundLibrary clips_;
  std::vector<splats::Pose> locals_;  // this tick's pose: clip, lean, then springs
  std::vector<matrix::Matrix4> matrices_;
  float height_ = 0.1f;
  float base_ = 0;
};

}  // namespace rider::figure

namespace rider {

// Reads and loads the rider: the reading or the loading text.
datafile::Result<figure::Figure, std::string> load_figure(const splats::ClipLibrary& clips,
                                                          std::string_view key);
// Loads the rider from its files.
datafile::Result<figure::Figure, std::string> load_figure(const splats::ClipLibrary& clips,
                                                          const source::RiderFile& file);

}  // namespace rider
