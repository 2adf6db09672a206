/*
 * Checks the flame record in two ways. Flames built from a bike pin how speed, boost, heading and
 * a crash set the burning length, width and origin. Flames filled in by hand along -x isolate the
 * heat, the drawn shape and the colours, so expected values can be worked out from one or two
 * fields. The burning length and the drawn length are tested apart, because the first only
 * switches the second on or off while the speed sets its size.
 */
#include "app/flame.h"

#include <cmath>
#include <numbers>

#include <gtest/gtest.h>

#include "app/bike.h"

namespace flame_test {

namespace {

using app::Bike;
using app::Flame;
using app::Rgb;
using vector::Vector;
namespace flame = app::flame;

// Speed and boost are written after create, so a case can hold any pair, including a negative
// speed. The position {10, 20, 1} has three different coordinates, which exposes swapped axes.
Bike bike_at(float speed, bool boosting, float heading = 0.0f) {
  Bike b = Bike::create({10, 20, 1}, heading);
  b.speed = speed;
  b.boosting = boosting;
  return b;
}

void expect_rgb(const Rgb& got, const Rgb& want, float tolerance = 1e-6f) {
  for (int i = 0; i < 3; ++i) EXPECT_NEAR(got[i], want[i], tolerance) << "channel " << i;
}

TEST(FlameOf, LengthAndWidthBySpeedAndBoost) {
  struct Case {
    float speed;
    bool boost;
    float length, width, speed_out;
  };
  // At 200 m/s the share is 1: 54 + 6 = 60 m, and boost makes it 60 x 1.35 = 81 m. Boost adds 0.3
  // to the width after its cap, hence 1.3.
  const Case cases[] = {
      {0, false, 6.0f, 0.35f, 0},         {-30, false, 6.0f, 0.35f, 0},  // reversing counts as rest
      {200, false, 60.0f, 1.0f, 200},     {200, true, 81.0f, 1.3f, 200},
      {260, false, 76.2f, 1.0f, 260},     {260, true, 102.87f, 1.3f, 260},
      {500, false, 76.2f, 1.0f, 500},  // the length stops growing at 260 m/s
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.speed << (c.boost ? " boosting" : ""));
    const Flame f = Flame::of(bike_at(c.speed, c.boost));
    EXPECT_NEAR(f.length, c.length, 1e-4f);
    EXPECT_NEAR(f.width, c.width, 1e-6f);
    EXPECT_EQ(f.speed, c.speed_out);
    EXPECT_EQ(f.boost, c.boost);
  }
}

TEST(FlameOf, StartsBehindTheBikeAndPointsBack) {
  // A quarter turn puts the offset of 2.4 m on y instead of x; the cosine is not exactly zero in
  // float, so x is compared with a tolerance.
  const float h = std::numbers::pi_v<float> / 2;
  const Flame f = Flame::of(bike_at(100, false, h));
  EXPECT_NEAR(f.origin.x, 10.0f, 1e-5f);
  EXPECT_NEAR(f.origin.y, 20.0f - 2.4f, 1e-5f);
  EXPECT_FLOAT_EQ(f.origin.z, 2.1f);
  EXPECT_NEAR(f.direction.x, 0.0f, 1e-6f);
  EXPECT_FLOAT_EQ(f.direction.y, -1.0f);
  // An ordinary comparison treats -0.0 and 0.0 as equal, so only the sign bit can check the z of
  // the direction.
  EXPECT_TRUE(std::signbit(f.direction.z));
  const Vector end = f.end();
  EXPECT_NEAR(end.y, f.origin.y - f.length, 1e-4f);
}

TEST(FlameOf, NoneWhileCrashedAndDeadWhenParked) {
  Bike b = bike_at(150, true);
  b.crash_timer = 1.0f;
  const Flame crashed = Flame::of(b);
  EXPECT_EQ(crashed.length, 0.0f);
  EXPECT_EQ(crashed.width, 0.0f);
  EXPECT_EQ(crashed.speed, 0.0f);
  EXPECT_FALSE(crashed.boost);
  // The origin is still moved 2.4 m back after a crash; only the burning values are dropped.
  EXPECT_FLOAT_EQ(crashed.origin.x, 10.0f - 2.4f);

  const Flame off = Flame::off(bike_at(150, true));
  EXPECT_EQ(off.origin, (Vector{10, 20, 1}));
  EXPECT_FLOAT_EQ(off.direction.x, -1.0f);
  EXPECT_EQ(off.length, 0.0f);
  EXPECT_FALSE(off.boost);
  // The point is the origin itself and the margin is wide, so only the zero length can make this
  // 0.
  EXPECT_EQ(off.heat_at(off.origin, 5.0f), 0.0f);
  EXPECT_EQ(off.visual_length(), 0.0f);
}

// Flame along -x from the origin, as a bike heading +x leaves it.
Flame straight(float length, float width) {
  Flame f;
  f.origin = {0, 0, 0};
  f.direction = {-1, 0, -0.0f};
  f.length = length;
  f.width = width;
  return f;
}

TEST(FlameHeat, HottestOnTheAxisNearTheBike) {
  const Flame rest = Flame::of(bike_at(0, false));
  const Vector behind = rest.origin + rest.direction * 1.0f;
  EXPECT_GT(rest.heat_at(behind, 0.0f), 0.0f);  // a resting flame still burns close behind

  struct Case {
    Vector point;
    float margin, heat;
  };
  const Flame f = straight(81.0f, 1.3f);
  // The reach grows with the distance along the axis: at the end of the 81 m flame with margin 2
  // it is 2 + 0.9 + 0.14 x 81 = 14.24 m, the divisor in the fifth case.
  const Case cases[] = {
      {{0, 0, 0}, 0, 1.3f},                               // on the axis at the origin
      {{-40.5f, 0, 0}, 0, 1.3f * 0.7f},                   // half way: 1 - 0.6 x 0.5
      {{-81, 0, 0}, 0, 1.3f * 0.4f},                      // at the end
      {{-82, 0, 0}, 0, 0},                                // past the end
      {{-82, 0, 0}, 2, (0.4f + 0.6f * (1 - 1 / 14.24f)) * 1.3f * 0.4f},  // within the margin
      {{1, 0, 0}, 2, (0.4f + 0.6f * (1 - 1 / 2.9f)) * 1.3f},  // r = -1 heats with margin 2
      {{1, 0, 0}, 0.5f, 0},                               // ... but not with 0.5
      {{0, 1.6f, 0}, 0, 0},                               // 1.6 m aside is beyond the 0.9 m reach
      {{0, 0, 1.6f}, 0, (0.4f + 0.6f * (1 - 0.8f / 0.9f)) * 1.3f},  // height counts half
      {{0, 0, 2.0f}, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.point << " margin " << c.margin);
    EXPECT_NEAR(f.heat_at(c.point, c.margin), c.heat, 1e-5f);
  }
}

TEST(FlameHeat, NoHeatWithoutAFlame) {
  EXPECT_EQ(straight(0.0f, 1.0f).heat_at({-1, 0, 0}, 1.0f), 0.0f);
  EXPECT_EQ(straight(10.0f, 0.19f).heat_at({-1, 0, 0}, 1.0f), 0.0f);
  // The width limit is exclusive: 0.19 gives nothing, while exactly 0.2 already heats.
  EXPECT_GT(straight(10.0f, 0.2f).heat_at({-1, 0, 0}, 1.0f), 0.0f);
  // The width counts up to 1.3.
  EXPECT_EQ(straight(10.0f, 2.0f).heat_at({-1, 0, 0}, 0.0f), straight(10.0f, 1.3f).heat_at({-1, 0, 0}, 0.0f));
}

TEST(FlameVisual, LengthFollowsTheSpeed) {
  struct Case {
    float speed, length, reference;
  };
  const Case cases[] = {
      {0, 0, 2.6f}, {50, 0, 2.6f + 57.4f / 6}, {150, 30, 31.3f}, {250, 60, 2.6f + 57.4f * 250 / 300},
      {300, 60, 60}, {400, 60, 60},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.speed);
    EXPECT_NEAR(flame::visual_length_at(c.speed), c.length, 1e-5f);
    EXPECT_NEAR(flame::reference_length(c.speed), c.reference, 1e-5f);
    Flame f = straight(6.0f, 0.35f);
    f.speed = c.speed;
    EXPECT_NEAR(f.visual_length(), c.length, 1e-5f);
    // The speed is left as it was, so this shows that a zero burning length alone hides the drawn
    // flame.
    f.length = 0.0f;
    EXPECT_EQ(f.visual_length(), 0.0f);
  }
  EXPECT_FLOAT_EQ(flame::flame_share(150), 0.5f);
}

TEST(FlameVisual, ShapeMeasures) {
  Flame f = straight(60.0f, 1.0f);
  f.speed = 250.0f;  // drawn 60 m
  EXPECT_FLOAT_EQ(f.visual_widest(), 13.5f);
  EXPECT_FLOAT_EQ(f.visual_body_length(), 33.0f);
  EXPECT_FLOAT_EQ(f.visual_radius_at(0.0f), 0.6f);
  // A quarter of the 33 m body gives a square root of 0.5, so half of the growth from 0.6 to 13.5
  // m is reached there.
  EXPECT_FLOAT_EQ(f.visual_radius_at(33.0f / 4), 0.6f + 12.9f * 0.5f);
  EXPECT_FLOAT_EQ(f.visual_radius_at(33.0f), 13.5f);
  EXPECT_FLOAT_EQ(f.visual_radius_at(100.0f), 13.5f);
  EXPECT_FLOAT_EQ(f.visual_half_height_at(0.0f), 0.21f);
  // Uncapped this would be 0.35 x 13.5 = 4.725 m; the cap of 1.8 m keeps the flame flat.
  EXPECT_FLOAT_EQ(f.visual_half_height_at(33.0f), 1.8f);
  EXPECT_FLOAT_EQ(f.visual_center_lift(0.0f), 0.126f);
  EXPECT_EQ(f.fire_fade(), 1.0f);

  f.speed = 60.0f;  // a short drawn flame keeps the 1.5 m floor
  EXPECT_FLOAT_EQ(f.visual_widest(), 1.5f);

  const Flame dead = straight(0.0f, 0.0f);
  EXPECT_EQ(dead.visual_widest(), 1.5f);
  EXPECT_EQ(dead.visual_body_length(), 0.0f);
  EXPECT_FLOAT_EQ(dead.visual_radius_at(0.0f), 0.6f);
  // With no drawn length the body falls back to 0.01 m, so 0.0025 is a quarter of it and the
  // radius is half way from 0.6 to 1.5 m.
  EXPECT_FLOAT_EQ(dead.visual_radius_at(0.0025f), 0.6f + 0.9f * 0.5f);
  EXPECT_FLOAT_EQ(dead.visual_radius_at(0.01f), 1.5f);
  EXPECT_EQ(dead.fire_fade(), 0.0f);
}

TEST(FlameVisual, TipAndDirectionStayLevel) {
  Flame f;
  f.origin = {1, 2, 3};
  f.direction = {0.6f, 0.0f, -0.8f};  // tilted down
  f.length = 10.0f;
  f.speed = 150.0f;
  const Vector d = f.visual_direction();
  EXPECT_FLOAT_EQ(d.x, 1.0f);
  EXPECT_EQ(d.z, 0.0f);
  const Vector tip = f.visual_tip();
  // At 150 m/s the drawn length is 30 m, laid out level from x = 1. The burning length of 10 m
  // plays no part.
  EXPECT_FLOAT_EQ(tip.x, 31.0f);
  EXPECT_FLOAT_EQ(tip.y, 2.0f);
  EXPECT_EQ(tip.z, 3.0f);

  f.direction = {0, 0, -1};  // straight down: no horizontal direction, no NaN
  const Vector none = f.visual_direction();
  EXPECT_EQ(none, (Vector{0, 0, 0}));
}

TEST(FlameColor, AnchorsAlongThePace) {
  struct Case {
    float pace;
    Rgb color;
  };
  const Case cases[] = {
      {0.0f, {1.0f, 0.32f, 0.06f}},       {1.0f / 3, {1.0f, 0.86f, 0.12f}},
      {2.0f / 3, {0.18f, 1.0f, 0.3f}},    {1.0f, {0.1f, 0.45f, 1.0f}},
      {-1.0f, {1.0f, 0.32f, 0.06f}},      {2.0f, {0.1f, 0.45f, 1.0f}},
      {1.0f / 6, {1.0f, 0.59f, 0.09f}},   // half way in band 0: smoothstep(0.5) = 0.5
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pace);
    expect_rgb(flame::pace_color(c.pace), c.color);
  }
  Flame f = straight(6.0f, 0.35f);
  f.speed = 150.0f;
  EXPECT_FLOAT_EQ(f.pace(), 0.5f);
  expect_rgb(f.color(), flame::pace_color(0.5f));
}

TEST(FlameColor, LightFadesInAndDimsWithPace) {
  Flame f = straight(6.0f, 0.35f);
  f.speed = 0.0f;  // nothing drawn yet
  expect_rgb(f.light_color(), {0, 0, 0});
  f.speed = 300.0f;
  expect_rgb(f.light_color(), {0.1f * 0.84f, 0.45f * 0.84f, 0.84f});
  f.speed = 150.0f;  // drawn 30 m: fully faded in
  const Rgb c = flame::pace_color(0.5f);
  // At pace 0.5 the dimming is 0.65 x 0.5 = 0.325, so k is 0.675 x 2.4 = 1.62.
  const float k = (1.0f - 0.325f) * 2.4f;
  expect_rgb(f.light_color(), {c[0] * k, c[1] * k, c[2] * k});
}

}  // namespace

}  // namespace flame_test
