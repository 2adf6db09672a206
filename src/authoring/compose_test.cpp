/*
 * Tests of compose, which adds a list of parts to a base character and returns either the combined
 * character or a PartError. Small builders make a base with three bones and three splats, and
 * parts that carry a chain or a palette. A test hands these to compose and then reads the grown
 * skeleton, splats, influences and ranges, or takes the error from fails and checks its kind or
 * message. Many expected numbers rest on the base: its bones and splats both have indices 0 to 2,
 * so the first bone a part adds is 3, and so is its first splat when none is hidden.
 */
#include "authoring/part.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace compose_test {

namespace {

using dabframe::compose;
using dabframe::Composition;
using dabframe::Part;
using dabframe::PartBone;
using dabframe::PartChain;
using dabframe::PartError;
using dabframe::PartSkin;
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

// Size and color are the same for each test splat, so position alone tells them apart.
Splat splat_at(Vector p) {
  Splat s;
  s.position = p;
  s.scale = {0.01f, 0.01f, 0.01f};
  s.color = {0.5f, 0.5f, 0.5f, 1};
  return s;
}

// root, a turned pelvis, head; three splats and two influences.
Character base(std::vector<std::string> extra_bones = {}) {
  // The rotor's two components are both sqrt(1/2), which gives it length 1 because 0.5 + 0.5 = 1.
  const float h = std::sqrt(0.5f);
  std::vector<Bone> bones{{"root", std::nullopt, Pose{}},
                          {"pelvis", 0, Pose{Rotor{h, h, 0, 0}, Vector{0, 1, 0}}},
                          {"head", 1, Pose{Rotor::identity(), Vector{0.7f, 0, 0}}}};
  // Extra bones all hang off the head, index 2, and start at index 3. Tests use them to make a
  // name exist in the base beforehand.
  for (const std::string& name : extra_bones) bones.push_back({name, 2, Pose{}});
  Character c;
  c.skeleton = std::move(Skeleton::from_bones(std::move(bones))).value();
  c.splats = {splat_at({0, 1, 0}), splat_at({0, 1.7f, 0}), splat_at({0.3f, 0.2f, 0})};
  // There is one influence fewer than there are splats on purpose: splat 2 has none, and compose
  // has to fill it in.
  c.influences = {Influences{{1, 0, 0, 0}, {1, 0, 0, 0}}, Influences{{1, 0, 0, 0}, {2, 0, 0, 0}}};
  return c;
}

Part chain_part(std::string name, std::string chain, std::string parent, std::vector<Vector> points,
                std::vector<Splat> splats = {}) {
  Part p;
  p.name = std::move(name);
  p.chains.push_back({std::move(chain), std::move(parent), std::move(points), {}});
  p.splats = std::move(splats);
  return p;
}

// The splat count is given apart from the influences so that a test can make the two disagree.
Part palette_part(std::string name, std::vector<std::string> names, std::vector<Influences> influences,
                  std::size_t splats) {
  Part p;
  p.name = std::move(name);
  p.splats.assign(splats, splat_at({0, 0, 0}));
  p.skin = PartSkin::palette({std::move(names), std::move(influences)});
  return p;
}

// When compose succeeds against expectation, the test is marked failed and a default error comes
// back, so the caller's checks can go on without reading an error that is not there.
PartError fails(const Character& c, const std::vector<Part>& parts) {
  auto r = compose(c, parts);
  EXPECT_FALSE(r.ok());
  return r.ok() ? PartError{} : r.error();
}

// A rotor and its negative describe the same turn, so the absolute value of the scalar is compared
// with 1. Both rotors are normalized first, which keeps their lengths out of the comparison.
bool near(const Pose& a, const Pose& b) {
  const Vector d = a.translation - b.translation;
  const Rotor ra = splats::math::normalized(a.rotor);
  const Rotor rb = splats::math::normalized(b.rotor);
  return vector::length(d) < 1e-5f && std::fabs(std::fabs(rotor::scalar(ra, rb)) - 1) < 1e-5f;
}

TEST(Compose, NoPartsGivesTheBaseBack) {
  const Character b = base();
  auto r = compose(b, {});
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r->character.skeleton, b.skeleton);
  EXPECT_EQ(r->character.splats, b.splats);
  // The base brings two influences for three splats; the result has one per splat, the last a
  // default one.
  ASSERT_EQ(r->character.influences.size(), 3u);
  EXPECT_EQ(r->character.influences[1], b.influences[1]);
  EXPECT_EQ(r->character.influences[2], Influences{});
  EXPECT_TRUE(r->chains.empty());
  EXPECT_TRUE(r->part_splats.empty());
  EXPECT_TRUE(r->part_chains.empty());
}

TEST(Compose, BonesGrowTheSkeletonInModelSpace) {
  Part p;
  p.name = "horns";
  const Pose horn{Rotor{0.8f, 0, 0.6f, 0}, Vector{0.2f, 1.9f, 0.1f}};
  // The second bone's parent is the first, which works because it is listed earlier. Both poses
  // are in model space, so the bind poses below must equal them although horn_l is turned.
  p.bones = {{"horn_l", "head", horn}, {"horn_tip", "horn_l", Pose{Rotor::identity(), Vector{0.3f, 2.1f, 0.1f}}}};
  p.chains.push_back({"tassel", "horn_tip", {{0.3f, 2.1f, 0.1f}, {0.3f, 1.9f, 0.1f}, {0.35f, 1.7f, 0.1f}}, {}});
  p.splats = {splat_at({0.3f, 2, 0.1f})};
  auto r = compose(base(), {p});
  ASSERT_TRUE(r.ok()) << r.error().message();
  const Skeleton& s = r->character.skeleton;
  // Three base bones, two part bones and two segment bones make 7: a chain of three points has two
  // segments.
  ASSERT_EQ(s.size(), 7u);
  EXPECT_EQ(s.bones()[3].name, "horn_l");
  EXPECT_EQ(s.bones()[3].parent, 2u);
  EXPECT_EQ(s.bones()[4].parent, 3u);
  EXPECT_EQ(s.bones()[5].name, "tassel_01");
  EXPECT_EQ(s.bones()[6].name, "tassel_02");
  const std::vector<Pose> bind = s.bind_poses();
  EXPECT_TRUE(near(bind[3], horn));
  EXPECT_TRUE(near(bind[4], p.bones[1].pose));
  // A segment bone sits at the first point of its segment and is turned from the x axis to the
  // segment's direction, here straight down from y = 2.1 to y = 1.9.
  EXPECT_TRUE(near(bind[5], Pose{splats::math::rotor_between({1, 0, 0}, {0, -1, 0}), p.chains[0].points[0]}));
  ASSERT_EQ(r->chains.size(), 1u);
  EXPECT_EQ(r->chains[0].parent, 4u);
  EXPECT_EQ(r->chains[0].bones, (std::vector<std::size_t>{5, 6}));
  EXPECT_EQ(r->part_chains, (std::vector<std::size_t>{1}));
  // The range is half open: base splats take 0 to 2, and the part's one splat is [3, 4).
  EXPECT_EQ(r->part_splats, (std::vector<std::pair<std::size_t, std::size_t>>{{3, 4}}));
}

TEST(Compose, NamesAreLookedUpInOrder) {
  // A parent listed later in the same part is not there yet, unless the base has it.
  Part late;
  late.name = "late";
  late.bones = {{"a", "b", Pose{}}, {"b", "head", Pose{}}};
  PartError e = fails(base(), {late});
  EXPECT_EQ(e.kind, PartError::Kind::MissingParent);
  EXPECT_EQ(e.message(), "part late: a hangs off b, which the skeleton does not have");
  // The second bone is renamed because the base now has a b itself, and a second one would
  // collide.
  late.bones[1].name = "c";
  EXPECT_TRUE(compose(base({"b"}), {late}).ok());

  // Two parts with one bone name; a chain whose segment bone the base has already.
  Part one;
  one.name = "one";
  one.bones = {{"horn", "head", Pose{}}};
  Part two = one;
  two.name = "two";
  e = fails(base(), {one, two});
  EXPECT_EQ(e.kind, PartError::Kind::Skeleton);
  EXPECT_EQ(e.message(), "part two: bone 'horn' exists already");
  // Two points make one segment, whose bone is named tail_01 after the chain, and that name is
  // taken.
  e = fails(base({"tail_01"}), {chain_part("tail", "tail", "pelvis", {{0, 1, 0}, {-1, 1, 0}})});
  EXPECT_EQ(e.message(), "part tail: bone 'tail_01' exists already");

  // A chain off an earlier chain's segment bone, a palette naming a part bone and a chain bone.
  Part tail = chain_part("tail", "tail", "pelvis", {{0, 1, 0}, {-0.2f, 1, 0}, {-0.4f, 1, 0}, {-0.6f, 1, 0}});
  // Four points gave the tail the bones tail_01 to tail_03, so this parent exists only if the tail
  // comes earlier in the list.
  Part tuft = chain_part("tuft", "tuft", "tail_03", {{-0.4f, 1, 0}, {-0.4f, 1.2f, 0}});
  // The influence's bone numbers are positions in the list of names. Compose rewrites them as
  // skeleton indices, so 0, 1, 2, 0 become tail_03, horn, tuft_01, tail_03.
  Part named = palette_part("named", {"tail_03", "horn", "tuft_01"},
                            {Influences{{0.5f, 0.25f, 0.25f, 0}, {0, 1, 2, 0}}}, 1);
  auto r = compose(base(), {tail, tuft, one, named});
  ASSERT_TRUE(r.ok()) << r.error().message();
  const Skeleton& s = r->character.skeleton;
  EXPECT_EQ(r->chains[1].parent, *s.index_of("tail_03"));
  const auto at = [&](const char* name) { return static_cast<uint16_t>(*s.index_of(name)); };
  EXPECT_EQ(r->character.influences.back().bones,
            (std::array<uint16_t, 4>{at("tail_03"), at("horn"), at("tuft_01"), at("tail_03")}));

  e = fails(base(), {chain_part("p", "c", "pelvis", {{0, 1, 0}})});
  EXPECT_EQ(e.message(), "part p: chain c needs at least two points");
  // Names are matched with their case: head is found, Head is not.
  e = fails(base(), {palette_part("p", {"head", "Head"}, {Influences{}}, 1)});
  EXPECT_EQ(e.message(), "part p: the palette names Head, which the skeleton does not have");
}

TEST(Compose, HideBoxesRemoveBaseSplatsOnly) {
  Part cap;
  cap.name = "cap";
  cap.splats = {splat_at({0, 1, 0})};  // inside its own box: kept
  cap.skin = PartSkin::palette({{"head"}, {Influences{{1, 0, 0, 0}, {0, 0, 0, 0}}}});
  // The min face (y = 1) is inside, the max face (y = 1.7) is not.
  cap.hide = {Bounds{{-1, 1, -1}, {1, 1.7f, 1}}};
  // Of the base splats only the one at y = 1 lies in the box; those at y = 1.7 and y = 0.2 stay.
  // With the cap's own splat that makes three.
  auto r = compose(base(), {cap});
  ASSERT_TRUE(r.ok());
  ASSERT_EQ(r->character.splats.size(), 3u);
  EXPECT_EQ(r->character.splats[0].position, (Vector{0, 1.7f, 0}));
  EXPECT_EQ(r->character.influences[0], base().influences[1]);  // influences travel with their splats
  EXPECT_EQ(r->character.splats[1].position, (Vector{0.3f, 0.2f, 0}));
  EXPECT_EQ(r->character.influences[2].bones[0], 2);
  // Ranges count after the removal: two base splats are left, so the cap's splat is [2, 3) and not
  // [3, 4).
  EXPECT_EQ(r->part_splats[0], (std::pair<std::size_t, std::size_t>{2, 3}));

  // An open box removes every base splat with finite coordinates, but no NaN one.
  Character b = base();
  b.splats.push_back(splat_at({std::nanf(""), 0, 0}));
  cap.hide = {Bounds{}};
  r = compose(b, {cap});
  ASSERT_TRUE(r.ok());
  // Three of the four base splats go; the NaN one and the cap's own remain.
  ASSERT_EQ(r->character.splats.size(), 2u);
  EXPECT_TRUE(std::isnan(r->character.splats[0].position.x));
}

TEST(Compose, ChainSkinning) {
  // No splats needs no chains; one splat does.
  Part empty;
  empty.name = "empty";
  EXPECT_TRUE(compose(base(), {empty}).ok());
  empty.splats = {splat_at({0, 0, 0})};
  EXPECT_EQ(fails(base(), {empty}).message(), "part empty: skinned to its chains, but it has none");

  // Every splat is bound to its nearest chain of this part, however far, whatever the reach.
  Part two = chain_part("two", "left", "pelvis", {{0, 1, -0.2f}, {-1, 1, -0.2f}},
                        {splat_at({-0.5f, 1, -0.25f}), splat_at({-0.9f, 1, 50}), splat_at({-0.9f, 1, 0})});
  // The two chains mirror each other at z = -0.2 and z = 0.2, so the third splat, at z = 0, is 0.2
  // away from both.
  two.chains.push_back({"right", "pelvis", {{0, 1, 0.2f}, {-1, 1, 0.2f}}, {}});
  two.skin = PartSkin::chains(0.5f, 0);
  // This chain starts exactly at the third splat of the part before, yet must not attract it,
  // since it belongs to another part.
  Part other = chain_part("other", "near", "pelvis", {{-0.9f, 1, 0}, {-0.9f, 2, 0}});
  auto r = compose(base(), {two, other});
  ASSERT_TRUE(r.ok()) << r.error().message();
  const auto& inf = r->character.influences;
  const Skeleton& s = r->character.skeleton;
  const uint16_t left = static_cast<uint16_t>(*s.index_of("left_01"));
  const uint16_t right = static_cast<uint16_t>(*s.index_of("right_01"));
  // The whole weight is on the segment bone; the second slot still names the parent, pelvis, with
  // weight 0.
  EXPECT_EQ(inf[3], (Influences{{1, 0, 0, 0}, {left, 1, left, left}}));
  // At z = 50 the right chain is the nearer one, by 49.8 against 50.2 along z.
  EXPECT_EQ(inf[4].bones[0], right);
  // At equal distance the earlier chain wins.
  EXPECT_EQ(inf[5].bones[0], left);
  // Near the root the weight is shared with the chain's parent bone.
  Part root = chain_part("root", "c", "pelvis", {{0, 1, 0}, {-1, 1, 0}}, {splat_at({-0.1f, 1, 0.01f})});
  r = compose(base(), {root});
  ASSERT_TRUE(r.ok());
  const Influences& at_root = r->character.influences.back();
  // The splat lies 0.1 along the chain from its first point and leaves 0.4 of its weight with
  // pelvis, bone 1.
  EXPECT_NEAR(at_root.weights[1], 0.4f, 1e-5f);
  EXPECT_EQ(at_root.bones[1], 1);
}

TEST(Compose, PaletteSkinning) {
  // A slot of weight 0 may name any entry; one with weight takes a real one.
  Influences loose{{1, 0, 0, 0}, {2, 200, 0, 1}};
  auto r = compose(base(), {palette_part("p", {"root", "pelvis", "head"}, {loose}, 1)});
  ASSERT_TRUE(r.ok());
  // This palette lists the base bones in order, so entry and bone index agree. The weightless slot
  // that named entry 200 comes out as 0.
  EXPECT_EQ(r->character.influences.back(), (Influences{{1, 0, 0, 0}, {2, 0, 0, 1}}));
  loose.weights[1] = 0.1f;
  // The first influence is valid, so the error has to name splat 1, counted within the part.
  PartError e = fails(base(), {palette_part("p", {"root", "pelvis", "head"}, {Influences{}, loose}, 2)});
  EXPECT_EQ(e.kind, PartError::Kind::BadPaletteEntry);
  EXPECT_EQ(e.message(), "part p: splat 1 uses palette entry 200, the palette has 3");

  e = fails(base(), {palette_part("p", {"head"}, std::vector<Influences>(9), 10)});
  EXPECT_EQ(e.message(), "part p: 9 influences for 10 splats");
}

TEST(Compose, GrowingComesBeforeSkinning) {
  const Part bad_palette = palette_part("first", {"head"}, {Influences{{1, 0, 0, 0}, {7, 0, 0, 0}}}, 1);
  Part fine;
  fine.name = "second";
  Part orphan;
  orphan.name = "third";
  orphan.bones = {{"x", "nowhere", Pose{}}};
  // The first part has a bad palette entry and the third a missing parent. The later part's error
  // is reported, because the skeleton is grown for all parts before any splat is skinned.
  PartError e = fails(base(), {bad_palette, fine, orphan});
  EXPECT_EQ(e.kind, PartError::Kind::MissingParent);
  EXPECT_EQ(e.part, "third");
  orphan.bones.clear();
  EXPECT_EQ(fails(base(), {bad_palette, fine, orphan}).kind, PartError::Kind::BadPaletteEntry);
}

TEST(Compose, SkeletonStaysWithinSixteenBitBones) {
  // Known before any bone is made: 3 base bones and 65534 segment bones.
  std::vector<Vector> points(65535);
  for (std::size_t i = 0; i < points.size(); ++i) points[i] = {-0.001f * static_cast<float>(i), 1, 0};
  std::vector<Part> long_chain;
  long_chain.push_back(chain_part("long", "c", "pelvis", std::move(points)));
  // 65535 points make 65534 segments, and with the 3 base bones 65537, one more than a 16-bit
  // index can tell apart.
  PartError e = fails(base(), long_chain);
  EXPECT_EQ(e.kind, PartError::Kind::TooManyBones);
  EXPECT_EQ(e.message(), "part long: the skeleton would have 65537 bones, more than 65536");

  std::vector<Part> many(1);
  many[0].name = "many";
  // All these bones share one name, so getting TooManyBones and not a name collision shows that
  // the count is checked first.
  many[0].bones.assign(65534, PartBone{"b", "head", Pose{}});
  e = fails(base(), many);
  EXPECT_EQ(e.kind, PartError::Kind::TooManyBones);
  EXPECT_EQ(e.size, 65537u);
  // Exactly 65536 is allowed as far as the count goes; the names then collide.
  many[0].bones.pop_back();
  // 65533 bones and the 3 of the base make exactly 65536.
  EXPECT_EQ(fails(base(), many).kind, PartError::Kind::Skeleton);
}

}  // namespace

}  // namespace compose_test
