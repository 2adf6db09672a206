// A built-in rider drawn on both splat paths: the pictures agree.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>

#include "capture/stillcap.h"
#include "common/test_dir.h"
#include "gpu/testing.h"
#include "rider/splat_scene.h"
#include "splats/render/renderer.h"

namespace splat_paths_test {

namespace {

using splats::render::GpuCharacter;
using splats::render::SplatRenderer;

// Targets, viewport and readback all use this size; being square, it goes with the camera aspect
// of 1.
constexpr uint32_t kSize = 256;

// Draws one rider with a renderer made for the chosen path and returns the pixels. Everything
// else, from the pose and camera to the background, is the same for both values of the flag, so
// differences between two results come from the path.
stillcap::Image draw(const gpu::testing::Headless& gpu, bool cpu, const rider::testing::PosedRider& rider) {
  const SplatRenderer renderer =
      SplatRenderer::with_path(gpu.device, gpu::TextureFormat::Rgba8Unorm, gpu::TextureFormat::Depth32Float, cpu);
  GpuCharacter character = renderer.upload(gpu.device, rider.character.splats, rider.character.influences,
                                           static_cast<uint32_t>(rider.character.skeleton.size()));
  // The pose has to be in place before prepare, which works from it.
  character.update_palette(gpu.queue, rider.palette);
  const gpu::Texture color = stillcap::color_target(gpu.device, "splat paths", {kSize, kSize}, gpu::TextureFormat::Rgba8Unorm);
  const gpu::Texture depth = gpu.device.create_texture({.label = "splat paths depth",
                                                        .size = {kSize, kSize, 1},
                                                        .format = gpu::TextureFormat::Depth32Float,
                                                        .usage = gpu::TextureUsage::RenderAttachment});
  const gpu::CommandEncoder encoder = gpu.device.create_command_encoder();
  encoder
      .begin_render_pass({.color_attachments = {{.view = color.create_view(), .clear_value = {0.1, 0.1, 0.15, 1}}},
                          .depth_stencil_attachment = gpu::RenderPassDepthStencilAttachment{
                              .view = depth.create_view(), .depth_ops = gpu::DepthOperations{}}})
      .end();
  // No model matrix is given, so the rider stays where the default places it, and the camera aims
  // at the origin.
  renderer.prepare(gpu.queue, encoder, character,
                   {.view_projection = rider::testing::figure_camera(1.0f), .viewport = {kSize, kSize}});
  const GpuCharacter* drawn[] = {&character};
  renderer.render(encoder, color.create_view(), depth.create_view(), drawn);
  // Recorded commands take effect once submitted, so the readback has to come after this.
  gpu.queue.submit(encoder.finish());
  auto image = stillcap::read_image(gpu.device, gpu.queue, color, {kSize, kSize}, gpu::TextureFormat::Rgba8Unorm);
  EXPECT_TRUE(image.ok());
  return std::move(*image);
}

TEST(SplatPaths, CpuAndComputeImagesAgree) {
  auto gpu = gpu::testing::headless();
  ASSERT_TRUE(gpu.ok()) << gpu.error();
  // Posed once and passed to both draws, so the two start from identical splats and palette.
  const rider::testing::PosedRider reda = rider::testing::posed_rider("reda");
  const stillcap::Image cpu = draw(*gpu, true, reda);
  const stillcap::Image compute = draw(*gpu, false, reda);
  // The pictures are written only when a folder for them is given. write_png returns an error if
  // there is one, so an empty result means success.
  if (const auto out = common::testing::picture_folder()) {
    EXPECT_FALSE(stillcap::write_png(cpu, *out / "splat_paths_cpu.png").has_value());
    EXPECT_FALSE(stillcap::write_png(compute, *out / "splat_paths_compute.png").has_value());
  }

  // Both images are walked with one index below, so their sizes must match first.
  ASSERT_EQ(cpu.pixels.size(), compute.pixels.size());
  std::size_t differing = 0, covered = 0;
  double total = 0;
  for (std::size_t i = 0; i < cpu.pixels.size(); ++i) {
    const stillcap::Rgba a = cpu.pixels[i], b = compute.pixels[i];
    const int d[4] = {std::abs(a.r - b.r), std::abs(a.g - b.g), std::abs(a.b - b.b), std::abs(a.a - b.a)};
    // A pixel counts as differing when its largest channel difference exceeds 8: differences of 3,
    // 9, 0, 0 count, while 8, 8, 8, 8 do not, though they still add 32 to the total.
    differing += std::max({d[0], d[1], d[2], d[3]}) > 8;
    total += d[0] + d[1] + d[2] + d[3];
    // The first pixel, in a corner of the picture, stands for the background.
    covered += a != cpu.pixels[0];
  }
  const double pixels = static_cast<double>(cpu.pixels.size());
  // The figure fills a good part of the picture.
  EXPECT_GT(covered, cpu.pixels.size() / 10);
  // One percent of 65536 pixels, so at most 655 may differ visibly.
  EXPECT_LE(differing, pixels * 0.01) << differing;
  // The mean over all channels must stay below one step of 255, which catches a slight shift
  // across the picture that the count above would miss.
  EXPECT_LT(total / (pixels * 4), 1.0) << total / (pixels * 4);
  // Covers errors raised during both draws. The message is evaluated only on failure, when there
  // is a first error to show.
  EXPECT_TRUE(gpu->errors->empty()) << gpu->errors->front();
}

}  // namespace

}  // namespace splat_paths_test
