#pragma once
// The rocket bike and its riding model: throttle, brake and reverse, boost with engine
// heat, grip by ground kind, drifts and power slides, barrel rolls, ramp jumps, chasm
// falls, crashes with a timed recovery, and the parked bike.

#include <cstdint>
#include <vector>

#include "math/vector.h"

namespace world {
struct World;
}

namespace app {

using vector::Vector;

// What happened during one ride step, in the order it happened.
enum class BikeEvent : uint8_t {
  Crashed = 0,        // ran into a prop
  FellIntoChasm = 1,
  Recovered = 2,      // back on its wheels after a crash or fall
  Overheated = 3,
  BoostStarted = 4,
  Launched = 5,       // off a ramp
  Landed = 6,         // from a jump
  RollStarted = 7,
  RollFinished = 8,
};

// The controls of one ride step.
struct BikeInput {
  float steer = 0;     // -1..1, +1 steers right
  float throttle = 0;  // 0..1
  float brake = 0;     // 0..1
  uint8_t roll = 2;    // 0 roll left, 1 roll right, 2 no roll
  bool boost = false;
  bool drift = false;

  // Nothing pressed: the bike coasts.
  static constexpr BikeInput neutral() { return {}; }
};

struct Bike {
  bool rolling = false;
  uint8_t roll_side = 0;   // 0 left, 1 right
  float roll_clock = 0;    // s: time into the roll, or the recharge time left
  float roll_hop = 0;      // m: peak hop of the current roll
  Vector roll_offset;      // m: sideways displacement the current roll applies
  Vector position;         // z = terrain height + air
  float heading = 0;       // rad, counter-clockwise from +x
  float speed = 0;         // m/s forward in the bike's frame, negative reversing
  float side_speed = 0;    // m/s sideways in the bike's frame, positive to the right
  float engine_speed = 0;  // m/s: forward speed plus wheelspin, smoothed
  float yaw_rate = 0;      // rad/s
  float lean = 0;          // rad
  float heat = 0;          // 0..1
  float boost_heat_rate = 0.125f;  // /s
  float cool_rate = 0.25f;         // /s
  float slide_cool_rate = 0.3f;    // /s
  float overheat_release = 0.4f;
  float drift_grace = 0;   // s left of sharpened grip after a drift
  float crash_timer = 0;   // s left lying crashed; 0 when riding
  float air = 0;           // m above the terrain
  float vertical_speed = 0;  // m/s
  bool overheated = false;   // boost locked out until the heat falls below overheat_release
  bool sliding = false;      // power slide
  bool drifting = false;
  bool boosting = false;
  uint8_t surface = 0;  // 0 road, 1 flats, 2 sand
  uint8_t ground = 0;   // 0 paved, 1 unpaved, 2 flats, 3 sand

  // A standing bike at the pose, with the standard rates and everything else zero.
  static Bike create(Vector position, float heading);

  // One riding step.
  std::vector<BikeEvent> ride(const BikeInput& input, const world::World& world, float dt);
  // One step with nobody in the saddle: a crash or a jump runs its course, else the bike
  // rolls to a stop and cools.
  std::vector<BikeEvent> park(const world::World& world, float dt);

  // World velocity, the roll's sideways motion included.
  Vector velocity() const;
  // The rate of the roll's eased displacement; zero when not rolling.
  Vector roll_velocity() const;
  float ground_speed() const;
  // The direction of travel; the heading below 5 m/s.
  float course() const;
  // The heading the chase camera follows: 60 % of the way into a slide.
  float camera_heading() const;
  // The body's roll about its forward axis, for drawing; 0 unless rolling.
  float roll_angle() const;
  // 1 when a roll is ready, 0 while rolling.
  float roll_charge() const;
  bool can_roll() const;
  // Horizontal distance to a point.
  float distance_to(Vector point) const;
};

}  // namespace app
