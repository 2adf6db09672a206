#pragma once
// Rigid transforms of bones, the rotor product they compose with, and the small rotation
// helpers that clips, secondary motion and the skin palette share.
//
// Rotors inside poses need not have unit length: products are not normalised, and every
// operation that rotates a vector or builds a matrix divides the rotor by its length first.

#include "math/matrix.h"
#include "math/rotor.h"
#include "math/vector.h"

namespace splats {

using rotor::Rotor;
using vector::Vector;

// The Hamilton product of the two rotors' quaternions in operand order: rotating by
// compose(a, b) rotates by b first, then by a. (rotor::operator* composes the other way.)
Rotor compose(const Rotor& a, const Rotor& b);

struct Pose {
  Rotor rotor = Rotor::identity();
  Vector translation{};

  static Pose identity() { return {}; }

  // Rotates the point by the normalised rotor, then adds the translation.
  Vector apply(const Vector& point) const;
  // Rotor reversed (same length); translation moved back through the normalised reverse.
  Pose inverse() const;
  // Column-major matrix: the images of the unit axes under the normalised rotor, then
  // (translation, 1).
  matrix::Matrix4 matrix() const;
  // From a (w = 0) toward b (w = 1), the short way round; w is not clamped.
  static Pose blend(const Pose& a, const Pose& b, float w);

  friend bool operator==(const Pose&, const Pose&) = default;
};

// a * b applies b first, then a.
Pose operator*(const Pose& a, const Pose& b);

namespace math {

// Below this squared length a direction or rotor is not normalised (the f32 epsilon).
inline constexpr float epsilon = 1.1920929e-7f;

// The rotor divided by its length, or the identity when its squared length is at most
// epsilon.
Rotor normalized(const Rotor& r);
// The rotor part of Pose::blend.
Rotor nlerp(const Rotor& a, Rotor b, float t);
// The rotor that turns the unit direction `from` onto the unit direction `to`.
Rotor rotor_between(const Vector& from, const Vector& to);
// Rotates by the normalised rotor.
Vector rotate(const Rotor& r, const Vector& v);
inline Vector zero() { return {}; }
inline float length(const Vector& v) { return vector::length(v); }

}  // namespace math

}  // namespace splats
