/*
 * Draws splat characters by one of two paths, chosen once when the renderer is created: compute
 * shaders, or projection on the CPU into an instance buffer. SplatRenderer and GpuCharacter each
 * hold their path in a variant, and a character must be used with a renderer of the same path, or
 * prepare and draw pass over it. The order is upload once, then each frame update_palette if the
 * pose changed, prepare, and render. On the CPU path prepare leaves the instance count that draw
 * reads, and a mutex in the character guards that state.
 */
#include "splats/render/renderer.h"

#include <algorithm>
#include <limits>

#include "splats/render/draw_state.h"
#include "splats/render/shaders.h"

namespace splats::render {

namespace {

// Clamps instead of wrapping, so a count of 2^32 becomes 2^32 - 1 and not zero.
uint32_t saturated(std::size_t n) {
  return static_cast<uint32_t>(std::min<std::size_t>(n, std::numeric_limits<uint32_t>::max()));
}

// The vertex buffer advances once per instance, and its three attributes at offsets 0, 16 and 32
// mirror the 48-byte ProjectedSplat. Reordering that struct's fields means changing the offsets
// too. The strip's corners have no buffer of their own.
gpu::RenderPipeline cpu_pipeline(const gpu::Device& device, gpu::TextureFormat color,
                                 std::optional<gpu::TextureFormat> depth) {
  using gpu::VertexFormat;
  const gpu::ShaderModule module = shader_module(device, "viggle splat instanced draw", instanced_draw_source());
  return device.create_render_pipeline({
      .label = "viggle splat instanced draw",
      .layout = device.create_pipeline_layout({.label = "viggle splat instanced draw"}),
      .vertex = {.module = module,
                 .entry_point = "vertex",
                 .buffers = {{.array_stride = sizeof(ProjectedSplat),
                              .step_mode = gpu::VertexStepMode::Instance,
                              .attributes = {{VertexFormat::Float32x4, 0, 0},
                                             {VertexFormat::Float32x4, 16, 1},
                                             {VertexFormat::Float32x4, 32, 2}}}}},
      .primitive = {.topology = gpu::PrimitiveTopology::TriangleStrip,
                    .front_face = gpu::FrontFace::Ccw,
                    .cull_mode = gpu::CullMode::None},
      .depth_stencil = splat_depth_state(depth),
      .fragment = gpu::FragmentState{.module = module, .entry_point = "fragment", .targets = {splat_color_target(color)}},
  });
}

}  // namespace

// A single limit that falls short is enough to choose the CPU path, for example 4 storage buffers
// per stage with everything else in range.
bool needs_cpu_path(const gpu::Limits& l) {
  return l.max_storage_buffers_per_shader_stage < 5 || l.max_bind_groups < 2 ||
         l.max_compute_invocations_per_workgroup < 256 || l.max_compute_workgroup_size_x < 256 ||
         l.max_compute_workgroups_per_dimension == 0;
}

void GpuCharacter::update_palette(const gpu::Queue& queue, std::span<const Matrix4> matrices) {
  // Extra matrices are ignored. With fewer than bones_, only the first k entries are replaced and
  // the others keep their last values.
  const std::size_t k = std::min<std::size_t>(matrices.size(), bones_);
  if (k == 0) return;
  if (auto* c = std::get_if<compute::ComputeCharacter>(&path_)) {
    c->update_palette(queue, matrices.first(k));
    return;
  }
  CpuCharacter& cpu = std::get<CpuCharacter>(path_);
  // prepare reads the palette under the same lock, so it sees the whole old pose or the whole new
  // one.
  std::lock_guard lock(cpu.guarded->mutex);
  std::vector<Matrix4>& palette = cpu.guarded->state.palette;
  std::copy_n(matrices.begin(), std::min(k, palette.size()), palette.begin());
}

// An empty optional means the character is on the CPU path; a failed read comes back inside the
// Result instead.
std::optional<gpu::Result<compute::ComputeResults>> GpuCharacter::read_compute_results(
    const gpu::Device& device, const gpu::Queue& queue) const {
  if (const auto* c = std::get_if<compute::ComputeCharacter>(&path_)) {
    return c->read_results(device, queue, splat_count_);
  }
  return std::nullopt;
}

std::vector<Matrix4> GpuCharacter::cpu_palette() const {
  const CpuCharacter* cpu = std::get_if<CpuCharacter>(&path_);
  if (!cpu) return {};
  // The return value is copied while the lock is held, so the caller's vector does not change with
  // later updates.
  std::lock_guard lock(cpu->guarded->mutex);
  return cpu->guarded->state.palette;
}

uint32_t GpuCharacter::cpu_instances() const {
  const CpuCharacter* cpu = std::get_if<CpuCharacter>(&path_);
  if (!cpu) return 0;
  std::lock_guard lock(cpu->guarded->mutex);
  return cpu->guarded->state.instances;
}

SplatRenderer SplatRenderer::create(const gpu::Device& device, gpu::TextureFormat color,
                                    std::optional<gpu::TextureFormat> depth) {
  return with_path(device, color, depth, needs_cpu_path(device.limits()));
}

// Takes the path from the caller without looking at the device's limits, so the CPU path can be
// chosen on a device that could run the compute one.
SplatRenderer SplatRenderer::with_path(const gpu::Device& device, gpu::TextureFormat color,
                                       std::optional<gpu::TextureFormat> depth, bool cpu) {
  SplatRenderer r;
  if (cpu) {
    r.path_ = cpu_pipeline(device, color, depth);
  } else {
    r.path_ = compute::ComputeBackend::create(device, color, depth);
  }
  return r;
}

GpuCharacter SplatRenderer::upload(const gpu::Device& device, std::span<const Splat> splats,
                                   std::span<const Influences> influences, uint32_t bones) const {
  // Packing is only needed for the compute path; the CPU path passes an empty Packed, which the
  // other overload does not read there.
  if (!cpu_path()) return upload(device, splats, influences, bones, compute::pack(splats, influences));
  return upload(device, splats, influences, bones, compute::Packed{});
}

// On the compute path the data comes from packed, and splats supplies just the count, so the two
// must describe the same character.
GpuCharacter SplatRenderer::upload(const gpu::Device& device, std::span<const Splat> splats,
                                   std::span<const Influences> influences, uint32_t bones,
                                   const compute::Packed& packed) const {
  GpuCharacter c;
  c.splat_count_ = saturated(splats.size());
  // At least one bone, so a character uploaded with bones = 0 still gets a palette of one matrix.
  c.bones_ = std::max(bones, 1u);
  if (const auto* backend = std::get_if<compute::ComputeBackend>(&path_)) {
    c.path_ = backend->upload(device, packed, c.bones_, compute::padded_count(c.splat_count_));
    return c;
  }
  CpuCharacter cpu;
  // Sized for the case where no splat is culled, so prepare's write fits. An empty character still
  // gets room for one record.
  cpu.instances = device.create_buffer({.label = "viggle splat instances",
                                        .size = std::max<uint64_t>(splats.size(), 1) * sizeof(ProjectedSplat),
                                        .usage = gpu::BufferUsage::Vertex | gpu::BufferUsage::CopyDst});
  // A std::mutex cannot be moved, so it lives on the heap and lets the character itself move.
  cpu.guarded = std::make_unique<CpuCharacter::Guarded>();
  CpuState& state = cpu.guarded->state;
  // The spans are copied, so the caller may free its data after upload.
  state.splats.assign(splats.begin(), splats.end());
  state.influences.assign(influences.begin(), influences.end());
  state.palette.assign(c.bones_, Matrix4::identity());
  c.path_ = std::move(cpu);
  return c;
}

void SplatRenderer::prepare(const gpu::Queue& queue, const gpu::CommandEncoder& encoder,
                            GpuCharacter& character, const DrawParams& params) const {
  if (const auto* backend = std::get_if<compute::ComputeBackend>(&path_)) {
    if (const auto* c = std::get_if<compute::ComputeCharacter>(&character.path_)) {
      backend->prepare(queue, encoder, *c, character.splat_count_, params);
    }
    return;
  }
  auto* cpu = std::get_if<CpuCharacter>(&character.path_);
  if (!cpu) return;
  // Held through projection and the buffer write, because the scratch lists, palette and instance
  // count belong together.
  std::lock_guard lock(cpu->guarded->mutex);
  CpuState& state = cpu->guarded->state;
  const ProjectionInput input{params.model, params.view_projection, params.tint,
                              static_cast<float>(params.viewport[0]), static_cast<float>(params.viewport[1])};
  std::optional<SkinningInput> skinning;
  // No influences must mean no skinning at all. Passing an empty list instead would give every
  // splat zero weights, and project would cull them all.
  if (!state.influences.empty()) skinning = SkinningInput{state.influences, state.palette};
  const std::span<const ProjectedSplat> instances = state.scratch.project(input, state.splats, skinning);
  if (!instances.empty()) queue.write_buffer(cpu->instances, 0, std::as_bytes(instances));
  // Set even when nothing survived, so that draw does not repeat the last frame's count.
  state.instances = saturated(instances.size());
}

// Loads the colour and depth already in the targets, so splats go on top of earlier passes.
// Characters are drawn in the order given and null entries are skipped; sorting happens only
// within a character, so the caller decides the order between them.
void SplatRenderer::render(const gpu::CommandEncoder& encoder, const gpu::TextureView& color,
                           const gpu::TextureView& depth,
                           std::span<const GpuCharacter* const> characters) const {
  gpu::RenderPassDescriptor desc{
      .label = "viggle splats",
      .color_attachments = {{.view = color, .load_op = gpu::LoadOp::Load, .store_op = gpu::StoreOp::Store}}};
  if (depth) {
    desc.depth_stencil_attachment = gpu::RenderPassDepthStencilAttachment{
        .view = depth, .depth_ops = gpu::DepthOperations{.load_op = gpu::LoadOp::Load, .store_op = gpu::StoreOp::Store}};
  }
  gpu::RenderPassEncoder pass = encoder.begin_render_pass(desc);
  for (const GpuCharacter* character : characters) {
    if (character) draw(pass, *character);
  }
  pass.end();
}

void SplatRenderer::draw(gpu::RenderPassEncoder& pass, const GpuCharacter& character) const {
  if (character.splat_count_ == 0) return;
  if (const auto* backend = std::get_if<compute::ComputeBackend>(&path_)) {
    if (const auto* c = std::get_if<compute::ComputeCharacter>(&character.path_)) backend->draw(pass, *c);
    return;
  }
  const auto* cpu = std::get_if<CpuCharacter>(&character.path_);
  if (!cpu) return;
  // The lock covers only the copy of the count, not the recording of the draw.
  uint32_t instances = 0;
  {
    std::lock_guard lock(cpu->guarded->mutex);
    instances = cpu->guarded->state.instances;
  }
  if (instances == 0) return;
  pass.set_pipeline(std::get<gpu::RenderPipeline>(path_));
  pass.set_vertex_buffer(0, cpu->instances);
  // Four strip vertices make one quad per splat, and the instances run in the far-to-near order
  // that project left in the buffer.
  pass.draw(4, instances);
}

}  // namespace splats::render
