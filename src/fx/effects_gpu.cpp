/*
 * Builds the shader text, pipelines and buffers of the effects and records their draws into a
 * caller's command encoder. Creation makes what is independent of the frame; drawing makes the
 * noise texture, the volume target and the bind groups when they are first needed or when what
 * they refer to changes. A drawn frame uploads its globals and instance lists, renders the volumes
 * into a small offscreen target, then blends into the frame the sprites before the split, the
 * composited volumes and the sprites after it. The binding numbers here have to agree between the
 * layouts, the bind groups and the shader text.
 */
#include "fx/effects_gpu.h"

#include <algorithm>
#include <bit>
#include <cmath>

#include "common/embedded.h"
#include "common/float_text.h"
#include "common/numeric.h"

DOVR_EMBEDDED(fx_prelude_shader)
DOVR_EMBEDDED(fx_volume_shader)
DOVR_EMBEDDED(fx_sprite_shader)
DOVR_EMBEDDED(fx_composite_shader)

namespace fx {

namespace {

// One texel of the volume target stands for 4 x 4 screen pixels, so a volume covers about a
// sixteenth of the fragments it would at full size.
constexpr uint32_t kReduction = 4;
// At one byte per cell the noise takes 64 * 64 * 64 = 262144 bytes, and this number is also the
// row length in bytes of the upload.
constexpr uint32_t kNoiseSize = 64;
// The row count is repeated in the loop and in the GLSL array sizes of flame_constants; all of
// them change together.
constexpr float kPaceColors[4][3] = {
    {1.0f, 0.32f, 0.06f}, {1.0f, 0.86f, 0.12f}, {0.18f, 1.0f, 0.3f}, {0.1f, 0.45f, 1.0f}};

// The result is a view of the embedded bytes, not a copy, and the explicit size means that no
// terminating zero is needed.
std::string_view text_of(const unsigned char* bytes, std::size_t size) {
  return {reinterpret_cast<const char*>(bytes), size};
}

::gpu::VertexBufferLayout instance_layout(uint64_t stride, uint32_t vectors) {
  ::gpu::VertexBufferLayout layout{.array_stride = stride,
                                   .step_mode = ::gpu::VertexStepMode::Instance,
                                   .attributes = {}};
  // Vector i sits at byte 16 * i and feeds shader location i, so the instance struct has to be
  // tightly packed four-float vectors in the order of the shader's inputs. The caller passes
  // stride and vector count separately and must keep them in step.
  for (uint32_t i = 0; i < vectors; ++i) {
    layout.attributes.push_back({::gpu::VertexFormat::Float32x4, 16ull * i, i});
  }
  return layout;
}

::gpu::RenderPipeline pipeline(const ::gpu::Device& device, std::string label,
                               const ::gpu::PipelineLayout& layout,
                               const ::gpu::ShaderModule& module,
                               std::vector<::gpu::VertexBufferLayout> buffers,
                               ::gpu::TextureFormat format, ::gpu::ColorWrite mask) {
  // No depth attachment is set, so the scene can hide an effect only through the depth texture
  // that the shaders get at binding 1. With premultiplied blending the result is colour + (1 -
  // alpha) * destination: an output of alpha 0 with some colour purely adds light, and an output
  // of all zeros leaves the target as it was.
  return device.create_render_pipeline({
      .label = std::move(label),
      .layout = layout,
      .vertex = {.module = module, .entry_point = "vertex", .buffers = std::move(buffers)},
      .primitive = {},
      .depth_stencil = std::nullopt,
      .multisample = {},
      .fragment = ::gpu::FragmentState{
          .module = module,
          .entry_point = "fragment",
          .targets = {{.format = format,
                       .blend = ::gpu::BlendState::premultiplied_alpha(),
                       .write_mask = mask}}},
  });
}

::gpu::Sampler sampler(const ::gpu::Device& device, std::string label, ::gpu::AddressMode mode) {
  // One address mode serves all three axes, so the same helper fits the flat volume target and the
  // 3D noise. Both textures have a single mip level, which leaves the mip filter and the level
  // clamps without effect.
  return device.create_sampler({.label = std::move(label),
                                .address_mode_u = mode,
                                .address_mode_v = mode,
                                .address_mode_w = mode,
                                .mag_filter = ::gpu::FilterMode::Linear,
                                .min_filter = ::gpu::FilterMode::Linear,
                                .mipmap_filter = ::gpu::FilterMode::Nearest,
                                .lod_min_clamp = 0.0f,
                                .lod_max_clamp = 32.0f,
                                .compare = std::nullopt,
                                .anisotropy_clamp = 1});
}

// Rounding up to a power of two keeps a slowly growing list from needing a new buffer each frame:
// 4096 bytes stay 4096, 4097 become 8192.
uint64_t grown_size(uint64_t n) {
  return std::max<uint64_t>(4096, std::bit_ceil(n));
}

}  // namespace

namespace gpu {

std::string_view prelude_source() {
  return text_of(dovr_assets::fx_prelude_shader, dovr_assets::fx_prelude_shader_size);
}
std::string_view volume_source() {
  return text_of(dovr_assets::fx_volume_shader, dovr_assets::fx_volume_shader_size);
}
std::string_view sprite_source() {
  return text_of(dovr_assets::fx_sprite_shader, dovr_assets::fx_sprite_shader_size);
}
std::string_view composite_source() {
  return text_of(dovr_assets::fx_composite_shader, dovr_assets::fx_composite_shader_size);
}

// The numbers go through float_text because GLSL needs them as float literals: 1.0f has to come
// out as 1.0.
std::string flame_constants() {
  std::string list;
  for (int i = 0; i < 4; ++i) {
    if (i > 0) list += ", ";
    list += "vec3(" + common::float_text(kPaceColors[i][0]) + ", " +
            common::float_text(kPaceColors[i][1]) + ", " + common::float_text(kPaceColors[i][2]) +
            ")";
  }
  return "const vec3 PACE_COLORS[4] = vec3[4](" + list + ");\n";
}

// The stub has the same signature as the counting function, so the shader sources can call tally
// in either variant.
std::string counting_chunk(bool counting) {
  if (!counting) return "void tally(uint slot, uint amount) {}\n";
  // Each slot owns two words, low then high, so slot 4 uses words 8 and 9, and 16 words fill
  // kCountersSize. An unsigned sum smaller than the old value has wrapped: 0xFFFFFFFC plus 10
  // leaves 6, and the high word gains 1. Stages without DOVR_FRAGMENT get the stub, matching
  // binding 2, which is visible to fragments only.
  return "#ifdef DOVR_FRAGMENT\n"
         "layout(std430, binding = 2) buffer Counters { uint counter_words[16]; };\n"
         "void tally(uint slot, uint amount) {\n"
         "  if (amount == 0u) return;\n"
         "  uint previous = atomicAdd(counter_words[2u * slot], amount);\n"
         "  if (previous + amount < previous) atomicAdd(counter_words[2u * slot + 1u], 1u);\n"
         "}\n"
         "#else\n"
         "void tally(uint slot, uint amount) {}\n"
         "#endif\n";
}

// GLSL wants the version line ahead of all other code, and names declared before use, so the
// source that uses the shared pieces comes last.
std::string assemble(bool counting, std::string_view source) {
  std::string text = "#version 450\n";
  text += prelude_source();
  text += flame_constants();
  text += counting_chunk(counting);
  text += source;
  return text;
}

::gpu::ShaderModule shader(const ::gpu::Device& device, std::string_view label, bool counting,
                           std::string_view source) {
  return device.create_shader_module(
      {.label = std::string(label), .source = assemble(counting, source)});
}

float cell_hash(float x, float y, float z) {
  const auto fract = [](float v) { return v - std::floor(v); };
  const float qx = fract(x * 0.1031f);
  const float qy = fract(y * 0.1031f);
  const float qz = fract(z * 0.1031f);
  const float d = qx * (qz + 31.32f) + qy * (qy + 31.32f) + qz * (qx + 31.32f);
  return fract((qx + d + qy + d) * (qz + d));
}

// Cell (x, y, z) lands at index (z * 64 + y) * 64 + x, the order in which the texture upload reads
// rows and layers.
std::vector<uint8_t> noise_cells() {
  std::vector<uint8_t> cells(kNoiseSize * kNoiseSize * kNoiseSize);
  std::size_t i = 0;
  for (uint32_t z = 0; z < kNoiseSize; ++z) {
    for (uint32_t y = 0; y < kNoiseSize; ++y) {
      for (uint32_t x = 0; x < kNoiseSize; ++x) {
        const float h = cell_hash(static_cast<float>(x), static_cast<float>(y),
                                  static_cast<float>(z));
        // Rounding maps the hash to the nearest of 256 levels, so 0.915 becomes 233; R8Unorm turns
        // that back into about 0.914 when sampled.
        cells[i++] = static_cast<uint8_t>(std::clamp(std::round(255.0f * h), 0.0f, 255.0f));
      }
    }
  }
  return cells;
}

// Negative sizes saturate to 0, and the floor of 1 keeps the texture size valid. Adding the
// remainder test after the division, rather than 3 before it, cannot overflow for a saturated
// count. 1081 gives 270 + 1 = 271.
uint32_t reduced(float pixels) {
  const uint32_t n = common::saturating_cast<uint32_t>(pixels);
  return std::max<uint32_t>(1, n / kReduction + (n % kReduction != 0 ? 1 : 0));
}

}  // namespace gpu

void InstanceBuffer::write(const ::gpu::Device& device, const ::gpu::Queue& queue,
                           std::span<const std::byte> bytes, GpuStats& stats) {
  // An empty list leaves the buffer as it is, possibly still null, so a caller must not bind it
  // for an empty list.
  if (bytes.empty()) return;
  // The old contents are dropped, not copied, which is fine because each write replaces the list
  // from offset 0. A shorter list keeps the larger buffer.
  if (!buffer || buffer.size() < bytes.size()) {
    buffer = device.create_buffer({.label = label,
                                   .size = grown_size(bytes.size()),
                                   .usage = ::gpu::BufferUsage::Vertex | ::gpu::BufferUsage::CopyDst,
                                   .mapped_at_creation = false});
    ++stats.buffers;
  }
  queue.write_buffer(buffer, 0, bytes);
  stats.bytes += bytes.size();
}

EffectsGpu EffectsGpu::create(const ::gpu::Device& device, ::gpu::TextureFormat format,
                              bool counting) {
  using namespace ::gpu;
  EffectsGpu fx;
  fx.counting_ = counting;
  const ShaderModule volume = gpu::shader(device, "fx volume shader", counting, gpu::volume_source());
  const ShaderModule sprite = gpu::shader(device, "fx sprite shader", counting, gpu::sprite_source());
  // The composite shader is compiled as it stands, without the prelude or the tally chunk, so it
  // has to carry its own version line and counts nothing.
  const ShaderModule composite = device.create_shader_module(
      {.label = "fx composite shader", .source = std::string(gpu::composite_source())});

  // Number 2 is left free for the counters. The depth is read without a sampler, while the noise
  // texture names binding 4 as its sampler.
  std::vector<BindGroupLayoutEntry> entries = {
      {0, ShaderStage::VertexFragment,
       BufferBindingLayout{.type = BufferBindingType::Uniform,
                           .has_dynamic_offset = false,
                           .min_binding_size = sizeof(Globals)}},
      {1, ShaderStage::Fragment,
       TextureBindingLayout{.sample_type = TextureSampleType::UnfilterableFloat,
                            .view_dimension = TextureViewDimension::D2,
                            .multisampled = false,
                            .sampler = kNoSampler}},
      {3, ShaderStage::Fragment,
       TextureBindingLayout{.sample_type = TextureSampleType::Float,
                            .view_dimension = TextureViewDimension::D3,
                            .multisampled = false,
                            .sampler = 4}},
      {4, ShaderStage::Fragment, SamplerBindingLayout{.type = SamplerBindingType::Filtering}},
  };
  // Binding 2 has to match the block in counting_chunk and the entry that draw adds; a layout and
  // a group that differ in it do not fit together.
  if (counting) {
    entries.push_back({2, ShaderStage::Fragment,
                       BufferBindingLayout{.type = BufferBindingType::Storage,
                                           .has_dynamic_offset = false,
                                           .min_binding_size = kCountersSize}});
  }
  fx.layout_ = device.create_bind_group_layout({.label = "fx layout", .entries = entries});
  fx.composite_layout_ = device.create_bind_group_layout(
      {.label = "fx composite layout",
       .entries = {{0, ShaderStage::Fragment,
                    TextureBindingLayout{.sample_type = TextureSampleType::Float,
                                         .view_dimension = TextureViewDimension::D2,
                                         .multisampled = false,
                                         .sampler = 1}},
                   {1, ShaderStage::Fragment,
                    SamplerBindingLayout{.type = SamplerBindingType::Filtering}}}});
  // Volumes and sprites share this layout, so one bind group serves both pipelines.
  const PipelineLayout main_layout = device.create_pipeline_layout(
      {.label = "fx pipeline layout", .bind_group_layouts = {fx.layout_}});
  const PipelineLayout composite_layout = device.create_pipeline_layout(
      {.label = "fx composite pipeline layout", .bind_group_layouts = {fx.composite_layout_}});

  fx.globals_ = device.create_buffer({.label = "fx globals",
                                      .size = sizeof(Globals),
                                      .usage = BufferUsage::Uniform | BufferUsage::CopyDst,
                                      .mapped_at_creation = false});
  // The copy usages let a caller zero the counters and read them back. Nothing in draw resets
  // them, so counts add up over frames.
  if (counting) {
    fx.counters_ = device.create_buffer(
        {.label = "fx counters",
         .size = kCountersSize,
         .usage = BufferUsage::Storage | BufferUsage::CopyDst | BufferUsage::CopySrc,
         .mapped_at_creation = false});
  }

  // This format has to equal that of the volume target. Alpha is written here because the
  // composite needs the coverage; the other two pipelines write colour only and leave the frame's
  // alpha alone.
  fx.volume_pipeline_ = pipeline(device, "fx volume pipeline", main_layout, volume,
                                 {instance_layout(sizeof(VolumeInstance), 5)},
                                 TextureFormat::Rgba16Float, ColorWrite::All);
  fx.sprite_pipeline_ = pipeline(device, "fx sprite pipeline", main_layout, sprite,
                                 {instance_layout(sizeof(SpriteInstance), 4)}, format,
                                 ColorWrite::Color);
  fx.composite_pipeline_ = pipeline(device, "fx composite pipeline", composite_layout, composite,
                                    {}, format, ColorWrite::Color);
  // Clamping keeps the filter from pulling in the opposite screen edge. The noise repeats instead,
  // so cell 64 reads cell 0.
  fx.volume_sampler_ = sampler(device, "fx volume sampler", AddressMode::ClampToEdge);
  fx.noise_sampler_ = sampler(device, "fx noise sampler", AddressMode::Repeat);
  return fx;
}

void EffectsGpu::ensure_volume_target(const ::gpu::Device& device, float width, float height) {
  const uint32_t w = gpu::reduced(width);
  const uint32_t h = gpu::reduced(height);
  // Sizes are compared after reduction, so going from 1919 to 1920 pixels keeps the target: both
  // give 480.
  if (volume_texture_ && w == volume_width_ && h == volume_height_) return;
  volume_texture_ = device.create_texture(
      {.label = "fx volume target",
       .size = {w, h, 1},
       .mip_level_count = 1,
       .sample_count = 1,
       .dimension = ::gpu::TextureDimension::D2,
       .format = ::gpu::TextureFormat::Rgba16Float,
       .usage = ::gpu::TextureUsage::TextureBinding | ::gpu::TextureUsage::RenderAttachment,
       .view_formats = {}});
  // The view and the composite group refer to the texture, so they are rebuilt with it; otherwise
  // the composite would go on showing the old target.
  volume_view_ = volume_texture_.create_view();
  composite_group_ = device.create_bind_group({.label = "fx composite bind group",
                                               .layout = composite_layout_,
                                               .entries = {{0, volume_view_}, {1, volume_sampler_}}});
  volume_width_ = w;
  volume_height_ = h;
}

void EffectsGpu::draw(const ::gpu::Device& device, const ::gpu::Queue& queue,
                      const ::gpu::CommandEncoder& encoder, const FxTargets& targets,
                      const Globals& globals, std::span<const VolumeInstance> volumes,
                      std::span<const SpriteInstance> sprites, uint32_t split) {
  // Past this point at least one list has entries, so the frame pass below records at least one
  // draw.
  if (volumes.empty() && sprites.empty()) return;
  // The size comes from the globals, not from the colour target, and is kept current even for a
  // frame of sprites alone.
  ensure_volume_target(device, globals.screen[0], globals.screen[1]);
  queue.write_buffer(globals_, 0, ::gpu::bytes_of(globals));
  stats_.bytes += sizeof(Globals);

  // The noise waits for the first drawn frame because filling it needs the queue, which create
  // does not receive.
  if (!noise_) {
    noise_ = device.create_texture({.label = "fx noise cells",
                                    .size = {kNoiseSize, kNoiseSize, kNoiseSize},
                                    .mip_level_count = 1,
                                    .sample_count = 1,
                                    .dimension = ::gpu::TextureDimension::D3,
                                    .format = ::gpu::TextureFormat::R8Unorm,
                                    .usage = ::gpu::TextureUsage::TextureBinding |
                                             ::gpu::TextureUsage::CopyDst,
                                    .view_formats = {}});
    const std::vector<uint8_t> cells = gpu::noise_cells();
    queue.write_texture({.texture = noise_}, std::as_bytes(std::span(cells)),
                        {.offset = 0, .bytes_per_row = kNoiseSize, .rows_per_image = kNoiseSize},
                        {kNoiseSize, kNoiseSize, kNoiseSize});
    noise_view_ = noise_.create_view();
    bind_group_ = {};
  }

  // The depth view is the one bound resource that can change between frames, typically with a
  // resize, so it alone decides whether the group is still good.
  if (!bind_group_ || !(bound_depth_ == targets.depth)) {
    std::vector<::gpu::BindGroupEntry> entries = {
        {0, ::gpu::BufferBinding{globals_, 0, std::nullopt}},
        {1, targets.depth},
        {3, noise_view_},
        {4, noise_sampler_},
    };
    if (counting_) entries.push_back({2, ::gpu::BufferBinding{counters_, 0, std::nullopt}});
    bind_group_ = device.create_bind_group(
        {.label = "fx bind group", .layout = layout_, .entries = std::move(entries)});
    bound_depth_ = targets.depth;
    ++stats_.binds;
  }

  // Both uploads come before the passes because a write may replace the buffer that the passes
  // then bind.
  volumes_.write(device, queue, std::as_bytes(volumes), stats_);
  sprites_.write(device, queue, std::as_bytes(sprites), stats_);

  uint64_t draws = 0;
  const auto count = [](std::size_t n) { return static_cast<uint32_t>(n); };
  const bool volume_pass = !volumes.empty();
  // The pass clears the target to zero, so texels no volume touches composite to nothing. Without
  // volumes it is skipped, and the same flag skips the composite, which would otherwise show an
  // earlier frame's contents.
  if (volume_pass) {
    ::gpu::RenderPassEncoder pass = encoder.begin_render_pass(
        {.label = "fx volume pass",
         .color_attachments = {{.view = volume_view_,
                                .load_op = ::gpu::LoadOp::Clear,
                                .store_op = ::gpu::StoreOp::Store,
                                .clear_value = {0, 0, 0, 0}}},
         .depth_stencil_attachment = std::nullopt});
    pass.set_bind_group(0, bind_group_);
    pass.set_pipeline(volume_pipeline_);
    pass.set_vertex_buffer(0, volumes_.buffer, 0, volumes.size_bytes());
    // The only vertex buffer advances per instance, so the shader has to derive the 36 corners
    // from the vertex index; the sprites' 6 and the composite's 3 work alike.
    pass.draw(36, count(volumes.size()), 0, 0);
    ++draws;
    pass.end();
  }

  ::gpu::RenderPassEncoder pass = encoder.begin_render_pass(
      {.label = "fx pass",
       .color_attachments = {{.view = targets.color,
                              .load_op = ::gpu::LoadOp::Load,
                              .store_op = ::gpu::StoreOp::Store,
                              .clear_value = {}}},
       .depth_stencil_attachment = std::nullopt});
  pass.set_bind_group(0, bind_group_);
  const uint32_t total = count(sprites.size());
  // A split beyond the list is clamped. With 5 sprites, a split of 2 draws 0 and 1 here and 2 to 4
  // after the composite, while 9 draws all five here.
  const uint32_t m = std::min(total, split);
  if (m > 0) {
    pass.set_pipeline(sprite_pipeline_);
    pass.set_vertex_buffer(0, sprites_.buffer, 0, sprites.size_bytes());
    pass.draw(6, m, 0, 0);
    ++draws;
  }
  if (volume_pass) {
    pass.set_pipeline(composite_pipeline_);
    pass.set_bind_group(0, composite_group_);
    pass.draw(3, 1, 0, 0);
    ++draws;
    // The composite put a group of another layout in slot 0, so the main group is restored for the
    // sprites that follow.
    pass.set_bind_group(0, bind_group_);
  }
  // The comparison also protects the unsigned subtraction below, which would wrap for a split past
  // the end.
  if (split < total) {
    pass.set_pipeline(sprite_pipeline_);
    pass.set_vertex_buffer(0, sprites_.buffer, 0, sprites.size_bytes());
    pass.draw(6, total - split, 0, split);
    ++draws;
  }
  pass.end();
  stats_.draws += draws;
}

}  // namespace fx
