/*
 * Blurring is recorded as a single command that carries the target, the sigma and a textured quad,
 * so no pixels are touched here.
 */
#include "canvas/gpu_filter.h"

#include <array>

namespace canvas {

void filter_image(Canvas& canvas, ImageId target, ImageId source, float sigma) {
  const ImageInfo* info = canvas.image_info(source);
  if (!info) return;
  // The quad takes its size from the source, not the target: a 64 x 32 source spans (0, 0) to (64,
  // 32), with texture coordinates from 0 to 1.
  const float w = static_cast<float>(info->width);
  const float h = static_cast<float>(info->height);
  Command command = Command::make(CommandType::render_filtered_image(target, sigma));
  command.image = source;
  command.composite_operation = canvas.state().composite_operation;
  // The source's pixel rectangle as two triangles, wound as a clear's.
  const std::array<Vertex, 6> quad{{{0, 0, 0, 0, 0},
                                    {w, h, 0, 1, 1},
                                    {w, 0, 0, 1, 0},
                                    {0, 0, 0, 0, 0},
                                    {0, h, 0, 0, 1},
                                    {w, h, 0, 1, 1}}};
  canvas.record(std::move(command), quad);
}

}  // namespace canvas
