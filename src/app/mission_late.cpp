// The race against Vex, the Jackal camp, the Bonegrinder crawler and the last beacon.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <optional>
#include <vector>

#include "app/actors.h"
#include "app/mission_rules.h"
#include "world/layout.h"
#include "world/story.h"

namespace app::mission {

namespace {

// Both racers finish at this count. The station thresholds in vex_duel_update divide the road by a
// literal 8.0f, so a different count has to be changed there too.
constexpr uint64_t kGates = 8;
constexpr float kVexSpeed = 205.0f;
constexpr float kVexHalfLife = 7.0f;
constexpr float kVexLateral = 5.0f;
constexpr float kGateReach = 25.0f;

constexpr uint16_t kJackalDen = 6;
constexpr uint16_t kBoneFlats = 8;
// One radius serves both ends of the camp mission: inside it the rider can be spotted, and at or
// beyond it the stolen key counts as brought out.
constexpr float kCampRadius = 160.0f;

constexpr float kCrawlerRadius = 900.0f;
constexpr float kBikeMargin = 1.4f;
constexpr float kMineDamage = 25.0f;
constexpr float kContactDamage = 4.0f;

constexpr float kBlastClear = 300.0f;

world::roads::Road ring_road(const world::World& world) { return world.road(world::RoadId::Ring); }

std::size_t open_valves(const std::vector<Valve>& valves) {
  return static_cast<std::size_t>(
      std::count_if(valves.begin(), valves.end(), [](const Valve& v) { return v.open; }));
}

}  // namespace

// ---- VexDuel ----

Actors::VexDuel vex_duel_start(world::World& world) {
  Actors::VexDuel state;
  state.vex = actors::RoadRunner::create(ring_road(world), 0.0f, kVexLateral);
  return state;
}

void vex_duel_update(Run& run, Actors::VexDuel& state, Tick& tick) {
  const world::roads::Road road = ring_road(tick.world);
  // Vex moves before any gate is counted, so both counts below describe the same tick.
  state.vex.advance(road, kVexSpeed, kVexHalfLife, tick.dt);

  const float length = road.length();
  // Vex passes gates by distance along the road, 5 short of each eighth of its length. On a road
  // of length 8000 the first gate counts at station 995 and the eighth at 7995. The loop lets one
  // long tick pass several gates.
  while (state.vex_gates < kGates &&
         state.vex.station >=
             static_cast<float>(state.vex_gates + 1) * length / 8.0f - 5.0f) {
    state.vex_gates += 1;
  }

  if (!tick.on_foot) {
    // The rider passes gates by position and strictly in order, since only the next gate is
    // tested. The count is checked first, so this loop never asks for a gate past the last one. On
    // foot no gate counts.
    while (state.gates < kGates &&
           within(tick.bike.position, layout::race_gate(tick.world, state.gates), kGateReach)) {
      state.gates += 1;
      tick.step.events.emplace_back(event::Gate{state.gates});
    }
  }

  // The rider is judged first, so a tick on which both reach the last gate is a win.
  if (state.gates >= kGates) {
    succeed(run, tick.step);
  } else if (state.vex_gates >= kGates) {
    state.vex_finished = true;
    fail(run, tick.step, "Vex crossed the line first");
  }
}

std::vector<Objective> vex_duel_objectives(const Run&, const Actors::VexDuel& state,
                                           const world::World& world) {
  return {
      objective::Race{state.gates >= state.vex_gates, state.gates, kGates},
      objective::Point{layout::race_gate(world, state.gates), "Next gate"},
  };
}

// ---- DenOfJackals ----

Actors::DenOfJackals den_start(world::World& world) {
  Actors::DenOfJackals state;
  const std::vector<world::Prop> props = layout::camp_props(world);
  // The props are appended to the world passed in, so a second start on the same world would add
  // them again.
  world.props.insert(world.props.end(), props.begin(), props.end());
  for (const layout::SearchlightSpot& spot : layout::camp_searchlights(world)) {
    state.searchlights.push_back(actors::Searchlight::of(spot));
  }
  return state;
}

void den_update(Run& run, Actors::DenOfJackals& state, Tick& tick) {
  // The engine gives a riding rider away; on foot only a beam does.
  bool seen = !tick.on_foot;
  if (!seen) {
    // The lights are not stepped here; each one is asked about the run's elapsed time instead.
    seen = std::any_of(state.searchlights.begin(), state.searchlights.end(),
                       [&](const actors::Searchlight& light) {
                         return light.sees(tick.point, run.elapsed, tick.world);
                       });
  }
  const Vector camp = layout::place_centre(tick.world, kJackalDen);
  // Being seen matters only inside the camp, so riding outside it lets the alert fall.
  const bool spotted = seen && within(tick.point, camp, kCampRadius);

  if (spotted) {
    if (state.alert < 0.05f) tick.step.events.emplace_back(event::Spotted{});
    // The alert climbs at 0.7 per second and falls at half that rate: from 0 it reaches 1 after
    // about 1.4 s in view, and needs about 2.9 s unseen to drain again.
    state.alert += 0.7f * tick.dt;
  } else {
    state.alert = std::max(state.alert - 0.35f * tick.dt, 0.0f);
  }

  // Capture is settled before the key and the exit, so a tick that fills the alert fails even if
  // the key was pressed on it.
  if (state.alert >= 1.0f) {
    fail(run, tick.step, "The Jackals caught you");
    return;
  }

  if (tick.interact && !state.key_stolen &&
      within(tick.point, layout::camp_key(tick.world), kReach)) {
    state.key_stolen = true;
    notice(tick.step, "Beacon key stolen");
    return;
  }

  // The theft returns early, so the way out is first judged on the tick after it. The alert keeps
  // running until then.
  if (state.key_stolen && flat_distance(tick.point, camp) >= kCampRadius) {
    succeed(run, tick.step);
  }
}

std::vector<Objective> den_objectives(const Run&, const Actors::DenOfJackals& state,
                                      const world::World& world) {
  std::vector<Objective> out;
  out.emplace_back(objective::Gauge{state.alert, "Alert"});
  if (state.key_stolen) {
    out.emplace_back(objective::Point{
        layout::mission_start(world, story::Mission::DenOfJackals).position,
        "Get out of the camp"});
  } else {
    out.emplace_back(objective::Interact{layout::camp_key(world), "Steal the beacon key"});
  }
  return out;
}

// ---- Bonegrinder ----

Actors::Bonegrinder bonegrinder_start(world::World& world) {
  Actors::Bonegrinder state;
  state.crawler =
      actors::Crawler::create(layout::place_centre(world, kBoneFlats), kCrawlerRadius);
  return state;
}

namespace {

// Whether Marrow sends a rider after a tread burned, with n treads burned in all.
bool sends_rider(const Run& run, std::size_t n) {
  if (run.fuel_done) return false;
  // With n from 1 to 3 and no option set, each burn sends a rider. With only vex_done, burns 1 and
  // 3 do; with renowned, only burn 3 does, whatever vex_done says.
  if (n < 3 && run.renowned) return false;
  return n % 2 == 1 || !run.vex_done;
}

actors::Raider rider_behind(const actors::Crawler& crawler, std::size_t riders) {
  const float h = crawler.heading;
  actors::Raider r;
  r.position = Vector{crawler.position.x - 30.0f * std::cos(h),
                      crawler.position.y - 30.0f * std::sin(h), crawler.position.z};
  r.heading = h;
  r.speed = 60.0f;
  // Riders alternate sides by how many are already in the list. The side also shifts the first
  // shot: a cooldown of 1.4 for side 1 and 0.6 for side -1.
  r.side = riders % 2 == 0 ? 1.0f : -1.0f;
  r.weave = 0.0f;
  r.ram_cooldown = 0.0f;
  r.hp = 4.0f;
  r.fire_cooldown = 1.0f + 0.4f * r.side;
  r.kind = actors::raider_kind::chaser;
  return r;
}

}  // namespace

void bonegrinder_update(Run& run, Actors::Bonegrinder& state, Tick& tick) {
  actors::Crawler& crawler = state.crawler;
  const std::vector<uint64_t> burned = crawler.update(tick.flame, tick.dt);
  for (const uint64_t i : burned) {
    tick.step.events.emplace_back(event::Blast{crawler.tread_position(i)});
    notice(tick.step, "Tread down! Marrow sends a rider!");
  }
  // This runs once per tick, not once per tread. If two treads burn together, only the new total
  // is tested and at most one rider comes.
  if (!burned.empty() && !crawler.destroyed() && sends_rider(run, crawler.treads_burned())) {
    state.raiders.push_back(rider_behind(crawler, state.raiders.size()));
  }

  uint64_t downed = 0;  // Bonegrinder keeps no count
  // A rider added just above is already stepped in this call.
  run.health -= update_raiders(state.raiders, tick.bike, std::nullopt, tick.flame, tick.on_foot,
                               tick.dt, tick.step.events, downed);

  Bike& bike = tick.bike;
  // A mine takes precedence over the hull, so one tick never charges both. On foot, during a crash
  // or while rolling, neither applies.
  if (!tick.on_foot && bike.crash_timer <= 0.0f && !bike.rolling) {
    if (crawler.mine_hit(bike.position, kBikeMargin)) {
      run.health -= kMineDamage;
      tick.step.events.emplace_back(event::Blast{bike.position});
      tick.step.events.emplace_back(event::Hurt{kMineDamage});
      crash(bike);
    } else if (crawler.body_hit(bike.position, kBikeMargin)) {
      bike.position = crawler.shove_out(bike.position, kBikeMargin);
      // The push and the halving repeat on each tick of contact, so speed 40 becomes 20, then 10.
      // Only the damage waits for the cooldown.
      bike.speed *= 0.5f;
      if (crawler.contact_cooldown <= 0.0f) {
        crawler.contact_cooldown = 1.0f;
        run.health -= kContactDamage;
        tick.step.events.emplace_back(event::Hurt{kContactDamage});
      }
    }
  }

  if (crawler.destroyed()) succeed(run, tick.step);
}

std::vector<Objective> bonegrinder_objectives(const Run&, const Actors::Bonegrinder& state,
                                              const world::World&) {
  const actors::Crawler& crawler = state.crawler;
  std::vector<Objective> out;
  out.emplace_back(objective::Counter{crawler.treads_burned(), 4, "Treads burned"});
  // Just the first unburned tread in index order is marked; a value of 1 or more means burned.
  for (std::size_t i = 0; i < crawler.treads.size(); ++i) {
    if (crawler.treads[i] < 1.0f) {
      out.emplace_back(objective::Point{crawler.tread_position(i), "Tread"});
      break;
    }
  }
  return out;
}

// ---- LastBeacon ----

Actors::LastBeacon last_beacon_start(world::World& world) {
  Actors::LastBeacon state;
  const Vector c = layout::place_centre(world, kBoneFlats);
  // The offsets lie along the world axes. The list order also decides which closed valve is served
  // and shown first.
  state.valves = {
      Valve{c + Vector{18.0f, 12.0f, 0.0f}, false},
      Valve{c + Vector{-16.0f, 14.0f, 0.0f}, false},
      Valve{c + Vector{2.0f, -18.0f, 0.0f}, false},
  };
  state.beacon.position = layout::runway_beacon(world);
  state.beacon.radius = 6.0f;
  state.beacon.heat = 0.0f;
  state.beacon.need = 1.2f;  // only a boosted flame at about 170 m/s is this wide
  state.beacon.lit = false;
  state.crawler_at = c;
  // The time is set now but runs only in phase 1, so opening the valves is not timed.
  state.countdown = 25.0f;
  state.phase = 0;
  return state;
}

void last_beacon_update(Run& run, Actors::LastBeacon& state, Tick& tick) {
  switch (state.phase) {
    case 0: {
      if (tick.interact) {
        for (Valve& valve : state.valves) {
          if (!valve.open && within(tick.point, valve.position, kReach)) {
            valve.open = true;
            notice(tick.step, "Valve open");
            // One press opens one valve, even with several in reach.
            break;
          }
        }
      }
      // The countdown first drops on the next tick, because the switch runs one phase per call.
      if (open_valves(state.valves) == state.valves.size()) {
        state.phase = 1;
        say(tick.step, story::Cast::Marrow,
            "What are you doing? The engine... GET OFF MY CRAWLER!");
      }
      break;
    }
    case 1: {
      state.countdown -= tick.dt;
      if (state.countdown <= 0.0f) {
        tick.step.events.emplace_back(event::Blast{state.crawler_at});
        // Distance is judged only when the time is up, so coming back before then costs nothing.
        // Exactly 300 away is clear.
        if (flat_distance(tick.point, state.crawler_at) >= kBlastClear) {
          state.phase = 2;
          const layout::StartPose start = layout::runway_start(tick.world);
          tick.bike.position = start.position;
          tick.bike.heading = start.heading;
          tick.bike.speed = 0.0f;
          say(tick.step, story::Cast::Ottilie,
              "Bonegrinder is gone! Now the runway, Reda. Full speed, light it up!");
          // The bike has just been moved to the runway, so a rider who got clear on foot must be
          // put back on it.
          tick.step.mount = mount::ride;
        } else {
          fail(run, tick.step, "Caught in the blast");
        }
      }
      break;
    }
    // The last phase has no time limit here; it ends when the beacon reports that it is lit.
    default: {
      if (state.beacon.update(tick.flame, tick.dt)) {
        tick.step.events.emplace_back(event::Lit{state.beacon.position});
        succeed(run, tick.step);
      }
      break;
    }
  }
}

std::vector<Objective> last_beacon_objectives(const Run&, const Actors::LastBeacon& state,
                                              const world::World&) {
  std::vector<Objective> out;
  switch (state.phase) {
    case 0: {
      out.emplace_back(
          objective::Counter{open_valves(state.valves), state.valves.size(), "Valves opened"});
      for (const Valve& valve : state.valves) {
        if (!valve.open) {
          out.emplace_back(objective::Interact{valve.position, "Open the fuel valve"});
          break;
        }
      }
      break;
    }
    case 1:
      out.emplace_back(objective::Countdown{state.countdown, "Explosion"});
      // The marker lies exactly kBlastClear from the crawler, written as a literal, so the two
      // must change together. Any other direction counts as well.
      out.emplace_back(objective::Point{state.crawler_at + Vector{-300.0f, 0.0f, 0.0f},
                                        "Get clear of the crawler"});
      break;
    default:
      out.emplace_back(objective::Point{state.beacon.position, "Light the last beacon"});
      break;
  }
  return out;
}

}  // namespace app::mission
