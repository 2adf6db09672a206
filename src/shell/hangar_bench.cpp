// The hangar's longest frame when the cursor moves onto a rider of 2,097,152 splats (3 mm
// splats on a 1.8 m figure) in the riders folder, until its portrait is there: the UI's frame
// (portraits, drawing, handing over) on a canvas over the void renderer, with the game's
// portrait renderer, rendering inside the frame (the headless tools) and in the background
// (the game). Then the longest frame from confirming that rider until its figure is loaded,
// with the rider layer's update in each frame, loading in the update and in the background,
// and the figure's upload to the GPU on its own.
#include <benchmark/benchmark.h>

#include <stdlib.h>
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "app/app.h"
#include "canvas/canvas.h"
#include "canvas/void_renderer.h"
#include "gpu/testing.h"
#include "rider/riders.h"
#include "rider/source.h"
#include "shell/riders_layer.h"
#include "splats/render/capacity.h"
#include "ui/ui.h"
#include "vsplat/decode.h"
#include "vsplat/encode.h"
#include "world/test_world.h"

namespace hangar_bench {

namespace {

namespace fs = std::filesystem;

constexpr std::size_t kSplats = 2097152;
constexpr float kHeight = 1.8f;
constexpr float kScale = 0.003f;

// reda's splats repeated with small offsets, each splat as large against reda's height as
// 3 mm against 1.8 m; reda's joints.
splats::Character big_rider() {
  const auto reda = rider::source::builtin_rider("reda");
  splats::Character base = vsplat::decode::decode(reda->bytes).value();
  const splats::Extent extent = splats::vertical_extent(base.splats);
  const float grow = kHeight / extent.height;
  splats::Character big;
  big.skeleton = base.skeleton;
  big.splats.reserve(kSplats);
  big.influences.reserve(kSplats);
  uint32_t seed = 12345;
  auto jitter = [&seed] {
    seed = seed * 1664525u + 1013904223u;
    return (static_cast<float>(seed >> 8) / 16777216.0f - 0.5f) * 0.01f;
  };
  for (std::size_t i = 0; i < kSplats; ++i) {
    const std::size_t k = i % base.splats.size();
    splats::Splat s = base.splats[k];
    s.position = {s.position.x + jitter(), s.position.y + jitter(), s.position.z + jitter()};
    s.scale = {kScale / grow, kScale / grow, kScale / grow};
    big.splats.push_back(s);
    big.influences.push_back(base.influences[k]);
  }
  return big;
}

void longest_frame(benchmark::State& state, ui::PortraitWork work,
                   std::optional<rider::FigureWork> confirm = std::nullopt) {
  const char* tmp = std::getenv("TMPDIR");
  std::string pattern = std::string(tmp ? tmp : "/tmp") + "/hangar-bench-XXXXXX";
  if (!mkdtemp(pattern.data())) {
    state.SkipWithError("no temporary folder");
    return;
  }
  const fs::path dir = pattern;
  setenv("XDG_DATA_HOME", dir.c_str(), 1);
  const fs::path riders = rider::source::user_directory();
  fs::create_directories(riders);
  const splats::Character big = big_rider();
  const float height = splats::vertical_extent(big.splats).height;
  {
    const std::vector<uint8_t> bytes = vsplat::encode::encode(big);
    std::ofstream(riders / "big.vsplat", std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  }
  state.counters["cost"] = splats::render::drawing_cost(big.splats, height);

  canvas::Canvas canvas = canvas::Canvas::make(std::make_unique<canvas::Void>()).value();
  ui::Ui ui = ui::Ui::make(canvas, game::portrait_renderer(), work).value();
  app::App app = app::App::create(app::Save::defaults(), std::nullopt, world::built_for_tests().clone());
  app.riders = rider::Riders::available();
  app.screen = app::Screen::Hangar;
  const frame::View view;
  // The main thread's CPU time of a frame, in ms: on a loaded machine the wall time also
  // counts the waits for a core.
  double cpu = 0;
  auto thread_ms = [] {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
  };
  std::optional<rider::Riders> layer;
  if (confirm) {
    layer.emplace(std::move(*rider::source::clip_library()), std::nullopt,
                  gpu::TextureFormat::Rgba8Unorm, *confirm);
  }
  auto frame = [&] {
    const double cpu_start = thread_ms();
    const auto start = std::chrono::steady_clock::now();
    canvas.set_size(1920, 1080, 1.0f);
    canvas.reset_transform();
    ui.draw(canvas, app, view, {1920, 1080});
    canvas.flush_to_output({});
    ui.update(app, app::kTickSeconds);
    if (layer) layer->update(app, app::kTickSeconds);
    cpu = thread_ms() - cpu_start;
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  };
  for (auto _ : state) {
    // The cast portraits first, on reda.
    app.cursor = 0;
    for (int i = 0; i < 20; ++i) frame();
    const auto items = app.items();
    const auto on = std::find_if(items.begin(), items.end(), [&](const app::Item& item) {
      return item.kind == app::ItemKind::Rider && app.riders[item.value] == "big";
    });
    app.cursor = static_cast<std::size_t>(on - items.begin());
    double longest = 0, longest_cpu = 0;
    int frames = 0;
    const auto start = std::chrono::steady_clock::now();
    while (!ui.portraits.is_cached("big") ||
           std::chrono::steady_clock::now() - start < std::chrono::milliseconds(200)) {
      longest = std::max(longest, frame());
      longest_cpu = std::max(longest_cpu, cpu);
      ++frames;
      if (std::chrono::steady_clock::now() - start > std::chrono::seconds(120)) break;
    }
    state.counters["longest_frame_ms"] = longest;
    state.counters["longest_frame_cpu_ms"] = longest_cpu;
    state.counters["frames"] = frames;
    state.counters["portrait"] = ui.portraits.image("big").has_value();
    if (!layer) continue;
    // Confirmed: the player's rider is the big one until its figure is there.
    app.save.rider = "big";
    longest = longest_cpu = 0;
    frames = 0;
    const auto confirmed = std::chrono::steady_clock::now();
    while (!layer->figure("rider:big") ||
           std::chrono::steady_clock::now() - confirmed < std::chrono::milliseconds(200)) {
      longest = std::max(longest, frame());
      longest_cpu = std::max(longest_cpu, cpu);
      ++frames;
      if (std::chrono::steady_clock::now() - confirmed > std::chrono::seconds(120)) break;
    }
    state.counters["confirm_longest_frame_ms"] = longest;
    state.counters["confirm_longest_frame_cpu_ms"] = longest_cpu;
    state.counters["confirm_frames"] = frames;
    rider::figure::Figure* big_figure = layer->figure("rider:big");
    state.counters["figure"] = big_figure != nullptr;
    // The upload that the first draw of the figure makes on the main thread.
    auto gpu = gpu::testing::headless();
    if (!big_figure || !gpu.ok()) continue;
    auto renderer = splats::render::SplatRenderer::create(gpu->device, gpu::TextureFormat::Rgba8Unorm,
                                                          gpu::TextureFormat::Depth32Float);
    const double upload_cpu = thread_ms();
    const auto upload_start = std::chrono::steady_clock::now();
    big_figure->upload(renderer, gpu->device);
    state.counters["upload_cpu_ms"] = thread_ms() - upload_cpu;
    state.counters["upload_ms"] =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - upload_start).count();
    big_figure->release();
  }
  fs::remove_all(dir);
}

void BM_HangarOntoAHugeRiderInFrame(benchmark::State& state) {
  longest_frame(state, ui::PortraitWork::InFrame);
}
void BM_HangarOntoAHugeRiderInTheBackground(benchmark::State& state) {
  longest_frame(state, ui::PortraitWork::Background);
}

// Onto the big rider, then confirming it: the headless tools' way and the game's.
void BM_HangarConfirmsAHugeRiderInTheUpdate(benchmark::State& state) {
  longest_frame(state, ui::PortraitWork::InFrame, rider::FigureWork::InUpdate);
}
void BM_HangarConfirmsAHugeRiderInTheBackground(benchmark::State& state) {
  longest_frame(state, ui::PortraitWork::Background, rider::FigureWork::Background);
}

BENCHMARK(BM_HangarOntoAHugeRiderInFrame)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_HangarOntoAHugeRiderInTheBackground)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_HangarConfirmsAHugeRiderInTheUpdate)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_HangarConfirmsAHugeRiderInTheBackground)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

}  // namespace hangar_bench
