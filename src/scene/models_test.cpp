/*
 * Checks the renderer's mesh keys, the per-key instance lists and the wheel angles without drawing
 * anything. The key tests walk one hand-ordered list of all keys, so both its length and its order
 * are part of what they assert. The batch tests append instances and read the lists back by key.
 * The spin tests turn travelled distance into wheel angles and compare them with values worked out
 * from the tyre radii.
 */
#include "scene/models.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <unordered_set>
#include <vector>

#include "scene/mesh.h"

namespace scene {
namespace models_test {
namespace {

using world::PropKind;

constexpr float kTwoPi = 6.2831855f;

// Every key the renderer holds a mesh for: 38 props, then the other 16 variants with
// their fields.
std::vector<Model> all_keys() {
  // The order of the pushes matters: the ascending-order test below expects this list to be sorted
  // as it stands, so a new key has to go in at its sorted place.
  std::vector<Model> keys;
  for (uint8_t k = 0; k < 20; ++k) {
    const auto kind = static_cast<PropKind>(k);
    for (uint32_t v = 0; v < variant_count(kind); ++v) keys.push_back(Model::Prop{kind, v});
  }
  keys.push_back(Model::Dune{});
  keys.push_back(Model::UnitBox{});
  for (uint8_t b = 0; b < 3; ++b) keys.push_back(Model::BikeBody{b});
  for (uint8_t b = 0; b < 3; ++b) {
    keys.push_back(Model::Wheel{b, false});
    keys.push_back(Model::Wheel{b, true});
  }
  // Variants 5 to 16 carry no fields here, so one key each is enough. With 38 props, 2 plain keys,
  // 3 bodies and 6 wheels, these 12 bring the total to 61.
  for (const Model m :
       {Model{Model::Tanker{}}, Model{Model::CrawlerHull{}}, Model{Model::CrawlerDeck{}},
        Model{Model::CrawlerTread{}}, Model{Model::Mine{}}, Model{Model::Pyre{}},
        Model{Model::Mirror{}}, Model{Model::Lens{}}, Model{Model::Telescope{}},
        Model{Model::SearchlightHead{}}, Model{Model::Valve{}}, Model{Model::RaceGate{}}}) {
    keys.push_back(m);
  }
  return keys;
}

TEST(ModelKeys, VariantCountTable) {
  // Indexed by the number of the kind. The first ten entries add up to 28 and the last ten are 1
  // each, which gives the two sums checked at the end.
  const std::vector<uint32_t> expected{4, 4, 1, 1, 3, 3, 3, 1, 4, 4, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1};
  uint32_t low = 0, all = 0;
  for (uint8_t k = 0; k < 20; ++k) {
    const uint32_t n = variant_count(static_cast<PropKind>(k));
    EXPECT_EQ(n, expected[k]) << "kind " << int(k);
    if (k < 10) low += n;
    all += n;
  }
  EXPECT_EQ(low, 28u);
  EXPECT_EQ(all, 38u);
}

TEST(ModelKeys, SixtyOneDistinctKeysInAscendingOrder) {
  const std::vector<Model> keys = all_keys();
  ASSERT_EQ(keys.size(), 61u);
  // Listed in key order already: variant number, then the fields in declaration order.
  EXPECT_TRUE(std::is_sorted(keys.begin(), keys.end()));
  // Looking at neighbours finds duplicates because equal keys sit next to each other in a sorted
  // list.
  EXPECT_EQ(std::adjacent_find(keys.begin(), keys.end()), keys.end());
  // The set goes through the hash and equality instead of the ordering, so it confirms the count
  // of 61 by a second route.
  const std::unordered_set<Model> set(keys.begin(), keys.end());
  EXPECT_EQ(set.size(), 61u);
  EXPECT_EQ(keys.front().variant_number(), 0u);
  EXPECT_EQ(keys.back().variant_number(), 16u);
  EXPECT_EQ(Model{Model::Wheel{}}.variant_number(), 4u);
}

TEST(ModelKeys, FieldsDecideEqualityAndOrder) {
  struct Case {
    Model a, b;
    bool less;  // a < b; otherwise b < a
  };
  // Each case sets an earlier part of the key against a later one: Rock 3 sorts before Mesa 0
  // because the kind outranks the variant, and a rear wheel of body 0 sorts before a front wheel
  // of body 1.
  const std::vector<Case> cases{
      {Model::Prop{PropKind::Rock, 3}, Model::Prop{PropKind::Mesa, 0}, true},
      {Model::Prop{PropKind::Bone, 0}, Model::Dune{}, true},
      {Model::Wheel{0, true}, Model::Wheel{1, false}, true},
      {Model::Wheel{2, false}, Model::Wheel{2, true}, true},
      {Model::BikeBody{2}, Model::Wheel{0, false}, true},
      {Model::RaceGate{}, Model::Tanker{}, false},
  };
  for (const Case& c : cases) {
    EXPECT_NE(c.a, c.b);
    EXPECT_EQ(c.a < c.b, c.less);
    // Exactly one direction may hold for unequal keys, as sorted containers require.
    EXPECT_EQ(c.b < c.a, !c.less);
  }
  const Model cactus = Model::Prop{PropKind::Cactus, 2};
  EXPECT_EQ(cactus, (Model{Model::Prop{PropKind::Cactus, 2}}));
  EXPECT_EQ(std::hash<Model>{}(Model::Prop{PropKind::Cactus, 2}),
            std::hash<Model>{}(Model::Prop{PropKind::Cactus, 2}));
}

// The pyres are added as a then b and the glow boxes as b then a, with a mine in between, so
// neither sorting nor mixing of keys would go unnoticed.
TEST(ModelBatches, ListsKeepInsertionOrderPerKey) {
  Batches batches;
  const lit::Instance a = instance(mesh::translation({1, 0, 0}), kWhite);
  const lit::Instance b = instance(mesh::translation({2, 0, 0}), {0.5f, 0.5f, 0.5f, 1});
  batches.add(Model::Pyre{}, a);
  batches.add(Model::Mine{}, b);
  batches.add(Model::Pyre{}, b);
  batches.add(Glow::GlowBox, b);
  batches.add(Glow::GlowBox, a);

  ASSERT_EQ(batches.models.size(), 2u);
  const auto& pyres = batches.models.at(Model::Pyre{});
  ASSERT_EQ(pyres.size(), 2u);
  EXPECT_EQ(pyres[0].model, a.model);
  EXPECT_EQ(pyres[1].model, b.model);
  EXPECT_EQ(pyres[1].tint, b.tint);
  // A key that got nothing has no list.
  EXPECT_FALSE(batches.models.contains(Model::Tanker{}));
  EXPECT_FALSE(batches.glows.contains(Glow::FlameGlow));
  const auto& boxes = batches.glows.at(Glow::GlowBox);
  ASSERT_EQ(boxes.size(), 2u);
  EXPECT_EQ(boxes[0].model, b.model);
  EXPECT_EQ(boxes[1].model, a.model);
}

TEST(ModelBatches, IdentityInstance) {
  const lit::Instance i = identity_instance();
  EXPECT_EQ(i.model, matrix::Matrix4::identity().cols);
  EXPECT_EQ(i.tint, (std::array<float, 4>{1, 1, 1, 0}));
}

TEST(ModelSpins, AdvanceByTyreTravel) {
  struct Case {
    Spin start;
    float speed, dt;
    Spin expected;
  };
  // Angle is distance over radius, 0.5 in front and 0.47 at the rear. Speed 10 for 0.1 covers 1
  // unit, so the front turns 2 rad and the rear 1 / 0.47. Starting at 6, one more radian in front
  // passes 2pi and leaves about 0.717.
  const std::vector<Case> cases{
      {{0, 0}, 10, 0.1f, {2.0f, 1.0f / 0.47f}},
      // Rolling backwards: -4 rad per second of dt at the front, wrapped into [0, 2pi).
      {{0, 0}, -2, 0.1f, {kTwoPi - 0.4f, kTwoPi - 0.2f / 0.47f}},
      {{6.0f, 6.0f}, 1, 0.5f, {1.0f - (kTwoPi - 6.0f), std::fmod(6.0f + 0.5f / 0.47f, kTwoPi)}},
      {{1, 2}, 0, 0.1f, {1, 2}},
      {{1, 2}, 30, 0, {1, 2}},
  };
  for (const Case& c : cases) {
    Spin s = c.start;
    s.advance(c.speed, c.dt);
    EXPECT_NEAR(s.front, c.expected.front, 2e-6f) << c.speed << " " << c.dt;
    EXPECT_NEAR(s.rear, c.expected.rear, 2e-6f) << c.speed << " " << c.dt;
  }
}

TEST(ModelSpins, AnglesStayBelowTwoPi) {
  // A remainder just below zero must not round up to 2pi itself.
  for (const float v : {-1e-7f, -1e-9f, -1e-3f, 1e6f, -1e6f}) {
    // With dt 1 the speed is the distance. For -1e-9 the front remainder is -2e-9, and adding 2pi
    // in float gives 2pi again, because neighbouring floats there are about 4.8e-7 apart.
    Spin s;
    s.advance(v, 1);
    EXPECT_GE(s.front, 0);
    EXPECT_LT(s.front, kTwoPi);
    EXPECT_GE(s.rear, 0);
    EXPECT_LT(s.rear, kTwoPi);
  }
}

TEST(ModelSpins, StartEmptyAndZero) {
  const Spins s;
  EXPECT_TRUE(s.raiders.empty());
  EXPECT_TRUE(s.ambushers.empty());
  EXPECT_EQ(s.player, Spin{});
  EXPECT_EQ(s.duel, Spin{});
  EXPECT_EQ(s.rival, Spin{});
  EXPECT_EQ(s.clock, 0);
}

}  // namespace
}  // namespace models_test
}  // namespace scene
