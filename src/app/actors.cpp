/*
 * Steps the mission objects by dt: raiders pursue the bike, a crawler circles and drops mines,
 * searchlights test a point, beacons heat up and a runner follows a road. Progress is kept in the
 * records themselves, so the caller must hold on to them between ticks. Flame heat fills the burn
 * levels, and the update that takes one to 1 reports it once through its return value. Directions
 * share one convention: forward is (cos, sin) of the heading and right is (sin, -cos). Raider::ram
 * is a separate call, but its cooldown runs down in Raider::update.
 */
#include "app/actors.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace app::actors {
namespace {

constexpr float kPi = std::numbers::pi_v<float>;
constexpr float kTau = 2.0f * kPi;

// The share of the way a value moves toward its target in dt with this half-life.
float approach(float half_life, float dt) { return 1.0f - std::exp2(-dt / half_life); }

// An angle wrapped into -pi..pi.
float wrap(float a) { return std::remainder(a, kTau); }

float flat_length(float x, float y) { return std::sqrt(x * x + y * y); }

// Height is ignored, so ranges tested with this hold at any altitude.
float flat_distance(Vector a, Vector b) { return flat_length(a.x - b.x, a.y - b.y); }

Vector raised(Vector p, float dz) { return {p.x, p.y, p.z + dz}; }

// Moves the point by `step` metres along the heading; the height stays.
void move_along(Vector& p, float heading, float step) {
  p.x += std::cos(heading) * step;
  p.y += std::sin(heading) * step;
}

// Weave-cycle aim: behind the bike, straight or to the side.
constexpr float kWeavePeriod = 6.0f;
// The first 3.5 s of a cycle aim to the side, the remaining 2.5 s straight behind.
constexpr float kWeaveBehind = 3.5f;

}  // namespace

// ---- Raider ----

bool Raider::update(const Bike& bike, std::optional<Pose> escort_target, const Flame& flame, float dt) {
  if (down) {
    // Half the speed goes every 0.6 s: 80 m/s is 40 after 0.6 s, whatever the tick length.
    speed *= std::exp2(-dt / 0.6f);
    move_along(position, heading, speed * dt);
    return false;
  }
  // Gunfire sets `shot` from outside; turning it into `down` here lets the downing be reported
  // once, by the same return value as a burn.
  if (shot) {
    down = true;
    burn = 1.0f;
    return true;
  }
  ram_cooldown = std::max(ram_cooldown - dt, 0.0f);

  const float c = std::cos(bike.heading), s = std::sin(bike.heading);
  const Vector b = bike.position;
  const float to_bike = flat_distance(position, b);
  const bool near = to_bike < 160.0f;
  if (near) {
    weave += dt;
    const float along = (position.x - b.x) * c + (position.y - b.y) * s;
    // Dropping the flank role is one-way here, and the cycle restarts so that the side aim comes
    // first.
    if (flank && along < -5.0f) {
      flank = false;
      weave = 0.0f;
    }
  }

  float aim_x = 0, aim_y = 0, base = 0;
  bool behind = false;  // in the straight-behind part of the weave cycle
  bool relative = true;
  // Far escorts with a target and drifters beyond 600 m pick their own aim. All others, including
  // an escort without a target, fall through to the aim relative to the bike.
  if (!near) {
    if (kind == raider_kind::escort && escort_target) {
      const float tc = std::cos(escort_target->heading), ts = std::sin(escort_target->heading);
      const float r = 14.0f * side;
      aim_x = escort_target->position.x - 30.0f * tc + r * ts;
      aim_y = escort_target->position.y - 30.0f * ts + r * -tc;
      base = 150.0f;
      relative = false;
    } else if (kind == raider_kind::drifter && to_bike > 600.0f) {
      aim_x = position.x + 100.0f * std::cos(heading);
      aim_y = position.y + 100.0f * std::sin(heading);
      base = 50.0f;
      relative = false;
    }
  }
  if (relative) {
    float ahead = 0, right = 0;
    if (kind == raider_kind::convoy) {
      ahead = 55.0f;
      right = 4.0f * side;
    } else if (flank) {
      ahead = 18.0f;
      right = 7.0f * side;
    } else {
      // fmod keeps the sign of its argument, so a negative weave is shifted up into 0..6.
      float w = std::fmod(weave, kWeavePeriod);
      if (w < 0.0f) w += kWeavePeriod;
      if (w > kWeaveBehind) {
        ahead = -10.0f;
        behind = true;
      } else {
        ahead = -14.0f;
        right = 11.0f * side;
      }
    }
    aim_x = b.x + ahead * c + right * s;
    aim_y = b.y + ahead * s + right * -c;
    // The floor of 40 keeps raiders moving when the bike is slow or standing.
    base = std::max(bike.speed, 40.0f);
  }

  float dx = aim_x - position.x, dy = aim_y - position.y;
  // How far the aim lies ahead, measured along the bike's heading rather than the raider's own,
  // even when the aim is not tied to the bike.
  const float a = dx * c + dy * s;
  const float cap = kind == raider_kind::convoy ? 330.0f : flank ? 195.0f : 240.0f;
  // Being behind the aim adds speed, being past it takes speed off. With base 100 and the aim 50 m
  // ahead this gives 100 + 40 = 140; the outer max rules out reversing.
  const float desired = std::min(std::max(base + std::clamp(0.8f * a, -60.0f, 90.0f), 0.0f), cap);
  speed += (desired - speed) * approach(1.0f, dt);
  // Steering goes to a point beyond the aim along the bike's course, so a raider near its aim
  // lines up with the road ahead instead of circling the spot. At 100 m/s the lead is 23 m.
  const float lead = behind ? 2.0f : 0.15f * speed + 8.0f;
  if (kind == raider_kind::convoy) {
    // Convoy raiders drop the along part of the offset and look four leads ahead, so they steer
    // mainly to correct their sideways offset while speed alone closes the gap.
    dx = dx - a * c + 4.0f * lead * c;
    dy = dy - a * s + 4.0f * lead * s;
  } else {
    dx += lead * c;
    dy += lead * s;
  }

  // Closer than this the direction to the point is too unsteady to steer by, so the heading stays.
  if (flat_length(dx, dy) > 0.5f) {
    // Faster raiders turn more slowly: 0.8 rad/s at 200 m/s, but the full 1.8 at 20 m/s. The max
    // avoids dividing by zero at rest.
    const float turn = std::min(160.0f / std::max(speed, 1.0f), 1.8f) * dt;
    // Wrapping the difference takes the short way round: from 3.1 to -3.1 is +0.08, not -6.2. The
    // heading itself may grow past pi.
    heading += std::clamp(wrap(std::atan2(dy, dx) - heading), -turn, turn);
  }
  move_along(position, heading, speed * dt);

  const float heat = flame.heat_at(raised(position, 1.0f), 1.6f);
  if (heat > 0.0f) {
    // At a heat of 1 a raider goes down in about 0.45 s; out of the flame the burn drains at 0.35
    // per second.
    burn += 2.2f * heat * dt;
  } else {
    burn = std::max(burn - 0.35f * dt, 0.0f);
  }
  if (burn >= 1.0f) {
    down = true;
    return true;
  }
  return false;
}

float Raider::ram(const Bike& bike) {
  if (down || bike.crash_timer > 0.0f || bike.rolling || ram_cooldown > 0.0f) return 0.0f;
  const float dx = position.x - bike.position.x, dy = position.y - bike.position.y;
  const float along = dx * std::cos(bike.heading) + dy * std::sin(bike.heading);
  // A raider beside or ahead can ram, one more than 1 m behind cannot.
  if (along < -1.0f || flat_length(dx, dy) >= 4.5f) return 0.0f;
  speed *= 0.7f;
  weave = 0.0f;
  ram_cooldown = 2.5f;
  return 12.0f;
}

Vector Raider::velocity() const { return {speed * std::cos(heading), speed * std::sin(heading), 0.0f}; }

// ---- Crawler ----

namespace {

// Tread offsets in the crawler's frame: (forward, left).
constexpr float kTreads[4][2] = {{16, 16}, {16, -16}, {-16, 16}, {-16, -16}};

}  // namespace

// Starts at orbit angle 0, with position and heading set to match what update derives from it. The
// radius must not be zero, since update divides by it.
Crawler Crawler::create(Vector center, float radius) {
  Crawler c;
  c.center = center;
  c.radius = radius;
  c.position = {center.x + radius, center.y, center.z};
  c.heading = kPi / 2.0f;
  c.mine_timer = 2.2f;
  return c;
}

std::vector<uint64_t> Crawler::update(const Flame& flame, float dt) {
  std::vector<uint64_t> burned;
  // A destroyed crawler is frozen entirely: no movement, no mines, no timers.
  if (destroyed()) return burned;

  // Metres per second over the radius gives radians per second: 34 / 900 is about 0.038. Treads
  // burned later in this step slow the next one.
  orbit += speed() / radius * dt;
  contact_cooldown = std::max(contact_cooldown - dt, 0.0f);
  position = {center.x + radius * std::cos(orbit), center.y + radius * std::sin(orbit), center.z};
  heading = orbit + kPi / 2.0f;

  for (std::size_t i = 0; i < treads.size(); ++i) {
    // Skipping burned treads keeps them from cooling and from being reported twice.
    if (treads[i] >= 1.0f) continue;
    const float heat = flame.heat_at(tread_position(i), 4.5f);
    if (heat > 0.0f) {
      treads[i] += 0.9f * heat * dt;
    } else {
      treads[i] = std::max(treads[i] - 0.01f * dt, 0.0f);
    }
    if (treads[i] >= 1.0f) burned.push_back(i);
  }

  mine_timer -= dt;
  if (mine_timer <= 0.0f) {
    // Set afresh rather than added to, so even a long dt drops one pair.
    mine_timer = 2.2f;
    const float c = std::cos(heading), s = std::sin(heading);
    // 26 m back is 4 m beyond the rear of the body.
    const float bx = position.x - 26.0f * c, by = position.y - 26.0f * s;
    mines.push_back({bx + 9.0f * -s, by + 9.0f * c, position.z});  // left
    mines.push_back({bx + 9.0f * s, by + 9.0f * -c, position.z});  // right
    // Mines join at the back, so the front two are the oldest. After a hit the count can be odd:
    // 61 then falls to 59.
    if (mines.size() > kMaxMines) mines.erase(mines.begin(), mines.begin() + 2);
  }
  return burned;
}

float Crawler::speed() const { return 34.0f * (1.0f - 0.22f * static_cast<float>(treads_burned())); }

std::size_t Crawler::treads_burned() const {
  return static_cast<std::size_t>(std::count_if(treads.begin(), treads.end(), [](float t) { return t >= 1.0f; }));
}

bool Crawler::destroyed() const { return treads_burned() == treads.size(); }

Vector Crawler::tread_position(std::size_t index) const {
  if (index >= 4) return raised(position, 2.5f);
  const float c = std::cos(heading), s = std::sin(heading);
  const float f = kTreads[index][0], l = kTreads[index][1];
  return {position.x + (f * c + l * -s), position.y + (f * s + l * c), position.z + 2.5f};
}

bool Crawler::body_hit(Vector point, float margin) const {
  const float c = std::cos(heading), s = std::sin(heading);
  const float dx = point.x - position.x, dy = point.y - position.y;
  // Projects the offset onto the forward and sideways axes and compares each with the grown half
  // size; height does not count.
  return std::fabs(dx * c + dy * s) < kHalfLength + margin && std::fabs(dx * s - dy * c) < kHalfWidth + margin;
}

Vector Crawler::shove_out(Vector point, float margin) const {
  const float c = std::cos(heading), s = std::sin(heading);
  const float side = (point.x - position.x) * s - (point.y - position.y) * c;
  const float clear = kHalfWidth + margin + 2.0f;
  // Works on the signed distance to the right of the centre line. With margin 1.4, clear is 15.4,
  // so a point 5 m left moves 10.4 m further left. A point exactly on the line goes right.
  const float push = (side < 0.0f ? -clear : clear) - side;
  return {point.x + push * s, point.y + push * -c, point.z};
}

bool Crawler::mine_hit(Vector point, float margin) {
  for (auto it = mines.begin(); it != mines.end(); ++it) {
    if (flat_distance(*it, point) < margin + 3.0f) {
      // Erasing invalidates the iterator, so the loop must end here; one call removes at most one
      // mine.
      mines.erase(it);
      return true;
    }
  }
  return false;
}

// ---- Searchlight ----

Searchlight Searchlight::of(const layout::SearchlightSpot& spot) {
  return {spot.position, spot.base, spot.swing, spot.period, spot.phase};
}

bool Searchlight::sees(Vector point, float time, const world::World& world) const {
  const float dx = point.x - position.x, dy = point.y - position.y;
  const float d = flat_length(dx, dy);
  if (d > 48.0f || d < 0.1f) return false;
  // The period must not be zero.
  const float bearing = base + swing * std::sin(time * kTau / period + phase);
  // The beam reaches 0.32 rad, about 18 degrees, to either side of its bearing.
  if (std::fabs(wrap(std::atan2(dy, dx) - bearing)) > 0.32f) return false;
  return !world.line_blocked(position, point);
}

// ---- Beacon ----

bool Beacon::update(const Flame& flame, float dt) {
  if (lit) return false;
  const float sample = flame.heat_at(raised(position, 1.5f), radius);
  // A flame narrower than `need` counts as none, so the beacon cools even while inside it.
  if (flame.width >= need && sample > 0.0f) {
    heat += 12.0f * sample * dt;
  } else {
    heat = std::max(heat - 0.2f * dt, 0.0f);
  }
  if (heat >= 1.0f) {
    lit = true;
    return true;
  }
  return false;
}

// ---- RoadRunner ----

namespace {

// Recomputes position and heading from station and lateral; call it after changing either, or they
// go stale.
void place_on(RoadRunner& r, const world::roads::Road& road) {
  const auto at = road.point_at(r.station);
  const Vector d = at.direction;
  r.position = {at.position.x + r.lateral * d.y, at.position.y + r.lateral * -d.x, at.position.z};
  r.heading = std::atan2(d.y, d.x);
}

}  // namespace

RoadRunner RoadRunner::create(const world::roads::Road& road, float station, float lateral) {
  RoadRunner r;
  r.station = station;
  r.lateral = lateral;
  place_on(r, road);
  return r;
}

void RoadRunner::advance(const world::roads::Road& road, float target_speed, float half_life, float dt) {
  speed += (target_speed - speed) * approach(half_life, dt);
  // The new speed is used for the move. Reaching the end stops the station but not the speed,
  // which keeps easing toward the target.
  station = std::min(station + speed * dt, road.length());
  place_on(*this, road);
}

}  // namespace app::actors
