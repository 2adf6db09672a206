#pragma once
// Small vector helpers shared by the bevel's sources.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

#include "meshmod/mesh.h"

namespace evaluator::bevel::detail {

inline Position add(const Position& a, const Position& b) {
  return {a[0] + b[0], a[1] + b[1], a[2] + b[2]};
}
inline Position sub(const Position& a, const Position& b) {
  return {a[0] - b[0], a[1] - b[1], a[2] - b[2]};
}
inline Position scale(const Position& a, float s) { return {a[0] * s, a[1] * s, a[2] * s}; }
inline float dot(const Position& a, const Position& b) {
  return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}
inline Position cross(const Position& a, const Position& b) {
  return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}

// A count as a number, saturated at 65535.
inline float count_f32(uint64_t n) { return n > 65535 ? 65535.0f : static_cast<float>(n); }

inline uint64_t saturating_mul(uint64_t a, uint64_t b) {
  if (a != 0 && b > std::numeric_limits<uint64_t>::max() / a) {
    return std::numeric_limits<uint64_t>::max();
  }
  return a * b;
}

// An output vertex number; saturates rather than wraps past the index range.
inline uint32_t vertex_index(uint64_t n) {
  return static_cast<uint32_t>(std::min<uint64_t>(n, std::numeric_limits<uint32_t>::max()));
}

}  // namespace evaluator::bevel::detail
