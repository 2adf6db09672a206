#include "app/walker.h"

#include <bit>
#include <cmath>
#include <numbers>

#include <gtest/gtest.h>

#include "app/bike.h"
#include "world/world.h"

namespace walker_test {

namespace {

using app::Bike;
using app::ChaseCamera;
using app::Walker;
using vector::Vector;
using world::Prop;
using world::World;

constexpr float kDt = 1.0f / 60.0f;
constexpr float kPi = std::numbers::pi_v<float>;

const World& open_ground() {
  static const World w;
  return w;
}

// Sets the flame reach for one scope and puts 1.0 back.
struct FlameReach {
  explicit FlameReach(float value) { app::walker::set_flame_reach(value); }
  ~FlameReach() { app::walker::set_flame_reach(1.0f); }
};

TEST(FlameReach, StartsAtOneAndHoldsTheBits) {
  EXPECT_EQ(app::walker::FLAME_REACH_BITS.load(), std::bit_cast<uint32_t>(1.0f));
  EXPECT_EQ(app::walker::flame_reach(), 1.0f);
  {
    const FlameReach reach(2.75f);
    EXPECT_EQ(app::walker::FLAME_REACH_BITS.load(), std::bit_cast<uint32_t>(2.75f));
    EXPECT_EQ(app::walker::flame_reach(), 2.75f);
  }
  EXPECT_EQ(app::walker::flame_reach(), 1.0f);
}

TEST(Walker, WalksRelativeToTheCameraYaw) {
  struct Case {
    float move_x, move_y, camera_yaw;
    Vector way;  // unit walking direction
  };
  const Case cases[] = {
      {0, 1, 0, {1, 0, 0}},            // forward along the camera yaw
      {1, 0, 0, {0, -1, 0}},           // right of it
      {-1, 0, 0, {0, 1, 0}},
      {0, -1, 0, {-1, 0, 0}},
      {0, 1, kPi / 2, {0, 1, 0}},
      {1, 0, kPi / 2, {1, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "move (" << c.move_x << ", " << c.move_y << ") yaw " << c.camera_yaw);
    Walker w{{0, 0, 0}, std::atan2(c.way.y, c.way.x), 9.0f};
    w.walk({c.move_x, c.move_y}, false, c.camera_yaw, open_ground(), kDt);
    EXPECT_NEAR(w.position.x, c.way.x * 9.0f * kDt, 1e-5f);
    EXPECT_NEAR(w.position.y, c.way.y * 9.0f * kDt, 1e-5f);
    EXPECT_EQ(w.speed, 9.0f);
  }
}

TEST(Walker, SpeedSmoothsTowardWalkOrSprint) {
  Walker w;
  w.walk({0, 1}, false, 0.0f, open_ground(), 0.08f);  // one half-life
  EXPECT_FLOAT_EQ(w.speed, 4.5f);
  for (int i = 0; i < 60; ++i) w.walk({0, 1}, false, 0.0f, open_ground(), kDt);
  EXPECT_NEAR(w.speed, 9.0f, 1e-3f);
  for (int i = 0; i < 60; ++i) w.walk({0, 3}, true, 0.0f, open_ground(), kDt);  // the stick is capped at 1
  EXPECT_NEAR(w.speed, 14.0f, 1e-3f);
  for (int i = 0; i < 120; ++i) w.walk({0, 0.5f}, false, 0.0f, open_ground(), kDt);
  EXPECT_NEAR(w.speed, 4.5f, 1e-3f);

  // Inside the dead zone the walker neither moves nor turns.
  const Walker before = w;
  w.walk({0.04f, 0.0f}, false, 2.0f, open_ground(), kDt);
  EXPECT_EQ(w.position, before.position);
  EXPECT_EQ(w.heading, before.heading);
}

TEST(Walker, TurnsSmoothlyTheShortWay) {
  Walker w{{0, 0, 0}, 3.0f, 0.0f};
  w.walk({0, 1}, false, -3.0f, open_ground(), 0.05f);  // one half-life toward -3.0
  const float gap = 2 * kPi - 6.0f;
  EXPECT_NEAR(w.heading, 3.0f + 0.5f * gap, 1e-5f);
}

TEST(Walker, SlidesAlongAWallAndStopsInACorner) {
  // A huge round rock north of the walker, its edge 0.6 m away (0.1 m clear of the
  // walker's 0.5 m body), and a second one east for the corner.
  const Prop north{0, 100, 0, 99.4f, 10, 0, world::PropKind::Rock};
  const Prop east{100, 0, 0, 99.4f, 10, 0, world::PropKind::Rock};
  const float diagonal = kPi / 4;

  World wall;
  wall.props = {north};
  Walker w{{0, 0, 0}, diagonal, 9.0f};
  w.walk({0, 1}, false, diagonal, wall, kDt);  // north-east
  EXPECT_NEAR(w.position.x, 9.0f * kDt * std::cos(diagonal), 1e-5f);
  EXPECT_EQ(w.position.y, 0.0f);

  World corner;
  corner.props = {north, east};
  Walker stuck{{0, 0, 0}, 0.0f, 9.0f};
  stuck.walk({0, 1}, false, diagonal, corner, kDt);
  EXPECT_EQ(stuck.position, (Vector{0, 0, 0}));
  EXPECT_GT(stuck.heading, 0.1f);  // still turns toward the push
}

TEST(Walker, DistancesAreHorizontal) {
  const Walker w{{1, 1, 50}, 0, 0};
  EXPECT_FLOAT_EQ(w.distance_to({4, 5, 0}), 5.0f);

  const Bike bike = Bike::create({0, 0, 0}, 0.0f);
  EXPECT_TRUE(app::walker::bike_parked_near(bike, {3.9f, 0, 10}));
  EXPECT_FALSE(app::walker::bike_parked_near(bike, {4.0f, 0, 0}));
}

TEST(ChaseCamera, StartsBehindThePose) {
  const ChaseCamera c = ChaseCamera::create({10, 20, 5}, kPi / 2);
  EXPECT_NEAR(c.eye.x, 10.0f, 1e-5f);
  EXPECT_NEAR(c.eye.y, 20.0f - 11.0f * std::cos(0.18f), 1e-5f);
  EXPECT_NEAR(c.eye.z, 7.0f + 11.0f * std::sin(0.18f), 1e-5f);
  EXPECT_EQ(c.target, (Vector{10, 20, 7}));
  EXPECT_EQ(c.fov, 1.05f);
  EXPECT_EQ(c.yaw, kPi / 2);
  EXPECT_EQ(c.pitch, 0.18f);
  EXPECT_EQ(c.distance, 11.0f);
  EXPECT_EQ(c.bump, 0.0f);
  EXPECT_EQ(c.look_offset, 0.0f);
}

// Rides at a steady speed for 10 s so that every smoothed value has settled.
ChaseCamera settled(float speed, float heading = 0.0f, Vector focus = {0, 0, 0}) {
  ChaseCamera c = ChaseCamera::create(focus, heading);
  for (int i = 0; i < 600; ++i) c.update(focus, heading, speed, false, {0, 0}, kDt);
  return c;
}

TEST(ChaseCamera, FramingBySpeedAndFlameReach) {
  struct Case {
    float speed, reach;
    float pitch, distance, lead;
  };
  const float at150 = 90.0f / 31.3f;                         // reach 3 at 150 m/s: L / R
  const float at250 = 60.0f / (2.6f + 57.4f * 250 / 300);     // the flame is long here anyway
  const Case cases[] = {
      {0, 1, 0.5f, 11, 0},
      {50, 1, 0.4f, 25.5f, -4},
      {100, 1, 0.3f, 40, -8},
      {150, 1, 0.3f, 52.5f, -12},
      {150, 3, 0.3f, 52.5f * at150, -12 * at150},
      {250, 1, 0.3f, 80 * at250, -20 * at250},
      {275, 1, 0.325f, 87.5f * 60 / (2.6f + 57.4f * 275 / 300), -22 * 60 / (2.6f + 57.4f * 275 / 300)},
      {300, 1, 0.35f, 95, -24},
      {400, 1, 0.35f, 95, -24},
      {-100, 1, 0.3f, 40, 0},  // reversing: pitch and distance by |speed|, no lead
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.speed << " m/s, reach " << c.reach);
    const FlameReach reach(c.reach);
    const ChaseCamera cam = settled(c.speed, 0.5f, {100, 200, 3});
    EXPECT_NEAR(cam.pitch, c.pitch, 1e-5f);
    EXPECT_NEAR(cam.distance, c.distance, 1e-3f * c.distance);
    EXPECT_NEAR(cam.target.x, 100 + c.lead * std::cos(0.5f), 1e-3f);
    EXPECT_NEAR(cam.target.y, 200 + c.lead * std::sin(0.5f), 1e-3f);
    EXPECT_NEAR(cam.target.z, 5.0f, 1e-4f);
    // The eye sits behind the pivot at the distance and pitch.
    const Vector pivot{100, 200, 5};
    EXPECT_NEAR(vector::length(cam.eye - pivot), cam.distance, 1e-3f * c.distance);
    EXPECT_NEAR(cam.eye.z, 5.0f + cam.distance * std::sin(c.pitch), 1e-3f * c.distance);
  }
}

TEST(ChaseCamera, FieldOfViewWidensWithSpeed) {
  EXPECT_NEAR(settled(0).fov, 1.0f, 1e-5f);
  EXPECT_NEAR(settled(100).fov, 1.015f, 1e-5f);
  EXPECT_NEAR(settled(350).fov, 1.042f, 1e-5f);
  ChaseCamera c = ChaseCamera::create({0, 0, 0}, 0);
  c.update({0, 0, 0}, 0, 0, true, {0, 0}, 0.4f);  // one half-life on foot
  EXPECT_NEAR(c.fov, 1.0f, 1e-6f);
}

TEST(ChaseCamera, EyeNeverBelowSixtyCentimetres) {
  // Over a chasm floor 140 m down the eye stays at 0.6 m.
  ChaseCamera c = ChaseCamera::create({0, 0, 0}, 0);
  for (int i = 0; i < 120; ++i) c.update({0, 0, -140}, 0, 100, false, {0, 0}, kDt);
  EXPECT_EQ(c.eye.z, 0.6f);
  EXPECT_LT(c.target.z, -130.0f);

  // An absolute height, not one above the terrain: a camera made 20 m down is lifted at once.
  ChaseCamera low = ChaseCamera::create({0, 0, -20}, 0);
  low.update({0, 0, -20}, 0, 0, false, {0, 0}, 0.0f);
  EXPECT_EQ(low.eye.z, 0.6f);
}

TEST(ChaseCamera, FollowsTheHeadingByHalfLives) {
  ChaseCamera riding = ChaseCamera::create({0, 0, 0}, 0);
  riding.update({0, 0, 0}, 1.0f, 0, false, {0, 0}, 0.18f);
  EXPECT_NEAR(riding.yaw, 0.5f, 1e-6f);

  ChaseCamera walking = ChaseCamera::create({0, 0, 0}, 0);
  walking.update({0, 0, 0}, 1.0f, 0, true, {0, 0}, 1.2f);
  EXPECT_NEAR(walking.yaw, 0.5f, 1e-6f);

  // Across the seam it takes the short way.
  ChaseCamera seam = ChaseCamera::create({0, 0, 0}, 3.0f);
  seam.update({0, 0, 0}, -3.0f, 0, false, {0, 0}, 0.18f);
  EXPECT_NEAR(seam.yaw, 3.0f + 0.5f * (2 * kPi - 6.0f), 1e-5f);
}

TEST(ChaseCamera, StickSidewaysStopsTheFollow) {
  // Riding: the yaw stays and the view looks aside.
  ChaseCamera riding = ChaseCamera::create({0, 0, 0}, 0);
  riding.update({0, 0, 0}, 1.0f, 50, false, {0.05f, 0}, 0.15f);
  EXPECT_EQ(riding.yaw, 0.0f);
  EXPECT_NEAR(riding.look_offset, 0.5f * 1.4f * 0.05f, 1e-6f);

  // Just inside the dead zone it still follows.
  ChaseCamera inside = ChaseCamera::create({0, 0, 0}, 0);
  inside.update({0, 0, 0}, 1.0f, 50, false, {0.049f, 0}, 0.18f);
  EXPECT_NEAR(inside.yaw, 0.5f, 1e-6f);

  // On foot the stick orbits the camera instead.
  ChaseCamera walking = ChaseCamera::create({0, 0, 0}, 0);
  walking.look_offset = 0.3f;
  walking.update({0, 0, 0}, 1.0f, 0, true, {1.0f, 0.5f}, 0.1f);
  EXPECT_NEAR(walking.yaw, -0.25f, 1e-6f);
  EXPECT_EQ(walking.look_offset, 0.0f);
  EXPECT_NEAR(walking.pitch_offset, 0.3f * (1 - std::exp2(-0.1f / 0.15f)), 1e-6f);
}

TEST(ChaseCamera, OnFootFraming) {
  ChaseCamera c = ChaseCamera::create({0, 0, 0}, 0);
  for (int i = 0; i < 600; ++i) c.update({0, 0, 0}, 0, 9.0f, true, {0, 0}, kDt);
  EXPECT_EQ(c.pitch, 0.28f);
  EXPECT_NEAR(c.distance, 5.5f, 1e-4f);
  EXPECT_NEAR(c.target.x, 0.54f, 1e-4f);  // 0.06 x speed ahead
  EXPECT_NEAR(c.target.z, 1.6f, 1e-4f);
  EXPECT_NEAR(c.fov, 0.95f, 1e-5f);
}

TEST(ChaseCamera, BumpDipsAndFades) {
  ChaseCamera c = settled(100);
  const ChaseCamera calm = c;
  c.bump = 0.35f;
  ChaseCamera still = calm;
  c.update({0, 0, 0}, 0, 100, false, {0, 0}, 0.06f);
  still.update({0, 0, 0}, 0, 100, false, {0, 0}, 0.06f);
  EXPECT_FLOAT_EQ(c.bump, 0.175f);
  EXPECT_NEAR(still.eye.z - c.eye.z, 0.175f, 1e-4f);
  EXPECT_NEAR(still.target.z - c.target.z, 0.175f, 1e-4f);
}

TEST(ChaseCamera, ViewProjectionCentresTheTarget) {
  const ChaseCamera c = settled(150, 0.7f, {50, -20, 0});
  const matrix::Matrix4 m = c.view_projection(16.0f / 9.0f);
  const auto target = matrix::project(m, c.target);
  EXPECT_NEAR(target[0] / target[3], 0.0f, 1e-4f);
  EXPECT_NEAR(target[1] / target[3], 0.0f, 1e-4f);
  const float depth = target[2] / target[3];
  EXPECT_GT(depth, 0.0f);
  EXPECT_LT(depth, 1.0f);

  // Depth runs 0 at the near plane (1 m) to 1 at the far plane (9000 m) along the view.
  const Vector ahead = vector::normalize(c.target - c.eye);
  const auto near = matrix::project(m, c.eye + ahead * 1.0f);
  const auto far = matrix::project(m, c.eye + ahead * 9000.0f);
  EXPECT_NEAR(near[2] / near[3], 0.0f, 1e-4f);
  EXPECT_NEAR(far[2] / far[3], 1.0f, 1e-3f);

  // Up on screen is up in the world; a point to the right of the view lies right.
  const auto above = matrix::project(m, c.target + Vector{0, 0, 5});
  EXPECT_GT(above[1] / above[3], 0.0f);
  const Vector right{std::sin(c.yaw), -std::cos(c.yaw), 0};
  const auto aside = matrix::project(m, c.target + right * 5.0f);
  EXPECT_GT(aside[0] / aside[3], 0.0f);
}

}  // namespace

}  // namespace walker_test
