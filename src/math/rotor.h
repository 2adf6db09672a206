#pragma once
// A 3D rotation in geometric-algebra form: a scalar and the bivector parts of the
// x-y, x-z and y-z planes. The rotor (cos(t/2), -sin(t/2), 0, 0) turns x toward y by t.

#include <iosfwd>
#include <string>

#include "math/vector.h"

namespace rotor {

template <class T>
struct RotorT {
  T scalar = T(1);
  T xy{};
  T xz{};
  T yz{};

  static constexpr RotorT identity() { return {T(1), T(0), T(0), T(0)}; }

  friend constexpr bool operator==(const RotorT&, const RotorT&) = default;
};

using Rotor = RotorT<float>;
using Rotor64 = RotorT<double>;

// Composes left to right: rotating by a * b rotates by a first, then by b.
template <class T>
constexpr RotorT<T> operator*(const RotorT<T>& a, const RotorT<T>& b) {
  return {a.scalar * b.scalar - a.xy * b.xy - a.xz * b.xz - a.yz * b.yz,
          a.scalar * b.xy + a.xy * b.scalar + a.xz * b.yz - a.yz * b.xz,
          a.scalar * b.xz - a.xy * b.yz + a.xz * b.scalar + a.yz * b.xy,
          a.scalar * b.yz + a.xy * b.xz - a.xz * b.xy + a.yz * b.scalar};
}

template <class T>
constexpr RotorT<T> operator/(const RotorT<T>& a, T s) {
  return {a.scalar / s, a.xy / s, a.xz / s, a.yz / s};
}

// The inverse of a unit rotor: the bivector parts negated.
template <class T>
constexpr RotorT<T> reverse(const RotorT<T>& a) { return {a.scalar, -a.xy, -a.xz, -a.yz}; }

// a.s b.s + a.xy b.xy + a.xz b.xz + a.yz b.yz, summed in that order.
template <class T>
constexpr T scalar(const RotorT<T>& a, const RotorT<T>& b) {
  return a.scalar * b.scalar + a.xy * b.xy + a.xz * b.xz + a.yz * b.yz;
}

// Rotates v by a unit rotor; a rotor of another norm also scales v by its squared norm.
template <class T>
constexpr vector::VectorT<T> rotate_normalized(const RotorT<T>& a, const vector::VectorT<T>& v) {
  const T s = a.scalar, p = a.xy, q = a.xz, r = a.yz;
  const T two = T(2);
  return {(s * s - p * p - q * q + r * r) * v.x + two * (s * p - q * r) * v.y + two * (s * q + p * r) * v.z,
          -two * (s * p + q * r) * v.x + (s * s - p * p + q * q - r * r) * v.y + two * (s * r - p * q) * v.z,
          two * (p * r - s * q) * v.x - two * (s * r + p * q) * v.y + (s * s + p * p - q * q - r * r) * v.z};
}

std::string to_string(const RotorT<float>& r);
std::string to_string(const RotorT<double>& r);
std::ostream& operator<<(std::ostream& out, const RotorT<float>& r);
std::ostream& operator<<(std::ostream& out, const RotorT<double>& r);

}  // namespace rotor

namespace vector {

// The geometric product of two vectors: the scalar a·b and the bivector a∧b.
template <class T>
constexpr rotor::RotorT<T> operator*(const VectorT<T>& a, const VectorT<T>& b) {
  return {dot(a, b), a.x * b.y - a.y * b.x, a.x * b.z - a.z * b.x, a.y * b.z - a.z * b.y};
}

}  // namespace vector
