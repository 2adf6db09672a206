#pragma once
// The running render pass of one canvas flush: which texture is the target, its stencil
// attachment, the viewport and its uniform, and what was last set in the pass.

#include <cstdint>
#include <optional>
#include <unordered_map>

#include "canvas/gpu_pipelines.h"
#include "gpu/gpu.h"

namespace canvas {

// The stencil texture of every image texture that has been a render target, by texture id.
using StencilMap = std::unordered_map<uint64_t, gpu::Texture>;

// The "Stencil buffer" texture for a target of the size: Stencil8, or Depth24PlusStencil8
// with depth.
gpu::Texture create_stencil_texture(const gpu::Device& device, uint32_t width, uint32_t height,
                                    bool depth);

// Group 0 of every canvas pipeline: the "Vertex Uniform Buffer for Viewport" holding the
// target size, then two zeros.
gpu::BindGroup create_viewport_bind_group(const gpu::Device& device, float width, float height,
                                          const gpu::BindGroupLayout& layout);

// The screen of one flush.
struct ScreenTarget {
  gpu::TextureView view{};
  gpu::TextureFormat format = gpu::TextureFormat::Rgba8Unorm;
  uint32_t width = 0;
  uint32_t height = 0;
  gpu::Texture stencil{};
};

// Group 1 as last set in the pass: the mapper's bind group index and its dynamic offset.
struct BoundGroup {
  std::size_t index = 0;
  uint32_t offset = 0;
  friend bool operator==(const BoundGroup&, const BoundGroup&) = default;
};

class RenderPassBuilder {
 public:
  // Begins no pass; makes the viewport bind group for the screen's size.
  RenderPassBuilder(gpu::Device device, gpu::CommandEncoder encoder, ScreenTarget screen,
                    gpu::BindGroupLayout viewport_layout, StencilMap& image_stencils,
                    gpu::Buffer vertex_buffer, bool depth);
  RenderPassBuilder(const RenderPassBuilder&) = delete;
  RenderPassBuilder& operator=(const RenderPassBuilder&) = delete;
  // Ends the running pass.
  ~RenderPassBuilder();

  // The screen, its colour loaded.
  void set_render_target_screen();
  // A texture, with a stencil attachment or none; cleared to transparent black or loaded.
  void set_render_target_texture(const gpu::Texture& texture, const gpu::Texture& stencil,
                                 gpu::LoadOp load);
  // An image texture with its stencil texture, made on first use and kept in the map.
  void set_render_target_image(const gpu::Texture& texture, gpu::LoadOp load);
  // Ends the running pass and begins a new one on the current target.
  void recreate_render_pass(gpu::LoadOp load);
  void end();

  bool running() const { return running_; }
  gpu::RenderPassEncoder& pass() { return pass_; }
  gpu::TextureFormat target_format() const { return target_format_; }
  bool has_stencil() const { return static_cast<bool>(target_stencil_); }
  bool render_to_texture() const { return render_to_texture_; }
  bool depth() const { return depth_; }
  const gpu::Device& device() const { return device_; }

  // Pass memory, forgotten whenever a pass begins.
  std::optional<BoundGroup> bound_group{};
  std::optional<uint32_t> stencil_reference{};
  std::optional<PipelineState> pipeline{};

 private:
  void set_viewport_size(float width, float height);

  gpu::Device device_;
  gpu::CommandEncoder encoder_;
  ScreenTarget screen_;
  gpu::BindGroupLayout viewport_layout_;
  StencilMap& image_stencils_;
  gpu::Buffer vertex_buffer_;
  bool depth_ = false;

  gpu::RenderPassEncoder pass_{};
  bool running_ = false;
  gpu::TextureView target_view_{};
  gpu::TextureFormat target_format_ = gpu::TextureFormat::Rgba8Unorm;
  gpu::Texture target_stencil_{};
  bool render_to_texture_ = false;

  float viewport_width_ = 0;
  float viewport_height_ = 0;
  gpu::BindGroup viewport_group_{};
};

}  // namespace canvas
