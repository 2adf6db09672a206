/*
 * Records one draw's state on the running render pass and skips the calls that would change
 * nothing. update_renderpass stages the draw's uniform block, finds or makes a bind group for its
 * textures, and then looks up a pipeline for its fixed-function state. What is already current is
 * remembered in the RenderPassBuilder, not here, so starting a new pass makes the next draw set
 * everything again. Bind groups are kept in a list for the mapper's lifetime, while pipelines live
 * in a shared cache. The staged blocks go to the GPU buffers through upload_uniforms, a separate
 * call.
 */
#include "canvas/gpu_mapper.h"

#include <utility>

namespace canvas {

const GpuImage* gpu_image(const ImageStore& images, ImageId id) {
  const ImageStore::Entry* entry = images.get(id);
  // An entry may exist without an image, so both are tested before the cast.
  if (!entry || !entry->image) return nullptr;
  return dynamic_cast<const GpuImage*>(entry->image.get());
}

ViewAndSampler create_texture_view_and_sampler(const gpu::Device& device, const ImageStore& images,
                                               const PaintBinding& binding,
                                               const gpu::Texture& placeholder,
                                               ImageFlags placeholder_flags) {
  // Starting from the placeholder lets an absent binding and an id that finds no GPU image fall
  // through to the same result.
  gpu::Texture texture = placeholder;
  ImageFlags flags = placeholder_flags;
  if (binding) {
    // The variant has just two alternatives, so whatever is not a texture is an ImageId and
    // std::get cannot throw. A direct texture carries no image flags and gets linear filtering
    // with clamped edges.
    if (const auto* direct = std::get_if<gpu::Texture>(&*binding)) {
      texture = *direct;
      flags = ImageFlags::None;
    } else if (const GpuImage* image = gpu_image(images, std::get<ImageId>(*binding))) {
      texture = image->texture;
      flags = image->info.flags;
    }
  }
  // Each axis wraps by its own flag: REPEAT_X alone repeats u and clamps v. NEAREST switches
  // magnification and minification together.
  const bool nearest = has(flags, ImageFlags::NEAREST);
  const gpu::FilterMode filter = nearest ? gpu::FilterMode::Nearest : gpu::FilterMode::Linear;
  return {texture.create_view(),
          device.create_sampler({
              .label = {},
              .address_mode_u = has(flags, ImageFlags::REPEAT_X) ? gpu::AddressMode::Repeat
                                                                 : gpu::AddressMode::ClampToEdge,
              .address_mode_v = has(flags, ImageFlags::REPEAT_Y) ? gpu::AddressMode::Repeat
                                                                 : gpu::AddressMode::ClampToEdge,
              .address_mode_w = gpu::AddressMode::ClampToEdge,
              .mag_filter = filter,
              .min_filter = filter,
              .mipmap_filter = gpu::FilterMode::Nearest,
              .lod_min_clamp = 0.0f,
              .lod_max_clamp = 32.0f,
              .compare = std::nullopt,
              .anisotropy_clamp = 1,
          })};
}

// uniforms_ reads the device from resources_, since the parameter has been moved from by then;
// resources_ must therefore stay declared before uniforms_. Dynamic offsets have to be multiples
// of the alignment passed here.
CommandToPipelineAndBindGroupMapper::CommandToPipelineAndBindGroupMapper(MapperResources resources)
    : resources_(std::move(resources)),
      uniforms_(resources_.device.limits().min_uniform_buffer_offset_alignment) {}

// Returns an index into groups_ that stays valid, because groups are only appended. The uniform
// offset is not part of the key: two draws with the same textures at offsets 0 and 256 of one
// buffer share a group and differ only in the dynamic offset.
std::size_t CommandToPipelineAndBindGroupMapper::bind_group(const ImageStore& images,
                                                            const TextureBinding& binding,
                                                            std::size_t buffer) {
  for (std::size_t i = 0; i < groups_.size(); ++i) {
    if (groups_[i].buffer == buffer && groups_[i].binding == binding) return i;
  }
  const gpu::Device& device = resources_.device;
  const ViewAndSampler paint =
      create_texture_view_and_sampler(device, images, binding.paint, resources_.placeholder);
  PaintBinding glyph_image;
  // With kind None the image id is ignored and the empty binding selects the placeholder.
  if (binding.glyph.kind != GlyphTexture::None) glyph_image = binding.glyph.image;
  // Glyph pages sample nearest, and so does the glyph slot of a draw without text (its
  // shader never reads it): draws with and without text then share the driver's shader
  // variants, which are built per sampler state.
  const ViewAndSampler glyph = create_texture_view_and_sampler(
      device, images, glyph_image, resources_.placeholder, ImageFlags::NEAREST);
  // The buffer binding is a window of one block starting at 0; the dynamic offset given to
  // set_bind_group moves it to the draw's own block.
  gpu::BindGroup group = device.create_bind_group({
      .label = {},
      .layout = resources_.draw_layout,
      .entries = {{.binding = 0,
                   .resource = gpu::BufferBinding{uniforms_.buffers()[buffer], 0, kUniformBlockSize}},
                  {.binding = 1, .resource = paint.view},
                  {.binding = 2, .resource = paint.sampler},
                  {.binding = 3, .resource = glyph.view},
                  {.binding = 4, .resource = glyph.sampler}},
  });
  groups_.push_back({binding, buffer, std::move(group)});
  return groups_.size() - 1;
}

void CommandToPipelineAndBindGroupMapper::update_renderpass(RenderPassBuilder& pass,
                                                            const DrawState& draw,
                                                            const Params& params,
                                                            const ImageStore& images,
                                                            const PaintBinding& paint,
                                                            const GlyphTexture& glyph) {
  // Without a running pass nothing is staged either, so the draw leaves no uniform block behind.
  if (!pass.running()) return;

  // An empty optional differs from every value, so the first draw of a pass always sets the
  // reference.
  if (pass.stencil_reference != kStencilReference) {
    pass.pass().set_stencil_reference(kStencilReference);
    pass.stencil_reference = kStencilReference;
  }

  // The slot comes first because its buffer number is part of the bind group's key.
  const UniformSlot slot = uniforms_.add(resources_.device, UniformArray::from(params).bits());
  const std::size_t index = bind_group(images, {paint, glyph}, slot.buffer);
  const BoundGroup bound{index, slot.offset};
  // The same group at another offset still has to be set again, or the draw would read the
  // previous draw's block.
  if (pass.bound_group != bound) {
    const uint32_t offsets[] = {slot.offset};
    pass.pass().set_bind_group(1, groups_[index].group, offsets);
    pass.bound_group = bound;
  }

  PipelineState state;
  state.cull_mode = draw.cull;
  state.topology = draw.topology;
  state.format = pass.target_format();
  state.blend = draw.blend;
  // A draw without blending writes no colour and can affect only stencil and depth.
  state.write_mask = draw.blend ? gpu::ColorWrite::All : gpu::ColorWrite::None;
  // A pipeline must match the pass's attachments: with a stencil attachment a draw lacking a
  // configuration gets the pass-through one, and without an attachment the draw's configuration is
  // dropped.
  if (pass.has_stencil()) state.stencil = draw.stencil ? *draw.stencil : pass_through_stencil();
  // The shader variant follows params while the bound texture follows the glyph argument, so the
  // caller must pass a matching pair.
  state.glyph = params.glyph_texture_type != 0;
  state.render_to_texture = pass.render_to_texture();
  state.depth = pass.depth();
  // Reduced to 0 without depth, so that the mode does not split otherwise equal states into
  // separate pipelines.
  state.depth_mode = pass.depth() ? static_cast<uint8_t>(depth_mode) : 0;
  state.shader_type = static_cast<uint8_t>(params.shader_type);
  if (pass.pipeline == state) return;
  const PipelineResources pipeline_resources{resources_.device, resources_.module,
                                             resources_.pipeline_layout};
  pass.pass().set_pipeline(resources_.pipelines->select(pipeline_resources, state));
  pass.pipeline = state;
}

}  // namespace canvas
