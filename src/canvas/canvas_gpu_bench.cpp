// The GPU renderer on the HUD frame: the calls a steady frame makes on the recording fake
// backend, and whole frames at 1920x1080 on the headless GL device.

#include <benchmark/benchmark.h>

#include <map>
#include <memory>
#include <utility>
#include <vector>

#include "canvas/canvas.h"
#include "canvas/gpu_renderer.h"
#include "canvas/hud_fixture.h"
#include "gpu/testing.h"

namespace canvas_gpu_bench {

namespace {

constexpr uint32_t kWidth = 1920;
constexpr uint32_t kHeight = 1080;

// The HUD frames of one canvas over a GPU renderer into a 1920x1080 screen texture.
struct HudRun {
  gpu::testing::Headless gpu;
  canvas::Canvas canvas;
  canvas::HudAssets assets;
  gpu::Texture target;
  uint32_t frame = 0;

  static HudRun make(gpu::testing::Headless gpu) {
    canvas::Canvas canvas =
        canvas::Canvas::make(std::make_unique<canvas::GpuRenderer>(gpu.device, gpu.queue)).value();
    canvas::HudAssets assets = canvas::make_hud_assets(canvas);
    gpu::Texture target = gpu.device.create_texture({.label = "screen",
                                                     .size = {kWidth, kHeight, 1},
                                                     .format = gpu::TextureFormat::Rgba8Unorm,
                                                     .usage = gpu::TextureUsage::RenderAttachment});
    return {std::move(gpu), std::move(canvas), std::move(assets), std::move(target)};
  }

  // Records, flushes and submits the next frame; with wait, until the GPU is done.
  void step(bool wait) {
    canvas::record_hud_frame(canvas, assets, kWidth, kHeight, frame++);
    canvas::RenderResult result = canvas.flush_to_output({&target});
    if (result.command_buffer) gpu.queue.submit(std::move(*result.command_buffer));
    if (wait) gpu.device.poll(true);
  }
};

// Pipeline and bind group sets that repeat what the pass already has set.
double redundant_sets(const gpu::Trace& trace) {
  double redundant = 0;
  uint64_t pipeline = 0;
  std::map<uint32_t, std::pair<uint64_t, std::vector<uint32_t>>> groups;
  for (const gpu::Call& call : trace.calls()) {
    if (call.kind == gpu::CallKind::BeginRenderPass) {
      pipeline = 0;
      groups.clear();
    } else if (call.kind == gpu::CallKind::SetPipeline) {
      if (call.object == pipeline) ++redundant;
      pipeline = call.object;
    } else if (call.kind == gpu::CallKind::SetBindGroup) {
      auto bound = std::make_pair(call.object, call.dynamic_offsets);
      auto it = groups.find(call.slot);
      if (it != groups.end() && it->second == bound) ++redundant;
      groups[call.slot] = std::move(bound);
    }
  }
  return redundant;
}

// Counters per steady frame (after two warm-up frames), averaged over the frames run.
void gpu_replay_hud_frame(benchmark::State& state) {
  auto gpu = gpu::testing::headless(gpu::Backend::Fake);
  if (!gpu.ok()) return state.SkipWithError(gpu.error().c_str());
  HudRun run = HudRun::make(*gpu);
  run.step(false);
  run.step(false);
  gpu::Trace& trace = run.gpu.device.trace();
  double draws = 0, pipelines = 0, groups = 0, buffers = 0, made = 0, redundant = 0, frames = 0;
  for (auto _ : state) {
    trace.clear();
    run.step(false);
    draws += static_cast<double>(trace.count(gpu::CallKind::Draw));
    pipelines += static_cast<double>(trace.count(gpu::CallKind::SetPipeline));
    groups += static_cast<double>(trace.count(gpu::CallKind::SetBindGroup));
    buffers += static_cast<double>(trace.count(gpu::CallKind::CreateBuffer));
    made += static_cast<double>(trace.count(gpu::CallKind::CreateRenderPipeline));
    redundant += redundant_sets(trace);
    frames += 1;
  }
  if (frames == 0) return;
  state.counters["draws"] = draws / frames;
  state.counters["set_pipeline"] = pipelines / frames;
  state.counters["set_bind_group"] = groups / frames;
  state.counters["buffers_created"] = buffers / frames;
  state.counters["pipelines_created"] = made / frames;
  state.counters["redundant_sets"] = redundant / frames;
}
BENCHMARK(gpu_replay_hud_frame)->Unit(benchmark::kMicrosecond);

// Recording, flush, submission and the GPU work to completion on llvmpipe.
void gpu_hud_frame_llvmpipe(benchmark::State& state) {
  auto gpu = gpu::testing::headless();
  if (!gpu.ok()) return state.SkipWithError(gpu.error().c_str());
  HudRun run = HudRun::make(*gpu);
  // Warm-up: the software rasteriser compiles its shader variants in the first frames.
  for (int i = 0; i < 8; ++i) run.step(true);
  for (auto _ : state) run.step(true);
  if (!run.gpu.errors->empty()) state.SkipWithError(run.gpu.errors->front().c_str());
}
BENCHMARK(gpu_hud_frame_llvmpipe)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

}  // namespace canvas_gpu_bench
