// Splat drawing of the built-in riders: the CPU projection of one figure, and whole
// 1920x1080 frames of the seven riders on each path (llvmpipe here).

#include <benchmark/benchmark.h>

#include <array>
#include <string_view>
#include <vector>

#include "gpu/testing.h"
#include "rider/splat_scene.h"
#include "splats/render/projection.h"
#include "splats/render/renderer.h"

namespace splat_bench {

namespace {

using splats::render::GpuCharacter;
using splats::render::SplatRenderer;

// Shared by the projection input, the camera's aspect ratio and the render targets, which have to
// agree.
constexpr uint32_t kWidth = 1920, kHeight = 1080;
constexpr std::array<std::string_view, 7> kRiders{"reda", "ottilie", "dune", "pip", "vex", "marrow", "sol"};

// The seven riders in a row across the picture.
matrix::Matrix4 row_model(std::size_t i) {
  // Index 3 is the middle, so the z offsets run from -2.7 to 2.7 in steps of 0.9. The camera looks
  // along x, which makes z the horizontal direction of the picture.
  return matrix::Matrix4::from_trs({0, 0, (static_cast<float>(i) - 3) * 0.9f}, {0, 0, 0, 1}, {1, 1, 1});
}

matrix::Matrix4 row_camera() {
  // The cast keeps the division in floating point; as integers 1920 / 1080 would be 1. The
  // distance of 7.5, against the default 3.2, makes room for the whole row.
  return rider::testing::figure_camera(static_cast<float>(kWidth) / kHeight, 7.5f);
}

// Decoding and posing happen before the loop, so the time covers the projection alone. The scratch
// is kept across iterations, so repeated calls can work in the same object.
void BM_SplatCpuProjectRider(benchmark::State& state) {
  const rider::testing::PosedRider reda = rider::testing::posed_rider("reda");
  const splats::render::ProjectionInput input{matrix::Matrix4::identity(), rider::testing::figure_camera(16.0f / 9), {},
                                              kWidth, kHeight};
  const splats::render::SkinningInput skinning{reda.character.influences, reda.palette};
  splats::render::ProjectionScratch scratch;
  for (auto _ : state) {
    auto instances = scratch.project(input, reda.character.splats, skinning);
    benchmark::DoNotOptimize(instances.data());
  }
  state.counters["splats"] = static_cast<double>(reda.character.splats.size());
  // Read after the loop, so this is what the last projection left in the scratch. Next to the
  // "splats" counter it shows how many of the input splats became instances.
  state.counters["drawn"] = static_cast<double>(scratch.instances().size());
}
BENCHMARK(BM_SplatCpuProjectRider)->Unit(benchmark::kMicrosecond);

// One frame: prepare every rider, render them in one pass, read the picture back.
void seven_riders_frame(benchmark::State& state, bool cpu) {
  auto gpu = gpu::testing::headless();
  // Without a usable device the benchmark is reported as skipped with the reason, and returns
  // before the timed loop.
  if (!gpu.ok()) {
    state.SkipWithError(gpu.error().c_str());
    return;
  }
  // The formats have to match the colour and depth textures created below; the flag picks the CPU
  // or the compute path.
  const SplatRenderer renderer =
      SplatRenderer::with_path(gpu->device, gpu::TextureFormat::Rgba8Unorm, gpu::TextureFormat::Depth32Float, cpu);
  std::vector<rider::testing::PosedRider> riders;
  std::vector<GpuCharacter> characters;
  for (std::string_view key : kRiders) {
    riders.push_back(rider::testing::posed_rider(key));
    // This reference holds for the current round only, since the next push_back may move the
    // riders.
    const auto& c = riders.back().character;
    characters.push_back(renderer.upload(gpu->device, c.splats, c.influences, static_cast<uint32_t>(c.skeleton.size())));
  }
  // CopySrc is needed for reading the picture back; the depth texture is not read and goes without
  // it.
  const gpu::Texture color = gpu->device.create_texture(
      {.label = "seven riders",
       .size = {kWidth, kHeight, 1},
       .usage = gpu::TextureUsage::RenderAttachment | gpu::TextureUsage::CopySrc});
  const gpu::Texture depth = gpu->device.create_texture({.label = "seven riders depth",
                                                         .size = {kWidth, kHeight, 1},
                                                         .format = gpu::TextureFormat::Depth32Float,
                                                         .usage = gpu::TextureUsage::RenderAttachment});
  // The pointers are taken once all uploads are done, because growing the vector could move the
  // characters they point to.
  std::vector<const GpuCharacter*> drawn;
  for (const GpuCharacter& c : characters) drawn.push_back(&c);
  std::size_t splats = 0;
  for (const auto& r : riders) splats += r.character.splats.size();
  for (auto _ : state) {
    const gpu::CommandEncoder encoder = gpu->device.create_command_encoder();
    // A pass without draws, which sets the background before the riders are rendered over it.
    encoder
        .begin_render_pass({.color_attachments = {{.view = color.create_view(), .clear_value = {0.1, 0.1, 0.15, 1}}},
                            .depth_stencil_attachment = gpu::RenderPassDepthStencilAttachment{
                                .view = depth.create_view(), .depth_ops = gpu::DepthOperations{}}})
        .end();
    // The palettes do not change between frames but are sent again each time, so the measured
    // frame includes the cost of updating a pose. Preparing records into the same encoder and has
    // to come before render.
    for (std::size_t i = 0; i < characters.size(); ++i) {
      characters[i].update_palette(gpu->queue, riders[i].palette);
      renderer.prepare(gpu->queue, encoder, characters[i],
                       {.model = row_model(i), .view_projection = row_camera(), .viewport = {kWidth, kHeight}});
    }
    renderer.render(encoder, color.create_view(), depth.create_view(), drawn);
    gpu->queue.submit(encoder.finish());
    // Submitting returns before the work is done; having the pixels in hand means the frame has
    // finished, so the time includes the drawing and the copy.
    auto pixels = gpu::testing::read_texture(gpu->device, color);
    benchmark::DoNotOptimize(pixels.data());
  }
  state.counters["splats"] = static_cast<double>(splats);
  // GPU errors are collected on the side and do not stop the loop, so they are looked at here, and
  // the first one marks the run as skipped.
  if (!gpu->errors->empty()) state.SkipWithError(gpu->errors->front().c_str());
}

// Measured in wall-clock time because much of a frame runs outside the calling thread, whose CPU
// time would leave that work out.
void BM_SplatFrameSevenRidersCpuPath(benchmark::State& state) { seven_riders_frame(state, true); }
BENCHMARK(BM_SplatFrameSevenRidersCpuPath)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_SplatFrameSevenRidersComputePath(benchmark::State& state) { seven_riders_frame(state, false); }
BENCHMARK(BM_SplatFrameSevenRidersComputePath)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

}  // namespace splat_bench
