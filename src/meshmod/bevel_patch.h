#pragma once
// Geometry of the bevel: arc profiles, the sphere at a corner and the corner patch.

#include <cstdint>
#include <span>
#include <vector>

#include "meshmod/mesh.h"

namespace evaluator::bevel::patch {

// Where the line from a along -na meets the line from b along -nb (their closest points'
// midpoint); for nearly parallel normals, each point moved by w against its own normal.
Position profile_center(const Position& a, const Position& b, const Position& na,
                        const Position& nb, float w);

// The n - 1 points strictly between a and b on the arc around c (none for n below 2).
std::vector<Position> arc(const Position& a, const Position& b, const Position& c, uint32_t n);

// The average of the points, summed in order; the origin for none.
Position mean(std::span<const Position> points);

struct Sphere {
  Position center{};
  float radius = 0;

  // Least-squares point `w` behind every plane through v, falling back to the average of
  // the reference points; the radius is the mean distance to the reference points.
  static Sphere around(std::span<const Position> normals, const Position& v, float w,
                       std::span<const Position> references);
};

struct Patch {
  std::vector<Position> points;  // the boundary first, then the inner rings
  std::vector<std::vector<uint64_t>> faces;

  // Fills the boundary ring of `sides` corners with concentric rings laid on the sphere.
  // `sides` must be at least 1.
  static Patch build(std::vector<Position> boundary, uint64_t sides, uint32_t segments,
                     const Sphere& sphere);

  // Moves every point after the first `fixed` toward its neighbours' average, on the
  // neighbours' mean distance from `center`.
  void relax(uint64_t fixed, const std::vector<std::vector<uint64_t>>& neighbours,
             const Position& center);
};

}  // namespace evaluator::bevel::patch
