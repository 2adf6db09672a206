#pragma once
// Turns one draw's parameters, textures and fixed-function state into a uniform slot, a
// bind group and a pipeline, and sets on the running pass only what differs.

#include <cstddef>
#include <memory>
#include <optional>
#include <variant>
#include <vector>

#include "canvas/command.h"
#include "canvas/gpu_passes.h"
#include "canvas/gpu_pipelines.h"
#include "canvas/gpu_uniforms.h"
#include "canvas/image.h"
#include "canvas/renderer.h"
#include "gpu/gpu.h"

namespace canvas {

// The GPU renderer's image: its description and the texture holding the pixels.
class GpuImage final : public RendererImage {
 public:
  GpuImage(ImageInfo info, gpu::Texture texture) : info(info), texture(std::move(texture)) {}
  ImageInfo info;
  gpu::Texture texture;
};

// The GPU image of a live id in the store; null when the id is stale or the image belongs
// to another backend.
const GpuImage* gpu_image(const ImageStore& images, ImageId id);

// A draw's paint texture: an image of the store, or a texture given directly.
using PaintBinding = std::optional<std::variant<ImageId, gpu::Texture>>;

// What a bind group samples. Equal when both paints are absent, name the same image or
// hold the same texture, and both glyph textures are of the same kind and image.
struct TextureBinding {
  PaintBinding paint{};
  GlyphTexture glyph{};
  friend bool operator==(const TextureBinding&, const TextureBinding&) = default;
};

// The fixed-function part of one draw.
struct DrawState {
  std::optional<Blend> blend{};  // none: no blending, no colour writes
  gpu::PrimitiveTopology topology = gpu::PrimitiveTopology::TriangleList;
  StencilConfig stencil{};
  gpu::CullMode cull = gpu::CullMode::None;
};

// What the mapper makes bind groups and pipelines from; built once by the renderer.
struct MapperResources {
  gpu::Device device{};
  gpu::Texture placeholder{};
  gpu::ShaderModule module{};
  gpu::BindGroupLayout draw_layout{};
  gpu::PipelineLayout pipeline_layout{};
  std::shared_ptr<PipelineCache> pipelines{};
};

class CommandToPipelineAndBindGroupMapper {
 public:
  explicit CommandToPipelineAndBindGroupMapper(MapperResources resources);

  // Makes the draw's stencil reference, group 1 and pipeline current on the running pass;
  // the caller then draws.
  void update_renderpass(RenderPassBuilder& pass, const DrawState& draw, const Params& params,
                         const ImageStore& images, const PaintBinding& paint,
                         const GlyphTexture& glyph);
  // Writes the staged blocks into the uniform buffers.
  void upload_uniforms(const gpu::Queue& queue) { uniforms_.upload(queue); }

  // The depth mode of the next draw; Off when made.
  DepthMode depth_mode = DepthMode::Off;

  const UniformStorage& uniforms() const { return uniforms_; }
  std::size_t bind_group_count() const { return groups_.size(); }

 private:
  struct Group {
    TextureBinding binding;
    std::size_t buffer = 0;
    gpu::BindGroup group;
  };

  std::size_t bind_group(const ImageStore& images, const TextureBinding& binding,
                         std::size_t buffer);

  MapperResources resources_;
  UniformStorage uniforms_;
  std::vector<Group> groups_{};
};

// The default view of the binding's texture and a sampler by its image flags: the
// placeholder texture sampled by `placeholder_flags` when there is no binding or its image
// is gone.
struct ViewAndSampler {
  gpu::TextureView view{};
  gpu::Sampler sampler{};
};
ViewAndSampler create_texture_view_and_sampler(const gpu::Device& device, const ImageStore& images,
                                               const PaintBinding& binding,
                                               const gpu::Texture& placeholder,
                                               ImageFlags placeholder_flags = ImageFlags::None);

}  // namespace canvas
