/*
 * Times update and prepare with the particle list filled to kParticleCap. Both benchmarks build
 * the App and Effects before the timed loop, so setup is not measured. Each reports a size as a
 * counter beside its time, to show how much work the figure covers.
 */
#include <benchmark/benchmark.h>

// ---- Effects::update and Simulation::prepare at the particle cap ----

#include "fx/effects.h"
#include "world/test_world.h"

namespace fx_bench {

namespace {

app::App riding_app() {
  app::App app =
      app::App::create(app::Save::defaults(), std::nullopt, world::built_for_tests().clone());
  app.screen = app::Screen::Playing;
  app.session.bike.position = {100, 200, 0.5f};
  app.session.bike.speed = 250;
  app.session.camera.eye = {80, 200, 4};
  app.session.camera.target = {100, 200, 1};
  return app;
}

// Effects holding 12,000 long-lived particles spread ahead of the camera.
fx::Effects full_effects() {
  fx::Effects fx = fx::Effects::headless({});
  for (std::size_t i = 0; i < fx::kParticleCap; ++i) {
    fx::Particle p;
    const float f = static_cast<float>(i);
    // The remainders spread x over 100 to 500 and y over 170 to 230 without a generator, so each
    // run starts from the same layout.
    p.position = {100 + std::fmod(f * 7.3f, 400.0f), 200 + std::fmod(f * 3.1f, 60.0f) - 30, 2};
    p.velocity = {1, 0, 0};
    // A life this long keeps the particles from expiring during the loop.
    p.life = 1e6f;
    p.age = 1;
    p.size_start = p.size_end = 1;
    // With six shapes, even ones are always occluding and odd ones never are.
    p.occluding = i % 2 == 0;
    p.shape = static_cast<fx::SpriteShape>(i % 6);
    fx.particles.push(p);
  }
  return fx;
}

void BM_EffectsUpdateAtCap(benchmark::State& state) {
  const app::App app = riding_app();
  fx::Effects fx = full_effects();
  for (auto _ : state) {
    fx.update(app, 1.0f / 60);
    benchmark::DoNotOptimize(fx.particles.list.size());
  }
  state.counters["particles"] = static_cast<double>(fx.particles.list.size());
}
BENCHMARK(BM_EffectsUpdateAtCap)->Unit(benchmark::kMicrosecond);

void BM_PrepareAtCapWithStrands(benchmark::State& state) {
  const app::App app = riding_app();
  // Effects is const here, so each iteration prepares the same particles.
  const fx::Effects fx = full_effects();
  frame::View view;
  view.eye = {80, 200, 4};
  view.target = {100, 200, 1};
  view.size = {1280, 720};
  std::size_t sprites = 0;
  for (auto _ : state) {
    const fx::Prepared p = fx.prepare(view, app);
    sprites = p.sprites.sprites.size();
    benchmark::DoNotOptimize(sprites);
  }
  state.counters["sprites"] = static_cast<double>(sprites);
}
BENCHMARK(BM_PrepareAtCapWithStrands)->Unit(benchmark::kMicrosecond);

}  // namespace

// ---- end Effects::update and Simulation::prepare ----

}  // namespace fx_bench
