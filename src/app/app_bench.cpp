// One riding step and one chase-camera step on the game's world, and one whole game tick
// (App::update) while riding in free roam and during the Jackal Tail mission.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <numbers>
#include <optional>
#include <vector>

#include "app/app.h"
#include "app/bike.h"
#include "app/walker.h"
#include "world/layout.h"
#include "world/story.h"
#include "world/world.h"

namespace app_bench {

namespace {

const world::World& dovr() {
  static const world::World w = world::World::dovr();
  return w;
}

// A bike at speed on the West Highway, already boosting, steering a little.
app::Bike cruising() {
  const world::World& w = dovr();
  const auto at = w.road(world::RoadId::West).point_at(2000.0f);
  app::Bike bike = app::Bike::create(at.position, std::atan2(at.direction.y, at.direction.x));
  bike.speed = 150.0f;
  bike.engine_speed = 150.0f;
  bike.heat = 0.3f;
  bike.boosting = true;
  return bike;
}

void BM_BikeRide(benchmark::State& state) {
  const world::World& w = dovr();
  const app::Bike start = cruising();
  app::BikeInput input;
  input.throttle = 1.0f;
  input.steer = 0.2f;
  input.boost = true;
  for (auto _ : state) {
    app::Bike bike = start;
    auto events = bike.ride(input, w, 1.0f / 60.0f);
    benchmark::DoNotOptimize(events);
    benchmark::DoNotOptimize(bike);
  }
}
BENCHMARK(BM_BikeRide);

void BM_CameraUpdate(benchmark::State& state) {
  const app::Bike bike = cruising();
  const app::ChaseCamera start = app::ChaseCamera::create(bike.position, bike.heading);
  for (auto _ : state) {
    app::ChaseCamera camera = start;
    camera.update(bike.position, bike.camera_heading(), bike.speed, false, {0.1f, 0.0f}, 1.0f / 60.0f);
    benchmark::DoNotOptimize(camera);
  }
}
BENCHMARK(BM_CameraUpdate);

using vector::Vector;

constexpr float kDt = app::kTickSeconds;
// Game ticks replayed from one snapshot before it is restored.
constexpr std::size_t kStretch = 600;

float wrap(float a) {
  constexpr float pi = std::numbers::pi_v<float>;
  a = std::fmod(a + pi, 2.0f * pi);
  if (a < 0.0f) a += 2.0f * pi;
  return a - pi;
}

// Throttle held, steering along the road toward increasing stations.
app::RideInput along(const app::App& app, world::roads::Road road) {
  const app::Bike& bike = app.session.bike;
  const auto near = road.nearest(bike.position);
  const Vector to = road.point_at(near.station + std::max(30.0f, 0.6f * bike.speed)).position;
  const float want = std::atan2(to.y - bike.position.y, to.x - bike.position.x);
  app::RideInput in;
  in.move_x = std::clamp(-2.0f * wrap(want - bike.heading), -1.0f, 1.0f);
  in.throttle = 1.0f;
  return in;
}

// A stretch of play from a snapshot: the inputs are worked out once, outside the timed
// loop, and replayed; the play is deterministic, so every replay rides the same line.
struct Stretch {
  app::App start;
  std::vector<app::RideInput> inputs;
};

Stretch record(const app::App& start, world::roads::Road road) {
  Stretch s{start, {}};
  app::App app = start;
  for (std::size_t i = 0; i < kStretch; ++i) {
    s.inputs.push_back(along(app, road));
    app.update({}, s.inputs.back(), kDt);
  }
  return s;
}

void replay(benchmark::State& state, const Stretch& stretch) {
  app::App app = stretch.start;
  const std::vector<app::MenuAction> none;
  std::size_t i = 0;
  for (auto _ : state) {
    if (i == kStretch) {
      state.PauseTiming();
      app = stretch.start;
      i = 0;
      state.ResumeTiming();
    }
    auto events = app.update(none, stretch.inputs[i++], kDt);
    benchmark::DoNotOptimize(events);
  }
}

// Free roam, riding the West Highway at speed with nothing else going on.
const Stretch& free_roam_ride() {
  static const Stretch s = [] {
    app::App app = app::App::create(app::Save::defaults(), std::nullopt, dovr().clone());
    (void)app.select(app::Item(app::ItemKind::FreeRoam));
    const world::roads::Road road = app.session.world.road(world::RoadId::West);
    const auto at = road.point_at(2000.0f);
    app.session.bike = app::Bike::create(at.position, std::atan2(at.direction.y, at.direction.x));
    app.session.bike.speed = 150.0f;
    app.session.bike.engine_speed = 150.0f;
    for (int i = 0; i < 60; ++i) app.update({}, along(app, road), kDt);
    return record(app, road);
  }();
  return s;
}

void BM_AppUpdateFreeRoam(benchmark::State& state) {
  const Stretch& s = free_roam_ride();
  if (s.start.screen != app::Screen::Playing || s.start.session.run) {
    state.SkipWithError("not riding in free roam");
    return;
  }
  replay(state, s);
}
BENCHMARK(BM_AppUpdateFreeRoam);

// The Jackal Tail along the East Highway: briefing over, the first wave of raiders up.
const Stretch& jackal_tail_ride() {
  static const Stretch s = [] {
    app::Save save;
    save.complete(story::Mission::CrashSite);
    save.complete(story::Mission::LastPump);
    save.complete(story::Mission::FirstLight);
    app::App app = app::App::create(save, std::nullopt, dovr().clone());
    app::AppEvents events;
    app.start_mission(story::Mission::JackalTail, events);
    const world::roads::Road road = app.session.world.road(world::RoadId::East);
    for (int tick = 0; tick < 60 * 30; ++tick) {
      const auto* run = app.session.run ? &app.session.run->actors.state : nullptr;
      const auto* tail = run ? std::get_if<app::mission::Actors::JackalTail>(run) : nullptr;
      if (tail && !tail->raiders.empty() && app.session.dialogue.empty()) break;
      app::RideInput in = along(app, road);
      in.next_line = tick % 6 == 0;
      app.update({}, in, kDt);
    }
    return record(app, road);
  }();
  return s;
}

void BM_AppUpdateJackalTail(benchmark::State& state) {
  const Stretch& s = jackal_tail_ride();
  const auto* tail = s.start.session.run
                         ? std::get_if<app::mission::Actors::JackalTail>(&s.start.session.run->actors.state)
                         : nullptr;
  if (s.start.screen != app::Screen::Playing || !tail || tail->raiders.empty()) {
    state.SkipWithError("the Jackal Tail's raiders are not up");
    return;
  }
  replay(state, s);
}
BENCHMARK(BM_AppUpdateJackalTail);

}  // namespace

}  // namespace app_bench
