/*
 * Times the recording and flushing of HUD frames on the CPU at two screen sizes, with the canvas
 * and its assets made once, outside the timed loop.
 */
#include <benchmark/benchmark.h>

#include "canvas/canvas.h"
#include "canvas/hud_fixture.h"
#include "canvas/void_renderer.h"

namespace canvas_bench {

namespace {

// One HUD frame recorded on the CPU and flushed into the void renderer.
void record_hud_frame(benchmark::State& state) {
  const uint32_t width = static_cast<uint32_t>(state.range(0));
  const uint32_t height = static_cast<uint32_t>(state.range(1));
  canvas::Canvas canvas = canvas::Canvas::make(std::make_unique<canvas::Void>()).value();
  const canvas::HudAssets assets = canvas::make_hud_assets(canvas);
  uint32_t frame = 0;
  size_t commands = 0, vertices = 0;
  for (auto _ : state) {
    canvas::record_hud_frame(canvas, assets, width, height, frame++);
    // Both counts are read before the flush, which empties the lists, so the counters report the
    // last frame and not an average.
    commands = canvas.commands().size();
    vertices = canvas.verts().size();
    canvas.flush_to_output({});
  }
  state.counters["commands"] = static_cast<double>(commands);
  state.counters["vertices"] = static_cast<double>(vertices);
}
BENCHMARK(record_hud_frame)->Args({1920, 1080})->Args({1600, 900})->Unit(benchmark::kMicrosecond);

}  // namespace

}  // namespace canvas_bench
