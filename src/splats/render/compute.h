#pragma once
// The compute drawing path: per character and frame one compute pass skins and projects
// every splat and sorts the (depth key, index) pairs with a bitonic network; the draw then
// reads the projected records in sorted order straight from storage buffers.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "gpu/gpu.h"
#include "splats/character.h"
#include "splats/render/draw_params.h"
#include "splats/render/projection.h"

namespace splats::render::compute {

// Invocations per workgroup of the compute pass (the shader's local size).
inline constexpr uint32_t kWorkgroupSize = 256;

// Storage and uniform records, laid out as the shader declares them.
struct GpuSplat {
  Vec4 center_opacity{};  // position, opacity
  Vec4 rotation{};        // quaternion x, y, z, w
  Vec4 scale{};           // x, y, z, 0
  Vec4 color{};           // r, g, b, 1
};
static_assert(sizeof(GpuSplat) == 64);

struct GpuInfluence {
  std::array<uint32_t, 4> bones{};
  Vec4 weights{};
};
static_assert(sizeof(GpuInfluence) == 32);

struct FrameUniform {
  Matrix4 model{};
  Matrix4 view_projection{};
  Vec4 tint{};
  std::array<float, 2> viewport{};
  uint32_t count = 0;
  uint32_t skinned = 0;
};
static_assert(sizeof(FrameUniform) == 160);

struct OrderEntry {
  uint32_t key = kCulledKey;
  uint32_t index = kCulledKey;
  friend bool operator==(const OrderEntry&, const OrderEntry&) = default;
};
static_assert(sizeof(OrderEntry) == 8);

struct SortStep {
  uint32_t stage = 0;
  uint32_t distance = 0;
  friend bool operator==(const SortStep&, const SortStep&) = default;
};
static_assert(sizeof(SortStep) == 8);

GpuSplat gpu_splat(const Splat& splat);
GpuInfluence gpu_influence(const Influences& influence);
FrameUniform frame_uniform(const DrawParams& params, uint32_t count, bool skinned);

// A character's splat and influence records as the upload writes them, at least one of
// each. Made on any thread.
struct Packed {
  std::vector<GpuSplat> splats;
  std::vector<GpuInfluence> influences;
  bool skinned = false;
};
Packed pack(std::span<const Splat> splats, std::span<const Influences> influences);

// The length of the order array: 1 below two splats, else the smallest power of two not
// below the count.
uint32_t padded_count(uint32_t splat_count);
// The bitonic network's steps for a power-of-two length: m (m + 1) / 2 for 2^m.
std::vector<SortStep> sort_steps(uint32_t padded);
// 8 bytes rounded up to the uniform offset alignment (0 counts as 1).
uint32_t step_stride(uint32_t min_uniform_buffer_offset_alignment);

struct Layouts {
  gpu::BindGroupLayout compute{};    // "viggle splat compute"
  gpu::BindGroupLayout sort_step{};  // "viggle splat sort step"
  gpu::BindGroupLayout draw{};       // "viggle splat draw"

  static Layouts create(const gpu::Device& device);
};

// Binding i is the whole of buffers[i].
gpu::BindGroup bind_group(const gpu::Device& device, std::string label,
                          const gpu::BindGroupLayout& layout, std::span<const gpu::Buffer> buffers);

struct ComputeResults {
  std::vector<ProjectedSplat> projected;  // in splat order
  std::vector<OrderEntry> order;          // sorted, padded long
};

struct ComputeCharacter {
  gpu::Buffer frame{};      // "viggle splat frame"
  gpu::Buffer palette{};    // "viggle palette"
  gpu::Buffer projected{};  // "viggle projected splats"
  gpu::Buffer order{};      // "viggle splat order"
  gpu::BindGroup compute_group{};
  gpu::BindGroup sort_group{};
  gpu::BindGroup draw_group{};
  uint32_t padded = 1;
  uint32_t steps = 0;
  bool skinned = false;

  // Writes the given matrices from the palette's start; the caller keeps to the bones.
  void update_palette(const gpu::Queue& queue, std::span<const Matrix4> matrices) const;
  // Blocking read-back of the last frame's records and order entries, for inspection.
  gpu::Result<ComputeResults> read_results(const gpu::Device& device, const gpu::Queue& queue,
                                           uint32_t splat_count) const;
};

class ComputeBackend {
 public:
  static ComputeBackend create(const gpu::Device& device, gpu::TextureFormat color,
                               std::optional<gpu::TextureFormat> depth);

  ComputeCharacter upload(const gpu::Device& device, std::span<const Splat> splats,
                          std::span<const Influences> influences, uint32_t bones, uint32_t padded) const;
  ComputeCharacter upload(const gpu::Device& device, const Packed& packed, uint32_t bones,
                          uint32_t padded) const;
  // Records the compute pass; the frame's render pass must follow in the same encoder.
  void prepare(const gpu::Queue& queue, const gpu::CommandEncoder& encoder,
               const ComputeCharacter& character, uint32_t splat_count, const DrawParams& params) const;
  void draw(gpu::RenderPassEncoder& pass, const ComputeCharacter& character) const;

  uint32_t stride() const { return stride_; }

 private:
  Layouts layouts_{};
  gpu::ComputePipeline project_{};
  gpu::ComputePipeline sort_{};
  gpu::RenderPipeline draw_{};
  uint32_t stride_ = 256;
};

}  // namespace splats::render::compute
