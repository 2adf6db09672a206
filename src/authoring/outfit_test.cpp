/*
 * Tests cutting parts out of a three-bone character and carrying them to skeletons of other
 * proportions. The helpers build a skeleton with adjustable head height and turn, a character with
 * one splat per kind of weighting, and a hood cut from it with bones and a chain added. Expected
 * positions come from bind poses worked out in the test, and failures are checked through their
 * full message, which pins the kind and its fields together.
 */
#include "authoring/outfit.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <vector>

namespace outfit_test {

namespace {

using dabframe::OutfitError;
using dabframe::Part;
using dabframe::PartBone;
using dabframe::PartChain;
using dabframe::PartSkin;
using dabframe::outfit::carry;
using dabframe::outfit::cut_part;
using dabframe::outfit::dominant_slot;
using dabframe::outfit::Region;
using dabframe::outfit::retarget;
using splats::Bone;
using splats::Bounds;
using splats::Character;
using splats::Influences;
using splats::Pose;
using splats::Rotor;
using splats::Skeleton;
using splats::Splat;
using splats::Vector;

constexpr float inf = std::numeric_limits<float>::infinity();
const float nan = std::nanf("");

// The spine is at height 1, so the head's bind height is 1 + head_height; root and spine are the
// same in every skeleton built here.
Skeleton skeleton(float head_height, Rotor head_turn = Rotor::identity()) {
  return std::move(Skeleton::from_bones({{"root", std::nullopt, Pose{}},
                                         {"spine", 0, Pose{Rotor::identity(), Vector{0, 1, 0}}},
                                         {"head", 1, Pose{head_turn, Vector{0, head_height, 0}}}}))
      .value();
}

// The scale differs on each axis so that a swapped or altered component would show.
Splat splat(Vector p, float red = 0.5f, float blue = 0.5f) {
  Splat s;
  s.position = p;
  s.rotation = {0, 0, 0, 1};
  s.scale = {0.1f, 0.2f, 0.3f};
  s.color = {red, 0.5f, blue, 0.8f};
  return s;
}

Influences one(uint16_t bone) { return Influences{{1, 0, 0, 0}, {bone, 0, 0, 0}}; }

// One splat is wholly on the head, one is split evenly between spine and head, and one is on the
// root.
Character character() {
  Character c;
  c.skeleton = skeleton(0.5f);
  c.splats = {splat({0, 1.6f, 0}), splat({0, 1.2f, 0}), splat({0, 0.5f, 0})};
  c.influences = {one(2), Influences{{0.5f, 0.5f, 0, 0}, {1, 2, 0, 0}}, one(0)};
  return c;
}

TEST(Outfit, DominantSlot) {
  struct Case {
    std::array<float, 4> weights;
    std::size_t slot;
  };
  // The last case has only negative weights: the largest is -0.5 in slot 2, so a search that
  // started from 0 would miss it. The four NaNs fall back to slot 0.
  const Case cases[] = {
      {{0.1f, 0.6f, 0.3f, 0}, 1}, {{0.4f, 0.4f, 0.2f, 0}, 0}, {{0, 0.3f, 0.3f, 0.3f}, 1},
      {{nan, 0.1f, 0, 0}, 1},     {{0.2f, nan, 0.1f, 0.3f}, 3}, {{nan, nan, nan, nan}, 0},
      {{-1, -2, -0.5f, -3}, 2},
  };
  for (const Case& c : cases) EXPECT_EQ(dominant_slot(c.weights), c.slot);
}

TEST(Outfit, CutKeepsTheRegionAndNamesTheBonesUsed) {
  Character c = character();
  // The second splat sits exactly on the lower face at 1.2 and is kept; the third, at 0.5, is left
  // out.
  auto head = cut_part("hood", c, Region{Bounds{{-1, 1.2f, -1}, {1, 2, 1}}, {}});
  ASSERT_TRUE(head.ok());
  EXPECT_EQ(head->splats, (std::vector<Splat>{c.splats[0], c.splats[1]}));
  EXPECT_EQ(head->hide, (std::vector<Bounds>{Bounds{{-1, 1.2f, -1}, {1, 2, 1}}}));
  const PartSkin::Palette* palette = head->skin.as_palette();
  ASSERT_NE(palette, nullptr);
  // The order is that of first use, not of the skeleton: the first splat brings in the head, the
  // second the spine.
  EXPECT_EQ(palette->names, (std::vector<std::string>{"head", "spine"}));
  EXPECT_EQ(palette->influences[0], one(0));
  // Skeleton bones {1, 2} became palette entries {1, 0}; the unused slots hold 0.
  EXPECT_EQ(palette->influences[1], (Influences{{0.5f, 0.5f, 0, 0}, {1, 0, 0, 0}}));

  // The max face and warmth max are outside; the min face and warmth min inside.
  c.splats = {splat({0, 2, 0}), splat({0, 1, 0}, 0.9f, 0.1f), splat({0, 1, 0}, 0.6f, 0.5f)};
  c.influences = {one(1), one(1), one(1)};
  // The limits repeat the subtractions of the splats' colours, so they equal the warmths bit for
  // bit; a typed 0.1 or 0.8 could differ by rounding. Splat 0 fails on the box, splat 1 on the
  // warmth maximum.
  auto warm = cut_part("warm", c, Region{Bounds{{-1, 1, -1}, {1, 2, 1}}, splats::Warmth{0.6f - 0.5f, 0.9f - 0.1f}});
  ASSERT_TRUE(warm.ok());
  EXPECT_EQ(warm->splats.size(), 1u);
  EXPECT_EQ(warm->splats[0].color[0], 0.6f);

  // An open region takes every finite splat; weightless slots name no bone.
  c.splats.push_back(splat({nan, 0, 0}));
  // Weights of 0 and -1 both count as weightless, so the first two splats add no names.
  c.influences = {Influences{{0, 0, 0, 0}, {2, 2, 1, 1}}, Influences{{0, -1, 0, 0}, {2, 2, 2, 2}}, one(0),
                  one(1)};
  auto all = cut_part("all", c, Region{});
  ASSERT_TRUE(all.ok());
  ASSERT_EQ(all->splats.size(), 3u);
  // Only the third splat adds a name. The fourth would bring in the spine, but its NaN position
  // keeps it out of the cut.
  EXPECT_EQ(all->skin.as_palette()->names, (std::vector<std::string>{"root"}));
  EXPECT_EQ(all->skin.as_palette()->influences[0], (Influences{{0, 0, 0, 0}, {0, 0, 0, 0}}));
  c.splats.resize(2);
  c.influences.resize(2);
  // With just the two weightless splats left, the cut still succeeds and its palette is empty.
  auto weightless = cut_part("none", c, Region{Bounds{{-1, 1, -1}, {1, 3, 1}}, {}});
  ASSERT_TRUE(weightless.ok());
  EXPECT_TRUE(weightless->skin.as_palette()->names.empty());
}

TEST(Outfit, CutErrors) {
  Character c = character();
  c.influences.pop_back();
  auto r = cut_part("p", c, Region{});
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().message(), "part p: 2 influences for 3 splats");
  c = character();
  // Slot 1 of this splat weighs 0.5, so its bone is checked against the three that exist.
  c.influences[1].bones[1] = 9;
  r = cut_part("p", c, Region{});
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().message(), "part p: splat 1 is weighted to bone 9, the skeleton has 3");
  // A NaN weight is not zero: its bone is looked at.
  c.influences[1].weights[1] = nan;
  EXPECT_FALSE(cut_part("p", c, Region{}).ok());
}

TEST(Outfit, CarryNormalisesTheRotation) {
  Splat s = splat({1, 0, 0});
  // Neither of unit length nor with positive w, so this runs both the normalising and the sign
  // flip.
  s.rotation = {0, 0, 0, -2};
  const Pose turn{Rotor{std::sqrt(0.5f), std::sqrt(0.5f), 0, 0}, Vector{0, 0, 1}};
  const Splat moved = carry(s, turn);
  // (cos 45, sin 45) in the xy plane turns x toward -y.
  EXPECT_NEAR(moved.position.x, 0, 1e-6f);
  EXPECT_NEAR(moved.position.y, -1, 1e-6f);
  EXPECT_NEAR(moved.position.z, 1, 1e-6f);
  EXPECT_GE(moved.rotation[3], 0);
  // The product is (0, 0, 1.414, -1.414) with length 2. Dividing gives (0, 0, 0.707, -0.707), and
  // the flip gives the values expected here.
  EXPECT_NEAR(moved.rotation[2], -std::sqrt(0.5f), 1e-6f);
  EXPECT_NEAR(moved.rotation[3], std::sqrt(0.5f), 1e-6f);
  EXPECT_EQ(moved.scale, s.scale);
  EXPECT_EQ(moved.color, s.color);
  // A zero rotation has no direction, so the identity comes back instead of NaNs.
  s.rotation = {0, 0, 0, 0};
  EXPECT_EQ(carry(s, turn).rotation, (std::array<float, 4>{0, 0, 0, 1}));
}

Part hood() {
  // The lower edge at 1.1 keeps the splats at 1.6 and 1.2, so the palette is head, then spine.
  auto p = cut_part("hood", character(), Region{Bounds{{-1, 1.1f, -1}, {1, 2, 1}}, {}});
  EXPECT_TRUE(p.ok());
  Part part = std::move(p).value();
  // The parents form a line from head through brim and tassel_root to the tassel chain, so a move
  // has to be passed down twice. The poses are in the space of the whole character, as the heights
  // show.
  part.bones = {{"brim", "head", Pose{Rotor::identity(), Vector{0.2f, 1.6f, 0}}},
                {"tassel_root", "brim", Pose{Rotor::identity(), Vector{0.2f, 1.8f, 0}}}};
  part.chains = {{"tassel", "tassel_root", {{0.2f, 1.8f, 0}, {0.2f, 1.5f, 0}}, {}}};
  return part;
}

TEST(Outfit, RetargetCarriesEachPieceWithItsBone) {
  const Part part = hood();
  // The head is 0.25 higher and turned a quarter in the xz plane on the new skeleton.
  const float h = std::sqrt(0.5f);
  // The old head is at 1.5 and the new one at 1.75. The turn makes the order of the pose product
  // matter, which a pure shift would not.
  const Skeleton tall = skeleton(0.75f, Rotor{h, 0, h, 0});
  auto r = retarget(part, skeleton(0.5f), tall);
  ASSERT_TRUE(r.ok()) << r.error().message();
  const Pose head_delta = tall.bind_poses()[2] * skeleton(0.5f).bind_poses()[2].inverse();
  // Splat 1 is shared (0.5 spine, 0.5 head): the lower slot, the spine, carries it.
  EXPECT_EQ(r->splats[0].position, head_delta.apply(part.splats[0].position));
  // The spine's bind pose is the same in both skeletons, so this splat does not move at all.
  EXPECT_EQ(r->splats[1].position, part.splats[1].position);
  EXPECT_EQ(r->bones[0].pose, head_delta * part.bones[0].pose);
  // A bone hanging off a part bone takes that bone's delta; so does a chain.
  EXPECT_EQ(r->bones[1].pose, head_delta * part.bones[1].pose);
  EXPECT_EQ(r->chains[0].points[1], head_delta.apply(part.chains[0].points[1]));
  EXPECT_EQ(r->hide, part.hide);
  // The palette goes by name, so it is carried over unchanged.
  EXPECT_EQ(r->skin, part.skin);
}

TEST(Outfit, RetargetOntoTheSameSkeletonChangesNothing) {
  Part part = hood();
  // Starts with a negative w, the one thing that even a move onto the same skeleton rewrites:
  // every sign flips, but the rotation stays the same.
  part.splats[0].rotation = {0, 0.6f, 0, -0.8f};
  auto r = retarget(part, skeleton(0.5f), skeleton(0.5f));
  ASSERT_TRUE(r.ok());
  for (std::size_t i = 0; i < part.splats.size(); ++i) {
    EXPECT_NEAR(vector::length(r->splats[i].position - part.splats[i].position), 0, 1e-6f);
  }
  EXPECT_NEAR(r->splats[0].rotation[1], -0.6f, 1e-6f);
  EXPECT_NEAR(r->splats[0].rotation[3], 0.8f, 1e-6f);
  EXPECT_NEAR(vector::length(r->chains[0].points[1] - part.chains[0].points[1]), 0, 1e-6f);
  EXPECT_NEAR(vector::length(r->bones[1].pose.translation - part.bones[1].pose.translation), 0, 1e-6f);
}

TEST(Outfit, RetargetErrors) {
  struct Case {
    const char* what;
    std::function<void(Part&, Skeleton&)> change;
    const char* message;
  };
  // Each entry breaks one thing in a valid hood or its target. The chain skin must be refused
  // before the counts are compared. The name "tail" is used by no splat, yet every palette name is
  // resolved. Entry 5 sits in slot 0, which wins the 0.5 tie and so is the one looked up. Swapping
  // the bones puts tassel_root ahead of brim, whose move is not yet recorded.
  const std::vector<Case> cases = {
      {"chain skinned", [](Part& p, Skeleton&) { p.splats.clear(), p.skin = PartSkin::chains(0.5f, 0.25f); },
       "part hood: skinned to its chains, which names no bones to carry the splats by"},
      {"count", [](Part& p, Skeleton&) { p.splats.pop_back(); }, "part hood: 2 influences for 1 splats"},
      {"unused source name",
       [](Part& p, Skeleton&) { const_cast<PartSkin::Palette*>(p.skin.as_palette())->names.push_back("tail"); },
       "part hood: the skeleton it was cut for has no bone tail"},
      {"target lacks the head", [](Part&, Skeleton& to) { to = std::move(Skeleton::from_bones({{"root", std::nullopt, Pose{}}, {"spine", 0, Pose{}}})).value(); },
       "part hood: the skeleton it goes to has no bone head"},
      {"palette entry",
       [](Part& p, Skeleton&) { const_cast<PartSkin::Palette*>(p.skin.as_palette())->influences[1].bones[0] = 5; },
       "part hood: splat 1 uses palette entry 5, the palette has 2"},
      {"unknown parent", [](Part& p, Skeleton&) { p.chains[0].parent = "hat"; },
       "part hood: tassel hangs off hat, which neither the part nor the skeletons have"},
      {"child listed first", [](Part& p, Skeleton&) { std::swap(p.bones[0], p.bones[1]); },
       "part hood: tassel_root hangs off brim, which neither the part nor the skeletons have"},
  };
  for (const Case& c : cases) {
    // Built afresh for each case, so that one change cannot leak into the next.
    Part part = hood();
    Skeleton to = skeleton(0.6f);
    c.change(part, to);
    // The source matches the skeleton the hood was cut from, so a failure comes from the change
    // alone.
    auto r = retarget(part, skeleton(0.5f), to);
    ASSERT_FALSE(r.ok()) << c.what;
    EXPECT_EQ(r.error().message(), c.message) << c.what;
  }
}

}  // namespace

}  // namespace outfit_test
