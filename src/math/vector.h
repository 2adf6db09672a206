#pragma once
// The 3D vector that carries positions, directions and velocities (z up in the world).

#include <cmath>
#include <iosfwd>
#include <string>

namespace vector {

template <class T>
struct VectorT {
  T x{};
  T y{};
  T z{};

  // The vectors (v, 0, 0), (0, v, 0) and (0, 0, v).
  static constexpr VectorT on_x(T v) { return {v, T(0), T(0)}; }
  static constexpr VectorT on_y(T v) { return {T(0), v, T(0)}; }
  static constexpr VectorT on_z(T v) { return {T(0), T(0), v}; }
  static constexpr VectorT zero() { return {}; }

  constexpr VectorT& operator+=(const VectorT& o) { x += o.x; y += o.y; z += o.z; return *this; }
  constexpr VectorT& operator-=(const VectorT& o) { x -= o.x; y -= o.y; z -= o.z; return *this; }
  constexpr VectorT& operator*=(T s) { x *= s; y *= s; z *= s; return *this; }
  constexpr VectorT& operator/=(T s) { x /= s; y /= s; z /= s; return *this; }

  friend constexpr bool operator==(const VectorT&, const VectorT&) = default;
};

using Vector = VectorT<float>;

template <class T>
constexpr VectorT<T> operator+(VectorT<T> a, const VectorT<T>& b) { return a += b; }
template <class T>
constexpr VectorT<T> operator-(VectorT<T> a, const VectorT<T>& b) { return a -= b; }
template <class T>
constexpr VectorT<T> operator-(const VectorT<T>& a) { return {-a.x, -a.y, -a.z}; }
template <class T>
constexpr VectorT<T> operator*(VectorT<T> a, T s) { return a *= s; }
// A true division of each component, not a multiplication by 1/s.
template <class T>
constexpr VectorT<T> operator/(VectorT<T> a, T s) { return a /= s; }

// (a.x b.x + a.y b.y) + a.z b.z
template <class T>
constexpr T dot(const VectorT<T>& a, const VectorT<T>& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
// The same value as dot.
template <class T>
constexpr T scalar(const VectorT<T>& a, const VectorT<T>& b) { return dot(a, b); }

template <class T>
constexpr VectorT<T> cross(const VectorT<T>& a, const VectorT<T>& b) {
  return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

template <class T>
constexpr T length_squared(const VectorT<T>& a) { return dot(a, a); }
template <class T>
T length(const VectorT<T>& a) { return std::sqrt(dot(a, a)); }
// Divides each component by the length, with no floor: a zero vector gives NaNs.
template <class T>
VectorT<T> normalize(const VectorT<T>& a) { return a / length(a); }

// Debug text: "Vector { x: 1.0, y: -0.25, z: 3.0 }", each value in its shortest round-trip form.
std::string to_string(const VectorT<float>& v);
std::string to_string(const VectorT<double>& v);
std::ostream& operator<<(std::ostream& out, const VectorT<float>& v);
std::ostream& operator<<(std::ostream& out, const VectorT<double>& v);

}  // namespace vector
