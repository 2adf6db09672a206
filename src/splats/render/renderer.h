#pragma once
// The front of splat drawing: rigged splat characters drawn as screen-space Gaussian
// ellipses, back to front with premultiplied alpha, over the existing colour and depth
// (depth-tested, never written). One of two paths, chosen once from the device's limits:
// the compute path (skin, project and sort on the GPU) or the CPU projection path.
//
// Per frame and character: GpuCharacter::update_palette, then SplatRenderer::prepare; then
// one SplatRenderer::render with every character. A character is drawn only by a renderer
// of the path that uploaded it. All calls come from the rendering thread.

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <variant>
#include <vector>

#include "gpu/gpu.h"
#include "splats/character.h"
#include "splats/render/compute.h"
#include "splats/render/draw_params.h"
#include "splats/render/projection.h"

namespace splats::render {

// True when the device misses one of the five limits the compute path needs.
bool needs_cpu_path(const gpu::Limits& limits);

// The CPU path's per-character state, guarded by the character's mutex.
struct CpuState {
  std::vector<Splat> splats;
  std::vector<Influences> influences;  // empty for an unrigged character
  std::vector<Matrix4> palette;        // `bones` matrices
  ProjectionScratch scratch;
  uint32_t instances = 0;              // written by the last prepare
};

// The CPU path's side of a character: its instance buffer and its guarded state.
struct CpuCharacter {
  struct Guarded {
    std::mutex mutex;
    CpuState state;
  };
  gpu::Buffer instances;  // "viggle splat instances"
  std::unique_ptr<Guarded> guarded;
};

class GpuCharacter {
 public:
  // Writes min(count, bones) matrices; nothing for none.
  void update_palette(const gpu::Queue& queue, std::span<const Matrix4> matrices);
  // The compute path's blocking read-back of the last frame; none on the CPU path.
  std::optional<gpu::Result<compute::ComputeResults>> read_compute_results(const gpu::Device& device,
                                                                           const gpu::Queue& queue) const;

  uint32_t bones() const { return bones_; }
  uint32_t splat_count() const { return splat_count_; }
  bool cpu_path() const { return std::holds_alternative<CpuCharacter>(path_); }
  // CPU path: a copy of the palette; empty on the compute path.
  std::vector<Matrix4> cpu_palette() const;
  // CPU path: the instances written by the last prepare; 0 on the compute path.
  uint32_t cpu_instances() const;

 private:
  friend class SplatRenderer;
  std::variant<CpuCharacter, compute::ComputeCharacter> path_;
  uint32_t bones_ = 1;
  uint32_t splat_count_ = 0;
};

class SplatRenderer {
 public:
  // The path the device's limits allow.
  static SplatRenderer create(const gpu::Device& device, gpu::TextureFormat color,
                              std::optional<gpu::TextureFormat> depth);
  static SplatRenderer with_path(const gpu::Device& device, gpu::TextureFormat color,
                                 std::optional<gpu::TextureFormat> depth, bool cpu);

  bool cpu_path() const { return std::holds_alternative<gpu::RenderPipeline>(path_); }

  // A bone count of 0 counts as 1.
  GpuCharacter upload(const gpu::Device& device, std::span<const Splat> splats,
                      std::span<const Influences> influences, uint32_t bones) const;
  // The same, the compute path taking the records packed from these splats beforehand.
  GpuCharacter upload(const gpu::Device& device, std::span<const Splat> splats,
                      std::span<const Influences> influences, uint32_t bones,
                      const compute::Packed& packed) const;
  // Records the compute work, or projects on the CPU and writes the instances.
  void prepare(const gpu::Queue& queue, const gpu::CommandEncoder& encoder, GpuCharacter& character,
               const DrawParams& params) const;
  // One pass "viggle splats" that loads the colour (and the depth, when a depth view is
  // given) and draws the characters in order.
  void render(const gpu::CommandEncoder& encoder, const gpu::TextureView& color,
              const gpu::TextureView& depth, std::span<const GpuCharacter* const> characters) const;
  void draw(gpu::RenderPassEncoder& pass, const GpuCharacter& character) const;

 private:
  std::variant<compute::ComputeBackend, gpu::RenderPipeline> path_;
};

}  // namespace splats::render
