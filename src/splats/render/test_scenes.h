#pragma once
// Small scenes for the splat drawing tests: a camera and deterministic splat clouds.

#include <cmath>
#include <cstdint>
#include <vector>

#include "math/matrix.h"
#include "splats/character.h"

namespace splats::render::scenes {

// Looks from (0, 0, 4) at the origin, y up; 60 degrees vertical.
inline matrix::Matrix4 camera(float aspect = 1.0f) {
  return matrix::Matrix4::perspective(1.0471976f, aspect, 0.1f, 50.0f) *
         matrix::Matrix4::look_at({0, 0, 4}, {0, 0, 0}, {0, 1, 0});
}

struct Lcg {
  uint32_t state = 12345;
  // In -1..1.
  float next() {
    state = state * 1664525u + 1013904223u;
    return static_cast<float>(state >> 8) / 8388608.0f - 1.0f;
  }
};

inline Splat splat_at(float x, float y, float z, float size, std::array<float, 4> color) {
  return {{0, 0, 0, 1}, {x, y, z}, {size, size, size}, color};
}

// n splats in a ball of radius 1 around the origin, rotated, of mixed size and colour.
inline std::vector<Splat> cloud(std::size_t n, uint32_t seed = 7) {
  Lcg r{seed};
  std::vector<Splat> out;
  for (std::size_t i = 0; i < n; ++i) {
    Splat s;
    float q[4] = {r.next(), r.next(), r.next(), r.next()};
    const float ql = std::sqrt(q[0] * q[0] + q[1] * q[1] + q[2] * q[2] + q[3] * q[3]) + 1e-6f;
    s.rotation = {q[0] / ql, q[1] / ql, q[2] / ql, q[3] / ql};
    s.position = {r.next(), r.next(), r.next() * 0.8f};
    s.scale = {0.03f + 0.05f * std::fabs(r.next()), 0.02f + 0.04f * std::fabs(r.next()), 0.02f};
    s.color = {0.5f + 0.5f * r.next(), 0.5f + 0.5f * r.next(), 0.5f + 0.5f * r.next(),
               0.3f + 0.35f * (r.next() + 1)};
    out.push_back(s);
  }
  return out;
}

}  // namespace splats::render::scenes
