/*
 * Grows child strands between neighbouring guide strands. expand_hair pairs each guide with the
 * next, the last with the first, and samples both polylines at the same parameter to place a
 * child's points. Its variation comes from hashes of seed, guide index and child index, so equal
 * input gives equal hair. expanded_point_count repeats the same sizing rules and has to change
 * along with them.
 */
#include "meshscene/hair.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>

#include "meshmod/index.h"

namespace evaluator::hair {

namespace {

// Larger indices all read as 65535, a value a float holds exactly.
float index_f32(uint64_t i) { return static_cast<float>(std::min<uint64_t>(i, 65535)); }
// Max then min, so a NaN passes through.
float clamp01(float x) { return std::min(std::max(x, 0.0f), 1.0f); }

}  // namespace

uint32_t hash_combine(uint32_t h, uint32_t v) { return h ^ (v + 0x9e3779b9u + (h << 6) + (h >> 2)); }
uint32_t hash_mix(uint32_t x) { return x * 0x85ebca6bu; }
// Puts the top 23 bits into the mantissa of a float in [1,2), then subtracts 1, giving [0,1).
float unit_float(uint32_t x) { return std::bit_cast<float>((x >> 9) | 0x3f800000u) - 1.0f; }

Point sample_polyline(std::span<const Point> points, float t) {
  if (points.empty()) return {0, 0, 0};
  if (points.size() == 1) return points[0];
  const float tc = clamp01(t);
  const float m = index_f32(points.size() - 1);
  const float f = m * tc;
  // The last segment is the default, so t = 1 lands on the end point. With 5 points and t = 0.5, f
  // is 2 and the loop picks points 2 and 3 with fraction 0.
  std::size_t a = points.size() - 2, b = points.size() - 1;
  for (std::size_t j = 1; j + 1 < points.size(); ++j) {
    if (f < index_f32(j)) {
      a = j - 1;
      b = j;
      break;
    }
  }
  const float frac = f - index_f32(a);
  Point out;
  for (int i = 0; i < 3; ++i) out[i] = std::fma(points[b][i] - points[a][i], frac, points[a][i]);
  return out;
}

Point normalize(const Point& v) {
  const float length = std::sqrt(std::fma(v[0], v[0], std::fma(v[1], v[1], v[2] * v[2])));
  // A near-zero vector returns zero instead of being divided by a tiny length.
  if (length < 1.1920929e-7f) return {0, 0, 0};
  return {v[0] / length, v[1] / length, v[2] / length};
}

uint64_t expanded_point_count(std::span<const std::vector<Point>> guides, uint32_t children) {
  uint64_t total = 0;
  if (guides.empty() || children == 0) {
    for (const auto& g : guides) total += g.size();
    return total;
  }
  for (std::size_t g = 0; g < guides.size(); ++g) {
    const std::size_t n = std::max<std::size_t>({guides[g].size(), guides[(g + 1) % guides.size()].size(), 2});
    // Guides of 3 and 5 points with 10 children each count 5 * 10 twice, so 100.
    total += uint64_t{n} * children;
  }
  return total;
}

std::vector<Strand> expand_hair(std::span<const std::vector<Point>> guides, const HairParams& params) {
  std::vector<Strand> out;
  if (guides.empty() || params.children == 0) {
    for (const auto& g : guides) out.push_back(Strand{g});
    return out;
  }
  out.reserve(guides.size() * params.children);
  const uint32_t h1 = hash_mix(hash_combine(0x9e3779b9u, params.seed));
  for (std::size_t g = 0; g < guides.size(); ++g) {
    const auto& guide = guides[g];
    const auto& partner = guides[(g + 1) % guides.size()];
    const uint32_t h2 = hash_mix(hash_combine(h1, saturate_index(g)));
    // At least 2 points, so the division by `s` below is never by zero.
    const std::size_t n = std::max<std::size_t>({guide.size(), partner.size(), 2});
    const float s = index_f32(n - 1);
    for (uint32_t c = 0; c < params.children; ++c) {
      const uint32_t h3 = hash_mix(hash_combine(h2, c));
      const float u1 = unit_float(hash_mix(hash_combine(h3, 0)));
      const float r2 = unit_float(hash_mix(hash_combine(h3, 1)));
      const float length = clamp01(1.0f - r2 * params.length_variation);
      Strand child;
      child.points.reserve(n);
      for (std::size_t i = 0; i < n; ++i) {
        const float t = index_f32(i) / s * length;
        const Point a = sample_polyline(guide, t);
        const Point b = sample_polyline(partner, t);
        const float k = clamp01(t * params.clump);
        Point p;
        for (int j = 0; j < 3; ++j) {
          const float blend = std::fma(b[j] - a[j], u1, a[j]);
          // Pulls the point back towards the guide; at k = 1 it lies on it.
          p[j] = std::fma(a[j] - blend, k, blend);
        }
        child.points.push_back(p);
      }
      out.push_back(std::move(child));
    }
  }
  return out;
}

}  // namespace evaluator::hair
