#pragma once
// The rules of the twelve missions behind Run::create, Run::update and Run::objectives,
// and the helpers of the shared frame they use. Internal to the mission code.

#include <string_view>
#include <vector>

#include "app/bike.h"
#include "app/flame.h"
#include "app/mission.h"
#include "math/vector.h"
#include "world/story.h"
#include "world/world.h"

namespace app::mission {

// What the frame hands to a mission's rules on one tick.
struct Tick {
  world::World& world;  // the session's world
  Bike& bike;           // may be placed, crashed, shoved or slowed
  Vector point;         // the rider's point: the bike riding, the walker on foot
  float heading = 0;    // the bike's heading
  bool on_foot = false;
  bool interact = false;  // the interact key went down on this tick
  float dt = 0;
  Flame flame;     // the exhaust flame; length and width 0 on foot
  RunStep& step;   // events are pushed here; rules may set step.mount
};

// ---- frame helpers (mission.cpp) ----

// How near the rider must be to talk, fit, turn, open, steal or look.
inline constexpr float kReach = 3.5f;

// Horizontal distance.
float flat_distance(Vector a, Vector b);
// Strictly closer than r, horizontally.
bool within(Vector a, Vector b, float r);
// The exhaust flame of the frame: Flame::of riding, a dead flame at the bike on foot.
Flame rider_flame(const Bike& bike, bool on_foot);
// Crashes the bike: 2 s on the ground, out of the air, no boost, drift or roll.
void crash(Bike& bike);
// Ends the run won and pushes Success.
void succeed(Run& run, RunStep& step);
// Ends the run lost and pushes Failure(reason).
void fail(Run& run, RunStep& step, std::string_view reason);
// Pushes Say(speaker, text).
void say(RunStep& step, story::Cast speaker, std::string_view text);
void say(RunStep& step, const story::Line& line);
// Pushes Notice(text).
void notice(RunStep& step, std::string_view text);

// ---- first missions (mission.cpp) ----

Actors::CrashSite crash_site_start(world::World& world);
void crash_site_update(Run& run, Actors::CrashSite& state, Tick& tick);
std::vector<Objective> crash_site_objectives(const Run& run, const Actors::CrashSite& state,
                                             const world::World& world);

Actors::LastPump last_pump_start(world::World& world);
void last_pump_update(Run& run, Actors::LastPump& state, Tick& tick);
std::vector<Objective> last_pump_objectives(const Run& run, const Actors::LastPump& state,
                                            const world::World& world);

Actors::FirstLight first_light_start(world::World& world);
void first_light_update(Run& run, Actors::FirstLight& state, Tick& tick);
std::vector<Objective> first_light_objectives(const Run& run, const Actors::FirstLight& state,
                                              const world::World& world);

Actors::JackalTail jackal_tail_start(world::World& world);
void jackal_tail_update(Run& run, Actors::JackalTail& state, Tick& tick);
std::vector<Objective> jackal_tail_objectives(const Run& run, const Actors::JackalTail& state,
                                              const world::World& world);

// ---- the gap, the sand wall, the observatory, the tanker (mission_mid.cpp) ----

Actors::TheGap gap_start(world::World& world);
void gap_update(Run& run, Actors::TheGap& state, Tick& tick);
std::vector<Objective> gap_objectives(const Run& run, const Actors::TheGap& state,
                                      const world::World& world);

Actors::Sandwall sandwall_start(world::World& world);
void sandwall_update(Run& run, Actors::Sandwall& state, Tick& tick);
std::vector<Objective> sandwall_objectives(const Run& run, const Actors::Sandwall& state,
                                           const world::World& world);

Actors::OldSol old_sol_start(world::World& world);
void old_sol_update(Run& run, Actors::OldSol& state, Tick& tick);
std::vector<Objective> old_sol_objectives(const Run& run, const Actors::OldSol& state,
                                          const world::World& world);

Actors::FuelLine fuel_line_start(world::World& world);
void fuel_line_update(Run& run, Actors::FuelLine& state, Tick& tick);
std::vector<Objective> fuel_line_objectives(const Run& run, const Actors::FuelLine& state,
                                            const world::World& world);

// ---- the race, the camp, the crawler, the last beacon (mission_late.cpp) ----

Actors::VexDuel vex_duel_start(world::World& world);
void vex_duel_update(Run& run, Actors::VexDuel& state, Tick& tick);
std::vector<Objective> vex_duel_objectives(const Run& run, const Actors::VexDuel& state,
                                           const world::World& world);

Actors::DenOfJackals den_start(world::World& world);
void den_update(Run& run, Actors::DenOfJackals& state, Tick& tick);
std::vector<Objective> den_objectives(const Run& run, const Actors::DenOfJackals& state,
                                      const world::World& world);

Actors::Bonegrinder bonegrinder_start(world::World& world);
void bonegrinder_update(Run& run, Actors::Bonegrinder& state, Tick& tick);
std::vector<Objective> bonegrinder_objectives(const Run& run, const Actors::Bonegrinder& state,
                                              const world::World& world);

Actors::LastBeacon last_beacon_start(world::World& world);
void last_beacon_update(Run& run, Actors::LastBeacon& state, Tick& tick);
std::vector<Objective> last_beacon_objectives(const Run& run, const Actors::LastBeacon& state,
                                              const world::World& world);

}  // namespace app::mission
