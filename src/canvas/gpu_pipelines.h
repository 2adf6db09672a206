#pragma once
// The GPU renderer's fixed-function state: stencil configurations, blend states, the full
// pipeline key and the pipeline cache that survives across frames and ages its entries.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>

#include "gpu/gpu.h"

namespace canvas {

// The canvas shader's GLSL text (entry points vs_main, vs_main_texture, fs_main for any
// shader type, and a fragment entry per type) and the path of its source, the shader
// module's label.
std::string canvas_shader_source();
inline constexpr const char* kCanvasShaderPath = "assets/shaders/canvas.glsl";

// One face of a stencil configuration.
struct StencilFace {
  gpu::CompareFunction compare = gpu::CompareFunction::Always;
  gpu::StencilOperation fail = gpu::StencilOperation::Keep;
  gpu::StencilOperation depth_fail = gpu::StencilOperation::Keep;
  gpu::StencilOperation pass = gpu::StencilOperation::Keep;
  friend bool operator==(const StencilFace&, const StencilFace&) = default;
};

// A stencil test and its operations; the reference value is 0 in every configuration.
struct StencilState {
  StencilFace front{};
  StencilFace back{};
  uint32_t read_mask = 0xFFFFFFFF;
  uint32_t write_mask = 0xFFFFFFFF;
  friend bool operator==(const StencilState&, const StencilState&) = default;
};

// A draw's stencil configuration; none draws without a stencil test.
using StencilConfig = std::optional<StencilState>;

inline constexpr uint32_t kStencilReference = 0;

// Front faces increment, back faces decrement, both with wrap: the winding number.
StencilState winding_stencil();
// Where the stencil is 0, incremented with clamp: each pixel is coloured once.
StencilState stroke_base_stencil();
// Where the stencil is 0, kept.
StencilState stroke_edge_stencil();
// Always, zeroing.
StencilState stroke_clear_stencil();
// Where (stencil & mask) is 0: outside a filled area.
StencilState fringe_stencil(uint32_t mask);
// Where (stencil & mask) is not 0, zeroing it.
StencilState cover_stencil(uint32_t mask);
// The stencil a draw without a configuration gets in a pass with a stencil attachment.
StencilState pass_through_stencil();
// 0xFF for the non-zero rule, 0x01 for even-odd.
uint32_t fill_rule_mask(bool non_zero);

// Colour and alpha blending by four factors; both operations add.
struct Blend {
  gpu::BlendFactor src_color = gpu::BlendFactor::One;
  gpu::BlendFactor dst_color = gpu::BlendFactor::Zero;
  gpu::BlendFactor src_alpha = gpu::BlendFactor::One;
  gpu::BlendFactor dst_alpha = gpu::BlendFactor::Zero;
  friend bool operator==(const Blend&, const Blend&) = default;
};
// Source one, destination zero for colour and alpha.
inline constexpr Blend kReplaceBlend{};
// The GPU factor of a canvas blend factor byte (0 Zero .. 10 SrcAlphaSaturate); unknown
// values give one.
gpu::BlendFactor gpu_blend_factor(uint8_t canvas_factor);
gpu::BlendState gpu_blend(const Blend& blend);

// Everything that selects a render pipeline; equal states share one pipeline.
struct PipelineState {
  gpu::CullMode cull_mode = gpu::CullMode::None;
  gpu::PrimitiveTopology topology = gpu::PrimitiveTopology::TriangleList;
  gpu::TextureFormat format = gpu::TextureFormat::Rgba8Unorm;
  std::optional<Blend> blend{};  // none: no blending and no colour writes
  gpu::ColorWrite write_mask = gpu::ColorWrite::All;
  std::optional<StencilState> stencil{};  // none: the pass has no stencil attachment
  bool glyph = false;                     // the draw has a glyph texture
  bool render_to_texture = false;
  bool depth = false;
  uint8_t depth_mode = 0;  // the canvas depth mode byte; 0 when the pass has no depth
  uint8_t shader_type = 0;
  friend bool operator==(const PipelineState&, const PipelineState&) = default;
};

struct PipelineStateHash {
  std::size_t operator()(const PipelineState& state) const;
};

// What every canvas pipeline is made from.
struct PipelineResources {
  gpu::Device device{};
  gpu::ShaderModule module{};
  gpu::PipelineLayout layout{};
};

// The fragment entry of a shader type (the ShaderType number), with or without the glyph
// texture: it shades only that type, as "fs_main" does for it. "fs_main" for an unknown type.
const char* fragment_entry(uint8_t shader_type, bool glyph);

// The render pipeline of a state: the canvas vertex layout, "vs_main" with
// counter-clockwise front faces on the screen, "vs_main_texture" with clockwise ones on
// images and textures, and the fragment entry of its shader type and glyph texture.
gpu::RenderPipeline create_pipeline(const PipelineResources& resources, const PipelineState& state);

struct CachedPipeline {
  gpu::RenderPipeline pipeline{};
  uint32_t idle = 0;  // flushes since the pipeline was last selected
};

// Pipelines by state, kept across frames. A pipeline not selected for 256 flushes in a row
// is dropped by the 256th ageing.
class PipelineCache {
 public:
  // The pipeline of the state, made on first use; its idle count restarts at 0.
  const gpu::RenderPipeline& select(const PipelineResources& resources, const PipelineState& state);
  // One flush later: every idle count grows by one; counts above 256 leave the cache.
  void age();
  std::size_t size() const { return pipelines_.size(); }
  void clear() { pipelines_.clear(); }
  // Null when the state has no pipeline here.
  const CachedPipeline* find(const PipelineState& state) const;

 private:
  std::unordered_map<PipelineState, CachedPipeline, PipelineStateHash> pipelines_{};
};

inline constexpr uint32_t kPipelineMaxIdle = 256;

}  // namespace canvas
