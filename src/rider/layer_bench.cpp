#include <benchmark/benchmark.h>

#include <variant>

#include "rider/figure.h"
#include "rider/riders.h"
#include "rider/source.h"
#include "world/test_world.h"

namespace layer_bench {

namespace {

// The first load of a built-in rider: read, decode, rig attachment and clip binding.
void BM_FirstLoadBuiltinRider(benchmark::State& state) {
  const splats::ClipLibrary clips = std::move(*rider::source::clip_library());
  for (auto _ : state) {
    auto figure = rider::load_figure(clips, "reda");
    benchmark::DoNotOptimize(figure);
  }
}
BENCHMARK(BM_FirstLoadBuiltinRider)->Unit(benchmark::kMillisecond);

// One tick of the rider layer at Last Pump: the walking player and two townsfolk.
void BM_RidersUpdateThreeFigures(benchmark::State& state) {
  app::App app = app::App::create(app::Save::defaults(), std::nullopt, world::built_for_tests().clone());
  app::AppEvents events;
  app.start_mission(story::Mission::LastPump, events);
  auto& town = std::get<app::mission::Actors::LastPump>(app.session.run->actors.state);
  town.npcs.resize(2);
  app.session.on_foot = true;
  app.session.walker.position = town.npcs[0].position + vector::Vector{3, 0, 0};
  app.session.walker.speed = 2;
  app.session.camera.eye = app.session.walker.position + vector::Vector{-8, 0, 3};
  rider::Riders riders(std::move(*rider::source::clip_library()), std::nullopt,
                       gpu::TextureFormat::Rgba8Unorm);
  riders.update(app, 1.0f / 60);  // loads the three figures
  if (riders.placements().size() != 3) state.SkipWithError("expected three placements");
  for (auto _ : state) {
    riders.update(app, 1.0f / 60);
    benchmark::DoNotOptimize(riders.placements().data());
  }
}
BENCHMARK(BM_RidersUpdateThreeFigures)->Unit(benchmark::kMicrosecond);

}  // namespace

}  // namespace layer_bench
