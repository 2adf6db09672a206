#pragma once
// The rider's guns: the one gun carried with its rounds and cooldowns, the pickups beside
// the highways, every flying shot (the rider's and the raiders'), hits and the raiders'
// return fire.

#include <cstdint>
#include <span>
#include <string_view>
#include <variant>
#include <vector>

#include "app/actors.h"
#include "app/bike.h"
#include "math/vector.h"
#include "world/world.h"

namespace app::weapons {

using vector::Vector;

enum class WeaponKind : uint8_t { Cannon = 0, Spread = 1, Burst = 2, Rockets = 3 };

// The value of a gun field that holds no gun.
inline constexpr uint8_t kNoGun = 255;

constexpr uint8_t code(WeaponKind k) { return static_cast<uint8_t>(k); }

// What one kind of gun does.
struct GunStats {
  uint32_t rounds = 0;     // per pickup
  float interval = 0;      // s between trigger pulls
  float shot_speed = 0;    // m/s
  float lifetime = 0;      // s
  float damage = 0;
};

// The table of a kind; all zero for a value that names no kind.
GunStats stats(uint8_t kind);
// "CANNON", "SPREAD", "BURST", "ROCKETS"; empty for anything else.
std::string_view label(uint8_t kind);

struct Projectile {
  Vector position;
  Vector velocity;
  float age = 0;       // s
  float lifetime = 0;  // s
  float damage = 0;
  uint8_t kind = 0;
  bool hostile = false;  // fired by a raider

  friend bool operator==(const Projectile&, const Projectile&) = default;
};

struct Pickup {
  Vector position;
  float respawn = 0;  // s; 0 or less = available
  uint8_t kind = 0;

  friend bool operator==(const Pickup&, const Pickup&) = default;
};

// A trigger pull, a follow-up burst shot or a raider's shot.
struct Fired {
  uint8_t kind = 0;
  bool hostile = false;
  Vector origin;     // the bike raised 1.2 m for the rider's shots, the shot's start for a raider's
  Vector direction;  // the aim, unit

  friend bool operator==(const Fired&, const Fired&) = default;
};

// A shot hit the rider (hostile) or a raider.
struct Hit {
  bool hostile = false;
  bool killed = false;  // the raider's hit points ran out
  Vector position;      // of the one hit

  friend bool operator==(const Hit&, const Hit&) = default;
};

struct PickedUp {
  uint8_t kind = 0;

  friend bool operator==(const PickedUp&, const PickedUp&) = default;
};

// The alternative's index is the event's tag.
using WeaponEvent = std::variant<Fired, Hit, PickedUp>;

// What one weapons step reports.
struct WeaponStep {
  std::vector<WeaponEvent> events;  // in the order emitted
  float damage = 0;                 // taken by the rider
};

// The nine pickups of the world, all available.
std::vector<Pickup> pickup_spots(const world::World& world);

// Whether the point lies 1 to 260 m ahead of the bike, within 0.12 rad of its heading.
bool in_sights(const Bike& bike, Vector point);

struct Weapons {
  std::vector<Projectile> shots;
  std::vector<Pickup> pickups;
  uint32_t rounds = 0;
  float cooldown = 0;       // s until the gun may fire again
  uint32_t burst_left = 0;  // follow-up shots of a burst still to fire
  float burst_clock = 0;    // s to the next follow-up shot
  uint8_t gun = kNoGun;

  // No shots, no gun, the world's pickups.
  static Weapons create(const world::World& world);

  // The horizontal unit direction to fire a kind of shot in: led onto the nearest raider in
  // sights, else straight ahead.
  static Vector aim(const Bike& bike, std::span<const actors::Raider> targets, uint8_t kind);
  // Adds one rider's shot of the kind flying in `direction`.
  void launch(const Bike& bike, uint8_t kind, Vector direction);
  // One tick: pickups, the rider's gun while `fire` is held, the raiders' return fire, the
  // shots' flight and hits. `armed` while riding in play.
  WeaponStep update(const Bike& bike, bool armed, bool fire, std::span<actors::Raider> targets, float dt);
};

}  // namespace app::weapons
