/*
 * Replays a frame of recorded canvas commands into one GPU command buffer and manages the textures
 * behind canvas images. For each frame, render() uploads the vertices, fits the stencil to the
 * target and hands each command to a drawing routine, which gets pipelines and bind groups from a
 * mapper and draws through a pass builder. The uniforms collected on the way are written once the
 * pass has ended. The caller submits the returned buffer. The vertex buffer, stencil textures and
 * pipeline cache persist between frames; image stencils are keyed by texture id and go away with
 * their image.
 */
#include "canvas/gpu_renderer.h"

#include <cstring>
#include <utility>

#include "canvas/gpu_routines.h"

namespace canvas {

namespace {

// One viewport block serves a whole bind group, so unlike the draw layout it needs no dynamic
// offset.
gpu::BindGroupLayout create_viewport_layout(const gpu::Device& device) {
  return device.create_bind_group_layout({
      .label = "Bind Group Layout for Viewport uniform",
      .entries = {{.binding = 0,
                   .visibility = gpu::ShaderStage::Vertex,
                   .type = gpu::BufferBindingLayout{.type = gpu::BufferBindingType::Uniform,
                                                    .has_dynamic_offset = false,
                                                    .min_binding_size = 0}}},
  });
}

// The uniform binding takes a dynamic offset, so draws whose blocks lie in one buffer can share a
// bind group and differ only in the offset. Bindings 1 and 2 are one texture and its sampler, 3
// and 4 a second pair.
gpu::BindGroupLayout create_draw_layout(const gpu::Device& device) {
  const gpu::TextureBindingLayout texture{.sample_type = gpu::TextureSampleType::Float,
                                          .view_dimension = gpu::TextureViewDimension::D2,
                                          .multisampled = false,
                                          .sampler = gpu::kAdjacentSampler};
  const gpu::SamplerBindingLayout sampler{.type = gpu::SamplerBindingType::Filtering};
  const auto fragment = gpu::ShaderStage::Fragment;
  return device.create_bind_group_layout({
      .label = {},
      .entries = {{.binding = 0,
                   .visibility = fragment,
                   .type = gpu::BufferBindingLayout{.type = gpu::BufferBindingType::Uniform,
                                                    .has_dynamic_offset = true,
                                                    .min_binding_size = kUniformBlockSize}},
                  {.binding = 1, .visibility = fragment, .type = texture},
                  {.binding = 2, .visibility = fragment, .type = sampler},
                  {.binding = 3, .visibility = fragment, .type = texture},
                  {.binding = 4, .visibility = fragment, .type = sampler}},
  });
}

gpu::Buffer create_vertex_buffer(const gpu::Device& device, const char* label, uint64_t size) {
  return device.create_buffer({.label = label,
                               .size = size,
                               .usage = gpu::BufferUsage::Vertex | gpu::BufferUsage::CopyDst,
                               .mapped_at_creation = false});
}

// The smallest power of two at least n.
uint64_t power_of_two_at_least(uint64_t n) {
  // 1500 gives 2048, an exact power such as 1024 stays as it is, and 0 gives 1.
  uint64_t p = 1;
  while (p < n) p <<= 1;
  return p;
}

// Formats other than Gray8 share the four-channel texture. Rgb8 has no texture format of its own,
// so update_image() adds an alpha byte to each texel.
gpu::TextureFormat texture_format(PixelFormat format) {
  return format == PixelFormat::Gray8 ? gpu::TextureFormat::R8Unorm : gpu::TextureFormat::Rgba8Unorm;
}

}  // namespace

GpuRenderOutput GpuRenderOutput::of(const gpu::Texture& texture) {
  return {texture.create_view(), texture.format(), texture.width(), texture.height()};
}

std::string GpuRenderOutput::debug() const {
  return "GpuRenderOutput { width: " + std::to_string(width) + ", height: " +
         std::to_string(height) + ", format: " + std::string(gpu::format_name(format)) + " }";
}

GpuRenderer::GpuRenderer(gpu::Device device, gpu::Queue queue)
    : device_(std::move(device)), queue_(std::move(queue)) {
  // Shared ownership keeps the module at a fixed address when the renderer is moved.
  module_ = std::make_shared<gpu::ShaderModule>(
      device_.create_shader_module({.label = kCanvasShaderPath, .source = canvas_shader_source()}));

  placeholder_ = device_.create_texture({
      .label = "empty",
      .size = {1, 1, 1},
      .mip_level_count = 1,
      .sample_count = 1,
      .dimension = gpu::TextureDimension::D2,
      .format = gpu::TextureFormat::Rgba8Unorm,
      .usage = gpu::TextureUsage::CopyDst | gpu::TextureUsage::TextureBinding,
      .view_formats = {},
  });
  // Opaque red makes a draw that samples the placeholder by mistake easy to see. The write is
  // queued here, ahead of the frames submitted later.
  const std::byte red[4] = {std::byte{255}, std::byte{0}, std::byte{0}, std::byte{255}};
  queue_.write_texture({.texture = placeholder_}, red, {.offset = 0, .bytes_per_row = 4},
                       {1, 1, 1});

  viewport_layout_ = create_viewport_layout(device_);
  draw_layout_ = create_draw_layout(device_);
  // The order fixes the group numbers: the viewport is group 0 and the per-draw resources are
  // group 1, and the shader has to agree.
  pipeline_layout_ = device_.create_pipeline_layout(
      {.label = {}, .bind_group_layouts = {viewport_layout_, draw_layout_}});

  vertex_buffer_ = create_vertex_buffer(device_, "Vertex Buffer", 1024);
  // Must match the size of the buffer just created, since render() relies on it to decide when to
  // grow.
  vertex_capacity_ = 1024;
  pipelines_ = std::make_shared<PipelineCache>();
}

GpuRenderer::GpuRenderer(GpuRenderer&&) noexcept = default;
GpuRenderer& GpuRenderer::operator=(GpuRenderer&&) noexcept = default;
GpuRenderer::~GpuRenderer() = default;

// Works on an expiring renderer and returns it, so callers assign the result. Existing stencil
// textures were made for the old setting and are dropped; the next render() creates the screen's
// again with depth.
GpuRenderer GpuRenderer::with_depth_buffer() && {
  depth_ = true;
  screen_stencil_ = {};
  image_stencils_.clear();
  return std::move(*this);
}

RenderResult GpuRenderer::render(const RenderOutput& output, ImageStore& images,
                                 std::span<const Vertex> vertices, std::vector<Command> commands) {
  // Returns an empty result, so callers must check command_buffer before submitting. Such a frame
  // also leaves the pipeline cache unaged.
  if (commands.empty() || !output.texture || !*output.texture) return {};

  GpuRenderOutput target = GpuRenderOutput::of(*output.texture);
  view_size_ = {static_cast<float>(target.width), static_cast<float>(target.height)};

  const uint64_t bytes = uint64_t{sizeof(Vertex)} * vertices.size();
  // Grows to a power of two and does not shrink, so 3000 bytes replace a 1024-byte buffer with one
  // of 4096. Nothing is copied over, because the whole frame's vertices are written from offset 0
  // right after.
  if (bytes > vertex_capacity_) {
    vertex_capacity_ = power_of_two_at_least(bytes);
    vertex_buffer_ = create_vertex_buffer(device_, "Main Vertex Buffer", vertex_capacity_);
  }
  if (bytes > 0) queue_.write_buffer(vertex_buffer_, 0, std::as_bytes(vertices));

  // Attachments of one pass must have the same size, so a resized target needs a new stencil.
  // Clearing the member first lets go of the old texture before the new one is created.
  if (!screen_stencil_ || screen_stencil_.width() != target.width ||
      screen_stencil_.height() != target.height) {
    screen_stencil_ = {};
    screen_stencil_ = create_stencil_texture(device_, target.width, target.height, depth_);
  }

  const gpu::CommandEncoder encoder = device_.create_command_encoder();
  {
    RenderPassBuilder pass(device_, encoder,
                           {target.view, target.format, target.width, target.height, screen_stencil_},
                           viewport_layout_, image_stencils_, vertex_buffer_, depth_);
    // Frames start on the screen, so commands recorded before the first SetRenderTarget go there;
    // current below starts out the same.
    pass.set_render_target_screen();
    CommandToPipelineAndBindGroupMapper mapper(
        {device_, placeholder_, *module_, draw_layout_, pipeline_layout_, pipelines_});
    RoutineContext context{mapper, pass, images};

    RenderTarget current = RenderTarget::screen();
    for (Command& command : commands) {
      // Has to be set before the routine runs, since the routine asks the mapper for pipelines
      // that depend on it.
      mapper.depth_mode = command.depth_mode;
      const CommandType& type = command.cmd_type;
      switch (type.kind) {
        case CommandType::SetRenderTarget:
          if (type.target.kind == RenderTarget::Screen) {
            pass.set_render_target_screen();
            current = type.target;
          } else if (const GpuImage* image = gpu_image(images, type.target.image)) {
            // Loading keeps what earlier commands or uploads put into the image.
            pass.set_render_target_image(image->texture, gpu::LoadOp::Load);
            current = type.target;
          }
          break;
        case CommandType::ClearRect:
          clear_rect(context, type.color, command.triangles_verts);
          break;
        case CommandType::ConvexFill:
          convex_fill(context, command, type.params);
          break;
        case CommandType::ConcaveFill:
          concave_fill(context, command, type.stencil_params, type.params);
          break;
        case CommandType::Stroke:
          stroke(context, command, type.params);
          break;
        case CommandType::StencilStroke:
          stencil_stroke(context, command, type.params, type.stencil_params);
          break;
        case CommandType::Triangles:
          triangles(context, command, type.params);
          break;
        case CommandType::RenderFilteredImage:
          // Unlike the other routines it switches targets itself, so it is given the current one
          // to return to afterwards.
          gaussian_blur_filter(context, device_, current, command, type.filter_sigma,
                               type.filter_target);
          break;
      }
      command.drawables = {};
    }
    pass.end();
    // Comes after the loop because the blocks are complete only once all draws are recorded. Queue
    // writes take effect before command buffers submitted later, so the draws still read these
    // values, provided the caller submits after render() returns.
    mapper.upload_uniforms(queue_);
  }
  auto buffer = std::make_shared<gpu::CommandBuffer>(encoder.finish());
  // Once per rendered frame: pipelines selected in it restart their idle count, and the others
  // move closer to removal.
  pipelines_->age();
  return {std::move(buffer)};
}

Result<std::unique_ptr<RendererImage>> GpuRenderer::alloc_image(const ImageInfo& info) {
  gpu::Texture texture = device_.create_texture({
      .label = {},
      .size = {info.width, info.height, 1},
      .mip_level_count = 1,
      .sample_count = 1,
      .dimension = gpu::TextureDimension::D2,
      .format = texture_format(info.format),
      .usage = gpu::TextureUsage::CopyDst | gpu::TextureUsage::TextureBinding |
               gpu::TextureUsage::RenderAttachment,
      .view_formats = {},
  });
  return std::unique_ptr<RendererImage>(std::make_unique<GpuImage>(info, std::move(texture)));
}

// The checks run before any write, so a failed update leaves the texture as it was. An image of
// another renderer fails the cast and is reported as an error.
Status GpuRenderer::update_image(RendererImage& renderer_image, const ImageSource& source,
                                 uint32_t x, uint32_t y) {
  auto* image = dynamic_cast<GpuImage*>(&renderer_image);
  if (!image) return ErrorKind(ErrorKind::GeneralError, "not an image of the GPU renderer");
  const gpu::Texture& texture = image->texture;
  // The sum is taken in 64 bits because x near the 32-bit maximum would wrap: 4294967295 + 1 would
  // become 0 and pass the check.
  if (uint64_t{x} + source.width() > texture.width() ||
      uint64_t{y} + source.height() > texture.height()) {
    return ErrorKind::UpdateOutOfBounds;
  }
  const bool gray_texture = texture.format() == gpu::TextureFormat::R8Unorm;
  // Only gray against colour matters here. Rgb8 and Rgba8 sources both fit a four-channel texture.
  if (gray_texture != (source.format() == PixelFormat::Gray8)) return ErrorKind::UpdateFormatMismatch;
  // Placed after the checks, so an empty source still reports a wrong position or format, but no
  // zero-sized write is issued.
  if (source.width() == 0 || source.height() == 0) return ok_status();

  const uint32_t texel = gray_texture ? 1 : 4;
  const uint32_t row_bytes = texel * source.width();
  // Rows are gathered one by one into a tightly packed copy, which is what bytes_per_row describes
  // to the queue below.
  std::vector<std::byte> pixels(std::size_t{row_bytes} * source.height());
  for (uint32_t row = 0; row < source.height(); ++row) {
    const std::span<const uint8_t> in = source.row(row);
    std::byte* out = pixels.data() + std::size_t{row} * row_bytes;
    if (source.format() == PixelFormat::Rgb8) {
      // Three bytes become four with full alpha: texel 2 is read from bytes 6 to 8 and written to
      // bytes 8 to 11.
      for (uint32_t i = 0; i < source.width(); ++i) {
        out[4 * i + 0] = std::byte{in[3 * i + 0]};
        out[4 * i + 1] = std::byte{in[3 * i + 1]};
        out[4 * i + 2] = std::byte{in[3 * i + 2]};
        out[4 * i + 3] = std::byte{255};
      }
    } else {
      std::memcpy(out, in.data(), row_bytes);
    }
  }
  queue_.write_texture({.texture = texture, .mip_level = 0, .origin = {x, y, 0},
                        .aspect = gpu::TextureAspect::All},
                       pixels, {.offset = 0, .bytes_per_row = row_bytes},
                       {source.width(), source.height(), 1});
  return ok_status();
}

void GpuRenderer::delete_image(std::unique_ptr<RendererImage> image, ImageId) {
  if (auto* gpu_image = dynamic_cast<GpuImage*>(image.get())) {
    // The stencil is found by the texture's id, so this must happen before the image is released.
    // Otherwise the entry would stay in the map for a texture that is gone.
    image_stencils_.erase(gpu_image->texture.id());
  }
  image.reset();
}

uint32_t GpuRenderer::max_image_size() const { return device_.limits().max_texture_dimension_2d; }

Result<RgbaImage> GpuRenderer::screenshot() {
  return ErrorKind(ErrorKind::GeneralError, "screenshots are not supported by the GPU renderer");
}

}  // namespace canvas
