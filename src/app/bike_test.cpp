#include "app/bike.h"

#include <cmath>
#include <numbers>
#include <ostream>
#include <vector>

#include <gtest/gtest.h>

#include "world/test_world.h"

#include "world/world.h"

namespace app {
void PrintTo(BikeEvent e, std::ostream* out) { *out << "BikeEvent(" << static_cast<int>(e) << ")"; }
}  // namespace app

namespace bike_test {

namespace {

using app::Bike;
using app::BikeEvent;
using app::BikeInput;
using vector::Vector;
using world::Prop;
using world::PropKind;
using world::World;

constexpr float kDt = 1.0f / 60.0f;
constexpr float kPi = std::numbers::pi_v<float>;
using Events = std::vector<BikeEvent>;

// A small yard: a paved straight road along y = 0 from x = -3000 to -1000 (30 m wide),
// sand off it, a chasm across the road at x -1700..-1600 and a ramp launching +x at
// x -2300..-2290. Props are appended per test.
const World& yard() {
  static const World w = [] {
    World y;
    y.roads.push_back(world::roads::new_line(world::RoadId::West, "Yard Road",
                                             world::track({{-3000, 0}, {-1000, 0}}), 30.0f));
    y.chasms = {{-1700.0f, -200.0f, -1600.0f, 200.0f, 140.0f}};
    y.ramps = {{-2300.0f, -10.0f, -2290.0f, 10.0f, {1, 0, 0}}};
    return y;
  }();
  return w;
}

World yard_with(std::vector<Prop> props) {
  World w = yard();
  for (const Prop& p : props) w.props.push_back(p);
  return w;
}

Prop rock(float x, float y, float radius) { return {x, y, 0, radius, 10.0f, 0, PropKind::Rock}; }

const World& dovr() { return world::built_for_tests(); }

BikeInput hold(float throttle) {
  BikeInput in;
  in.throttle = throttle;
  return in;
}

Bike moving(Vector at, float heading, float speed) {
  Bike b = Bike::create(at, heading);
  b.speed = speed;
  return b;
}

// Rides `ticks` steps, collecting the events.
Events ride_for(Bike& bike, const BikeInput& in, const World& w, int ticks) {
  Events all;
  for (int i = 0; i < ticks; ++i) {
    for (BikeEvent e : bike.ride(in, w, kDt)) all.push_back(e);
  }
  return all;
}

bool has(const Events& events, BikeEvent e) {
  for (BikeEvent x : events) {
    if (x == e) return true;
  }
  return false;
}

TEST(BikeCreate, StandsWithTheStandardRates) {
  const Bike b = Bike::create({1, 2, 3}, 0.5f);
  EXPECT_EQ(b.position, (Vector{1, 2, 3}));
  EXPECT_EQ(b.heading, 0.5f);
  EXPECT_EQ(b.boost_heat_rate, 0.125f);
  EXPECT_EQ(b.cool_rate, 0.25f);
  EXPECT_EQ(b.slide_cool_rate, 0.3f);
  EXPECT_EQ(b.overheat_release, 0.4f);
  EXPECT_EQ(b.speed, 0.0f);
  EXPECT_EQ(b.crash_timer, 0.0f);
  EXPECT_FALSE(b.rolling);
  EXPECT_TRUE(b.can_roll());
  EXPECT_EQ(b.roll_charge(), 1.0f);
}

// A prop ahead: at exactly 40 m/s the bike stops dead, just above it crashes.
TEST(BikeRide, PropStopsAtFortyAndCrashesAbove) {
  const World w = yard_with({rock(-1997.0f, 0.0f, 1.0f)});
  struct Case {
    float speed;
    bool crash;
  };
  for (const Case c : {Case{40.0f, false}, Case{40.01f, true}}) {
    SCOPED_TRACE(c.speed);
    Bike b = moving({-2000, 0, 0}, 0.0f, c.speed);
    const Events events = b.ride(hold(0.2f), w, kDt);  // 0.2 x 200 holds 40 m/s
    EXPECT_EQ(b.position.x, -2000.0f);
    if (c.crash) {
      EXPECT_EQ(events, Events{BikeEvent::Crashed});
      EXPECT_EQ(b.crash_timer, 2.0f);
      EXPECT_GT(b.speed, 40.0f);  // the skid happens while lying crashed
    } else {
      EXPECT_EQ(events, Events{});
      EXPECT_EQ(b.crash_timer, 0.0f);
      EXPECT_EQ(b.speed, 0.0f);
      EXPECT_EQ(b.side_speed, 0.0f);
    }
  }
}

TEST(BikeRide, CrashSkidsThenRecoversAfterTwoSeconds) {
  const World w = yard_with({rock(-1997.0f, 0.0f, 1.0f)});
  Bike b = moving({-2000, 0, 0}, 0.0f, 120.0f);
  ASSERT_EQ(b.ride(hold(1.0f), w, kDt), Events{BikeEvent::Crashed});
  const Vector crashed_at = b.position;
  const world::Recovery back = w.recovery_point(crashed_at, {1, 0, 0});

  int ticks = 0;
  Events events;
  while (events.empty() && ticks < 200) {
    const float before = b.speed;
    events = b.ride(hold(1.0f), w, kDt);  // the controls do nothing while crashed
    ++ticks;
    if (events.empty()) {
      EXPECT_LT(b.speed, before);
      EXPECT_EQ(b.position, crashed_at);
    }
  }
  EXPECT_EQ(events, Events{BikeEvent::Recovered});
  EXPECT_GE(ticks, 119);
  EXPECT_LE(ticks, 121);
  EXPECT_EQ(b.position, back.position);
  EXPECT_EQ(b.heading, back.heading);
  EXPECT_EQ(b.crash_timer, 0.0f);
  EXPECT_EQ(b.speed, 0.0f);
  EXPECT_EQ(b.engine_speed, 0.0f);
}

// Brake with throttle above 0.2 at more than 40 m/s is a drift; otherwise it brakes.
TEST(BikeRide, DriftAgainstBrake) {
  struct Case {
    float speed, throttle, brake;
    bool drift_key;
    bool drifting, braked;
  };
  const Case cases[] = {
      {50, 0.5f, 1.0f, false, true, false},
      {30, 0.5f, 1.0f, false, false, true},
      {50, 0.2f, 1.0f, false, false, true},  // throttle not above 0.2
      {50, 0.0f, 0.0f, true, true, false},   // the drift key alone
      {30, 0.0f, 0.0f, true, false, false},  // too slow to drift
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.speed << " m/s, throttle " << c.throttle << ", brake " << c.brake);
    Bike b = moving({-2000, 0, 0}, 0.0f, c.speed);
    BikeInput in = hold(c.throttle);
    in.brake = c.brake;
    in.drift = c.drift_key;
    b.ride(in, yard(), kDt);
    EXPECT_EQ(b.drifting, c.drifting);
    EXPECT_EQ(b.speed < 0.97f * c.speed, c.braked) << b.speed;
  }
}

TEST(BikeRide, DriftEndLeavesAShortGrace) {
  Bike b = moving({-2000, 0, 0}, 0.0f, 80.0f);
  BikeInput in = hold(1.0f);
  in.drift = true;
  b.ride(in, yard(), kDt);
  ASSERT_TRUE(b.drifting);
  EXPECT_EQ(b.drift_grace, 0.0f);
  b.ride(hold(1.0f), yard(), kDt);
  EXPECT_FALSE(b.drifting);
  EXPECT_FLOAT_EQ(b.drift_grace, 0.4f - kDt);
}

TEST(BikeRide, BrakeAtStandstillReversesWithMirroredSteering) {
  Bike b = moving({-2000, 0, 0}, 0.0f, 0.0f);
  BikeInput back;
  back.brake = 1.0f;
  ride_for(b, back, yard(), 600);
  EXPECT_NEAR(b.speed, -12.0f, 0.02f);

  back.steer = 1.0f;
  b.ride(back, yard(), kDt);
  EXPECT_GT(b.yaw_rate, 0.0f);  // steering right while reversing turns the heading left

  Bike ahead = moving({-2000, 0, 0}, 0.0f, 12.0f);
  BikeInput right = hold(0.06f);
  right.steer = 1.0f;
  ahead.ride(right, yard(), kDt);
  EXPECT_LT(ahead.yaw_rate, 0.0f);
}

TEST(BikeRide, OverheatLocksTheBoostUntilTheEngineCools) {
  BikeInput boost;
  boost.boost = true;

  Bike b = moving({-2500, 0, 0}, 0.0f, 250.0f);
  b.heat = 0.999f;
  EXPECT_EQ(b.ride(boost, yard(), kDt), (Events{BikeEvent::BoostStarted, BikeEvent::Overheated}));
  EXPECT_TRUE(b.overheated);
  EXPECT_FALSE(b.boosting);
  EXPECT_EQ(b.heat, 1.0f);

  // Boost still held: full throttle, the normal top speed, and the engine cools.
  b.position = {-2500, 0, 0};
  const float speed = b.speed;
  int ticks = 0;
  Events events;
  while (!has(events, BikeEvent::BoostStarted) && ticks < 300) {
    const float heat = b.heat;
    events = b.ride(boost, yard(), kDt);
    b.position = {-2500, 0, 0};
    ++ticks;
    if (!b.boosting) {
      EXPECT_LT(b.heat, heat);
      EXPECT_LT(b.speed, speed);
    }
  }
  // From 1.0 down below 0.4 at 0.25 per second.
  EXPECT_NEAR(ticks * kDt, 2.4f, 0.05f);
  EXPECT_TRUE(b.boosting);
  EXPECT_FALSE(b.overheated);

  // A cool engine boosts above the normal top speed.
  Bike cool = moving({-2500, 0, 0}, 0.0f, 250.0f);
  cool.ride(boost, yard(), kDt);
  EXPECT_GT(cool.speed, 250.0f);
  EXPECT_FLOAT_EQ(cool.heat, 0.125f * kDt);
}

TEST(BikeRide, PowerSlideCoolsTheEngineFaster) {
  Bike b = moving({-2000, 100, 0}, 0.0f, 80.0f);  // sand
  b.side_speed = 20.0f;
  b.heat = 0.5f;
  b.ride(hold(1.0f), yard(), kDt);
  ASSERT_TRUE(b.sliding);
  EXPECT_EQ(b.ground, world::ground::sand);
  EXPECT_EQ(b.surface, world::surface::sand);
  const float heat = b.heat;
  b.ride(hold(1.0f), yard(), kDt);
  EXPECT_NEAR(heat - b.heat, (0.25f + 0.3f) * kDt, 1e-6f);
}

// A turn re-expresses the unturned velocity in the new heading: forward speed becomes
// side speed. In the air nothing grips it back.
TEST(BikeRide, TurningInTheAirKeepsTheVelocity) {
  Bike b = moving({-2500, 100, 0}, 0.0f, 100.0f);
  b.air = 100.0f;
  b.vertical_speed = 50.0f;
  b.yaw_rate = -2.0f;
  BikeInput in;
  in.steer = 1.0f;
  b.ride(in, yard(), kDt);
  EXPECT_LT(b.heading, -0.025f);
  const Vector v = b.velocity();
  EXPECT_NEAR(std::atan2(v.y, v.x), 0.0f, 1e-5f);
  EXPECT_LT(b.side_speed, -2.0f);  // the velocity lies to the left of the new heading
  EXPECT_NEAR(b.ground_speed(), 100.0f, 0.2f);
}

// Top speeds and roll strength follow the ground kind under the bike.
TEST(BikeRide, GroundKindsSetTheLimits) {
  const World& w = dovr();
  struct Case {
    Vector at;
    uint8_t ground, surface;
    float top, boost_top, strength;
  };
  const Case cases[] = {
      {w.road(world::RoadId::West).point_at(2000.0f).position, 0, 0, 200, 300, 1.0f},
      {w.road(world::RoadId::North).point_at(3000.0f).position, 1, 0, 200, 300, 0.9f},
      {{-13000, -1500, 0}, 2, 1, 180, 270, 0.85f},
      {{4000, -5000, 0}, 3, 2, 100, 150, 0.75f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "ground " << int(c.ground));
    ASSERT_EQ(w.ground_at(c.at), c.ground);

    Bike b = moving(c.at, 0.0f, c.top);
    b.ride(hold(1.0f), w, kDt);
    EXPECT_EQ(b.ground, c.ground);
    EXPECT_EQ(b.surface, c.surface);
    EXPECT_NEAR(b.speed, c.top, 1e-3f);

    Bike fast = moving(c.at, 0.0f, c.top + 20.0f);
    fast.ride(hold(1.0f), w, kDt);
    EXPECT_LT(fast.speed, c.top + 20.0f);
    EXPECT_GT(fast.speed, c.top);

    BikeInput boost;
    boost.boost = true;
    Bike boosted = moving(c.at, 0.0f, c.boost_top);
    boosted.ride(boost, w, kDt);
    EXPECT_NEAR(boosted.speed, c.boost_top, 1e-3f);

    BikeInput roll;
    roll.roll = 1;
    Bike roller = moving(c.at, 0.0f, 0.0f);
    EXPECT_EQ(roller.ride(roll, w, kDt), Events{BikeEvent::RollStarted});
    EXPECT_FLOAT_EQ(roller.roll_hop, 1.5f * c.strength);
  }
}

TEST(BikeRide, WheelspinRaisesTheEnginePaceOnLooseGround) {
  Bike paved = moving({-2500, 0, 0}, 0.0f, 0.0f);
  Bike sand = moving({-2500, 100, 0}, 0.0f, 0.0f);
  ride_for(paved, hold(1.0f), yard(), 60);
  ride_for(sand, hold(1.0f), yard(), 60);
  EXPECT_GT(sand.engine_speed - sand.speed, paved.engine_speed - paved.speed);
  EXPECT_GT(paved.speed, sand.speed);
}

// A roll right (toward -y at heading 0) with a rock on that side: the largest of the
// fractions 1, 2/3, 1/3 of the 3 m offset whose spot is clear of the rock.
TEST(BikeRoll, FractionsBesideAWall) {
  struct Case {
    uint8_t side;
    float rock_y;
    float fraction;
  };
  const Case cases[] = {
      {1, -100.0f, 1.0f},     {1, -4.4f, 2.0f / 3.0f}, {1, -3.4f, 1.0f / 3.0f},
      {1, -2.4f, 0.0f},       {0, 4.4f, 2.0f / 3.0f},  {0, -2.4f, 1.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "side " << int(c.side) << ", rock at y " << c.rock_y);
    const World w = yard_with({rock(-2000.0f, c.rock_y, 0.5f)});
    Bike b = moving({-2000, 0, 0}, 0.0f, 0.0f);
    BikeInput in;
    in.roll = c.side;
    ASSERT_EQ(b.ride(in, w, kDt), Events{BikeEvent::RollStarted});
    const float toward = c.side == 1 ? -1.0f : 1.0f;
    EXPECT_NEAR(b.roll_offset.x, 0.0f, 1e-6f);
    EXPECT_NEAR(b.roll_offset.y, toward * 3.0f * c.fraction, 1e-5f);
    EXPECT_TRUE(b.rolling);
    EXPECT_FALSE(b.can_roll());

    const Events rest = ride_for(b, BikeInput::neutral(), w, 7);  // 0.125 s in all
    EXPECT_EQ(rest, Events{BikeEvent::RollFinished});
    EXPECT_FALSE(b.rolling);
    EXPECT_EQ(b.air, 0.0f);
    EXPECT_EQ(b.roll_clock, 0.5f);
    EXPECT_NEAR(b.position.y, toward * 3.0f * c.fraction, 1e-4f);
  }
}

TEST(BikeRoll, HopsAndLastsAnEighthOfASecond) {
  Bike b = moving({-2000, 0, 0}, 0.0f, 0.0f);
  BikeInput in;
  in.roll = 1;
  b.ride(in, yard(), kDt);
  float peak = b.air;
  int ticks = 1;
  while (b.rolling && ticks < 20) {
    b.ride(BikeInput::neutral(), yard(), kDt);
    peak = std::fmax(peak, b.air);
    ++ticks;
  }
  EXPECT_EQ(ticks, 8);  // 0.125 s at 60 steps a second
  EXPECT_NEAR(peak, 1.5f, 0.05f);
  EXPECT_EQ(b.roll_charge(), 0.0f);
  ride_for(b, BikeInput::neutral(), yard(), 15);
  EXPECT_NEAR(b.roll_charge(), 0.5f, 1e-4f);
  ride_for(b, BikeInput::neutral(), yard(), 16);
  EXPECT_TRUE(b.can_roll());
}

TEST(BikeRoll, RefusedInTheAirWhileRollingRechargingOrCrashed) {
  struct Case {
    const char* name;
    void (*set)(Bike&);
  };
  const Case cases[] = {
      {"in the air", [](Bike& b) { b.air = 0.5f; }},
      {"rolling", [](Bike& b) {
         b.rolling = true;
         b.roll_clock = 0.05f;
       }},
      {"recharging", [](Bike& b) { b.roll_clock = 0.3f; }},
      {"crashed", [](Bike& b) { b.crash_timer = 1.0f; }},
  };
  BikeInput in;
  in.roll = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Bike b = moving({-2000, 0, 0}, 0.0f, 20.0f);
    c.set(b);
    EXPECT_FALSE(b.can_roll());
    EXPECT_FALSE(has(b.ride(in, yard(), kDt), BikeEvent::RollStarted));
  }
}

// Riding into the chasm mid-roll: the predicted spot is in the chasm for every fraction,
// so the roll goes straight, and it ends over the chasm with a fall, not a finish.
TEST(BikeRoll, EndingOverTheChasmFalls) {
  Bike b = moving({-1710, 0, 0}, 0.0f, 100.0f);
  BikeInput in = hold(0.5f);
  in.roll = 1;
  ASSERT_EQ(b.ride(in, yard(), kDt), Events{BikeEvent::RollStarted});
  EXPECT_EQ(b.roll_offset, (Vector{0, 0, 0}));
  const Events rest = ride_for(b, hold(0.5f), yard(), 7);
  EXPECT_EQ(rest, Events{BikeEvent::FellIntoChasm});
  EXPECT_TRUE(yard().chasm_at(b.position));
  EXPECT_EQ(b.crash_timer, 2.0f);
  EXPECT_FALSE(b.rolling);
  EXPECT_EQ(b.air, 0.0f);
}

// Beside the chasm's edge the roll keeps the largest fraction that stays out of it.
TEST(BikeRoll, FractionsBesideTheChasm) {
  struct Case {
    float y;
    float fraction;
  };
  // Sand: the full offset is 0.75 x 3 = 2.25 m toward +y (a left roll); the edge is y = -200.
  for (const Case c : {Case{-210.0f, 1.0f}, Case{-202.0f, 2.0f / 3.0f}, Case{-201.0f, 1.0f / 3.0f},
                       Case{-200.5f, 0.0f}}) {
    SCOPED_TRACE(c.y);
    Bike b = moving({-1650, c.y, 0}, 0.0f, 0.0f);
    BikeInput in;
    in.roll = 0;
    ASSERT_EQ(b.ride(in, yard(), kDt), Events{BikeEvent::RollStarted});
    EXPECT_NEAR(b.roll_offset.y, 2.25f * c.fraction, 1e-5f);
    EXPECT_EQ(ride_for(b, BikeInput::neutral(), yard(), 8), Events{BikeEvent::RollFinished});
  }
}

TEST(BikeChasm, RidingInFallsAndRecoversOnTheRoad) {
  Bike b = moving({-1701, 0, 0}, 0.0f, 100.0f);
  EXPECT_EQ(b.ride(hold(0.5f), yard(), kDt), Events{BikeEvent::FellIntoChasm});
  EXPECT_EQ(b.crash_timer, 2.0f);
  const Events later = ride_for(b, hold(0.5f), yard(), 125);
  EXPECT_EQ(later, Events{BikeEvent::Recovered});
  EXPECT_FALSE(yard().chasm_at(b.position));
  EXPECT_LT(b.position.x, -1700.0f);  // backed out against the travel direction
}

TEST(BikeChasm, LandingOverItFalls) {
  Bike b = moving({-1650, 0, 0}, 0.0f, 0.0f);
  b.air = 0.2f;
  const Events events = ride_for(b, BikeInput::neutral(), yard(), 30);
  EXPECT_EQ(events, Events{BikeEvent::FellIntoChasm});

  Bike outside = moving({-2000, 0, 0}, 0.0f, 0.0f);
  outside.air = 0.2f;
  EXPECT_EQ(ride_for(outside, BikeInput::neutral(), yard(), 30), Events{BikeEvent::Landed});
  EXPECT_EQ(outside.position.z, 0.0f);
}

// The ramp launches only above 40 m/s and within 60 degrees of its direction.
TEST(BikeRamp, LaunchesAboveFortyWithinSixtyDegrees) {
  struct Case {
    float speed, degrees;
    bool launch;
  };
  const Case cases[] = {
      {45, 0, true}, {40, 0, false}, {45, 59, true}, {45, -59, true}, {45, 61, false}, {45, 180, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.speed << " m/s at " << c.degrees << " degrees");
    Bike b = moving({-2299, 0, 0}, c.degrees * kPi / 180.0f, c.speed);
    const Events events = b.ride(hold(c.speed / 200.0f), yard(), kDt);
    if (!c.launch) {
      EXPECT_EQ(events, Events{});
      EXPECT_EQ(b.air, 0.0f);
      continue;
    }
    ASSERT_EQ(events, Events{BikeEvent::Launched});
    EXPECT_FLOAT_EQ(b.vertical_speed, 0.12f * b.speed);
    EXPECT_EQ(b.air, 0.01f);
    EXPECT_EQ(b.position.z, 0.01f);

    // The jump: up and down again in about 2 x 5.4 / 9.81 s.
    int ticks = 0;
    Events flight;
    while (flight.empty() && ticks < 200) {
      flight = b.ride(hold(c.speed / 200.0f), yard(), kDt);
      ++ticks;
    }
    EXPECT_EQ(flight, Events{BikeEvent::Landed});
    EXPECT_NEAR(ticks * kDt, 1.1f, 0.05f);
    EXPECT_EQ(b.air, 0.0f);
    EXPECT_EQ(b.vertical_speed, 0.0f);
  }
}

// Nobody in the saddle: a 0.06 s half-life whatever the ground, a stop below 0.3 m/s,
// and cooling at 0.25 per second.
TEST(BikePark, StopsAndCoolsWhateverTheGround) {
  const World& w = dovr();
  const Vector spots[] = {
      w.road(world::RoadId::West).point_at(2000.0f).position,
      w.road(world::RoadId::North).point_at(3000.0f).position,
      {-13000, -1500, 0},
      {4000, -5000, 0},
  };
  float first_step = 0.0f;
  for (std::size_t i = 0; i < 4; ++i) {
    SCOPED_TRACE(i);
    ASSERT_EQ(w.ground_at(spots[i]), i);
    Bike b = moving(spots[i], 0.0f, 10.0f);
    b.heat = 0.5f;
    b.overheated = true;
    b.boosting = true;
    b.lean = 0.2f;
    EXPECT_EQ(b.park(w, kDt), Events{});
    EXPECT_FALSE(b.boosting);
    EXPECT_NEAR(b.speed, 10.0f * std::exp2(-kDt / 0.06f), 1e-5f);
    if (i == 0) first_step = b.speed;
    EXPECT_EQ(b.speed, first_step);
    EXPECT_GT(b.position.x, spots[i].x);  // still rolling
    EXPECT_TRUE(b.overheated);            // 0.5 is not below the release
    for (int t = 1; t < 60; ++t) b.park(w, kDt);
    EXPECT_FALSE(b.overheated);
    EXPECT_EQ(b.speed, 0.0f);
    EXPECT_EQ(b.engine_speed, 0.0f);
    EXPECT_NEAR(b.heat, 0.25f, 1e-4f);
  }
}

TEST(BikePark, OverheatClearsBelowTheRelease) {
  Bike b = moving({-2000, 0, 0}, 0.0f, 0.0f);
  b.heat = 0.41f;
  b.overheated = true;
  b.park(yard(), kDt);
  EXPECT_TRUE(b.overheated);
  for (int t = 0; t < 3; ++t) b.park(yard(), kDt);
  EXPECT_LT(b.heat, 0.4f);
  EXPECT_FALSE(b.overheated);
}

TEST(BikePark, ACrashOrAJumpRunsItsCourse) {
  Bike crashed = moving({-2000, 0, 0}, 0.0f, 30.0f);
  crashed.crash_timer = 0.5f;
  Events events;
  for (int t = 0; t < 40; ++t) {
    for (BikeEvent e : crashed.park(yard(), kDt)) events.push_back(e);
  }
  EXPECT_EQ(events, Events{BikeEvent::Recovered});

  Bike flying = moving({-2000, 0, 0}, 0.0f, 0.0f);
  flying.air = 0.1f;
  events.clear();
  for (int t = 0; t < 40; ++t) {
    for (BikeEvent e : flying.park(yard(), kDt)) events.push_back(e);
  }
  EXPECT_EQ(events, Events{BikeEvent::Landed});
}

TEST(BikeQueries, CourseAndCameraHeadingFollowTheSlide) {
  struct Case {
    float speed, side, course, camera;
  };
  const Case cases[] = {
      {100, 0, 0, 0},
      {100, 100, -kPi / 4, -0.6f * kPi / 4},  // sliding to the right
      {4, 100, 0, 0},                         // below 5 m/s the course is the heading
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.speed << ", " << c.side);
    Bike b = moving({0, 0, 0}, 0.0f, c.speed);
    b.side_speed = c.side;
    EXPECT_NEAR(b.course(), c.course, 1e-6f);
    EXPECT_NEAR(b.camera_heading(), c.camera, 1e-6f);
    EXPECT_FLOAT_EQ(b.ground_speed(), std::hypot(c.speed, c.side));
  }
  // Across the -pi/pi seam the camera heading takes the short way.
  Bike seam = moving({0, 0, 0}, 3.1f, 100.0f);
  seam.side_speed = -30.0f;  // sliding left, past pi
  EXPECT_GT(seam.camera_heading(), 3.1f);
  EXPECT_LT(seam.camera_heading(), 3.1f + 0.6f * 0.3f);
}

TEST(BikeQueries, RollAngleVelocityAndCharge) {
  Bike b = moving({0, 0, 0}, 0.0f, 10.0f);
  EXPECT_EQ(b.roll_angle(), 0.0f);
  EXPECT_EQ(b.roll_velocity(), (Vector{0, 0, 0}));
  b.rolling = true;
  b.roll_side = 1;
  b.roll_offset = {0, -3, 0};
  struct Case {
    float clock, angle, roll_speed;
  };
  const Case cases[] = {
      {0.0f, 0.0f, 0.0f},
      {0.015625f, -0.35f * std::sin(kPi / 4), 3 * 48 * 0.125f * 0.875f},  // wind-up the other way
      {0.03125f, -0.35f, 3 * 48 * 0.25f * 0.75f},
      {0.0625f, -0.35f + (2 * kPi + 0.35f) * (7.0f / 27.0f), 3 * 12.0f},  // smoothstep(1/3)
      {0.125f, 2 * kPi, 0.0f},
      {0.2f, 2 * kPi, 0.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.clock);
    b.roll_clock = c.clock;
    b.roll_side = 1;
    EXPECT_NEAR(b.roll_angle(), c.angle, 1e-5f);
    b.roll_side = 0;
    EXPECT_NEAR(b.roll_angle(), -c.angle, 1e-5f);
    EXPECT_NEAR(b.roll_velocity().y, -c.roll_speed, 1e-4f);
    const Vector v = b.velocity();
    EXPECT_NEAR(v.x, 10.0f, 1e-5f);
    EXPECT_NEAR(v.y, -c.roll_speed, 1e-4f);
    EXPECT_EQ(b.roll_charge(), 0.0f);
  }
  b.rolling = false;
  b.roll_clock = 0.2f;
  EXPECT_FLOAT_EQ(b.roll_charge(), 0.6f);
  EXPECT_FALSE(b.can_roll());
  EXPECT_FLOAT_EQ(b.distance_to({3, 4, 100}), 5.0f);
}

}  // namespace

}  // namespace bike_test
