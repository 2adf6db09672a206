/*
 * Measures how long the effect drawing of a staged shot takes on a 1280x720 target. The shared
 * routine stages the named shot, advances the effects, clears the targets once, then encodes,
 * submits and polls one draw per iteration. Each registered benchmark only picks the shot. Sprite
 * and volume counts are attached afterwards, so a time can be read against its load. Without a
 * device or a stage the benchmark is skipped with an error.
 */
#include <benchmark/benchmark.h>

// ---- The effect passes of staged shots at 1280x720 ----

#include "fx/effects.h"
#include "gpu/testing.h"
#include "record/stage.h"
#include "shell/effects_layer.h"

namespace effects_bench {

namespace {

void effect_passes(benchmark::State& state, const char* name) {
  auto gpu = gpu::testing::headless();
  if (!gpu.ok()) {
    state.SkipWithError("no headless device");
    return;
  }
  shots::Staged staged = shots::stage(name);
  // The result holds either an error text or the app, so this check must come before std::get,
  // which throws on the wrong alternative.
  if (auto* error = std::get_if<std::string>(&staged)) {
    state.SkipWithError(error->c_str());
    return;
  }
  const app::App& app = std::get<app::App>(staged);
  const gpu::Device& device = gpu->device;
  const gpu::Queue& queue = gpu->queue;
  constexpr uint32_t kWidth = 1280, kHeight = 720;
  fx::Effects fx = fx::Effects::create(device, gpu::TextureFormat::Rgba8Unorm, false,
                                       game::tuned_strands);
  // 30 steps of 1/60 s run the effects for half a second, so the draws have built-up effects to
  // work on.
  for (int i = 0; i < 30; ++i) fx.update(app, 1.0f / 60);
  const gpu::Texture color = device.create_texture(
      {.label = "color", .size = {kWidth, kHeight, 1}, .usage = gpu::TextureUsage::RenderAttachment});
  const gpu::Texture depth = device.create_texture(
      {.label = "depth",
       .size = {kWidth, kHeight, 1},
       .format = gpu::TextureFormat::Depth32Float,
       .usage = gpu::TextureUsage::RenderAttachment | gpu::TextureUsage::TextureBinding});
  const fx::FxTargets targets{color.create_view(), depth.create_view()};
  {
    // An empty pass over both targets, submitted ahead of the loop so its cost stays out of the
    // timing.
    const auto encoder = device.create_command_encoder();
    auto pass = encoder.begin_render_pass(
        {.label = "clear",
         .color_attachments = {{.view = targets.color}},
         .depth_stencil_attachment = gpu::RenderPassDepthStencilAttachment{
             .view = targets.depth, .depth_ops = gpu::DepthOperations{}, .stencil_ops = {}}});
    pass.end();
    queue.submit(encoder.finish());
  }
  const frame::View view = frame::view_of(app.session.camera, {kWidth, kHeight}, app.play_clock);
  // No update happens in here, so every iteration draws the same app from the same view.
  for (auto _ : state) {
    const auto encoder = device.create_command_encoder();
    fx.draw(device, queue, encoder, targets, view, app);
    queue.submit(encoder.finish());
    (void)device.poll(true);
  }
  // Prepared once more outside the timed loop, just for the counts.
  const fx::Prepared p = fx.prepare(view, app);
  state.counters["sprites"] = static_cast<double>(p.sprites.sprites.size());
  state.counters["volumes"] = static_cast<double>(p.volumes.size());
}

void BM_EffectPassesBoost(benchmark::State& state) { effect_passes(state, "boost"); }
BENCHMARK(BM_EffectPassesBoost)->Unit(benchmark::kMillisecond);

void BM_EffectPassesSandwall(benchmark::State& state) { effect_passes(state, "sandwall"); }
BENCHMARK(BM_EffectPassesSandwall)->Unit(benchmark::kMillisecond);

}  // namespace

// ---- end effect passes ----

}  // namespace effects_bench
