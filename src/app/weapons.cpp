/*
 * Advances the rider's gun, the pickups, the raiders' return fire and the flying shots by one
 * tick. Weapons::update runs its stages in a fixed order: pickups, cooldown, a burst's follow-up,
 * the trigger, the raiders, then flight and hits, so a shot already flies in the tick that fires
 * it. Both sides' shots share one list and differ by their hostile flag. Raiders are changed in
 * place, while damage to the rider goes back to the caller in the returned step.
 */
#include "app/weapons.h"

#include <algorithm>
#include <cmath>

namespace app::weapons {
namespace {

using actors::Raider;
using world::RoadId;

constexpr float kRespawn = 60.0f;     // s a collected pickup stays empty
constexpr float kPickupReach = 7.0f;  // m
constexpr float kMuzzleLift = 1.2f;   // m
constexpr float kBurstGap = 0.07f;    // s between a burst's shots
constexpr float kSpreadAngles[5] = {-0.06f, -0.03f, 0.0f, 0.03f, 0.06f};

// The raiders' guns.
constexpr float kRaiderShotSpeed = 260.0f;
constexpr float kRaiderRangeMin = 2.0f;
constexpr float kRaiderRangeMax = 45.0f;
constexpr float kRaiderLifetime = 0.7f;
constexpr float kRaiderDamage = 2.0f;

// Hit radii.
constexpr float kRiderHitRadius = 2.0f;
constexpr float kRaiderHitRadius = 2.2f;

float flat_length(float x, float y) { return std::sqrt(x * x + y * y); }

// Gates aiming, homing, hits and return fire alike. A kill sets `shot`, so later shots of the same
// tick pass through that raider.
bool live(const Raider& r) { return !r.down && !r.shot; }

// A horizontal direction turned counter-clockwise by `angle`.
Vector turned(Vector d, float angle) {
  const float c = std::cos(angle), s = std::sin(angle);
  return {d.x * c - d.y * s, d.x * s + d.y * c, d.z};
}

// The closest horizontal approach of a shot that flew from `from` to `to` during the
// tick to a target now at `target` that moved with `velocity`.
float miss_distance(Vector from, Vector to, Vector target, Vector velocity, float dt) {
  // Works in the target's frame: a is the shot's offset at the start of the tick, with the target
  // moved back by its own travel, and b the offset at the end. A shot going from x = 0 to 8 past a
  // standing target at 5.5 has a = -5.5, b = 2.5 and t = 5.5 / 8, so the distance is 0 although
  // both ends lie more than 2.2 m away.
  const float ox = target.x - velocity.x * dt, oy = target.y - velocity.y * dt;
  const float ax = from.x - ox, ay = from.y - oy;
  const float bx = to.x - target.x, by = to.y - target.y;
  const float dx = bx - ax, dy = by - ay;
  const float dd = dx * dx + dy * dy;
  // Without relative motion dd is about zero, and t = 0 avoids the division. The clamp keeps the
  // closest point within this tick's flight.
  const float t = dd < 1e-9f ? 0.0f : std::clamp(-(ax * dx + ay * dy) / dd, 0.0f, 1.0f);
  return flat_length(ax + t * dx, ay + t * dy);
}

// Turns a rocket's horizontal velocity toward the nearest live raider ahead of it.
void home(Projectile& shot, std::span<const Raider> targets, float dt) {
  const float vx = shot.velocity.x, vy = shot.velocity.y;
  const float v = flat_length(vx, vy);
  const Raider* best = nullptr;
  float best_distance = 0;
  for (const Raider& r : targets) {
    if (!live(r)) continue;
    const float tx = r.position.x - shot.position.x, ty = r.position.y - shot.position.y;
    const float d = flat_length(tx, ty);
    if (!(d < 320.0f)) continue;
    // The cosine must exceed 0.5, which is 60 degrees to either side. A raider at the rocket's own
    // horizontal position gives 0/0, and the negated test skips that NaN too.
    if (!((tx * vx + ty * vy) / (d * v) > 0.5f)) continue;
    if (!best || d < best_distance) {
      best = &r;
      best_distance = d;
    }
  }
  if (!best) return;
  const float tx = best->position.x - shot.position.x, ty = best->position.y - shot.position.y;
  // Cross and dot product give the signed angle to the target, positive to the left. At 3 rad/s a
  // 0.1 s tick turns by at most 0.3 rad, so a target 0.1 rad off is met exactly and not overshot.
  // A pure rotation leaves the speed unchanged.
  const float angle = std::atan2(vx * ty - vy * tx, vx * tx + vy * ty);
  const float limit = 3.0f * dt;
  const Vector h = turned({vx, vy, 0.0f}, std::clamp(angle, -limit, limit));
  shot.velocity.x = h.x;
  shot.velocity.y = h.y;
}

}  // namespace

GunStats stats(uint8_t kind) {
  switch (kind) {
    // Values follow the field order of GunStats. Speed times lifetime is the reach from a standing
    // bike: 420 m for the cannon, 320 * 0.3 = 96 m for the spread.
    case code(WeaponKind::Cannon): return {8, 0.9f, 420.0f, 1.0f, 4.0f};
    case code(WeaponKind::Spread): return {8, 0.8f, 320.0f, 0.3f, 1.0f};
    case code(WeaponKind::Burst): return {16, 0.45f, 480.0f, 0.8f, 1.0f};
    case code(WeaponKind::Rockets): return {4, 1.2f, 160.0f, 4.0f, 4.0f};
    default: return {};
  }
}

std::string_view label(uint8_t kind) {
  switch (kind) {
    case code(WeaponKind::Cannon): return "CANNON";
    case code(WeaponKind::Spread): return "SPREAD";
    case code(WeaponKind::Burst): return "BURST";
    case code(WeaponKind::Rockets): return "ROCKETS";
    default: return "";
  }
}

std::vector<Pickup> pickup_spots(const world::World& world) {
  static constexpr struct {
    RoadId road;
    float station;
    WeaponKind kind;
  } kRoadside[8] = {
      {RoadId::North, 6800, WeaponKind::Cannon}, {RoadId::North, 10500, WeaponKind::Spread},
      {RoadId::East, 3000, WeaponKind::Burst},   {RoadId::East, 8000, WeaponKind::Cannon},
      {RoadId::South, 3500, WeaponKind::Spread}, {RoadId::South, 9000, WeaponKind::Burst},
      {RoadId::West, 4500, WeaponKind::Burst},   {RoadId::West, 12000, WeaponKind::Spread},
  };
  std::vector<Pickup> out;
  out.reserve(9);
  for (const auto& spot : kRoadside) {
    out.push_back({world.road(spot.road).point_at(spot.station).position, 0.0f, code(spot.kind)});
  }
  const Vector den = world.place(world::place_kind::jackal_den, 0).centre;
  out.push_back({{den.x + -260.0f, den.y + 25.0f, den.z}, 0.0f, code(WeaponKind::Rockets)});
  return out;
}

bool in_sights(const Bike& bike, Vector point) {
  const float d = bike.distance_to(point);
  // The 1 m floor also keeps the division below away from zero.
  if (!(d >= 1.0f && d < 260.0f)) return false;
  const float along = (point.x - bike.position.x) * std::cos(bike.heading) +
                      (point.y - bike.position.y) * std::sin(bike.heading);
  // The limit is the cosine of 0.12 rad, which saves an acos.
  return along / d > 0.99280864f;
}

Weapons Weapons::create(const world::World& world) {
  Weapons w;
  w.pickups = pickup_spots(world);
  return w;
}

Vector Weapons::aim(const Bike& bike, std::span<const Raider> targets, uint8_t kind) {
  const Vector ahead{std::cos(bike.heading), std::sin(bike.heading), 0.0f};
  const Raider* best = nullptr;
  float best_distance = 0;
  for (const Raider& r : targets) {
    if (!live(r) || !in_sights(bike, r.position)) continue;
    const float d = bike.distance_to(r.position);
    if (!best || d < best_distance) {
      best = &r;
      best_distance = d;
    }
  }
  if (!best) return ahead;
  // The flight time comes once from the present distance, without iterating. The bike's velocity
  // is subtracted because launch adds it to the shot. A raider at (100, 3) doing 50 m/s along +y
  // gives t = 0.238 s for the cannon, so the aim goes to y = 14.9.
  const float t = best_distance / stats(kind).shot_speed;
  const Vector tv = best->velocity();
  const Vector bv = bike.velocity();
  const float x = (best->position.x - bike.position.x) + t * (tv.x - bv.x);
  const float y = (best->position.y - bike.position.y) + t * (tv.y - bv.y);
  const float n = flat_length(x, y);
  if (n < 1e-4f) return ahead;
  return {x / n, y / n, 0.0f};
}

void Weapons::launch(const Bike& bike, uint8_t kind, Vector direction) {
  const GunStats s = stats(kind);
  Projectile p;
  // The shot starts 1.5 m along the bike's heading, whatever the aim. Rounds and cooldown are left
  // to update, which lets one pull launch several shots.
  p.position = bike.position + Vector{1.5f * std::cos(bike.heading), 1.5f * std::sin(bike.heading), kMuzzleLift};
  p.velocity = direction * s.shot_speed + bike.velocity();
  p.lifetime = s.lifetime;
  p.damage = s.damage;
  p.kind = kind;
  shots.push_back(p);
}

WeaponStep Weapons::update(const Bike& bike, bool armed, bool fire, std::span<Raider> targets, float dt) {
  WeaponStep step;
  // A crash counts as unarmed: nothing is collected or fired and hostile shots pass, but respawn
  // timers and flying shots go on.
  if (bike.crash_timer > 0.0f) armed = false;
  const Vector muzzle{bike.position.x, bike.position.y, bike.position.z + kMuzzleLift};

  // Pickups.
  std::vector<uint8_t> collected;
  for (Pickup& p : pickups) {
    if (p.respawn > 0.0f) {
      p.respawn -= dt;
    } else if (armed && bike.distance_to(p.position) < kPickupReach) {
      p.respawn = kRespawn;
      collected.push_back(p.kind);
    }
  }
  // The same kind adds its rounds, another kind replaces the gun and cancels a running burst. Two
  // Burst spots reached with a cannon in hand give 16, then 32.
  for (const uint8_t k : collected) {
    if (gun == k) {
      rounds += stats(k).rounds;
    } else {
      gun = k;
      burst_left = 0;
      rounds = stats(k).rounds;
    }
    // Shortens a long wait after a pickup but never extends a short one.
    cooldown = std::min(cooldown, 0.2f);
    step.events.push_back(PickedUp{k});
  }

  cooldown = std::max(cooldown - dt, 0.0f);

  if (!armed) {
    burst_left = 0;
  } else {
    // A burst's follow-up shot.
    if (burst_left > 0) {
      burst_clock -= dt;
      if (burst_clock <= 0.0f) {
        burst_left -= 1;
        burst_clock = kBurstGap;
        const uint8_t k = code(WeaponKind::Burst);
        const Vector dir = aim(bike, targets, k);
        launch(bike, k, dir);
        step.events.push_back(Fired{k, false, muzzle, dir});
      }
    }

    // The trigger.
    if (gun != kNoGun && fire && rounds > 0 && cooldown <= 0.0f) {
      // Copied because the last round clears `gun` while the kind is still needed.
      const uint8_t k = gun;
      rounds -= 1;
      cooldown = stats(k).interval;
      if (rounds == 0) gun = kNoGun;
      const Vector dir = aim(bike, targets, k);
      if (k == code(WeaponKind::Spread)) {
        for (const float a : kSpreadAngles) launch(bike, k, turned(dir, a));
      } else {
        launch(bike, k, dir);
        if (k == code(WeaponKind::Burst)) {
          burst_left = 2;
          burst_clock = kBurstGap;
        }
      }
      step.events.push_back(Fired{k, false, muzzle, dir});
    }

    // The raiders fire back.
    const Vector bv = bike.velocity();
    for (Raider& r : targets) {
      if (!live(r)) continue;
      r.fire_cooldown = std::max(r.fire_cooldown - dt, 0.0f);
      if (r.fire_cooldown > 0.0f) continue;
      const float d = bike.distance_to(r.position);
      // A raider out of range keeps its cooldown at zero and fires in the first tick that finds it
      // in range.
      if (!(d >= kRaiderRangeMin && d <= kRaiderRangeMax)) continue;
      r.fire_cooldown = r.flank || r.kind == actors::raider_kind::convoy ? 1.6f : 3.5f;
      const Vector rv = r.velocity();
      const float lead = d / kRaiderShotSpeed;
      const float x = (bike.position.x - r.position.x) + lead * (bv.x - rv.x);
      const float y = (bike.position.y - r.position.y) + lead * (bv.y - rv.y);
      const float n = flat_length(x, y);
      Vector dir = n < 1e-4f ? Vector{std::cos(r.heading), std::sin(r.heading), 0.0f} : Vector{x / n, y / n, 0.0f};
      // The scatter, at most 0.05 rad, comes from the raider's own state and not from a random
      // source, so equal states give equal shots. At 30 m it shifts the shot by up to 1.5 m.
      dir = turned(dir, 0.05f * std::sin(0.01f * r.position.x + 1.9f * r.side + 7.3f * r.weave));
      Projectile p;
      p.position = {r.position.x, r.position.y, r.position.z + kMuzzleLift};
      p.velocity = dir * kRaiderShotSpeed + rv;
      p.lifetime = kRaiderLifetime;
      p.damage = kRaiderDamage;
      p.kind = code(WeaponKind::Burst);
      p.hostile = true;
      shots.push_back(p);
      step.events.push_back(Fired{p.kind, true, p.position, dir});
    }
  }

  // The shots fly.
  const Vector bike_velocity = bike.velocity();
  // Sized after the last launch. Removal waits until the loop is done, so indices stay valid.
  std::vector<bool> gone(shots.size(), false);
  for (std::size_t i = 0; i < shots.size(); ++i) {
    Projectile& shot = shots[i];
    if (!shot.hostile && shot.kind == code(WeaponKind::Rockets)) home(shot, targets, dt);
    const Vector from = shot.position;
    shot.position += shot.velocity * dt;
    shot.age += dt;

    if (shot.hostile) {
      // A shot that meets a rolling or unarmed rider is not used up; it flies on.
      if (armed && !bike.rolling &&
          miss_distance(from, shot.position, bike.position, bike_velocity, dt) < kRiderHitRadius) {
        step.damage += shot.damage;
        step.events.push_back(Hit{true, false, bike.position});
        gone[i] = true;
        continue;
      }
    } else {
      Raider* hit = nullptr;
      // Takes the first raider in list order within the radius, not the nearest.
      for (Raider& r : targets) {
        if (live(r) && miss_distance(from, shot.position, r.position, r.velocity(), dt) < kRaiderHitRadius) {
          hit = &r;
          break;
        }
      }
      if (hit) {
        hit->hp -= shot.damage;
        if (shot.kind == code(WeaponKind::Cannon)) {
          hit->speed *= 0.55f;
          hit->heading += hit->side < 0.0f ? -0.35f : 0.35f;
        }
        const bool killed = hit->hp <= 0.0f;
        if (killed) hit->shot = true;
        step.events.push_back(Hit{false, killed, hit->position});
        gone[i] = true;
        continue;
      }
    }
    // Tested after the hits, so a shot can still hit in its last tick.
    if (shot.age >= shot.lifetime) gone[i] = true;
  }
  // Going backwards, the shot moved in from the end has already been checked. With shots 1 2 3 4
  // and the first two gone, the list becomes 1 4 3, then 3 4.
  for (std::size_t i = shots.size(); i-- > 0;) {
    if (!gone[i]) continue;
    shots[i] = shots.back();
    shots.pop_back();
  }
  return step;
}

}  // namespace app::weapons
