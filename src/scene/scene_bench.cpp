/*
 * Times what it costs to get the world on screen, from building the static meshes on the CPU to
 * drawing whole frames on a headless device. The mesh and renderer benchmarks fetch the test world
 * before their timed loops, so that only the building is measured. The draw benchmarks share one
 * setup that holds the device, app, renderer and target and has already drawn a frame; one of them
 * then only records commands, the others submit and wait. The last pair draws a full-screen noise
 * pass at the same two sizes as a yardstick. Without a headless device, the benchmarks that need
 * one skip with an error.
 */
#include <benchmark/benchmark.h>

// ---- WorldRenderer::create, terrain::roads, terrain::junctions ----

#include "gpu/testing.h"
#include "scene/road_surfaces.h"
#include "scene/world_renderer.h"
#include "world/test_world.h"

namespace {

// Covers all of create: the shader pipeline compiled on this thread, the meshes built on workers
// beside it, then the uploads. The device is made before the loop and reused, so its start-up is
// not in the figure, while the destruction of the renderer at the end of each iteration is.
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

// The fine road mesh without its summary and culling runs, which the road task of the static world
// works out as well.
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

// Builds the same mesh in the same order as the features task in static_mesh_tasks. The dune is
// made once before the loop, so its cost is left out here although the task pays for it.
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

// Goes the long way round: posts makes one combined mesh and split cuts it into cells afterwards.
// Set beside BM_PostCells, it shows what building the cells directly saves.
void BM_PostsSplit(benchmark::State& state) {
  const world::World& w = world::built_for_tests();
  for (auto _ : state) {
    const std::vector<scene::mesh::MeshData> cells =
        scene::chunks::split(scene::terrain::posts(w));
    benchmark::DoNotOptimize(cells.size());
  }
}
BENCHMARK(BM_PostsSplit)->Unit(benchmark::kMillisecond);

// The cells as the world renderer builds them, without the combined mesh.
void BM_PostCells(benchmark::State& state) {
  const world::World& w = world::built_for_tests();
  for (auto _ : state) {
    const std::vector<scene::mesh::MeshData> cells = scene::terrain::post_cells(w);
    benchmark::DoNotOptimize(cells.size());
  }
}
BENCHMARK(BM_PostCells)->Unit(benchmark::kMillisecond);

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
  // The casts keep the fraction of the aspect ratio: 1600 by 900 gives about 1.78, where an
  // integer division would give 1. 1280 by 720 has the same ratio, so both frame sizes show the
  // same part of the world.
  v.view_projection = c.view_projection(static_cast<float>(width) / static_cast<float>(height));
  v.size = {width, height};
  v.eye = {c.eye.x, c.eye.y, c.eye.z};
  v.target = {c.target.x, c.target.y, c.target.z};
  v.fov = c.fov;
  // A fixed time, so that whatever depends on it looks the same in every run.
  v.time = 1;
  return v;
}

// What drawing a frame needs, kept together for the length of a benchmark. gpu is the first member
// and so the last to be destroyed, after the renderer and the target made from its device.
struct DrawSetup {
  gpu::testing::Headless gpu;
  app::App app;
  scene::WorldRenderer renderer;
  frame::Target target;
  frame::View view;
};

// poll(true) blocks until the submitted work is done. Without it the caller would time little more
// than the submission, and frames could pile up in the queue.
void draw_frame(DrawSetup& s) {
  const auto encoder = s.gpu.device.create_command_encoder({.label = "frame"});
  s.renderer.draw(s.gpu.device, s.gpu.queue, encoder, s.target, s.view, s.app);
  s.gpu.queue.submit(encoder.finish());
  s.gpu.device.poll(true);
}

// With one frame drawn, so the shader compilation of the first draw is not timed.
std::optional<DrawSetup> draw_setup(uint32_t width, uint32_t height) {
  auto gpu = gpu::testing::headless();
  if (!gpu.ok()) return std::nullopt;
  app::App app = app::App::create(app::Save{}, std::nullopt);
  // The format must be that of the colour texture below, since a render pipeline works only with
  // targets of the format it was made for.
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
  // Taken while app still holds its session: app is moved into the setup below, and its camera
  // must not be read after that.
  const frame::View view = start_view(app, width, height);
  std::optional<DrawSetup> s =
      DrawSetup{*gpu, std::move(app), std::move(renderer),
                {.color = color.create_view(), .depth = depth.create_view()}, view};
  draw_frame(*s);
  return s;
}

// Batches, culling, draw lists and the recording, without running the commands.
void BM_WorldDrawCpu(benchmark::State& state) {
  auto s = draw_setup(1600, 900);
  if (!s) {
    state.SkipWithError("no headless device");
    return;
  }
  for (auto _ : state) {
    // A fresh encoder for each iteration. It goes out of scope without finish or submit, so its
    // commands are never queued.
    const auto encoder = s->gpu.device.create_command_encoder({.label = "frame"});
    s->renderer.draw(s->gpu.device, s->gpu.queue, encoder, s->target, s->view, s->app);
    benchmark::DoNotOptimize(encoder);
  }
}
BENCHMARK(BM_WorldDrawCpu)->Unit(benchmark::kMillisecond);

// The road triangles the frame draws, with far runs coarse at the focal length.
double road_triangles(const DrawSetup& s, float focal) {
  namespace d = scene::drawing;
  const d::Vec3 f = d::forward(s.view);
  const d::Planes planes = d::frustum(s.view.view_projection, s.view.eye, f);
  // Culls and chooses the road draws for this view without recording a frame. The batches can be
  // empty because only the road list is read.
  const scene::lit::DrawLists lists =
      d::draw_lists(s.renderer, scene::Batches{}, planes, false, {}, s.view.eye, focal);
  double indices = 0;
  for (const scene::lit::Draw& draw : lists.roads) indices += draw.index_count;
  // Three indices make a triangle, so a draw of 768 indices counts as 256.
  return indices / 3;
}

// One whole world frame at the start of free roam, waited for.
void world_frame(benchmark::State& state, uint32_t width, uint32_t height) {
  auto s = draw_setup(width, height);
  if (!s) {
    state.SkipWithError("no headless device");
    return;
  }
  for (auto _ : state) draw_frame(*s);
  // The counters are set after the timed loop, so the counting is not part of the frame time.
  state.counters["road_triangles"] = road_triangles(*s, scene::drawing::focal_pixels(s->view));
  // With an infinite focal length no run counts as far, so this is the count with fine roads
  // throughout. The gap to road_triangles is what the coarse runs save.
  state.counters["road_triangles_fine"] = road_triangles(*s, INFINITY);
}

// 1600 by 900 is 1,440,000 pixels and 1280 by 720 is 921,600, a ratio of about 1.56. A frame time
// that grows by about as much is bound by filling pixels; one that hardly moves is bound by work
// that does not depend on the size.
void BM_WorldFrame1600x900(benchmark::State& state) { world_frame(state, 1600, 900); }
// Real time, because the thread waits for the device in poll and CPU time would leave that wait
// out.
BENCHMARK(BM_WorldFrame1600x900)->Unit(benchmark::kMillisecond)->UseRealTime();
void BM_WorldFrame1280x720(benchmark::State& state) { world_frame(state, 1280, 720); }
BENCHMARK(BM_WorldFrame1280x720)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

// ---- end WorldRenderer::draw ----

// ---- the fill reference ----

#include <algorithm>
#include <string>
#include <vector>

namespace dovr_assets {
// The array has no bound here, so sizeof cannot give its length and the size comes as a symbol of
// its own.
extern const unsigned char lit_shader[];
extern const std::size_t lit_shader_size;
}  // namespace dovr_assets

namespace {

// The rasteriser's fill cost for a heavy pixel: the lit shader's full-screen sky triangle
// with a fragment entry that sums 12 octaves of the shader's own value noise.
constexpr const char* kNoiseReference = R"(
#ifdef DOVR_FRAGMENT
void noise_reference() {
  vec2 p = gl_FragCoord.xy * 0.05;
  float sum = 0.0;
  float amplitude = 0.5;
  for (int octave = 0; octave < 12; ++octave) {
    sum += value_noise(p) * amplitude;
    amplitude *= 0.5;
    p = p * 2.03 + vec2(17.1, -9.3);
  }
  out_color = vec4(vec3(sum), 1.0);
}
#endif
)";

// One reference frame with its read-back, after a first one that compiles the shader.
void noise_pass_reference(benchmark::State& state, uint32_t width, uint32_t height) {
  auto h = gpu::testing::headless();
  if (!h.ok()) {
    state.SkipWithError("no headless device");
    return;
  }
  const gpu::Device& device = h->device;
  // The noise entry goes after the shader's own text because it uses value_noise and out_color,
  // which must be declared before it. The length is passed along, so the bytes need no terminating
  // zero.
  const std::string source =
      std::string(reinterpret_cast<const char*>(dovr_assets::lit_shader),
                  dovr_assets::lit_shader_size) +
      kNoiseReference;
  const auto module = device.create_shader_module({.label = "noise reference", .source = source});
  // Both stages come from the one module. There are no vertex buffers, bind groups, depth or
  // blending, so little but the noise itself is left to measure.
  const auto pipeline = device.create_render_pipeline({
      .label = "noise reference",
      .layout = device.create_pipeline_layout({.label = "noise reference", .bind_group_layouts = {}}),
      .vertex = {.module = module, .entry_point = "sky_vertex", .buffers = {}},
      .primitive = {},
      .depth_stencil = std::nullopt,
      .multisample = {},
      .fragment = gpu::FragmentState{.module = module,
                                     .entry_point = "noise_reference",
                                     .targets = {{.format = gpu::TextureFormat::Rgba8Unorm,
                                                  .blend = std::nullopt,
                                                  .write_mask = gpu::ColorWrite::All}}},
  });
  const auto color = device.create_texture(
      {.label = "color",
       .size = {width, height, 1},
       .format = gpu::TextureFormat::Rgba8Unorm,
       .usage = gpu::TextureUsage::RenderAttachment | gpu::TextureUsage::CopySrc});
  const auto view = color.create_view();
  // One staging buffer and one copy, kept over the iterations (rows of 1280 and 1600 texels
  // meet the copy alignment).
  const uint32_t row = width * 4;
  // Four bytes a texel and no padding between rows: at 1600 by 900 a row takes 6400 bytes and the
  // buffer 5,760,000.
  const auto staging = device.create_buffer({.label = "noise reference read-back",
                                             .size = uint64_t{row} * height,
                                             .usage = gpu::BufferUsage::MapRead |
                                                      gpu::BufferUsage::CopyDst});
  std::vector<std::byte> pixels(std::size_t{row} * height);
  const auto frame = [&] {
    const auto encoder = device.create_command_encoder({.label = "noise reference"});
    gpu::RenderPassEncoder pass = encoder.begin_render_pass(
        {.label = "noise reference",
         .color_attachments = {{.view = view,
                                .load_op = gpu::LoadOp::Clear,
                                .store_op = gpu::StoreOp::Store,
                                .clear_value = {0, 0, 0, 1}}},
         .depth_stencil_attachment = std::nullopt});
    pass.set_pipeline(pipeline);
    pass.draw(3, 1);
    pass.end();
    encoder.copy_texture_to_buffer({.texture = color}, {.buffer = staging, .layout = {0, row, height}},
                                   {width, height, 1});
    h->queue.submit(encoder.finish());
    // map_async only asks for the mapping; the callback sets this flag while poll waits. It holds
    // a reference to a local, so it has to run before the lambda returns.
    bool mapped = false;
    staging.map_async(gpu::MapMode::Read, 0, std::nullopt,
                      [&](std::optional<gpu::Error> error) { mapped = !error; });
    device.poll(true);
    if (!mapped) return false;
    const auto range = staging.mapped_range();
    std::copy(range.begin(), range.end(), pixels.begin());
    // The next frame copies into the same buffer, which is not allowed while it is mapped.
    staging.unmap();
    return true;
  };
  // The alignment test comes first and cuts off the call, so a width whose rows break the copy
  // rule is reported without a frame being submitted.
  if (row % gpu::kCopyBytesPerRowAlignment != 0 || !frame()) {
    state.SkipWithError("the reference frame was not read back");
    return;
  }
  for (auto _ : state) benchmark::DoNotOptimize(frame());
}

// The sizes match those of the world frames, so that the figures can be set side by side: the
// world frame's time divided by this one tells how many such passes it is worth.
void BM_NoisePassReference1600x900(benchmark::State& state) {
  noise_pass_reference(state, 1600, 900);
}
BENCHMARK(BM_NoisePassReference1600x900)->Unit(benchmark::kMillisecond)->UseRealTime();
void BM_NoisePassReference1280x720(benchmark::State& state) {
  noise_pass_reference(state, 1280, 720);
}
BENCHMARK(BM_NoisePassReference1280x720)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

// ---- end the fill reference ----
