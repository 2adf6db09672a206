/*
 * Runs one story mission at a time as a state machine. Run::create fills the variant in
 * actors.state with the chosen mission's starting state, and Run::update then picks the matching
 * update function by the type held there, handing it a Tick with this frame's inputs and an output
 * step. Mission code reports through events appended to that step and ends the run through succeed
 * or fail, after which update does nothing more. Objectives are rebuilt from the same state on
 * request, so they hold no progress of their own. The first four missions and the shared helpers
 * are written out here.
 */
#include "app/mission.h"

#include <algorithm>
#include <cmath>

#include "app/mission_rules.h"
#include "app/weapons.h"
#include "world/layout.h"

namespace app::mission {

using story::Cast;
using story::Mission;

namespace {

// Sets the fields a spawner chooses. Members not assigned here, such as flank, keep the defaults
// of actors::Raider, so a caller that needs them must set them on the result.
actors::Raider make_raider(Vector position, float heading, float speed, float side, float weave,
                           float hp, float fire_cooldown, uint8_t kind) {
  actors::Raider r;
  r.position = position;
  r.heading = heading;
  r.speed = speed;
  r.side = side;
  r.weave = weave;
  r.ram_cooldown = 0.0f;
  r.hp = hp;
  r.fire_cooldown = fire_cooldown;
  r.kind = kind;
  return r;
}

}  // namespace

// ---- records ----

story::Mission Actors::mission() const { return static_cast<Mission>(state.index()); }

// Gives a view into the vector of whichever state is active, without copying. It goes stale once
// an update adds or erases raiders, so fetch it afresh each frame. Any state other than these
// three yields an empty span.
std::span<const actors::Raider> Actors::raiders() const {
  if (const auto* s = std::get_if<JackalTail>(&state)) return s->raiders;
  if (const auto* s = std::get_if<FuelLine>(&state)) return s->escorts;
  if (const auto* s = std::get_if<Bonegrinder>(&state)) return s->raiders;
  return {};
}

// Packs an event into one byte. Speech uses the speaker's own number and every other event uses 8
// plus its position in the variant, so the two ranges stay apart only while Cast values remain
// below them. Reordering the event variant changes the tags.
uint8_t tag(const MissionEvent& e) {
  if (const auto* say = std::get_if<event::Say>(&e)) return static_cast<uint8_t>(say->cast);
  return static_cast<uint8_t>(8 + e.index());
}

// ---- frame helpers ----

float flat_distance(Vector a, Vector b) {
  // Height is left out on purpose of the result: two points at the same x and y are at distance 0
  // whatever their z.
  const float dx = a.x - b.x, dy = a.y - b.y;
  return std::sqrt(dx * dx + dy * dy);
}

// The comparison is strict, so a point exactly r away counts as outside, and a radius of 0 matches
// nothing.
bool within(Vector a, Vector b, float r) { return flat_distance(a, b) < r; }

// A rider on foot still has a bike in the world, so the flame is switched off explicitly rather
// than left out.
Flame rider_flame(const Bike& bike, bool on_foot) {
  return on_foot ? Flame::off(bike) : Flame::of(bike);
}

// Cancels every airborne, boost, drift and roll state along with starting the timer, so no
// manoeuvre carries on through the crash. Speed and position are left alone. The timer is
// assigned, not added, so a second crash restarts it at 2.
void crash(Bike& bike) {
  bike.crash_timer = 2.0f;
  bike.air = 0.0f;
  bike.vertical_speed = 0.0f;
  bike.boosting = false;
  bike.drifting = false;
  bike.rolling = false;
  bike.roll_clock = 0.0f;
}

// Sets the status and queues the event together, so a listener sees exactly one event per call.
// Neither this nor fail looks at the current status, so callers must make sure only one of them
// runs in a tick.
void succeed(Run& run, RunStep& step) {
  run.status = RunStatus::Succeeded;
  step.events.emplace_back(event::Success{});
}

// The reason is copied into the event, so the caller's text need not outlive the call.
void fail(Run& run, RunStep& step, std::string_view reason) {
  run.status = RunStatus::Failed;
  step.events.emplace_back(event::Failure{std::string(reason)});
}

void say(RunStep& step, Cast speaker, std::string_view text) {
  step.events.emplace_back(event::Say{speaker, std::string(text)});
}

void say(RunStep& step, const story::Line& line) { say(step, line.speaker, line.text); }

void notice(RunStep& step, std::string_view text) {
  step.events.emplace_back(event::Notice{std::string(text)});
}

// Advances every raider, then lets at most one of them ram the bike per call. It adds to burned
// for each raider whose update reports it going down, and returns the damage dealt. The caller has
// to subtract that from the run's health, as nothing here touches the run.
float update_raiders(std::vector<actors::Raider>& raiders, Bike& bike,
                     std::optional<actors::Pose> escort_target, const Flame& flame, bool on_foot,
                     float dt, std::vector<MissionEvent>& events, uint64_t& burned) {
  // Taken before the loop, so it reflects cooldowns left from earlier frames. While any one
  // raider's cooldown is above 1.3 the whole pack is barred from ramming, which stops several of
  // them from hitting in quick succession.
  const bool recent = std::any_of(raiders.begin(), raiders.end(),
                                  [](const actors::Raider& r) { return r.ram_cooldown > 1.3f; });
  float damage = 0.0f;
  bool rammed = false;
  for (actors::Raider& r : raiders) {
    if (r.update(bike, escort_target, flame, dt)) {
      burned += 1;
      events.emplace_back(event::RaiderDown{r.position});
    }
    // This skips only the ram test. The update above has already run, so raiders keep moving and
    // can still be burned while the rider is on foot or has just been hit.
    if (on_foot || rammed || recent) continue;
    const float hit = r.ram(bike);
    if (hit > 0.0f) {
      // A hit costs 15 percent of the current speed, so 100 becomes 85.
      bike.speed *= 0.85f;
      damage += hit;
      events.emplace_back(event::Hurt{hit});
      rammed = true;
    }
  }
  return damage;
}

// ---- the run ----

Run Run::create(Mission mission, Options options, world::World& world) {
  Run run;
  run.vex_done = options.vex_done;
  run.fuel_done = options.fuel_done;
  run.renowned = options.renowned;
  run.mission = mission;
  // Each case must store the state whose position in the variant equals the enumerator's value,
  // because Actors::mission() recovers the mission by casting the variant index.
  switch (mission) {
    case Mission::CrashSite: run.actors.state = crash_site_start(world); break;
    case Mission::LastPump: run.actors.state = last_pump_start(world); break;
    case Mission::FirstLight: run.actors.state = first_light_start(world); break;
    case Mission::JackalTail: run.actors.state = jackal_tail_start(world); break;
    case Mission::TheGap: run.actors.state = gap_start(world); break;
    case Mission::Sandwall: run.actors.state = sandwall_start(world); break;
    case Mission::OldSol: run.actors.state = old_sol_start(world); break;
    case Mission::FuelLine: run.actors.state = fuel_line_start(world); break;
    case Mission::VexDuel: run.actors.state = vex_duel_start(world); break;
    case Mission::DenOfJackals: run.actors.state = den_start(world); break;
    case Mission::Bonegrinder: run.actors.state = bonegrinder_start(world); break;
    case Mission::LastBeacon: run.actors.state = last_beacon_start(world); break;
  }
  return run;
}

// Advances the run by dt seconds and returns the events of this tick. The walker's position
// matters only when on_foot is set.
RunStep Run::update(world::World& world, Bike& bike, Vector walker_position, bool on_foot,
                    bool interact, float dt) {
  RunStep step;
  // A finished run returns an empty step, so its success or failure event is not sent again and
  // elapsed stops counting.
  if (status != RunStatus::Running) return step;
  elapsed += dt;
  // The point used for distance checks follows whoever the player controls, walker or bike, while
  // the heading is the bike's in both cases. Bike, world and step go in for the mission code to
  // change directly.
  Tick tick{world, bike, on_foot ? walker_position : bike.position, bike.heading, on_foot,
            interact, dt, rider_flame(bike, on_foot), step};
  std::visit(
      [&](auto& s) {
        using S = std::decay_t<decltype(s)>;
        // Branches not taken are discarded for each state type, so every call needs to compile
        // only for its own state. The final else takes whatever is left, so a new state needs its
        // own branch above it.
        if constexpr (std::is_same_v<S, Actors::CrashSite>) crash_site_update(*this, s, tick);
        else if constexpr (std::is_same_v<S, Actors::LastPump>) last_pump_update(*this, s, tick);
        else if constexpr (std::is_same_v<S, Actors::FirstLight>) first_light_update(*this, s, tick);
        else if constexpr (std::is_same_v<S, Actors::JackalTail>) jackal_tail_update(*this, s, tick);
        else if constexpr (std::is_same_v<S, Actors::TheGap>) gap_update(*this, s, tick);
        else if constexpr (std::is_same_v<S, Actors::Sandwall>) sandwall_update(*this, s, tick);
        else if constexpr (std::is_same_v<S, Actors::OldSol>) old_sol_update(*this, s, tick);
        else if constexpr (std::is_same_v<S, Actors::FuelLine>) fuel_line_update(*this, s, tick);
        else if constexpr (std::is_same_v<S, Actors::VexDuel>) vex_duel_update(*this, s, tick);
        else if constexpr (std::is_same_v<S, Actors::DenOfJackals>) den_update(*this, s, tick);
        else if constexpr (std::is_same_v<S, Actors::Bonegrinder>) bonegrinder_update(*this, s, tick);
        else last_beacon_update(*this, s, tick);
      },
      actors.state);
  // Checked after the mission has run, and only if it is still running, so finishing the mission
  // on the same tick as the fatal hit counts as a success.
  if (health <= 0.0f && status == RunStatus::Running) fail(*this, step, "Your bike was wrecked");
  return step;
}

// Mirrors the dispatch in update, but with const state, so asking for objectives cannot advance
// the mission.
std::vector<Objective> Run::objectives(const world::World& world) const {
  return std::visit(
      [&](const auto& s) -> std::vector<Objective> {
        using S = std::decay_t<decltype(s)>;
        if constexpr (std::is_same_v<S, Actors::CrashSite>) return crash_site_objectives(*this, s, world);
        else if constexpr (std::is_same_v<S, Actors::LastPump>) return last_pump_objectives(*this, s, world);
        else if constexpr (std::is_same_v<S, Actors::FirstLight>) return first_light_objectives(*this, s, world);
        else if constexpr (std::is_same_v<S, Actors::JackalTail>) return jackal_tail_objectives(*this, s, world);
        else if constexpr (std::is_same_v<S, Actors::TheGap>) return gap_objectives(*this, s, world);
        else if constexpr (std::is_same_v<S, Actors::Sandwall>) return sandwall_objectives(*this, s, world);
        else if constexpr (std::is_same_v<S, Actors::OldSol>) return old_sol_objectives(*this, s, world);
        else if constexpr (std::is_same_v<S, Actors::FuelLine>) return fuel_line_objectives(*this, s, world);
        else if constexpr (std::is_same_v<S, Actors::VexDuel>) return vex_duel_objectives(*this, s, world);
        else if constexpr (std::is_same_v<S, Actors::DenOfJackals>) return den_objectives(*this, s, world);
        else if constexpr (std::is_same_v<S, Actors::Bonegrinder>) return bonegrinder_objectives(*this, s, world);
        else return last_beacon_objectives(*this, s, world);
      },
      actors.state);
}

// ---- CrashSite: walk to the wreck, fit the engine, ride to town ----

Actors::CrashSite crash_site_start(world::World& world) {
  return {layout::crash_wreck(world), layout::crash_frame(world), 0};
}

// Phase 0 waits for the player to come near the wreck, phase 1 for the engine to be fitted, and
// later values for the ride to town. A tick moves at most one phase forward, since each case
// breaks after its change.
void crash_site_update(Run& run, Actors::CrashSite& s, Tick& t) {
  switch (s.phase) {
    case 0:
      if (within(t.point, s.wreck, 12.0f)) {
        s.phase = 1;
        say(t.step, Cast::Reda, "The engine's intact. Now, that bike frame by the track...");
      }
      break;
    case 1:
      if (t.interact && within(t.point, s.frame, kReach)) {
        s.phase = 2;
        // The bike is moved onto the frame's spot, so the player, who is within reach of it, finds
        // the bike right there.
        t.bike.position = s.frame;
        t.bike.heading = 0.9f;
        notice(t.step, "Engine fitted. Press E to get on.");
        t.step.events.emplace_back(event::Blast{s.frame});
      }
      break;
    default: {
      const world::Place& town = layout::place_of_kind(t.world, world::place_kind::last_pump);
      // Walking into town does not finish the mission; the player has to be riding.
      if (!t.on_foot && within(t.point, town.centre, town.radius)) succeed(run, t.step);
      break;
    }
  }
}

std::vector<Objective> crash_site_objectives(const Run&, const Actors::CrashSite& s,
                                             const world::World& world) {
  switch (s.phase) {
    case 0: return {objective::Point{s.wreck, "Walk to the wreck"}};
    case 1: return {objective::Interact{s.frame, "Fit the engine onto the bike frame"}};
    default:
      return {objective::Point{layout::place_of_kind(world, world::place_kind::last_pump).centre,
                               "Ride to Last Pump"}};
  }
}

// ---- LastPump: talk to the townsfolk ----

Actors::LastPump last_pump_start(world::World& world) {
  Actors::LastPump s;
  for (const layout::NpcSpot& spot : layout::town_npcs(world)) {
    s.npcs.push_back(Npc{spot.position, spot.heading, spot.cast, false});
  }
  return s;
}

// One press of interact speaks to one person: the first in list order within reach. Talking again
// repeats the lines and leaves the flag set.
void last_pump_update(Run& run, Actors::LastPump& s, Tick& t) {
  if (t.interact) {
    for (Npc& npc : s.npcs) {
      if (!within(t.point, npc.position, kReach)) continue;
      for (const story::Line& line : story::townsfolk_talk(npc.cast)) say(t.step, line);
      npc.talked = true;
      break;
    }
  }
  // This runs every tick, not only after a talk, and all_of is true for an empty list, so a town
  // with nobody in it succeeds at once.
  if (std::all_of(s.npcs.begin(), s.npcs.end(), [](const Npc& n) { return n.talked; })) {
    succeed(run, t.step);
  }
}

std::vector<Objective> last_pump_objectives(const Run&, const Actors::LastPump& s,
                                            const world::World&) {
  const auto talked = static_cast<uint64_t>(
      std::count_if(s.npcs.begin(), s.npcs.end(), [](const Npc& n) { return n.talked; }));
  std::vector<Objective> out{objective::Counter{talked, s.npcs.size(), "Talk to the townsfolk"}};
  // Only the first person not yet spoken to gets a marker, though the player may talk to them in
  // any order.
  for (const Npc& npc : s.npcs) {
    if (npc.talked) continue;
    out.emplace_back(objective::Interact{npc.position, std::string(story::display_name(npc.cast))});
    break;
  }
  return out;
}

// ---- FirstLight: light the pyres before sundown ----

Actors::FirstLight first_light_start(world::World& world) {
  Actors::FirstLight s;
  for (const Vector& p : layout::beacon_positions(world)) {
    actors::Beacon pyre;
    pyre.position = p;
    pyre.radius = 4.0f;
    pyre.heat = 0.0f;
    pyre.need = 0.0f;
    s.pyres.push_back(pyre);
  }
  // Seconds allowed for the whole mission, counted down by dt in the update.
  s.sundown = 160.0f;
  return s;
}

void first_light_update(Run& run, Actors::FirstLight& s, Tick& t) {
  s.sundown -= t.dt;
  for (actors::Beacon& pyre : s.pyres) {
    // Lit pyres get no further updates, so they cannot report being lit a second time.
    if (pyre.lit) continue;
    if (pyre.update(t.flame, t.dt)) t.step.events.emplace_back(event::Lit{pyre.position});
  }
  // Success is tested before the clock, so lighting the last pyre on the tick that sundown reaches
  // zero still wins.
  if (std::all_of(s.pyres.begin(), s.pyres.end(), [](const actors::Beacon& b) { return b.lit; })) {
    succeed(run, t.step);
  } else if (s.sundown <= 0.0f) {
    fail(run, t.step, "The sun went down");
  }
}

std::vector<Objective> first_light_objectives(const Run&, const Actors::FirstLight& s,
                                              const world::World&) {
  const auto lit = static_cast<uint64_t>(std::count_if(
      s.pyres.begin(), s.pyres.end(), [](const actors::Beacon& b) { return b.lit; }));
  std::vector<Objective> out{objective::Counter{lit, s.pyres.size(), "Pyres lit"},
                             objective::Countdown{s.sundown, "Sundown"}};
  for (const actors::Beacon& pyre : s.pyres) {
    if (pyre.lit) continue;
    out.emplace_back(objective::Point{pyre.position, "Next pyre"});
    break;
  }
  return out;
}

// ---- JackalTail: burn the Jackals, then shoot the convoy ----

namespace {

bool up(const actors::Raider& r) { return !r.down; }
bool convoy_up(const actors::Raider& r) { return !r.down && r.kind == actors::raider_kind::convoy; }

}  // namespace

// No bike is available at this point, so the first wave is placed by the update once six seconds
// have passed.
Actors::JackalTail jackal_tail_start(world::World&) {
  Actors::JackalTail s;
  s.wave_timer = 6.0f;
  return s;
}

// Sends waves of chasers until five raiders are burned, then brings in two convoy riders and waits
// for both to go down. Raiders are updated after spawning, so a new wave already moves on its
// first tick.
void jackal_tail_update(Run& run, Actors::JackalTail& s, Tick& t) {
  const Bike& bike = t.bike;
  const float h = bike.heading;
  s.wave_timer -= t.dt;
  // A wave needs both an empty field and a run-out timer. The timer keeps falling during a fight,
  // so if a wave lasts more than four seconds the next one follows as soon as its last raider is
  // down.
  if (std::none_of(s.raiders.begin(), s.raiders.end(), up) && s.wave_timer <= 0.0f &&
      s.burned < 5) {
    s.wave_timer = 4.0f;
    // With burned below 5 the unsigned subtraction cannot wrap. It gives three raiders at 0 to 3
    // burned and two at 4.
    const uint64_t n = std::min<uint64_t>(6 - s.burned, 3);
    for (uint64_t k = 0; k < n; ++k) {
      const float side = k % 2 == 0 ? 1.0f : -1.0f;
      // Every third raider spawned over the mission is a flanker. The negative distance below puts
      // it 260 ahead of the bike instead of behind.
      const bool flank = s.spawned % 3 == 2;
      const float d = flank ? -260.0f : 150.0f + 25.0f * static_cast<float>(k);
      // Steps back along the heading by d, then sideways by 15. At heading 0, the raider with k =
      // 1 has d = 175 and side -1, which puts it at x - 175 and y + 15.
      const Vector at{bike.position.x - d * std::cos(h) + 15.0f * side * std::sin(h),
                      bike.position.y - d * std::sin(h) + 15.0f * side * -std::cos(h),
                      bike.position.z};
      // The 60 floor keeps chasers moving even if the bike stands still. Weave and fire cooldown
      // differ by index and side, 1.4 on one side and 0.6 on the other, so a wave does not act in
      // step.
      actors::Raider r = make_raider(at, h, std::max(bike.speed, 60.0f), side,
                                     1.7f * static_cast<float>(k), 4.0f, 1.0f + 0.4f * side,
                                     actors::raider_kind::chaser);
      r.flank = flank;
      s.raiders.push_back(r);
      s.spawned += 1;
    }
    notice(t.step, "Jackals incoming!");
  }

  run.health -= update_raiders(s.raiders, t.bike, std::nullopt, t.flame, t.on_foot, t.dt,
                               t.step.events, s.burned);
  // Downed raiders stay in the list until they have slowed to 1 or less, so they are not removed
  // mid-slide.
  std::erase_if(s.raiders, [](const actors::Raider& r) { return r.down && r.speed <= 1.0f; });

  // The flag makes this happen once. A chaser may still be up at this point, as two waves of three
  // make six and only five are needed.
  if (s.burned >= 5 && !s.convoy) {
    s.convoy = true;
    // Always at least 60 faster than the bike at this moment: a bike at 80 gives 180, one at 150
    // gives 210.
    const float speed = std::max(bike.speed, 120.0f) + 60.0f;
    const auto convoy_rider = [&](float ahead, float side, float fire_cooldown) {
      const float right = 4.0f * side;
      const Vector at{bike.position.x + ahead * std::cos(h) + right * std::sin(h),
                      bike.position.y + ahead * std::sin(h) + right * -std::cos(h),
                      bike.position.z};
      return make_raider(at, h, speed, side, 0.0f, 6.0f, fire_cooldown,
                         actors::raider_kind::convoy);
    };
    s.raiders.push_back(convoy_rider(260.0f, 1.0f, 2.0f));
    s.raiders.push_back(convoy_rider(290.0f, -1.0f, 3.0f));
    run.grant_kind = weapons::code(weapons::WeaponKind::Burst);
    run.grant_rounds = 16;
    notice(t.step, "Convoy ahead, too fast to burn: shoot!");
    say(t.step, Cast::Ottilie,
        "Pip bolted a gun under your bars. Those convoy riders outrun your flame. Shoot them "
        "down!");
  }
  // The flag is needed because none_of is also true before any convoy rider exists. Leftover
  // chasers are ignored, so they do not hold up the success.
  if (s.convoy && std::none_of(s.raiders.begin(), s.raiders.end(), convoy_up)) {
    succeed(run, t.step);
  }
}

std::vector<Objective> jackal_tail_objectives(const Run&, const Actors::JackalTail& s,
                                              const world::World&) {
  if (!s.convoy) return {objective::Counter{s.burned, 5, "Jackals burned"}};
  const auto riders = static_cast<uint64_t>(
      std::count_if(s.raiders.begin(), s.raiders.end(), convoy_up));
  // Counts riders down as two minus those still up, which stays right after downed ones are erased
  // from the list. With one still up it shows 1 of 2.
  return {objective::Counter{riders >= 2 ? 0 : 2 - riders, 2, "Convoy riders shot"}};
}

}  // namespace app::mission
