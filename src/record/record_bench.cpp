// A whole `--record ride` at 1280x720 and 30 fps (model, world build, GPU set-up, render,
// read-back, encoding), and the render and read-back of one frame on their own.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <variant>

#include "common/test_dir.h"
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
  const common::testing::TestDir scratch("dovr-record-bench");
  record::headless::Request request;
  request.out_dir = scratch / "clips";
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
  // One frame: the render, then the whole image read back or, for the render alone, one
  // pixel, which waits for it.
  auto frame = [&]() -> bool {
    s->frame->render(s->headless.device, s->headless.queue, s->target, kSize, s->app);
    const stillcap::Extent size =
        read_back ? stillcap::Extent{kSize.width, kSize.height} : stillcap::Extent{1, 1};
    auto image = stillcap::read_image(s->headless.device, s->headless.queue, s->target, size,
                                      gpu::TextureFormat::Rgba8Unorm);
    if (!image) {
      state.SkipWithError(image.error().message().c_str());
      return false;
    }
    if (read_back) benchmark::DoNotOptimize(record::headless::rgba(*image));
    benchmark::DoNotOptimize(image);
    return true;
  };
  // The first frames build pipelines, compile shaders and make the read-back buffers:
  // render a few untimed, so that the figure is the steady cost of a frame.
  for (int k = 0; k < 3; ++k) {
    if (!frame()) return;
  }
  for (auto _ : state) {
    if (!frame()) break;
  }
  state.counters["fps"] =
      benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_RenderAndReadBack1280x720)
    ->ArgName("read_back")
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->MinTime(2.0)
    ->UseRealTime();

}  // namespace

}  // namespace record_bench
