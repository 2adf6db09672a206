#pragma once
// The fixed-function state both splat draw pipelines share: premultiplied "over" blending
// and, with a depth format, a less-or-equal depth test that writes no depth.

#include <optional>

#include "gpu/gpu.h"

namespace splats::render {

gpu::ColorTargetState splat_color_target(gpu::TextureFormat format);
std::optional<gpu::DepthStencilState> splat_depth_state(std::optional<gpu::TextureFormat> depth);

}  // namespace splats::render
