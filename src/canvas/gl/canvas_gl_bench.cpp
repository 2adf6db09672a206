// The OpenGL renderer on the HUD frame: whole frames at 1920x1080 on llvmpipe, drawn into
// a framebuffer of a surfaceless OpenGL 4.5 core or OpenGL ES 3 context.

#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "canvas/canvas.h"
#include "canvas/gl/gl_test_context.h"
#include "canvas/hud_fixture.h"

namespace canvas_gl_bench {

namespace {

constexpr uint32_t kWidth = 1920;
constexpr uint32_t kHeight = 1080;

// Recording, flush (the renderer draws at once) and the GL work to completion.
void gl_hud_frame_llvmpipe(benchmark::State& state, canvas::testing::Api api) {
  std::string error;
  std::optional<canvas::testing::GlRig> rig = canvas::testing::GlRig::make(api, kWidth, kHeight, &error);
  if (!rig) return state.SkipWithError(error.c_str());
  canvas::OpenGl& gl = *rig->renderer;
  gl.set_debug(false);
  {
    canvas::Canvas canvas = canvas::Canvas::make(std::move(rig->owner)).value();
    const canvas::HudAssets assets = canvas::make_hud_assets(canvas);
    uint32_t frame = 0;
    auto step = [&] {
      canvas::record_hud_frame(canvas, assets, kWidth, kHeight, frame++);
      canvas.flush_to_output({});
      glFinish();
    };
    // Warm-up: the software rasteriser compiles its shader variants in the first frames.
    for (int i = 0; i < 8; ++i) step();
    for (auto _ : state) step();
    if (glGetError() != GL_NO_ERROR) state.SkipWithError("a GL error was recorded");
    // What the last frame covered, to show it drew.
    if (canvas::Result<canvas::RgbaImage> shot = gl.screenshot()) {
      double covered = 0;
      const std::vector<uint8_t>& px = shot.value().pixels;
      for (std::size_t i = 3; i < px.size(); i += 4) covered += px[i] != 0;
      state.counters["covered_pixels"] = covered;
    }
  }
}
BENCHMARK_CAPTURE(gl_hud_frame_llvmpipe, gl45, canvas::testing::Api::Gl45)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(gl_hud_frame_llvmpipe, gles3, canvas::testing::Api::Gles3)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace

}  // namespace canvas_gl_bench
