#pragma once
// The moving and burning things of the story missions: the Jackal raiders, the Bonegrinder
// crawler with its treads and mines, the camp searchlights, pyres and beacons, and the road
// runner that drives the tanker and Vex along a road. Plain records with step functions;
// the mission rules own them.

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "app/bike.h"
#include "app/flame.h"
#include "world/layout.h"
#include "math/vector.h"
#include "world/world.h"

namespace app::actors {

using vector::Vector;

// Raider kinds.
namespace raider_kind {
inline constexpr uint8_t chaser = 0;
inline constexpr uint8_t escort = 1;
inline constexpr uint8_t drifter = 2;
inline constexpr uint8_t convoy = 3;
}  // namespace raider_kind

// Something an escort keeps station on.
struct Pose {
  Vector position;
  float heading = 0;  // radians from +x toward +y
};

// A Jackal rider.
struct Raider {
  Vector position;
  float heading = 0;       // direction of travel
  float speed = 0;         // m/s
  float burn = 0;          // flame damage; downed at 1
  float side = 0;          // +1 keeps to the rider's right, -1 to the left
  float weave = 0;         // s spent near the rider; drives a 6 s weave cycle
  float ram_cooldown = 0;  // s until it may ram again
  float hp = 0;            // hit points for gunfire
  float fire_cooldown = 0; // s until it may fire at the rider
  uint8_t kind = raider_kind::chaser;
  bool down = false;       // burned or shot; coasts to a stop
  bool flank = false;      // rides ahead of the rider until it falls behind
  bool shot = false;       // downed by gunfire

  // One step; true on the tick it is downed.
  bool update(const Bike& bike, std::optional<Pose> escort_target, const Flame& flame, float dt);
  // The ram test on its own: 12 damage on a ram (the raider slows, stops weaving and waits
  // 2.5 s), else 0. Slowing the bike is the caller's part.
  float ram(const Bike& bike);
  // Its speed along its heading.
  Vector velocity() const;
};

// The Bonegrinder war machine, circling a centre counter-clockwise.
struct Crawler {
  static constexpr std::size_t kMaxMines = 60;
  static constexpr float kHalfLength = 22.0f;
  static constexpr float kHalfWidth = 12.0f;

  std::vector<Vector> mines;        // oldest first
  std::array<float, 4> treads{};    // burn level of each tread; burned at 1
  Vector center;
  float radius = 0;                 // m
  float orbit = 0;                  // angle around the centre
  Vector position;                  // center + radius (cos orbit, sin orbit)
  float heading = 0;                // orbit + pi/2
  float mine_timer = 0;             // s until the next pair of mines
  float contact_cooldown = 0;       // s until body contact hurts again

  static Crawler create(Vector center, float radius);

  // One step; the treads that burned through on it, in index order.
  std::vector<uint64_t> update(const Flame& flame, float dt);
  // 34 m/s, less 22 % of it per burned tread.
  float speed() const;
  std::size_t treads_burned() const;
  bool destroyed() const;
  // Tread i in the world, 2.5 m above the crawler; the body's centre for any other index.
  Vector tread_position(std::size_t index) const;
  // Whether the point lies within the body's box grown by `margin`.
  bool body_hit(Vector point, float margin) const;
  // The point pushed sideways clear of the body, 2 m beyond the grown box.
  Vector shove_out(Vector point, float margin) const;
  // Removes the oldest mine closer than margin + 3 to the point; whether there was one.
  bool mine_hit(Vector point, float margin);
};

// A camp searchlight sweeping its beam.
struct Searchlight {
  Vector position;
  float base = 0;    // mean beam bearing
  float swing = 0;   // sweep amplitude, radians
  float period = 0;  // s per sweep
  float phase = 0;   // radians

  static Searchlight of(const layout::SearchlightSpot& spot);

  // Whether the beam at `time` falls on the point (0.1 to 48 m away, line of sight clear).
  bool sees(Vector point, float time, const world::World& world) const;
};

// A pyre or the runway beacon.
struct Beacon {
  Vector position;
  float radius = 0;  // heat sampling radius
  float heat = 0;    // 0..1
  float need = 0;    // the least flame width that heats it
  bool lit = false;

  // One step; true on the tick it is lit.
  bool update(const Flame& flame, float dt);
};

// Something driving along one road.
struct RoadRunner {
  float station = 0;  // m along the road
  float speed = 0;
  float lateral = 0;  // offset right of the road's direction
  Vector position;
  float heading = 0;

  static RoadRunner create(const world::roads::Road& road, float station, float lateral);

  // Speeds toward the target by half-life and drives on, never past the road's end.
  void advance(const world::roads::Road& road, float target_speed, float half_life, float dt);
};

}  // namespace app::actors
