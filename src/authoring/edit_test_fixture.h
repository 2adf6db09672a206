#pragma once
// Small characters for the editing tests.

#include <cstdint>
#include <optional>
#include <vector>

#include "splats/character.h"

namespace edit_fixture {

using splats::Character;
using splats::Influences;
using splats::Splat;
using splats::Vector;

inline Splat splat_at(Vector p, float opacity = 1) {
  Splat s;
  s.position = p;
  s.scale = {0.01f, 0.01f, 0.01f};
  s.color = {0.5f, 0.5f, 0.5f, opacity};
  return s;
}

// A root at the origin and a bone one unit up: one segment from (0, 0, 0) to (0, 1, 0).
inline splats::Skeleton two_bones() {
  return splats::Skeleton::from_bones({{"root", std::nullopt, splats::Pose{}},
                                       {"spine", 0, splats::Pose{splats::Rotor::identity(), Vector{0, 1, 0}}}})
      .value();
}

// `count` skinned splats along x at 0.1 spacing, every other one on bone 1.
inline Character row(std::size_t count) {
  Character c;
  c.skeleton = two_bones();
  for (std::size_t i = 0; i < count; ++i) {
    c.splats.push_back(splat_at({0.1f * static_cast<float>(i), 0.5f, 0}));
    const uint16_t bone = i % 2;
    c.influences.push_back(Influences{{1, 0, 0, 0}, {bone, 0, 0, 0}});
  }
  return c;
}

}  // namespace edit_fixture
