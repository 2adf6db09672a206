// Stencil configurations, blend factors, the pipeline cache's ageing and the uniform
// storage, on the recording fake backend.

#include <gtest/gtest.h>

#include <bit>
#include <cstring>

#include "canvas/gpu_pipelines.h"
#include "canvas/gpu_uniforms.h"
#include "gpu/testing.h"

namespace gpu_pipelines_test {

namespace {

using canvas::PipelineCache;
using canvas::PipelineResources;
using canvas::PipelineState;
using canvas::StencilState;
using gpu::CompareFunction;
using gpu::StencilOperation;

// Tests compare exact call counts in the device's trace, so each one asks for a device of its own
// instead of sharing a recording.
gpu::testing::Headless fake() {
  auto h = gpu::testing::headless(gpu::Backend::Fake);
  EXPECT_TRUE(h.ok()) << h.error();
  return *h;
}

TEST(CanvasStencil, ConfigurationsCountWindingsAndColourOnce) {
  // Front faces add one and back faces subtract one, so a pixel covered by one of each returns to
  // 0. Wrapping makes the order irrelevant: in an 8-bit stencil a back face drawn first takes 0 to
  // 255 and the following front face brings it back to 0, where clamping would end at 1.
  const StencilState winding = canvas::winding_stencil();
  EXPECT_EQ(winding.front.pass, StencilOperation::IncrementWrap);
  EXPECT_EQ(winding.back.pass, StencilOperation::DecrementWrap);
  EXPECT_EQ(winding.front.compare, CompareFunction::Always);
  EXPECT_EQ(winding.front.fail, StencilOperation::Keep);

  // The first fragment at a pixel finds the reference value, draws and raises the count, so a
  // second fragment of the same stroke no longer compares equal. That is what keeps a
  // self-crossing translucent stroke from blending twice.
  const StencilState base = canvas::stroke_base_stencil();
  EXPECT_EQ(base.front, base.back);
  EXPECT_EQ(base.front.compare, CompareFunction::Equal);
  EXPECT_EQ(base.front.pass, StencilOperation::IncrementClamp);
  EXPECT_EQ(canvas::stroke_edge_stencil().front.pass, StencilOperation::Keep);
  // All three outcomes write zero, so the count goes away whether the fragment passes or fails.
  const StencilState clear = canvas::stroke_clear_stencil();
  EXPECT_EQ(clear.back.fail, StencilOperation::Zero);
  EXPECT_EQ(clear.back.depth_fail, StencilOperation::Zero);
  EXPECT_EQ(clear.back.pass, StencilOperation::Zero);

  // The fill rule picks the mask of the fringe and the cover.
  EXPECT_EQ(canvas::fringe_stencil(canvas::fill_rule_mask(true)).read_mask, 0xFFu);
  // The mask turns one count into either fill rule. A count of 2 is non-zero under 0xFF, hence
  // inside, but 2 & 0x01 is 0, hence outside; a count of 3 is inside under both.
  const StencilState cover = canvas::cover_stencil(canvas::fill_rule_mask(false));
  EXPECT_EQ(cover.read_mask, 0x01u);
  EXPECT_EQ(cover.write_mask, 0xFFFFFFFFu);  // zeroes the whole count
  EXPECT_EQ(cover.front.compare, CompareFunction::NotEqual);
  EXPECT_EQ(cover.front.pass, StencilOperation::Zero);
  EXPECT_EQ(canvas::pass_through_stencil(), (StencilState{}));
}

TEST(CanvasBlend, EveryCanvasFactorMapsToTheGpuFactorOfTheSameMeaning) {
  using F = gpu::BlendFactor;
  // The position in the table is the number handed to gpu_blend_factor, so the order matters: 6
  // has to give SrcAlpha.
  const F expected[] = {F::Zero,     F::One,         F::Src,      F::OneMinusSrc,
                        F::Dst,      F::OneMinusDst, F::SrcAlpha, F::OneMinusSrcAlpha,
                        F::DstAlpha, F::OneMinusDstAlpha, F::SrcAlphaSaturated};
  for (uint8_t i = 0; i < 11; ++i) EXPECT_EQ(canvas::gpu_blend_factor(i), expected[i]) << int(i);
  // Four different factors are used so that swapping any two of them, such as colour and alpha or
  // source and destination, fails a check below.
  const gpu::BlendState b = canvas::gpu_blend({F::SrcAlpha, F::One, F::Zero, F::OneMinusDst});
  EXPECT_EQ(b.color.src_factor, F::SrcAlpha);
  EXPECT_EQ(b.color.dst_factor, F::One);
  EXPECT_EQ(b.alpha.src_factor, F::Zero);
  EXPECT_EQ(b.alpha.dst_factor, F::OneMinusDst);
  EXPECT_EQ(b.color.operation, gpu::BlendOperation::Add);
  EXPECT_EQ(b.alpha.operation, gpu::BlendOperation::Add);
}

TEST(CanvasPipelineCache, EqualStatesShareAPipelineAndEveryFieldSeparates) {
  auto gpu = fake();
  const PipelineResources resources{gpu.device, {}, {}};
  PipelineCache cache;
  PipelineState a;
  const gpu::RenderPipeline first = cache.select(resources, a);
  // The second select must be answered from the cache: the same pipeline comes back and the trace
  // still holds a single creation.
  EXPECT_EQ(cache.select(resources, a), first);
  EXPECT_EQ(gpu.device.trace().count(gpu::CallKind::CreateRenderPipeline), 1u);

  PipelineState b = a;
  b.stencil = canvas::cover_stencil(0x01);
  // Copied from b rather than a, so the two differ only in the argument to cover_stencil. The key
  // therefore has to compare what is inside the stencil state, not just whether one is set.
  PipelineState c = b;
  c.stencil = canvas::cover_stencil(0xFF);
  PipelineState d = a;
  d.render_to_texture = true;
  PipelineState e = a;
  e.shader_type = 4;
  PipelineState f = a;
  f.blend = canvas::kReplaceBlend;
  for (const PipelineState& s : {b, c, d, e, f}) cache.select(resources, s);
  // The plain state plus five variants. A field left out of the comparison would merge two of them
  // and give a smaller number.
  EXPECT_EQ(cache.size(), 6u);
}

TEST(CanvasPipelineCache, APipelineIdle255FlushesStaysAnd256RemovesIt) {
  auto gpu = fake();
  const PipelineResources resources{gpu.device, {}, {}};
  PipelineCache cache;
  PipelineState used, idle;
  idle.cull_mode = gpu::CullMode::Back;
  cache.select(resources, idle);
  cache.select(resources, used);
  cache.age();  // the frame both were selected in
  // Selecting resets the idle count and age() raises it by one, so the used pipeline swings
  // between 0 and 1. The other had 1 after its own frame and gains one per round, reaching 1 + 255
  // = 256 here.
  for (int frame = 1; frame <= 255; ++frame) {
    cache.select(resources, used);
    cache.age();
  }
  // Fatal, because the pointer is dereferenced on the next line. Looking an entry up must not
  // count as a use, or the count read there would already have been reset.
  ASSERT_NE(cache.find(idle), nullptr);
  EXPECT_EQ(cache.find(idle)->idle, 256u);
  EXPECT_EQ(cache.find(used)->idle, 1u);
  cache.select(resources, used);
  // The entry standing at 256 is dropped by the next ageing, its 256th flush without use.
  cache.age();
  EXPECT_EQ(cache.find(idle), nullptr);
  EXPECT_NE(cache.find(used), nullptr);
}

// All words but one stay zero, so two blocks are equal exactly when the bits of their values are.
// The bit cast keeps the sign of -0.0f, which a numeric conversion to an integer would lose.
canvas::UniformWords block_of(float value) {
  canvas::UniformWords words{};
  words[42] = std::bit_cast<uint32_t>(value);
  return words;
}

TEST(CanvasUniforms, StrideFollowsTheAlignment) {
  // The stride is the block size rounded up to a multiple of the alignment. Alignment 1 shows the
  // bare size of 224 bytes; 32 divides it, since 7 * 32 = 224, while 64 needs 4 * 64 = 256.
  EXPECT_EQ(canvas::UniformStorage(256).stride(), 256u);
  EXPECT_EQ(canvas::UniformStorage(64).stride(), 256u);
  EXPECT_EQ(canvas::UniformStorage(32).stride(), 224u);
  EXPECT_EQ(canvas::UniformStorage(1).stride(), 224u);
  EXPECT_EQ(canvas::UniformStorage(512).stride(), 512u);
}

TEST(CanvasUniforms, BitIdenticalBlocksShareASlotAndSignedZerosDoNot) {
  auto gpu = fake();
  canvas::UniformStorage storage(256);
  const auto a = storage.add(gpu.device, block_of(0.0f));
  const auto b = storage.add(gpu.device, block_of(1.5f));
  const auto c = storage.add(gpu.device, block_of(0.0f));
  // As floats 0.0f and -0.0f compare equal, so a float comparison would return offset 0 here.
  // Comparing bits makes it the third distinct block, at 2 * 256 = 512.
  const auto d = storage.add(gpu.device, block_of(-0.0f));
  EXPECT_EQ(a.offset, 0u);
  EXPECT_EQ(b.offset, 256u);
  EXPECT_EQ(c.offset, 0u);
  EXPECT_EQ(d.offset, 512u);
  storage.upload(gpu.queue);
  const auto writes = gpu.device.trace().of(gpu::CallKind::WriteBuffer);
  ASSERT_EQ(writes.size(), 1u);
  // Four blocks were added but one was a repeat, so three strides go out in one write.
  EXPECT_EQ(writes[0].size, 3u * 256u);
  // The staging is emptied: the next block starts over at offset 0.
  EXPECT_EQ(storage.add(gpu.device, block_of(1.5f)).offset, 0u);
}

TEST(CanvasUniforms, The1025thBlockOpensASecondBufferAtOffsetZero) {
  auto gpu = fake();
  canvas::UniformStorage storage(256);
  // Each value differs from the others, so no block is shared and the offsets run up to 1023 *
  // 256. That fills the buffer: 1024 * 256 = 262144 bytes. The 5000 added later lies outside this
  // range and is new as well.
  for (int i = 0; i < 1024; ++i) {
    const auto slot = storage.add(gpu.device, block_of(static_cast<float>(i)));
    ASSERT_EQ(slot.buffer, 0u);
    ASSERT_EQ(slot.offset, static_cast<uint32_t>(i) * 256u);
  }
  EXPECT_EQ(gpu.device.trace().count(gpu::CallKind::CreateBuffer, "Fragment Uniform Buffer"), 1u);
  const auto slot = storage.add(gpu.device, block_of(5000.0f));
  EXPECT_EQ(slot.buffer, 1u);
  EXPECT_EQ(slot.offset, 0u);
  const auto buffers = gpu.device.trace().of(gpu::CallKind::CreateBuffer);
  ASSERT_EQ(buffers.size(), 2u);
  EXPECT_EQ(buffers[1].label, "Fragment Uniform Buffer");
  EXPECT_EQ(buffers[1].size, 262144u);
  storage.upload(gpu.queue);
  const auto writes = gpu.device.trace().of(gpu::CallKind::WriteBuffer);
  ASSERT_EQ(writes.size(), 2u);
  EXPECT_EQ(writes[0].size, 262144u);
  // Only the filled part of a buffer is written: one stride here, although the second buffer is as
  // large as the first.
  EXPECT_EQ(writes[1].size, 256u);
}

}  // namespace

}  // namespace gpu_pipelines_test
