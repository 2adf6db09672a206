/*
 * Small hand-made clips are played on a two-bone skeleton, and the resulting poses are checked
 * against values worked out by hand. The child bone rests at (5, 6, 7), away from the clip's path,
 * so a blend with the rest pose can be told from the clip itself. The cases cover the library,
 * fades, time wrapping and the in-place flag.
 */
#include "splats/animator.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

namespace animator_test {

namespace {

using splats::Animator;
using splats::BoundClip;
using splats::ClipLibrary;
using splats::ClipSettings;
using splats::Playback;
using splats::Pose;
using splats::Rotor;
using splats::Vector;

splats::Skeleton skeleton(const char* name = "pelvis") {
  splats::Bone root{"root", std::nullopt, Pose::identity()};
  // The bone is the child of root and so has index 1, which is where the tests below read its
  // pose.
  splats::Bone bone{name, 0, Pose{Rotor::identity(), {5, 6, 7}}};
  return std::move(splats::Skeleton::from_bones({root, bone})).value();
}

// The pelvis moves from (1, 2, 3) at 0 s to (4, 5, 6) at `duration`.
splats::clip::Clip moving(float duration = 1) {
  splats::clip::Clip c;
  c.name = "move";
  splats::clip::BoneChannels ch;
  ch.name = "pelvis";
  ch.translation = splats::clip::Track<3>{{0, duration}, {{1, 2, 3}, {4, 5, 6}}, splats::clip::Interpolation::Linear};
  c.channels.push_back(ch);
  c.duration = duration;
  return c;
}

void expect_vector(const Vector& v, float x, float y, float z) {
  EXPECT_NEAR(v.x, x, 1e-5f);
  EXPECT_NEAR(v.y, y, 1e-5f);
  EXPECT_NEAR(v.z, z, 1e-5f);
}

TEST(ClipLibrary, InsertReplacesInPlaceAndBinds) {
  ClipLibrary lib;
  lib.insert("a", moving(), {});
  lib.insert("b", moving(2), {0.1f, 2, Playback::Once});
  // The second insert under "a" must keep index 0 and still replace both clip and settings.
  lib.insert("a", moving(3), {0.3f, 1, Playback::Once});
  ASSERT_EQ(lib.entries().size(), 2u);
  EXPECT_EQ(*lib.entries()[0].name, "a");
  EXPECT_EQ(lib.entries()[0].clip->duration, 3.0f);
  EXPECT_EQ(lib.settings("a"), (ClipSettings{0.3f, 1, Playback::Once}));
  EXPECT_FALSE(lib.settings("c").has_value());
  const auto bound = lib.bind(skeleton());
  EXPECT_EQ(bound.clip("b")->duration(), 2.0f);
  EXPECT_EQ(bound.settings("b")->speed, 2.0f);
  EXPECT_EQ(bound.entry("c"), nullptr);
  EXPECT_EQ(bound.clip("c"), nullptr);
  // Bone 1 is driven by the clip's channel 0.
  EXPECT_EQ(bound.clip("a")->bindings()[1], 0u);
}

TEST(Animator, CrossFadeFromRest) {
  ClipLibrary lib;
  lib.insert("move", moving(), {0.5f, 1, Playback::Loop});
  const auto bound = lib.bind(skeleton());
  Animator a(skeleton());
  EXPECT_EQ(a.poses(), skeleton().rest_locals());
  EXPECT_FALSE(a.request(bound, "missing"));
  EXPECT_FALSE(a.current().has_value());
  ASSERT_TRUE(a.request(bound, "move"));
  a.update(0.25f);
  // After 0.25 s of a 0.5 s fade the weight is 0.5. The clip stands at (1.75, 2.75, 3.75), and
  // half-way from the rest pose that gives 3.375 in x.
  expect_vector(a.poses()[1].translation, 3.375f, 4.375f, 5.375f);
  ASSERT_TRUE(a.fade().has_value());
  a.update(0.25f);
  // The weight reaches 1 here, so the pose is the clip's alone at 0.5 s and the fade is gone after
  // the same update.
  expect_vector(a.poses()[1].translation, 2.5f, 3.5f, 4.5f);
  EXPECT_FALSE(a.fade().has_value());
  // Requesting the playing clip changes nothing; restarting it fades from it into itself.
  EXPECT_TRUE(a.request(bound, "move"));
  EXPECT_EQ(a.time(), 0.5f);
  EXPECT_FALSE(a.fade().has_value());
  EXPECT_TRUE(a.restart(bound, "move"));
  EXPECT_EQ(a.time(), 0.0f);
  ASSERT_TRUE(a.fade().has_value());
  // The outgoing copy keeps its own time, so the fade starts from the pose that was showing while
  // the new copy begins at 0.
  EXPECT_EQ(a.fade()->from->time, 0.5f);
  EXPECT_EQ(a.duration(), 1.0f);
}

TEST(Animator, TimeWrapTable) {
  auto clip = std::make_shared<const BoundClip>(moving(), skeleton());
  struct Case {
    Playback playback;
    float start, dt, rate, expected;
  };
  // With a clip of 1 s, looping takes 0.75 + 0.5 = 1.25 to 0.25, and at rate -1 it takes 0.25 -
  // 0.5 = -0.25 to 0.75. Playing once stops at 1 going forward and at 0 going backward.
  const Case cases[] = {
      {Playback::Loop, 0.75f, 0.5f, 1, 0.25f},  {Playback::Once, 0, 1.7f, 1, 1},
      {Playback::Loop, 0.25f, 0.5f, -1, 0.75f}, {Playback::Once, 0.25f, 0.5f, -1, 0},
  };
  for (const Case& c : cases) {
    Animator a(skeleton());
    a.play(clip, c.playback);
    a.seek(c.start);
    a.rate = c.rate;
    a.update(c.dt);
    EXPECT_FLOAT_EQ(a.time(), c.expected);
    if (c.playback == Playback::Once && c.expected == 1) expect_vector(a.poses()[1].translation, 4, 5, 6);
  }
  struct Seek {
    Playback playback;
    float to, expected;
  };
  for (const Seek& s : {Seek{Playback::Once, -0.5f, 0}, Seek{Playback::Loop, -0.25f, 0.75f},
                        Seek{Playback::Loop, 2.75f, 0.75f}, Seek{Playback::Once, 2.75f, 1}}) {
    Animator a(skeleton());
    // Seeking with nothing playing is ignored and is not remembered for the clip that starts next.
    a.seek(1);
    EXPECT_EQ(a.time(), 0.0f);
    a.play(clip, s.playback);
    a.seek(s.to);
    EXPECT_EQ(a.time(), s.expected);
  }
}

TEST(Animator, ZeroBlendStopAndInPlace) {
  auto clip = std::make_shared<const BoundClip>(moving(), skeleton());
  Animator a(skeleton());
  // A blend of 0 must not divide by zero: the first update already shows the clip alone.
  a.crossfade_to(clip, Playback::Loop, 0);
  a.update(0.5f);
  expect_vector(a.poses()[1].translation, 2.5f, 3.5f, 4.5f);
  EXPECT_FALSE(a.fade().has_value());

  a.stop(0.5f);
  EXPECT_FALSE(a.current().has_value());
  a.update(0.25f);  // the clip at 0.75 s, (3.25, 4.25, 5.25), half-way to rest
  expect_vector(a.poses()[1].translation, 4.125f, 5.125f, 6.125f);
  // The elapsed 0.55 s passes the 0.5 s fade, so the weight is clamped to 1 and the poses equal
  // the rest pose exactly.
  a.update(0.3f);
  EXPECT_EQ(a.poses(), skeleton().rest_locals());
  EXPECT_FALSE(a.fade().has_value());

  a.play(clip, Playback::Loop);
  a.in_place = true;
  a.seek(0.35f);
  // A zero step samples the sought time without moving it. Height follows the clip, 2 + 3 * 0.35 =
  // 3.05, while x and z stay at the rest values 5 and 7.
  a.update(0);
  expect_vector(a.poses()[1].translation, 5, 3.05f, 7);

  // Without a pelvis bone the flag is ignored.
  auto other = std::make_shared<const BoundClip>(moving(), skeleton("hips"));
  Animator b(skeleton("hips"));
  b.in_place = true;
  b.play(other, Playback::Loop);
  b.update(0.5f);
  expect_vector(b.poses()[1].translation, 5, 6, 7);
}

}  // namespace

}  // namespace animator_test
