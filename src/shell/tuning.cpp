/*
 * Puts the session into free roam, lines the bike and camera up with a point on a road, then runs
 * the app at full throttle for a fixed number of ticks, leaving the ride already under way.
 */
#include "shell/layers/tuning.h"

#include <cmath>
#include <vector>

#include "world/world.h"

namespace fx::tuning {

namespace {

constexpr float kRideStation = 400.0f;  // m along road 0
constexpr float kRideSpeed = 250.0f;    // m/s
constexpr int kRideTicks = 120;

}  // namespace

void stage_ride(app::App& app) {
  (void)app.select(app::Item(app::ItemKind::FreeRoam));

  app::Session& session = app.session;
  const world::roads::Road road = session.world.road(world::RoadId::North);
  const wayweave::road::RoadPoint p = road.point_at(kRideStation);
  const float heading = std::atan2(p.direction.y, p.direction.x);
  session.bike.position = p.position;
  session.bike.heading = heading;
  session.camera.yaw = heading;

  app::RideInput input = app::RideInput::neutral();
  input.throttle = 1.0f;
  const std::vector<app::MenuAction> none;
  for (int i = 0; i < kRideTicks; ++i) {
    // Whatever an update does to speed and heat is undone before the next one, so only the last
    // tick's changes remain.
    session.bike.speed = kRideSpeed;
    session.bike.heat = 0.0f;
    (void)app.update(none, input, app::kTickSeconds);
  }
}

}  // namespace fx::tuning
