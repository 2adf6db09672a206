#pragma once
// The rider on foot and the chase camera that follows the bike or the walker, with the
// process-wide flame reach that tells the camera how long the drawn flame is.

#include <array>
#include <atomic>
#include <cstdint>

#include "math/matrix.h"
#include "math/vector.h"

namespace world {
struct World;
}

namespace app {

using vector::Vector;
struct Bike;

// Two stick axes: x right, y forward.
using Stick = std::array<float, 2>;

struct Walker {
  Vector position;
  float heading = 0;  // rad
  float speed = 0;    // m/s

  // One step: walks relative to the camera yaw, sprints, turns smoothly and slides along
  // props; stands on the terrain.
  void walk(Stick move, bool sprint, float camera_yaw, const world::World& world, float dt);
  // Horizontal distance to a point.
  float distance_to(Vector point) const;
};

struct ChaseCamera {
  float look_offset = 0;   // rad, yaw added while riding
  float pitch_offset = 0;  // rad
  Vector eye;
  Vector target;
  float fov = 0;       // rad, vertical
  float yaw = 0;       // rad
  float pitch = 0;     // rad, eye elevation above the pivot
  float distance = 0;  // m, eye to pivot
  float bump = 0;      // m, a short dip of eye and target

  // Behind a pose, 11 m back.
  static ChaseCamera create(Vector position, float heading);

  // One step following `focus` at `heading` and forward `speed`; `stick` looks aside or
  // orbits (x) and pitches (y).
  void update(Vector focus, float heading, float speed, bool on_foot, Stick stick, float dt);
  // perspective(fov, aspect, 1, 9000) x look_at(eye, target, +z).
  matrix::Matrix4 view_projection(float aspect) const;
};

namespace walker {

// The bits of an f32 (initially 1.0): how much longer than the riding model's the drawn
// flame is. Main thread only.
extern std::atomic<uint32_t> FLAME_REACH_BITS;

void set_flame_reach(float value);
float flame_reach();
// The bike is within 4 m (horizontal) of the point.
bool bike_parked_near(const Bike& bike, Vector point);

}  // namespace walker

}  // namespace app
