// The rules of the gap, the sand wall, the observatory and the tanker.

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <numbers>

#include "app/mission_rules.h"
#include "world/layout.h"
#include "world/story.h"

namespace app::mission {

namespace {

bool crash_running(const Bike& bike) { return bike.crash_timer > 0.0f; }

}  // namespace

// ---- the gap ----

Actors::TheGap gap_start(world::World&) { return {}; }

// A jump runs through launched to either landed or a crash. Leaving the ground below 150 gives a
// notice but does not stop the jump. Landing counts when the bike is down, not crashed and beyond
// the landing line, which lies towards smaller x. A crash clears launched, so the ramp objective
// returns and the next jump counts.
void gap_update(Run& run, Actors::TheGap& state, Tick& tick) {
  Bike& bike = tick.bike;
  if (!state.launched && bike.air > 0.0f) {
    state.launched = true;
    if (bike.speed < 150.0f) notice(tick.step, "Too slow!");
  }
  if (state.launched && !(bike.air > 0.0f) && !crash_running(bike) && !state.landed) {
    if (bike.position.x < layout::gap_landing_x(tick.world) + 40.0f) {
      state.landed = true;
      // Set on the world and not in the mission's state, so other code using this world sees the
      // bridge.
      tick.world.bridge = true;
      succeed(run, tick.step);
    }
  }
  if (crash_running(bike) && state.launched) {
    state.launched = false;
    notice(tick.step, "Into the Gap! Try again from the road.");
  }
}

std::vector<Objective> gap_objectives(const Run&, const Actors::TheGap& state,
                                      const world::World& world) {
  if (state.launched) return {};
  return {objective::Point{layout::ramp_position(world), "Hit the ramp above 150 m/s"}};
}

// ---- the sand wall ----

Actors::Sandwall sandwall_start(world::World& world) {
  const layout::StartPose p = layout::mission_start(world, story::Mission::Sandwall);
  const std::vector<world::Prop> debris = layout::sandwall_debris(world);
  world.props.insert(world.props.end(), debris.begin(), debris.end());
  Actors::Sandwall state;
  // The wall starts 450 m on the +x side of the start and moves towards smaller x.
  state.wall_x = p.position.x + 450.0f;
  state.wall_speed = 60.0f;
  return state;
}

void sandwall_update(Run& run, Actors::Sandwall& state, Tick& tick) {
  // Closes half the gap to 175 every 10 s whatever the tick length: from 60 it reaches 117.5 after
  // 10 s and 146.25 after 20 s.
  state.wall_speed += (175.0f - state.wall_speed) * (1.0f - std::exp2(-tick.dt / 10.0f));
  state.wall_x -= state.wall_speed * tick.dt;
  // The wall is tested before the goal, so being behind it at the observatory still fails. A rider
  // on foot is not swallowed.
  if (!tick.on_foot && tick.bike.position.x > state.wall_x) {
    fail(run, tick.step, "The Sandwall swallowed you");
  } else if (within(tick.point, layout::observatory(tick.world), 400.0f)) {
    succeed(run, tick.step);
  }
}

std::vector<Objective> sandwall_objectives(const Run&, const Actors::Sandwall& state,
                                           const world::World& world) {
  return {objective::Point{layout::observatory(world), "Reach the observatory"},
          objective::Wall{state.wall_x, "Sandwall"}};
}

// ---- the observatory ----

Actors::OldSol old_sol_start(world::World& world) {
  Actors::OldSol state;
  for (const layout::MirrorSpot& spot : layout::mirror_spots(world)) {
    state.mirrors.push_back(Mirror{spot.position, spot.step});
  }
  return state;
}

// Mirrors turn until the beam first reaches the lens, then stay fixed and interact serves the
// telescope. The beam is traced after the press is handled, so the turn that completes it cannot
// also count as the look. The trace runs on ticks without a press too, which catches mirrors that
// already line up at the start.
void old_sol_update(Run& run, Actors::OldSol& state, Tick& tick) {
  if (tick.interact) {
    if (state.beam_reached && within(tick.point, layout::telescope(tick.world), kReach)) {
      state.looked = true;
      succeed(run, tick.step);
    }
    if (!state.beam_reached) {
      for (std::size_t i = 0; i < state.mirrors.size(); ++i) {
        Mirror& m = state.mirrors[i];
        if (!within(tick.point, m.position, kReach)) continue;
        // Eight steps of 45 degrees, with 7 going back to 0. The break below keeps a press to one
        // mirror where two are in reach.
        m.step = static_cast<uint8_t>((m.step + 1) % 8);
        tick.step.events.push_back(event::MirrorTurned{i});
        break;
      }
    }
  }
  if (!state.beam_reached && beam_path(tick.world, state.mirrors).reached) {
    state.beam_reached = true;
    say(tick.step, story::sunbeam_at_lens());
  }
}

std::vector<Objective> old_sol_objectives(const Run&, const Actors::OldSol& state,
                                          const world::World& world) {
  const Vector c = layout::observatory(world);
  if (state.beam_reached) {
    return {objective::Interact{Vector{c.x + 30.0f, c.y + 46.0f, c.z},
                                "Look through the telescope"}};
  }
  const Vector target = state.mirrors.empty() ? c : state.mirrors.front().position;
  return {objective::Interact{target, "Turn the mirrors so the sunbeam reaches the lens"}};
}

namespace {

// Where a point lies against a flat ray: t along it and the distance off it.
struct RayHit {
  float t = 0;
  float off = 0;
};

// u must have length 1, or t would not be a distance. A point at (10, 2) seen from the origin
// along (1, 0) gives t = 10 and off = 2; a negative t lies behind the origin.
RayHit against_ray(Vector point, Vector origin, Vector u) {
  const float dx = point.x - origin.x;
  const float dy = point.y - origin.y;
  const float t = dx * u.x + dy * u.y;
  const float ox = dx - t * u.x;
  const float oy = dy - t * u.y;
  return {t, std::sqrt(ox * ox + oy * oy)};
}

Vector facing(uint8_t step) {
  const float a = static_cast<float>(step) * 2.0f * std::numbers::pi_v<float> / 8.0f;
  return {std::cos(a), std::sin(a), 0.0f};
}

}  // namespace

// Follows the beam leg by leg from a fixed source along +x, taking the nearest unused mirror
// within 2.5 m of the ray. A mirror sends it on along its own facing, whatever the angle it came
// in at. With a mirror at (30, -30) from the centre turned to step 2, the beam runs 70 m to it,
// then 70 m along +y to the lens.
BeamPath beam_path(const world::World& world, std::span<const Mirror> mirrors) {
  const Vector c = layout::observatory(world);
  const Vector lens{c.x + 30.0f, c.y + 40.0f, c.z};
  Vector o{c.x - 40.0f, c.y - 30.0f, c.z};
  Vector u{1.0f, 0.0f, 0.0f};
  // A mirror is used once per trace. This ends the loop, as two mirrors facing each other would
  // otherwise pass the beam back and forth forever.
  std::vector<bool> used(mirrors.size(), false);
  BeamPath path;
  path.points.push_back(o);
  while (true) {
    std::size_t best = mirrors.size();
    float best_t = 0;
    for (std::size_t i = 0; i < mirrors.size(); ++i) {
      if (used[i]) continue;
      const RayHit h = against_ray(mirrors[i].position, o, u);
      if (h.t > 0.5f && h.off <= 2.5f && (best == mirrors.size() || h.t < best_t)) {
        best = i;
        best_t = h.t;
      }
    }
    const RayHit l = against_ray(lens, o, u);
    const bool lens_hit = l.t > 0.5f && l.off <= 3.0f;
    // A mirror in front of the lens blocks it, and one at exactly the same distance wins as well.
    if (lens_hit && (best == mirrors.size() || best_t > l.t)) {
      path.points.push_back(lens);
      path.reached = true;
      return path;
    }
    if (best == mirrors.size()) {
      path.points.push_back(o + u * 80.0f);
      path.reached = false;
      return path;
    }
    used[best] = true;
    // The next leg starts at the mirror's centre, even if the ray struck up to 2.5 m off it.
    o = mirrors[best].position;
    path.points.push_back(o);
    u = facing(mirrors[best].step);
  }
}

// ---- the tanker ----

namespace {

constexpr float kEscortSides[4] = {-1.0f, 1.0f, -1.0f, 1.0f};

world::roads::Road fuel_road(const world::World& world) { return world.road(world::RoadId::South); }

}  // namespace

Actors::FuelLine fuel_line_start(world::World& world) {
  const world::roads::Road road = fuel_road(world);
  Actors::FuelLine state;
  state.tanker = actors::RoadRunner::create(road, 1200.0f, 0.0f);
  for (std::size_t i = 0; i < 4; ++i) {
    const float side = kEscortSides[i];
    const float fi = static_cast<float>(i);
    const auto at = road.point_at(1170.0f - 20.0f * fi);
    // Escorts trail the tanker at stations 1170, 1150, 1130 and 1110, 12 m off the road's line.
    // For a road along +x, side 1 gives an offset of -12 in y, the right-hand side.
    const float r = 12.0f * side;
    actors::Raider e;
    e.position = {at.position.x + r * at.direction.y, at.position.y + r * -at.direction.x,
                  at.position.z};
    e.heading = std::atan2(at.direction.y, at.direction.x);
    e.speed = 0.0f;
    e.side = side;
    e.weave = 1.5f * fi;
    e.ram_cooldown = 0.0f;
    e.hp = 4.0f;
    e.fire_cooldown = 1.0f + 0.4f * side;
    e.kind = actors::raider_kind::escort;
    state.escorts.push_back(e);
  }
  return state;
}

void fuel_line_update(Run& run, Actors::FuelLine& state, Tick& tick) {
  const world::roads::Road road = fuel_road(tick.world);
  Bike& bike = tick.bike;
  // The tanker moves first, so escorts, flame and contact below all work with its new position.
  state.tanker.advance(road, 150.0f, 6.0f, tick.dt);

  uint64_t downed = 0;
  const actors::Pose target{state.tanker.position, state.tanker.heading};
  run.health -= update_raiders(state.escorts, bike, target, tick.flame, tick.on_foot, tick.dt,
                               tick.step.events, downed);

  const Vector tanker = state.tanker.position;
  const float h = tick.flame.heat_at(Vector{tanker.x, tanker.y, tanker.z + 2.0f}, 3.0f);
  if (h > 0.0f) {
    // Full heat needs 1 / 0.24, about 4.2 s of flame at strength 1. Off the flame it drains at
    // 0.02 per second, so short gaps cost little.
    state.heat += 0.24f * h * tick.dt;
  } else {
    state.heat = std::max(state.heat - 0.02f * tick.dt, 0.0f);
  }

  if (h > 0.0f) {
    state.hint = 2;
  } else {
    const float rider = road.nearest(tick.point).station;
    // More than 8 m ahead along the road, the rider is told to ease off; nearer or behind, to
    // overtake.
    state.hint = rider - state.tanker.station > 8.0f ? 1 : 0;
  }

  // A bike already crashed is left out, so staying in contact does not take 15 again on each tick.
  if (!tick.on_foot && within(bike.position, tanker, 4.4f) && !crash_running(bike)) {
    crash(bike);
    run.health -= 15.0f;
    tick.step.events.push_back(event::Hurt{15.0f});
  }

  // Burning is tested before arrival, so a tanker that fills its heat on the last metre still
  // counts as destroyed.
  if (state.heat >= 1.0f) {
    state.destroyed = true;
    tick.step.events.push_back(event::Blast{tanker});
    succeed(run, tick.step);
  } else if (state.tanker.station >= road.length() - 1.0f) {
    fail(run, tick.step, "The tanker reached the Jackal depot");
  }
}

std::vector<Objective> fuel_line_objectives(const Run&, const Actors::FuelLine& state,
                                            const world::World& world) {
  const world::roads::Road road = fuel_road(world);
  static constexpr const char* kHints[3] = {"Overtake the tanker, then stay ahead",
                                            "Ease off: let it catch your flame",
                                            "Keep your flame on the tanker!"};
  // A road without points gives the zero vector, since back() on an empty list is undefined.
  const Vector end = road.points.empty() ? Vector{} : road.points.back();
  return {objective::Gauge{state.heat, "Tanker heat"},
          objective::Point{state.tanker.position, kHints[std::min<uint8_t>(state.hint, 2)]},
          objective::Depot{end, std::max(road.length() - state.tanker.station, 0.0f)}};
}

}  // namespace app::mission
