#pragma once
// Textures of multi-stop gradients: a 256x1 premultiplied row per gradient, made on first
// use and deleted once a frame passes without it.

#include <array>
#include <cstdint>
#include <map>

#include "canvas/error.h"
#include "canvas/ids.h"
#include "canvas/paint.h"

namespace canvas {

class ImageStore;
class Renderer;

using GradientRow = std::array<uint8_t, 256 * 4>;

// The premultiplied RGBA8 row of a multi-stop gradient. Texels past the last stop stay
// transparent.
GradientRow linear_gradient_stops(const MultiStopGradient& gradient);

class GradientStore {
 public:
  // The id of the gradient's texture, made and uploaded when this frame and the previous
  // one have none.
  Result<ImageId> lookup_or_add(const MultiStopGradient& gradient, ImageStore& images,
                                Renderer& renderer);
  // Deletes the textures not used since the previous call; ages the rest by one frame.
  void release_old_gradients(ImageStore& images, Renderer& renderer);

  size_t this_frame_size() const { return this_frame_.size(); }
  size_t prev_frame_size() const { return prev_frame_.size(); }

 private:
  std::map<MultiStopGradient, ImageId> this_frame_;
  std::map<MultiStopGradient, ImageId> prev_frame_;
};

}  // namespace canvas
