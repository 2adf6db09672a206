/*
 * Checks the splat shader sources in two ways: each entry point goes through the GLSL checker, and
 * clip_scale from the draw source is run on a headless device over a few alphas. The second test
 * reads the results back from the buffer that held the inputs.
 */
#include "splats/render/shaders.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "gpu/testing.h"

namespace shaders_test {

namespace {

using gpu::ShaderStage;
using namespace splats::render;

TEST(SplatShaders, EveryEntryPointPassesTheChecker) {
  const struct {
    std::string source;
    ShaderStage stage;
    const char* entry;
  } entries[] = {
      {instanced_draw_source(), ShaderStage::Vertex, "vertex"},
      {instanced_draw_source(), ShaderStage::Fragment, "fragment"},
      {draw_source(), ShaderStage::Vertex, "vertex"},
      {draw_source(), ShaderStage::Fragment, "fragment"},
      {compute_source(), ShaderStage::Compute, "project"},
      {compute_source(), ShaderStage::Compute, "sort"},
  };
  // An empty string means the checker had no complaint.
  for (const auto& e : entries) EXPECT_EQ(gpu::testing::check_glsl(e.source, e.stage, e.entry), "") << e.entry;
}

// The quad scale as the draw shaders compute it, run in a compute shader.
TEST(SplatShaders, ClipScaleShrinksTheQuadsOfFaintSplats) {
  auto h = gpu::testing::headless();
  ASSERT_TRUE(h.ok()) << h.error();
  // Appends a compute stage that replaces each value with its clip_scale, so the function under
  // test is the very text the draw uses. The #ifdef keeps this main out of the other stages.
  const std::string source = instanced_draw_source() + R"(
#ifdef DOVR_COMPUTE
layout(local_size_x = 1) in;
layout(std430, binding = 0) buffer Values { float values[]; };
void main() { values[gl_GlobalInvocationID.x] = clip_scale(values[gl_GlobalInvocationID.x]); }
#endif
)";
  ASSERT_EQ(gpu::testing::check_glsl(source, ShaderStage::Compute), "");
  const gpu::Device& device = h->device;
  const gpu::BindGroupLayout layout = device.create_bind_group_layout(
      {.entries = {{0, ShaderStage::Compute, gpu::BufferBindingLayout{.type = gpu::BufferBindingType::Storage}}}});
  const gpu::ComputePipeline pipeline = device.create_compute_pipeline(
      {.layout = device.create_pipeline_layout({.bind_group_layouts = {layout}}),
       .module = shader_module(device, "clip scale", source)});
  const float alphas[] = {1.0f, 0.5f, 0.01f, 1.0f / 255, 0.0f};
  const gpu::Buffer values = device.create_buffer_init(
      {.contents = std::as_bytes(std::span(alphas)), .usage = gpu::BufferUsage::Storage | gpu::BufferUsage::CopySrc});
  const gpu::CommandEncoder encoder = device.create_command_encoder();
  {
    // The pass goes out of scope with this block, before the encoder is finished.
    gpu::ComputePassEncoder pass = encoder.begin_compute_pass();
    pass.set_pipeline(pipeline);
    pass.set_bind_group(0, device.create_bind_group({.layout = layout, .entries = {{0, gpu::BufferBinding{values}}}}));
    // With a local size of 1, five workgroups are one invocation per alpha.
    pass.dispatch_workgroups(5);
  }
  h->queue.submit(encoder.finish());
  const auto bytes = gpu::testing::read_buffer(device, values);
  ASSERT_EQ(bytes.size(), sizeof(alphas));
  float scales[5];
  std::memcpy(scales, bytes.data(), sizeof(scales));
  EXPECT_EQ(scales[0], 1.0f);
  EXPECT_EQ(scales[1], 1.0f);  // sqrt(ln 127.5) / 2 is above 1
  // sqrt(ln(0.01 * 255)) / 2 = sqrt(0.936) / 2 = 0.484.
  EXPECT_NEAR(scales[2], 0.484f, 0.001f);
  // 255 * alpha is 1 here and its logarithm 0, up to rounding.
  EXPECT_NEAR(scales[3], 0.0f, 1e-3f);
  // Zero has no finite logarithm, yet the scale must come out as exactly 0.
  EXPECT_EQ(scales[4], 0.0f);
  EXPECT_TRUE(h->errors->empty()) << h->errors->front();
}

}  // namespace

}  // namespace shaders_test
