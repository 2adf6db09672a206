#include <benchmark/benchmark.h>

#include <string>
#include <variant>

#include "gpu/testing.h"
#include "record/bench.h"
#include "record/live_recording.h"

namespace live_bench {

// ---- One live video frame's main-thread work at 1600x900 ----


namespace {

// The copy request, the non-blocking poll, the conversion of the finished copy and the
// hand-over, with the GPU idle before each frame; the encoder thread only drains.
// bgra:0 is the game's own window format (rgba8unorm), bgra:1 a bgra8unorm window.
void BM_LiveFrame1600x900(benchmark::State& state) {
  const bool bgra = state.range(0) != 0;
  auto gpu = gpu::testing::headless();
  if (!gpu.ok()) {
    state.SkipWithError("no headless device");
    return;
  }
  const gpu::Device& device = gpu->device;
  const gpu::Texture window = device.create_texture(
      {.label = "window",
       .size = {1600, 900, 1},
       .format = bgra ? gpu::TextureFormat::Bgra8Unorm : gpu::TextureFormat::Rgba8Unorm,
       .usage = gpu::TextureUsage::RenderAttachment | gpu::TextureUsage::CopySrc});
  const reelcap::Format format = record::live::live_format({1600, 900}).value();
  auto recorder = reelcap::Recorder::start_worker(
      format, [](reelcap::record::Receiver& receiver) -> reelcap::Result<reelcap::Summary> {
        // Like the encoder thread, the frame buffers go back for reuse.
        while (auto message = receiver.recv()) {
          if (auto* frame = std::get_if<reelcap::record::FrameMessage>(&*message)) {
            receiver.give_back(std::move(frame->rgba));
          } else if (std::holds_alternative<reelcap::record::FinishMessage>(*message)) {
            return reelcap::Summary{};
          }
        }
        return reelcap::Summary{};
      });
  record::live::LiveRecording live(
      record::live::Readback(record::live::device_readback(device, gpu->queue, {1600, 900}),
                             {1600, 900}, bgra),
      std::move(recorder).value(), "unused.mp4", 0);
  uint64_t tick = 0;
  (void)live.frame(window, tick);
  for (auto _ : state) {
    state.PauseTiming();
    (void)device.poll(true);
    state.ResumeTiming();
    tick += 2;
    if (auto error = live.frame(window, tick)) {
      state.SkipWithError(error->c_str());
      break;
    }
  }
  live.finish_without_gpu().run();
}
BENCHMARK(BM_LiveFrame1600x900)->ArgName("bgra")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace

// ---- end live frame ----

// ---- `--bench` at 1280x720 with 60 ride steps, one scenario at a time ----

namespace {

void BM_BenchScenario(benchmark::State& state, const char* name) {
  const std::vector<std::string> names{name};
  for (auto _ : state) {
    auto ran = bench::run(names, {{1280, 720}, 60});
    if (auto* failure = std::get_if<bench::Failure>(&ran)) {
      state.SkipWithError(failure->text.c_str());
      break;
    }
  }
}

#define DOVR_BENCH_SCENARIO(id, name)                                    \
  void BM_Bench_##id(benchmark::State& state) { BM_BenchScenario(state, name); } \
  BENCHMARK(BM_Bench_##id)->Unit(benchmark::kSecond)->Iterations(1)

DOVR_BENCH_SCENARIO(ride, "ride");
DOVR_BENCH_SCENARIO(boost, "boost");
DOVR_BENCH_SCENARIO(bike, "bike");
DOVR_BENCH_SCENARIO(foot, "foot");
DOVR_BENCH_SCENARIO(the_gap, "the-gap");
DOVR_BENCH_SCENARIO(bonegrinder, "bonegrinder");
DOVR_BENCH_SCENARIO(sandwall, "sandwall");
DOVR_BENCH_SCENARIO(title, "title");

}  // namespace

// ---- end bench scenarios ----

}  // namespace live_bench
