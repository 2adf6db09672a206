/*
 * Describes fixed-function state as plain comparable values and turns it into render pipelines on
 * demand. The stencil and blend values go into a PipelineState, which PipelineCache::select looks
 * up by hash and equality, calling create_pipeline on a miss. Ageing removes pipelines that have
 * gone unselected for too long. The stencil configurations rely on each other: all are written for
 * reference 0, so a fill or stroke must leave zeros behind for the next one to start from.
 */
#include "canvas/gpu_pipelines.h"

#include <iterator>

namespace dovr_assets {
extern const unsigned char canvas_shader[];
extern const std::size_t canvas_shader_size;
}  // namespace dovr_assets

namespace canvas {

// The length is passed explicitly, so the bytes need no terminating zero.
std::string canvas_shader_source() {
  return std::string(reinterpret_cast<const char*>(dovr_assets::canvas_shader),
                     dovr_assets::canvas_shader_size);
}

namespace {

using gpu::CompareFunction;
using gpu::StencilOperation;

StencilState both_faces(StencilFace face, uint32_t mask) {
  return {.front = face, .back = face, .read_mask = mask, .write_mask = mask};
}

// Folds one value into the seed. The shifted copies of the seed make the order count, so swapping
// the front and back faces normally gives another hash.
void mix(std::size_t& seed, std::size_t value) {
  seed ^= value + 0x9E3779B97F4A7C15ull + (seed << 6) + (seed >> 2);
}

void mix_face(std::size_t& seed, const StencilFace& face) {
  mix(seed, static_cast<std::size_t>(face.compare));
  mix(seed, static_cast<std::size_t>(face.fail));
  mix(seed, static_cast<std::size_t>(face.depth_fail));
  mix(seed, static_cast<std::size_t>(face.pass));
}

gpu::StencilFaceState gpu_face(const StencilFace& face) {
  return {.compare = face.compare,
          .fail_op = face.fail,
          .depth_fail_op = face.depth_fail,
          .pass_op = face.pass};
}

}  // namespace

// Wrapping keeps the count independent of triangle order. A back face drawn first takes 0 to 0xFF,
// and a front face over it returns to 0; with clamping the pair would end at 1 and the pixel would
// wrongly count as inside.
StencilState winding_stencil() {
  return {.front = {CompareFunction::Always, StencilOperation::Keep, StencilOperation::Keep,
                    StencilOperation::IncrementWrap},
          .back = {CompareFunction::Always, StencilOperation::Keep, StencilOperation::Keep,
                   StencilOperation::DecrementWrap},
          .read_mask = 0xFFFFFFFF,
          .write_mask = 0xFFFFFFFF};
}

// The first fragment on a pixel finds 0, passes and leaves 1; a later one compares 0 with 1 and
// fails. Overlapping parts of one stroke are thus not blended twice.
StencilState stroke_base_stencil() {
  return both_faces({CompareFunction::Equal, StencilOperation::Keep, StencilOperation::Keep,
                     StencilOperation::IncrementClamp},
                    0xFFFFFFFF);
}

// Passes only where the base left 0. It counts nothing itself, so overlapping fragments here all
// pass.
StencilState stroke_edge_stencil() {
  return both_faces({CompareFunction::Equal, StencilOperation::Keep, StencilOperation::Keep,
                     StencilOperation::Keep},
                    0xFFFFFFFF);
}

// All three operations zero, so the outcome of the depth test does not matter. Left-over counts
// would make later tests for 0 fail.
StencilState stroke_clear_stencil() {
  return both_faces({CompareFunction::Always, StencilOperation::Zero, StencilOperation::Zero,
                     StencilOperation::Zero},
                    0xFFFFFFFF);
}

// Has to run before the cover, which zeroes the counts tested here. The mask decides what counts
// as outside: a count of 2 is outside with mask 0x01, as 2 & 1 is 0, but inside with 0xFF.
StencilState fringe_stencil(uint32_t mask) {
  return both_faces({CompareFunction::Equal, StencilOperation::Keep, StencilOperation::Keep,
                     StencilOperation::Keep},
                    mask);
}

StencilState cover_stencil(uint32_t mask) {
  // The rule's mask selects what is inside; the whole count is zeroed, so an even-odd
  // fill's even counts (its holes) leave no stencil behind for the next command.
  StencilState state = both_faces({CompareFunction::NotEqual, StencilOperation::Zero,
                                   StencilOperation::Zero, StencilOperation::Zero},
                                  mask);
  // The mask from both_faces would limit the zeroing too. For an even-odd count of 2 the test
  // fails, since 2 & 1 is 0, and the fail operation clears the pixel; with write mask 0x01 the 2
  // would remain.
  state.write_mask = 0xFFFFFFFF;
  return state;
}

// The default face always passes and keeps, so the stencil is left as it was although the write
// mask is full.
StencilState pass_through_stencil() { return both_faces({}, 0xFFFFFFFF); }

// Even-odd needs only the lowest bit, which survives wrapping: a winding of -1 is stored as 0xFF,
// and 0xFF & 0x01 is 1, still odd.
uint32_t fill_rule_mask(bool non_zero) { return non_zero ? 0xFFu : 0x01u; }

gpu::BlendFactor gpu_blend_factor(uint8_t canvas_factor) {
  using F = gpu::BlendFactor;
  // The byte is the index, so the order of this table is fixed: 7 gives OneMinusSrcAlpha, and 11
  // is past the end and gives One.
  static constexpr F kFactors[] = {
      F::Zero,     F::One,       F::Src,       F::OneMinusSrc,      F::Dst,
      F::OneMinusDst, F::SrcAlpha, F::OneMinusSrcAlpha, F::DstAlpha, F::OneMinusDstAlpha,
      F::SrcAlphaSaturated,
  };
  return canvas_factor < std::size(kFactors) ? kFactors[canvas_factor] : F::One;
}

gpu::BlendState gpu_blend(const Blend& blend) {
  return {.color = {blend.src_color, blend.dst_color, gpu::BlendOperation::Add},
          .alpha = {blend.src_alpha, blend.dst_alpha, gpu::BlendOperation::Add}};
}

// Must mix only fields that equality compares, so that equal states hash alike. A field added to
// PipelineState is compared by the defaulted operator at once; leaving it out here costs only
// extra collisions.
std::size_t PipelineStateHash::operator()(const PipelineState& s) const {
  std::size_t seed = 0;
  mix(seed, static_cast<std::size_t>(s.cull_mode));
  mix(seed, static_cast<std::size_t>(s.topology));
  mix(seed, static_cast<std::size_t>(s.format));
  // Mixing the presence flag separates a state without blending from one with it, as the factors
  // are mixed only when they exist.
  mix(seed, s.blend.has_value());
  if (s.blend) {
    mix(seed, static_cast<std::size_t>(s.blend->src_color));
    mix(seed, static_cast<std::size_t>(s.blend->dst_color));
    mix(seed, static_cast<std::size_t>(s.blend->src_alpha));
    mix(seed, static_cast<std::size_t>(s.blend->dst_alpha));
  }
  mix(seed, static_cast<std::size_t>(s.write_mask));
  mix(seed, s.stencil.has_value());
  if (s.stencil) {
    mix_face(seed, s.stencil->front);
    mix_face(seed, s.stencil->back);
    mix(seed, s.stencil->read_mask);
    mix(seed, s.stencil->write_mask);
  }
  mix(seed, s.glyph);
  mix(seed, s.render_to_texture);
  mix(seed, s.depth);
  mix(seed, s.depth_mode);
  mix(seed, s.shader_type);
  return seed;
}

// The row is the shader type number, so rows must keep their order. Types without a glyph variant
// repeat their entry: type 1 with glyphs gives "fs_fill_image_glyphs", type 4 gives
// "fs_filter_image" either way, and type 10 is past the table and gives "fs_main".
const char* fragment_entry(uint8_t shader_type, bool glyph) {
  // By shader type: without glyphs, and with them where the type reads the glyph texture.
  static constexpr const char* kEntries[][2] = {
      {"fs_fill_gradient", "fs_fill_gradient_glyphs"},
      {"fs_fill_image", "fs_fill_image_glyphs"},
      {"fs_stencil", "fs_stencil_glyphs"},
      {"fs_fill_image_gradient", "fs_fill_image_gradient_glyphs"},
      {"fs_filter_image", "fs_filter_image"},
      {"fs_fill_color", "fs_fill_color_glyphs"},
      {"fs_texture_copy_unclipped", "fs_texture_copy_unclipped"},
      {"fs_fill_color_unclipped", "fs_fill_color_unclipped"},
      {"fs_fill_gradient_conic", "fs_fill_gradient_conic"},
      {"fs_fill_image_gradient_conic", "fs_fill_image_gradient_conic"},
  };
  if (shader_type >= std::size(kEntries)) return "fs_main";
  return kEntries[shader_type][glyph ? 1 : 0];
}

// The vertex entry and the front face switch on the same flag and have to change together: a wrong
// front face would swap the increments and decrements of winding_stencil and cull the opposite
// side. Vertices are 20 bytes, three floats (12) followed by two (8), hence the second attribute's
// offset of 12.
gpu::RenderPipeline create_pipeline(const PipelineResources& resources, const PipelineState& state) {
  // Stays empty without a stencil state, even if the depth flag is set, to suit a pass with no
  // depth-stencil attachment.
  std::optional<gpu::DepthStencilState> depth_stencil;
  if (state.stencil) {
    gpu::DepthStencilState ds;
    ds.format = state.depth ? gpu::TextureFormat::Depth24PlusStencil8 : gpu::TextureFormat::Stencil8;
    if (state.depth) {
      // Depth mode bytes: 1 test, 2 test and write, 3 always write.
      ds.depth_write_enabled = state.depth_mode == 2 || state.depth_mode == 3;
      // Mode 0 neither writes nor rejects, so depth has no effect on such a draw.
      ds.depth_compare = state.depth_mode == 1 || state.depth_mode == 2
                             ? gpu::CompareFunction::LessEqual
                             : gpu::CompareFunction::Always;
    }
    ds.stencil_front = gpu_face(state.stencil->front);
    ds.stencil_back = gpu_face(state.stencil->back);
    ds.stencil_read_mask = state.stencil->read_mask;
    ds.stencil_write_mask = state.stencil->write_mask;
    ds.bias = {.constant = 0, .slope_scale = 0.0f, .clamp = 0.0f};
    depth_stencil = ds;
  }
  std::optional<gpu::BlendState> blend;
  if (state.blend) blend = gpu_blend(*state.blend);
  return resources.device.create_render_pipeline({
      .label = {},
      .layout = resources.layout,
      .vertex = {.module = resources.module,
                 .entry_point = state.render_to_texture ? "vs_main_texture" : "vs_main",
                 .buffers = {{.array_stride = 20,
                              .step_mode = gpu::VertexStepMode::Vertex,
                              .attributes = {{gpu::VertexFormat::Float32x3, 0, 0},
                                             {gpu::VertexFormat::Float32x2, 12, 1}}}}},
      .primitive = {.topology = state.topology,
                    .strip_index_format = std::nullopt,
                    .front_face = state.render_to_texture ? gpu::FrontFace::Cw : gpu::FrontFace::Ccw,
                    .cull_mode = state.cull_mode},
      .depth_stencil = depth_stencil,
      .multisample = {.count = 1, .mask = 0xFFFFFFFF, .alpha_to_coverage_enabled = false},
      .fragment = gpu::FragmentState{.module = resources.module,
                                     .entry_point = fragment_entry(state.shader_type, state.glyph),
                                     .targets = {{.format = state.format,
                                                  .blend = blend,
                                                  .write_mask = state.write_mask}}},
  });
}

// The resources are not part of the key: a hit returns the stored pipeline whatever resources are
// passed, so one cache should serve one set. The reference survives later insertions, as
// unordered_map does not move its elements, but not the erasure of its entry by age or clear.
const gpu::RenderPipeline& PipelineCache::select(const PipelineResources& resources,
                                                 const PipelineState& state) {
  auto it = pipelines_.find(state);
  if (it == pipelines_.end()) {
    it = pipelines_.emplace(state, CachedPipeline{create_pipeline(resources, state), 0}).first;
  }
  it->second.idle = 0;
  return it->second.pipeline;
}

// Counts first and compares after: an entry at 0 reaches 256 and stays, and the next call takes it
// to 257 and erases it. A single select in between starts the count over.
void PipelineCache::age() {
  for (auto it = pipelines_.begin(); it != pipelines_.end();) {
    ++it->second.idle;
    if (it->second.idle > kPipelineMaxIdle) {
      // erase returns the following iterator, so the loop advances by itself only when it keeps
      // the entry.
      it = pipelines_.erase(it);
    } else {
      ++it;
    }
  }
}

// Looking up this way does not reset the idle count, so it does not keep a pipeline alive.
const CachedPipeline* PipelineCache::find(const PipelineState& state) const {
  const auto it = pipelines_.find(state);
  return it == pipelines_.end() ? nullptr : &it->second;
}

}  // namespace canvas
