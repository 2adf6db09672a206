// One riding step and one chase-camera step on the game's world.

#include <benchmark/benchmark.h>

#include "app/bike.h"
#include "app/walker.h"
#include "world/world.h"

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

}  // namespace
