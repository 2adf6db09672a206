#pragma once
// The effects' GPU side: volumes ray-marched into a quarter-size target and composited,
// and particle sprites drawn around that composite, into the frame's colour target.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "fx/instances.h"
#include "gpu/gpu.h"

namespace fx {

// Counts since creation; never reset.
struct GpuStats {
  uint64_t buffers = 0;  // instance buffers created
  uint64_t binds = 0;    // main bind groups built
  uint64_t bytes = 0;    // bytes written to buffers
  uint64_t draws = 0;    // draw calls recorded
};

// The GPU work counters of the counting variant, one 64-bit value per slot.
enum CounterSlot : uint32_t {
  VOLUME_FRAGMENTS = 0,
  VOLUME_MARCHES = 1,
  MARCH_STEPS = 2,
  VOLUME_NOISE = 3,
  SPRITE_FRAGMENTS = 4,
  SPRITE_NOISE = 5,
  COMPOSITE_FRAGMENTS = 6,
  SHADED_STEPS = 7,
};
inline constexpr uint32_t kCounterSlots = 8;
inline constexpr uint64_t kCountersSize = 64;

// A vertex buffer that only grows: powers of two from 4096 bytes.
struct InstanceBuffer {
  std::string label;
  ::gpu::Buffer buffer{};

  void write(const ::gpu::Device& device, const ::gpu::Queue& queue, std::span<const std::byte> bytes,
             GpuStats& stats);
};

// Everything a frame's draw needs besides the lists.
struct FxTargets {
  ::gpu::TextureView color{};
  ::gpu::TextureView depth{};  // the scene depth, 0 at the near plane
};

class EffectsGpu {
 public:
  static EffectsGpu create(const ::gpu::Device& device, ::gpu::TextureFormat format, bool counting);

  void draw(const ::gpu::Device& device, const ::gpu::Queue& queue,
            const ::gpu::CommandEncoder& encoder, const FxTargets& targets, const Globals& globals,
            std::span<const VolumeInstance> volumes, std::span<const SpriteInstance> sprites,
            uint32_t split);

  const GpuStats& stats() const { return stats_; }
  // The counters buffer of the counting variant; empty otherwise.
  const ::gpu::Buffer& counters() const { return counters_; }
  // The volume target's size; 0x0 before the first drawn frame.
  std::pair<uint32_t, uint32_t> volume_size() const { return {volume_width_, volume_height_}; }

 private:
  void ensure_volume_target(const ::gpu::Device& device, float width, float height);

  bool counting_ = false;
  ::gpu::Buffer counters_{};
  GpuStats stats_{};
  ::gpu::Buffer globals_{};
  InstanceBuffer volumes_{"fx volumes"};
  InstanceBuffer sprites_{"fx sprites"};
  ::gpu::RenderPipeline volume_pipeline_{};
  ::gpu::RenderPipeline sprite_pipeline_{};
  ::gpu::RenderPipeline composite_pipeline_{};
  ::gpu::BindGroupLayout layout_{};
  ::gpu::BindGroupLayout composite_layout_{};
  ::gpu::Sampler volume_sampler_{};
  ::gpu::Sampler noise_sampler_{};
  ::gpu::BindGroup bind_group_{};
  ::gpu::TextureView bound_depth_{};
  uint32_t volume_width_ = 0;
  uint32_t volume_height_ = 0;
  ::gpu::Texture volume_texture_{};
  ::gpu::TextureView volume_view_{};
  ::gpu::BindGroup composite_group_{};
  ::gpu::Texture noise_{};
  ::gpu::TextureView noise_view_{};
};

namespace gpu {

// "const vec3 PACE_COLORS[4] = vec3[4](vec3(1.0, 0.32, 0.06), ...);\n"
std::string flame_constants();
// The tally function: an empty stub, or the counters block with its carry word.
std::string counting_chunk(bool counting);
// "#version 450", the prelude, the pace colours, the tally chunk and the source.
std::string assemble(bool counting, std::string_view source);
// Creates the module from the assembled text.
::gpu::ShaderModule shader(const ::gpu::Device& device, std::string_view label, bool counting,
                         std::string_view source);

// The embedded shader sources.
std::string_view prelude_source();
std::string_view volume_source();
std::string_view sprite_source();
std::string_view composite_source();

// The 64^3 noise cells, x fastest.
std::vector<uint8_t> noise_cells();
// The shaders' hash3 of an integer cell.
float cell_hash(float x, float y, float z);
// max(1, ceil(v / 4)) of a pixel count converted as the shaders see it.
uint32_t reduced(float pixels);

}  // namespace gpu

}  // namespace fx
