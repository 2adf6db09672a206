#pragma once
// A column-major 4x4 f32 matrix: element (row r, column c) is at index 4c + r, column 3
// holds the translation, and a matrix applies to a column vector on its right.

#include <array>
#include <cmath>
#include <iosfwd>

#include "math/vector.h"

namespace matrix {

using Column = std::array<float, 4>;
using Columns = std::array<Column, 4>;

struct Matrix4 {
  Columns cols{};

  static constexpr Matrix4 identity() {
    return {{Column{1, 0, 0, 0}, Column{0, 1, 0, 0}, Column{0, 0, 1, 0}, Column{0, 0, 0, 1}}};
  }
  static constexpr Matrix4 from_columns(const Columns& c) { return {c}; }
  constexpr const Columns& columns() const { return cols; }

  // Right-handed projection onto clip depth 0..1; the camera looks along -z.
  static Matrix4 perspective(float fovy, float aspect, float near, float far);
  // Right-handed view matrix whose rows are the right, up and backward axes.
  static Matrix4 look_at(const vector::Vector& eye, const vector::Vector& target,
                         const vector::Vector& up);
  // Affine matrix from a translation, a rotation quaternion (x, y, z, w) and a scale.
  static Matrix4 from_trs(const vector::Vector& t, const std::array<float, 4>& q,
                          const vector::Vector& s);

  friend constexpr bool operator==(const Matrix4&, const Matrix4&) = default;
};

// The ordinary product; applied to points, b acts first. Terms add in column order.
constexpr Matrix4 mul(const Matrix4& a, const Matrix4& b) {
  Matrix4 r;
  for (int j = 0; j < 4; ++j) {
    const Column& bj = b.cols[j];
    for (int i = 0; i < 4; ++i) {
      r.cols[j][i] = a.cols[0][i] * bj[0] + a.cols[1][i] * bj[1] + a.cols[2][i] * bj[2] +
                     a.cols[3][i] * bj[3];
    }
  }
  return r;
}
constexpr Matrix4 operator*(const Matrix4& a, const Matrix4& b) { return mul(a, b); }

// m (x, y, z, 1): clip coordinates with no division by w.
constexpr Column project(const Matrix4& m, const vector::Vector& p) {
  Column r{};
  for (int i = 0; i < 4; ++i) {
    r[i] = m.cols[0][i] * p.x + m.cols[1][i] * p.y + m.cols[2][i] * p.z + m.cols[3][i];
  }
  return r;
}

inline Matrix4 Matrix4::perspective(float fovy, float aspect, float near, float far) {
  const float t = std::tan(fovy * 0.5f);
  const float f = 1.0f / t;
  Matrix4 m;
  m.cols[0][0] = f / aspect;
  m.cols[1][1] = f;
  m.cols[2][2] = far / (near - far);
  m.cols[2][3] = -1.0f;
  m.cols[3][2] = near * far / (near - far);
  return m;
}

inline Matrix4 Matrix4::look_at(const vector::Vector& eye, const vector::Vector& target,
                                const vector::Vector& up) {
  const vector::Vector f = vector::normalize(eye - target);
  const vector::Vector s = vector::normalize(vector::cross(up, f));
  const vector::Vector u = vector::cross(f, s);
  return {{Column{s.x, u.x, f.x, 0}, Column{s.y, u.y, f.y, 0}, Column{s.z, u.z, f.z, 0},
           Column{-vector::dot(s, eye), -vector::dot(u, eye), -vector::dot(f, eye), 1}}};
}

inline Matrix4 Matrix4::from_trs(const vector::Vector& t, const std::array<float, 4>& q,
                                 const vector::Vector& s) {
  const float x = q[0], y = q[1], z = q[2], w = q[3];
  return {{Column{s.x * (1 - 2 * (y * y + z * z)), s.x * (2 * (x * y + z * w)), s.x * (2 * (x * z - y * w)), 0},
           Column{s.y * (2 * (x * y - z * w)), s.y * (1 - 2 * (x * x + z * z)), s.y * (2 * (y * z + x * w)), 0},
           Column{s.z * (2 * (x * z + y * w)), s.z * (2 * (y * z - x * w)), s.z * (1 - 2 * (x * x + y * y)), 0},
           Column{t.x, t.y, t.z, 1}}};
}

std::ostream& operator<<(std::ostream& out, const Matrix4& m);

}  // namespace matrix
