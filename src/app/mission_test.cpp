/*
 * Tests the run frame and four missions, from the wreck to the raider chase, together with the
 * helpers crash, within, rider_flame and update_raiders. The tests share one world and drive a run
 * with ride or walk, each of which is one Run::update, then read the returned events and the
 * mission state held in run.actors.state. To reach a rare moment they write that state directly,
 * for example a timer at 0 or a raider already shot, and often pass dt 0 so that nothing moves
 * between the decision and the check.
 */
#include "app/mission.h"

#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/mission_rules.h"
#include "world/layout.h"

namespace mission_test {

namespace {

using app::Bike;
using app::Flame;
using app::actors::Beacon;
using app::actors::Raider;
using app::mission::Actors;
using app::mission::MissionEvent;
using app::mission::Npc;
using app::mission::Objective;
using app::mission::RunStatus;
using app::mission::RunStep;
using story::Cast;
using story::Mission;
using vector::Vector;
using world::World;
namespace mission = app::mission;
namespace event = app::mission::event;
namespace objective = app::mission::objective;
namespace raider_kind = app::actors::raider_kind;

constexpr float kTick = 1.0f / 60.0f;

// The rules of these missions never change the world, so one copy serves every test.
World& desert() {
  // Not const, because Run::create and Run::update take a World&. It is shared between the tests,
  // so a mission that writes to its world would leak into the next test and needs a copy of its
  // own.
  static World w = World::dovr();
  return w;
}

mission::Run start(Mission m) { return mission::Run::create(m, {}, desert()); }

Bike bike_at(Vector p, float heading = 0, float speed = 0) {
  Bike b = Bike::create(p, heading);
  b.speed = speed;
  return b;
}

// One tick riding the bike.
RunStep ride(mission::Run& run, Bike& bike, bool interact = false, float dt = kTick) {
  return run.update(desert(), bike, bike.position, false, interact, dt);
}

// One tick on foot at `walker`.
RunStep walk(mission::Run& run, Bike& bike, Vector walker, bool interact = false, float dt = kTick) {
  return run.update(desert(), bike, walker, true, interact, dt);
}

// A raider with 4 hp, as in a spawned wave, on the right-hand side (+1). speed is left at its
// default, so tests that need motion or a coasting wreck set it themselves.
Raider raider_at(Vector p, uint8_t kind = raider_kind::chaser) {
  Raider r;
  r.position = p;
  r.side = 1;
  r.hp = 4;
  r.kind = kind;
  return r;
}

template <class E>
int count_of(const std::vector<MissionEvent>& events) {
  int n = 0;
  for (const MissionEvent& e : events) n += std::holds_alternative<E>(e) ? 1 : 0;
  return n;
}

// ---- the run record and the frame ----

TEST(RunRecord, CreateStartsEveryRunTheSameWay) {
  for (Mission m : {Mission::CrashSite, Mission::LastPump, Mission::FirstLight,
                    Mission::JackalTail}) {
    const mission::Run run = mission::Run::create(m, {true, false, true}, desert());
    EXPECT_EQ(run.mission, m);
    EXPECT_EQ(run.actors.mission(), m);
    EXPECT_EQ(run.status, RunStatus::Running);
    // A run that has granted nothing holds 255 with 0 rounds; the convoy in JackalTail later
    // writes 2 and 16.
    EXPECT_EQ(run.grant_kind, 255);
    EXPECT_EQ(run.grant_rounds, 0u);
    EXPECT_EQ(run.health, 100.0f);
    EXPECT_EQ(run.elapsed, 0.0f);
    EXPECT_TRUE(run.vex_done);
    EXPECT_FALSE(run.fuel_done);
    EXPECT_TRUE(run.renowned);
  }
}

// A Say takes its tag from the speaker, so the tags 0 to 8 belong to the cast and the other events
// start at 9 with Notice. Adding a speaker or reordering the event kinds would shift these
// numbers.
TEST(RunRecord, EventTagsFollowTheCastThenTheKinds) {
  EXPECT_EQ(app::mission::tag(event::Say{Cast::Reda, "a"}), 0);
  EXPECT_EQ(app::mission::tag(event::Say{Cast::Squadron, "a"}), 8);
  EXPECT_EQ(app::mission::tag(event::Notice{"n"}), 9);
  EXPECT_EQ(app::mission::tag(event::Spotted{}), 14);
  EXPECT_EQ(app::mission::tag(event::Success{}), 17);
  EXPECT_EQ(app::mission::tag(event::Failure{"f"}), 18);
  EXPECT_EQ(Objective(objective::Race{}).index(), 7u);
}

TEST(RunRecord, RaidersListOnlyForRaiderMissions) {
  mission::Run run = start(Mission::JackalTail);
  std::get<Actors::JackalTail>(run.actors.state).raiders.push_back(raider_at({1, 2, 0}));
  EXPECT_EQ(run.actors.raiders().size(), 1u);
  EXPECT_TRUE(start(Mission::CrashSite).actors.raiders().empty());
  EXPECT_TRUE(start(Mission::LastPump).actors.raiders().empty());
}

TEST(RunRecord, FinishedRunDoesNothing) {
  for (RunStatus done : {RunStatus::Failed, RunStatus::Succeeded}) {
    mission::Run run = start(Mission::CrashSite);
    run.status = done;
    // The walker stands on the wreck and presses the key, which in a running mission would at once
    // lead to phase 1. Phase 0 and an elapsed time of 0 show that update returns before it counts
    // time or asks the rules.
    Bike bike = bike_at(layout::crash_wreck(desert()));
    const RunStep step = walk(run, bike, bike.position, true);
    EXPECT_TRUE(step.events.empty());
    EXPECT_EQ(step.mount, 2);
    EXPECT_EQ(run.elapsed, 0.0f);
    EXPECT_EQ(std::get<Actors::CrashSite>(run.actors.state).phase, 0);
  }
}

TEST(RunRecord, ElapsedCountsGameTime) {
  mission::Run run = start(Mission::CrashSite);
  Bike bike = bike_at({0, 0, 0});
  walk(run, bike, {1e5f, 1e5f, 0}, false, 0.25f);
  walk(run, bike, {1e5f, 1e5f, 0}, false, 0.5f);
  EXPECT_FLOAT_EQ(run.elapsed, 0.75f);
}

TEST(RunRecord, NoHealthLeftWrecksTheBikeOnce) {
  mission::Run run = start(Mission::CrashSite);
  run.health = 0.0f;
  Bike bike = bike_at({0, 0, 0});
  const RunStep step = walk(run, bike, {1e5f, 1e5f, 0});
  EXPECT_EQ(run.status, RunStatus::Failed);
  ASSERT_EQ(step.events.size(), 1u);
  EXPECT_EQ(step.events[0], MissionEvent(event::Failure{"Your bike was wrecked"}));
  EXPECT_TRUE(walk(run, bike, {1e5f, 1e5f, 0}).events.empty());
}

TEST(RunRecord, RuleDecidedOnTheTickWinsOverHealth) {
  mission::Run run = start(Mission::LastPump);
  std::get<Actors::LastPump>(run.actors.state).npcs.clear();  // nobody left to talk to
  run.health = -5.0f;
  Bike bike = bike_at({0, 0, 0});
  // With an empty list there is nobody left untalked, so the rules succeed on this tick although
  // health is below 0. The health check has to come after the rules and leave a decided run alone,
  // or a Failure would follow the Success.
  const RunStep step = walk(run, bike, {0, 0, 0});
  EXPECT_EQ(run.status, RunStatus::Succeeded);
  ASSERT_EQ(step.events.size(), 1u);
  EXPECT_TRUE(std::holds_alternative<event::Success>(step.events[0]));
}

TEST(RunFrame, CrashMakesTheBikeLieDown) {
  Bike bike = bike_at({0, 0, 3}, 0, 120);
  bike.air = 3;
  bike.vertical_speed = 5;
  bike.boosting = bike.drifting = bike.rolling = true;
  bike.roll_clock = 0.4f;
  app::mission::crash(bike);
  EXPECT_EQ(bike.crash_timer, 2.0f);
  EXPECT_EQ(bike.air, 0.0f);
  EXPECT_EQ(bike.vertical_speed, 0.0f);
  EXPECT_FALSE(bike.boosting || bike.drifting || bike.rolling);
  EXPECT_EQ(bike.roll_clock, 0.0f);
  // crash leaves the speed as it is; a caller that wants the bike stopped or slowed has to do that
  // itself.
  EXPECT_EQ(bike.speed, 120.0f);
}

TEST(RunFrame, WithinIsStrictAndHorizontal) {
  // The 50 m of height is ignored, and 3.4 is inside where 3.5 itself is not.
  EXPECT_TRUE(app::mission::within({0, 0, 0}, {3.4f, 0, 50}, 3.5f));
  EXPECT_FALSE(app::mission::within({0, 0, 0}, {3.5f, 0, 0}, 3.5f));
  const Bike bike = bike_at({5, 5, 0}, 0, 100);
  EXPECT_EQ(app::mission::rider_flame(bike, true).length, 0.0f);
  EXPECT_EQ(app::mission::rider_flame(bike, true).width, 0.0f);
  EXPECT_GT(app::mission::rider_flame(bike, false).length, 6.0f);
}

// ---- raiders ----

TEST(RunRaiders, TwoInRamRangeRamOnce) {
  Bike bike = bike_at({0, 0, 0}, 0, 100);
  // Both are about 2.2 m from the bike and could ram on this tick. The first in the list does it,
  // and its fresh 2.5 s cooldown then shields the bike from the second: one hit of 12, one drop in
  // speed from 100 to 85.
  std::vector<Raider> raiders{raider_at({2, 1, 0}), raider_at({1, -2, 0})};
  raiders[0].speed = raiders[1].speed = 100;
  std::vector<MissionEvent> events;
  uint64_t burned = 0;
  const float damage = app::mission::update_raiders(raiders, bike, std::nullopt,
                                                    Flame::of(bike), false, kTick, events, burned);
  EXPECT_EQ(damage, 12.0f);
  EXPECT_FLOAT_EQ(bike.speed, 85.0f);
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0], MissionEvent(event::Hurt{12.0f}));
  EXPECT_EQ(raiders[0].ram_cooldown, 2.5f);
  EXPECT_EQ(raiders[1].ram_cooldown, 0.0f);
}

TEST(RunRaiders, NoRamOnFootOrSoonAfterARam) {
  // The first pass is on foot, so on_foot rules the ram out. The second is riding, and the ram is
  // ruled out by the cooldown of a different raider 500 m away: 2.5 - 1.4 = 1.1 s since its ram.
  // The pause belongs to the whole list, not to the raider that rammed.
  for (int recent = 0; recent < 2; ++recent) {
    Bike bike = bike_at({0, 0, 0}, 0, 100);
    std::vector<Raider> raiders{raider_at({2, 1, 0})};
    if (recent) {
      raiders.push_back(raider_at({500, 0, 0}));
      raiders[1].ram_cooldown = 1.4f;  // rammed 1.1 s ago
    }
    std::vector<MissionEvent> events;
    uint64_t burned = 0;
    const float damage = app::mission::update_raiders(
        raiders, bike, std::nullopt, Flame::off(bike), !recent, kTick, events, burned);
    EXPECT_EQ(damage, 0.0f) << recent;
    EXPECT_TRUE(events.empty());
    EXPECT_EQ(bike.speed, 100.0f);
  }
}

TEST(RunRaiders, DownedRaiderIsCountedWhereItWas) {
  Bike bike = bike_at({0, 0, 0}, 0, 100);
  std::vector<Raider> raiders{raider_at({300, 0, 0})};
  raiders[0].shot = true;
  std::vector<MissionEvent> events;
  // Starts at 2 to show that the count is added to and not set. A raider marked shot goes down on
  // the next update, even with the rider on foot.
  uint64_t burned = 2;
  app::mission::update_raiders(raiders, bike, std::nullopt, Flame::of(bike), true, kTick, events,
                               burned);
  EXPECT_EQ(burned, 3u);
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0], MissionEvent(event::RaiderDown{raiders[0].position}));
}

// ---- CrashSite ----

TEST(RunCrashSite, PlayedToTheEnd) {
  const World& w = desert();
  mission::Run run = start(Mission::CrashSite);
  auto& s = std::get<Actors::CrashSite>(run.actors.state);
  EXPECT_EQ(s.wreck, layout::crash_wreck(w));
  EXPECT_EQ(s.frame, layout::crash_frame(w));
  const Vector town = layout::town_center(w);

  // Parked well away from the frame, so that the jump to the frame when the engine is fitted can
  // be seen.
  Bike bike = bike_at(s.frame + Vector{40, 40, 0});  // the parked frame
  ASSERT_EQ(run.objectives(w),
            std::vector<Objective>{(objective::Point{s.wreck, "Walk to the wreck"})});

  // Walking: 12.5 m from the wreck is not there yet, 11.5 m is.
  EXPECT_TRUE(walk(run, bike, s.wreck + Vector{12.5f, 0, 0}).events.empty());
  RunStep step = walk(run, bike, s.wreck + Vector{0, 11.5f, 0});
  EXPECT_EQ(s.phase, 1);
  ASSERT_EQ(step.events.size(), 1u);
  EXPECT_EQ(step.events[0], MissionEvent(event::Say{
                                Cast::Reda, "The engine's intact. Now, that bike frame by the track..."}));
  EXPECT_EQ(run.objectives(w), std::vector<Objective>{(objective::Interact{
                                   s.frame, "Fit the engine onto the bike frame"})});

  // At the frame without the key, then with the key from too far, does nothing.
  EXPECT_TRUE(walk(run, bike, s.frame + Vector{1, 0, 0}).events.empty());
  EXPECT_TRUE(walk(run, bike, s.frame + Vector{0, 3.5f, 0}, true).events.empty());
  EXPECT_EQ(s.phase, 1);
  // A tenth of a metre inside the reach of 3.5 m, which is strict. The fitting moves the bike onto
  // the frame with a set heading. mount is 2, the value that the step of a finished run also
  // carries, so the rules do not put the rider on the bike; the notice asks for another key press.
  step = walk(run, bike, s.frame + Vector{0, 3.4f, 0}, true);
  EXPECT_EQ(s.phase, 2);
  EXPECT_EQ(bike.position, s.frame);
  EXPECT_EQ(bike.heading, 0.9f);
  EXPECT_EQ(step.mount, 2);
  ASSERT_EQ(step.events.size(), 2u);
  EXPECT_EQ(step.events[0], MissionEvent(event::Notice{"Engine fitted. Press E to get on."}));
  EXPECT_EQ(step.events[1], MissionEvent(event::Blast{s.frame}));
  EXPECT_EQ(run.objectives(w),
            std::vector<Objective>{(objective::Point{town, "Ride to Last Pump"})});

  // Walking into town does not count; riding out of town does not either.
  EXPECT_TRUE(walk(run, bike, town).events.empty());
  bike.position = town + Vector{5000, 0, 0};
  bike.speed = 150;
  EXPECT_TRUE(ride(run, bike).events.empty());
  EXPECT_EQ(run.status, RunStatus::Running);

  bike.position = town + Vector{3, -2, 0};
  step = ride(run, bike);
  EXPECT_EQ(run.status, RunStatus::Succeeded);
  ASSERT_EQ(step.events.size(), 1u);
  EXPECT_TRUE(std::holds_alternative<event::Success>(step.events[0]));
}

// ---- LastPump ----

TEST(RunLastPump, TownsfolkStandAroundTheTown) {
  const Vector c = layout::town_center(desert());
  const mission::Run run = start(Mission::LastPump);
  const auto& npcs = std::get<Actors::LastPump>(run.actors.state).npcs;
  ASSERT_EQ(npcs.size(), 3u);
  EXPECT_EQ(npcs[0], (Npc{c + Vector{30, 34, 0}, -2.3f, Cast::Ottilie, false}));
  EXPECT_EQ(npcs[1], (Npc{c + Vector{-38, 22, 0}, -0.6f, Cast::Dune, false}));
  EXPECT_EQ(npcs[2], (Npc{c + Vector{12, -40, 0}, 1.6f, Cast::Pip, false}));
}

TEST(RunLastPump, TalkToTheFirstWithinReachAndRepeat) {
  mission::Run run = start(Mission::LastPump);
  auto& npcs = std::get<Actors::LastPump>(run.actors.state).npcs;
  // Dune steps next to Ottilie: 4 m apart, the walker between them.
  npcs[1].position = npcs[0].position + Vector{4, 0, 0};
  // Two metres from each, so both are in reach and list order decides.
  const Vector between = npcs[0].position + Vector{2, 0, 0};
  Bike bike = bike_at({0, 0, 0});

  EXPECT_TRUE(walk(run, bike, between, false).events.empty());
  // The second round shows that Ottilie answers again although she has been talked to; Dune stays
  // silent as long as she is the first in reach.
  for (int round = 0; round < 2; ++round) {
    const RunStep step = walk(run, bike, between, true);
    ASSERT_EQ(step.events.size(), 2u);
    EXPECT_EQ(step.events[0],
              MissionEvent(event::Say{Cast::Ottilie, std::string(story::townsfolk_talk(Cast::Ottilie)[0].text)}));
    EXPECT_EQ(step.events[1],
              MissionEvent(event::Say{Cast::Ottilie, std::string(story::townsfolk_talk(Cast::Ottilie)[1].text)}));
  }
  EXPECT_TRUE(npcs[0].talked);
  EXPECT_FALSE(npcs[1].talked);

  // Pip has not been talked to either, but the goals name one person at a time: the first in the
  // list still open.
  const auto goals = run.objectives(desert());
  ASSERT_EQ(goals.size(), 2u);
  EXPECT_EQ(goals[0], Objective(objective::Counter{1, 3, "Talk to the townsfolk"}));
  EXPECT_EQ(goals[1], Objective(objective::Interact{npcs[1].position, "Dune"}));
}

TEST(RunLastPump, AllTalkedWins) {
  mission::Run run = start(Mission::LastPump);
  const auto npcs = std::get<Actors::LastPump>(run.actors.state).npcs;
  Bike bike = bike_at({0, 0, 0});
  walk(run, bike, npcs[0].position, true);
  walk(run, bike, npcs[1].position, true);
  EXPECT_EQ(run.status, RunStatus::Running);
  // The last talk, 3 m away and so in reach. Both lines of the talk come before the Success, all
  // on one tick.
  const RunStep step = walk(run, bike, npcs[2].position + Vector{0, 3, 0}, true);
  ASSERT_EQ(step.events.size(), 3u);
  // Pip asks, Reda answers.
  EXPECT_EQ(std::get<event::Say>(step.events[0]).cast, Cast::Pip);
  EXPECT_EQ(std::get<event::Say>(step.events[1]).cast, Cast::Reda);
  EXPECT_EQ(std::get<event::Say>(step.events[1]).text, "No, sometimes, and absolutely not.");
  EXPECT_TRUE(std::holds_alternative<event::Success>(step.events[2]));
  EXPECT_EQ(run.status, RunStatus::Succeeded);
}

// ---- FirstLight ----

// A pyre that the flame of a standing bike at the origin heading +x reaches.
Beacon pyre_in_flame(float heat) {
  Beacon b;
  b.position = {-5, 0, -0.4f};  // sampled 1.5 m higher, on the flame's axis
  b.radius = 4;
  b.heat = heat;
  return b;
}

TEST(RunFirstLight, PyresAndSundownAtStart) {
  const mission::Run run = start(Mission::FirstLight);
  const auto& s = std::get<Actors::FirstLight>(run.actors.state);
  const auto spots = layout::beacon_positions(desert());
  ASSERT_EQ(s.pyres.size(), 4u);
  for (std::size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(s.pyres[i].position, spots[i]);
    EXPECT_EQ(s.pyres[i].radius, 4.0f);
    EXPECT_EQ(s.pyres[i].need, 0.0f);
    EXPECT_FALSE(s.pyres[i].lit);
  }
  EXPECT_EQ(s.sundown, 160.0f);
  const auto goals = run.objectives(desert());
  ASSERT_EQ(goals.size(), 3u);
  EXPECT_EQ(goals[0], Objective(objective::Counter{0, 4, "Pyres lit"}));
  EXPECT_EQ(goals[1], Objective(objective::Countdown{160.0f, "Sundown"}));
  EXPECT_EQ(goals[2], Objective(objective::Point{spots[0], "Next pyre"}));
}

TEST(RunFirstLight, TheFlameLightsAPyre) {
  mission::Run run = start(Mission::FirstLight);
  auto& s = std::get<Actors::FirstLight>(run.actors.state);
  s.pyres = {pyre_in_flame(0), pyre_in_flame(0)};
  // Far out of the flame, so it stays unlit and keeps the run from succeeding when the first one
  // catches.
  s.pyres[1].position = {500, 0, 0};
  Bike bike = bike_at({0, 0, 0});
  // On foot there is no flame: the pyre cools instead.
  s.pyres[0].heat = 0.5f;
  walk(run, bike, {0, 0, 0}, false, 0.5f);
  // Cooling takes 0.2 per second: 0.5 - 0.2 * 0.5 = 0.4.
  EXPECT_FLOAT_EQ(s.pyres[0].heat, 0.4f);
  int ticks = 0;
  RunStep step;
  // The limit of 600 ticks, 10 s, makes a flame that misses the pyre fail the test instead of
  // looping for ever.
  while (!s.pyres[0].lit && ticks < 600) {
    step = ride(run, bike);
    ++ticks;
  }
  ASSERT_TRUE(s.pyres[0].lit);
  EXPECT_EQ(count_of<event::Lit>(step.events), 1);
  EXPECT_EQ(step.events[0], MissionEvent(event::Lit{s.pyres[0].position}));
  EXPECT_EQ(run.status, RunStatus::Running);
  EXPECT_EQ(run.objectives(desert())[0], Objective(objective::Counter{1, 2, "Pyres lit"}));
}

TEST(RunFirstLight, SundownDecides) {
  struct Case {
    float heat;  // of the last pyre as the sun sets
    RunStatus status;
  };
  // One tick of daylight is left. A cold pyre loses. One at 0.9999 catches on that same tick and
  // wins, so the pyres must be heated before the sundown check; the other way round, a pyre lit at
  // the last moment would be lost.
  for (const Case c : {Case{0.0f, RunStatus::Failed}, Case{0.9999f, RunStatus::Succeeded}}) {
    mission::Run run = start(Mission::FirstLight);
    auto& s = std::get<Actors::FirstLight>(run.actors.state);
    s.pyres = {pyre_in_flame(c.heat)};
    s.sundown = kTick;
    Bike bike = bike_at({0, 0, 0});
    bike.crash_timer = c.heat > 0 ? 0.0f : 1.0f;  // a crashed bike has no flame
    const RunStep step = ride(run, bike);
    EXPECT_EQ(run.status, c.status);
    if (c.status == RunStatus::Failed) {
      ASSERT_EQ(step.events.size(), 1u);
      EXPECT_EQ(step.events[0], MissionEvent(event::Failure{"The sun went down"}));
    } else {
      ASSERT_EQ(step.events.size(), 2u);
      EXPECT_TRUE(std::holds_alternative<event::Lit>(step.events[0]));
      EXPECT_TRUE(std::holds_alternative<event::Success>(step.events[1]));
    }
  }
}

// ---- JackalTail ----

TEST(RunJackalTail, FirstWaveAfterSixSeconds) {
  {
    mission::Run run = start(Mission::JackalTail);
    auto& s = std::get<Actors::JackalTail>(run.actors.state);
    EXPECT_EQ(s.wave_timer, 6.0f);
    Bike bike = bike_at({1000, 2000, 0}, 0, 80);
    // 5.75 and 0.25 are exact in binary, so the 6 s timer ends at exactly 0 on the second tick.
    EXPECT_TRUE(ride(run, bike, false, 5.75f).events.empty());
    EXPECT_TRUE(s.raiders.empty());
    ride(run, bike, false, 0.25f);
    EXPECT_EQ(s.raiders.size(), 3u);
  }
  // Where the wave is put, seen on a tick that moves nothing.
  mission::Run run = start(Mission::JackalTail);
  auto& s = std::get<Actors::JackalTail>(run.actors.state);
  // The timer at 0 with dt 0 puts the wave down without moving it, so the places can be checked
  // against the bike's own position. Spawning also sets the timer to 4 s.
  s.wave_timer = 0;
  Bike bike = bike_at({1000, 2000, 0});
  const RunStep step = ride(run, bike, false, 0.0f);
  ASSERT_EQ(s.raiders.size(), 3u);
  EXPECT_EQ(s.spawned, 3u);
  EXPECT_EQ(s.wave_timer, 4.0f);
  ASSERT_FALSE(step.events.empty());
  EXPECT_EQ(step.events[0], MissionEvent(event::Notice{"Jackals incoming!"}));
  // Behind and to the right, behind and to the left, then a flanker ahead on the right.
  EXPECT_NEAR(s.raiders[0].position.x, 1000 - 150, 1e-3);
  EXPECT_NEAR(s.raiders[0].position.y, 2000 - 15, 1e-3);
  EXPECT_NEAR(s.raiders[1].position.x, 1000 - 175, 1e-3);
  EXPECT_NEAR(s.raiders[1].position.y, 2000 + 15, 1e-3);
  EXPECT_NEAR(s.raiders[2].position.x, 1000 + 260, 1e-3);
  EXPECT_NEAR(s.raiders[2].position.y, 2000 - 15, 1e-3);
  EXPECT_FALSE(s.raiders[0].flank);
  EXPECT_TRUE(s.raiders[2].flank);
  EXPECT_EQ(s.raiders[1].side, -1.0f);
  EXPECT_FLOAT_EQ(s.raiders[1].fire_cooldown, 0.6f);
  EXPECT_FLOAT_EQ(s.raiders[2].weave, 3.4f);
  EXPECT_EQ(s.raiders[0].speed, 60.0f);
  EXPECT_EQ(s.raiders[0].hp, 4.0f);
  EXPECT_EQ(run.objectives(desert()),
            std::vector<Objective>{(objective::Counter{0, 5, "Jackals burned"})});
}

TEST(RunJackalTail, WaveSizeAndWaiting) {
  struct Case {
    uint64_t burned;
    bool raider_up;
    std::size_t spawned;
  };
  // The counts fit one raider more than is still needed for five, at most 3: with 3 burned 2 + 1 =
  // 3, with 4 burned 1 + 1 = 2. In the last case no wave comes, because a raider is still up,
  // however far away it is.
  for (const Case c : {Case{0, false, 3}, Case{3, false, 3}, Case{4, false, 2},
                       Case{0, true, 0}}) {
    mission::Run run = start(Mission::JackalTail);
    auto& s = std::get<Actors::JackalTail>(run.actors.state);
    s.burned = c.burned;
    s.wave_timer = 0;
    if (c.raider_up) s.raiders.push_back(raider_at({5000, 5000, 0}));
    Bike bike = bike_at({0, 0, 0});
    ride(run, bike, false, 0.0f);
    EXPECT_EQ(s.spawned, c.spawned) << c.burned;
  }
}

TEST(RunJackalTail, FifthBurnStartsTheConvoyThenShootingItWins) {
  mission::Run run = start(Mission::JackalTail);
  auto& s = std::get<Actors::JackalTail>(run.actors.state);
  s.burned = 4;
  s.raiders = {raider_at({3000, 0, 0}), raider_at({-3000, 0, 0})};
  s.raiders[0].shot = true;  // goes down on this tick and coasts on; the other stays up
  s.raiders[0].speed = 100;
  Bike bike = bike_at({0, 0, 0});
  // dt 0 keeps the new riders where they were put. The fifth burn starts the convoy within the
  // same update, so the grant of 16 rounds of kind 2 is already there when they appear.
  RunStep step = ride(run, bike, false, 0.0f);
  EXPECT_EQ(s.burned, 5u);
  EXPECT_TRUE(s.convoy);
  EXPECT_EQ(run.grant_kind, 2);
  EXPECT_EQ(run.grant_rounds, 16u);
  ASSERT_EQ(s.raiders.size(), 4u);
  const Raider& first = s.raiders[2];
  const Raider& second = s.raiders[3];
  EXPECT_EQ(first.kind, raider_kind::convoy);
  // Measured from the bike at the origin heading +x: 260 m ahead and 4 m right, then 290 m ahead
  // and 4 m left.
  EXPECT_NEAR(first.position.x, 260, 1e-3);
  EXPECT_NEAR(first.position.y, -4, 1e-3);
  EXPECT_NEAR(second.position.x, 290, 1e-3);
  EXPECT_NEAR(second.position.y, 4, 1e-3);
  EXPECT_EQ(first.speed, 180.0f);
  EXPECT_EQ(first.fire_cooldown, 2.0f);
  EXPECT_EQ(second.fire_cooldown, 3.0f);
  EXPECT_EQ(second.hp, 6.0f);
  ASSERT_EQ(step.events.size(), 3u);
  EXPECT_TRUE(std::holds_alternative<event::RaiderDown>(step.events[0]));
  EXPECT_EQ(step.events[1], MissionEvent(event::Notice{"Convoy ahead, too fast to burn: shoot!"}));
  EXPECT_EQ(std::get<event::Say>(step.events[2]).cast, Cast::Ottilie);
  EXPECT_EQ(run.objectives(desert()),
            std::vector<Objective>{(objective::Counter{0, 2, "Convoy riders shot"})});

  s.raiders[2].shot = true;
  ride(run, bike, false, 0.0f);
  EXPECT_EQ(run.status, RunStatus::Running);
  EXPECT_EQ(run.objectives(desert()),
            std::vector<Objective>{(objective::Counter{1, 2, "Convoy riders shot"})});
  // Index 3 is still the second rider: with dt 0 the wrecks keep their speed, so none of them has
  // stopped and been cleared from the list.
  s.raiders[3].shot = true;
  step = ride(run, bike, false, 0.0f);
  EXPECT_EQ(run.status, RunStatus::Succeeded);
  EXPECT_TRUE(std::holds_alternative<event::Success>(step.events.back()));
  // The run's grant stays for the session to take.
  EXPECT_EQ(run.grant_kind, 2);
}

TEST(RunJackalTail, StoppedWreckIsCleared) {
  mission::Run run = start(Mission::JackalTail);
  auto& s = std::get<Actors::JackalTail>(run.actors.state);
  s.raiders = {raider_at({3000, 0, 0}), raider_at({-3000, 0, 0}), raider_at({0, 3000, 0})};
  s.raiders[0].down = true;
  // Slow enough at 0.5 to count as stopped, so this wreck is removed. The one at 50 is still
  // coasting and stays, as does the raider that is up; the order of the rest is kept.
  s.raiders[0].speed = 0.5f;
  s.raiders[1].down = true;
  s.raiders[1].speed = 50.0f;
  Bike bike = bike_at({0, 0, 0});
  ride(run, bike, false, 0.0f);
  ASSERT_EQ(s.raiders.size(), 2u);
  EXPECT_EQ(s.raiders[0].position.x, -3000.0f);
  EXPECT_EQ(s.raiders[1].position.y, 3000.0f);
}

}  // namespace

}  // namespace mission_test
