/*
 * Decides, tick by tick, what the bot rider wants and how to hold the controls for it.
 * Autopilot::input deals with dialogue and mission-free time first, then goal_of picks a goal from
 * the running mission's actors, and act turns it into riding, walking or presses; firing and
 * rolling are laid over the result. Goals are worked out afresh from the session, so the object
 * carries just the cached route, the press timer and the hiding timer. Autopilot::travel skips the
 * goal choice and heads for a given point. Both run the press timer down, so a tick should call
 * one of them, not both.
 */
#include "app/autopilot.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <span>
#include <variant>

#include "app/actors.h"
#include "app/flame.h"
#include "app/mission.h"
#include "app/weapons.h"
#include "common/numeric.h"
#include "world/layout.h"
#include "world/story.h"

namespace app {

namespace {

namespace ms = app::mission;
using story::Mission;

constexpr float kPi = std::numbers::pi_v<float>;
constexpr float kTau = 2.0f * kPi;

constexpr float kSkipInterval = 0.05f;   // s between dialogue skips
constexpr float kPressInterval = 0.25f;  // s between interact and get-off presses
constexpr float kFullSpeed = 300.0f;     // m/s
constexpr float kGetOffSpeed = 6.0f;     // m/s
constexpr float kHideLimit = 12.0f;      // s waiting for the searchlights at most

float flat_distance(Vector a, Vector b) { return std::hypot(a.x - b.x, a.y - b.y); }

float flat_dot(Vector a, Vector b) { return a.x * b.x + a.y * b.y; }

Vector flat(Vector v) { return {v.x, v.y, 0.0f}; }

// Headings run counterclockwise from +x, so right_of(0) is (0, -1). The side tests below rely on
// this: a positive dot product with right_of means the thing is on the right.
Vector ahead_of(float heading) { return {std::cos(heading), std::sin(heading), 0.0f}; }

Vector right_of(float heading) { return {std::sin(heading), -std::cos(heading), 0.0f}; }

// The horizontal unit direction from a to b; zero when they coincide.
Vector direction(Vector from, Vector to) {
  const float n = flat_distance(from, to);
  // Written as a negated comparison so that a NaN distance also gives the zero vector.
  if (!(n > 0.0f)) return {};
  return {(to.x - from.x) / n, (to.y - from.y) / n, 0.0f};
}

// An angle wrapped into [-pi, pi).
float wrap(float a) {
  // fmod keeps the sign of its first argument, so a negative remainder needs one more turn. For a
  // = -3pi/2 the remainder is -pi/2, which becomes 3pi/2 and then pi/2 after the shift back.
  float m = std::fmod(a + kPi, kTau);
  if (m < 0.0f) m += kTau;
  return m - kPi;
}

// Zero counts as negative. In ride this sends the bike to the right of a prop lying exactly on its
// path.
float sign(float v) { return v > 0.0f ? 1.0f : -1.0f; }

Vector place_centre(const world::World& world, uint16_t kind) { return world.place(kind, 0).centre; }

BotGoal ride_to(Vector point, float speed) { return {BotMode::Ride, false, point, speed}; }

BotGoal walk_to(Vector point, bool interact) { return {BotMode::Walk, interact, point, 0.0f}; }

BotGoal stand(BotMode mode, const Session& state) {
  // The point is the rider's own position, just a filler: act does not read the point for the
  // modes passed here.
  return {mode, false, state.on_foot ? state.walker.position : state.bike.position, 0.0f};
}

// Camera-relative stick values that walk along the unit direction u.
RideInput walk_along(Vector u, float camera_yaw, bool sprint) {
  const float c = std::cos(camera_yaw), s = std::sin(camera_yaw);
  RideInput in = RideInput::neutral();
  // Projects u on the camera's right and forward axes. At yaw 0, walking toward +y gives move_x =
  // -1 and move_y = 0, which is the stick pushed left.
  in.move_x = s * u.x - c * u.y;
  in.move_y = c * u.x + s * u.y;
  in.sprint = sprint;
  return in;
}

// The mirror steps that send the sunbeam on to the lens.
constexpr uint8_t kSolvedStep[] = {2, 0, 2};

}  // namespace

bool Autopilot::press(float interval) {
  // One timer serves the dialogue skip, the interact press and the get-off key, so a press of one
  // kind also delays the others. A refused press leaves the timer alone.
  if (press_timer > 0.0f) return false;
  press_timer = interval;
  return true;
}

RideInput Autopilot::input(const Session& state, float dt) {
  press_timer = std::max(press_timer - dt, 0.0f);

  // While lines are queued, or in phases 0 and 2, nothing but the skip is pressed. The return
  // comes before goal_of, so the hiding timer stands still here.
  if (!state.dialogue.empty() || state.phase == 0 || state.phase == 2) {
    RideInput in = RideInput::neutral();
    in.skip_line = press(kSkipInterval);
    return in;
  }
  if (!state.run) {
    RideInput in = act(state, stand(BotMode::Stop, state));
    in.fire = false;
    in.roll = 2;
    return in;
  }

  const ms::Run& run = *state.run;
  RideInput in = act(state, goal_of(state, run, dt));
  // Firing and rolling are for the bike, so on foot the walking input goes out unchanged.
  if (state.on_foot) return in;

  // Fire and roll.
  const Bike& bike = state.bike;
  const std::span<const actors::Raider> raiders = run.actors.raiders();
  in.fire = false;
  if (state.weapons.gun != weapons::kNoGun) {
    for (const actors::Raider& r : raiders) {
      if (!r.down && weapons::in_sights(bike, r.position)) {
        in.fire = true;
        break;
      }
    }
  }
  // A roll of 2 means none, 0 is to the left and 1 to the right. No roll is asked for while the
  // roll recharges or a crash is running.
  in.roll = 2;
  if (bike.roll_clock <= 0.0f && bike.crash_timer <= 0.0f) {
    const Vector h = ahead_of(bike.heading), right = right_of(bike.heading);
    for (const actors::Raider& r : raiders) {
      if (r.down || r.ram_cooldown > 0.0f) continue;
      const Vector d = r.position - bike.position;
      // Counts raiders under 7.5 m away and less than 1 m behind. The roll goes away from the
      // raider: one at 2 m ahead and 3 m right gives 0, to the left. One dead ahead has a side of
      // exactly zero and gives 1.
      if (flat_dot(d, h) > -1.0f && flat_distance(r.position, bike.position) < 7.5f) {
        in.roll = flat_dot(d, right) > 0.0f ? 0 : 1;
        break;
      }
    }
  }
  return in;
}

RideInput Autopilot::travel(const Session& state, Vector point, float dt) {
  press_timer = std::max(press_timer - dt, 0.0f);
  const Vector rider = state.on_foot ? state.walker.position : state.bike.position;
  // The speed falls with the distance: 300 m/s from 1000 m out, 60 m/s at 200 m, and never under
  // 20 m/s, which is reached at about 67 m.
  const float speed = std::clamp(0.3f * flat_distance(rider, point), 20.0f, kFullSpeed);
  return act(state, ride_to(point, speed));
}

// Tests the actors variant for one mission after another and returns that mission's present goal.
// Progress is read from the actors (phases, flags, steps), so the goal moves on by itself once the
// game records a step as done.
BotGoal Autopilot::goal_of(const Session& state, const ms::Run& run, float dt) {
  const world::World& world = state.world;
  const Bike& bike = state.bike;
  const auto& actors = run.actors.state;

  if (const auto* s = std::get_if<ms::Actors::CrashSite>(&actors)) {
    if (s->phase == 0) return walk_to(s->wreck, false);
    if (s->phase == 1) return walk_to(s->frame, true);
    return ride_to(place_centre(world, world::place_kind::last_pump), kFullSpeed);
  }
  if (const auto* s = std::get_if<ms::Actors::LastPump>(&actors)) {
    for (const ms::Npc& npc : s->npcs) {
      if (!npc.talked) return walk_to(npc.position, true);
    }
    return stand(BotMode::Stop, state);
  }
  if (const auto* s = std::get_if<ms::Actors::FirstLight>(&actors)) {
    for (const actors::Beacon& pyre : s->pyres) {
      if (pyre.lit) continue;
      const world::roads::Road road = world.road(world::RoadId::North);
      const world::RoadPoint at_pyre = road.nearest(pyre.position);
      const float s_pyre = at_pyre.station;
      const float s_bike = road.nearest(bike.position).station;
      // Works in two legs. For a pyre at station 1000 and a bike at 800 the aim is station 880;
      // from 880 on it is 1250, so the bike keeps its speed past the pyre rather than stopping
      // there. The aim is also shifted sideways by 0.4 of the pyre's offset from the road, which
      // brings the path closer to it.
      const float station = s_bike < s_pyre - 120.0f ? s_pyre - 120.0f : s_pyre + 250.0f;
      const Vector aim = road.point_at(station).position + flat(pyre.position - at_pyre.position) * 0.4f;
      return ride_to(aim, kFullSpeed);
    }
    return stand(BotMode::Stop, state);
  }
  if (const auto* s = std::get_if<ms::Actors::JackalTail>(&actors)) {
    for (const actors::Raider& r : s->raiders) {
      if (r.kind == actors::raider_kind::convoy && !r.down) return ride_to(r.position, kFullSpeed);
    }
    // With no convoy raider left standing, the bike runs from the others along the nearest road,
    // aiming 300 m on in the direction it already faces.
    const Vector h = ahead_of(bike.heading), right = right_of(bike.heading);
    const world::RoadPoint near = world.nearest_road(bike.position);
    const world::roads::Road road = world.road_at(near.road);
    const bool forward = flat_dot(near.direction, h) >= 0.0f;
    float station = near.station + (forward ? 300.0f : -300.0f);
    // Within 100 m of either end of the road the aim flips to the other direction, as there is no
    // road left to run along.
    if (station > road.length() - 100.0f || station < 100.0f) {
      station = near.station + (forward ? -300.0f : 300.0f);
    }
    Vector aim = road.point_at(station).position;
    for (const actors::Raider& r : s->raiders) {
      if (r.down || !r.flank) continue;
      const bool on_right = flat_dot(r.position - bike.position, right) > 0.0f;
      // Shifts the aim 6 m away from the first flanking raider still up: one on the right moves it
      // to the left.
      aim = aim + right * (on_right ? -6.0f : 6.0f);
      break;
    }
    // 195 m/s is under the 205 that ride asks for before it boosts on a road, so the engine is
    // spared until a raider that is not flanking comes within 72 m behind.
    float speed = 195.0f;
    for (const actors::Raider& r : s->raiders) {
      if (r.down || r.flank) continue;
      const float along = flat_dot(r.position - bike.position, h);
      if (along < 0.0f && along > -72.0f) {
        speed = kFullSpeed;
        break;
      }
    }
    return ride_to(aim, speed);
  }
  if (std::holds_alternative<ms::Actors::TheGap>(actors)) {
    const Vector ramp = layout::ramp_position(world);
    // The jump goes toward -x, so an x at or below the ramp's, give or take 5 m, means the bike is
    // on or past it and should just keep going.
    if (bike.position.x <= ramp.x + 5.0f) return ride_to({ramp.x - 900.0f, ramp.y, 0.0f}, kFullSpeed);
    // Near the ramp but under 150 m/s the bike goes back along the West road for a run-up. The
    // choice is made again each tick, so it turns to the ramp once it is 1200 m away or fast
    // enough.
    if (bike.position.x - ramp.x < 3000.0f && bike.speed < 150.0f &&
        flat_distance(bike.position, ramp) < 1200.0f) {
      const world::roads::Road west = world.road(world::RoadId::West);
      const float station = west.nearest(bike.position).station - 2500.0f;
      return ride_to(west.point_at(station).position, kFullSpeed);
    }
    return ride_to({ramp.x - 200.0f, ramp.y, ramp.z}, kFullSpeed);
  }
  if (std::holds_alternative<ms::Actors::Sandwall>(actors)) {
    return ride_to(place_centre(world, world::place_kind::observatory), kFullSpeed);
  }
  if (const auto* s = std::get_if<ms::Actors::OldSol>(&actors)) {
    if (s->beam_reached) return walk_to(layout::telescope(world), true);
    for (std::size_t i = 0; i < 3; ++i) {
      if (i >= s->mirrors.size()) return stand(BotMode::Stop, state);
      // Mirrors are done in order. The goal stays at the first one whose step differs from
      // kSolvedStep, where act presses interact again whenever the press timer allows, until the
      // step matches.
      if (s->mirrors[i].step != kSolvedStep[i]) return walk_to(s->mirrors[i].position, true);
    }
    if (s->mirrors.size() > 3) return walk_to(s->mirrors[3].position, true);
    return stand(BotMode::Stop, state);
  }
  if (const auto* s = std::get_if<ms::Actors::FuelLine>(&actors)) {
    const actors::RoadRunner& tanker = s->tanker;
    const Vector t = tanker.position;
    const Vector h = ahead_of(tanker.heading), r = right_of(tanker.heading);
    const float v = tanker.speed;
    const Vector d = bike.position - t;
    const float along = flat_dot(d, h);
    // Until it is 18 m ahead of the tanker, the bike passes on the side it is already on, keeping
    // 6.5 m out. From 30 m behind, the aim is 60 m ahead of the tanker.
    if (along < 18.0f) {
      const float side = flat_dot(d, r) >= 0.0f ? 6.5f : -6.5f;
      const Vector aim = t + h * (std::max(along, 0.0f) + 60.0f) + r * side;
      return ride_to({aim.x, aim.y, t.z}, kFullSpeed);
    }
    // Settles about 22 m ahead. With the tanker at 30 m/s, a bike 42 m ahead is asked for 30 - 0.5
    // x 20 = 20 m/s, and one 18 m ahead for 32. The target is never more than 20 m/s below the
    // tanker's speed.
    const float speed = std::min(std::max(v - 0.5f * (along - 22.0f), v - 20.0f), kFullSpeed);
    return ride_to(t + h * 182.0f, speed);
  }
  if (const auto* s = std::get_if<ms::Actors::VexDuel>(&actors)) {
    return ride_to(layout::race_gate(world, s->gates), kFullSpeed);
  }
  if (const auto* s = std::get_if<ms::Actors::DenOfJackals>(&actors)) {
    return stealth_goal(state, *s, run.elapsed, dt);
  }
  if (const auto* s = std::get_if<ms::Actors::Bonegrinder>(&actors)) {
    return crawler_goal(state, *s);
  }
  if (const auto* s = std::get_if<ms::Actors::LastBeacon>(&actors)) {
    if (s->phase == 0) {
      for (const ms::Valve& valve : s->valves) {
        if (!valve.open) return walk_to(valve.position, true);
      }
      return stand(BotMode::Stop, state);
    }
    if (s->phase == 1) {
      if (state.on_foot) return {BotMode::Mount, false, bike.position, 0.0f};
      return ride_to(s->crawler_at + Vector{-600.0f, 0.0f, 0.0f}, kFullSpeed);
    }
    return ride_to(s->beacon.position + Vector{400.0f, 0.0f, 0.0f}, kFullSpeed);
  }
  return stand(BotMode::Stop, state);
}

// The target is the key until it is stolen and the mission's start afterwards. The waypoint is
// planned anew each tick; within 6 m of the key it is skipped for a direct walk that ends in an
// interact press.
BotGoal Autopilot::stealth_goal(const Session& state, const ms::Actors::DenOfJackals& den,
                                float elapsed, float dt) {
  if (!state.on_foot && !den.key_stolen) return stand(BotMode::Dismount, state);

  const world::World& world = state.world;
  const Vector key = layout::camp_key(world);
  const Vector target =
      den.key_stolen ? layout::mission_start(world, Mission::DenOfJackals).position : key;
  const Vector walker = state.walker.position;
  bool interact = false;
  Vector point;
  if (!den.key_stolen && flat_distance(walker, key) < 6.0f) {
    point = key;
    interact = true;
  } else {
    point = stealth_waypoint(world, walker, target);
  }

  const Vector u = direction(walker, point);
  bool seen_now = false;
  bool unsafe = false;
  for (const actors::Searchlight& light : den.searchlights) {
    if (light.sees(walker, elapsed, world)) seen_now = true;
    for (int k = 1; k <= 6 && !unsafe; ++k) {
      // Looks along the path at six points, 4.2 m and 0.3 s apart, the last 25.2 m away and 1.8 s
      // on. Each point is tested at the time a walker doing 14 m/s would reach it, since the
      // lights are moving.
      const Vector ahead = walker + u * (4.2f * static_cast<float>(k));
      if (light.sees(ahead, elapsed + 0.3f * static_cast<float>(k), world)) unsafe = true;
    }
  }
  // Standing still helps only while unseen, so a walker already in a beam goes on. A wait that
  // reaches kHideLimit ends as well, even if the path is still covered.
  if (!seen_now && unsafe) {
    hide_timer += dt;
    if (hide_timer < kHideLimit) return stand(BotMode::Stop, state);
  }
  hide_timer = 0.0f;
  return walk_to(point, interact);
}

BotGoal Autopilot::crawler_goal(const Session& state, const ms::Actors::Bonegrinder& fight) {
  const Bike& bike = state.bike;
  const actors::Crawler& crawler = fight.crawler;

  // Flee from a raider close by, curving away from the crawler.
  for (const actors::Raider& r : fight.raiders) {
    if (r.down || flat_distance(r.position, bike.position) >= 90.0f) continue;
    const Vector u = direction(crawler.position, bike.position);
    Vector perp{-u.y, u.x, 0.0f};
    // Picks the sideways direction that agrees with the heading, so the escape curves the way the
    // bike already faces instead of forcing a sharp turn.
    if (flat_dot(perp, ahead_of(bike.heading)) < 0.0f) perp = -perp;
    return ride_to(bike.position + (u + perp * 0.4f) * 200.0f, 160.0f);
  }

  // The open tread nearest the bike.
  std::optional<std::size_t> tread;
  float nearest = 0.0f;
  for (std::size_t i = 0; i < crawler.treads.size(); ++i) {
    // A tread at 1 or more is finished. When all are, the bike stops.
    if (crawler.treads[i] >= 1.0f) continue;
    const float d = flat_distance(crawler.tread_position(i), bike.position);
    if (!tread || d < nearest) {
      tread = i;
      nearest = d;
    }
  }
  if (!tread) return stand(BotMode::Stop, state);

  const Vector h = ahead_of(crawler.heading), r = right_of(crawler.heading);
  const float s = (*tread == 1 || *tread == 3) ? 1.0f : -1.0f;
  const float flame = Flame::of(bike).length;
  // The attack point lies ahead of the tread by 0.6 of the flame length plus 3 m. A 10 m flame
  // gives 9 m; the limits keep it between 6.6 and 11 m.
  const float reach = std::min(std::max(flame, 6.0f) * 0.6f + 3.0f, 11.0f);
  const Vector attack = crawler.tread_position(*tread) + r * (5.0f * s) + h * reach;

  // Round the front rather than cut across the body.
  const Vector d = bike.position - crawler.position;
  const float bike_side = sign(flat_dot(d, r));
  const float attack_side = sign(flat_dot(attack - crawler.position, r));
  if (bike_side != attack_side && flat_distance(bike.position, crawler.position) < 80.0f) {
    // Goes in two steps. A bike on the left with the tread on the right first aims 45 m ahead of
    // the crawler and 20 m left; once 30 m ahead it aims 20 m right. After it crosses the centre
    // line the sides agree and this branch no longer applies.
    const float g = flat_dot(d, h) < 30.0f ? bike_side : attack_side;
    return ride_to(crawler.position + h * 45.0f + r * (20.0f * g), 90.0f);
  }

  const Vector e = bike.position - attack;
  const float gap = std::hypot(e.x, e.y);
  if (gap > 60.0f) {
    // From far off the aim is wide, 30 m ahead of the attack point and 25 m further out, so the
    // bike comes in alongside the crawler and not into it.
    return ride_to(attack + h * 30.0f + r * (25.0f * s), std::clamp(0.5f * gap, 30.0f, 150.0f));
  }
  const float c = flat_dot(e, h);
  // Close in, the aim stays at least 25 m ahead so the bike runs parallel, and the speed corrects
  // the position. With the crawler at 10 m/s, a bike 4 m behind the attack point gets 16 m/s; one
  // 4 m ahead gets the minimum of 5.
  return ride_to(attack + h * (std::max(c, 0.0f) + 25.0f),
                 std::clamp(crawler.speed() - 1.5f * c, 5.0f, 80.0f));
}

// Does not run the press timer down itself; a caller that bypasses input and travel must do that,
// or only the first press goes through. Riding, the get-off press is interact_key; on foot,
// presses use interact.
RideInput Autopilot::act(const Session& state, const BotGoal& goal) {
  const Bike& bike = state.bike;
  RideInput in = RideInput::neutral();

  if (!state.on_foot) {
    switch (goal.mode) {
      case BotMode::Ride:
        return ride(state, goal);
      case BotMode::Walk:
      case BotMode::Dismount:
        if (std::fabs(bike.speed) < kGetOffSpeed) {
          in.interact_key = press(kPressInterval);
        } else {
          in.brake = 1.0f;
        }
        return in;
      case BotMode::Mount:
      case BotMode::Stop:
        in.brake = bike.speed > 1.0f ? 1.0f : 0.0f;
        return in;
    }
    return in;
  }

  const Vector walker = state.walker.position;
  switch (goal.mode) {
    case BotMode::Walk: {
      const float n = flat_distance(walker, goal.point);
      if (goal.interact && n < 2.5f) {
        in.interact = press(kPressInterval);
        return in;
      }
      // Stops short of the point, because the direction would swing about at very small distances.
      if (n < 0.4f) return in;
      return walk_along(direction(walker, goal.point), state.camera.yaw, true);
    }
    case BotMode::Dismount:
    case BotMode::Stop:
      return in;
    case BotMode::Ride:
    case BotMode::Mount:
      if (flat_distance(walker, bike.position) >= 3.0f) {
        return walk_along(direction(walker, bike.position), state.camera.yaw, false);
      }
      in.interact = press(kPressInterval);
      return in;
  }
  return in;
}

RideInput Autopilot::ride(const Session& state, const BotGoal& goal) {
  const world::World& world = state.world;
  const Bike& bike = state.bike;
  const Vector p = goal.point;
  const float v = bike.speed;
  const float forward_speed = std::max(v, 0.0f);

  // Off the roads and near: straight at the point; else along a route.
  Vector aim = p;
  const world::RoadPoint road_point = world.nearest_road(p);
  const bool straight = flat_distance(road_point.position, p) > 60.0f &&
                        flat_distance(bike.position, p) < 2500.0f;
  if (!straight) {
    // The route is kept while the goal stays within 30 m of the one it was planned for, so a
    // slowly drifting goal does not cause a new plan each tick. The negated test also replans when
    // the distance is NaN.
    if (!has_route || !(flat_distance(route_target, p) < 30.0f)) {
      route = world.route(bike.position, p);
      has_route = true;
      route_target = p;
      route_index = 0;
    }
    if (!route.empty()) {
      route_index = std::min(route_index, route.size() - 1);
      const float look = forward_speed * 1.2f + 25.0f;
      // Skips the points closer than the look-ahead, 85 m at 50 m/s, and aims at the next one
      // beyond it. The index only moves forward between plans, so the bike does not turn back for
      // a point it has passed; at the end it stays on the last one.
      if (flat_distance(route[route_index], bike.position) < look) {
        std::size_t i = route_index + 1;
        while (i < route.size() && !(flat_distance(route[i], bike.position) > look)) ++i;
        route_index = std::min(i, route.size() - 1);
      }
      aim = route[route_index];
    }
  }

  // Swerve around the first prop or mine in the way.
  const float to_aim = flat_distance(bike.position, aim);
  if (to_aim >= 1.0f) {
    const Vector u = direction(bike.position, aim);
    const Vector r{u.y, -u.x, 0.0f};
    const float reach = std::min(to_aim, forward_speed * 1.5f + 30.0f);
    bool found = false;
    float best_along = 0.0f, best_side = 0.0f, best_clearance = 0.0f;
    auto consider = [&](float x, float y, float radius) {
      const Vector o{x - bike.position.x, y - bike.position.y, 0.0f};
      const float along = flat_dot(o, u);
      const float side = flat_dot(o, r);
      // Half-width of the lane to keep free: a prop of radius 2 m blocks when its centre is within
      // 5.9 m of the path.
      const float clearance = radius + 1.4f + 2.5f;
      if (!(along > 0.0f && along < reach && std::fabs(side) < clearance)) return;
      if (!found || along < best_along) {
        found = true;
        best_along = along;
        best_side = side;
        best_clearance = clearance;
      }
    };
    auto blocking = [](world::PropKind kind) {
      return kind != world::PropKind::Cactus && kind != world::PropKind::Palm &&
             kind != world::PropKind::Billboard;
    };
    // The grid holds each prop in the cells its disc touches, so the box around the path
    // widened by the margin finds every prop that can be in the way.
    const float margin = 1.4f + 2.5f + 1.0f;
    const Vector end = bike.position + u * reach;
    const Vector lo{std::fmin(bike.position.x, end.x) - margin,
                    std::fmin(bike.position.y, end.y) - margin, 0.0f};
    const Vector hi{std::fmax(bike.position.x, end.x) + margin,
                    std::fmax(bike.position.y, end.y) + margin, 0.0f};
    // The grid knows the first prop_grid.count props. The loop below skips indices beyond that,
    // and the second loop scans the remaining props one by one, so props added after indexing are
    // still avoided and none is read out of range.
    const std::size_t count = std::min(world.prop_grid.count, world.props.size());
    for (const std::size_t i : world.prop_grid.candidates(lo, hi)) {
      if (i >= count) continue;
      const world::Prop& prop = world.props[i];
      if (blocking(prop.kind)) consider(prop.x, prop.y, prop.radius);
    }
    for (std::size_t i = count; i < world.props.size(); ++i) {
      const world::Prop& prop = world.props[i];
      if (blocking(prop.kind)) consider(prop.x, prop.y, prop.radius);
    }
    if (state.run) {
      if (const auto* s = std::get_if<ms::Actors::Bonegrinder>(&state.run->actors.state)) {
        for (const Vector& mine : s->crawler.mines) consider(mine.x, mine.y, 3.0f);
      }
    }
    if (found) {
      // The aim moves level with the obstacle and 1.6 clearances across to its other side. With a
      // side of 1 m and a clearance of 5.9 m it lands at 1 - 9.44 = -8.44 m, to the left.
      aim = bike.position + u * best_along +
            r * (best_side - 1.6f * best_clearance * sign(best_side));
    }
  }

  RideInput in = RideInput::neutral();
  const float a = wrap(std::atan2(aim.y - bike.position.y, aim.x - bike.position.x) - bike.heading);
  // Positive angles are to the left and positive move_x steers right, hence the minus. Full lock
  // comes at a third of a radian.
  in.move_x = std::clamp(-3.0f * a, -1.0f, 1.0f);

  // Slow for corners: 110 m/s2 sideways on the circle through the aim.
  float target = goal.speed;
  if (std::fabs(a) > 0.15f) {
    const float d = flat_distance(bike.position, aim);
    // The circle that leaves along the heading and passes through the aim has radius d / (2 sin
    // a). For 100 m at 0.5 rad that is about 104 m, allowing about 107 m/s. The 0.05 keeps the
    // divisor off zero when the aim is almost straight behind.
    const float limit =
        std::max(std::sqrt(d / (2.0f * std::max(std::sin(std::fabs(a)), 0.05f)) * 110.0f), 12.0f);
    target = std::min(target, limit);
  }

  // Brakes only above a band of 5% of the target, held between 1.5 and 8 m/s; inside it the bike
  // coasts, so throttle and brake do not alternate around the target.
  if (v > target + std::min(std::max(1.5f, 0.05f * target), 8.0f)) {
    in.brake = std::clamp((v - target) / 40.0f, 0.2f, 1.0f);
  } else if (v < target - 2.0f) {
    in.throttle = 1.0f;
  } else if (v < target) {
    in.throttle = 0.4f;
  }

  // Uses the goal's speed, not the corner-limited target. That limit starts at 0.15 rad and
  // boosting ends at 0.1, so the two never apply together.
  const float s = goal.speed;
  bool fast = false;
  switch (bike.ground) {
    case world::ground::paved:
    case world::ground::unpaved:
      fast = s > 205.0f && v > 140.0f;
      break;
    case world::ground::flats:
      fast = s > 185.0f && v > 126.0f;
      break;
    case world::ground::sand:
      fast = s > 105.0f && v > 70.0f;
      break;
    default:
      break;
  }
  // A boost starts only below 0.3 heat, but one under way goes on until the engine overheats or
  // another condition fails.
  in.boost = fast && std::fabs(a) < 0.1f && !bike.overheated && (bike.boosting || bike.heat < 0.3f);
  return in;
}

bool blocked(const world::World& world, Vector from, Vector to) {
  const float d = flat_distance(from, to);
  if (!std::isfinite(d)) return false;
  // Rounds up so that steps are at most a metre: 2.5 m gives three steps of 0.83 m. Equal points
  // give n = 0, so the loop and its division are skipped and the result is false.
  const uint32_t n = common::saturating_cast<uint32_t>(std::ceil(d));
  for (uint32_t i = 1; i <= n; ++i) {
    const float t = static_cast<float>(i) / static_cast<float>(n);
    const Vector p{from.x + (to.x - from.x) * t, from.y + (to.y - from.y) * t, from.z};
    if (world.obstacle_at(p, 0.6f)) return true;
  }
  return false;
}

Vector stealth_waypoint(const world::World& world, Vector from, Vector to) {
  if (!blocked(world, from, to)) return to;
  const Vector c = place_centre(world, world::place_kind::jackal_den);
  // Outside 116 m of the centre the way in is the gate on the -x side: first the point 132 m out,
  // then, within 3 m of it, the point 110 m out, which lies inside the limit and hands over to the
  // search below.
  if (!(flat_distance(from, c) < 116.0f)) {
    const Vector gate{c.x - 132.0f, c.y, c.z};
    if (flat_distance(from, gate) > 3.0f) return gate;
    return {c.x - 110.0f, c.y, c.z};
  }
  std::optional<Vector> best;
  float best_distance = 0.0f;
  // Tries 24 directions, 15 degrees apart, and takes the free 8 m step ending nearest the target.
  // The end point is tested with a wider body, 0.8 m against 0.6 m along the way. With no free
  // step the target itself is returned.
  for (int i = 0; i < 24; ++i) {
    const float angle = kTau * static_cast<float>(i) / 24.0f;
    const Vector p{from.x + 8.0f * std::cos(angle), from.y + 8.0f * std::sin(angle), from.z};
    if (world.obstacle_at(p, 0.8f) || blocked(world, from, p)) continue;
    const float d = flat_distance(p, to);
    if (!best || d < best_distance) {
      best = p;
      best_distance = d;
    }
  }
  return best.value_or(to);
}

std::optional<Vector> objective_target(const Session& state) {
  if (!state.run) return std::nullopt;
  // Other kinds of objective are passed over, so a run without a point or interaction yields
  // nothing.
  for (const ms::Objective& o : state.run->objectives(state.world)) {
    if (const auto* p = std::get_if<ms::objective::Point>(&o)) return p->target;
    if (const auto* p = std::get_if<ms::objective::Interact>(&o)) return p->target;
  }
  return std::nullopt;
}

}  // namespace app
