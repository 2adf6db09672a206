// A whole `--record ride` at 1280x720 and 30 fps (model, world build, GPU set-up, render,
// read-back, encoding), and the render and read-back of one frame on their own.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <variant>

#include "record/headless.h"
#include "record/shots.h"
#include "record/stage.h"
#include "shell/frame.h"
#include "shell/world_layer.h"

namespace record_bench {

namespace {

constexpr frame::Size kSize{1280, 720};
constexpr float kSeconds = 4;

void BM_RecordRide1280x720(benchmark::State& state) {
  const std::filesystem::path dir =
      std::filesystem::temp_directory_path() / ("record_bench-" + std::to_string(getpid()));
  record::headless::Request request;
  request.out_dir = dir;
  request.scenario = "ride";
  request.size = kSize;
  request.seconds = kSeconds;
  for (auto _ : state) {
    const auto written = record::headless::render_clip(request);
    if (const auto* error = std::get_if<std::string>(&written)) {
      state.SkipWithError(error->c_str());
      break;
    }
  }
  std::error_code ignored;
  std::filesystem::remove_all(dir, ignored);
  const double frames = record::headless::frame_count(kSeconds, request.fps);
  state.counters["fps"] = benchmark::Counter(static_cast<double>(state.iterations()) * frames,
                                             benchmark::Counter::kIsRate);
}
BENCHMARK(BM_RecordRide1280x720)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);

// The staged ride, its frame and target, shared by the per-frame cases.
struct Scene {
  stillcap::Headless headless;
  app::App app;
  std::optional<frame::Frame> frame;
  gpu::Texture target;
};

Scene* scene() {
  static Scene* made = []() -> Scene* {
    auto headless = stillcap::Headless::blocking();
    if (!headless) return nullptr;
    auto staged = shots::stage("ride");
    if (!std::holds_alternative<app::App>(staged)) return nullptr;
    auto* s = new Scene{std::move(headless).value(), std::move(std::get<app::App>(staged)), {}, {}};
    s->frame = frame::Frame::create(s->headless.device, s->headless.queue,
                                    gpu::TextureFormat::Rgba8Unorm, kSize, s->app,
                                    game::frame_layers());
    if (!s->frame) return nullptr;
    s->target = shots::render_target(s->headless.device, kSize);
    return s;
  }();
  return made;
}

void BM_RenderAndReadBack1280x720(benchmark::State& state) {
  Scene* s = scene();
  if (!s) {
    state.SkipWithError("no headless GPU or staging failed");
    return;
  }
  const bool read_back = state.range(0) != 0;
  for (auto _ : state) {
    s->frame->render(s->headless.device, s->headless.queue, s->target, kSize, s->app);
    if (read_back) {
      auto image = stillcap::read_image(s->headless.device, s->headless.queue, s->target,
                                        {kSize.width, kSize.height},
                                        gpu::TextureFormat::Rgba8Unorm);
      if (!image) {
        state.SkipWithError(image.error().message().c_str());
        break;
      }
      benchmark::DoNotOptimize(record::headless::rgba(*image));
    } else {
      // The render alone, waited for by reading back one pixel.
      auto pixel = stillcap::read_image(s->headless.device, s->headless.queue, s->target, {1, 1},
                                        gpu::TextureFormat::Rgba8Unorm);
      benchmark::DoNotOptimize(pixel);
    }
  }
  state.counters["fps"] =
      benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_RenderAndReadBack1280x720)
    ->ArgName("read_back")
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace

}  // namespace record_bench
