#include "authoring/tentacle.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace tentacle_test {

namespace {

using dabframe::Leg;
using dabframe::TentacleDriver;
using dabframe::TentacleSettings;
using splats::Bone;
using splats::Pose;
using splats::Rotor;
using splats::SecondaryChain;
using splats::Skeleton;
using splats::Vector;

constexpr float pi = 3.1415927f;

// A body bone at height 1 with legs hanging from it.
struct Rig {
  Skeleton skeleton;
  std::vector<SecondaryChain> chains;

  explicit Rig(const std::vector<std::vector<Vector>>& legs) {
    skeleton = std::move(Skeleton::from_bones({{"body", std::nullopt, Pose{Rotor::identity(), Vector{0, 1, 0}}}})).value();
    for (std::size_t i = 0; i < legs.size(); ++i) {
      chains.push_back(std::move(SecondaryChain::attach(skeleton, "leg" + std::to_string(i), 0, legs[i], {})).value());
    }
  }

  std::vector<Pose> rest() const { return skeleton.rest_locals(); }

  // The model-space tip of leg i.
  Vector tip(const std::vector<Pose>& locals, std::size_t i) const {
    const std::vector<Pose> model = skeleton.model_poses(locals);
    const Pose& last = model[chains[i].bones.back()];
    return last.translation + splats::math::rotate(last.rotor, {chains[i].lengths.back(), 0, 0});
  }
};

TentacleSettings walking() {
  TentacleSettings s;
  s.iterations = 8;
  s.stride = 1;
  s.full_speed = 1;
  s.response = 1e-12f;  // the walk follows the speed at once
  return s;
}

float gap(const Vector& a, const Vector& b) { return vector::length(a - b); }

TEST(Tentacle, LegsFromChains) {
  const Rig rig({{{0.2f, 1, 0}, {0.2f, 0.5f, 0}, {0.2f, 0, 0}}, {{0, 1, 0}}, {{0, 1, 0.2f}, {0, 0.4f, 0.2f}}});
  const TentacleDriver driver(rig.chains, walking());
  ASSERT_EQ(driver.legs.size(), 3u);
  EXPECT_EQ(driver.legs[0].bones, rig.chains[0].bones);
  EXPECT_EQ(driver.legs[0].lengths, (std::vector<float>{0.5f, 0.5f}));
  EXPECT_EQ(driver.legs[0].root, 0u);
  EXPECT_EQ(driver.legs[0].rest_tip, (Vector{0.2f, 0, 0}));
  EXPECT_EQ(driver.legs[1].phase, pi);
  EXPECT_TRUE(driver.legs[1].bones.empty());
  EXPECT_EQ(driver.legs[2].phase, 0);
  EXPECT_EQ(driver.phase, 0);
  EXPECT_EQ(driver.walk, 0);
  EXPECT_FLOAT_EQ(dabframe::tentacle::distance({1, 2, 3}, {4, 6, 3}), 5);
}

TEST(Tentacle, StandingStillDecaysTheWalk) {
  const Rig rig({{{0.2f, 1, 0}, {0.2f, 0.5f, 0}, {0.2f, 0, 0}}});
  TentacleSettings s = walking();
  s.response = 0.5f;
  s.sway = 0.3f;
  s.lift = 0.2f;
  TentacleDriver driver(rig.chains, s);
  driver.phase = 1;
  driver.walk = 0.5f;
  std::vector<Pose> locals = rig.rest();
  driver.drive(rig.skeleton, Pose{}, locals, 0, 0.25f);
  EXPECT_EQ(driver.phase, 1);
  EXPECT_NEAR(driver.walk, 0.5f * std::exp(-0.5f), 1e-6f);
  for (int i = 0; i < 100 && driver.walk != 0; ++i) driver.drive(rig.skeleton, Pose{}, locals, 0, 0.25f);
  EXPECT_EQ(driver.walk, 0);
  // No walk: no sway and the foot at its own place, so the leg stands at rest.
  driver.drive(rig.skeleton, Pose{}, locals, 0, 0.25f);
  EXPECT_LT(gap(rig.tip(locals, 0), {0.2f, 0, 0}), 1e-5f);
  EXPECT_LT(gap(locals[1].translation, rig.rest()[1].translation), 1e-6f);
}

TEST(Tentacle, GaitClock) {
  const Rig rig({});
  TentacleDriver driver({}, walking());
  std::vector<Pose> locals = rig.rest();
  // Backwards: the phase decreases, the walk takes the speed's size.
  driver.settings.stride = 2 * pi;
  driver.drive(rig.skeleton, Pose{}, locals, -1, 1);
  EXPECT_NEAR(driver.phase, 2 * pi - 1, 1e-6f);
  EXPECT_EQ(driver.walk, 1);
  driver.drive(rig.skeleton, Pose{}, locals, 0.25f, 2);
  EXPECT_NEAR(driver.phase, 2 * pi - 0.5f, 1e-5f);
  EXPECT_EQ(driver.walk, 0.25f);
}

TEST(Tentacle, NeighbouringLegsAreHalfACycleApart) {
  // Bent legs, so that the solver can fold them.
  const Rig rig({{{0.2f, 1, 0}, {0.45f, 0.5f, 0}, {0.2f, 0, 0}}, {{0.2f, 1, -0.2f}, {0.45f, 0.5f, -0.2f}, {0.2f, 0, -0.2f}}});
  TentacleSettings s = walking();
  s.iterations = 20;
  s.lift = 0.3f;
  TentacleDriver driver(rig.chains, s);
  std::vector<Pose> locals = rig.rest();
  // One full stride: the phase comes back to 0, where the first foot is at the top of its step.
  driver.drive(rig.skeleton, Pose{}, locals, 1, 1);
  ASSERT_EQ(driver.phase, 0);
  EXPECT_NEAR(rig.tip(locals, 0).y, 0.3f, 1e-3f);
  EXPECT_NEAR(rig.tip(locals, 1).y, 0, 1e-3f);
  // Half a stride later the other foot is up.
  driver.drive(rig.skeleton, Pose{}, locals, 1, 0.5f);
  EXPECT_NEAR(rig.tip(locals, 0).y, 0, 1e-3f);
  EXPECT_NEAR(rig.tip(locals, 1).y, 0.3f, 1e-3f);
  // Only rotations change: the bones keep their rest translations.
  for (std::size_t b = 1; b < locals.size(); ++b) {
    EXPECT_LT(gap(locals[b].translation, rig.rest()[b].translation), 1e-6f);
  }
}

TEST(Tentacle, OneBoneLegAimsAtTheFoot) {
  const Rig rig({{{0, 1, 0}, {0, 0.5f, 0}}});
  TentacleSettings s = walking();
  s.sway = 0.5f;
  TentacleDriver driver(rig.chains, s);
  std::vector<Pose> locals = rig.rest();
  driver.drive(rig.skeleton, Pose{}, locals, 1, 0.25f);  // a quarter cycle: the full swing forward
  // The foot target is (0.5, 0.5, 0); the bone points at it from (0, 1, 0).
  const Vector along = splats::math::rotate(rig.skeleton.model_poses(locals)[1].rotor, {1, 0, 0});
  EXPECT_LT(gap(along, vector::normalize(Vector{0.5f, -0.5f, 0})), 1e-5f);
}

TEST(Tentacle, DegenerateWalkingDirectionAndLowRestTip) {
  const Rig rig({{{0, 1, 0}, {0, -0.2f, 0}}});
  TentacleSettings s = walking();
  TentacleDriver still(rig.chains, s);
  std::vector<Pose> locals = rig.rest();
  // A rest tip below the ground stands at height 0: the leg is laid down onto the ground.
  still.drive(rig.skeleton, Pose{}, locals, 0, 0.1f);
  EXPECT_NEAR(rig.tip(locals, 0).y, 0, 1e-5f);
  EXPECT_GT(rig.tip(locals, 0).x, 0.6f);

  // The character's x axis points straight up: it sways along (1, 0, 0). The leg runs along
  // -x in the model, so it hangs down in the world.
  const Rig hanging({{{0, 1, 0}, {-0.6f, 1.3f, 0}, {-1.2f, 1, 0}}});
  const Pose upright{splats::math::rotor_between({1, 0, 0}, {0, 1, 0}), Vector{0, 5, 0}};
  s.iterations = 20;
  s.sway = 0.4f;
  TentacleDriver sways(hanging.chains, s);
  s.sway = 0;
  TentacleDriver calm(hanging.chains, s);
  std::vector<Pose> swayed = hanging.rest();
  std::vector<Pose> calmed = hanging.rest();
  sways.drive(hanging.skeleton, upright, swayed, 1, 0.25f);
  calm.drive(hanging.skeleton, upright, calmed, 1, 0.25f);
  const Vector a = upright.apply(hanging.tip(swayed, 0));
  const Vector b = upright.apply(hanging.tip(calmed, 0));
  EXPECT_LT(gap(b, {-1, 3.8f, 0}), 1e-4f);
  EXPECT_LT(gap(a, {-0.6f, 3.8f, 0}), 1e-3f);
}

TEST(Tentacle, NoIterationsCountsAsOne) {
  const Rig rig({{{0.2f, 1, 0}, {0.4f, 0.5f, 0}, {0.2f, 0, 0}, {0.5f, -0.3f, 0.1f}}});
  TentacleSettings s = walking();
  s.sway = 0.3f;
  s.lift = 0.2f;
  s.lag = 0.4f;
  std::vector<Pose> none = rig.rest();
  std::vector<Pose> one = rig.rest();
  s.iterations = 0;
  TentacleDriver(rig.chains, s).drive(rig.skeleton, Pose{}, none, 0.7f, 0.3f);
  s.iterations = 1;
  TentacleDriver(rig.chains, s).drive(rig.skeleton, Pose{}, one, 0.7f, 0.3f);
  EXPECT_EQ(none, one);
  EXPECT_NE(none, rig.rest());
}

TEST(Tentacle, SettleOnGround) {
  const Rig rig({{{0, 1, 0}, {0, 0.5f, 0}, {0, 0.2f, 0}}, {{0.3f, 1, 0}, {0.3f, 0.25f, 0}, {0.3f, -0.5f, 0}}});
  const TentacleDriver driver(rig.chains, walking());
  std::vector<Pose> locals = rig.rest();
  driver.settle_on_ground(rig.skeleton, Pose{}, locals);
  // The first leg is above the ground: not written.
  for (const std::size_t b : rig.chains[0].bones) EXPECT_EQ(locals[b], rig.rest()[b]);
  // The second leg's tip went 0.5 below: its last segment is laid out onto the ground.
  EXPECT_NEAR(rig.tip(locals, 1).y, 0, 1e-5f);
  EXPECT_NEAR(rig.tip(locals, 1).x, 0.3f + std::sqrt(0.75f * 0.75f - 0.25f * 0.25f), 1e-5f);
  EXPECT_EQ(locals[rig.chains[1].bones[0]], rig.rest()[rig.chains[1].bones[0]]);

  // A point below the ground whose previous point is higher than the segment is long goes
  // right below that point; the bones get their rest translations back.
  std::vector<Pose> stretched = rig.rest();
  const std::size_t first = rig.chains[1].bones[0];
  const std::size_t second = rig.chains[1].bones[1];
  stretched[second].translation = stretched[second].translation * 2.0f;
  driver.settle_on_ground(rig.skeleton, Pose{}, stretched);
  const std::vector<Pose> model = rig.skeleton.model_poses(stretched);
  EXPECT_LT(gap(splats::math::rotate(model[first].rotor, {1, 0, 0}), {0, -1, 0}), 1e-5f);
  EXPECT_LT(gap(splats::math::rotate(model[second].rotor, {1, 0, 0}), {1, 0, 0}), 1e-5f);
  EXPECT_LT(gap(stretched[second].translation, rig.rest()[second].translation), 1e-6f);
}

}  // namespace

}  // namespace tentacle_test
