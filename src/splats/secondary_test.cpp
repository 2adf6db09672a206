/*
 * Tests chains on tiny skeletons whose results can be worked out by hand. Most chains run straight
 * along +x with one-metre segments, so bone indices, weights and positions are round numbers. The
 * first tests cover fitting, attaching, lifting and binding, and the later ones step the
 * simulation and check points, velocities and the local poses written back. Chain bones are
 * numbered after the body bones already in the skeleton, which explains the expected indices.
 */
#include "splats/secondary.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace secondary_test {

namespace {

using splats::Influences;
using splats::Pose;
using splats::SecondaryChain;
using splats::Skeleton;
using splats::Splat;
using splats::Vector;

// The only bone has index 0 and serves as the parent, so the first chain attached gets bones from
// 1 on.
Skeleton one_bone() {
  auto s = Skeleton::from_bones({{"root", std::nullopt, Pose::identity()}});
  return std::move(s).value();
}

Splat at(Vector p) {
  Splat s;
  s.position = p;
  return s;
}

// A chain along +x from the origin, one segment per metre.
SecondaryChain straight(Skeleton& skeleton, int segments, splats::SpringSettings settings = {}) {
  std::vector<Vector> points;
  // Inclusive, since a chain needs one more point than it has segments.
  for (int i = 0; i <= segments; ++i) points.push_back({static_cast<float>(i), 0, 0});
  auto chain = SecondaryChain::attach(skeleton, "tail", 0, points, settings);
  EXPECT_TRUE(chain.ok());
  return std::move(chain).value();
}

void expect_near(const Vector& a, const Vector& b, float tol = 1e-5f) {
  EXPECT_NEAR(a.x, b.x, tol);
  EXPECT_NEAR(a.y, b.y, tol);
  EXPECT_NEAR(a.z, b.z, tol);
}

TEST(SecondaryChain, FitsChunksOfEqualSize) {
  std::vector<Splat> splats;
  // Added farthest first, so the expected means come out only if fit_points sorts by distance.
  for (int i = 10; i >= 1; --i) splats.push_back(at({static_cast<float>(i), 0, 0}));
  splats.push_back(at({0, 50, 0}));  // refused by the filter
  const auto accept = [](const Splat& s) { return s.position.y < 1; };
  // Ten accepted splats in 4 segments make runs of ceil(10 / 4) = 3, with a single splat left for
  // the last.
  const auto points = SecondaryChain::fit_points(splats, {0, 0, 0}, 4, accept);
  ASSERT_EQ(points.size(), 5u);
  EXPECT_EQ(points[0], (Vector{0, 0, 0}));
  EXPECT_EQ(points[1], (Vector{2, 0, 0}));   // 1, 2, 3
  EXPECT_EQ(points[2], (Vector{5, 0, 0}));   // 4, 5, 6
  EXPECT_EQ(points[3], (Vector{8, 0, 0}));   // 7, 8, 9
  EXPECT_EQ(points[4], (Vector{10, 0, 0}));  // 10
  // Zero segments and an empty input both return just the root.
  EXPECT_EQ(SecondaryChain::fit_points(splats, {0, 0, 0}, 0, accept).size(), 1u);
  EXPECT_EQ(SecondaryChain::fit_points({}, {1, 2, 3}, 4, accept), (std::vector<Vector>{{1, 2, 3}}));
}

TEST(SecondaryChain, AttachNamesBonesAndRefusesTakenNames) {
  Skeleton skeleton = one_bone();
  const SecondaryChain chain = straight(skeleton, 4);
  ASSERT_EQ(skeleton.size(), 5u);
  EXPECT_EQ(skeleton.bones()[1].name, "tail_01");
  EXPECT_EQ(skeleton.bones()[4].name, "tail_04");
  EXPECT_EQ(chain.bones, (std::vector<std::size_t>{1, 2, 3, 4}));
  EXPECT_EQ(chain.lengths, (std::vector<float>{1, 1, 1, 1}));
  EXPECT_EQ(chain.points.size(), 4u);
  const auto bind = skeleton.bind_poses();
  // Bone 3 is the third of the chain and sits at the start of its segment, so x is 2 and not 3.
  expect_near(bind[3].translation, {2, 0, 0});
  // The same name and numbering again, so the very first bone collides.
  auto again = SecondaryChain::attach(skeleton, "tail", 0, {{0, 0, 0}, {1, 0, 0}}, {});
  ASSERT_FALSE(again.ok());
  EXPECT_EQ(again.error().message(), "bone 'tail_01' exists already");
  // Eleven points make ten bones, which takes the number in the name to two digits without a
  // leading zero.
  std::vector<Vector> eleven(11, Vector{});
  for (int i = 0; i < 11; ++i) eleven[i].y = -static_cast<float>(i);
  ASSERT_TRUE(SecondaryChain::attach(skeleton, "long", 0, eleven, {}).ok());
  EXPECT_EQ(skeleton.bones().back().name, "long_10");
}

TEST(SecondaryChain, LiftRaisesTheChain) {
  Skeleton skeleton = one_bone();
  SecondaryChain chain = straight(skeleton, 2);
  chain.lift(skeleton, 0.5f);
  ASSERT_EQ(chain.rest_rotors.size(), 2u);
  std::vector<Pose> locals = skeleton.rest_locals();
  // lift changes only the chain, so the rotations are copied into the locals by hand, as integrate
  // would do.
  locals[1].rotor = chain.rest_rotors[0];
  locals[2].rotor = chain.rest_rotors[1];
  const auto model = skeleton.model_poses(locals);
  const Vector tip = model[2].apply({chain.lengths[1], 0, 0});
  // The segments turn by 0.25 and 0.5 radians. The first direction has y = sin 0.25, about 0.25,
  // and the tip rises to about 0.25 + 0.48 = 0.73.
  EXPECT_GT(splats::math::rotate(model[1].rotor, {1, 0, 0}).y, 0.2f);
  EXPECT_GT(tip.y, 0.5f);
  EXPECT_NEAR(tip.z, 0, 1e-5f);
  // A vertical chain turns about (0, 0, -1): hanging down, a positive lift swings it toward -x.
  Skeleton s2 = one_bone();
  auto down = SecondaryChain::attach(s2, "d", 0, {{0, 0, 0}, {0, -1, 0}}, {});
  ASSERT_TRUE(down.ok());
  down->lift(s2, 0.5f);
  std::vector<Pose> l2 = s2.rest_locals();
  l2[1].rotor = down->rest_rotors[0];
  const Vector dir = splats::math::rotate(s2.model_poses(l2)[1].rotor, {1, 0, 0});
  // With a single segment the whole angle falls on it.
  expect_near(dir, {-std::sin(0.5f), -std::cos(0.5f), 0}, 1e-4f);
}

TEST(SecondaryChain, InfluenceWeights) {
  Skeleton skeleton = one_bone();
  const SecondaryChain chain = straight(skeleton, 4);
  struct Case {
    Vector at;
    float blend;
    std::array<float, 4> weights;
    std::array<uint16_t, 4> bones;
  };
  // The third and fourth bone entries repeat the first and carry no weight. At x = 3.25 the
  // nearest segment is the fourth with t = 0.25, so the bone before gets 0.5 * (0.5 - 0.25) / 0.5
  // = 0.25. At x = 0.125 the blend with the parent gives 0.5 * (0.5 - 0.125) / 0.5 = 0.375, and a
  // blend of 0 turns that sharing off.
  const Case cases[] = {
      {{2, 0, 0}, 0.5f, {1, 0, 0, 0}, {2, 1, 2, 2}},          // the joint binds to the earlier segment, t = 1
      {{3.25f, 0.1f, 0}, 0.5f, {0.75f, 0.25f, 0, 0}, {4, 3, 4, 4}},
      {{3.5f, 0.1f, 0}, 0.5f, {1, 0, 0, 0}, {4, 3, 4, 4}},
      {{3.9f, 0.1f, 0}, 0.5f, {1, 0, 0, 0}, {4, 3, 4, 4}},
      {{0, 0.1f, 0}, 0.5f, {0.5f, 0.5f, 0, 0}, {1, 0, 1, 1}},  // the root shares with the parent
      {{0.125f, 0.1f, 0}, 0.5f, {0.625f, 0.375f, 0, 0}, {1, 0, 1, 1}},
      {{0, 0.1f, 0}, 0, {1, 0, 0, 0}, {1, 0, 1, 1}},
  };
  for (const Case& c : cases) {
    const auto inf = chain.influence_at(c.at, c.blend, 0.4f);
    ASSERT_TRUE(inf.has_value());
    for (int i = 0; i < 4; ++i) EXPECT_NEAR(inf->weights[i], c.weights[i], 1e-6f) << c.at.x;
    EXPECT_EQ(inf->bones, c.bones) << c.at.x;
  }
  // The distance of 0.5 is beyond the reach of 0.4.
  EXPECT_FALSE(chain.influence_at({2, 0.5f, 0}, 0.5f, 0.4f).has_value());
  EXPECT_EQ(chain.distance({2, 0.5f, 0}), 0.5f);
  SecondaryChain empty;
  EXPECT_FALSE(empty.influence_at({}, 0.5f, 1).has_value());
  EXPECT_EQ(empty.distance({}), std::numeric_limits<float>::infinity());
}

TEST(SecondaryChain, BindingYieldsToNearerBodyBones) {
  // A body bone from (0, 1, 0) up to (0, 2, 0); the chain runs along +x from the root.
  auto s = Skeleton::from_bones({{"root", std::nullopt, Pose::identity()},
                                 {"spine", 0, {splats::Rotor::identity(), {0, 1, 0}}},
                                 {"head", 1, {splats::Rotor::identity(), {0, 1, 0}}}});
  Skeleton skeleton = std::move(s).value();
  const SecondaryChain chain = straight(skeleton, 2);
  const auto claims = chain.claims(skeleton, 0.1f);
  ASSERT_EQ(claims.segments.size(), 1u);  // spine-head; root-spine touches the parent
  // The chain has bones 3 and 4. The second splat is 1.2 from the chain and 0.3 from spine-head,
  // well under the limit of 1.2 - 0.1, so the body keeps it. The other two lie close to the chain
  // and more than a metre from the spine.
  std::vector<Splat> splats{at({1, 0.1f, 0}), at({0.3f, 1.2f, 0}), at({1.5f, 0.2f, 0})};
  std::vector<Influences> influences(splats.size());
  influences[1].weights = {1, 0, 0, 0};
  const auto all = [](const Splat&) { return true; };
  // A reach of 2 covers all three splats, so only the claims can refuse the second one.
  EXPECT_EQ(chain.bind_splats(splats, influences, 0.5f, 2, all, claims), 2u);
  EXPECT_EQ(influences[1].weights[0], 1);
  EXPECT_EQ(influences[1].bones[0], 0);  // kept its body influence
  // The splat at x = 1 is as near to both segments, and the tie goes to the first, bone 3.
  EXPECT_EQ(influences[0].bones[0], 3);
  const auto none = [](const Splat&) { return false; };
  EXPECT_EQ(chain.bind_splats(splats, influences, 0.5f, 2, none, claims), 0u);
}

TEST(SecondaryChain, StepClampsTheFrameTime) {
  Skeleton skeleton = one_bone();
  splats::SpringSettings settings;
  // Without spring and damping, gravity is the only force left, and the velocity after one step
  // can be written down directly.
  settings.stiffness = 0;
  settings.damping = 0;
  SecondaryChain a = straight(skeleton, 1, settings);
  std::vector<Pose> locals = skeleton.rest_locals();
  a.simulate(skeleton, Pose::identity(), locals, 0.1f);
  // A frame of 0.1 s is cut to 1/30 s.
  EXPECT_EQ(a.time, 1.0f / 30);
  // Gravity alone for one clamped step: v = g dt, then the length constraint.
  EXPECT_NEAR(a.velocities[0].y, -9.81f / 30, 1e-6f);
  Skeleton s2 = one_bone();
  SecondaryChain b = straight(s2, 1, settings);
  locals = s2.rest_locals();
  // A negative frame time becomes a step of 0: the points are still placed at their targets, but
  // nothing moves.
  b.simulate(s2, Pose::identity(), locals, -1);
  EXPECT_EQ(b.time, 0);
  EXPECT_EQ(b.velocities[0], (Vector{}));
  expect_near(b.points[0], {1, 0, 0});
  // Damping times dt at least 1 zeroes the velocity every step.
  settings.damping = 30;
  Skeleton s3 = one_bone();
  SecondaryChain c = straight(s3, 1, settings);
  locals = s3.rest_locals();
  // 1 - 30 / 30 leaves a damping factor of 0.
  c.simulate(s3, Pose::identity(), locals, 1.0f / 30);
  EXPECT_EQ(c.velocities[0], (Vector{}));
}

TEST(SecondaryChain, SwingsBackAndSettles) {
  Skeleton skeleton = one_bone();
  splats::SpringSettings settings;
  settings.gravity = {};
  settings.gust = 3;     // no effect without wind
  settings.flutter = 5;  // likewise
  SecondaryChain chain = straight(skeleton, 3, settings);
  // An angle of 0 still fills rest_rotors. They put the bones back to straight at each step, so
  // the targets stay on the x axis while the chain swings.
  chain.lift(skeleton, 0);
  std::vector<Pose> locals = skeleton.rest_locals();
  // The first step places the points at their targets, so it has to run before they are displaced
  // or the displacement would be lost.
  chain.simulate(skeleton, Pose::identity(), locals, 1.0f / 60);
  for (Vector& p : chain.points) p.y += 0.5f;
  // Ten seconds of motion, enough for the damped spring to come to rest.
  for (int i = 0; i < 600; ++i) chain.simulate(skeleton, Pose::identity(), locals, 1.0f / 60);
  for (std::size_t k = 0; k < chain.points.size(); ++k) {
    expect_near(chain.points[k], {static_cast<float>(k + 1), 0, 0}, 1e-3f);
    EXPECT_LT(vector::length(chain.velocities[k]), 1e-3f);
  }
  // The bones point along the simulated points again.
  const auto model = skeleton.model_poses(locals);
  expect_near(splats::math::rotate(model[2].rotor, {1, 0, 0}), {1, 0, 0}, 1e-3f);
}

TEST(SecondaryChain, PushOutOfCapsules) {
  // One upright capsule around the y axis from 0 to 2 with radius 0.5.
  const std::vector<splats::WorldCapsule> caps{{{0, 0, 0}, {0, 2, 0}, 0.5f}};
  // A point on the axis has no outward direction and leaves along -x.
  const auto on_axis = splats::secondary::push_out({0, 1, 0}, caps);
  EXPECT_TRUE(on_axis.pushed);
  EXPECT_EQ(on_axis.normal, (Vector{-1, 0, 0}));
  expect_near(on_axis.point, {-0.5f, 1, 0});
  const auto outside = splats::secondary::push_out({1, 1, 0}, caps);
  EXPECT_FALSE(outside.pushed);
  EXPECT_EQ(outside.point, (Vector{1, 1, 0}));
  // At 0.25 from the axis the point is moved out along +z to the radius.
  const auto beside = splats::secondary::push_out({0, 1, 0.25f}, caps);
  expect_near(beside.point, {0, 1, 0.5f});
  expect_near(beside.normal, {0, 0, 1});
}

TEST(SecondaryChain, CollisionKeepsThePointOutside) {
  // A chain hanging from the root along -y, a sphere around a body bone just beside its point.
  auto s = Skeleton::from_bones({{"root", std::nullopt, Pose::identity()},
                                 {"knee", 0, {splats::Rotor::identity(), {0.05f, -1, 0}}}});
  Skeleton skeleton = std::move(s).value();
  auto made = SecondaryChain::attach(skeleton, "tail", 0, {{0, 0, 0}, {0, -1, 0}}, {});
  ASSERT_TRUE(made.ok());
  SecondaryChain chain = std::move(made).value();
  // The knee has no child at this point, so the collider is a sphere of radius 0.2 around it.
  chain.set_colliders({splats::Capsule::for_bone(skeleton, 1, 0.2f)});
  EXPECT_FALSE(chain.colliders[0].child.has_value());
  std::vector<Pose> locals = skeleton.rest_locals();
  // Set before the first step, which replaces the points but keeps the velocities.
  chain.velocities[0] = {1, 0, 0};  // moving into the sphere
  chain.simulate(skeleton, Pose::identity(), locals, 1.0f / 60);
  const Vector p = chain.points[0];
  EXPECT_NEAR(vector::length(p), 1, 1e-5f);
  const Vector out = p - Vector{0.05f, -1, 0};
  // The length is restored after the push, so the distance from the centre is only near 0.2.
  EXPECT_NEAR(vector::length(out), 0.2f, 2e-3f);
  // The point lies on the -x side of the centre at 0.05, so the push takes it to about 0.05 - 0.2
  // = -0.15.
  EXPECT_LT(p.x, -0.14f);
  // Measured along the final direction from the centre, which differs a little from the push
  // normal, so a small inward rest is allowed.
  const float inward = vector::dot(chain.velocities[0], out / vector::length(out));
  EXPECT_GT(inward, -0.02f);
  // The bone now points at the moved point.
  const auto model = skeleton.model_poses(locals);
  // The chain starts at the origin and has length 1, so the point itself is the unit direction of
  // the bone.
  expect_near(splats::math::rotate(model[2].rotor, {1, 0, 0}), p, 1e-4f);
}

TEST(SecondaryChain, DegenerateChainsStep) {
  Skeleton skeleton = one_bone();
  // With no bones and no rest points the loops of a step run zero times and the locals stay as
  // they were.
  SecondaryChain empty;
  std::vector<Pose> locals = skeleton.rest_locals();
  empty.simulate(skeleton, Pose::identity(), locals, 1.0f / 60);
  EXPECT_EQ(locals, skeleton.rest_locals());
  empty.lift(skeleton, 1);
  // lift returns early with fewer than two rest points.
  EXPECT_TRUE(empty.rest_rotors.empty());
  // A single point is a root without segments: attach succeeds but adds no bone, so the old locals
  // still fit the skeleton.
  auto single = SecondaryChain::attach(skeleton, "one", 0, {{1, 1, 1}}, {});
  ASSERT_TRUE(single.ok());
  EXPECT_TRUE(single->bones.empty());
  single->simulate(skeleton, Pose::identity(), locals, 1.0f / 60);
  EXPECT_EQ(locals, skeleton.rest_locals());
}

}  // namespace

}  // namespace secondary_test
