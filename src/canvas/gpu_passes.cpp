/*
 * Keeps at most one render pass open on the encoder and restarts it whenever the target changes.
 * Each set_render_target method stores the view, format, stencil and size, and
 * recreate_render_pass then ends the old pass and begins one from those fields. Construction
 * begins no pass, so a target has to be chosen before drawing. The public optionals mirror what
 * draws have set in the current pass and are cleared at each start, because a new pass inherits no
 * state.
 */
#include "canvas/gpu_passes.h"

#include <array>
#include <cmath>
#include <utility>

namespace canvas {

// The format choice must agree with create_pipeline, which picks the same two formats by the same
// depth flag.
gpu::Texture create_stencil_texture(const gpu::Device& device, uint32_t width, uint32_t height,
                                    bool depth) {
  return device.create_texture({
      .label = "Stencil buffer",
      .size = {width, height, 1},
      .mip_level_count = 1,
      .sample_count = 1,
      .dimension = gpu::TextureDimension::D2,
      .format = depth ? gpu::TextureFormat::Depth24PlusStencil8 : gpu::TextureFormat::Stencil8,
      .usage = gpu::TextureUsage::RenderAttachment,
      .view_formats = {},
  });
}

gpu::BindGroup create_viewport_bind_group(const gpu::Device& device, float width, float height,
                                          const gpu::BindGroupLayout& layout) {
  // Two floats of size and two of padding fill 16 bytes.
  const std::array<float, 4> block{width, height, 0.0f, 0.0f};
  const gpu::Buffer buffer = device.create_buffer_init({
      .label = "Vertex Uniform Buffer for Viewport",
      .contents = gpu::bytes_of(block),
      .usage = gpu::BufferUsage::Uniform | gpu::BufferUsage::CopyDst,
  });
  return device.create_bind_group({
      .label = {},
      .layout = layout,
      .entries = {{.binding = 0, .resource = gpu::BufferBinding{buffer, 0, std::nullopt}}},
  });
}

// The sizes are read from screen_, not from the moved-from parameter, which relies on screen_
// being declared before them. The stencil map is held by reference and must outlive the builder.
RenderPassBuilder::RenderPassBuilder(gpu::Device device, gpu::CommandEncoder encoder,
                                     ScreenTarget screen, gpu::BindGroupLayout viewport_layout,
                                     StencilMap& image_stencils, gpu::Buffer vertex_buffer,
                                     bool depth)
    : device_(std::move(device)),
      encoder_(std::move(encoder)),
      screen_(std::move(screen)),
      viewport_layout_(std::move(viewport_layout)),
      image_stencils_(image_stencils),
      vertex_buffer_(std::move(vertex_buffer)),
      depth_(depth),
      viewport_width_(static_cast<float>(screen_.width)),
      viewport_height_(static_cast<float>(screen_.height)) {
  viewport_group_ =
      create_viewport_bind_group(device_, viewport_width_, viewport_height_, viewport_layout_);
}

RenderPassBuilder::~RenderPassBuilder() { end(); }

// May be called repeatedly: running_ keeps a pass from being ended twice and an encoder that never
// began from being ended at all.
void RenderPassBuilder::end() {
  if (running_) pass_.end();
  running_ = false;
}

// Only replaces the group; the pass picks it up in recreate_render_pass, so the size must be set
// before that call.
void RenderPassBuilder::set_viewport_size(float width, float height) {
  const bool same = width == viewport_width_ && height == viewport_height_;
  if (same) return;  // NaN compares unequal, so a NaN size always makes a new group
  viewport_width_ = width;
  viewport_height_ = height;
  viewport_group_ = create_viewport_bind_group(device_, width, height, viewport_layout_);
}

void RenderPassBuilder::set_render_target_screen() {
  target_view_ = screen_.view;
  target_format_ = screen_.format;
  target_stencil_ = screen_.stencil;
  set_viewport_size(static_cast<float>(screen_.width), static_cast<float>(screen_.height));
  render_to_texture_ = false;
  recreate_render_pass(gpu::LoadOp::Load);
}

// An empty stencil texture gives a pass without a depth-stencil attachment, and the mapper then
// builds pipelines without stencil state.
void RenderPassBuilder::set_render_target_texture(const gpu::Texture& texture,
                                                  const gpu::Texture& stencil, gpu::LoadOp load) {
  target_view_ = texture.create_view();
  target_format_ = texture.format();
  target_stencil_ = stencil;
  set_viewport_size(static_cast<float>(texture.width()), static_cast<float>(texture.height()));
  render_to_texture_ = true;
  recreate_render_pass(load);
}

void RenderPassBuilder::set_render_target_image(const gpu::Texture& texture, gpu::LoadOp load) {
  // The lookup inserts an empty handle for a new id, and assigning through the reference stores
  // the new texture in the map for later passes on the same image.
  gpu::Texture& stencil = image_stencils_[texture.id()];
  if (!stencil) stencil = create_stencil_texture(device_, texture.width(), texture.height(), depth_);
  const gpu::Texture kept = stencil;
  set_render_target_texture(texture, kept, load);
}

void RenderPassBuilder::recreate_render_pass(gpu::LoadOp load) {
  // An encoder allows one open pass at a time, so the old one ends before the new one begins.
  end();
  gpu::RenderPassDescriptor desc;
  desc.color_attachments = {{.view = target_view_,
                             .load_op = load,
                             .store_op = gpu::StoreOp::Store,
                             .clear_value = {0, 0, 0, 0}}};
  if (target_stencil_) {
    gpu::RenderPassDepthStencilAttachment ds;
    ds.view = target_stencil_.create_view();
    // The stencil is loaded even when the colour is cleared, so counts carry over a restart of the
    // pass.
    ds.stencil_ops = gpu::StencilOperations{.load_op = gpu::LoadOp::Load,
                                            .clear_value = 0,
                                            .store_op = gpu::StoreOp::Store};
    if (depth_) {
      // Depth follows the colour's load operation; clearing to 1, the far end of the viewport's 0
      // to 1 range, lets any depth in that range pass a LessEqual test.
      ds.depth_ops = gpu::DepthOperations{.load_op = load, .clear_value = 1.0f,
                                          .store_op = gpu::StoreOp::Store};
    }
    desc.depth_stencil_attachment = ds;
  }
  pass_ = encoder_.begin_render_pass(desc);
  running_ = true;
  if (vertex_buffer_ && vertex_buffer_.size() != 0) pass_.set_vertex_buffer(0, vertex_buffer_);
  pass_.set_viewport(0, 0, viewport_width_, viewport_height_, 0, 1);
  // Were these kept, the mapper would take state from the ended pass as current and skip calls
  // that the new pass needs.
  bound_group.reset();
  stencil_reference.reset();
  pipeline.reset();
  // Group 0 is bound here once per pass; draws set only group 1.
  pass_.set_bind_group(0, viewport_group_);
}

}  // namespace canvas
