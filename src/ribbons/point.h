#pragma once
// The library's one point type: a pair of f32 coordinates.

namespace wispgen {

struct Point {
  float x = 0.0f;
  float y = 0.0f;
  friend bool operator==(const Point&, const Point&) = default;
};

}  // namespace wispgen
