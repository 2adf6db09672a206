#include <benchmark/benchmark.h>

// ---- WorldRenderer::create, terrain::roads, terrain::junctions ----

#include "gpu/testing.h"
#include "scene/road_surfaces.h"
#include "scene/world_renderer.h"
#include "world/test_world.h"

namespace {

void BM_WorldRendererCreate(benchmark::State& state) {
  const world::World& w = world::built_for_tests();
  auto gpu = gpu::testing::headless();
  if (!gpu.ok()) {
    state.SkipWithError("no headless device");
    return;
  }
  for (auto _ : state) {
    scene::WorldRenderer r =
        scene::WorldRenderer::create(gpu->device, gpu::TextureFormat::Rgba8UnormSrgb, w);
    benchmark::DoNotOptimize(r.road_mesh.index_count);
  }
}
BENCHMARK(BM_WorldRendererCreate)->Unit(benchmark::kMillisecond);

void BM_TerrainRoads(benchmark::State& state) {
  const world::World& w = world::built_for_tests();
  for (auto _ : state) {
    const scene::mesh::MeshData m = scene::terrain::roads(w);
    benchmark::DoNotOptimize(m.indices.size());
  }
}
BENCHMARK(BM_TerrainRoads)->Unit(benchmark::kMillisecond);

void BM_TerrainJunctions(benchmark::State& state) {
  const world::World& w = world::built_for_tests();
  for (auto _ : state) {
    const scene::mesh::MeshData m = scene::terrain::junctions(w);
    benchmark::DoNotOptimize(m.indices.size());
  }
}
BENCHMARK(BM_TerrainJunctions)->Unit(benchmark::kMillisecond);

}  // namespace

// ---- end WorldRenderer::create ----

// ---- terrain features, posts and chunks ----

#include "scene/posts.h"
#include "scene/terrain.h"

namespace {

void BM_TerrainFeatures(benchmark::State& state) {
  const world::World& w = world::built_for_tests();
  const scene::mesh::MeshData dune = scene::terrain::dune();
  for (auto _ : state) {
    scene::mesh::MeshData m = scene::terrain::chasms(w);
    m.append(scene::terrain::ramps(w));
    m.append(scene::terrain::end_mounds(w, dune));
    benchmark::DoNotOptimize(m.indices.size());
  }
}
BENCHMARK(BM_TerrainFeatures)->Unit(benchmark::kMillisecond);

void BM_PostsSplit(benchmark::State& state) {
  const world::World& w = world::built_for_tests();
  for (auto _ : state) {
    const std::vector<scene::mesh::MeshData> cells =
        scene::chunks::split(scene::terrain::posts(w));
    benchmark::DoNotOptimize(cells.size());
  }
}
BENCHMARK(BM_PostsSplit)->Unit(benchmark::kMillisecond);

}  // namespace

// ---- end terrain features, posts and chunks ----

// ---- WorldRenderer::draw ----

#include <optional>

#include "app/app.h"

namespace {

// The free-roam start: the chase camera behind the bike at Last Pump.
frame::View start_view(const app::App& app, uint32_t width, uint32_t height) {
  const app::ChaseCamera& c = app.session.camera;
  frame::View v;
  v.view_projection = c.view_projection(static_cast<float>(width) / static_cast<float>(height));
  v.size = {width, height};
  v.eye = {c.eye.x, c.eye.y, c.eye.z};
  v.target = {c.target.x, c.target.y, c.target.z};
  v.fov = c.fov;
  v.time = 1;
  return v;
}

struct DrawSetup {
  gpu::testing::Headless gpu;
  app::App app;
  scene::WorldRenderer renderer;
  frame::Target target;
  frame::View view;
};

std::optional<DrawSetup> draw_setup(uint32_t width, uint32_t height) {
  auto gpu = gpu::testing::headless();
  if (!gpu.ok()) return std::nullopt;
  app::App app = app::App::create(app::Save{}, std::nullopt);
  scene::WorldRenderer renderer =
      scene::WorldRenderer::create(gpu->device, gpu::TextureFormat::Rgba8Unorm, app.session.world);
  const auto color = gpu->device.create_texture({.label = "color",
                                                 .size = {width, height, 1},
                                                 .format = gpu::TextureFormat::Rgba8Unorm,
                                                 .usage = gpu::TextureUsage::RenderAttachment});
  const auto depth = gpu->device.create_texture({.label = "depth",
                                                 .size = {width, height, 1},
                                                 .format = gpu::TextureFormat::Depth32Float,
                                                 .usage = gpu::TextureUsage::RenderAttachment});
  const frame::View view = start_view(app, width, height);
  return DrawSetup{*gpu, std::move(app), std::move(renderer),
                   {.color = color.create_view(), .depth = depth.create_view()}, view};
}

// Batches, culling, draw lists and the recording, without running the commands.
void BM_WorldDrawCpu(benchmark::State& state) {
  auto s = draw_setup(1600, 900);
  if (!s) {
    state.SkipWithError("no headless device");
    return;
  }
  for (auto _ : state) {
    const auto encoder = s->gpu.device.create_command_encoder({.label = "frame"});
    s->renderer.draw(s->gpu.device, s->gpu.queue, encoder, s->target, s->view, s->app);
    benchmark::DoNotOptimize(encoder);
  }
}
BENCHMARK(BM_WorldDrawCpu)->Unit(benchmark::kMillisecond);

// One whole 1600 x 900 frame, waited for.
void BM_WorldFrame1600x900(benchmark::State& state) {
  auto s = draw_setup(1600, 900);
  if (!s) {
    state.SkipWithError("no headless device");
    return;
  }
  for (auto _ : state) {
    const auto encoder = s->gpu.device.create_command_encoder({.label = "frame"});
    s->renderer.draw(s->gpu.device, s->gpu.queue, encoder, s->target, s->view, s->app);
    s->gpu.queue.submit(encoder.finish());
    s->gpu.device.poll(true);
  }
}
BENCHMARK(BM_WorldFrame1600x900)->Unit(benchmark::kMillisecond);

}  // namespace

// ---- end WorldRenderer::draw ----
