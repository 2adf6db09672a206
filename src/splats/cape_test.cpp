#include "splats/cape.h"

#include <gtest/gtest.h>

#include <limits>

#include "splats/springs.h"

namespace cape_test {

namespace {

using splats::Cape;
using splats::Pose;
using splats::SecondaryChain;
using splats::Skeleton;
using splats::Vector;

Skeleton one_bone() { return std::move(Skeleton::from_bones({{"root", std::nullopt, Pose::identity()}})).value(); }

// Columns hanging one metre down from (0, 0, z) for each z, still apart from what a test moves.
Cape hanging(Skeleton& skeleton, std::initializer_list<float> zs, float coupling) {
  splats::SpringSettings still;
  still.stiffness = 0;
  still.damping = 0;
  still.gravity = {};
  Cape cape;
  int j = 0;
  for (const float z : zs) {
    auto c = SecondaryChain::attach(skeleton, "c_c" + std::to_string(++j), 0, {{0, 0, z}, {0, -1, z}}, still);
    EXPECT_TRUE(c.ok());
    cape.columns.push_back(std::move(c).value());
  }
  for (std::size_t i = 0; i + 1 < cape.columns.size(); ++i) {
    cape.across.push_back({cape.columns[i + 1].rest_points[1].z - cape.columns[i].rest_points[1].z});
  }
  cape.top_left = cape.columns.front().rest_points[0];
  cape.span = cape.columns.back().rest_points[0] - cape.top_left;
  cape.span_squared = vector::length_squared(cape.span);
  cape.coupling = coupling;
  return cape;
}

// One step of two columns whose points start 0.1 further apart than at rest.
std::pair<float, float> pulled_step(float coupling, float dt) {
  Skeleton skeleton = one_bone();
  Cape cape = hanging(skeleton, {0, 1}, coupling);
  for (SecondaryChain& c : cape.columns) c.started = true;
  cape.columns[0].points[0] = {0, -1, -0.05f};
  cape.columns[1].points[0] = {0, -1, 1.05f};
  std::vector<Pose> locals = skeleton.rest_locals();
  cape.simulate(skeleton, Pose::identity(), locals, dt);
  return {cape.columns[0].points[0].z, cape.columns[1].points[0].z};
}

TEST(Cape, CouplingPullsNeighboursToTheirSpacing) {
  // k = 0.5: exactly back at rest, each having moved 0.05.
  const auto [a, b] = pulled_step(40, 1.0f / 30);
  EXPECT_NEAR(a, 0, 1e-6f);
  EXPECT_NEAR(b, 1, 1e-6f);
  EXPECT_EQ(pulled_step(40, 0.5f), pulled_step(40, 1.0f / 30));  // k is capped
  // k = 1/3 at 1/60 s: a third of the excess each (the length pass then rescales slightly).
  const auto [c, d] = pulled_step(40, 1.0f / 60);
  EXPECT_NEAR(c, -0.05f + 0.1f / 3, 1e-4f);
  EXPECT_NEAR(d, 1.05f - 0.1f / 3, 1e-4f);
  // No frame time, no coupling.
  const auto [e, f] = pulled_step(40, 0);
  EXPECT_NEAR(e, -0.05f, 2e-4f);
  EXPECT_NEAR(f, 1.05f, 2e-4f);
}

TEST(Cape, SkinsToTheTwoNearestColumns) {
  Skeleton skeleton = one_bone();
  const Cape three = hanging(skeleton, {0, 1, 2}, 40);
  // Level with the last column: that column alone.
  const auto last = three.influence_at({0, -0.5f, 2}, 0.5f, 0.3f);
  ASSERT_TRUE(last.has_value());
  EXPECT_EQ(last->bones[0], three.columns[2].bones[0]);
  EXPECT_EQ(last->weights, (std::array<float, 4>{1, 0, 0, 0}));
  // Halfway between columns 0 and 1 (each beyond reach alone, but the cape's reach is
  // measured once): half of each.
  const auto half = three.influence_at({0, -0.5f, 0.5f}, 0.5f, 0.6f);
  ASSERT_TRUE(half.has_value());
  EXPECT_EQ(half->bones, (std::array<uint16_t, 4>{1, 2, 1, 1}));
  EXPECT_EQ(half->weights, (std::array<float, 4>{0.5f, 0.5f, 0, 0}));
  // Near the roots both columns share with the parent bone 0: merged into one slot.
  const auto top = three.influence_at({0, 0, 0.5f}, 0.5f, 0.6f);
  ASSERT_TRUE(top.has_value());
  EXPECT_EQ(top->bones, (std::array<uint16_t, 4>{1, 0, 2, 1}));
  EXPECT_EQ(top->weights, (std::array<float, 4>{0.25f, 0.5f, 0.25f, 0}));
  EXPECT_FALSE(three.influence_at({0, -0.5f, 0.5f}, 0.5f, 0.3f).has_value());
  // One column: everything near it goes to it.
  Skeleton s1 = one_bone();
  const Cape one = hanging(s1, {0}, 40);
  const auto solo = one.influence_at({0.1f, -0.5f, 0.1f}, 0.5f, 0.3f);
  ASSERT_TRUE(solo.has_value());
  EXPECT_EQ(solo->weights, (std::array<float, 4>{1, 0, 0, 0}));
}

TEST(Cape, AsASpring) {
  Skeleton skeleton = one_bone();
  splats::Spring empty(Cape{});
  EXPECT_EQ(empty.parent(), 0u);
  EXPECT_TRUE(empty.bones().empty());
  EXPECT_TRUE(empty.segments().empty());
  EXPECT_EQ(empty.distance({}), std::numeric_limits<float>::infinity());
  EXPECT_FALSE(empty.influence_at({}, 0.5f, std::numeric_limits<float>::infinity()).has_value());
  splats::Spring cape(hanging(skeleton, {0, 1}, 40));
  EXPECT_EQ(cape.bones(), (std::vector<std::size_t>{1, 2}));
  EXPECT_EQ(cape.segments().size(), 2u);
  EXPECT_EQ(cape.distance({0, -0.5f, 0.5f}), 0.5f);
  cape.set_wind(Vector{1, 0, 0});
  for (const SecondaryChain& c : cape.cape()->columns) EXPECT_EQ(c.wind, (Vector{1, 0, 0}));
  std::vector<splats::AttachedChain> none;
  std::vector<Pose> locals = skeleton.rest_locals();
  splats::springs::simulate_all(none, skeleton, Pose::identity(), locals, 1.0f / 60);
  EXPECT_EQ(locals, skeleton.rest_locals());
}

}  // namespace

}  // namespace cape_test
