#pragma once
// Child strands grown between guide strands, placed by a stateless hash so that every
// child depends only on the seed, its guide and its own index.

#include <array>
#include <cstdint>
#include <span>
#include <vector>

namespace evaluator::hair {

using Point = std::array<float, 3>;

struct HairParams {
  uint32_t children = 0;
  float clump = 0;
  float length_variation = 0;
  uint32_t seed = 0;
};

struct Strand {
  std::vector<Point> points;  // root first
  friend bool operator==(const Strand&, const Strand&) = default;
};

uint32_t hash_combine(uint32_t h, uint32_t v);
uint32_t hash_mix(uint32_t x);
float unit_float(uint32_t x);

// The guides themselves without children; otherwise guides x children strands, guide-major.
std::vector<Strand> expand_hair(std::span<const std::vector<Point>> guides, const HairParams& params);
// The number of points expand_hair would return.
uint64_t expanded_point_count(std::span<const std::vector<Point>> guides, uint32_t children);
// The point at parameter t (clamped to 0..1), uniform in point index.
Point sample_polyline(std::span<const Point> points, float t);
Point normalize(const Point& v);

}  // namespace evaluator::hair
