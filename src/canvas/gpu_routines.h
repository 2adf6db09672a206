#pragma once
// The drawing routine of each command kind: a fixed sequence of draws, each with its own
// stencil configuration, blend, cull mode, topology and parameters.

#include <optional>

#include "canvas/command.h"
#include "canvas/gpu_mapper.h"
#include "canvas/gpu_passes.h"
#include "canvas/image.h"

namespace canvas {

// What every routine draws through during one flush.
struct RoutineContext {
  CommandToPipelineAndBindGroupMapper& mapper;
  RenderPassBuilder& pass;
  const ImageStore& images;
};

// The command's composite operation as a blend of four factors.
Blend blend_state(const Command& command);

// Replaces the covered pixels, alpha included, unclipped and unblended.
void clear_rect(RoutineContext& context, const Color& color,
                const std::optional<VertexRange>& triangles);
// Each drawable's fill triangles, then its anti-aliased fringe.
void convex_fill(RoutineContext& context, const Command& command, const Params& params);
// Winding counts into the stencil, the fringe outside the filled area, then the cover
// where the fill rule says the area is inside; the cover zeroes the stencil again.
void concave_fill(RoutineContext& context, const Command& command, const Params& stencil_params,
                  const Params& fill_params);
void stroke(RoutineContext& context, const Command& command, const Params& params);
// A stroke that colours each pixel once where its triangles overlap.
void stencil_stroke(RoutineContext& context, const Command& command, const Params& first_params,
                    const Params& second_params);
void triangles(RoutineContext& context, const Command& command, const Params& params);
// Blurs the command's image into the target image through a "blur horizontal" texture,
// then returns to `current`, loaded. Nothing happens when either image is gone.
void gaussian_blur_filter(RoutineContext& context, const gpu::Device& device,
                          const RenderTarget& current, const Command& command, float sigma,
                          ImageId target_image);

// The parameters of a clear of the colour: solid, unclipped (shader type 7).
Params clear_params(const ImageStore& images, const Color& color);
// The parameters of the horizontal pass of a blur of the source image.
Params blur_params(const ImageStore& images, ImageId source, uint32_t width, uint32_t height,
                   float sigma);

}  // namespace canvas
