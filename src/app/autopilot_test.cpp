#include "app/autopilot.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <numbers>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include <gtest/gtest.h>

#include "app/actors.h"
#include "app/app.h"
#include "app/mission.h"
#include "app/save.h"
#include "world/layout.h"
#include "world/records.h"
#include "world/story.h"
#include "world/test_world.h"

namespace autopilot_test {

namespace {

using app::Autopilot;
using app::BotGoal;
using app::BotMode;
using app::RideInput;
using app::Session;
using story::Mission;
using vector::Vector;
namespace ms = app::mission;
namespace actors = app::actors;

constexpr float kDt = 1.0f / 60.0f;
constexpr float kPi = std::numbers::pi_v<float>;

world::Prop prop_at(float x, float y, float radius) {
  world::Prop p;
  p.x = x;
  p.y = y;
  p.radius = radius;
  p.height = 3.0f;
  p.kind = world::PropKind::Rock;
  return p;
}

// An empty desert with the given props, the bike standing at the origin facing +x.
Session bare(std::vector<world::Prop> props = {}, bool indexed = false) {
  Session s;
  s.world.props = std::move(props);
  if (indexed) s.world.reindex();
  s.bike = app::Bike::create({0, 0, 0}, 0.0f);
  s.walker = app::Walker{{0, 0, 0}, 0.0f, 0.0f};
  s.camera = app::ChaseCamera::create({0, 0, 0}, 0.0f);
  s.phase = 1;
  return s;
}

BotGoal ride_to(Vector p, float speed) { return {BotMode::Ride, false, p, speed}; }

// Nothing held or pressed but, when asked, the dialogue skip.
bool neutral_but(const RideInput& in, bool skip) {
  return in.move_x == 0 && in.move_y == 0 && in.camera_x == 0 && in.camera_y == 0 &&
         in.throttle == 0 && in.brake == 0 && in.roll == 2 && !in.boost && !in.sprint &&
         !in.interact && !in.interact_key && !in.next_line && in.skip_line == skip &&
         !in.radio_next && !in.drift && !in.fire;
}

// ---- the controller ----

TEST(AutopilotRide, AGoalStraightAheadAtRestGetsFullThrottle) {
  const Session s = bare();
  Autopilot bot;
  const RideInput in = bot.act(s, ride_to({10, 0, 0}, 300));
  EXPECT_EQ(in.move_x, 0.0f);
  EXPECT_EQ(in.throttle, 1.0f);
  EXPECT_EQ(in.brake, 0.0f);
  EXPECT_FALSE(in.boost);
  EXPECT_EQ(in.roll, 2);
}

TEST(AutopilotRide, SteeringFollowsTheAngleToTheAim) {
  struct Case {
    Vector point;
    float move_x;
  };
  const Case cases[] = {
      {{0, 100, 0}, -1.0f},                             // 90 degrees left, clamped from -4.71
      {{0, -100, 0}, 1.0f},                             // 90 degrees right
      {{100, 10, 0}, -3.0f * std::atan2(10.0f, 100.0f)},  // a little left
      {{-100, 0, 0}, 1.0f},                             // behind wraps to -pi: turn right
  };
  for (const Case& c : cases) {
    const Session s = bare();
    Autopilot bot;
    EXPECT_NEAR(bot.act(s, ride_to(c.point, 300)).move_x, c.move_x, 1e-5f)
        << c.point.x << ", " << c.point.y;
  }
}

TEST(AutopilotRide, SwervesOneAndAHalfClearancesBesideAProp) {
  // A prop of radius 2, 30 m ahead and 1 m right of the path to an aim 100 m ahead: the
  // aim moves to 30 m ahead and 1 - 1.6 x 5.9 = -8.44 m to the side, to the left.
  for (const bool indexed : {false, true}) {
    Session s = bare({prop_at(30, -1, 2)}, indexed);
    s.bike.speed = 50.0f;  // looks 105 m ahead
    Autopilot bot;
    const RideInput in = bot.act(s, ride_to({100, 0, 0}, 300));
    EXPECT_NEAR(in.move_x, -3.0f * std::atan2(8.44f, 30.0f), 1e-4f) << "indexed " << indexed;
  }
}

TEST(AutopilotRide, IgnoresPropsOutOfTheWay) {
  world::Prop palm = prop_at(30, 0, 2);
  palm.kind = world::PropKind::Palm;
  const std::vector<world::Prop> cases[] = {
      {prop_at(30, -6, 2)},   // beside the clearance of 5.9
      {prop_at(-5, 0, 2)},    // behind the bike
      {prop_at(120, 0, 2)},   // beyond the aim
      {palm},                 // a kind that never blocks
  };
  for (const auto& props : cases) {
    const Session s = bare(props, true);
    Autopilot bot;
    EXPECT_EQ(bot.act(s, ride_to({100, 0, 0}, 300)).move_x, 0.0f) << props[0].x << ", " << props[0].y;
  }
}

TEST(AutopilotRide, SwervesAroundTheNearestOfTwoProps) {
  Session s = bare({prop_at(60, 1, 2), prop_at(30, -1, 2)});
  s.bike.speed = 50.0f;
  Autopilot bot;
  EXPECT_NEAR(bot.act(s, ride_to({100, 0, 0}, 300)).move_x, -3.0f * std::atan2(8.44f, 30.0f), 1e-4f);
}

TEST(AutopilotRide, SwervesAroundCrawlerMinesInTheCrawlerMissionOnly) {
  for (const bool crawler_mission : {false, true}) {
    Session s = bare();
    ms::Run run;
    if (crawler_mission) {
      ms::Actors::Bonegrinder fight;
      fight.crawler = actors::Crawler::create({5000, 5000, 0}, 900);
      fight.crawler.mines.push_back({30, 1, 0});
      run.actors.state = fight;
      run.mission = Mission::Bonegrinder;
    }
    s.run = run;
    s.bike.speed = 50.0f;
    Autopilot bot;
    // A mine 1 m left of the path, clearance 3 + 3.9: the aim moves 1.6 x 6.9 - 1 to the right.
    const float aim_right = crawler_mission ? 1.6f * 6.9f - 1.0f : 0.0f;
    EXPECT_NEAR(bot.act(s, ride_to({100, 0, 0}, 300)).move_x,
                3.0f * std::atan2(aim_right, 30.0f), 1e-4f)
        << "crawler mission " << crawler_mission;
  }
}

TEST(AutopilotRide, FollowsARouteAndReplansOnlyWhenTheGoalMoves) {
  Session s = Session::free_roam(world::built_for_tests().clone());
  const Vector far = layout::observatory(s.world);
  Autopilot bot;
  bot.act(s, ride_to(far, 300));
  ASSERT_TRUE(bot.has_route);
  ASSERT_FALSE(bot.route.empty());
  EXPECT_EQ(bot.route_target, far);
  const std::vector<Vector> planned = bot.route;
  const std::size_t index = bot.route_index;

  bot.act(s, ride_to(far + Vector{20, 0, 0}, 300));
  EXPECT_EQ(bot.route, planned);
  EXPECT_EQ(bot.route_target, far);
  EXPECT_GE(bot.route_index, index);

  const Vector moved = far + Vector{0, 40, 0};
  bot.act(s, ride_to(moved, 300));
  EXPECT_EQ(bot.route_target, moved);
}

TEST(AutopilotRide, GoesStraightToAPointNearAndOffTheRoads) {
  Session s = Session::free_roam(world::built_for_tests().clone());
  const Vector flats = layout::crawler_center(s.world);
  ASSERT_GT(s.world.nearest_road(flats).distance, 60.0f);
  Autopilot bot;
  s.bike.position = flats + Vector{-2400, 0, 0};
  s.bike.heading = 0.3f;
  const RideInput near = bot.act(s, ride_to(flats, 300));
  EXPECT_FALSE(bot.has_route);
  EXPECT_NEAR(near.move_x, 0.9f, 1e-5f);  // straight at the point, 0.3 rad to the right
  s.bike.position = flats + Vector{-2600, 0, 0};
  bot.act(s, ride_to(flats, 300));
  EXPECT_TRUE(bot.has_route);  // beyond 2500 m it follows the roads
}

TEST(AutopilotRide, ThrottleAndBrakeHoldTheTargetSpeed) {
  struct Case {
    float speed;
    float goal;
    float throttle;
    float brake;
  };
  const Case cases[] = {
      {0, 300, 1, 0},
      {298.5f, 300, 0.4f, 0},
      {300, 300, 0, 0},
      {308, 300, 0, 0},            // within the 8 m/s band
      {320, 300, 0, 0.5f},         // (320 - 300) / 40
      {100, 20, 0, 1},             // clamped at 1
      {21.6f, 20, 0, 0.2f},        // just above the 1.5 m/s band, at least 0.2
  };
  for (const Case& c : cases) {
    Session s = bare();
    s.bike.speed = c.speed;
    Autopilot bot;
    const RideInput in = bot.act(s, ride_to({1000, 0, 0}, c.goal));
    EXPECT_FLOAT_EQ(in.throttle, c.throttle) << c.speed << " toward " << c.goal;
    EXPECT_FLOAT_EQ(in.brake, c.brake) << c.speed << " toward " << c.goal;
  }
}

TEST(AutopilotRide, CornersLimitTheSpeed) {
  // Aim 100 m away at 0.5 rad: the circle through it allows sqrt(100 / (2 sin 0.5) x 110).
  Session s = bare();
  const float limit = std::sqrt(100.0f / (2.0f * std::sin(0.5f)) * 110.0f);
  s.bike.speed = limit + 20.0f;
  Autopilot bot;
  const RideInput in = bot.act(s, ride_to({100 * std::cos(0.5f), 100 * std::sin(0.5f), 0}, 300));
  EXPECT_EQ(in.throttle, 0.0f);
  EXPECT_NEAR(in.brake, 0.5f, 1e-4f);
  // Never below 12 m/s: at 5 m/s a hairpin still gets full throttle.
  s.bike.speed = 5.0f;
  EXPECT_EQ(bot.act(s, ride_to({-1, 2, 0}, 300)).throttle, 1.0f);
}

TEST(AutopilotRide, BoostsByGroundSpeedAndHeat) {
  struct Case {
    uint8_t ground;
    float goal;
    float speed;
    float heat;
    bool boosting;
    bool overheated;
    bool boost;
  };
  const Case cases[] = {
      {3, 300, 180, 0, false, false, true},    // sand, straight, cool engine
      {3, 105, 180, 0, false, false, false},   // sand needs a goal above 105
      {3, 300, 70, 0, false, false, false},    // and a speed above 70
      {2, 300, 127, 0, false, false, true},    // flats
      {2, 185, 200, 0, false, false, false},
      {0, 300, 141, 0, false, false, true},    // road
      {1, 205, 200, 0, false, false, false},
      {1, 300, 140, 0, false, false, false},
      {0, 300, 200, 0.3f, false, false, false},  // too hot to start
      {0, 300, 200, 0.9f, true, false, true},    // but a boost under way goes on
      {0, 300, 200, 0.1f, false, true, false},   // overheated
  };
  for (const Case& c : cases) {
    Session s = bare();
    s.bike.ground = c.ground;
    s.bike.speed = c.speed;
    s.bike.heat = c.heat;
    s.bike.boosting = c.boosting;
    s.bike.overheated = c.overheated;
    Autopilot bot;
    EXPECT_EQ(bot.act(s, ride_to({2000, 0, 0}, c.goal)).boost, c.boost)
        << int(c.ground) << " " << c.goal << " " << c.speed << " " << c.heat;
  }
  // Not while turning.
  Session s = bare();
  s.bike.ground = 3;
  s.bike.speed = 180;
  Autopilot bot;
  EXPECT_FALSE(bot.act(s, ride_to({2000, 250, 0}, 300)).boost);
}

TEST(AutopilotRide, GettingOffBrakesThenPressesTheKeyEveryQuarterSecond) {
  for (const BotMode mode : {BotMode::Walk, BotMode::Dismount}) {
    Session s = bare();
    s.bike.speed = 20.0f;
    Autopilot bot;
    const BotGoal goal{mode, false, {50, 0, 0}, 0};
    RideInput in = bot.act(s, goal);
    EXPECT_EQ(in.brake, 1.0f);
    EXPECT_FALSE(in.interact_key);

    s.bike.speed = 5.0f;
    std::vector<int> presses;
    for (int tick = 0; tick < 60; ++tick) {
      bot.press_timer = std::max(bot.press_timer - kDt, 0.0f);
      in = bot.act(s, goal);
      EXPECT_EQ(in.brake, 0.0f);
      if (in.interact_key) presses.push_back(tick);
    }
    ASSERT_GE(presses.size(), 3u);
    EXPECT_EQ(presses[0], 0);
    for (std::size_t i = 1; i < presses.size(); ++i) {
      EXPECT_GE((presses[i] - presses[i - 1]) * kDt, 0.25f - 1e-4f);
      EXPECT_LE(presses[i] - presses[i - 1], 16);
    }
  }
}

TEST(AutopilotRide, StoppingBrakesOnlyWhileMoving) {
  for (const BotMode mode : {BotMode::Mount, BotMode::Stop}) {
    Session s = bare();
    Autopilot bot;
    s.bike.speed = 30.0f;
    EXPECT_EQ(bot.act(s, {mode, false, {50, 0, 0}, 0}).brake, 1.0f);
    s.bike.speed = 0.5f;
    EXPECT_TRUE(neutral_but(bot.act(s, {mode, false, {50, 0, 0}, 0}), false));
  }
}

// ---- on foot ----

TEST(AutopilotWalk, WalksInTheCameraFrameAndSprints) {
  for (const float yaw : {0.0f, 0.7f, -2.0f, kPi}) {
    Session s = bare();
    s.on_foot = true;
    s.camera.yaw = yaw;
    Autopilot bot;
    const RideInput in = bot.act(s, {BotMode::Walk, false, {0, 30, 0}, 0});
    EXPECT_TRUE(in.sprint);
    // The walker's own rule turns the stick back into the world direction (0, 1).
    const float c = std::cos(yaw), sn = std::sin(yaw);
    EXPECT_NEAR(c * in.move_y + sn * in.move_x, 0.0f, 1e-5f) << yaw;
    EXPECT_NEAR(sn * in.move_y - c * in.move_x, 1.0f, 1e-5f) << yaw;
  }
}

TEST(AutopilotWalk, InteractsOnArrivalAndStandsAtThePoint) {
  Session s = bare();
  s.on_foot = true;
  Autopilot bot;
  // 2 m away with interact: press, then wait for the timer.
  EXPECT_TRUE(bot.act(s, {BotMode::Walk, true, {2, 0, 0}, 0}).interact);
  EXPECT_FALSE(bot.act(s, {BotMode::Walk, true, {2, 0, 0}, 0}).interact);
  // 2 m away without interact: keep walking; 0.3 m away: stand.
  EXPECT_TRUE(bot.act(s, {BotMode::Walk, false, {2, 0, 0}, 0}).sprint);
  EXPECT_TRUE(neutral_but(bot.act(s, {BotMode::Walk, false, {0.3f, 0, 0}, 0}), false));
  EXPECT_TRUE(neutral_but(bot.act(s, {BotMode::Stop, false, {20, 0, 0}, 0}), false));
  EXPECT_TRUE(neutral_but(bot.act(s, {BotMode::Dismount, false, {20, 0, 0}, 0}), false));
}

TEST(AutopilotWalk, RideAndMountWalkBackToTheBikeAndGetOn) {
  for (const BotMode mode : {BotMode::Ride, BotMode::Mount}) {
    Session s = bare();
    s.on_foot = true;
    s.walker.position = {-10, 0, 0};
    Autopilot bot;
    RideInput in = bot.act(s, {mode, false, {500, 0, 0}, 300});
    EXPECT_FALSE(in.sprint);
    EXPECT_FALSE(in.interact);
    EXPECT_NEAR(in.move_y, 1.0f, 1e-5f);  // the camera looks along +x
    s.walker.position = {-2.5f, 0, 0};
    in = bot.act(s, {mode, false, {500, 0, 0}, 300});
    EXPECT_TRUE(in.interact);
    EXPECT_EQ(in.move_y, 0.0f);
  }
}

// ---- per tick ----

TEST(AutopilotInput, SkipsDialogueEveryTwentiethOfASecondWithoutRiding) {
  Session s = bare();
  s.dialogue.emplace_back("Hold on.", story::Cast::Ottilie);
  Autopilot bot;
  std::vector<int> presses;
  for (int tick = 0; tick < 60; ++tick) {
    const RideInput in = bot.input(s, kDt);
    EXPECT_TRUE(neutral_but(in, in.skip_line)) << tick;
    if (in.skip_line) presses.push_back(tick);
  }
  ASSERT_GE(presses.size(), 12u);
  for (std::size_t i = 1; i < presses.size(); ++i) {
    EXPECT_GE((presses[i] - presses[i - 1]) * kDt, 0.05f - 1e-4f);
    EXPECT_LE(presses[i] - presses[i - 1], 4);
  }
  // The briefing and debrief phases skip too, even with an empty queue.
  for (const uint8_t phase : {0, 2}) {
    Session b = bare();
    b.phase = phase;
    Autopilot fresh;
    EXPECT_TRUE(neutral_but(fresh.input(b, kDt), true));
  }
}

TEST(AutopilotInput, WithoutAMissionItBrakesToAStop) {
  Session s = bare();
  s.bike.speed = 50.0f;
  Autopilot bot;
  const RideInput in = bot.input(s, kDt);
  EXPECT_EQ(in.brake, 1.0f);
  EXPECT_EQ(in.throttle, 0.0f);
  EXPECT_FALSE(in.fire);
}

// A Jackal tail run in the bare desert with the given raiders around the bike.
Session jackal_tail(std::vector<actors::Raider> raiders, uint8_t gun) {
  Session s = bare();
  ms::Actors::JackalTail tail;
  tail.raiders = std::move(raiders);
  tail.convoy = true;
  ms::Run run;
  run.actors.state = tail;
  run.mission = Mission::JackalTail;
  s.run = run;
  s.weapons.gun = gun;
  s.bike.speed = 100.0f;
  return s;
}

actors::Raider raider_at(float x, float y, uint8_t kind = actors::raider_kind::chaser) {
  actors::Raider r;
  r.position = {x, y, 0};
  r.kind = kind;
  r.speed = 100;
  return r;
}

TEST(AutopilotInput, FiresAtARaiderInSights) {
  struct Case {
    Vector at;
    uint8_t gun;
    bool down;
    bool fire;
  };
  const Case cases[] = {
      {{100, 0, 0}, 2, false, true},
      {{100, 0, 0}, app::weapons::kNoGun, false, false},
      {{100, 0, 0}, 2, true, false},
      {{100, 15, 0}, 2, false, false},   // 0.15 rad off the heading
      {{255, 0, 0}, 2, false, true},
      {{265, 0, 0}, 2, false, false},    // beyond 260 m
  };
  for (const Case& c : cases) {
    actors::Raider r = raider_at(c.at.x, c.at.y, actors::raider_kind::convoy);
    r.down = c.down;
    const Session s = jackal_tail({r}, c.gun);
    Autopilot bot;
    EXPECT_EQ(bot.input(s, kDt).fire, c.fire) << c.at.x << ", " << c.at.y << " gun " << int(c.gun);
  }
}

TEST(AutopilotInput, RollsAwayFromARaiderAlongside) {
  struct Case {
    Vector at;
    float ram_cooldown;
    float roll_clock;
    uint8_t roll;
  };
  const Case cases[] = {
      {{2, -3, 0}, 0, 0, 0},     // on the right: roll left
      {{2, 3, 0}, 0, 0, 1},      // on the left: roll right
      {{5, 0, 0}, 0, 0, 1},      // straight ahead: right
      {{-0.9f, -3, 0}, 0, 0, 0}, // less than 1 m behind still counts
      {{-2, -3, 0}, 0, 0, 2},    // behind
      {{6, -6, 0}, 0, 0, 2},     // 8.5 m away
      {{2, -3, 0}, 0.5f, 0, 2},  // has rammed lately
      {{2, -3, 0}, 0, 0.3f, 2},  // the roll recharges
  };
  for (const Case& c : cases) {
    actors::Raider r = raider_at(c.at.x, c.at.y);
    r.ram_cooldown = c.ram_cooldown;
    Session s = jackal_tail({r}, app::weapons::kNoGun);
    s.bike.roll_clock = c.roll_clock;
    Autopilot bot;
    EXPECT_EQ(bot.input(s, kDt).roll, c.roll) << c.at.x << ", " << c.at.y;
  }
}

TEST(AutopilotInput, AWalkerNeverFires) {
  Session s = jackal_tail({raider_at(100, 0, actors::raider_kind::convoy)}, 2);
  s.on_foot = true;
  s.walker.position = {-30, 0, 0};
  Autopilot bot;
  EXPECT_FALSE(bot.input(s, kDt).fire);
}

TEST(AutopilotInput, TheJackalTailRidesAtTheConvoy) {
  Session s = jackal_tail({raider_at(100, 50, actors::raider_kind::convoy)}, 2);
  Autopilot bot;
  EXPECT_LT(bot.input(s, kDt).move_x, 0.0f);  // the convoy rider is to the left
}

// ---- stealth ----

TEST(AutopilotStealth, BlockedTestsMetreStepsWithoutTheStart) {
  struct Case {
    Vector from;
    Vector to;
    bool blocked;
  };
  // One small prop at the origin: bodies of radius 0.6 touch it within 0.7 m.
  const Session s = bare({prop_at(0, 0, 0.1f)}, true);
  const Case cases[] = {
      {{0.5f, 0, 0}, {0.9f, 0, 0}, false},  // 0.4 m apart: only the end is tested
      {{0.9f, 0, 0}, {0.5f, 0, 0}, true},
      {{-5, 0.5f, 0}, {5, 0.5f, 0}, true},  // passes the prop
      {{-5, 1, 0}, {5, 1, 0}, false},
      {{3, 3, 0}, {3, 3, 0}, false},        // no length
  };
  for (const Case& c : cases) {
    EXPECT_EQ(app::blocked(s.world, c.from, c.to), c.blocked)
        << c.from.x << "," << c.from.y << " -> " << c.to.x << "," << c.to.y;
  }
}

TEST(AutopilotStealth, WaypointsGoStraightToTheGateOrRoundTheProps) {
  const world::World& w = world::built_for_tests();
  Session den = Session::mission(w.clone(), Mission::DenOfJackals);
  const world::World& camp = den.world;
  const Vector c = layout::camp_center(camp);
  // Open ground: straight on.
  const Vector from{c.x - 400, c.y - 300, c.z};
  const Vector to{c.x - 300, c.y - 300, c.z};
  ASSERT_FALSE(app::blocked(camp, from, to));
  EXPECT_EQ(app::stealth_waypoint(camp, from, to), to);
  // Outside the wall with the way blocked: the gate, then into the camp.
  const Vector outside{c.x + 200, c.y, c.z};
  ASSERT_TRUE(app::blocked(camp, outside, layout::camp_key(camp)));
  EXPECT_EQ(app::stealth_waypoint(camp, outside, layout::camp_key(camp)),
            (Vector{c.x - 132, c.y, c.z}));
  const Vector at_gate{c.x - 131, c.y + 1, c.z};
  const Vector block{c.x - 80, c.y - 14, c.z};
  ASSERT_TRUE(app::blocked(camp, at_gate, block));
  EXPECT_EQ(app::stealth_waypoint(camp, at_gate, block),
            (Vector{c.x - 110, c.y, c.z}));
  // Inside: a free step of 8 m, the one nearest the target.
  const Vector inside{c.x - 30, c.y + 8, c.z};  // beside the block at (-26, 8)
  const Vector target{c.x - 20, c.y + 8, c.z};
  ASSERT_TRUE(app::blocked(camp, inside, target));
  const Vector step = app::stealth_waypoint(camp, inside, target);
  EXPECT_NEAR(std::hypot(step.x - inside.x, step.y - inside.y), 8.0f, 1e-4f);
  EXPECT_FALSE(camp.obstacle_at(step, 0.8f));
  EXPECT_FALSE(app::blocked(camp, inside, step));
}

// A Den of Jackals session in play with the walker outside the camp and one searchlight.
Session den_with(const actors::Searchlight& light) {
  Session s = Session::mission(world::built_for_tests().clone(), Mission::DenOfJackals);
  s.dialogue.clear();
  s.phase = 1;
  auto& den = std::get<ms::Actors::DenOfJackals>(s.run->actors.state);
  den.searchlights = {light};
  return s;
}

TEST(AutopilotStealth, WalksOnWhenTheLightsLookAwayAndWaitsWhileTheyCover) {
  Session probe = den_with({});
  const Vector w = probe.walker.position;
  const Vector goal = app::stealth_waypoint(probe.world, w, layout::camp_key(probe.world));
  const float n = std::hypot(goal.x - w.x, goal.y - w.y);
  const Vector u{(goal.x - w.x) / n, (goal.y - w.y) / n, 0};
  const Vector r{u.y, -u.x, 0};
  // A mast 30 m to the side of the path, abreast of its sixth point.
  actors::Searchlight light;
  light.position = w + u * 25.0f + r * 30.0f;
  light.period = 7.0f;
  const float toward_path = std::atan2(-r.y, -r.x);

  light.base = toward_path + kPi;  // looking away
  Session away = den_with(light);
  Autopilot bot;
  RideInput in = bot.input(away, kDt);
  EXPECT_TRUE(in.sprint);
  EXPECT_EQ(bot.hide_timer, 0.0f);

  light.base = toward_path;  // over the path ahead, not on the walker
  Session covered = den_with(light);
  ASSERT_FALSE(light.sees(w, 0.0f, covered.world));
  Autopilot waiting;
  int still = 0;
  for (; still < 800; ++still) {
    in = waiting.input(covered, kDt);
    if (in.sprint) break;
    EXPECT_TRUE(neutral_but(in, false));
  }
  EXPECT_NEAR(still * kDt, 12.0f, 2 * kDt);
  EXPECT_EQ(waiting.hide_timer, 0.0f);

  // A light already on the walker: go regardless.
  light.position = w + r * 20.0f;
  light.base = toward_path;
  Session seen = den_with(light);
  ASSERT_TRUE(light.sees(w, 0.0f, seen.world));
  Autopilot caught;
  EXPECT_TRUE(caught.input(seen, kDt).sprint);
}

TEST(AutopilotStealth, GetsOffTheBikeBeforeTheCamp) {
  Session s = den_with({});
  s.on_foot = false;
  s.bike.speed = 30.0f;
  Autopilot bot;
  EXPECT_EQ(bot.input(s, kDt).brake, 1.0f);
}

// ---- helpers ----

TEST(AutopilotTargets, ObjectiveTargetIsTheFirstPointOrInteraction) {
  Session none = bare();
  EXPECT_FALSE(app::objective_target(none));
  const Session crash = Session::mission(world::built_for_tests().clone(), Mission::CrashSite);
  EXPECT_EQ(app::objective_target(crash), layout::crash_wreck(crash.world));
  const Session pump = Session::mission(world::built_for_tests().clone(), Mission::LastPump);
  EXPECT_EQ(app::objective_target(pump), layout::town_npcs(pump.world)[0].position);
}

TEST(AutopilotTargets, TravelSlowsNearThePointAndWalksBackToTheBike) {
  Session s = bare();
  Autopilot bot;
  s.bike.speed = 30.0f;
  // 50 m away: 0.3 x 50 = 15, at least 20 m/s, so brake from 30.
  EXPECT_GT(bot.travel(s, {50, 0, 0}, kDt).brake, 0.0f);
  s.on_foot = true;
  s.walker.position = {0, -20, 0};
  const RideInput in = bot.travel(s, {5000, 0, 0}, kDt);
  EXPECT_FALSE(in.sprint);
  EXPECT_GT(in.move_x * in.move_x + in.move_y * in.move_y, 0.99f);
}

// ---- whole missions through the app ----

using app::App;
using app::AppEvents;
namespace ae = app::app_event;

// A save in which the mission's prerequisites, and theirs, are done. The camp and what
// follows it also need one of the two side missions: the Vex duel is taken.
app::Save save_before(Mission m) {
  app::Save save;
  for (const Mission p : story::kMissions) {
    const bool needed = story::after(m, p) ||
                        (p == Mission::VexDuel && (m == Mission::DenOfJackals ||
                                                   story::after(m, Mission::DenOfJackals)));
    if (needed) save.complete(p);
  }
  return save;
}

struct Outcome {
  bool done = false;
  bool failed = false;
  int ticks = 0;
};

// One line of the play's state; the mission tests print one a second when BOT_TRACE is set.
void trace(const App& app, int tick) {
  const Session& s = app.session;
  std::fprintf(stderr, "t%6d ph%d foot%d bike(%.1f,%.1f) h%.2f v%.1f g%d heat%.2f cr%.2f walker(%.1f,%.1f) hp%.1f",
               tick, s.phase, s.on_foot, s.bike.position.x, s.bike.position.y, s.bike.heading,
               s.bike.speed, s.bike.ground, s.bike.heat, s.bike.crash_timer, s.walker.position.x,
               s.walker.position.y, s.health());
  if (const auto target = app::objective_target(s)) std::fprintf(stderr, " obj(%.1f,%.1f)", target->x, target->y);
  std::fprintf(stderr, "\n");
}

Outcome play(App& app, Mission m, int budget) {
  Autopilot bot;
  const bool tracing = std::getenv("BOT_TRACE") != nullptr;
  for (int tick = 0; tick < budget; ++tick) {
    const RideInput in = bot.input(app.session, kDt);
    const AppEvents events = app.update({}, in, kDt);
    if (tracing && tick % 60 == 0) trace(app, tick);
    for (const app::AppEvent& e : events) {
      if (const auto* d = std::get_if<ae::MissionDone>(&e); d && d->mission == m) return {true, false, tick + 1};
      if (const auto* f = std::get_if<ae::MissionFailed>(&e); f && f->mission == m) {
        if (tracing) trace(app, tick);
        return {false, true, tick + 1};
      }
    }
  }
  return {false, false, budget};
}

// The whole story took 78243 ticks on its first green run.
constexpr int kStoryBudget = 98000;

struct MissionCase {
  Mission mission;
  int budget;  // ticks
};

class AutopilotMissions : public ::testing::TestWithParam<MissionCase> {};

TEST_P(AutopilotMissions, TheBotFinishesTheMissionWithinItsBudget) {
  const MissionCase c = GetParam();
  App app = App::create(save_before(c.mission), std::nullopt, world::built_for_tests().clone());
  AppEvents events;
  app.start_mission(c.mission, events);
  const Outcome out = play(app, c.mission, c.budget);
  std::fprintf(stderr, "%s: done %d failed %d after %d ticks (%s)\n",
               std::string(story::name(c.mission)).c_str(), out.done, out.failed, out.ticks,
               app.session.failure.value_or("").c_str());
  EXPECT_TRUE(out.done) << story::name(c.mission) << " failed " << out.failed << " after " << out.ticks
                        << " ticks: " << app.session.failure.value_or("");
}

// Budgets: the ticks of the first green run (in the comment) and about a quarter more.
INSTANTIATE_TEST_SUITE_P(
    Autopilot, AutopilotMissions,
    ::testing::Values(MissionCase{Mission::CrashSite, 4200},      // 3345
                      MissionCase{Mission::LastPump, 1300},       // 1027
                      MissionCase{Mission::FirstLight, 5700},     // 4590
                      MissionCase{Mission::JackalTail, 2500},     // 1984
                      MissionCase{Mission::TheGap, 2500},         // 1967
                      MissionCase{Mission::Sandwall, 4700},       // 3774
                      MissionCase{Mission::OldSol, 800},          // 647
                      MissionCase{Mission::FuelLine, 6300},       // 5068
                      MissionCase{Mission::VexDuel, 6800},        // 5444
                      MissionCase{Mission::DenOfJackals, 2800},   // 2262
                      MissionCase{Mission::Bonegrinder, 8200},    // 6557
                      MissionCase{Mission::LastBeacon, 6200}),    // 4928
    [](const ::testing::TestParamInfo<MissionCase>& info) {
      return std::string(story::name(info.param.mission));
    });

// From a new game the bot plays every mission in story order, riding from one mission's
// end to the next one's start, until the story is finished.
TEST(AutopilotStory, PlaysTheWholeStoryFromANewGame) {
  App app = App::create(app::Save{}, std::nullopt, world::built_for_tests().clone());
  const AppEvents started = app.select(app::Item(app::ItemKind::NewGame));
  ASSERT_TRUE(std::find(started.begin(), started.end(),
                        app::AppEvent{ae::MissionStarted{Mission::CrashSite}}) != started.end());
  Autopilot bot;
  std::vector<Mission> done;
  std::vector<int> at;
  bool finished = false;
  const bool tracing = std::getenv("BOT_TRACE") != nullptr;
  int tick = 0;
  for (; tick < kStoryBudget && !finished; ++tick) {
    const std::optional<Vector> next = app.next_start_position();
    const RideInput in = !app.session.run && next ? bot.travel(app.session, *next, kDt)
                                                  : bot.input(app.session, kDt);
    const AppEvents events = app.update({}, in, kDt);
    if (tracing && tick % 60 == 0) trace(app, tick);
    for (const app::AppEvent& e : events) {
      if (const auto* d = std::get_if<ae::MissionDone>(&e)) {
        done.push_back(d->mission);
        at.push_back(tick + 1);
      }
      if (const auto* f = std::get_if<ae::MissionFailed>(&e)) {
        FAIL() << story::name(f->mission) << " failed at tick " << tick << ": "
               << app.session.failure.value_or("");
      }
      if (std::holds_alternative<ae::StoryFinished>(e)) finished = true;
    }
  }
  for (std::size_t i = 0; i < done.size(); ++i) {
    std::fprintf(stderr, "%s done at tick %d\n", std::string(story::name(done[i])).c_str(), at[i]);
  }
  std::fprintf(stderr, "story: finished %d after %d ticks\n", finished, tick);
  EXPECT_TRUE(finished);
  EXPECT_EQ(done, std::vector<Mission>(story::kMissions.begin(), story::kMissions.end()));
  EXPECT_EQ(app.screen, app::Screen::Ending);
}

}  // namespace

}  // namespace autopilot_test
