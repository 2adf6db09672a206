/*
 * Implements the rotor arithmetic behind bone poses. Composition multiplies rotors as they are,
 * and rotation divides by the length when a vector is turned, so scale in a rotor never reaches a
 * point or a matrix. Blending and rotor_between go through normalized() instead, which replaces a
 * vanishing rotor with the identity.
 */
#include "splats/pose.h"

#include <cmath>

namespace splats {

// The length of the result is the product of the two lengths, so rounding can let it drift over a
// long chain.
Rotor compose(const Rotor& a, const Rotor& b) {
  return {a.scalar * b.scalar - a.xy * b.xy - a.xz * b.xz - a.yz * b.yz,
          a.scalar * b.xy + a.xy * b.scalar - a.xz * b.yz + a.yz * b.xz,
          a.scalar * b.xz + a.xz * b.scalar + a.xy * b.yz - a.yz * b.xy,
          a.scalar * b.yz + a.yz * b.scalar - a.xy * b.xz + a.xz * b.xy};
}

namespace math {

namespace {

float norm_squared(const Rotor& r) { return rotor::scalar(r, r); }

// Divides without the epsilon guard: a zero rotor gives non-numbers.
Rotor unit(const Rotor& r) { return r / std::sqrt(norm_squared(r)); }

}  // namespace

Rotor normalized(const Rotor& r) {
  // A NaN length fails this comparison too and yields the identity.
  const float n2 = norm_squared(r);
  if (n2 > epsilon) return r / std::sqrt(n2);
  return Rotor::identity();
}

Rotor nlerp(const Rotor& a, Rotor b, float t) {
  // A rotor and its negative are the same rotation; flipping b when the dot product is negative
  // picks the shorter arc.
  if (rotor::scalar(a, b) < 0.0f) b = {-b.scalar, -b.xy, -b.xz, -b.yz};
  const Rotor r{a.scalar + (b.scalar - a.scalar) * t, a.xy + (b.xy - a.xy) * t,
                a.xz + (b.xz - a.xz) * t, a.yz + (b.yz - a.yz) * t};
  return normalized(r);
}

Vector rotate(const Rotor& r, const Vector& v) { return rotor::rotate_normalized(unit(r), v); }

Rotor rotor_between(const Vector& from, const Vector& to) {
  const Vector s = from + to;
  if (vector::length_squared(s) < 1e-8f) {
    // Opposite directions have no halfway vector, so this makes a half turn in a plane containing
    // `from`. The helper axis must not be nearly parallel to `from`, or the cross product
    // vanishes.
    const Vector u = std::fabs(from.x) < 0.9f ? Vector{1, 0, 0} : Vector{0, 1, 0};
    const Vector p = vector::cross(from, u);
    const float n = vector::length(p);
    return Rotor{0.0f, -p.z, p.y, -p.x} / n;
  }
  // A rotor acts twice, so the one built from `from` and the halfway vector covers the full angle.
  const Vector h = s / vector::length(s);
  const Rotor r0 = normalized(Rotor{vector::dot(from, h), from.x * h.y - from.y * h.x,
                                    from.x * h.z - from.z * h.x, from.y * h.z - from.z * h.y});
  // The sense of the turn is tested, not assumed: for x to y, r0 is (0.7071, 0.7071, 0, 0), which
  // turns x to -y, so the reverse is returned.
  const Vector turned = rotor::rotate_normalized(r0, from);
  if (vector::length_squared(turned - to) < 1e-6f) return r0;
  return rotor::reverse(r0);
}

}  // namespace math

Vector Pose::apply(const Vector& point) const { return math::rotate(rotor, point) + translation; }

Pose Pose::inverse() const {
  const Rotor back = rotor::reverse(rotor);
  return {back, -math::rotate(back, translation)};
}

matrix::Matrix4 Pose::matrix() const {
  const Vector x = math::rotate(rotor, {1, 0, 0});
  const Vector y = math::rotate(rotor, {0, 1, 0});
  const Vector z = math::rotate(rotor, {0, 0, 1});
  return matrix::Matrix4::from_columns({matrix::Column{x.x, x.y, x.z, 0}, matrix::Column{y.x, y.y, y.z, 0},
                                        matrix::Column{z.x, z.y, z.z, 0},
                                        matrix::Column{translation.x, translation.y, translation.z, 1}});
}

Pose Pose::blend(const Pose& a, const Pose& b, float w) {
  return {math::nlerp(a.rotor, b.rotor, w), a.translation + (b.translation - a.translation) * w};
}

Pose operator*(const Pose& a, const Pose& b) {
  return {compose(a.rotor, b.rotor), a.translation + math::rotate(a.rotor, b.translation)};
}

}  // namespace splats
