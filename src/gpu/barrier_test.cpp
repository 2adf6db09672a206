// Dispatches of one compute pass run in order, each seeing every write of the one before,
// across workgroups; a draw after the pass sees them too.

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "gpu/gpu.h"
#include "gpu/testing.h"

namespace barrier_test {

namespace {

using namespace gpu;

// Step k copies half (k mod 2) into the other half, each value taken from 300 places on
// and raised by one; after K steps every value is K only if each step saw all of the last.
constexpr const char* kChain = R"(#version 450 core
layout(local_size_x = 256) in;
layout(std430, binding = 0) buffer Values { uint values[]; };
layout(std140, binding = 8) uniform Step { uint source_half; } step_params;
void main() {
  uint n = uint(values.length()) / 2u;
  uint i = gl_GlobalInvocationID.x;
  if (i >= n) return;
  uint source = step_params.source_half * n;
  uint target = n - source;
  values[target + i] = values[source + (i + 300u) % n] + 1u;
}
)";

TEST(GpuBarrier, EachDispatchSeesTheWritesOfTheOneBefore) {
  auto h = gpu::testing::headless();
  ASSERT_TRUE(h.ok()) << h.error();
  const Device& device = h->device;
  const BindGroupLayout values_layout = device.create_bind_group_layout(
      {.entries = {{0, ShaderStage::Compute, BufferBindingLayout{.type = BufferBindingType::Storage}}}});
  const BindGroupLayout step_layout = device.create_bind_group_layout(
      {.entries = {{0, ShaderStage::Compute, BufferBindingLayout{.has_dynamic_offset = true, .min_binding_size = 4}}}});
  const ComputePipeline pipeline = device.create_compute_pipeline(
      {.label = "chain",
       .layout = device.create_pipeline_layout({.bind_group_layouts = {values_layout, step_layout}}),
       .module = device.create_shader_module({.label = "chain", .source = kChain})});
  constexpr uint32_t n = 1024;  // four workgroups per dispatch
  constexpr uint32_t steps = 40;
  const Buffer values = device.create_buffer(
      {.label = "values", .size = 2 * n * 4, .usage = BufferUsage::Storage | BufferUsage::CopySrc});
  std::vector<uint32_t> params(2 * 64, 0);  // two 256-byte blocks: source half 0, then 1
  params[64] = 1;
  const Buffer step_buffer = device.create_buffer_init(
      {.label = "steps", .contents = bytes_of(params), .usage = BufferUsage::Uniform});
  const BindGroup values_group =
      device.create_bind_group({.layout = values_layout, .entries = {{0, BufferBinding{values}}}});
  const BindGroup step_group = device.create_bind_group(
      {.layout = step_layout, .entries = {{0, BufferBinding{.buffer = step_buffer, .size = 4}}}});
  const CommandEncoder encoder = device.create_command_encoder();
  {
    ComputePassEncoder pass = encoder.begin_compute_pass({.label = "chain"});
    pass.set_pipeline(pipeline);
    pass.set_bind_group(0, values_group);
    for (uint32_t k = 0; k < steps; ++k) {
      const uint32_t offset = (k % 2) * 256;
      pass.set_bind_group(1, step_group, std::span(&offset, 1));
      pass.dispatch_workgroups(n / 256);
    }
  }
  h->queue.submit(encoder.finish());
  const auto bytes = gpu::testing::read_buffer(device, values);
  ASSERT_EQ(bytes.size(), 2 * n * 4);
  std::vector<uint32_t> out(2 * n);
  std::memcpy(out.data(), bytes.data(), bytes.size());
  // After an even number of steps the last one wrote half 0.
  for (uint32_t i = 0; i < n; ++i) ASSERT_EQ(out[i], steps) << i;
  for (uint32_t i = 0; i < n; ++i) ASSERT_EQ(out[n + i], steps - 1) << i;
  EXPECT_TRUE(h->errors->empty()) << h->errors->front();
}

}  // namespace

}  // namespace barrier_test
