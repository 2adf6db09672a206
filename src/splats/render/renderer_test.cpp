/*
 * Checks splat drawing at two levels. On fake devices with chosen limits, the recorded calls and
 * reported errors show which path is picked, how many splats fit and what gets written or drawn.
 * On a headless device, SplatPixels renders 64 by 64 images and reads colour and depth back, once
 * per path through its bool parameter. A pixel test clears its target in a submission of its own
 * before it draws, because render loads what the target holds and blends onto it.
 */
#include "splats/render/renderer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <string>

#include "gpu/testing.h"
#include "splats/render/capacity.h"
#include "splats/render/gpu_fixture.h"
#include "splats/render/test_scenes.h"

namespace renderer_test {

namespace {

using namespace splats::render;
using splats::Influences;
using splats::Splat;
using gpu::TextureFormat;

// Requests a device of the fake backend with the given limits, so a test can set a limit without
// hardware that has it.
gpu::Device fake_device(const gpu::Limits& limits) {
  const gpu::Instance instance = gpu::Instance::create({.backend = gpu::Backend::Fake});
  auto device = instance.request_adapter()->request_device({.required_limits = limits});
  return device.value();
}

// Lowers one limit at a time from the defaults, which meet all five, so a limit that stops being
// looked at fails under its own name.
TEST(SplatPath, ChosenFromTheFiveLimits) {
  struct Case {
    const char* name;
    void (*change)(gpu::Limits&);
    bool cpu;
  };
  const Case cases[] = {
      {"all five met", [](gpu::Limits&) {}, false},
      {"one bind group", [](gpu::Limits& l) { l.max_bind_groups = 1; }, true},
      {"workgroup x 128", [](gpu::Limits& l) { l.max_compute_workgroup_size_x = 128; }, true},
      {"four storage buffers", [](gpu::Limits& l) { l.max_storage_buffers_per_shader_stage = 4; }, true},
      {"128 invocations", [](gpu::Limits& l) { l.max_compute_invocations_per_workgroup = 128; }, true},
      {"no workgroups", [](gpu::Limits& l) { l.max_compute_workgroups_per_dimension = 0; }, true},
  };
  for (const Case& c : cases) {
    // Fresh limits for each case, or the change made by one would carry over into the next.
    gpu::Limits limits;
    c.change(limits);
    EXPECT_EQ(needs_cpu_path(limits), c.cpu) << c.name;
    const gpu::Device device = fake_device(limits);
    // The renderer's own choice has to agree with the predicate on a device of the same limits.
    EXPECT_EQ(SplatRenderer::create(device, TextureFormat::Rgba8Unorm, std::nullopt).cpu_path(), c.cpu) << c.name;
  }
  // The headless device has to meet the five limits itself, here with a depth format as well.
  auto h = gpu::testing::headless();
  ASSERT_TRUE(h.ok()) << h.error();
  EXPECT_FALSE(SplatRenderer::create(h->device, TextureFormat::Rgba8Unorm, TextureFormat::Depth32Float).cpu_path());
}

// The splat count the limits allow is what both paths upload, prepare and draw without an
// error on a device of those limits; one splat more draws with one.
TEST(SplatCapacity, MostSplatsIsWhatBothPathsHold) {
  EXPECT_EQ(most_splats(), 2097152u);
  gpu::Limits large;
  // With a gibibyte per buffer the dispatch limit decides. 65535 * 256 is 16776960, just short of
  // 2^24, and the expected count is the power of two below that, 2^23 = 8388608.
  large.max_buffer_size = large.max_storage_buffer_binding_size = uint64_t{1} << 30;
  EXPECT_EQ(most_splats(large), 8388608u);  // the sort's dispatch: 65535 workgroups of 256
  gpu::Limits small;
  small.max_buffer_size = small.max_storage_buffer_binding_size = 64 * 1000;
  // Two workgroups of 256 cover 512 entries, so 513 splats is the first count beyond the compute
  // path.
  small.max_compute_workgroups_per_dimension = 2;
  const uint64_t most = most_splats(small);
  EXPECT_EQ(most, 512u);
  for (const bool cpu : {true, false}) {
    for (const uint64_t n : {most, most + 1}) {
      SCOPED_TRACE(std::string(cpu ? "cpu path, " : "compute path, ") + std::to_string(n) + " splats");
      const gpu::Device device = fake_device(small);
      auto errors = std::make_shared<int>(0);
      // The handler holds its own share of the counter. The local pointer is destroyed before the
      // device, so a plain reference would dangle if the device reported something while being
      // torn down.
      device.set_error_handler([errors](gpu::ErrorKind, const std::string&) { ++*errors; });
      const SplatRenderer renderer = SplatRenderer::with_path(device, TextureFormat::Rgba8Unorm, std::nullopt, cpu);
      const std::vector<Splat> splats = scenes::cloud(static_cast<std::size_t>(n));
      // Giving influences makes this a rigged character, so their storage has to fit as well. Each
      // splat puts its full weight on bone 0, the only one.
      const std::vector<Influences> influences(splats.size(), Influences{{1, 0, 0, 0}, {0, 0, 0, 0}});
      GpuCharacter character = renderer.upload(device, splats, influences, 1);
      gpu::Texture target = device.create_texture({.size = {8, 8, 1}, .usage = gpu::TextureUsage::RenderAttachment});
      const gpu::CommandEncoder encoder = device.create_command_encoder();
      renderer.prepare(device.queue(), encoder, character, {.view_projection = scenes::camera(), .viewport = {8, 8}});
      const GpuCharacter* drawn[] = {&character};
      renderer.render(encoder, target.create_view(), {}, drawn);
      device.queue().submit(encoder.finish());
      // The CPU path's one buffer still holds one splat more; the compute path's does not.
      EXPECT_EQ(*errors > 0, n > most && !cpu);
    }
  }
}

TEST(SplatCharacter, EmptyDrawsNothingAndPalettesKeepToTheBones) {
  for (const bool cpu : {true, false}) {
    SCOPED_TRACE(cpu ? "cpu path" : "compute path");
    const gpu::Device device = fake_device({});
    const gpu::Queue queue = device.queue();
    const SplatRenderer renderer = SplatRenderer::with_path(device, TextureFormat::Rgba8Unorm, std::nullopt, cpu);
    // Leaves only the calls of the upload in the trace, without those from creating the renderer.
    device.trace().clear();
    GpuCharacter empty = renderer.upload(device, {}, {}, 0);
    if (cpu) {
      // No splats still make a buffer of 48 bytes, and a bone count of 0 still gives one identity
      // matrix, so later calls find neither of them empty.
      const auto buffers = device.trace().of(gpu::CallKind::CreateBuffer);
      ASSERT_EQ(buffers.size(), 1u);
      EXPECT_EQ(buffers[0].label, "viggle splat instances");
      EXPECT_EQ(buffers[0].size, 48u);
      EXPECT_EQ(empty.cpu_palette(), std::vector<Matrix4>{Matrix4::identity()});
    }
    EXPECT_EQ(empty.bones(), 1u);
    EXPECT_EQ(empty.splat_count(), 0u);

    // Three matrices for one bone: one is written.
    const std::vector<Matrix4> three(3, Matrix4::from_trs({1, 2, 3}, {0, 0, 0, 1}, {1, 1, 1}));
    device.trace().clear();
    empty.update_palette(queue, three);
    if (cpu) {
      EXPECT_EQ(empty.cpu_palette(), std::vector<Matrix4>{three[0]});
    } else {
      const auto writes = device.trace().of(gpu::CallKind::WriteBuffer);
      ASSERT_EQ(writes.size(), 1u);
      EXPECT_EQ(writes[0].label, "viggle palette");
      // One matrix is 16 floats of 4 bytes; all three would be 192.
      EXPECT_EQ(writes[0].size, 64u);
    }
    // No matrices means no write, so the bone keeps the matrix from the call before.
    empty.update_palette(queue, {});

    gpu::Texture target = device.create_texture(
        {.size = {8, 8, 1}, .usage = gpu::TextureUsage::RenderAttachment | gpu::TextureUsage::CopySrc});
    device.trace().clear();
    const gpu::CommandEncoder encoder = device.create_command_encoder();
    renderer.prepare(queue, encoder, empty, {.viewport = {8, 8}});
    const GpuCharacter* drawn[] = {&empty};
    renderer.render(encoder, target.create_view(), {}, drawn);
    queue.submit(encoder.finish());
    // Only the draw call drops out for an empty character; the pass itself is still begun.
    EXPECT_EQ(device.trace().count(gpu::CallKind::Draw), 0u);
    EXPECT_EQ(device.trace().count(gpu::CallKind::BeginRenderPass, "viggle splats"), 1u);
  }
}

// Hands each character to the renderer of the other path, which must pass over it instead of
// reading the alternative its variant does not hold.
TEST(SplatCharacter, APathDrawsOnlyItsOwnCharacters) {
  const gpu::Device device = fake_device({});
  const SplatRenderer cpu = SplatRenderer::with_path(device, TextureFormat::Rgba8Unorm, std::nullopt, true);
  const SplatRenderer gpu_path = SplatRenderer::with_path(device, TextureFormat::Rgba8Unorm, std::nullopt, false);
  GpuCharacter on_cpu = cpu.upload(device, scenes::cloud(10), {}, 1);
  GpuCharacter on_gpu = gpu_path.upload(device, scenes::cloud(10), {}, 1);
  EXPECT_TRUE(on_cpu.cpu_path());
  EXPECT_FALSE(on_gpu.cpu_path());
  EXPECT_FALSE(on_cpu.read_compute_results(device, device.queue()).has_value());
  gpu::Texture target = device.create_texture({.size = {8, 8, 1}, .usage = gpu::TextureUsage::RenderAttachment});
  const gpu::CommandEncoder encoder = device.create_command_encoder();
  const DrawParams params{.view_projection = scenes::camera(), .viewport = {8, 8}};
  // Cleared after the uploads, so the counts below cover the crossed calls alone.
  device.trace().clear();
  cpu.prepare(device.queue(), encoder, on_gpu, params);
  gpu_path.prepare(device.queue(), encoder, on_cpu, params);
  const GpuCharacter* crossed[] = {&on_gpu};
  cpu.render(encoder, target.create_view(), {}, crossed);
  device.queue().submit(encoder.finish());
  // A prepare that worked on a foreign character would show up as a dispatch on the compute path
  // or as a buffer write on the CPU path.
  EXPECT_EQ(device.trace().count(gpu::CallKind::Draw), 0u);
  EXPECT_EQ(device.trace().count(gpu::CallKind::DispatchWorkgroups), 0u);
  EXPECT_EQ(device.trace().count(gpu::CallKind::WriteBuffer), 0u);
}

// ---- Pixels on llvmpipe, on both paths ----

using Rgba = std::array<int, 4>;

// Draws with the path named by the parameter, true being the CPU path. The device and queue in
// gpu_ come from the base fixture.
class SplatPixels : public scenes::HeadlessGpu, public ::testing::WithParamInterface<bool> {
 protected:
  static constexpr uint32_t kSize = 64;

  bool cpu() const { return GetParam(); }

  // CopySrc is what lets pixels() and depths() read the texture back.
  gpu::Texture texture(TextureFormat format) {
    return gpu_.device.create_texture({.size = {kSize, kSize, 1},
                                       .format = format,
                                       .usage = gpu::TextureUsage::RenderAttachment | gpu::TextureUsage::CopySrc});
  }

  // Fills the colour with an opaque dark blue that reads back as (0, 0, 51, 255), since 0.2 * 255
  // = 51. depth_value matters only when a depth texture is given.
  void clear(const gpu::Texture& color, const gpu::Texture* depth, float depth_value) {
    const gpu::CommandEncoder encoder = gpu_.device.create_command_encoder();
    gpu::RenderPassDescriptor desc{.color_attachments = {{.view = color.create_view(), .clear_value = {0, 0, 0.2, 1}}}};
    if (depth) {
      desc.depth_stencil_attachment = gpu::RenderPassDepthStencilAttachment{
          .view = depth->create_view(), .depth_ops = gpu::DepthOperations{.clear_value = depth_value}};
    }
    // A pass without draws is enough, because beginning it clears the attachments.
    encoder.begin_render_pass(desc).end();
    gpu_.queue.submit(encoder.finish());
  }

  // One frame of one character.
  void draw(const SplatRenderer& renderer, GpuCharacter& character, const gpu::Texture& color,
            const gpu::Texture* depth, const std::vector<Matrix4>& palette = {}) {
    // Without a palette the character keeps the matrices from its upload or from an earlier frame.
    if (!palette.empty()) character.update_palette(gpu_.queue, palette);
    const gpu::CommandEncoder encoder = gpu_.device.create_command_encoder();
    // prepare has to be recorded before render in the same encoder, since the draw uses what it
    // produces.
    renderer.prepare(gpu_.queue, encoder, character,
                     {.view_projection = scenes::camera(), .viewport = {kSize, kSize}});
    const GpuCharacter* drawn[] = {&character};
    // The null view stands for no depth attachment and goes with a renderer made without a depth
    // format.
    renderer.render(encoder, color.create_view(), depth ? depth->create_view() : gpu::TextureView{}, drawn);
    gpu_.queue.submit(encoder.finish());
  }

  // Unpacks four bytes per pixel, row after row without padding, so pixel (x, y) lands at y * 64 +
  // x, the index at() uses.
  std::vector<Rgba> pixels(const gpu::Texture& t) {
    const auto bytes = gpu::testing::read_texture(gpu_.device, t);
    std::vector<Rgba> out(bytes.size() / 4);
    for (std::size_t i = 0; i < out.size(); ++i) {
      for (int k = 0; k < 4; ++k) out[i][k] = static_cast<int>(bytes[i * 4 + k]);
    }
    return out;
  }

  std::vector<float> depths(const gpu::Texture& t) {
    const auto bytes = gpu::testing::read_texture(gpu_.device, t, gpu::TextureAspect::DepthOnly);
    std::vector<float> out(bytes.size() / 4);
    // Copied rather than cast, because a byte buffer need not be aligned for float.
    std::memcpy(out.data(), bytes.data(), bytes.size());
    return out;
  }

  Rgba at(const std::vector<Rgba>& px, uint32_t x, uint32_t y) { return px[y * kSize + x]; }

  struct Single {
    std::vector<Rgba> pixels;
    // Stays 0 on the compute path, which keeps no such count on the CPU.
    uint32_t cpu_instances = 0;
  };
  // One splat drawn without depth over the cleared target.
  Single draw_single(const Splat& splat) {
    const SplatRenderer renderer = SplatRenderer::with_path(gpu_.device, TextureFormat::Rgba8Unorm, std::nullopt, cpu());
    GpuCharacter character = renderer.upload(gpu_.device, std::vector<Splat>{splat}, {}, 1);
    const gpu::Texture color = texture(TextureFormat::Rgba8Unorm);
    clear(color, nullptr, 1);
    draw(renderer, character, color, nullptr);
    return {pixels(color), character.cpu_instances()};
  }

};

TEST_P(SplatPixels, ASplatIsAGaussianBlendedOverTheTarget) {
  const SplatRenderer renderer = SplatRenderer::with_path(gpu_.device, TextureFormat::Rgba8Unorm, std::nullopt, cpu());
  // An opaque red splat left of centre, above a half-transparent green one right of it.
  GpuCharacter character = renderer.upload(
      gpu_.device,
      std::vector<Splat>{scenes::splat_at(-0.7f, 0.5f, 0, 0.15f, {1, 0, 0, 1}),
                         scenes::splat_at(0.7f, 0.5f, 0, 0.15f, {0, 1, 0, 0.5f})},
      {}, 1);
  const gpu::Texture color = texture(TextureFormat::Rgba8Unorm);
  clear(color, nullptr, 1);
  draw(renderer, character, color, nullptr);
  const auto px = pixels(color);
  // Each splat peaks near its projected centre (y up: row 25 lies above the middle), blended
  // as premultiplied "over" onto the blue background.
  const auto peak = [&](int channel) {
    uint32_t best = 0;
    // The strict comparison keeps the first of several equally bright pixels.
    for (uint32_t i = 0; i < px.size(); ++i) best = px[i][channel] > px[best][channel] ? i : best;
    return best;
  };
  const uint32_t red = peak(0), green = peak(1);
  // From 4 units away with a 60 degree view, x = -0.7 lands at column 32 * (1 - 0.7 * 1.732 / 4) =
  // 22.3, and y = 0.5 at row 32 * (1 - 0.5 * 1.732 / 4) = 25.1. The remainder of the index is the
  // column, the quotient the row.
  EXPECT_NEAR(red % kSize, 22.5, 2);
  EXPECT_NEAR(red / kSize, 25, 2);
  EXPECT_NEAR(green % kSize, 41.5, 2);
  EXPECT_NEAR(green / kSize, 25, 2);
  EXPECT_GE(px[red][0], 230);
  // Alpha 0.5 times full green gives a premultiplied peak of about 0.5 * 255 = 128.
  EXPECT_NEAR(px[green][1], 128, 12);
  for (const auto& [i, channel] : {std::pair{red, 0}, std::pair{green, 1}}) {
    // Both splats use a pure colour, so the channel over 255 is also the blended alpha. At green
    // 128 about 51 * (1 - 0.5) = 25 of the background's blue remains.
    EXPECT_NEAR(px[i][2], 51 * (1 - px[i][channel] / 255.0), 2) << channel;
  }
  // Pixels (56, 32) and (20, 8) lie well outside both splats and must keep the clear colour
  // exactly, without a faint tint from the quads.
  EXPECT_EQ(px[32 * kSize + 56], (Rgba{0, 0, 51, 255}));
  EXPECT_EQ(px[8 * kSize + 20], (Rgba{0, 0, 51, 255}));
}

TEST_P(SplatPixels, SceneDepthInFrontHidesSplatsAndStaysUnchanged) {
  const SplatRenderer renderer =
      SplatRenderer::with_path(gpu_.device, TextureFormat::Rgba8Unorm, TextureFormat::Depth32Float, cpu());
  // A wall of splats across the view at z = 0.
  std::vector<Splat> wall;
  // Nine by nine splats, 0.5 apart and 0.3 in size, overlap enough to cover the middle pixel.
  for (int y = -4; y <= 4; ++y) {
    for (int x = -4; x <= 4; ++x) wall.push_back(scenes::splat_at(x * 0.5f, y * 0.5f, 0, 0.3f, {1, 1, 1, 1}));
  }
  GpuCharacter character = renderer.upload(gpu_.device, wall, {}, 1);
  const gpu::Texture color = texture(TextureFormat::Rgba8Unorm);
  const gpu::Texture depth = texture(TextureFormat::Depth32Float);
  // Scene depth: the splats' depth is about 0.976; a cleared value of 0.5 lies in front.
  for (const float scene : {0.5f, 1.0f}) {
    clear(color, &depth, scene);
    // Read back before the draw, so the last check of the loop compares the whole depth texture
    // and catches a splat that writes its own depth.
    const auto before = depths(depth);
    draw(renderer, character, color, &depth);
    const auto px = pixels(color);
    if (scene < 0.9f) {
      EXPECT_EQ(at(px, 32, 32), (Rgba{0, 0, 51, 255})) << scene;
    } else {
      EXPECT_GE(at(px, 32, 32)[0], 200) << scene;
    }
    EXPECT_EQ(depths(depth), before) << scene;
  }
}

TEST_P(SplatPixels, WithoutADepthFormatNothingIsDepthTested) {
  // The centre projects onto the corner between four pixels, so pixel (32, 32) samples the splat
  // half a pixel off in x and y; hence 250 and not 255.
  const Single single = draw_single(scenes::splat_at(0, 0, 0, 0.3f, {1, 1, 1, 1}));
  EXPECT_GE(at(single.pixels, 32, 32)[0], 250);
}

TEST_P(SplatPixels, InfluencesNamingBonesBeyondThePaletteDrawTheSame) {
  // Bone 200 of a two-bone character: that slot is skipped on both paths.
  std::vector<Splat> splats;
  std::vector<Influences> influences;
  for (int i = 0; i < 12; ++i) {
    // Neighbours 0.2 apart overlap and z cycles through five values, so the back-to-front order
    // differs from the upload order and both paths have to sort alike.
    splats.push_back(scenes::splat_at(-1.2f + 0.2f * i, 0, 0.02f * (i % 5), 0.12f, {0.2f + 0.06f * i, 0.8f, 0.3f, 0.9f}));
    influences.push_back({{0.5f, 0.5f, 0, 0}, {static_cast<uint16_t>(i % 2), 200, 0, 0}});
  }
  influences[3] = {{1, 0, 0, 0}, {200, 0, 0, 0}};  // only a bone beyond: culled
  // Bone 1 lifts by 0.5 while bone 0 stays put, so mixing up the two would change the image.
  const std::vector<Matrix4> palette{Matrix4::identity(), Matrix4::from_trs({0, 0.5f, 0}, {0, 0, 0, 1}, {1, 1, 1})};
  std::vector<std::vector<Rgba>> images;
  // Either parameter run draws both paths; the parameter only decides which comes first.
  for (const bool path : {cpu(), !cpu()}) {
    const SplatRenderer renderer = SplatRenderer::with_path(gpu_.device, TextureFormat::Rgba8Unorm, std::nullopt, path);
    GpuCharacter character = renderer.upload(gpu_.device, splats, influences, 2);
    const gpu::Texture color = texture(TextureFormat::Rgba8Unorm);
    clear(color, nullptr, 1);
    draw(renderer, character, color, nullptr, palette);
    images.push_back(pixels(color));
    if (path) {
      // Twelve splats less the one that hangs on bone 200 alone.
      EXPECT_EQ(character.cpu_instances(), 11u);
    }
  }
  // differing counts colour channels, not pixels, and tolerates an offset of 2 for rounding. lit
  // keeps two equally blank images from passing, as the background has no green.
  int differing = 0, lit = 0;
  for (std::size_t i = 0; i < images[0].size(); ++i) {
    for (int k = 0; k < 4; ++k) differing += std::abs(images[0][i][k] - images[1][i][k]) > 2;
    lit += images[0][i][1] > 60;
  }
  EXPECT_GT(lit, 50);
  // Ten of the 64 * 64 * 4 = 16384 channel values may differ.
  EXPECT_LE(differing, 10);
}

TEST_P(SplatPixels, EveryoneCulledWritesAndDrawsNothing) {
  // z = 9 is behind the camera, which sits at z = 4 and looks towards the origin.
  const Single single = draw_single(scenes::splat_at(0, 0, 9, 0.3f, {1, 1, 1, 1}));
  // The compute path reports 0 in any case, so there the pixels below carry the test.
  EXPECT_EQ(single.cpu_instances, 0u);
  // ASSERT stops at the first wrong pixel instead of reporting up to 4096 of them.
  for (const Rgba& p : single.pixels) ASSERT_EQ(p, (Rgba{0, 0, 51, 255}));
}

INSTANTIATE_TEST_SUITE_P(Paths, SplatPixels, ::testing::Values(true, false),
                         [](const auto& info) { return std::string(info.param ? "Cpu" : "Compute"); });

}  // namespace

}  // namespace renderer_test
