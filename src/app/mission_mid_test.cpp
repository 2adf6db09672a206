/*
 * Plays the gap, sand wall, observatory and tanker missions tick by tick and checks the events,
 * state and objectives that come out. The mission tests build a Play, which clones a shared world,
 * starts a run on the clone and hands its bike, walker and on_foot flag to Run::update. They set
 * up a moment by writing positions, speeds or mission state directly between ticks, so a rule can
 * be tried at its exact limit. The beam tests call beam_path without a run, and the last test
 * plays the same missions in an empty world.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <string>
#include <variant>
#include <vector>

#include "app/actors.h"
#include "app/bike.h"
#include "app/mission.h"
#include "world/layout.h"
#include "world/story.h"
#include "world/world.h"

namespace app::mission {
namespace mission_mid_test {
namespace {

using story::Mission;

// Loads the world once, on the first call, and hands out the same const object after that. Runs
// can write to their world (the gap sets the bridge, the sand wall adds props), so Play clones
// this one instead of using it directly.
const world::World& base_world() {
  static const world::World w = world::World::dovr();
  return w;
}

constexpr float kDt = 1.0f / 60.0f;

template <class E>
std::vector<E> of_kind(const RunStep& step) {
  std::vector<E> out;
  for (const MissionEvent& e : step.events) {
    if (const E* x = std::get_if<E>(&e)) out.push_back(*x);
  }
  return out;
}

std::vector<std::string> notices(const RunStep& step) {
  std::vector<std::string> out;
  for (const auto& n : of_kind<event::Notice>(step)) out.push_back(n.text);
  return out;
}

// A run of one mission on its own copy of the world, the rider on the bike.
struct Play {
  // Declared before run because members are built in this order and the constructor passes world
  // to Run::create, which may change it: the sand wall mission appends its debris here.
  world::World world = base_world().clone();
  Run run;
  Bike bike = Bike::create({}, 0.0f);
  Vector walker;
  bool on_foot = false;

  explicit Play(Mission m) : run(Run::create(m, Options{}, world)) {}

  // The defaults make one 60 Hz frame without the key. A larger dt covers long times in few ticks,
  // and 0 lets the rules judge a position before anything drives on.
  RunStep tick(bool interact = false, float dt = kDt) {
    return run.update(world, bike, walker, on_foot, interact, dt);
  }
  // Walks to a point and presses the interact key there.
  RunStep press_at(Vector p) {
    on_foot = true;
    walker = p;
    return tick(true);
  }
};

// ---- the gap ----

struct GapPlay : Play {
  GapPlay() : Play(Mission::TheGap) {}
  Actors::TheGap& state() { return std::get<Actors::TheGap>(run.actors.state); }
  // Where a landing starts to count. The jump goes toward smaller x, so beyond the line means x
  // below this value, and x equal to it is still short.
  float line() const { return layout::gap_landing_x(world) + 40.0f; }
};

TEST(MissionGap, SlowLaunchWarnsButALandingBeyondTheLineStillWins) {
  GapPlay p;
  ASSERT_FALSE(p.world.bridge);
  ASSERT_EQ(p.run.objectives(p.world),
            (std::vector<Objective>{objective::Point{layout::ramp_position(p.world),
                                                     "Hit the ramp above 150 m/s"}}));
  // Thirty metres short of the line and 6 m up. Being in the air is what the rules take as the
  // launch; the speed on that tick decides about the warning, and 120 is below the 150 asked for.
  p.bike.position = {p.line() + 30.0f, 0.0f, 6.0f};
  p.bike.air = 6.0f;
  p.bike.speed = 120.0f;
  RunStep s = p.tick();
  EXPECT_EQ(notices(s), std::vector<std::string>{"Too slow!"});
  EXPECT_TRUE(p.state().launched);
  EXPECT_TRUE(p.run.objectives(p.world).empty());

  p.bike.air = 0.0f;
  // One metre past the line with air at 0 is a landing. The slow launch brought no more than a
  // warning, so the win still comes, and it sets the bridge in the run's own world.
  p.bike.position.x = p.line() - 1.0f;
  s = p.tick();
  EXPECT_EQ(of_kind<event::Success>(s).size(), 1u);
  EXPECT_EQ(p.run.status, RunStatus::Succeeded);
  EXPECT_TRUE(p.state().landed);
  EXPECT_TRUE(p.world.bridge);
}

TEST(MissionGap, FastLaunchGivesNoNoticeAndShortLandingDoesNotWin) {
  GapPlay p;
  p.bike.position = {p.line() + 30.0f, 0.0f, 6.0f};
  p.bike.air = 6.0f;
  p.bike.speed = 150.0f;
  EXPECT_TRUE(p.tick().events.empty());
  // Down on the near side of the line (the line itself does not count).
  p.bike.air = 0.0f;
  p.bike.position.x = p.line();
  EXPECT_TRUE(p.tick().events.empty());
  EXPECT_EQ(p.run.status, RunStatus::Running);
  EXPECT_FALSE(p.world.bridge);
}

TEST(MissionGap, CrashAfterLaunchResetsAndCrashedLandingNeverWins) {
  GapPlay p;
  p.bike.position = {p.line() + 30.0f, 0.0f, 6.0f};
  p.bike.air = 6.0f;
  p.bike.speed = 200.0f;
  p.tick();
  ASSERT_TRUE(p.state().launched);

  // Crashed, down beyond the line: no win, the launch is cleared.
  p.bike.air = 0.0f;
  // The bike is both down beyond the line and crashed on this tick. The crash has to be judged
  // first, or this would count as a win and set the bridge.
  p.bike.crash_timer = 2.0f;
  p.bike.position.x = p.line() - 50.0f;
  RunStep s = p.tick();
  EXPECT_TRUE(of_kind<event::Success>(s).empty());
  EXPECT_EQ(notices(s), std::vector<std::string>{"Into the Gap! Try again from the road."});
  EXPECT_FALSE(p.state().launched);
  EXPECT_FALSE(p.world.bridge);
  EXPECT_EQ(p.run.objectives(p.world).size(), 1u);

  // Still crashed on later ticks: nothing more.
  EXPECT_TRUE(p.tick().events.empty());

  // A retry is judged again.
  p.bike.crash_timer = 0.0f;
  // The crash cleared launched, so this jump is taken as a new launch. The speed is not set again,
  // and no warning comes, so it still counts as fast enough.
  p.bike.air = 3.0f;
  p.bike.position.x = p.line() + 30.0f;
  EXPECT_TRUE(p.tick().events.empty());
  EXPECT_TRUE(p.state().launched);
  p.bike.air = 0.0f;
  p.bike.position.x = p.line() - 5.0f;
  EXPECT_EQ(of_kind<event::Success>(p.tick()).size(), 1u);
  EXPECT_TRUE(p.world.bridge);
}

// The launch is cleared by the crash itself and does not wait for the ground: air is still 4 when
// the notice comes.
TEST(MissionGap, CrashInTheAirClearsTheLaunch) {
  GapPlay p;
  p.bike.air = 4.0f;
  p.bike.speed = 200.0f;
  p.tick();
  p.bike.crash_timer = 2.0f;  // still in the air
  RunStep s = p.tick();
  EXPECT_EQ(notices(s), std::vector<std::string>{"Into the Gap! Try again from the road."});
  EXPECT_FALSE(p.state().launched);
  EXPECT_EQ(p.run.status, RunStatus::Running);
}

// ---- the sand wall ----

struct SandPlay : Play {
  // Puts the bike at the mission's start pose, because the wall is placed relative to that pose
  // and not to the origin, where Play leaves the bike.
  SandPlay() : Play(Mission::Sandwall) {
    const layout::StartPose start = layout::mission_start(world, Mission::Sandwall);
    bike = Bike::create(start.position, start.heading);
  }
  Actors::Sandwall& state() { return std::get<Actors::Sandwall>(run.actors.state); }
};

TEST(MissionSandwall, StartAddsTheDebrisAndPlacesTheWall) {
  SandPlay p;
  const auto debris = layout::sandwall_debris(base_world());
  ASSERT_FALSE(debris.empty());
  ASSERT_EQ(p.world.props.size(), base_world().props.size() + debris.size());
  EXPECT_EQ(p.world.props.back().x, debris.back().x);
  EXPECT_EQ(p.world.props.back().y, debris.back().y);
  const float x0 = layout::mission_start(p.world, Mission::Sandwall).position.x + 450.0f;
  EXPECT_EQ(p.state().wall_x, x0);
  EXPECT_EQ(p.state().wall_speed, 60.0f);
  EXPECT_EQ(p.run.objectives(p.world),
            (std::vector<Objective>{
                objective::Point{layout::observatory(p.world), "Reach the observatory"},
                objective::Wall{x0, "Sandwall"}}));
}

TEST(MissionSandwall, WallSpeedsTowardItsTopSpeed) {
  SandPlay p;
  const float x0 = p.state().wall_x;
  EXPECT_TRUE(p.tick(false, 1.0f).events.empty());
  // The speed closes half of its gap to 175 every 10 s. After 1 s that is 60 + 115 * (1 - 2^-0.1)
  // = 60 + 115 * 0.067, about 67.7. The wall then moves by this new speed and not by the old 60,
  // so the speed has to be updated before the position.
  const float v1 = 60.0f + 115.0f * (1.0f - std::exp2(-0.1f));
  EXPECT_FLOAT_EQ(p.state().wall_speed, v1);
  EXPECT_FLOAT_EQ(p.state().wall_x, x0 - v1);
  p.on_foot = true;  // keep the run going
  p.walker = p.bike.position;
  for (int i = 0; i < 200; ++i) p.tick(false, 1.0f);
  EXPECT_NEAR(p.state().wall_speed, 175.0f, 0.01f);
  EXPECT_LE(p.state().wall_speed, 175.0f);
}

TEST(MissionSandwall, WallSwallowsTheBikeOnlyWhileRiding) {
  {
    SandPlay p;
    p.bike.position.x = p.state().wall_x;  // the wall moves past it this tick
    const RunStep s = p.tick();
    EXPECT_EQ(of_kind<event::Failure>(s),
              std::vector<event::Failure>{{"The Sandwall swallowed you"}});
    EXPECT_EQ(p.run.status, RunStatus::Failed);
  }
  {
    SandPlay p;
    p.on_foot = true;
    p.walker = p.bike.position;
    // The bike is behind the wall from the start, and the wall passes the walker as well, 450 m
    // away, in under 8 s of these 300 s. Neither ends the run while the rider is on foot.
    p.bike.position.x = p.state().wall_x + 1000.0f;
    for (int i = 0; i < 600; ++i) EXPECT_TRUE(p.tick(false, 0.5f).events.empty());
    EXPECT_EQ(p.run.status, RunStatus::Running);
  }
}

TEST(MissionSandwall, ReachingTheObservatoryWins) {
  const Vector c = layout::observatory(base_world());
  struct Case {
    Vector rider;
    bool on_foot;
    bool wins;
  };
  // The observatory counts within 400 m, strictly: 399 wins and 400 does not. The distance is
  // taken from the bike when riding and from the walker when on foot.
  const Case cases[] = {
      {{c.x - 399.0f, c.y, c.z}, false, true},
      {{c.x, c.y + 399.0f, c.z}, true, true},
      {{c.x - 400.0f, c.y, c.z}, false, false},
      {{c.x - 401.0f, c.y, c.z}, true, false},
  };
  for (const Case& k : cases) {
    SandPlay p;
    p.on_foot = k.on_foot;
    if (k.on_foot) {
      p.walker = k.rider;
    } else {
      p.bike.position = k.rider;
    }
    ASSERT_LT(k.rider.x, p.state().wall_x - 200.0f);
    const RunStep s = p.tick();
    EXPECT_EQ(of_kind<event::Success>(s).size(), k.wins ? 1u : 0u) << k.rider.x << " " << k.rider.y;
  }
}

TEST(MissionSandwall, SwallowedNextToTheObservatoryStillFails) {
  SandPlay p;
  const Vector c = layout::observatory(p.world);
  // The wall is already 10 m past the bike, and the bike stands on the goal. Both endings apply on
  // this tick, so the wall has to be checked before the goal.
  p.state().wall_x = c.x - 10.0f;
  p.bike.position = c;
  const RunStep s = p.tick();
  EXPECT_EQ(of_kind<event::Failure>(s).size(), 1u);
  EXPECT_TRUE(of_kind<event::Success>(s).empty());
}

// ---- the observatory ----

struct SolPlay : Play {
  Vector c = layout::observatory(world);
  SolPlay() : Play(Mission::OldSol) {}
  Actors::OldSol& state() { return std::get<Actors::OldSol>(run.actors.state); }
  // Offsets from the observatory in metres, east and north. The beam enters at (-40, -30), the
  // mirrors stand at (0, -30), (0, 10) and (30, 10), the lens is at (30, 40) and the telescope at
  // (30, 46).
  Vector at(float dx, float dy) const { return {c.x + dx, c.y + dy, c.z}; }
};

TEST(MissionOldSol, StartCopiesTheMirrorSpots) {
  SolPlay p;
  const auto spots = layout::mirror_spots(p.world);
  ASSERT_EQ(p.state().mirrors.size(), spots.size());
  for (std::size_t i = 0; i < spots.size(); ++i) {
    EXPECT_EQ(p.state().mirrors[i], (Mirror{spots[i].position, spots[i].step}));
  }
  EXPECT_FALSE(p.state().beam_reached);
  EXPECT_FALSE(p.state().looked);
  EXPECT_EQ(p.run.objectives(p.world),
            (std::vector<Objective>{objective::Interact{
                spots[0].position, "Turn the mirrors so the sunbeam reaches the lens"}}));
}

TEST(MissionOldSol, TurningTheMirrorsBringsTheBeamToTheLens) {
  SolPlay p;
  const Vector m0 = p.at(0, -30), m1 = p.at(0, 10), m2 = p.at(30, 10);
  // Initial facing: the beam bounces off the first mirror eastward into nothing.
  BeamPath path = beam_path(p.world, p.state().mirrors);
  EXPECT_FALSE(path.reached);
  // Source, mirror and the free end. A beam that meets nothing more runs 80 m from its last point,
  // here from x = 0 to x = 80.
  ASSERT_EQ(path.points.size(), 3u);
  EXPECT_EQ(path.points[0], p.at(-40, -30));
  EXPECT_EQ(path.points[1], m0);
  EXPECT_EQ(path.points[2], p.at(80, -30));

  struct Turn {
    Vector near;
    uint64_t index;
  };
  // In these tests a mirror's step alone sets where the beam leaves, whichever way it came in: 0
  // east, 2 north, 4 west. The first mirror goes 0 -> 1 -> 2 to send it north, the second 6 -> 7
  // -> 0 to send it east. The presses are about 1.4 m off a mirror, inside the reach.
  const Turn turns[] = {{m0, 0}, {m0, 0}, {m1, 1}, {m1, 1}};
  for (const Turn& t : turns) {
    const RunStep s = p.press_at({t.near.x + 1.0f, t.near.y - 1.0f, t.near.z});
    EXPECT_EQ(of_kind<event::MirrorTurned>(s), std::vector<event::MirrorTurned>{{t.index}});
    EXPECT_TRUE(of_kind<event::Say>(s).empty());
  }
  EXPECT_EQ(p.state().mirrors[0].step, 2);
  EXPECT_EQ(p.state().mirrors[1].step, 0);  // 6 -> 7 -> 0
  EXPECT_FALSE(p.state().beam_reached);

  // The last turn counts on its own tick.
  const RunStep s = p.press_at(m2);
  // The third mirror goes from 1 to 2 and the beam is traced again in the same update, so the turn
  // and Sol's line come in one step, the turn first.
  EXPECT_EQ(s.events, (std::vector<MissionEvent>{
                          event::MirrorTurned{2},
                          event::Say{story::Cast::Sol,
                                     "The beam reaches the lens. Come, look through the telescope."}}));
  EXPECT_TRUE(p.state().beam_reached);
  path = beam_path(p.world, p.state().mirrors);
  EXPECT_TRUE(path.reached);
  ASSERT_EQ(path.points.size(), 5u);
  EXPECT_EQ(path.points[4], p.at(30, 40));
  EXPECT_EQ(p.run.objectives(p.world),
            (std::vector<Objective>{
                objective::Interact{p.at(30, 46), "Look through the telescope"}}));

  // Mirrors no longer turn; the line is not repeated.
  EXPECT_TRUE(p.press_at(m2).events.empty());
  // beam_reached locks the mirrors; if a press could still turn this one to 3, the beam would
  // leave the lens again.
  EXPECT_EQ(p.state().mirrors[2].step, 2);
  EXPECT_TRUE(p.tick().events.empty());

  // The telescope, from 3.5 m it is out of reach; closer it works.
  EXPECT_TRUE(p.press_at(p.at(30, 49.5f)).events.empty());
  EXPECT_EQ(p.press_at(p.at(30, 49.0f)).events,
            (std::vector<MissionEvent>{event::Success{}}));
  EXPECT_TRUE(p.state().looked);
  EXPECT_EQ(p.run.status, RunStatus::Succeeded);
}

TEST(MissionOldSol, TelescopeDoesNothingBeforeTheBeamAndOnlyTheFirstMirrorInReachTurns) {
  SolPlay p;
  EXPECT_TRUE(p.press_at(p.at(30, 46)).events.empty());
  EXPECT_EQ(p.run.status, RunStatus::Running);

  // Two mirrors side by side: the first in list order turns, and 7 wraps to 0.
  p.state().mirrors = {{p.at(-100, 0), 7}, {p.at(-98, 0), 3}};
  const RunStep s = p.press_at(p.at(-99, 0));
  EXPECT_EQ(of_kind<event::MirrorTurned>(s), std::vector<event::MirrorTurned>{{0}});
  EXPECT_EQ(p.state().mirrors[0].step, 0);
  EXPECT_EQ(p.state().mirrors[1].step, 3);

  // Without the key pressed nothing turns.
  p.walker = p.at(-98, 0);
  EXPECT_TRUE(p.tick(false).events.empty());
  EXPECT_EQ(p.state().mirrors[1].step, 3);
}

TEST(MissionOldSol, NoMirrorsPointsAtTheObservatory) {
  SolPlay p;
  p.state().mirrors.clear();
  EXPECT_EQ(p.run.objectives(p.world),
            (std::vector<Objective>{objective::Interact{
                p.c, "Turn the mirrors so the sunbeam reaches the lens"}}));
  const BeamPath path = beam_path(p.world, {});
  EXPECT_FALSE(path.reached);
  EXPECT_EQ(path.points, (std::vector<Vector>{p.at(-40, -30), p.at(40, -30)}));
}

TEST(MissionBeam, MirrorAtTheLensDistanceWinsOverTheLens) {
  const world::World& w = base_world();
  const Vector c = layout::observatory(w);
  auto at = [&](float dx, float dy) { return Vector{c.x + dx, c.y + dy, c.z}; };
  // A mirror under the lens turns the beam north; the lens is 70 m up.
  const Mirror turn{at(30, -30), 2};
  {
    const Mirror rival{at(31, 40), 0};  // 1 m off the beam, the lens's distance
    // Both the rival and the lens are 70 m along the beam, measured on its axis; in a straight
    // line the rival would be slightly farther and would lose. The tie goes to the mirror, and the
    // path goes on from the mirror's own position, 1 m to the side.
    const BeamPath path = beam_path(w, std::vector<Mirror>{turn, rival});
    EXPECT_FALSE(path.reached);
    EXPECT_EQ(path.points, (std::vector<Vector>{at(-40, -30), at(30, -30), at(31, 40),
                                                at(111, 40)}));
  }
  {
    const Mirror beyond{at(31, 40.5f), 0};  // farther than the lens
    const BeamPath path = beam_path(w, std::vector<Mirror>{turn, beyond});
    EXPECT_TRUE(path.reached);
    EXPECT_EQ(path.points, (std::vector<Vector>{at(-40, -30), at(30, -30), at(30, 40)}));
  }
  {
    const Mirror wide{at(33, 40), 0};  // 3 m off: too far from the beam to catch it
    const BeamPath path = beam_path(w, std::vector<Mirror>{turn, wide});
    EXPECT_TRUE(path.reached);
  }
  {
    const Mirror wide_lens{at(33.1f, -30), 2};  // the lens 3.1 m off the beam: missed
    const BeamPath path = beam_path(w, std::vector<Mirror>{wide_lens});
    EXPECT_FALSE(path.reached);
    ASSERT_EQ(path.points.size(), 3u);
    EXPECT_NEAR(path.points[2].y, c.y + 50.0f, 1e-3f);
  }
}

TEST(MissionBeam, EachMirrorReflectsOnceAndTheNearestWins) {
  const world::World& w = base_world();
  const Vector c = layout::observatory(w);
  auto at = [&](float dx, float dy) { return Vector{c.x + dx, c.y + dy, c.z}; };
  // Two mirrors facing each other on the beam: the nearer (listed second) catches it first,
  // each sends it to the other once, then it runs off west.
  const std::vector<Mirror> mirrors{{at(0, -30), 4}, {at(-20, -29), 0}};
  // The beam reaches (-20, -29) after 20 m, goes on east to (0, -30) and comes back west past the
  // mirror it hit first, which is now spent. Without the rule of one reflection each, the two
  // would pass it back and forth without end; instead it runs 80 m, from x = 0 to x = -80.
  const BeamPath path = beam_path(w, mirrors);
  EXPECT_FALSE(path.reached);
  ASSERT_EQ(path.points.size(), 4u);
  EXPECT_EQ(path.points[1], at(-20, -29));
  EXPECT_EQ(path.points[2], at(0, -30));
  EXPECT_NEAR(path.points[3].x, c.x - 80.0f, 1e-3f);
  EXPECT_NEAR(path.points[3].y, c.y - 30.0f, 1e-3f);

  // On equal distance the earlier mirror wins; a mirror within 0.5 m ahead is skipped.
  const std::vector<Mirror> tie{{at(-20, -28), 0}, {at(-20, -32), 0}, {at(-39.6f, -30), 4}};
  const BeamPath p2 = beam_path(w, tie);
  ASSERT_GE(p2.points.size(), 2u);
  // Both candidates are 20 m along the beam and 2 m to a side. The third is nearest at 0.4 m but
  // is skipped, which keeps a beam from catching on something right at its starting point.
  EXPECT_EQ(p2.points[1], at(-20, -28));
}

// ---- the tanker ----

struct FuelPlay : Play {
  world::roads::Road road = world.road(world::RoadId::South);
  FuelPlay() : Play(Mission::FuelLine) {}
  Actors::FuelLine& state() { return std::get<Actors::FuelLine>(run.actors.state); }
  // The bike 15 m ahead of the tanker, facing along the road, its flame on the tanker.
  void flame_on_tanker(float speed) {
    // The flame trails behind the bike, so the bike has to face the tanker's way and stand ahead
    // of it. The place is taken from the tanker's current position, so call this again after a
    // tick.
    const actors::RoadRunner& t = state().tanker;
    bike = Bike::create({t.position.x + 15.0f * std::cos(t.heading),
                         t.position.y + 15.0f * std::sin(t.heading), t.position.z},
                        t.heading);
    bike.speed = speed;
  }
};

TEST(MissionFuelLine, StartPlacesTheTankerAndFourEscorts) {
  FuelPlay p;
  const Actors::FuelLine& s = p.state();
  EXPECT_EQ(s.tanker.station, 1200.0f);
  EXPECT_EQ(s.tanker.lateral, 0.0f);
  EXPECT_EQ(s.tanker.speed, 0.0f);
  EXPECT_EQ(s.heat, 0.0f);
  EXPECT_FALSE(s.destroyed);
  EXPECT_EQ(s.hint, 0);
  ASSERT_EQ(s.escorts.size(), 4u);
  const float sides[4] = {-1, 1, -1, 1};
  for (std::size_t i = 0; i < 4; ++i) {
    const actors::Raider& e = s.escorts[i];
    const auto at = p.road.point_at(1170.0f - 20.0f * static_cast<float>(i));
    // 12 m off the road, on the right for +1.
    const float right = (e.position.x - at.position.x) * at.direction.y -
                        (e.position.y - at.position.y) * at.direction.x;
    // right is the offset from the road point measured along the direction turned a quarter to the
    // right. For a road heading east, direction (1, 0), an escort at y = -12 gives 0 * 0 - (-12) *
    // 1 = 12.
    EXPECT_NEAR(right, 12.0f * sides[i], 1e-3f) << i;
    EXPECT_NEAR(std::cos(e.heading), at.direction.x, 1e-5f);
    EXPECT_NEAR(std::sin(e.heading), at.direction.y, 1e-5f);
    EXPECT_EQ(e.side, sides[i]);
    EXPECT_EQ(e.weave, 1.5f * static_cast<float>(i));
    EXPECT_EQ(e.fire_cooldown, 1.0f + 0.4f * sides[i]);
    EXPECT_EQ(e.hp, 4.0f);
    EXPECT_EQ(e.speed, 0.0f);
    EXPECT_EQ(e.kind, actors::raider_kind::escort);
    EXPECT_FALSE(e.down);
  }
  EXPECT_EQ(p.run.actors.raiders().size(), 4u);
}

TEST(MissionFuelLine, FlameHeatsTheTankerUntilItBlows) {
  FuelPlay p;
  p.flame_on_tanker(100.0f);
  RunStep s = p.tick();
  const float heat = p.state().heat;
  EXPECT_GT(heat, 0.0f);
  // The gain of one tick stays under 0.312 / 60 = 0.0052, so at this rate the flame needs more
  // than 3 s to take the heat from 0 to 1.
  EXPECT_LT(heat, 0.24f * 1.3f * kDt);
  EXPECT_EQ(p.state().hint, 2);
  EXPECT_EQ(std::get<objective::Point>(p.run.objectives(p.world)[1]).label,
            "Keep your flame on the tanker!");
  EXPECT_TRUE(of_kind<event::Hurt>(s).empty());

  // Half of the gain just measured is missing, so one more tick like the last carries the heat
  // past 1 (1 - h/2 + h) and the tanker blows on that tick.
  p.state().heat = 1.0f - heat / 2.0f;
  p.flame_on_tanker(100.0f);
  s = p.tick();
  EXPECT_TRUE(p.state().destroyed);
  EXPECT_EQ(p.run.status, RunStatus::Succeeded);
  ASSERT_GE(s.events.size(), 2u);
  EXPECT_EQ(s.events[s.events.size() - 2], MissionEvent{event::Blast{p.state().tanker.position}});
  EXPECT_EQ(s.events.back(), MissionEvent{event::Success{}});
}

TEST(MissionFuelLine, HeatCoolsSlowlyWithoutTheFlame) {
  FuelPlay p;
  p.on_foot = true;
  p.walker = p.state().tanker.position;
  p.state().heat = 0.5f;
  p.tick(false, 1.0f);
  // Cooling takes 0.02 per second: 0.5 - 0.02 = 0.48. From 0.01 the same second would give -0.01,
  // so the heat is held at 0.
  EXPECT_FLOAT_EQ(p.state().heat, 0.48f);
  p.state().heat = 0.01f;
  p.tick(false, 1.0f);
  EXPECT_EQ(p.state().heat, 0.0f);
}

TEST(MissionFuelLine, HintFollowsTheRiderStation) {
  struct Case {
    float ahead;  // m along the road from the tanker
    uint8_t hint;
    const char* label;
  };
  const Case cases[] = {
      {60.0f, 1, "Ease off: let it catch your flame"},
      {5.0f, 0, "Overtake the tanker, then stay ahead"},
      {-200.0f, 0, "Overtake the tanker, then stay ahead"},
  };
  for (const Case& k : cases) {
    FuelPlay p;
    p.on_foot = true;
    // On foot the walker's station along the road is used. With dt 0 the tanker stays put, so the
    // offset is still exact when the hint is chosen; 5 m ahead is not enough to count as having
    // overtaken.
    p.walker = p.road.point_at(p.state().tanker.station + k.ahead).position;
    p.tick(false, 0.0f);
    EXPECT_EQ(p.state().hint, k.hint) << k.ahead;
    EXPECT_EQ(std::get<objective::Point>(p.run.objectives(p.world)[1]).label, k.label);
  }
}

TEST(MissionFuelLine, RammingTheTankerCrashesTheBikeOnce) {
  FuelPlay p;
  const actors::RoadRunner& t = p.state().tanker;
  p.bike = Bike::create({t.position.x + 2.0f, t.position.y, t.position.z}, t.heading + 1.0f);
  p.bike.speed = 80.0f;
  RunStep s = p.tick();
  // Fifteen off the starting 100 leaves 85. The crash timer reads a full 2 s after the tick, so
  // the update that sets it does not count it down as well; the next tick finds the bike crashed
  // and skips the ram.
  EXPECT_EQ(of_kind<event::Hurt>(s), std::vector<event::Hurt>{{15.0f}});
  EXPECT_EQ(p.run.health, 85.0f);
  EXPECT_EQ(p.bike.crash_timer, 2.0f);
  EXPECT_FALSE(p.bike.boosting);

  // Lying crashed beside it hurts no more.
  s = p.tick();
  EXPECT_TRUE(of_kind<event::Hurt>(s).empty());
  EXPECT_EQ(p.run.health, 85.0f);

  // On foot the tanker never rams.
  FuelPlay q;
  q.on_foot = true;
  q.bike.position = q.state().tanker.position;
  q.walker = q.bike.position;
  EXPECT_TRUE(of_kind<event::Hurt>(q.tick()).empty());
}

TEST(MissionFuelLine, TankerAtTheDepotFailsTheRun) {
  const float length = base_world().road(world::RoadId::South).length();
  struct Case {
    float station;
    bool fails;
  };
  const Case cases[] = {{length - 1.5f, false}, {length - 0.9f, true}, {length, true}};
  for (const Case& k : cases) {
    FuelPlay p;
    p.on_foot = true;
    p.state().tanker.station = k.station;
    const RunStep s = p.tick(false, 0.0f);
    EXPECT_EQ(of_kind<event::Failure>(s).size(), k.fails ? 1u : 0u) << k.station;
    if (k.fails) {
      EXPECT_EQ(of_kind<event::Failure>(s)[0].reason, "The tanker reached the Jackal depot");
    }
    const auto depot = std::get<objective::Depot>(p.run.objectives(p.world)[2]);
    EXPECT_EQ(depot.remaining, std::max(length - k.station, 0.0f));
    EXPECT_EQ(depot.target, p.road.points.back());
  }
  // Driven past the end, the remaining distance stays at 0.
  FuelPlay p;
  p.state().tanker.station = length + 50.0f;
  EXPECT_EQ(std::get<objective::Depot>(p.run.objectives(p.world)[2]).remaining, 0.0f);
}

TEST(MissionFuelLine, TankerDrivesTowardItsCruisingSpeed) {
  FuelPlay p;
  p.on_foot = true;
  p.walker = p.road.point_at(0.0f).position;
  for (int i = 0; i < 60 * 30; ++i) p.tick();
  EXPECT_GT(p.state().tanker.speed, 140.0f);
  EXPECT_LE(p.state().tanker.speed, 150.0f);
  EXPECT_GT(p.state().tanker.station, 1200.0f + 3000.0f);
  const Objective gauge = objective::Gauge{0.0f, "Tanker heat"};
  EXPECT_EQ(p.run.objectives(p.world)[0], gauge);
}

// ---- fallbacks ----

TEST(MissionMidFallback, EmptyWorldStillRuns) {
  for (Mission m : {Mission::TheGap, Mission::Sandwall, Mission::OldSol, Mission::FuelLine}) {
    world::World w;
    mission::Run run = mission::Run::create(m, Options{}, w);
    Bike bike = Bike::create({}, 0.0f);
    for (int i = 0; i < 3; ++i) run.update(w, bike, {}, true, true, kDt);
    EXPECT_FALSE(run.objectives(w).empty() && m != Mission::TheGap) << story::name(m);
  }
  // No roads: the tanker already stands at the depot.
  world::World w;
  mission::Run run = mission::Run::create(Mission::FuelLine, Options{}, w);
  Bike bike = Bike::create({}, 0.0f);
  const RunStep s = run.update(w, bike, {}, true, false, kDt);
  // A road of length 0 puts the tanker at its end at once, so the run fails on the first tick, and
  // the remaining distance is 0 and not negative.
  EXPECT_EQ(of_kind<event::Failure>(s).size(), 1u);
  EXPECT_EQ(std::get<objective::Depot>(run.objectives(w)[2]).remaining, 0.0f);
}

}  // namespace
}  // namespace mission_mid_test
}  // namespace app::mission
