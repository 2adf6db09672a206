#pragma once
// Small value types of the canvas: the 2x3 affine transform, rectangles, bounding boxes,
// points, directions, colours and the canvas vertex. Plain copyable f32 values.

#include <array>
#include <cstdint>
#include <string_view>

namespace canvas {

// A point.
struct Position {
  float x = 0.0f;
  float y = 0.0f;

  // Squared distance from this point to the segment p to q.
  float segment_distance(Position p, Position q) const;

  constexpr operator std::array<float, 2>() const { return {x, y}; }
  friend bool operator==(const Position&, const Position&) = default;
};

// A direction (also used for sizes and radii).
struct Vector {
  float x = 0.0f;
  float y = 0.0f;

  // Scales the vector to length 1 (when longer than 1e-6) and returns its former length.
  float normalize();

  constexpr operator std::array<float, 2>() const { return {x, y}; }
  friend bool operator==(const Vector&, const Vector&) = default;
};

// Affine transform mapping (x, y) to (a x + c y + e, b x + d y + f): (a, b) is the image of
// the x axis, (c, d) of the y axis, (e, f) the translation.
struct Transform2D {
  float a = 1.0f, b = 0.0f, c = 0.0f, d = 1.0f, e = 0.0f, f = 0.0f;

  static constexpr Transform2D identity() { return {}; }

  Position transform_point(Position p) const {
    return {a * p.x + c * p.y + e, b * p.x + d * p.y + f};
  }
  // Mean of the lengths of hypot(a, c) and hypot(b, d).
  float average_scale() const;
  // 64-bit FNV-1a of the six fields' bit patterns: equal exactly when the bits match.
  uint64_t cache_key() const;
  void skew_x(float angle);
  void skew_y(float angle);

  // This transform followed by `next`.
  Transform2D then(const Transform2D& next) const;
  // Inverse computed in double precision; the identity when |det| < 1e-6.
  Transform2D inverse() const;

  // Compares values (0.0 equals -0.0); cache_key tells bit patterns apart.
  friend bool operator==(const Transform2D&, const Transform2D&) = default;
};

// `lhs` followed by the inverse of `rhs`.
Transform2D operator/(const Transform2D& lhs, const Transform2D& rhs);

// Top-left corner and size in a y-down space.
struct Rect {
  float x = 0.0f, y = 0.0f, w = 0.0f, h = 0.0f;

  static constexpr Rect from(Position pos, Vector size) { return {pos.x, pos.y, size.x, size.y}; }

  // The overlap; disjoint rectangles give a zero-size rectangle. NaN operands are ignored.
  Rect intersect(const Rect& other) const;

  friend bool operator==(const Rect&, const Rect&) = default;
};

// Axis-aligned box.
struct Bounds {
  float minx = 1e6f, miny = 1e6f, maxx = -1e6f, maxy = -1e6f;

  // The box that holds nothing yet: (1e6, 1e6, -1e6, -1e6).
  static constexpr Bounds empty() { return {}; }

  // Inclusive on all sides.
  bool contains(float x, float y) const {
    return minx <= x && x <= maxx && miny <= y && y <= maxy;
  }
  // Grows the box to hold (x, y); a NaN coordinate leaves that axis unchanged.
  void grow(float x, float y);

  friend bool operator==(const Bounds&, const Bounds&) = default;
};

// Colour with f32 channels nominally in 0..1, not premultiplied; alpha 1 is opaque.
struct Color {
  float r = 0.0f, g = 0.0f, b = 0.0f, a = 1.0f;

  // "#rrggbb" or "#rrggbbaa" (any number of leading '#'); other lengths give opaque black.
  static Color hex(std::string_view text);
  static Color hsl(float h, float s, float l);
  static Color hsla(float h, float s, float l, float a);

  friend bool operator==(const Color&, const Color&) = default;
};

// The value of two hexadecimal digits (an optional leading '+'), or 0.
uint8_t hex_to_u8(std::string_view pair);

// One vertex of the canvas shader: position in target pixels, depth, texture or
// anti-aliasing coordinates. 20 bytes.
struct Vertex {
  float x = 0.0f, y = 0.0f, z = 0.0f, u = 0.0f, v = 0.0f;

  static constexpr Vertex make(Position p, float u, float v) { return {p.x, p.y, 0.0f, u, v}; }

  friend bool operator==(const Vertex&, const Vertex&) = default;
};
static_assert(sizeof(Vertex) == 20);

}  // namespace canvas
