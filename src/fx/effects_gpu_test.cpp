/*
 * Tests the effects' GPU side at three levels: the generated shader text and noise as plain
 * values, the calls a frame records on a fake device, and the pixels and counters a rendering
 * device produces. Small helpers build a fixed camera and fixed instances, so that two renders
 * differ only in what a test changes. The recording tests clear the call trace before each draw,
 * whereas the statistics run on through a whole test. The pixel tests compare frames byte for byte
 * with one that holds no effects.
 */
#include "fx/effects_gpu.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <vector>

#include "fx/effects.h"
#include "gpu/testing.h"
#include "math/matrix.h"

namespace effects_gpu_test {

namespace {

using fx::EffectsGpu;
using fx::SpriteInstance;
using fx::VolumeInstance;

// The near and far planes of 1 and 9000 have to match those of make_globals; the scene depth test
// below computes with the same pair.
frame::View view_at(vector::Vector eye, vector::Vector target, uint32_t width, uint32_t height) {
  frame::View view;
  view.view_projection = matrix::mul(
      matrix::Matrix4::perspective(0.9f, float(width) / float(height), 1.0f, 9000.0f),
      matrix::Matrix4::look_at(eye, target, {0, 0, 1}));
  view.size = {width, height};
  view.eye = {eye.x, eye.y, eye.z};
  view.target = {target.x, target.y, target.z};
  return view;
}

// The camera stands at (0, 0, 2) and looks along +x, so points with positive x are ahead and those
// with negative x behind. The clock is fixed at 1.5, which keeps animated effects the same from
// run to run.
fx::Globals globals_at(uint32_t width, uint32_t height) {
  return fx::make_globals(view_at({0, 0, 2}, {10, 0, 2}, width, height), 1.5f, {});
}

// Place and size are the only things that vary; the remaining values are constants shared by all
// the sprite tests.
SpriteInstance halo(vector::Vector at, float size) {
  return {{at.x, at.y, at.z, size}, {0, 0, 0, 0}, {1.5f, 1.2f, 0.6f, 0.0f}, {1, 0, 0.3f, 2.0f}};
}

// With a = 40, d is (0.18 * 60 + 6) * 1.6 = 26.88, the fourth vector starts with 0.9 * 40 + 8 =
// 44, and the last one is {-6, 60, 26.88, 26.88}.
VolumeInstance pyre(vector::Vector at) {
  const float a = 40.0f;
  const float d = (0.18f * 1.5f * a + 6.0f) * 1.6f;
  return {{at.x, at.y, at.z, 0}, {0, 0, 1, a}, {6, 0.18f, 1.3f, 0}, {0.9f * a + 8, 0, 1, 0},
          {-6, 1.5f * a, d, d}};
}

// ---- Shader text ------------------------------------------------------------------------

TEST(FxShaderText, PaceColoursAreWrittenInTheirShortestForm) {
  // Whole numbers must keep their .0, and 0.32f must not spill its binary digits. The exact match
  // also pins the separators and the closing newline.
  EXPECT_EQ(fx::gpu::flame_constants(),
            "const vec3 PACE_COLORS[4] = vec3[4](vec3(1.0, 0.32, 0.06), vec3(1.0, 0.86, 0.12), "
            "vec3(0.18, 1.0, 0.3), vec3(0.1, 0.45, 1.0));\n");
}

TEST(FxShaderText, AssemblyPutsTheVersionFirstThenThePieces) {
  const std::string text = fx::gpu::assemble(false, "SOURCE");
  // Searching backwards from position 0 can match only at the start, so this is a prefix test.
  EXPECT_EQ(text.rfind("#version 450\n", 0), 0u);
  const auto prelude = text.find("uniform Globals");
  const auto colours = text.find("PACE_COLORS[4]");
  const auto tally = text.find("void tally(uint slot, uint amount) {}");
  // A missing stub would give npos, the largest value, and slip through the comparison with the
  // colours; hence the separate check. A missing prelude or colour table fails the comparisons by
  // itself.
  ASSERT_NE(tally, std::string::npos);
  EXPECT_LT(prelude, colours);
  EXPECT_LT(colours, tally);
  EXPECT_EQ(text.substr(text.size() - 6), "SOURCE");
  // The pair shows that atomics come from the counting chunk alone, so the plain variant carries
  // no counting cost.
  EXPECT_NE(fx::gpu::assemble(true, "").find("atomicAdd"), std::string::npos);
  EXPECT_EQ(fx::gpu::assemble(false, "").find("atomicAdd"), std::string::npos);
}

// Two variants of two sources in two stages make eight checks. The checker returns its error text,
// so an empty string means success. The vertex stage matters for the counting variant too, because
// the chunk takes another branch there.
TEST(FxShaderText, EveryStageCompiles) {
  for (bool counting : {false, true}) {
    for (std::string_view source : {fx::gpu::volume_source(), fx::gpu::sprite_source()}) {
      const std::string text = fx::gpu::assemble(counting, source);
      for (auto stage : {gpu::ShaderStage::Vertex, gpu::ShaderStage::Fragment}) {
        const char* entry = stage == gpu::ShaderStage::Vertex ? "vertex" : "fragment";
        EXPECT_EQ(gpu::testing::check_glsl(text, stage, entry), "") << counting << entry;
      }
    }
  }
  // The composite is checked without assembly, the same way create hands it to the device.
  const std::string composite(fx::gpu::composite_source());
  EXPECT_EQ(gpu::testing::check_glsl(composite, gpu::ShaderStage::Vertex, "vertex"), "");
  EXPECT_EQ(gpu::testing::check_glsl(composite, gpu::ShaderStage::Fragment, "fragment"), "");
}

TEST(FxNoise, CellsHashTheirCoordinatesAndRepeat) {
  const std::vector<uint8_t> cells = fx::gpu::noise_cells();
  ASSERT_EQ(cells.size(), 262144u);
  // All terms of the hash are zero for cell (0, 0, 0), so its byte is exactly 0.
  EXPECT_EQ(cells[0], 0);
  // The texel at (x, y, z) is the hash of its cell; the hash itself repeats only through
  // the texture's wrap, so cell 64 samples cell 0 again.
  const auto at = [&](uint32_t x, uint32_t y, uint32_t z) { return cells[(z * 64 + y) * 64 + x]; };
  // Three different coordinates are used so that swapped axes would read another cell.
  EXPECT_EQ(at(5, 9, 33), uint8_t(std::lround(255 * fx::gpu::cell_hash(5, 9, 33))));
  bool varied = false;
  // One bright cell is enough to tell a filled volume from one left at or near zero.
  for (uint8_t c : cells) varied |= c > 200;
  EXPECT_TRUE(varied);
}

// The cases cover a remainder of 3 (479 + 1), a remainder of 1 (270 + 1), an exact division, and
// the sizes 0 and -5, which both end at the minimum of 1.
TEST(FxVolumeTarget, IsAQuarterOfTheScreenRoundedUp) {
  EXPECT_EQ(fx::gpu::reduced(1919.0f), 480u);
  EXPECT_EQ(fx::gpu::reduced(1081.0f), 271u);
  EXPECT_EQ(fx::gpu::reduced(0.0f), 1u);
  EXPECT_EQ(fx::gpu::reduced(-5.0f), 1u);
  EXPECT_EQ(fx::gpu::reduced(8.0f), 2u);
}

// ---- Recording (fake device) --------------------------------------------------------------

class FxRecording : public ::testing::Test {
 protected:
  // A fatal failure here keeps the test body from running, so no test goes on with a missing
  // device.
  void SetUp() override {
    auto h = gpu::testing::headless(gpu::Backend::Fake);
    ASSERT_TRUE(h.ok()) << h.error();
    gpu_ = *h;
    // The creation calls stay in the trace until the first draw clears it, which the label test
    // relies on.
    fx_ = EffectsGpu::create(gpu_.device, gpu::TextureFormat::Rgba8Unorm, false);
    const auto color = gpu_.device.create_texture(
        {.label = "color", .size = {64, 32, 1}, .usage = gpu::TextureUsage::RenderAttachment});
    const auto depth = gpu_.device.create_texture(
        {.label = "depth",
         .size = {64, 32, 1},
         .format = gpu::TextureFormat::Depth32Float,
         .usage = gpu::TextureUsage::RenderAttachment | gpu::TextureUsage::TextureBinding});
    targets_ = {color.create_view(), depth.create_view()};
  }

  void draw(const std::vector<VolumeInstance>& volumes, const std::vector<SpriteInstance>& sprites,
            uint32_t split, fx::Globals globals = globals_at(1919, 1081)) {
    // Call counts after this helper therefore cover one frame only, while fx_.stats() keeps adding
    // up.
    gpu_.device.trace().clear();
    const auto encoder = gpu_.device.create_command_encoder();
    fx_.draw(gpu_.device, gpu_.queue, encoder, targets_, globals, volumes, sprites, split);
    gpu_.queue.submit(encoder.finish());
  }

  // (instances, first instance) of every draw.
  std::vector<std::pair<uint32_t, uint32_t>> draws() const {
    std::vector<std::pair<uint32_t, uint32_t>> out;
    // Sprite draws have 6 vertices and are listed by instance count. Other draws are encoded as
    // vertices * 1000 + instances, so one volume shows as 36001 and the composite as 3001.
    for (const auto& call : gpu_.device.trace().of(gpu::CallKind::Draw)) {
      out.push_back({call.count == 6 ? call.instances : call.count * 1000 + call.instances,
                     call.first_instance});
    }
    return out;
  }

  gpu::testing::Headless gpu_;
  EffectsGpu fx_;
  fx::FxTargets targets_;
};

TEST_F(FxRecording, CreatesItsObjectsUnderTheirLabels) {
  const gpu::Trace& trace = gpu_.device.trace();
  for (const char* label : {"fx volume shader", "fx sprite shader", "fx composite shader"}) {
    EXPECT_EQ(trace.count(gpu::CallKind::CreateShaderModule, label), 1u) << label;
  }
  for (const char* label : {"fx volume pipeline", "fx sprite pipeline", "fx composite pipeline"}) {
    EXPECT_EQ(trace.count(gpu::CallKind::CreateRenderPipeline, label), 1u) << label;
  }
  EXPECT_EQ(trace.count(gpu::CallKind::CreateBuffer, "fx globals"), 1u);
  EXPECT_EQ(trace.count(gpu::CallKind::CreateBuffer, "fx counters"), 0u);
  // Without counting the buffer handle stays empty; with it, 8 slots of two 4-byte words make the
  // 64 bytes below.
  EXPECT_FALSE(fx_.counters());
  const auto counting = EffectsGpu::create(gpu_.device, gpu::TextureFormat::Rgba8Unorm, true);
  EXPECT_EQ(counting.counters().size(), 64u);
}

TEST_F(FxRecording, EmptyListsRecordNothing) {
  draw({}, {}, 0);
  const gpu::Trace& trace = gpu_.device.trace();
  EXPECT_EQ(trace.count(gpu::CallKind::BeginRenderPass), 0u);
  EXPECT_EQ(trace.count(gpu::CallKind::WriteBuffer), 0u);
  // No texture at all means that neither the volume target nor the noise is made before there is
  // something to draw.
  EXPECT_EQ(trace.count(gpu::CallKind::CreateTexture), 0u);
  EXPECT_EQ(fx_.stats().bytes, 0u);
  EXPECT_EQ(fx_.stats().draws, 0u);
  EXPECT_EQ(fx_.stats().binds, 0u);
}

TEST_F(FxRecording, TheSplitDecidesTheSpriteDraws) {
  const std::vector<SpriteInstance> five(5, halo({20, 0, 2}, 1));
  struct Case {
    uint32_t split;
    std::vector<std::pair<uint32_t, uint32_t>> draws;
  };
  // Splits of 0, 5 and 9 each give one draw of all five sprites: after the composite's place,
  // before it, and before it with the split clamped. Only 2 cuts the list, and its second draw
  // starts at instance 2.
  for (const Case& c : std::vector<Case>{{0, {{5, 0}}}, {5, {{5, 0}}}, {9, {{5, 0}}}, {2, {{2, 0}, {3, 2}}}}) {
    draw({}, five, c.split);
    EXPECT_EQ(draws(), c.draws) << c.split;
    EXPECT_EQ(gpu_.device.trace().count(gpu::CallKind::BeginRenderPass, "fx volume pass"), 0u);
  }
  // With volumes the composite sits at the split.
  draw({pyre({30, 0, 0})}, five, 2);
  EXPECT_EQ(draws(), (std::vector<std::pair<uint32_t, uint32_t>>{{36001, 0}, {2, 0}, {3001, 0}, {3, 2}}));
  draw({pyre({30, 0, 0})}, {}, 0);
  EXPECT_EQ(draws(), (std::vector<std::pair<uint32_t, uint32_t>>{{36001, 0}, {3001, 0}}));
  // The terms are the draws of each call in order: four sprite cases, then volumes with split
  // sprites, then a volume alone.
  EXPECT_EQ(fx_.stats().draws, 1u + 1 + 1 + 2 + 4 + 2);
}

TEST_F(FxRecording, VolumeTargetAndBindGroupAreKept) {
  draw({}, {halo({20, 0, 2}, 1)}, 0);
  // A frame with sprites alone still sizes the volume target: 1919 and 1081 reduce to 480 and 271.
  EXPECT_EQ(fx_.volume_size(), (std::pair<uint32_t, uint32_t>{480, 271}));
  EXPECT_EQ(fx_.stats().binds, 1u);
  EXPECT_EQ(gpu_.device.trace().count(gpu::CallKind::CreateTexture, "fx noise cells"), 1u);
  draw({}, {halo({20, 0, 2}, 1)}, 0);
  EXPECT_EQ(fx_.stats().binds, 1u);
  EXPECT_EQ(gpu_.device.trace().count(gpu::CallKind::CreateTexture), 0u);
  // A screen of 0 x 0 still gets a usable target of one texel.
  draw({}, {halo({20, 0, 2}, 1)}, 0, globals_at(0, 0));
  EXPECT_EQ(fx_.volume_size(), (std::pair<uint32_t, uint32_t>{1, 1}));
  // A new depth view is a new bind group.
  const auto depth = gpu_.device.create_texture(
      {.label = "depth 2", .size = {64, 32, 1}, .format = gpu::TextureFormat::Depth32Float,
       .usage = gpu::TextureUsage::RenderAttachment | gpu::TextureUsage::TextureBinding});
  targets_.depth = depth.create_view();
  draw({}, {halo({20, 0, 2}, 1)}, 0);
  EXPECT_EQ(fx_.stats().binds, 2u);
  // Each of the four draws writes 176 bytes of globals and one sprite of 64. The noise upload goes
  // to a texture and is not counted.
  EXPECT_EQ(fx_.stats().bytes, 4u * (176 + 64));
}

TEST_F(FxRecording, InstanceBuffersGrowToPowersOfTwo) {
  fx::InstanceBuffer buffer{"fx sprites"};
  fx::GpuStats stats;
  const std::vector<std::byte> bytes(4097);
  // The steps are the minimum size, one byte past it, a shorter list that must not shrink the
  // buffer, and an empty one that must change nothing.
  buffer.write(gpu_.device, gpu_.queue, std::span(bytes).first(1), stats);
  EXPECT_EQ(buffer.buffer.size(), 4096u);
  buffer.write(gpu_.device, gpu_.queue, bytes, stats);
  EXPECT_EQ(buffer.buffer.size(), 8192u);
  buffer.write(gpu_.device, gpu_.queue, std::span(bytes).first(100), stats);
  EXPECT_EQ(buffer.buffer.size(), 8192u);
  buffer.write(gpu_.device, gpu_.queue, {}, stats);
  EXPECT_EQ(buffer.buffer.size(), 8192u);
  EXPECT_EQ(stats.buffers, 2u);
  // The count is of the bytes handed over, not of the capacity created.
  EXPECT_EQ(stats.bytes, 1u + 4097 + 100);
}

// ---- Pixels (llvmpipe) ----------------------------------------------------------------

constexpr uint32_t kWidth = 128, kHeight = 72;

// Runs on the default backend and reads real pixels back, where the recording tests look only at
// calls.
class FxPixels : public ::testing::Test {
 protected:
  void SetUp() override {
    auto h = gpu::testing::headless();
    ASSERT_TRUE(h.ok()) << h.error();
    gpu_ = *h;
    color_ = gpu_.device.create_texture(
        {.label = "color",
         .size = {kWidth, kHeight, 1},
         .format = gpu::TextureFormat::Rgba8Unorm,
         .usage = gpu::TextureUsage::RenderAttachment | gpu::TextureUsage::CopySrc});
    depth_ = gpu_.device.create_texture(
        {.label = "depth",
         .size = {kWidth, kHeight, 1},
         .format = gpu::TextureFormat::Depth32Float,
         .usage = gpu::TextureUsage::RenderAttachment | gpu::TextureUsage::TextureBinding});
  }
  void TearDown() override {
    // Device errors are collected on the side, so a test whose pixels happen to match still fails
    // if the device reported one.
    if (gpu_.errors && !gpu_.errors->empty()) ADD_FAILURE() << "first error: " << gpu_.errors->front();
  }

  // Clears the frame to grey and the depth to `depth`, draws, reads the colour back.
  std::vector<std::byte> render(EffectsGpu& fx, const std::vector<VolumeInstance>& volumes,
                                const std::vector<SpriteInstance>& sprites, float depth = 1.0f) {
    // Clear and effects go into one encoder, so the effects load the grey frame and read the depth
    // cleared just before them. The split of 0 puts all sprites after the composite.
    const auto encoder = gpu_.device.create_command_encoder();
    {
      auto pass = encoder.begin_render_pass(
          {.label = "clear",
           .color_attachments = {{.view = color_.create_view(),
                                  .load_op = gpu::LoadOp::Clear,
                                  .store_op = gpu::StoreOp::Store,
                                  .clear_value = {0.3, 0.4, 0.5, 1.0}}},
           .depth_stencil_attachment = gpu::RenderPassDepthStencilAttachment{
               .view = depth_.create_view(),
               .depth_ops = gpu::DepthOperations{gpu::LoadOp::Clear, depth, gpu::StoreOp::Store},
               .stencil_ops = std::nullopt}});
      pass.end();
    }
    fx.draw(gpu_.device, gpu_.queue, encoder, {color_.create_view(), depth_view()},
            globals_at(kWidth, kHeight), volumes, sprites, 0);
    gpu_.queue.submit(encoder.finish());
    return gpu::testing::read_texture(gpu_.device, color_);
  }

  // The view is made once and reused, so repeated renders hand over the same depth view and the
  // bind group can be kept.
  const gpu::TextureView& depth_view() {
    if (!depth_view_) depth_view_ = depth_.create_view();
    return depth_view_;
  }

  // Empty lists make draw return at once, so this is the cleared frame and nothing else, the
  // baseline for the comparisons.
  std::vector<std::byte> blank() {
    EffectsGpu fx = EffectsGpu::create(gpu_.device, gpu::TextureFormat::Rgba8Unorm, false);
    return render(fx, {}, {});
  }

  std::array<uint32_t, 16> counters(const EffectsGpu& fx) {
    const auto bytes = gpu::testing::read_buffer(gpu_.device, fx.counters());
    std::array<uint32_t, 16> words{};
    std::memcpy(words.data(), bytes.data(), 64);
    return words;
  }

  gpu::testing::Headless gpu_;
  gpu::Texture color_, depth_;
  gpu::TextureView depth_view_;
};

TEST_F(FxPixels, SpritesAndFlamesShowAndAnEmptyVolumeTargetChangesNothing) {
  const auto before = blank();
  EffectsGpu fx = EffectsGpu::create(gpu_.device, gpu::TextureFormat::Rgba8Unorm, false);
  // A pyre behind the camera leaves the volume target empty.
  EXPECT_EQ(render(fx, {pyre({-200, 0, 0})}, {}), before);
  // This pyre stands ahead of the camera with the depth cleared to the far plane, so nothing can
  // hide it.
  EXPECT_NE(render(fx, {pyre({160, 0, -30})}, {}), before);
  EXPECT_NE(render(fx, {}, {halo({20, 0, 2}, 3)}), before);
}

TEST_F(FxPixels, ASpriteAtTheSceneDepthIsInvisible) {
  const auto before = blank();
  EffectsGpu fx = EffectsGpu::create(gpu_.device, gpu::TextureFormat::Rgba8Unorm, false);
  // A billboard 20 m ahead lies at view depth 20; that depth as the scene's.
  const float d = 20.0f, n = 1.0f, f = 9000.0f;
  // The formula gives 0 at the near plane and 1 at the far one. For d = 20 it is 9000 * 19 / (20 *
  // 8999), about 0.9501.
  const float depth = f * (d - n) / (d * (f - n));
  EXPECT_EQ(render(fx, {}, {halo({d, 0, 2}, 3)}, depth), before);
  // The same sprite over a far background must show, which proves that the depth hid it and not
  // its position or colour.
  EXPECT_NE(render(fx, {}, {halo({d, 0, 2}, 3)}, 1.0f), before);
}

TEST_F(FxPixels, CountingFramesCountAlikeAndCarry) {
  EffectsGpu fx = EffectsGpu::create(gpu_.device, gpu::TextureFormat::Rgba8Unorm, true);
  const std::vector<VolumeInstance> volumes = {pyre({160, 0, -30})};
  const std::vector<SpriteInstance> sprites = {halo({20, 0, 2}, 3)};
  const std::array<uint32_t, 16> zero{};
  // Drawing does not reset the counters, so each measured frame starts from an explicit zero.
  gpu_.queue.write_buffer(fx.counters(), 0, gpu::bytes_of(zero));
  render(fx, volumes, sprites);
  const auto first = counters(fx);
  gpu_.queue.write_buffer(fx.counters(), 0, gpu::bytes_of(zero));
  render(fx, volumes, sprites);
  // Equal counts from two identical frames are what makes the counters usable for comparing work.
  EXPECT_EQ(counters(fx), first);
  for (uint32_t slot : {fx::VOLUME_FRAGMENTS, fx::VOLUME_MARCHES, fx::MARCH_STEPS,
                        fx::VOLUME_NOISE, fx::SPRITE_FRAGMENTS}) {
    // The low word of a slot is at twice its number; the high word follows it.
    EXPECT_GT(first[2 * slot], 0u) << slot;
  }
  // The composite shader is built without the tally chunk, so its slot stays at zero even though
  // the composite was drawn.
  EXPECT_EQ(first[2 * fx::COMPOSITE_FRAGMENTS], 0u);

  // A low word near its end carries into the high word.
  std::array<uint32_t, 16> near_end{};
  // The low word starts at 2^32 - 4, so the fourth counted fragment wraps it to 0.
  near_end[2 * fx::SPRITE_FRAGMENTS] = 0xFFFFFFFFu - 3u;
  gpu_.queue.write_buffer(fx.counters(), 0, gpu::bytes_of(near_end));
  render(fx, {}, sprites);
  const auto carried = counters(fx);
  EXPECT_EQ(carried[2 * fx::SPRITE_FRAGMENTS + 1], 1u);
  // If the first frame counted N sprite fragments, the low word must now hold N - 4 and the high
  // word 1. Adding 2^32 back and comparing in 64 bits shows that no count was lost at the wrap.
  EXPECT_EQ(uint64_t(carried[2 * fx::SPRITE_FRAGMENTS]) + (uint64_t(1) << 32),
            uint64_t(0xFFFFFFFFu - 3u) + first[2 * fx::SPRITE_FRAGMENTS]);
}

}  // namespace

}  // namespace effects_gpu_test
