#pragma once
// The canvas backend of the game: draws a frame's commands with the GPU layer into a
// texture the caller owns and returns the command buffer, and keeps the textures of the
// canvas's images.

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "canvas/gpu_mapper.h"
#include "canvas/gpu_passes.h"
#include "canvas/gpu_pipelines.h"
#include "canvas/renderer.h"
#include "gpu/gpu.h"

namespace canvas {

// The target of one render: a default view of the texture, its format and size.
struct GpuRenderOutput {
  gpu::TextureView view{};
  gpu::TextureFormat format = gpu::TextureFormat::Rgba8Unorm;
  uint32_t width = 0;
  uint32_t height = 0;

  static GpuRenderOutput of(const gpu::Texture& texture);
  // "GpuRenderOutput { width: 256, height: 144, format: Rgba8Unorm }"
  std::string debug() const;
};

class GpuRenderer final : public Renderer {
 public:
  GpuRenderer(gpu::Device device, gpu::Queue queue);
  GpuRenderer(GpuRenderer&&) noexcept;
  GpuRenderer& operator=(GpuRenderer&&) noexcept;
  ~GpuRenderer() override;

  // Combined depth and stencil attachments from now on; every stencil texture is made
  // again in the new format.
  GpuRenderer with_depth_buffer() &&;

  // Draws the commands in order into output.texture; the command buffer to submit on the
  // same queue, none when there were no commands.
  RenderResult render(const RenderOutput& output, ImageStore& images,
                      std::span<const Vertex> vertices, std::vector<Command> commands) override;
  // An RGBA8 texture (one channel for gray images) that can also be a render target.
  Result<std::unique_ptr<RendererImage>> alloc_image(const ImageInfo& info) override;
  // Refuses a rectangle outside the image (UpdateOutOfBounds) and a source the texture
  // cannot take (UpdateFormatMismatch) before anything reaches the GPU; RGB sources become
  // RGBA with alpha 255; the source's row stride is honoured.
  Status update_image(RendererImage& image, const ImageSource& source, uint32_t x,
                      uint32_t y) override;
  // Releases the image's texture and, if it was a render target, its stencil texture.
  void delete_image(std::unique_ptr<RendererImage> image, ImageId id) override;
  uint32_t max_image_size() const override;
  // Not offered: a GeneralError.
  Result<RgbaImage> screenshot() override;

  // For tests and benchmarks.
  uint64_t vertex_capacity() const { return vertex_capacity_; }
  const PipelineCache& pipelines() const { return *pipelines_; }
  std::size_t image_stencil_count() const { return image_stencils_.size(); }
  const gpu::Texture& screen_stencil() const { return screen_stencil_; }
  bool depth() const { return depth_; }
  std::array<float, 2> view_size() const { return view_size_; }

 private:
  gpu::Device device_;
  gpu::Queue queue_;
  std::shared_ptr<gpu::ShaderModule> module_;
  gpu::BindGroupLayout viewport_layout_;
  gpu::BindGroupLayout draw_layout_;
  gpu::PipelineLayout pipeline_layout_;
  std::shared_ptr<PipelineCache> pipelines_;
  gpu::Texture placeholder_;
  gpu::Buffer vertex_buffer_;
  uint64_t vertex_capacity_ = 1024;
  StencilMap image_stencils_;
  gpu::Texture screen_stencil_;
  std::array<float, 2> view_size_{0.0f, 0.0f};
  bool depth_ = false;
};

}  // namespace canvas
