/*
 * Checks the rotor product, the pose operations and the rotation helpers against hand-worked
 * values and repeatable pseudo-random inputs. Rotations are mostly judged by where they send a
 * vector, which leaves the rotor's length out of the comparison; tests that care about length or
 * sign compare components. The zero-rotor tests pin two different outcomes: rotating gives NaN,
 * while blending gives the identity.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>

#include "splats/pose.h"

namespace pose_test {

namespace {

using splats::Pose;
using splats::Rotor;
using splats::Vector;
namespace math = splats::math;

constexpr float c45 = 0.70710678f;

void expect_near(const Vector& a, const Vector& b, float tol = 1e-5f) {
  EXPECT_NEAR(a.x, b.x, tol);
  EXPECT_NEAR(a.y, b.y, tol);
  EXPECT_NEAR(a.z, b.z, tol);
}

void expect_near(const Rotor& a, const Rotor& b, float tol = 1e-5f) {
  EXPECT_NEAR(a.scalar, b.scalar, tol);
  EXPECT_NEAR(a.xy, b.xy, tol);
  EXPECT_NEAR(a.xz, b.xz, tol);
  EXPECT_NEAR(a.yz, b.yz, tol);
}

// A linear congruential generator whose state wraps modulo 2^32. Its top 24 bits fit a float
// exactly, and dividing by 2^23 and subtracting 1 maps them to [-1, 1): 0 gives -1 and 8388608
// gives 0.
struct Lcg {
  uint32_t state;
  float next() {
    state = state * 1664525u + 1013904223u;
    return static_cast<float>(state >> 8) / 8388608.0f - 1.0f;
  }
  // Braced initialisers are evaluated left to right, so the components take successive draws in a
  // fixed order.
  Rotor rotor() { return {next(), next(), next(), next()}; }
  Vector vector() { return {next(), next(), next()}; }
};

TEST(RotorProduct, FollowsTheComponentTable) {
  Lcg g{7};
  for (int i = 0; i < 50; ++i) {
    const Rotor a = g.rotor();
    const Rotor b = g.rotor();
    const Rotor c = splats::compose(a, b);
    // Exact equality works because the terms are written in the same order as in compose;
    // regrouping them there could change the last bit.
    EXPECT_EQ(c.scalar, a.scalar * b.scalar - a.xy * b.xy - a.xz * b.xz - a.yz * b.yz);
    EXPECT_EQ(c.xy, a.scalar * b.xy + a.xy * b.scalar - a.xz * b.yz + a.yz * b.xz);
    EXPECT_EQ(c.xz, a.scalar * b.xz + a.xz * b.scalar + a.xy * b.yz - a.yz * b.xy);
    EXPECT_EQ(c.yz, a.scalar * b.yz + a.yz * b.scalar - a.xy * b.xz + a.xz * b.xy);
    // The landed product composes the other way round.
    expect_near(c, b * a);
  }
}

TEST(RotorProduct, RotatesByTheRightOperandFirst) {
  const Rotor quarter_z{c45, c45, 0, 0};  // x to -y
  const Rotor quarter_y{c45, 0, c45, 0};
  const Vector p{1, 0, 0};
  expect_near(math::rotate(quarter_z, p), {0, -1, 0});
  // The quarter turn about z is the right operand, so it acts first and matches the nested calls
  // below.
  const Rotor both = splats::compose(quarter_y, quarter_z);
  expect_near(math::rotate(both, p), math::rotate(quarter_y, math::rotate(quarter_z, p)));
}

TEST(PoseOps, CompositionInverseAndMatrix) {
  Lcg g{11};
  for (int i = 0; i < 20; ++i) {
    // The rotors are normalised because a pose times its inverse has a scalar equal to the squared
    // rotor length, which is 1 just for unit rotors.
    const Pose a{math::normalized(g.rotor()), g.vector()};
    const Pose b{math::normalized(g.rotor()), g.vector()};
    const Vector p = g.vector();
    expect_near((a * b).apply(p), a.apply(b.apply(p)));
    const Pose id = a * a.inverse();
    expect_near(id.translation, {0, 0, 0});
    expect_near(id.rotor, Rotor::identity());
    const auto m = a.matrix();
    const auto q = matrix::project(m, p);
    expect_near({q[0], q[1], q[2]}, a.apply(p));
    EXPECT_EQ(q[3], 1.0f);
  }
}

TEST(PoseOps, InverseKeepsTheRotorLength) {
  // With a rotor of length 2 the inverse keeps that length, yet the round trip returns the point
  // because each rotation divides it out.
  const Pose p{Rotor{0, 2, 0, 0}, {1, 2, 3}};
  const Pose inv = p.inverse();
  EXPECT_EQ(inv.rotor, (Rotor{0, -2, 0, 0}));
  expect_near(inv.apply(p.apply({0.5f, -1, 2})), {0.5f, -1, 2});
}

TEST(PoseOps, MatrixIgnoresRotorLength) {
  const Rotor r{0.5f, 0.5f, -0.5f, 0.5f};
  const Rotor doubled{1, 1, -1, 1};
  const Pose a{r, {1, 2, 3}};
  const Pose b{doubled, {1, 2, 3}};
  const auto ma = a.matrix().columns();
  const auto mb = b.matrix().columns();
  for (int c = 0; c < 4; ++c) {
    for (int r2 = 0; r2 < 4; ++r2) EXPECT_NEAR(ma[c][r2], mb[c][r2], 1e-6f);
  }
}

TEST(PoseOps, ZeroRotorGivesNonNumbers) {
  const Pose p{Rotor{0, 0, 0, 0}, {}};
  // The length is zero, so the division is 0 / 0, and the NaN reaches the point instead of being
  // hidden by an identity.
  EXPECT_TRUE(std::isnan(p.apply({1, 0, 0}).x));
}

TEST(PoseBlend, ShortWayAndZeroRotors) {
  const Pose a{Rotor{1, 0, 0, 0}, {0, 0, 0}};
  // Its dot product with a's rotor is -0.707, so the blend flips it back to the plain quarter turn
  // first. Without the flip the halfway rotor would have a half-angle of 67.5 degrees instead of
  // 22.5, which is 0.3926991 radians.
  const Pose b{Rotor{-c45, -c45, 0, 0}, {2, 4, 6}};  // the quarter turn, negated
  const Pose half = Pose::blend(a, b, 0.5f);
  // The short way: halfway to a quarter turn is an eighth turn with a positive scalar.
  expect_near(half.rotor, {std::cos(0.3926991f), std::sin(0.3926991f), 0, 0});
  expect_near(half.translation, {1, 2, 3});
  const Pose zero{Rotor{0, 0, 0, 0}, {}};
  EXPECT_EQ(Pose::blend(zero, zero, 0.3f).rotor, Rotor::identity());
  EXPECT_EQ(math::nlerp(Rotor{0, 0, 0, 0}, Rotor{0, 0, 0, 0}, 0.3f), Rotor::identity());
}

TEST(RotorBetween, TableOfDirections) {
  struct Case {
    Vector from, to;
    Rotor expected;
  };
  // Rows two to four are opposite directions, where the plane of the half turn is a free choice.
  // For (1, 0, 0) the helper axis is y and the result -1 in xy; the other two use x as helper.
  const Case cases[] = {
      {{1, 0, 0}, {0, 1, 0}, {c45, -c45, 0, 0}},
      {{1, 0, 0}, {-1, 0, 0}, {0, -1, 0, 0}},
      {{0, 1, 0}, {0, -1, 0}, {0, 1, 0, 0}},
      {{0, 0, 1}, {0, 0, -1}, {0, 0, 1, 0}},
      {{0, 0, 1}, {0, 0, 1}, {1, 0, 0, 0}},
      {{0.6f, 0.8f, 0}, {0.6f, 0.8f, 0}, {1, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    const Rotor r = math::rotor_between(c.from, c.to);
    expect_near(r, c.expected);
    expect_near(math::rotate(r, c.from), c.to);
  }
  Lcg g{3};
  for (int i = 0; i < 30; ++i) {
    // rotor_between expects unit directions, so the random vectors are normalised first.
    const Vector from = vector::normalize(g.vector());
    const Vector to = vector::normalize(g.vector());
    expect_near(math::rotate(math::rotor_between(from, to), from), to, 1e-4f);
  }
}

TEST(MathHelpers, NormalizedFallsBackToIdentity) {
  // The squared length is 1e-8, below the epsilon of about 1.19e-7, so this counts as zero
  // although the rotor is not exactly zero.
  EXPECT_EQ(math::normalized(Rotor{1e-4f, 0, 0, 0}), Rotor::identity());
  EXPECT_EQ(math::normalized(Rotor{0, 2, 0, 0}), (Rotor{0, 1, 0, 0}));
  EXPECT_EQ(math::zero(), (Vector{0, 0, 0}));
  EXPECT_EQ(math::length(Vector{3, 4, 12}), 13.0f);
}

}  // namespace

}  // namespace pose_test
