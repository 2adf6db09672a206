/*
 * Tests the jaw on a small four-bone character whose head is turned, so that mistakes in the bind
 * pose arithmetic show up. One fixture supplies seven splats, each placed and weighted to reach a
 * different branch of the reweighting. The tests cover the added bone, the new weights, refusals
 * that must leave the character equal to a fresh one, and the opening pose.
 */
#include "authoring/jaw.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace jaw_test {

namespace {

using dabframe::Jaw;
using dabframe::JawError;
using splats::Bounds;
using splats::Character;
using splats::Influences;
using splats::Pose;
using splats::Rotor;
using splats::Skeleton;
using splats::Splat;
using splats::Vector;

constexpr float inf = std::numeric_limits<float>::infinity();
// These match the order of the bones in face(), since influences refer to bones by index.
constexpr uint16_t root = 0, neck = 1, head = 2, eye = 3;

Splat splat_at(Vector p) {
  Splat s;
  s.position = p;
  s.color = {1, 1, 1, 1};
  return s;
}

Character face() {
  Character c;
  // Rotor{h, 0, h, 0} is a quarter turn in the xz plane, because cos 45 = sin 45 = h. With an
  // unturned head, a missing inverse of the head's rotation would go unnoticed.
  const float h = std::sqrt(0.5f);
  c.skeleton = std::move(Skeleton::from_bones({{"root", std::nullopt, Pose{}},
                                               {"neck", 0, Pose{Rotor::identity(), Vector{0, 1.5f, 0}}},
                                               {"head", 1, Pose{Rotor{h, 0, h, 0}, Vector{0, 0.2f, 0}}},
                                               {"eye", 2, Pose{Rotor::identity(), Vector{0.1f, 0.1f, 0}}}}))
                   .value();
  // Box y from 1.6 to 1.8: its top quarter is 1.75 to 1.8.
  c.splats = {splat_at({0.1f, 1.7f, 0}),  splat_at({0.1f, 1.775f, 0}), splat_at({0.1f, 1.8f, 0}),
              splat_at({0.1f, 1.6f, 0}),  splat_at({0.1f, 1.775f, 0}),  splat_at({0.1f, 1.7f, 0}),
              splat_at({0.5f, 1.7f, 0})};
  // Paired with the splats by index. Splat 3 is shared with the neck, splat 4 has no free slot,
  // splat 5 names the head with weight 0, and splat 6 lies outside the box in x only.
  c.influences = {
      Influences{{1, 0, 0, 0}, {head, 0, 0, 0}},
      Influences{{1, 0, 0, 0}, {head, 0, 0, 0}},
      Influences{{1, 0, 0, 0}, {head, 0, 0, 0}},
      Influences{{0.5f, 0.5f, 0, 0}, {head, neck, 0, 0}},
      Influences{{0.1f, 0.4f, 0.3f, 0.2f}, {eye, head, neck, root}},
      Influences{{1, 0, 0, 0}, {neck, head, 0, 0}},
      Influences{{1, 0, 0, 0}, {head, 0, 0, 0}},
  };
  return c;
}

const Vector hinge{0.05f, 1.75f, 0};
const Bounds lower{{0, 1.6f, -0.2f}, {0.3f, 1.8f, 0.2f}};

TEST(Jaw, AttachAddsTheBoneAtTheHinge) {
  Character c = face();
  auto jaw = Jaw::attach(c, hinge, lower);
  ASSERT_TRUE(jaw.ok()) << jaw.error().message();
  // Four bones exist already, so the new one gets index 4.
  EXPECT_EQ(jaw->bone, 4u);
  const auto& bone = c.skeleton.bones()[4];
  EXPECT_EQ(bone.name, "jaw");
  EXPECT_EQ(bone.parent, head);
  EXPECT_EQ(bone.rest, jaw->rest);
  // The bind pose is composed through root, neck and head, so landing on the hinge shows that the
  // rest pose cancels the head's turn as well as its position.
  const Pose bind = c.skeleton.bind_poses()[4];
  EXPECT_LT(vector::length(bind.translation - hinge), 1e-6f);
  const Rotor r = splats::math::normalized(bind.rotor);
  // A rotor and its negative are the same rotation, so only the size of the scalar counts.
  EXPECT_NEAR(std::fabs(r.scalar), 1, 1e-6f);
}

TEST(Jaw, ReweightsTheLowerFace) {
  Character c = face();
  ASSERT_TRUE(Jaw::attach(c, hinge, lower).ok());
  const uint16_t jaw = 4;
  // This local name hides the file's infinity constant inside the test.
  const auto& inf = c.influences;
  // Below the top quarter: wholly to the jaw; half way into it: shared half and half.
  EXPECT_EQ(inf[0], (Influences{{1, 0, 0, 0}, {jaw, 0, 0, 0}}));
  // Splat 1 is at 1.775, so t = 0.025 / 0.05 = 0.5; the head keeps half and the jaw takes slot 1,
  // the first with weight 0.
  EXPECT_NEAR(inf[1].weights[0], 0.5f, 1e-5f);
  EXPECT_EQ(inf[1].bones[1], jaw);
  EXPECT_NEAR(inf[1].weights[1], 0.5f, 1e-5f);
  // The box's max face is outside, its min face inside.
  EXPECT_EQ(inf[2], (Influences{{1, 0, 0, 0}, {head, 0, 0, 0}}));
  // Here t is clamped to 1, so the head's 0.5 moves whole; its emptied slot 0 comes before the
  // free slots 2 and 3 and takes the jaw.
  EXPECT_EQ(inf[3], (Influences{{0.5f, 0.5f, 0, 0}, {jaw, neck, 0, 0}}));
  // In the top quarter with no weight 0: the lightest bone other than the head gives its
  // slot to the jaw, then the weights are renormalised.
  EXPECT_EQ(inf[4].bones, (std::array<uint16_t, 4>{jaw, head, neck, root}));
  // The share is 0.5 * 0.4 = 0.2. The eye's 0.1 is dropped, leaving 0.2 + 0.2 + 0.3 + 0.2 = 0.9 to
  // divide by.
  EXPECT_NEAR(inf[4].weights[0], 0.2f / 0.9f, 1e-5f);
  EXPECT_NEAR(inf[4].weights[1], 0.2f / 0.9f, 1e-5f);
  EXPECT_NEAR(inf[4].weights[2], 0.3f / 0.9f, 1e-5f);
  EXPECT_NEAR(inf[4].weights[3], 0.2f / 0.9f, 1e-5f);
  // A head slot without weight is no head slot; outside the box nothing moves.
  EXPECT_EQ(inf[5], face().influences[5]);
  EXPECT_EQ(inf[6], face().influences[6]);
}

TEST(Jaw, ChecksComeBeforeAnyChange) {
  Character headless = face();
  // The bone is called "Head", which shows that the lookup minds upper and lower case.
  headless.skeleton = std::move(Skeleton::from_bones({{"root", std::nullopt, Pose{}}, {"Head", 0, Pose{}}})).value();
  auto r = Jaw::attach(headless, hinge, lower);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().kind, JawError::Kind::NoHead);
  EXPECT_EQ(r.error().message(), "the character has no bone head");

  Character unskinned = face();
  unskinned.influences.resize(2);
  r = Jaw::attach(unskinned, hinge, lower);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().message(), "2 influences for 7 splats, the character must be skinned");
  EXPECT_EQ(unskinned.skeleton, face().skeleton);

  // The heights are zero, negative, infinite and NaN, and a single condition has to refuse them
  // all.
  for (const Bounds& box : {Bounds{{0, 1.7f, 0}, {1, 1.7f, 1}}, Bounds{{0, 1.8f, 0}, {1, 1.6f, 1}},
                            Bounds{{0, -inf, 0}, {1, 1.8f, 1}}, Bounds{{0, 1.6f, 0}, {1, std::nanf(""), 1}}}) {
    Character c = face();
    r = Jaw::attach(c, hinge, box);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().message(), "the lower face box needs finite top and bottom edges");
    EXPECT_EQ(c, face());
  }

  Character twice = face();
  ASSERT_TRUE(Jaw::attach(twice, hinge, lower).ok());
  const Character once = twice;
  // A second attach must stop at the existing name; otherwise splats still partly on the head
  // would give up weight again.
  r = Jaw::attach(twice, hinge, lower);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().kind, JawError::Kind::SkeletonRefused);
  EXPECT_EQ(r.error().message(), "bone 'jaw' exists already");
  EXPECT_EQ(twice, once);
}

TEST(Jaw, OpensAboutTheHinge) {
  Character c = face();
  const Jaw jaw = std::move(Jaw::attach(c, hinge, lower)).value();
  std::vector<Pose> locals = c.skeleton.rest_locals();
  // At angle 0 the opening is the identity, so the result is the rest pose exactly.
  jaw.open(locals, 0);
  EXPECT_EQ(locals[jaw.bone], jaw.rest);

  jaw.open(locals, 0.4f);
  const std::vector<Pose> model = c.skeleton.model_poses(locals);
  const std::vector<Pose> bind = c.skeleton.bind_poses();
  // The hinge stays; a chin point below it swings about the head's sideways axis.
  const Pose move = model[jaw.bone] * bind[jaw.bone].inverse();
  EXPECT_LT(vector::length(move.apply(hinge) - hinge), 1e-6f);
  const Vector chin = move.apply({0.05f, 1.65f, 0});
  EXPECT_NEAR(vector::length(chin - hinge), 0.1f, 1e-6f);
  // A turn of 0.4 at radius 0.1 moves the chin by 2 * 0.1 * sin 0.2, about 0.04.
  EXPECT_GT(vector::length(chin - Vector{0.05f, 1.65f, 0}), 0.03f);
  EXPECT_EQ(model[head], bind[head]);

  // Two poses do not reach bone 4, so the list must come back unchanged.
  std::vector<Pose> short_list(2);
  jaw.open(short_list, 0.4f);
  EXPECT_EQ(short_list, std::vector<Pose>(2));
}

}  // namespace

}  // namespace jaw_test
