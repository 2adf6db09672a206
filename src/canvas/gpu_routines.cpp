/*
 * Turns canvas commands into pass state and draw calls. A routine picks a blend, topology, stencil
 * and cull mode, hands them with the parameters to the mapper's update_renderpass(), and then
 * draws the command's vertex ranges, so an update has to precede the draws it is meant for. The
 * mapper's depth_mode is shared by all routines and keeps its last value: the fills and
 * stencil_stroke() change it, while stroke(), triangles() and clear_rect() use what they find. The
 * blur also switches render targets and returns to the current one at the end.
 */
#include "canvas/gpu_routines.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace canvas {

namespace {

using gpu::CullMode;
using gpu::PrimitiveTopology;

// A binding can be empty, an image id or a texture; commands give the first two, and the blur
// passes its intermediate texture directly.
PaintBinding paint_of(const Command& command) {
  if (!command.image) return std::nullopt;
  return *command.image;
}

// Updates the pass for a draw with the command's paint image and glyph texture.
void update(RoutineContext& context, const DrawState& draw, const Params& params,
            const Command& command) {
  context.mapper.update_renderpass(context.pass, draw, params, context.images, paint_of(command),
                                   command.glyph_texture);
}

void draw(RoutineContext& context, const VertexRange& range) {
  if (!context.pass.running()) return;
  context.pass.pass().draw(range.count, 1, range.offset, 0);
}

// Lets a routine skip the state update when no draw would follow it.
bool any_fill(const Command& command) {
  return std::any_of(command.drawables.begin(), command.drawables.end(),
                     [](const Drawable& d) { return d.fill_verts.has_value(); });
}

bool any_stroke(const Command& command) {
  return std::any_of(command.drawables.begin(), command.drawables.end(),
                     [](const Drawable& d) { return d.stroke_verts.has_value(); });
}

void draw_strokes(RoutineContext& context, const Command& command) {
  for (const Drawable& d : command.drawables) {
    if (d.stroke_verts) draw(context, *d.stroke_verts);
  }
}

void draw_fills(RoutineContext& context, const Command& command) {
  for (const Drawable& d : command.drawables) {
    if (d.fill_verts) draw(context, *d.fill_verts);
  }
}

// The depth mode of anti-aliased edges: they test where the command tests, never write.
DepthMode edge_depth_mode(DepthMode mode) {
  return mode == DepthMode::TestLessEqual || mode == DepthMode::TestLessEqualWrite
             ? DepthMode::TestLessEqual
             : DepthMode::Off;
}

// The fringe and the cover must use the same mask to agree on what is inside. A pixel with winding
// count 2, for example, is inside under NonZero and outside under the even-odd rule.
uint32_t rule_mask(const Command& command) {
  return fill_rule_mask(command.fill_rule == FillRule::NonZero);
}

}  // namespace

Blend blend_state(const Command& command) {
  const CompositeOperationState& op = command.composite_operation;
  // The cast passes on the enum's numeric value, so the numbering of BlendFactor must stay in step
  // with gpu_blend_factor().
  auto factor = [](BlendFactor f) { return gpu_blend_factor(static_cast<uint8_t>(f)); };
  return {.src_color = factor(op.src_rgb),
          .dst_color = factor(op.dst_rgb),
          .src_alpha = factor(op.src_alpha),
          .dst_alpha = factor(op.dst_alpha)};
}

Params clear_params(const ImageStore& images, const Color& color) {
  Params params = Params::make(images, Transform2D{}, PaintFlavor::Color{color}, 0, Scissor{},
                               0.0f, 0.0f, 0.0f);
  params.shader_type = ShaderType::FillColorUnclipped;
  return params;
}

void clear_rect(RoutineContext& context, const Color& color,
                const std::optional<VertexRange>& triangles) {
  if (!triangles) return;
  const Params params = clear_params(context.images, color);
  context.mapper.update_renderpass(
      context.pass,
      {kReplaceBlend, PrimitiveTopology::TriangleList, std::nullopt, CullMode::None}, params,
      context.images, std::nullopt, GlyphTexture{});
  draw(context, *triangles);
}

// Fill and fringe alternate within the loop, so later drawables blend over earlier ones, fringe
// included. Each draw sets the depth mode afresh: with TestLessEqualWrite the fringe lowers it to
// TestLessEqual, and the next fill would otherwise stop writing depth.
void convex_fill(RoutineContext& context, const Command& command, const Params& params) {
  const Blend blend = blend_state(command);
  for (const Drawable& d : command.drawables) {
    if (d.fill_verts) {
      context.mapper.depth_mode = command.depth_mode;
      update(context, {blend, PrimitiveTopology::TriangleList, std::nullopt, CullMode::Back},
             params, command);
      draw(context, *d.fill_verts);
    }
    if (d.stroke_verts) {
      context.mapper.depth_mode = edge_depth_mode(command.depth_mode);
      update(context, {blend, PrimitiveTopology::TriangleStrip, std::nullopt, CullMode::Back},
             params, command);
      draw(context, *d.stroke_verts);
    }
  }
}

// The order matters: the fringe reads the winding counts, so it has to come before the cover,
// which zeroes them.
void concave_fill(RoutineContext& context, const Command& command, const Params& stencil_params,
                  const Params& fill_params) {
  const Blend blend = blend_state(command);
  const uint32_t mask = rule_mask(command);
  if (any_fill(command)) {
    // Depth is off and nothing is culled because triangles of both facings must reach the stencil;
    // one rejected by either test would falsify the count.
    context.mapper.depth_mode = DepthMode::Off;
    context.mapper.update_renderpass(
        context.pass,
        {std::nullopt, PrimitiveTopology::TriangleList, winding_stencil(), CullMode::None},
        stencil_params, context.images, std::nullopt, GlyphTexture{});
    draw_fills(context, command);
  }
  if (any_stroke(command)) {
    context.mapper.depth_mode = edge_depth_mode(command.depth_mode);
    update(context, {blend, PrimitiveTopology::TriangleStrip, fringe_stencil(mask), CullMode::Back},
           fill_params, command);
    draw_strokes(context, command);
  }
  context.mapper.depth_mode = command.depth_mode;
  if (command.triangles_verts) {
    update(context, {blend, PrimitiveTopology::TriangleStrip, cover_stencil(mask), CullMode::Back},
           fill_params, command);
    draw(context, *command.triangles_verts);
  } else if (command.depth_mode != DepthMode::Off) {
    // Without cover geometry, a command with depth repeats its fill triangles as the cover. They
    // may face either way, hence no culling. Where they overlap, the first one zeroes the stencil
    // and the next finds the pixel outside, so it is coloured once.
    update(context, {blend, PrimitiveTopology::TriangleList, cover_stencil(mask), CullMode::None},
           fill_params, command);
    draw_fills(context, command);
  }
}

void stroke(RoutineContext& context, const Command& command, const Params& params) {
  if (!any_stroke(command)) return;
  update(context,
         {blend_state(command), PrimitiveTopology::TriangleStrip, std::nullopt, CullMode::Back},
         params, command);
  draw_strokes(context, command);
}

// Draws the same strips three times: the base with second_params, the edges with first_params,
// then a clear of the stencil. The base uses the depth mode already in the mapper.
void stencil_stroke(RoutineContext& context, const Command& command, const Params& first_params,
                    const Params& second_params) {
  if (!any_stroke(command)) return;
  const Blend blend = blend_state(command);
  update(context,
         {blend, PrimitiveTopology::TriangleStrip, stroke_base_stencil(), CullMode::Back},
         second_params, command);
  draw_strokes(context, command);

  context.mapper.depth_mode = edge_depth_mode(command.depth_mode);
  update(context,
         {blend, PrimitiveTopology::TriangleStrip, stroke_edge_stencil(), CullMode::Back},
         first_params, command);
  draw_strokes(context, command);

  // With the depth test on, pixels it rejects could keep their stencil values and disturb later
  // draws. The mapper is left at Off afterwards.
  context.mapper.depth_mode = DepthMode::Off;
  update(context,
         {std::nullopt, PrimitiveTopology::TriangleStrip, stroke_clear_stencil(), CullMode::Back},
         first_params, command);
  draw_strokes(context, command);
}

void triangles(RoutineContext& context, const Command& command, const Params& params) {
  if (!command.triangles_verts) return;
  update(context,
         {blend_state(command), PrimitiveTopology::TriangleList, std::nullopt, CullMode::Back},
         params, command);
  draw(context, *command.triangles_verts);
}

Params blur_params(const ImageStore& images, ImageId source, uint32_t width, uint32_t height,
                   float sigma) {
  const float w = static_cast<float>(width);
  const float h = static_cast<float>(height);
  PaintFlavor::Image paint;
  paint.id = source;
  paint.origin = Position{0.0f, 0.0f};
  paint.x_axis = Vector{w, 0.0f};
  paint.y_axis = Vector{0.0f, h};
  paint.tint = Color{1.0f, 1.0f, 1.0f, 1.0f};
  Params params = Params::make(images, Transform2D{}, paint, 0, Scissor{}, 0.0f, 0.0f, 0.0f);
  params.shader_type = ShaderType::FilterImage;
  params.extent = {w, h};
  params.image_blur_filter_direction = {1.0f, 0.0f};
  // These are starting values for stepping along a Gaussian: the weight at 0, the ratio of weight
  // 1 to weight 0, and the factor by which that ratio changes per step. For sigma 2 they are about
  // 0.1995, 0.8825 and 0.7788, giving weights 0.1995, 0.1760, 0.1210. Sigma must be above zero, as
  // both lines divide by it.
  const float c0 = 1.0f / (std::sqrt(2.0f * std::numbers::pi_v<float>) * sigma);
  const float c1 = std::exp(-0.5f / (sigma * sigma));
  params.image_blur_filter_coeff = {c0, c1, c1 * c1};
  params.image_blur_filter_sigma = std::fmin(sigma, 8.0f);
  return params;
}

void gaussian_blur_filter(RoutineContext& context, const gpu::Device& device,
                          const RenderTarget& current, const Command& command, float sigma,
                          ImageId target_image) {
  const GpuImage* source = command.image ? gpu_image(context.images, *command.image) : nullptr;
  const GpuImage* target = gpu_image(context.images, target_image);
  if (!source || !target) return;

  const Blend blend = blend_state(command);
  Params params = blur_params(context.images, *command.image, source->info.width,
                              source->info.height, sigma);
  const gpu::Texture& source_texture = source->texture;
  // The first pass draws into this texture and the second samples it, so it needs both usages.
  const gpu::Texture horizontal = device.create_texture({
      .label = "blur horizontal",
      .size = {source_texture.width(), source_texture.height(), 1},
      .mip_level_count = 1,
      .sample_count = 1,
      .dimension = gpu::TextureDimension::D2,
      .format = source_texture.format(),
      .usage = gpu::TextureUsage::TextureBinding | gpu::TextureUsage::RenderAttachment,
      .view_formats = {},
  });
  const DrawState draw_state{blend, PrimitiveTopology::TriangleList, std::nullopt, CullMode::Back};

  context.pass.set_render_target_texture(horizontal, gpu::Texture{}, gpu::LoadOp::Clear);
  if (command.triangles_verts) {
    context.mapper.update_renderpass(context.pass, draw_state, params, context.images,
                                     *command.image, command.glyph_texture);
    draw(context, *command.triangles_verts);
  }

  // The target is cleared even when the command has no triangles.
  context.pass.set_render_target_image(target->texture, gpu::LoadOp::Clear);
  // Only the direction and the texture type change for the vertical pass; the weights are the same
  // on both axes.
  params.image_blur_filter_direction = {0.0f, 1.0f};
  params.tex_type = 0.0f;
  if (command.triangles_verts) {
    context.mapper.update_renderpass(context.pass, draw_state, params, context.images, horizontal,
                                     command.glyph_texture);
    draw(context, *command.triangles_verts);
  }

  // If the image being drawn to is gone, drawing goes on to the screen. Otherwise Load keeps what
  // it already held.
  const GpuImage* previous =
      current.kind == RenderTarget::Image ? gpu_image(context.images, current.image) : nullptr;
  if (previous) {
    context.pass.set_render_target_image(previous->texture, gpu::LoadOp::Load);
  } else {
    context.pass.set_render_target_screen();
  }
}

}  // namespace canvas
