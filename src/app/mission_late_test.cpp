/*
 * Drives the update rules of four missions (the race, the camp, the crawler and the last beacon)
 * one tick at a time, then checks the mission state, the events sent and the run's status. A
 * shared fixture owns a cloned world, a bike and a run, and builds the tick by hand, so a test
 * sets up a situation directly by writing positions, timers and counters. Derived fixtures start
 * their mission state from that world and wrap the matching update function in a short step().
 * Events live in the RunStep returned for a tick, while state, run, bike and world carry over to
 * the next tick of the same test. A closing test plays the last mission through Run::update
 * instead of the hand-built tick.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <string>
#include <vector>

#include "app/actors.h"
#include "app/bike.h"
#include "app/flame.h"
#include "app/mission.h"
#include "app/mission_rules.h"
#include "world/layout.h"
#include "world/story.h"
#include "world/world.h"

namespace app::mission {
namespace mission_late_test {
namespace {

// Sixty ticks make one second of rule time. Expected totals below are per-second rates times this
// step, such as 60 ticks at 0.35 per second lowering the alert by 0.35.
constexpr float kDt = 1.0f / 60.0f;

// Builds the world on first use and shares it by const reference. Tests that change a world work
// on a clone, because missions add props to it and a change here would leak into later tests.
const world::World& base_world() {
  static const world::World world = world::World::dovr();
  return world;
}

// T must be one of the MissionEvent alternatives. A tick may send the same kind of event more than
// once, so tests check counts where a duplicate or a missing event would matter.
template <class T>
std::size_t count_of(const RunStep& step) {
  std::size_t n = 0;
  for (const MissionEvent& e : step.events) n += std::holds_alternative<T>(e) ? 1 : 0;
  return n;
}

// The pointer leads into step.events, so the RunStep has to outlive it. Callers keep the step in a
// local first; calling this on a temporary step() and using the result on a later line would
// dangle. Null means no such event was sent.
template <class T>
const T* first_of(const RunStep& step) {
  for (const MissionEvent& e : step.events) {
    if (const T* t = std::get_if<T>(&e)) return t;
  }
  return nullptr;
}

// Returns a copy of the reason, or an empty string when the tick sent no failure, so comparing
// with an expected text also fails cleanly if nothing was sent.
std::string failure_of(const RunStep& step) {
  const event::Failure* f = first_of<event::Failure>(step);
  return f ? f->reason : std::string();
}

// Distance over the ground; height is ignored.
float flat(Vector a, Vector b) { return std::hypot(a.x - b.x, a.y - b.y); }

// One rule tick with the frame's bookkeeping done by hand: the rider's point, the clock and
// the flame (the bike's own riding, a dead one on foot, or the one given).
class Rules : public ::testing::Test {
 protected:
  // Declared in the base class, so it exists before the members of derived fixtures, whose
  // initialisers pass it to the mission start functions.
  world::World world = base_world().clone();
  Bike bike = Bike::create(Vector{0, 0, 0}, 0.0f);
  mission::Run run;
  Vector walker;
  bool on_foot = false;
  // When set, it replaces the flame made from the bike, and it stays in force for later ticks
  // until reset.
  std::optional<Flame> flame;

  // The clock moves before the rule runs, so the rule sees the time at the end of its tick; a test
  // that predicts a time has to add dt itself. The flame is taken from the bike before the rule
  // moves anything. Vectors, status and health set by the rule stay in the fixture, and its events
  // come back in the step.
  template <class State, class Fn>
  RunStep tick(State& state, Fn rule, bool interact = false, float dt = kDt) {
    RunStep step;
    run.elapsed += dt;
    const Flame f = flame ? *flame : (on_foot ? Flame::off(bike) : Flame::of(bike));
    Tick t{world, bike, on_foot ? walker : bike.position, bike.heading, on_foot, interact,
           dt, f, step};
    rule(run, state, t);
    return step;
  }

  // Moves the bike alone: speed, heading and crash timer stay as the test left them. walk_at in
  // turn leaves the bike where it stands, so a test can place the two apart.
  void ride_at(Vector p) {
    on_foot = false;
    bike.position = p;
  }
  void walk_at(Vector p) {
    on_foot = true;
    walker = p;
  }
};

// ---- the race ----

class VexDuelRules : public Rules {
 protected:
  Actors::VexDuel state = vex_duel_start(world);
  // Length of the ring, used to put Vex a known distance before a gate or the finish.
  float length = world.road(world::RoadId::Ring).length();

  RunStep step(bool interact = false) { return tick(state, vex_duel_update, interact); }
};

TEST_F(VexDuelRules, StartsVexAtTheRingRoadsStartFiveMetresRight) {
  const actors::RoadRunner expected =
      actors::RoadRunner::create(world.road(world::RoadId::Ring), 0.0f, 5.0f);
  EXPECT_EQ(state.vex.station, 0.0f);
  EXPECT_EQ(state.vex.speed, 0.0f);
  EXPECT_EQ(state.vex.lateral, 5.0f);
  EXPECT_EQ(state.vex.position, expected.position);
  EXPECT_EQ(state.gates, 0u);
  EXPECT_EQ(state.vex_gates, 0u);
  EXPECT_FALSE(state.vex_finished);
}

TEST_F(VexDuelRules, RiderCountsGatesInOrderAndWinsOnTheEighth) {
  for (uint64_t i = 0; i < 8; ++i) {
    // Ten metres off the gate's centre still counts. The loop index is the gate's zero-based
    // number, so passing gate i leaves i + 1 gates counted, and success has to come with the
    // eighth and not before.
    ride_at(layout::race_gate(world, i) + Vector{10.0f, 0.0f, 0.0f});
    const RunStep s = step();
    ASSERT_EQ(state.gates, i + 1);
    const event::Gate* gate = first_of<event::Gate>(s);
    ASSERT_NE(gate, nullptr);
    EXPECT_EQ(gate->passed, i + 1);
    EXPECT_EQ(count_of<event::Success>(s), i == 7 ? 1u : 0u);
  }
  EXPECT_EQ(run.status, RunStatus::Succeeded);
}

TEST_F(VexDuelRules, GatesNeedTheRiderOnTheBikeWithinReachAndInOrder) {
  walk_at(layout::race_gate(world, 0));
  bike.position = layout::race_gate(world, 0);  // the bike there, the rider not on it
  EXPECT_EQ(count_of<event::Gate>(step()), 0u);
  // Half a metre outside the reach: 25.5 m misses, while the 10 m of the test above counts.
  ride_at(layout::race_gate(world, 0) + Vector{25.5f, 0.0f, 0.0f});
  EXPECT_EQ(count_of<event::Gate>(step()), 0u);
  ride_at(layout::race_gate(world, 1));  // the second gate before the first
  EXPECT_EQ(count_of<event::Gate>(step()), 0u);
  EXPECT_EQ(state.gates, 0u);
}

TEST_F(VexDuelRules, VexMayPassSeveralGatesOnOneTick) {
  // Far from the track, so the rider cannot take a gate and the tick shows Vex's progress alone.
  ride_at(Vector{1.0e5f, 1.0e5f, 0.0f});
  // Five metres short of three eighths of the ring. With eight gates on the lap this has to bring
  // the count from 0 to 3 in one tick, so the rule must catch up over several gates and not add
  // one per tick.
  state.vex.station = 3.0f * length / 8.0f - 5.0f;
  step();
  EXPECT_EQ(state.vex_gates, 3u);
  EXPECT_EQ(run.status, RunStatus::Running);
}

TEST_F(VexDuelRules, VexFinishingFirstLosesTheRace) {
  ride_at(Vector{1.0e5f, 1.0e5f, 0.0f});
  // The rider is one gate short, so the finish is still open. Vex has 1 m to go and at 205 m/s
  // covers about 3.4 m in a tick, which takes it over the line.
  state.gates = 7;
  state.vex.station = length - 1.0f;
  state.vex.speed = 205.0f;
  const RunStep s = step();
  EXPECT_EQ(state.vex_gates, 8u);
  EXPECT_TRUE(state.vex_finished);
  EXPECT_EQ(run.status, RunStatus::Failed);
  EXPECT_EQ(failure_of(s), "Vex crossed the line first");
}

TEST_F(VexDuelRules, BothFinishingOnOneTickGoesToTheRider) {
  state.gates = 7;
  state.vex_gates = 7;
  state.vex.station = length - 1.0f;
  ride_at(layout::race_gate(world, 7));
  const RunStep s = step();
  EXPECT_EQ(state.vex_gates, 8u);
  // Vex's eighth gate is counted, but the flag stays false because the rider's finish on that tick
  // settles the race. Judging Vex first would turn this win into a failure.
  EXPECT_FALSE(state.vex_finished);
  EXPECT_EQ(run.status, RunStatus::Succeeded);
  EXPECT_EQ(count_of<event::Success>(s), 1u);
  EXPECT_EQ(count_of<event::Failure>(s), 0u);
}

TEST_F(VexDuelRules, ObjectivesShowTheRaceAndTheNextGate) {
  // Level at three gates each counts as ahead for the rider; one more gate for Vex turns it round.
  // Three gates passed also makes index 3 the next gate to show.
  state.gates = 3;
  state.vex_gates = 3;
  std::vector<Objective> o = vex_duel_objectives(run, state, world);
  ASSERT_EQ(o.size(), 2u);
  EXPECT_EQ(std::get<objective::Race>(o[0]), (objective::Race{true, 3, 8}));
  EXPECT_EQ(std::get<objective::Point>(o[1]),
            (objective::Point{layout::race_gate(world, 3), "Next gate"}));
  state.vex_gates = 4;
  o = vex_duel_objectives(run, state, world);
  EXPECT_FALSE(std::get<objective::Race>(o[0]).ahead);
}

// ---- the camp ----

class DenRules : public Rules {
 protected:
  // Has to stand above state: members are initialised in order of declaration, and den_start adds
  // the camp's props to the world, so a later count would already include them.
  std::size_t props_before = world.props.size();
  Actors::DenOfJackals state = den_start(world);
  Vector camp = layout::place_centre(world, 6);
  Vector key = layout::camp_key(world);

  RunStep step(bool interact = false) { return tick(state, den_update, interact); }
};

TEST_F(DenRules, StartAddsTheCampAndItsSearchlights) {
  // The expected props come from the untouched base world, since the fixture's own world already
  // holds the camp.
  const std::vector<world::Prop> props = layout::camp_props(base_world());
  ASSERT_EQ(world.props.size(), props_before + props.size());
  EXPECT_EQ(world.props.back().x, props.back().x);
  const auto spots = layout::camp_searchlights(base_world());
  ASSERT_EQ(state.searchlights.size(), spots.size());
  for (std::size_t i = 0; i < spots.size(); ++i) {
    const actors::Searchlight expected = actors::Searchlight::of(spots[i]);
    EXPECT_EQ(state.searchlights[i].position, expected.position);
    EXPECT_EQ(state.searchlights[i].base, expected.base);
    EXPECT_EQ(state.searchlights[i].phase, expected.phase);
  }
  EXPECT_EQ(state.alert, 0.0f);
  EXPECT_FALSE(state.key_stolen);
}

TEST_F(DenRules, RidingInsideTheCampIsAlwaysSeenAndSpottedForFiveTicks) {
  state.searchlights.clear();  // no beam anywhere: the engine alone gives the rider away
  // 100 m from the centre is well inside the circle, whose edge lies between the 159 m and 161 m
  // used in other tests.
  ride_at(camp + Vector{100.0f, 0.0f, 0.0f});
  std::vector<std::size_t> spotted;
  for (int i = 0; i < 8; ++i) spotted.push_back(count_of<event::Spotted>(step()));
  // The event is sent for the first five ticks and then stops, although the rider is still seen
  // and the alert keeps climbing.
  EXPECT_EQ(spotted, (std::vector<std::size_t>{1, 1, 1, 1, 1, 0, 0, 0}));
  // Being seen adds 0.7 per second: eight ticks give 8 * 0.7 / 60, about 0.093.
  EXPECT_NEAR(state.alert, 8.0f * 0.7f / 60.0f, 1e-5f);
}

TEST_F(DenRules, OutsideTheCircleNothingIsSpottedAndTheAlertFalls) {
  ride_at(camp + Vector{161.0f, 0.0f, 0.0f});
  state.alert = 0.5f;
  for (int i = 0; i < 60; ++i) EXPECT_EQ(count_of<event::Spotted>(step()), 0u);
  // The alert falls by 0.35 per second, so one second brings 0.5 to 0.15. Another second would
  // reach -0.20, and the exact zero below shows the floor.
  EXPECT_NEAR(state.alert, 0.15f, 1e-4f);
  for (int i = 0; i < 60; ++i) step();
  EXPECT_EQ(state.alert, 0.0f);
}

TEST_F(DenRules, WalkingRaisesTheAlertOnlyInABeam) {
  walk_at(camp + Vector{100.0f, 0.0f, 0.0f});
  // Kept so that the lights can be put back after the check without any beam.
  const std::vector<actors::Searchlight> lights = state.searchlights;
  state.searchlights.clear();
  step();
  EXPECT_EQ(state.alert, 0.0f);

  // A point in the first light's beam at the next tick's clock.
  state.searchlights = lights;
  const actors::Searchlight light = state.searchlights[0];
  // tick() adds kDt to the clock before the rule looks, so the beam has to be predicted for that
  // moment. Using run.elapsed as it stands would aim at where the beam was a tick ago.
  const float t = run.elapsed + kDt;
  const float bearing = light.base + light.swing * std::sin(t * 2.0f * 3.14159265f / light.period +
                                                            light.phase);
  bool found = false;
  // Walks out along the middle of the beam from 6 m in steps of 2 m and takes the first point the
  // light really sees. Asking for less than 150 m from the centre keeps the walker clear of the
  // circle's edge.
  for (float d = 6.0f; d < 46.0f && !found; d += 2.0f) {
    const Vector p = light.position + Vector{d * std::cos(bearing), d * std::sin(bearing), 0.0f};
    if (light.sees(p, t, world) && flat(p, camp) < 150.0f) {
      walk_at(p);
      found = true;
    }
  }
  ASSERT_TRUE(found);
  const RunStep s = step();
  EXPECT_EQ(count_of<event::Spotted>(s), 1u);
  EXPECT_GT(state.alert, 0.0f);
}

TEST_F(DenRules, TheCatchIsTestedBeforeTheTheft) {
  ride_at(key);
  // One tick of being seen adds about 0.012, so 0.995 passes 1 on this tick. The rider also stands
  // on the key and presses interact, which would steal it if the theft came first.
  state.alert = 0.995f;
  const RunStep s = step(true);
  EXPECT_EQ(run.status, RunStatus::Failed);
  EXPECT_EQ(failure_of(s), "The Jackals caught you");
  EXPECT_FALSE(state.key_stolen);
  EXPECT_EQ(count_of<event::Notice>(s), 0u);
}

TEST_F(DenRules, StealTheKeyThenLeaveTheCircle) {
  // Without beams a walker raises no alert, so the test cannot end in a catch on the way.
  state.searchlights.clear();
  // The two distances bracket the reach: interact at 3.6 m does nothing, at 3.4 m it works, and
  // standing there without pressing does nothing either.
  walk_at(key + Vector{3.6f, 0.0f, 0.0f});
  step(true);
  EXPECT_FALSE(state.key_stolen);
  walk_at(key + Vector{3.4f, 0.0f, 0.0f});
  step(false);
  EXPECT_FALSE(state.key_stolen);
  RunStep s = step(true);
  EXPECT_TRUE(state.key_stolen);
  ASSERT_NE(first_of<event::Notice>(s), nullptr);
  EXPECT_EQ(first_of<event::Notice>(s)->text, "Beacon key stolen");

  // The key is already taken here, yet 159 m is still inside the circle. Success comes at 161 m,
  // on the tick the rider is found outside.
  walk_at(camp + Vector{0.0f, -159.0f, 0.0f});
  EXPECT_EQ(count_of<event::Success>(step()), 0u);
  walk_at(camp + Vector{0.0f, -161.0f, 0.0f});
  s = step();
  EXPECT_EQ(count_of<event::Success>(s), 1u);
  EXPECT_EQ(run.status, RunStatus::Succeeded);
}

TEST_F(DenRules, ObjectivesFollowTheKey) {
  state.alert = 0.25f;
  std::vector<Objective> o = den_objectives(run, state, world);
  ASSERT_EQ(o.size(), 2u);
  EXPECT_EQ(std::get<objective::Gauge>(o[0]), (objective::Gauge{0.25f, "Alert"}));
  EXPECT_EQ(std::get<objective::Interact>(o[1]),
            (objective::Interact{key, "Steal the beacon key"}));
  // With the key taken, the second objective changes from an interact prompt to a point at the
  // mission's start.
  state.key_stolen = true;
  o = den_objectives(run, state, world);
  EXPECT_EQ(std::get<objective::Point>(o[1]),
            (objective::Point{layout::mission_start(world, story::Mission::DenOfJackals).position,
                              "Get out of the camp"}));
}

// ---- the crawler ----

// A flame from `from` straight through `to` and 5 m on.
Flame torch(Vector from, Vector to) {
  Flame f;
  const float len = std::sqrt((to.x - from.x) * (to.x - from.x) + (to.y - from.y) * (to.y - from.y) +
                              (to.z - from.z) * (to.z - from.z));
  f.origin = from;
  // With both points the same there is no direction to divide out, so the flame points along x
  // instead of dividing by zero.
  f.direction = len > 0 ? (to - from) / len : Vector{1, 0, 0};
  // The extra 5 m keeps the target inside the flame and away from its tip.
  f.length = len + 5.0f;
  f.width = 1.0f;
  return f;
}

class BonegrinderRules : public Rules {
 protected:
  Actors::Bonegrinder state = bonegrinder_start(world);

  // Parks the bike far from the crawler, so neither its own flame nor the crawler's body takes
  // part until a test moves it. The base and state are already built when this runs.
  BonegrinderRules() { ride_at(Vector{-1.0e5f, -1.0e5f, 0.0f}); }

  RunStep step() { return tick(state, bonegrinder_update); }

  // Brings tread i to the brink and holds a flame on it for one tick.
  RunStep burn(std::size_t i) {
    // A tread counts as burned at 1, so one tick of flame is enough to finish it. The flame starts
    // on the tread and points along x, and it is reset afterwards so that later ticks burn nothing
    // by accident.
    state.crawler.treads[i] = 0.999f;
    const Vector p = state.crawler.tread_position(i);
    flame = torch(p, p + Vector{1.0f, 0.0f, 0.0f});
    const RunStep s = step();
    flame.reset();
    return s;
  }
};

TEST_F(BonegrinderRules, StartsTheCrawlerOnItsCircleWithoutRaiders) {
  const Vector c = layout::place_centre(world, 8);
  const actors::Crawler& k = state.crawler;
  EXPECT_EQ(k.center, c);
  EXPECT_EQ(k.radius, 900.0f);
  EXPECT_EQ(k.position, (Vector{c.x + 900.0f, c.y, c.z}));
  // At the circle's +x side the way round points along +y, a quarter turn or about 1.5708 radians.
  EXPECT_NEAR(k.heading, 1.5707963f, 1e-6f);
  EXPECT_TRUE(state.raiders.empty());
}

TEST_F(BonegrinderRules, ATreadBurningSendsARiderFromBehind) {
  const RunStep s = burn(2);
  ASSERT_EQ(state.crawler.treads_burned(), 1u);
  const event::Blast* blast = first_of<event::Blast>(s);
  ASSERT_NE(blast, nullptr);
  // The blast sits where the tread is after the tick, so it follows the crawler's move and not the
  // spot where burn() aimed.
  EXPECT_EQ(blast->at, state.crawler.tread_position(2));
  ASSERT_NE(first_of<event::Notice>(s), nullptr);
  EXPECT_EQ(first_of<event::Notice>(s)->text, "Tread down! Marrow sends a rider!");

  ASSERT_EQ(state.raiders.size(), 1u);
  const actors::Raider& r = state.raiders[0];
  const float h = state.crawler.heading;
  const Vector behind{state.crawler.position.x - 30.0f * std::cos(h),
                      state.crawler.position.y - 30.0f * std::sin(h), state.crawler.position.z};
  EXPECT_LT(flat(r.position, behind), 3.0f);  // it has ridden one tick since
  // Riders take alternate sides: the first gets 1, the one sent for the next tread -1.
  EXPECT_EQ(r.side, 1.0f);
  EXPECT_EQ(r.hp, 4.0f);
  EXPECT_EQ(r.kind, actors::raider_kind::chaser);
  EXPECT_FALSE(r.down);

  burn(0);
  ASSERT_EQ(state.raiders.size(), 2u);
  EXPECT_EQ(state.raiders[1].side, -1.0f);
}

TEST_F(BonegrinderRules, TwoTreadsOnOneTickSendOneRider) {
  state.crawler.treads[0] = 0.999f;
  state.crawler.treads[1] = 0.999f;
  // One flame runs through both treads. Blasts and notices are sent per tread, but the riders are
  // sent per tick, so two treads going together bring one rider.
  flame = torch(state.crawler.tread_position(0), state.crawler.tread_position(1));
  const RunStep s = step();
  EXPECT_EQ(state.crawler.treads_burned(), 2u);
  EXPECT_EQ(count_of<event::Blast>(s), 2u);
  EXPECT_EQ(count_of<event::Notice>(s), 2u);
  EXPECT_EQ(state.raiders.size(), 1u);
}

struct SendCase {
  bool fuel_done, vex_done, renowned;
  std::vector<std::size_t> riders_after;  // after the first, second and third tread
};

TEST_F(BonegrinderRules, MarrowSendsRidersByTheOptions) {
  // The counts are running totals. {1, 1, 2} means a rider for the first and third tread and none
  // for the second; {0, 0, 1} means one for the third alone. fuel_done stops the riders whatever
  // the other two flags say.
  const std::vector<SendCase> cases = {
      {false, false, false, {1, 2, 3}},
      {true, false, false, {0, 0, 0}},
      {true, true, true, {0, 0, 0}},
      {false, true, false, {1, 1, 2}},
      {false, true, true, {0, 0, 1}},
      {false, false, true, {0, 0, 1}},
  };
  for (const SendCase& c : cases) {
    // State and run are rebuilt for each case, otherwise burned treads, riders or a finished
    // status would carry over.
    state = bonegrinder_start(world);
    run = mission::Run{};
    run.fuel_done = c.fuel_done;
    run.vex_done = c.vex_done;
    run.renowned = c.renowned;
    std::vector<std::size_t> got;
    for (std::size_t i = 0; i < 3; ++i) {
      burn(i);
      got.push_back(state.raiders.size());
    }
    // The fourth tread ends the mission, so its tick has to add no rider even where the options
    // would allow one.
    const std::size_t before = state.raiders.size();
    const RunStep last = burn(3);
    EXPECT_EQ(got, c.riders_after) << c.fuel_done << c.vex_done << c.renowned;
    EXPECT_EQ(state.raiders.size(), before) << "no rider once the crawler is dead";
    EXPECT_EQ(count_of<event::Success>(last), 1u);
    EXPECT_EQ(run.status, RunStatus::Succeeded);
  }
}

TEST_F(BonegrinderRules, AMineUnderTheBikeBlowsAndCrashesIt) {
  const Vector at{-1.0e5f, -1.0e5f, 0.0f};
  // Both mines are in reach. The first in the list goes, although the second is nearer, and one
  // mine per tick is the limit: health drops by 25 once, from 100 to 75.
  state.crawler.mines = {at + Vector{4.3f, 0.0f, 0.0f}, at + Vector{1.0f, 0.0f, 0.0f}};
  bike.speed = 80.0f;
  bike.boosting = true;
  const RunStep s = step();
  ASSERT_EQ(state.crawler.mines.size(), 1u);
  EXPECT_EQ(state.crawler.mines[0], (at + Vector{1.0f, 0.0f, 0.0f}));  // the older one went
  EXPECT_EQ(run.health, 75.0f);
  ASSERT_NE(first_of<event::Blast>(s), nullptr);
  // The blast is placed at the bike, not at the mine 4.3 m away.
  EXPECT_EQ(first_of<event::Blast>(s)->at, at);
  ASSERT_NE(first_of<event::Hurt>(s), nullptr);
  EXPECT_EQ(first_of<event::Hurt>(s)->damage, 25.0f);
  EXPECT_EQ(bike.crash_timer, 2.0f);
  EXPECT_FALSE(bike.boosting);

  // Lying crashed, the second mine waits.
  step();
  EXPECT_EQ(state.crawler.mines.size(), 1u);
  EXPECT_EQ(run.health, 75.0f);
}

TEST_F(BonegrinderRules, MinesSpareARollingBikeAndTheWalker) {
  const Vector at{-1.0e5f, -1.0e5f, 0.0f};
  state.crawler.mines = {at};
  // Rolling lets the bike pass over a mine. On foot the mine stays too, even with the rider and
  // the bike both standing on it.
  bike.rolling = true;
  step();
  EXPECT_EQ(state.crawler.mines.size(), 1u);
  bike.rolling = false;
  walk_at(at);
  bike.position = at;
  step();
  EXPECT_EQ(state.crawler.mines.size(), 1u);
  EXPECT_EQ(run.health, 100.0f);
  EXPECT_EQ(bike.crash_timer, 0.0f);
}

TEST_F(BonegrinderRules, TheBodyShovesTheBikeAndHurtsOncePerSecond) {
  ride_at(state.crawler.position + Vector{0.0f, 0.0f, 0.0f});
  bike.speed = 40.0f;
  RunStep s = step();
  const actors::Crawler& k = state.crawler;
  // k refers to the crawler in the state, so this is measured against its position after the tick.
  const Vector d = bike.position - k.position;
  // The part of the offset that lies across the crawler's heading. The bike starts on the centre
  // line and has to end 12 + 1.4 + 2 = 15.4 m to one side.
  const float sideways = std::fabs(d.x * std::sin(k.heading) - d.y * std::cos(k.heading));
  EXPECT_NEAR(sideways, 12.0f + 1.4f + 2.0f, 1e-3f);
  EXPECT_EQ(bike.speed, 20.0f);
  EXPECT_EQ(run.health, 96.0f);
  EXPECT_EQ(count_of<event::Hurt>(s), 1u);
  EXPECT_EQ(k.contact_cooldown, 1.0f);

  // Back inside the body while the one-second cooldown still runs: the shove and the halving of
  // speed (20 to 10) happen again, but the damage of 4 does not.
  bike.position = k.position;
  s = step();
  EXPECT_EQ(bike.speed, 10.0f);
  EXPECT_EQ(run.health, 96.0f);
  EXPECT_EQ(count_of<event::Hurt>(s), 0u);
}

TEST_F(BonegrinderRules, AMineInsideTheBodySkipsTheShove) {
  ride_at(state.crawler.position);
  // The mine is handled first and crashes the bike, and a crashed bike is not shoved. Position and
  // speed therefore stay put and the loss is the mine's 25, without the body's 4.
  state.crawler.mines = {bike.position};
  bike.speed = 40.0f;
  const Vector before = bike.position;
  step();
  EXPECT_EQ(bike.position, before);
  EXPECT_EQ(run.health, 75.0f);
  EXPECT_EQ(bike.speed, 40.0f);
}

TEST_F(BonegrinderRules, ObjectivesCountTreadsAndPointAtTheNext) {
  // Two treads are at 1, so the counter shows 2 of 4. The marker goes to index 1, the first one
  // not finished, and half burned still counts as unfinished.
  state.crawler.treads = {1.0f, 0.5f, 1.0f, 0.0f};
  std::vector<Objective> o = bonegrinder_objectives(run, state, world);
  ASSERT_EQ(o.size(), 2u);
  EXPECT_EQ(std::get<objective::Counter>(o[0]), (objective::Counter{2, 4, "Treads burned"}));
  EXPECT_EQ(std::get<objective::Point>(o[1]),
            (objective::Point{state.crawler.tread_position(1), "Tread"}));
  state.crawler.treads = {1.0f, 1.0f, 1.0f, 1.0f};
  EXPECT_EQ(bonegrinder_objectives(run, state, world).size(), 1u);
}

// ---- the last beacon ----

class LastBeaconRules : public Rules {
 protected:
  Actors::LastBeacon state = last_beacon_start(world);
  Vector c = layout::place_centre(world, 8);

  RunStep step(bool interact = false, float dt = kDt) {
    return tick(state, last_beacon_update, interact, dt);
  }
};

TEST_F(LastBeaconRules, StartsWithThreeClosedValvesAndAColdBeacon) {
  ASSERT_EQ(state.valves.size(), 3u);
  EXPECT_EQ(state.valves[0], (Valve{c + Vector{18, 12, 0}, false}));
  EXPECT_EQ(state.valves[1], (Valve{c + Vector{-16, 14, 0}, false}));
  EXPECT_EQ(state.valves[2], (Valve{c + Vector{2, -18, 0}, false}));
  EXPECT_EQ(state.beacon.position, layout::runway_beacon(world));
  EXPECT_EQ(state.beacon.radius, 6.0f);
  EXPECT_EQ(state.beacon.need, 1.2f);
  EXPECT_FALSE(state.beacon.lit);
  EXPECT_EQ(state.crawler_at, c);
  EXPECT_EQ(state.countdown, 25.0f);
  EXPECT_EQ(state.phase, 0u);
}

TEST_F(LastBeaconRules, OneInteractOpensTheFirstValveInReachThenMarrowNotices) {
  // Puts two valves within reach of one spot. A press opens the first closed one in list order, so
  // the second needs a press of its own.
  state.valves[1].position = state.valves[0].position + Vector{2.0f, 0.0f, 0.0f};
  walk_at(state.valves[0].position + Vector{1.0f, 0.0f, 0.0f});
  EXPECT_EQ(count_of<event::Notice>(step(false)), 0u);
  RunStep s = step(true);
  ASSERT_NE(first_of<event::Notice>(s), nullptr);
  EXPECT_EQ(first_of<event::Notice>(s)->text, "Valve open");
  EXPECT_TRUE(state.valves[0].open);
  EXPECT_FALSE(state.valves[1].open);
  std::vector<Objective> o = last_beacon_objectives(run, state, world);
  ASSERT_EQ(o.size(), 2u);
  EXPECT_EQ(std::get<objective::Counter>(o[0]), (objective::Counter{1, 3, "Valves opened"}));
  EXPECT_EQ(std::get<objective::Interact>(o[1]),
            (objective::Interact{state.valves[1].position, "Open the fuel valve"}));

  step(true);
  EXPECT_TRUE(state.valves[1].open);
  walk_at(state.valves[2].position + Vector{0.0f, 3.4f, 0.0f});
  s = step(true);
  EXPECT_EQ(state.phase, 1u);
  const event::Say* say = first_of<event::Say>(s);
  ASSERT_NE(say, nullptr);
  EXPECT_EQ(say->cast, story::Cast::Marrow);
  EXPECT_EQ(say->text, "What are you doing? The engine... GET OFF MY CRAWLER!");
  // The tick that opens the last valve starts the phase but takes nothing off the countdown yet.
  EXPECT_EQ(state.countdown, 25.0f);

  o = last_beacon_objectives(run, state, world);
  ASSERT_EQ(o.size(), 2u);
  EXPECT_EQ(std::get<objective::Countdown>(o[0]), (objective::Countdown{25.0f, "Explosion"}));
  EXPECT_EQ(std::get<objective::Point>(o[1]),
            (objective::Point{c + Vector{-300.0f, 0.0f, 0.0f}, "Get clear of the crawler"}));
}

TEST_F(LastBeaconRules, StandingTooCloseWhenItBlowsFails) {
  state.phase = 1;
  // Less than one tick of 1/60 s, about 0.017, so the crawler blows on the next step. The rider at
  // 299 m is just inside the 300 m that count as clear.
  state.countdown = 0.01f;
  walk_at(c + Vector{-299.0f, 0.0f, 0.0f});
  const RunStep s = step();
  ASSERT_NE(first_of<event::Blast>(s), nullptr);
  EXPECT_EQ(first_of<event::Blast>(s)->at, c);
  EXPECT_EQ(run.status, RunStatus::Failed);
  EXPECT_EQ(failure_of(s), "Caught in the blast");
  EXPECT_EQ(s.mount, mount::unchanged);
}

TEST_F(LastBeaconRules, GettingClearPutsTheRiderOnTheRunway) {
  state.phase = 1;
  walk_at(c + Vector{-300.5f, 0.0f, 0.0f});
  bike.speed = 30.0f;
  // Thirty silent ticks take half a second off, 25 to 24.5. The timer is then cut short so the
  // blast comes at once.
  for (int i = 0; i < 30; ++i) ASSERT_EQ(step().events.size(), 0u);
  EXPECT_NEAR(state.countdown, 24.5f, 1e-4f);
  state.countdown = 0.01f;
  const RunStep s = step();
  EXPECT_EQ(state.phase, 2u);
  EXPECT_EQ(run.status, RunStatus::Running);
  // The step asks the caller to put the rider back on the bike, which the rule has already moved
  // to the runway start, turned and stopped.
  EXPECT_EQ(s.mount, mount::ride);
  const layout::StartPose start = layout::runway_start(world);
  EXPECT_EQ(bike.position, start.position);
  EXPECT_EQ(bike.heading, start.heading);
  EXPECT_EQ(bike.speed, 0.0f);
  ASSERT_EQ(s.events.size(), 2u);
  EXPECT_TRUE(std::holds_alternative<event::Blast>(s.events[0]));
  EXPECT_EQ(std::get<event::Say>(s.events[1]),
            (event::Say{story::Cast::Ottilie,
                        "Bonegrinder is gone! Now the runway, Reda. Full speed, light it up!"}));
  const std::vector<Objective> o = last_beacon_objectives(run, state, world);
  ASSERT_EQ(o.size(), 1u);
  EXPECT_EQ(std::get<objective::Point>(o[0]),
            (objective::Point{state.beacon.position, "Light the last beacon"}));
}

struct BeaconCase {
  float speed;
  bool boosting;
  bool lights;
};

TEST_F(LastBeaconRules, OnlyABoostedFlameLightsTheRunwayBeacon) {
  // Boost and speed are both needed: 300 without boost fails, and boosted the limit lies between
  // 168 and 171.
  const std::vector<BeaconCase> cases = {
      {300.0f, false, false},
      {168.0f, true, false},
      {171.0f, true, true},
      {250.0f, true, true},
  };
  for (const BeaconCase& k : cases) {
    state = last_beacon_start(world);
    state.phase = 2;
    run = mission::Run{};
    // Eight metres past the beacon and facing along x, so the flame trailing behind the bike falls
    // on it.
    ride_at(state.beacon.position + Vector{8.0f, 0.0f, 0.0f});
    bike.heading = 0.0f;
    bike.speed = k.speed;
    bike.boosting = k.boosting;
    // The flame reaches the beacon in every case, including those that must not light it, so a
    // failure to light comes from the rule and not from the aim.
    ASSERT_GT(Flame::of(bike).heat_at(state.beacon.position + Vector{0, 0, 1.5f}, 6.0f), 0.0f);
    std::size_t lit = 0;
    // Ten seconds at most, so cases that never light still end. The rule does not ride the bike
    // on, and the Lit events are summed to show that lighting is reported once.
    for (int i = 0; i < 600 && run.status == RunStatus::Running; ++i) {
      const RunStep s = step();
      lit += count_of<event::Lit>(s);
      if (const event::Lit* l = first_of<event::Lit>(s)) {
        EXPECT_EQ(l->at, state.beacon.position);
      }
    }
    EXPECT_EQ(state.beacon.lit, k.lights) << k.speed;
    EXPECT_EQ(lit, k.lights ? 1u : 0u) << k.speed;
    EXPECT_EQ(run.status, k.lights ? RunStatus::Succeeded : RunStatus::Running) << k.speed;
  }
}

// The whole last mission through the run's own frame.
TEST(LateMissionRun, LastBeaconFromTheValvesToTheLitBeacon) {
  world::World world = base_world().clone();
  mission::Run run = mission::Run::create(story::Mission::LastBeacon, Options{}, world);
  Bike bike = Bike::create(layout::mission_start(world, story::Mission::LastBeacon).position, 0.0f);
  const Vector c = layout::place_centre(world, 8);
  const std::vector<Vector> valves = {c + Vector{18, 12, 0}, c + Vector{-16, 14, 0},
                                      c + Vector{2, -18, 0}};
  // One press at each valve on foot, a tick apiece; the third opens the last one and starts the
  // countdown.
  for (const Vector v : valves) run.update(world, bike, v, true, true, kDt);
  ASSERT_EQ(std::get<Actors::LastBeacon>(run.actors.state).phase, 1u);

  const Vector clear = c + Vector{-301.0f, 0.0f, 0.0f};
  int ticks = 0;
  RunStep s;
  // Waits 1 m beyond the safe distance until the step asks for a change of mount. The bound of
  // 2000 ticks keeps a broken countdown from hanging the test; 25 s should take about 1500, give
  // or take rounding.
  do {
    s = run.update(world, bike, clear, true, false, kDt);
    ++ticks;
  } while (s.mount == mount::unchanged && ticks < 2000);
  EXPECT_NEAR(static_cast<float>(ticks), 25.0f * 60.0f, 2.0f);
  ASSERT_EQ(s.mount, mount::ride);
  EXPECT_EQ(bike.position, layout::runway_start(world).position);

  const Vector beacon = layout::runway_beacon(world);
  bike.position = beacon + Vector{8.0f, 0.0f, 0.0f};
  bike.heading = 0.0f;
  bike.speed = 200.0f;
  bike.boosting = true;
  for (ticks = 0; ticks < 600 && run.status == RunStatus::Running; ++ticks) {
    s = run.update(world, bike, clear, false, false, kDt);
  }
  EXPECT_EQ(run.status, RunStatus::Succeeded);
  // s holds the last tick, the one that ended the run, and lighting has to be reported before
  // success.
  ASSERT_EQ(s.events.size(), 2u);
  EXPECT_EQ(std::get<event::Lit>(s.events[0]).at, beacon);
  EXPECT_TRUE(std::holds_alternative<event::Success>(s.events[1]));
}

}  // namespace
}  // namespace mission_late_test
}  // namespace app::mission
