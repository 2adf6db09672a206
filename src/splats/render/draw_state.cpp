/*
 * Derives the colour-target and depth-stencil descriptions from the given formats alone, keeping
 * no state.
 */
#include "splats/render/draw_state.h"

namespace splats::render {

gpu::ColorTargetState splat_color_target(gpu::TextureFormat format) {
  return {.format = format, .blend = gpu::BlendState::premultiplied_alpha(), .write_mask = gpu::ColorWrite::All};
}

std::optional<gpu::DepthStencilState> splat_depth_state(std::optional<gpu::TextureFormat> depth) {
  if (!depth) return std::nullopt;
  // With depth writes off, one splat cannot hide another; only depth already in the target rejects
  // them.
  return gpu::DepthStencilState{.format = *depth,
                                .depth_write_enabled = false,
                                .depth_compare = gpu::CompareFunction::LessEqual,
                                .stencil_read_mask = 0,
                                .stencil_write_mask = 0};
}

}  // namespace splats::render
