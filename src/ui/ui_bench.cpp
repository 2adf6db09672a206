// The CPU side of one UI frame at 1920x1080: recording the title and the settings screen
// on a canvas over the void renderer, then handing the frame over.
#include <benchmark/benchmark.h>

#include "app/app.h"
#include "canvas/canvas.h"
#include "canvas/void_renderer.h"
#include "ui/ui.h"
#include "world/world.h"

namespace ui_bench {

namespace {

void draw_screen(benchmark::State& state, app::Screen screen) {
  canvas::Canvas canvas = canvas::Canvas::make(std::make_unique<canvas::Void>()).value();
  ui::Ui ui = ui::Ui::make(canvas).value();
  app::App app = app::App::create(app::Save::defaults(), std::nullopt);
  app.screen = screen;
  app.screen_clock = 5;
  ui.update(app, app::kTickSeconds);
  const frame::View view;
  for (auto _ : state) {
    canvas.set_size(1920, 1080, 1.0f);
    canvas.reset_transform();
    ui.draw(canvas, app, view, {1920, 1080});
    benchmark::DoNotOptimize(canvas.verts().size());
    canvas.flush_to_output({});
    ui.update(app, app::kTickSeconds);
  }
}

void BM_UiDrawTitle(benchmark::State& state) { draw_screen(state, app::Screen::Title); }
void BM_UiDrawSettings(benchmark::State& state) { draw_screen(state, app::Screen::Settings); }

BENCHMARK(BM_UiDrawTitle)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_UiDrawSettings)->Unit(benchmark::kMicrosecond);

}  // namespace

}  // namespace ui_bench
