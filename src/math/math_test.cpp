/*
 * Checks the vector, rotor and matrix maths against hand-worked values and identities. Results
 * that must match a formula to the last bit are compared exactly, while those that pass through
 * rounding get a tolerance. Rotor components are listed as scalar, xy, xz, yz, and matrices as
 * four columns; most expected values depend on those two orders.
 */
#include <cmath>
#include <cstdint>

#include <gtest/gtest.h>

#include "math/matrix.h"
#include "math/rotor.h"
#include "math/vector.h"

namespace math_test {

namespace {

using matrix::Column;
using matrix::Matrix4;
using rotor::Rotor;
using vector::Vector;

// Compares each component on its own with an absolute tolerance, which suits the small values used
// here.
void expect_near(const Vector& a, const Vector& b, float tol = 1e-5f) {
  EXPECT_NEAR(a.x, b.x, tol);
  EXPECT_NEAR(a.y, b.y, tol);
  EXPECT_NEAR(a.z, b.z, tol);
}

// A deterministic stream of values in [-1, 1).
struct Lcg {
  uint32_t state;
  // Steps the state modulo 2^32 and keeps its top 24 bits, which a float holds exactly. Dividing
  // by 2^23 gives [0, 2), so the largest result is 16777215 / 8388608 - 1, just below 1.
  float next() {
    state = state * 1664525u + 1013904223u;
    return static_cast<float>(state >> 8) / 8388608.0f - 1.0f;
  }
};

// The scalar product of a rotor with itself is the sum of its squared components, so dividing by
// the root gives length 1. Braces fix the order of the four draws, which keeps the sequence
// repeatable.
Rotor unit_rotor(Lcg& g) {
  Rotor r{g.next(), g.next(), g.next(), g.next()};
  const float n = std::sqrt(rotor::scalar(r, r));
  return r / n;
}

TEST(VectorOps, ProductsAndAxes) {
  EXPECT_EQ(vector::cross(Vector::on_x(1), Vector::on_y(1)), Vector::on_z(1));
  // The product of two vectors is a rotor; for perpendicular unit axes the scalar part is 0 and
  // only the xy plane remains.
  EXPECT_EQ(Vector::on_x(1) * Vector::on_y(1), (Rotor{0, 1, 0, 0}));
  // 4 - 10 + 18 = 12.
  EXPECT_EQ(vector::dot(Vector{1, 2, 3}, Vector{4, -5, 6}), 12.0f);
  EXPECT_EQ(vector::scalar(Vector{1, 2, 3}, Vector{4, -5, 6}), 12.0f);
  EXPECT_EQ(Vector::zero(), (Vector{0, 0, 0}));
  // The sum is {2, 3, 4}, less {0, 3, 0} is {2, 0, 4}, and doubled {4, 0, 8}.
  EXPECT_EQ((Vector{1, 2, 3} + Vector{1, 1, 1} - Vector{0, 3, 0}) * 2.0f, (Vector{4, 0, 8}));
}

TEST(VectorOps, DivisionIsATrueDivision) {
  // 0.6 / 3 rounded once differs from 0.6 * (1/3) rounded twice.
  const Vector v = Vector{0.6f, 1.0f, 7.0f} / 3.0f;
  EXPECT_EQ(v.x, 0.6f / 3.0f);
  EXPECT_EQ(v.y, 1.0f / 3.0f);
  EXPECT_EQ(v.z, 7.0f / 3.0f);
  // Shows that 0.6 really tells the two methods apart; without this the exact checks could pass
  // for either.
  EXPECT_NE(v.x, 0.6f * (1.0f / 3.0f));
}

TEST(VectorOps, DebugText) {
  EXPECT_EQ(vector::to_string(Vector{1, -0.25, 3}), "Vector { x: 1.0, y: -0.25, z: 3.0 }");
  // Covers the shortest form of 0.1, an exponent for a tiny value, and the sign of negative zero.
  EXPECT_EQ(vector::to_string(Vector{0.1f, 1e-7f, -0.0f}), "Vector { x: 0.1, y: 1e-7, z: -0.0 }");
}

TEST(RotorOps, TurnsXTowardY) {
  for (const float t : {0.3f, 1.0f, 2.5f, -1.2f}) {
    // The rotor acts on both sides of the vector, so it holds half the angle; the minus on xy
    // makes a positive t turn x toward y.
    const Rotor r{std::cos(t / 2), -std::sin(t / 2), 0, 0};
    expect_near(rotor::rotate_normalized(r, Vector::on_x(1)), Vector{std::cos(t), std::sin(t), 0});
  }
  // Negative xz turns x toward z; negative yz turns y toward z.
  const float h = std::sqrt(0.5f);
  // h is both the cosine and the sine of 45 degrees, so each of these is a quarter turn.
  expect_near(rotor::rotate_normalized(Rotor{h, 0, -h, 0}, Vector::on_x(1)), Vector::on_z(1));
  expect_near(rotor::rotate_normalized(Rotor{h, 0, 0, -h}, Vector::on_y(1)), Vector::on_z(1));
}

TEST(RotorOps, ComposesLeftToRightAndReverseUndoes) {
  // A fixed seed, so a failure repeats with the same rotors and vectors.
  Lcg g{7};
  for (int i = 0; i < 50; ++i) {
    const Rotor a = unit_rotor(g), b = unit_rotor(g);
    const Vector v{g.next(), g.next(), g.next()};
    // a * b applies a first and b second, the opposite of the matrix product tested further down.
    expect_near(rotor::rotate_normalized(a * b, v),
                rotor::rotate_normalized(b, rotor::rotate_normalized(a, v)));
    expect_near(rotor::rotate_normalized(rotor::reverse(a), rotor::rotate_normalized(a, v)), v);
  }
}

TEST(RotorOps, ReverseScalarAndDivision) {
  // Reversing keeps the scalar and negates the three plane parts.
  EXPECT_EQ(rotor::reverse(Rotor{1, 2, -3, 4}), (Rotor{1, -2, 3, -4}));
  // 5 + 12 + 21 + 32 = 70.
  EXPECT_EQ(rotor::scalar(Rotor{1, 2, 3, 4}, Rotor{5, 6, 7, 8}), 70.0f);
  EXPECT_EQ(Rotor(1, 2, 3, 4) / 2.0f, (Rotor{0.5f, 1, 1.5f, 2}));
  // The f64 rotor composes the same way.
  const rotor::Rotor64 q{std::cos(0.25), -std::sin(0.25), 0, 0};
  // q holds the half angle 0.25 and so turns by 0.5 radians; q * q turns by 1.
  const auto v = rotor::rotate_normalized(q * q, vector::VectorT<double>{1, 0, 0});
  EXPECT_NEAR(v.x, std::cos(1.0), 1e-12);
  EXPECT_NEAR(v.y, std::sin(1.0), 1e-12);
  // A non-normalized rotor scales by its squared norm.
  expect_near(rotor::rotate_normalized(Rotor{2, 0, 0, 0}, Vector{1, 2, 3}), Vector{4, 8, 12});
}

TEST(MatrixOps, PerspectiveColumns) {
  const float fovy = 1.1f, aspect = 16.0f / 9.0f, near = 1.0f, far = 9000.0f;
  const Matrix4 m = Matrix4::perspective(fovy, aspect, near, far);
  const float f = 1.0f / std::tan(fovy * 0.5f);
  EXPECT_EQ(m.columns()[0], (Column{f / aspect, 0, 0, 0}));
  EXPECT_EQ(m.columns()[1], (Column{0, f, 0, 0}));
  // The -1 copies -z into w, which makes the later division by w a division by distance.
  EXPECT_EQ(m.columns()[2], (Column{0, 0, far / (near - far), -1}));
  EXPECT_EQ(m.columns()[3], (Column{0, 0, near * far / (near - far), 0}));
  // View-space points at -near and -far land on depths 0 and 1.
  for (const auto& [z, depth] : {std::pair{-near, 0.0f}, std::pair{-far, 1.0f}}) {
    const Column c = matrix::project(m, Vector{0, 0, z});
    // At z = -near the two depth terms cancel to 0; at z = -far the depth and w both come to far,
    // giving 1.
    EXPECT_NEAR(c[2] / c[3], depth, 1e-6f);
  }
}

TEST(MatrixOps, LookAtColumns) {
  const Vector eye{3, -4, 2}, target{10, 1, 0.5f}, up{0, 0, 1};
  const Matrix4 m = Matrix4::look_at(eye, target, up);
  // Points from the target back to the eye, so the camera looks along its own negative z.
  const Vector b = vector::normalize(eye - target);
  const Vector s = vector::normalize(vector::cross(up, b));
  const Vector u = vector::cross(b, s);
  // Each column takes one component from s, u and b: the basis vectors form the rows, which turns
  // world axes into camera axes.
  EXPECT_EQ(m.columns()[0], (Column{s.x, u.x, b.x, 0}));
  EXPECT_EQ(m.columns()[1], (Column{s.y, u.y, b.y, 0}));
  EXPECT_EQ(m.columns()[2], (Column{s.z, u.z, b.z, 0}));
  // These offsets carry the eye itself to the origin.
  EXPECT_EQ(m.columns()[3], (Column{-vector::dot(s, eye), -vector::dot(u, eye), -vector::dot(b, eye), 1}));

  const Column p = matrix::project(Matrix4::look_at({0, 0, 0}, {1, 0, 0}, {0, 0, 1}), Vector{1, 0, 0});
  EXPECT_NEAR(p[0], 0, 1e-7f);
  EXPECT_NEAR(p[1], 0, 1e-7f);
  // A point one unit ahead of the camera lands at z = -1.
  EXPECT_NEAR(p[2], -1, 1e-7f);
  EXPECT_EQ(p[3], 1);
}

TEST(MatrixOps, ProductAppliesTheRightOperandFirst) {
  const Matrix4 t = Matrix4::from_trs({1, 2, 3}, {0, 0, 0, 1}, {1, 1, 1});
  const Matrix4 s = Matrix4::from_trs({0, 0, 0}, {0, 0, 0, 1}, {2, 2, 2});
  const Column p = matrix::project(t * s, Vector{1, 1, 1});
  // Scaling first gives (2, 2, 2), then the move gives (3, 4, 5); the other order would give (4,
  // 6, 8).
  EXPECT_EQ(p, (Column{3, 4, 5, 1}));
  EXPECT_EQ(matrix::mul(Matrix4::identity(), t), t);
  EXPECT_EQ(matrix::project(Matrix4::identity(), Vector{5, -6, 7}), (Column{5, -6, 7, 1}));
  EXPECT_EQ(Matrix4::from_columns(t.columns()), t);
}

TEST(MatrixOps, FromTrsRotatesByTheQuaternion) {
  // A quarter turn about z: x goes to y.
  const float h = std::sqrt(0.5f);
  // The quaternion is x, y, z, w, with w last. The point is scaled to (2, 0, 0), turned to (0, 2,
  // 0), then moved to (10, 2, 0).
  const Matrix4 m = Matrix4::from_trs({10, 0, 0}, {0, 0, h, h}, {2, 3, 4});
  const Column p = matrix::project(m, Vector{1, 0, 0});
  EXPECT_NEAR(p[0], 10, 1e-6f);
  EXPECT_NEAR(p[1], 2, 1e-6f);
  EXPECT_NEAR(p[2], 0, 1e-6f);
  EXPECT_EQ(p[3], 1);
}

}  // namespace

}  // namespace math_test
