/*
 * Projects, sorts and draws a character's splats on the GPU. ComputeBackend holds the pipelines
 * and layouts for a device; upload() turns packed splats into buffers and bind groups, prepare()
 * records the projection and then each sort step in one compute pass, and draw() renders from the
 * projected splats and the sorted order without vertex buffers. prepare() therefore has to be
 * recorded ahead of the render pass that calls draw(). The sort length is the padded count chosen
 * at upload, which sizes the order buffer, the dispatches and the instance count alike.
 */
#include "splats/render/compute.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <limits>

#include "splats/render/draw_state.h"
#include "splats/render/shaders.h"

namespace splats::render::compute {

namespace {

// Rounds up, so a count one above a full group gets a second group. The sum stays within 32 bits
// for padded counts, which padded_count caps at 2^31.
uint32_t workgroups(uint32_t padded) { return (padded + kWorkgroupSize - 1) / kWorkgroupSize; }

gpu::BindGroupLayoutEntry buffer_entry(uint32_t binding, gpu::ShaderStage stage,
                                       gpu::BufferBindingType type) {
  return {binding, stage, gpu::BufferBindingLayout{.type = type}};
}

// The buffer must be mapped for the call. The bytes are copied out so that the caller can unmap
// straight afterwards, and T has to be trivially copyable.
template <class T>
std::vector<T> mapped_copy(const gpu::Buffer& buffer, std::size_t count) {
  std::vector<T> out(count);
  if (count > 0) std::memcpy(out.data(), buffer.mapped_range().data(), count * sizeof(T));
  return out;
}

}  // namespace

// The fourth colour component travels in the fourth slot of the position; the fourth slots of
// scale and colour are filled with the constants 0 and 1.
GpuSplat gpu_splat(const Splat& s) {
  return {{s.position.x, s.position.y, s.position.z, s.color[3]},
          s.rotation,
          {s.scale.x, s.scale.y, s.scale.z, 0},
          {s.color[0], s.color[1], s.color[2], 1}};
}

GpuInfluence gpu_influence(const Influences& influence) {
  return {{influence.bones[0], influence.bones[1], influence.bones[2], influence.bones[3]},
          influence.weights};
}

FrameUniform frame_uniform(const DrawParams& params, uint32_t count, bool skinned) {
  return {params.model,
          params.view_projection,
          params.tint,
          {static_cast<float>(params.viewport[0]), static_cast<float>(params.viewport[1])},
          count,
          skinned ? 1u : 0u};
}

// Both lists get at least one row, because WebGPU does not accept an empty storage binding. The
// flag is therefore taken from the input before padding: an unskinned character still carries one
// default influence row, and the shader must not mistake it for data.
Packed pack(std::span<const Splat> splats, std::span<const Influences> influences) {
  Packed p;
  p.skinned = !influences.empty();
  p.splats.resize(std::max<std::size_t>(splats.size(), 1));
  for (std::size_t i = 0; i < splats.size(); ++i) p.splats[i] = gpu_splat(splats[i]);
  p.influences.resize(std::max<std::size_t>(influences.size(), 1));
  for (std::size_t i = 0; i < influences.size(); ++i) p.influences[i] = gpu_influence(influences[i]);
  return p;
}

// The sort needs a power of two: 5 splats give 8, while 0 and 1 give 1. The rounding is done in 64
// bits because a count above 2^31 would round to 2^32, which a uint32_t can't hold; the cap brings
// it back to 2^31.
uint32_t padded_count(uint32_t splat_count) {
  if (splat_count < 2) return 1;
  return std::min(std::bit_ceil(uint64_t{splat_count}), uint64_t{1} << 31);
}

// Lists the compare distances of a bitonic sort in the order they must run. For 8 entries they are
// (2,1), (4,2), (4,1), (8,4), (8,2), (8,1); 2^k entries need k(k+1)/2 steps, and one entry needs
// none.
std::vector<SortStep> sort_steps(uint32_t padded) {
  std::vector<SortStep> steps;
  // The counters are 64 bits wide because doubling a 32-bit stage of 2^31 would wrap to 0 and the
  // loop would never end.
  for (uint64_t stage = 2; stage <= padded; stage *= 2) {
    for (uint64_t distance = stage / 2; distance >= 1; distance /= 2) {
      steps.push_back({static_cast<uint32_t>(stage), static_cast<uint32_t>(distance)});
    }
  }
  return steps;
}

// Rounds the size of a step up to a multiple of the device's uniform offset alignment, since
// dynamic offsets must be such multiples. With an alignment of 256 a step of up to 256 bytes takes
// 256. An alignment of 0 is treated as 1 to avoid dividing by zero.
uint32_t step_stride(uint32_t alignment) {
  const uint32_t a = std::max(alignment, 1u);
  return (static_cast<uint32_t>(sizeof(SortStep)) + a - 1) / a * a;
}

Layouts Layouts::create(const gpu::Device& device) {
  using gpu::BufferBindingType;
  using gpu::ShaderStage;
  Layouts l;
  // The binding numbers follow the order of compute_buffers in upload(): frame, splats,
  // influences, palette, projected, order. Shader, layout and that array have to change together.
  l.compute = device.create_bind_group_layout(
      {.label = "viggle splat compute",
       .entries = {buffer_entry(0, ShaderStage::Compute, BufferBindingType::Uniform),
                   buffer_entry(1, ShaderStage::Compute, BufferBindingType::ReadOnlyStorage),
                   buffer_entry(2, ShaderStage::Compute, BufferBindingType::ReadOnlyStorage),
                   buffer_entry(3, ShaderStage::Compute, BufferBindingType::ReadOnlyStorage),
                   buffer_entry(4, ShaderStage::Compute, BufferBindingType::Storage),
                   buffer_entry(5, ShaderStage::Compute, BufferBindingType::Storage)}});
  // The dynamic offset lets one bind group serve the whole sort: prepare() moves the offset to the
  // next step instead of needing a group per step.
  l.sort_step = device.create_bind_group_layout(
      {.label = "viggle splat sort step",
       .entries = {{0, ShaderStage::Compute,
                    gpu::BufferBindingLayout{.has_dynamic_offset = true, .min_binding_size = sizeof(SortStep)}}}});
  l.draw = device.create_bind_group_layout(
      {.label = "viggle splat draw",
       .entries = {buffer_entry(0, ShaderStage::Vertex, BufferBindingType::ReadOnlyStorage),
                   buffer_entry(1, ShaderStage::Vertex, BufferBindingType::ReadOnlyStorage)}});
  return l;
}

// Each buffer is bound whole, at the binding number equal to its position in the span, so the
// caller's order is part of the contract.
gpu::BindGroup bind_group(const gpu::Device& device, std::string label,
                          const gpu::BindGroupLayout& layout, std::span<const gpu::Buffer> buffers) {
  std::vector<gpu::BindGroupEntry> entries;
  for (std::size_t i = 0; i < buffers.size(); ++i) {
    entries.push_back({static_cast<uint32_t>(i), gpu::BufferBinding{buffers[i]}});
  }
  return device.create_bind_group({.label = std::move(label), .layout = layout, .entries = std::move(entries)});
}

// The palette was sized at upload for max(bones, 1) matrices, so the span must not be longer than
// that. An empty span leaves the previous matrices in place.
void ComputeCharacter::update_palette(const gpu::Queue& queue, std::span<const Matrix4> matrices) const {
  if (matrices.empty()) return;
  queue.write_buffer(palette, 0, std::as_bytes(matrices));
}

// Copies both result buffers into mappable ones, submits, and blocks until they can be read. The
// compute work must have been submitted on this queue beforehand, and splat_count must not exceed
// the number uploaded, or the copy would run past the projected buffer.
gpu::Result<ComputeResults> ComputeCharacter::read_results(const gpu::Device& device,
                                                           const gpu::Queue& queue,
                                                           uint32_t splat_count) const {
  const uint64_t projected_bytes = uint64_t{splat_count} * sizeof(ProjectedSplat);
  const uint64_t order_bytes = uint64_t{padded} * sizeof(OrderEntry);
  const auto readback = [&](uint64_t size) {
    // The minimum of 4 bytes keeps the buffer valid and mappable when there are no splats.
    return device.create_buffer({.label = "viggle compute readback",
                                 .size = std::max<uint64_t>(size, 4),
                                 .usage = gpu::BufferUsage::MapRead | gpu::BufferUsage::CopyDst});
  };
  const gpu::Buffer projected_copy = readback(projected_bytes);
  const gpu::Buffer order_copy = readback(order_bytes);
  const gpu::CommandEncoder encoder = device.create_command_encoder({.label = "viggle compute readback"});
  if (splat_count > 0) encoder.copy_buffer_to_buffer(projected, 0, projected_copy, 0, projected_bytes);
  encoder.copy_buffer_to_buffer(order, 0, order_copy, 0, order_bytes);
  queue.submit(encoder.finish());

  std::optional<std::string> failure;
  const auto map = [&](const gpu::Buffer& buffer) {
    bool mapped = false;
    // The callback writes to `mapped` and `failure` by reference, so it has to run before this
    // lambda returns; the blocking poll below is what makes it do so.
    buffer.map_async(gpu::MapMode::Read, 0, std::nullopt, [&](std::optional<gpu::Error> error) {
      mapped = !error;
      if (error && !failure) failure = error->message;
    });
    // The first message is the one kept. A poll error usually follows from what the callback
    // already reported, and overwriting would lose the cause.
    if (auto error = device.poll(true); error && !failure) failure = error->message;
    return mapped;
  };
  ComputeResults results;
  if (map(projected_copy)) {
    results.projected = mapped_copy<ProjectedSplat>(projected_copy, splat_count);
    projected_copy.unmap();
  }
  if (map(order_copy)) {
    results.order = mapped_copy<OrderEntry>(order_copy, padded);
    order_copy.unmap();
  }
  // Checked after both buffers were tried, so one failed mapping discards the other's data too and
  // the caller never gets half a result.
  if (failure) return gpu::Error{"reading back the compute results: " + *failure};
  return results;
}

ComputeBackend ComputeBackend::create(const gpu::Device& device, gpu::TextureFormat color,
                                      std::optional<gpu::TextureFormat> depth) {
  ComputeBackend b;
  b.layouts_ = Layouts::create(device);
  const gpu::ShaderModule compute = shader_module(device, "../splat_compute.wgsl", compute_source());
  // Projection and sort share this layout, so the bind groups set in prepare() stay valid when the
  // pipeline changes in the middle of the pass.
  const gpu::PipelineLayout compute_layout = device.create_pipeline_layout(
      {.label = "viggle splat compute", .bind_group_layouts = {b.layouts_.compute, b.layouts_.sort_step}});
  b.project_ = device.create_compute_pipeline(
      {.label = "project", .layout = compute_layout, .module = compute, .entry_point = "project"});
  b.sort_ = device.create_compute_pipeline(
      {.label = "sort", .layout = compute_layout, .module = compute, .entry_point = "sort"});

  const gpu::ShaderModule draw = shader_module(device, "viggle splat draw", draw_source());
  b.draw_ = device.create_render_pipeline({
      .label = "viggle splat draw",
      .layout = device.create_pipeline_layout(
          {.label = "viggle splat draw", .bind_group_layouts = {b.layouts_.draw}}),
      .vertex = {.module = draw, .entry_point = "vertex"},
      .primitive = {.topology = gpu::PrimitiveTopology::TriangleList, .cull_mode = gpu::CullMode::None},
      .depth_stencil = splat_depth_state(depth),
      .fragment = gpu::FragmentState{.module = draw, .entry_point = "fragment", .targets = {splat_color_target(color)}},
  });
  // upload() spaces the steps by this stride and prepare() computes offsets with it, so a
  // character must be used with the backend that uploaded it.
  b.stride_ = step_stride(device.limits().min_uniform_buffer_offset_alignment);
  return b;
}

ComputeCharacter ComputeBackend::upload(const gpu::Device& device, std::span<const Splat> splats,
                                        std::span<const Influences> influences, uint32_t bones,
                                        uint32_t padded) const {
  return upload(device, pack(splats, influences), bones, padded);
}

ComputeCharacter ComputeBackend::upload(const gpu::Device& device, const Packed& packed,
                                        uint32_t bones, uint32_t padded) const {
  using gpu::BufferUsage;
  ComputeCharacter c;
  c.padded = std::max(padded, 1u);
  c.skinned = packed.skinned;
  const std::vector<SortStep> steps = sort_steps(c.padded);
  c.steps = static_cast<uint32_t>(steps.size());

  // Identity matrices leave the splats in their bind positions until update_palette() is called,
  // and there is at least one so that the binding is not empty.
  const std::vector<Matrix4> identity(std::max(bones, 1u), Matrix4::identity());
  // Each step sits at the start of its own stride, with zeros in between. One stride is reserved
  // even when there are no steps, because the sort group is bound for the projection as well.
  std::vector<std::byte> step_bytes(std::max<std::size_t>(steps.size(), 1) * stride_);
  for (std::size_t j = 0; j < steps.size(); ++j) std::memcpy(&step_bytes[j * stride_], &steps[j], sizeof(SortStep));

  c.frame = device.create_buffer({.label = "viggle splat frame",
                                  .size = sizeof(FrameUniform),
                                  .usage = BufferUsage::Uniform | BufferUsage::CopyDst});
  c.palette = device.create_buffer_init({.label = "viggle palette",
                                         .contents = gpu::bytes_of(identity),
                                         .usage = BufferUsage::Storage | BufferUsage::CopyDst});
  c.projected = device.create_buffer({.label = "viggle projected splats",
                                      .size = uint64_t{packed.splats.size()} * sizeof(ProjectedSplat),
                                      .usage = BufferUsage::Storage | BufferUsage::CopySrc});
  c.order = device.create_buffer({.label = "viggle splat order",
                                  .size = uint64_t{c.padded} * sizeof(OrderEntry),
                                  .usage = BufferUsage::Storage | BufferUsage::CopySrc});
  // The character stores no handle to the splat, influence and step buffers; it reaches them
  // through its bind groups alone.
  const gpu::Buffer splat_buffer = device.create_buffer_init(
      {.label = "viggle splats", .contents = gpu::bytes_of(packed.splats), .usage = BufferUsage::Storage});
  const gpu::Buffer influence_buffer = device.create_buffer_init(
      {.label = "viggle influences", .contents = gpu::bytes_of(packed.influences), .usage = BufferUsage::Storage});
  const gpu::Buffer step_buffer = device.create_buffer_init(
      {.label = "viggle sort steps", .contents = step_bytes, .usage = BufferUsage::Uniform});

  const gpu::Buffer compute_buffers[] = {c.frame, splat_buffer, influence_buffer, c.palette, c.projected, c.order};
  c.compute_group = bind_group(device, "viggle splat compute", layouts_.compute, compute_buffers);
  // The bound size is a single step, not the whole buffer, since the dynamic offset is added on
  // top and the range must still end inside the buffer.
  c.sort_group = device.create_bind_group(
      {.label = "viggle sort step",
       .layout = layouts_.sort_step,
       .entries = {{0, gpu::BufferBinding{.buffer = step_buffer, .offset = 0, .size = sizeof(SortStep)}}}});
  const gpu::Buffer draw_buffers[] = {c.projected, c.order};
  c.draw_group = bind_group(device, "viggle splat draw", layouts_.draw, draw_buffers);
  return c;
}

// Queue writes take effect before command buffers submitted later. Preparing one character twice
// ahead of a single submit would thus run both passes with the second frame's values.
void ComputeBackend::prepare(const gpu::Queue& queue, const gpu::CommandEncoder& encoder,
                             const ComputeCharacter& character, uint32_t splat_count,
                             const DrawParams& params) const {
  const FrameUniform frame = frame_uniform(params, splat_count, character.skinned);
  queue.write_buffer(character.frame, 0, gpu::bytes_of(frame));
  gpu::ComputePassEncoder pass = encoder.begin_compute_pass({.label = "viggle splat project and sort"});
  const uint32_t zero = 0;
  pass.set_bind_group(0, character.compute_group);
  // The projection has no step to read, but the shared pipeline layout includes group 1, so a
  // group must be bound before the first dispatch.
  pass.set_bind_group(1, character.sort_group, std::span(&zero, 1));
  pass.set_pipeline(project_);
  // Covers the padded count rather than splat_count, so the entries that merely fill up the power
  // of two get an invocation too.
  pass.dispatch_workgroups(workgroups(character.padded));
  pass.set_pipeline(sort_);
  // The steps must run in list order, as each one relies on the partial order left by the one
  // before. Separate dispatches make the writes of one step visible to the next.
  for (uint32_t j = 0; j < character.steps; ++j) {
    const uint64_t at = uint64_t{j} * stride_;
    const uint32_t offset = at > std::numeric_limits<uint32_t>::max() ? 0 : static_cast<uint32_t>(at);
    pass.set_bind_group(1, character.sort_group, std::span(&offset, 1));
    pass.dispatch_workgroups(workgroups(character.padded));
  }
  pass.end();
}

void ComputeBackend::draw(gpu::RenderPassEncoder& pass, const ComputeCharacter& character) const {
  pass.set_pipeline(draw_);
  pass.set_bind_group(0, character.draw_group);
  // Six vertices make the two triangles of a splat's quad. There is an instance for each padded
  // entry, so the filler entries are drawn as well and the shader has to make them vanish.
  pass.draw(6, character.padded);
}

}  // namespace splats::render::compute
