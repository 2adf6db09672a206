// The CPU side of one riding HUD frame at 1920x1080 in the weapons scenario: the HUD's
// drawing with the canvas's recording and tessellation on the void renderer, text caches
// warm.
#include <benchmark/benchmark.h>

#include <memory>
#include <variant>

#include "app/app.h"
#include "canvas/canvas.h"
#include "canvas/void_renderer.h"
#include "record/stage.h"
#include "ui/ui.h"

namespace hud_bench {

namespace {

void BM_HudDrawWeapons(benchmark::State& state) {
  shots::Staged staged = shots::stage("weapons");
  if (auto* error = std::get_if<std::string>(&staged)) {
    state.SkipWithError(error->c_str());
    return;
  }
  app::App& app = std::get<app::App>(staged);
  canvas::Canvas canvas = canvas::Canvas::make(std::make_unique<canvas::Void>()).value();
  ui::Ui ui = ui::Ui::make(canvas).value();
  ui.update(app, app::kTickSeconds);
  frame::View view;
  view.view_projection = app.session.camera.view_projection(16.0f / 9.0f);
  const vector::Vector t = app.session.camera.target;
  view.target = {t.x, t.y, t.z};
  const auto frame = [&] {
    canvas.set_size(1920, 1080, 1.0f);
    canvas.reset_transform();
    ui.draw(canvas, app, view, {1920, 1080});
    benchmark::DoNotOptimize(canvas.verts().size());
    canvas.flush_to_output({});
  };
  frame();  // warms the glyph and text caches
  for (auto _ : state) frame();
}

BENCHMARK(BM_HudDrawWeapons)->Unit(benchmark::kMicrosecond);

}  // namespace

}  // namespace hud_bench
