/*
 * Computes the curved geometry of a bevel: points along an edge profile, the sphere fitted at a
 * corner, and the patch that fills a corner's boundary ring. Patch::build shrinks the boundary
 * ring by ring toward a pole on the sphere, joins consecutive rings with quads, and derives
 * neighbour lists from those faces. Patch::relax then uses the lists to even out the inner points,
 * so it has to run last. Boundary points keep their positions and their indices at the front of
 * the point list.
 */
#include "meshmod/bevel_patch.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "meshmod/bevel_geometry.h"

namespace evaluator::bevel::patch {

namespace {

using detail::count_f32;
using detail::dot;
using detail::sub;

float length(const Position& p) {
  return std::sqrt(std::fma(p[2], p[2], std::fma(p[1], p[1], p[0] * p[0])));
}

float distance(const Position& a, const Position& b) { return length(sub(a, b)); }

// c + (p - c) * (r / |p - c|), or p itself when it sits on c.
Position onto_sphere(const Position& p, const Position& c, float r) {
  const Position d = sub(p, c);
  const float len = length(d);
  if (len < 1e-9f) return p;
  const float k = r / len;
  return {c[0] + d[0] * k, c[1] + d[1] * k, c[2] + d[2] * k};
}

float det3(const float m[3][3]) {
  return m[0][0] * (m[1][1] * m[2][2] - m[1][2] * m[2][1]) -
         m[0][1] * (m[1][0] * m[2][2] - m[1][2] * m[2][0]) +
         m[0][2] * (m[1][0] * m[2][1] - m[1][1] * m[2][0]);
}

float mean_distance(std::span<const Position> points, const Position& c) {
  float sum = 0;
  for (const Position& p : points) sum += distance(p, c);
  return sum / std::max(count_f32(points.size()), 1.0f);
}

}  // namespace

Position profile_center(const Position& a, const Position& b, const Position& na,
                        const Position& nb, float w) {
  const float u = dot(na, nb);
  // With unit normals this is the squared sine of the angle between them, the determinant of the
  // closest-point equations. It vanishes for equal and for opposite normals, where w is used
  // instead. For a = (0.9, 0, 1), b = (1, 0, 0.9) with normals z and x, u is 0, both distances
  // come out as 0.1 and the centre is (0.9, 0, 0.9), whatever w is.
  const float x = std::fma(-u, u, 1.0f);
  float da = w;
  float db = w;
  if (!(std::fabs(x) < 0.000001f)) {
    const Position ab = sub(a, b);
    const float alpha = dot(na, ab);
    const float beta = dot(nb, ab);
    da = (alpha - u * beta) / x;
    db = (u * alpha - beta) / x;
  }
  Position out{};
  for (int i = 0; i < 3; ++i) {
    const float first = a[i] - da * na[i];
    const float second = b[i] - db * nb[i];
    out[i] = (0.0f + first + second) * 0.5f;
  }
  return out;
}

std::vector<Position> arc(const Position& a, const Position& b, const Position& c, uint32_t n) {
  std::vector<Position> out;
  // Also keeps n - 1 below from wrapping when n is 0.
  if (n < 2) return out;
  const Position p = sub(a, c);
  const Position q = sub(b, c);
  const float ra = length(p);
  const float rb = length(q);
  float theta = 0;
  if (ra >= 1e-9f && rb >= 1e-9f) {
    // Rounding can push the cosine just past 1, where acos would return NaN.
    theta = std::acos(std::clamp(dot(p, q) / (ra * rb), -1.0f, 1.0f));
  }
  const float sin_theta = std::sin(theta);
  const float steps = count_f32(n);
  out.reserve(n - 1);
  for (uint32_t i = 1; i < n; ++i) {
    const float f = count_f32(i) / steps;
    Position d{};
    // Spherical interpolation divides by sin_theta, so a tiny angle, or an end lying on c, takes
    // the linear blend instead.
    if (theta >= 0.00001f) {
      const float sa = std::sin((1.0f - f) * theta);
      const float sb = std::sin(f * theta);
      for (int k = 0; k < 3; ++k) d[k] = p[k] * sa / sin_theta + q[k] * sb / sin_theta;
    } else {
      for (int k = 0; k < 3; ++k) d[k] = p[k] + (q[k] - p[k]) * f;
    }
    // Only the direction of d is kept; its length is replaced by a radius running evenly from ra
    // to rb. For radii 1 and 2 with n = 4 the points lie at 1.25, 1.5 and 1.75.
    const float r = ra + (rb - ra) * f;
    const float k = r / std::max(length(d), 1e-9f);
    out.push_back({c[0] + d[0] * k, c[1] + d[1] * k, c[2] + d[2] * k});
  }
  return out;
}

Position mean(std::span<const Position> points) {
  Position sum{};
  for (const Position& p : points) sum = detail::add(sum, p);
  const float count = std::max(count_f32(points.size()), 1.0f);
  return {sum[0] / count, sum[1] / count, sum[2] / count};
}

Sphere Sphere::around(std::span<const Position> normals, const Position& v, float w,
                      std::span<const Position> references) {
  float m[3][3] = {};
  float g[3] = {};
  for (const Position& n : normals) {
    // Accumulates the normal equations: m sums n * n^T and g sums n * (n . v - w). For the three
    // axis normals, v = (1, 1, 1) and w = 0.1, m is the identity and the centre is (0.9, 0.9,
    // 0.9).
    const float offset = dot(n, v) - w;
    for (int r = 0; r < 3; ++r) {
      for (int c = 0; c < 3; ++c) m[r][c] = std::fma(n[r], n[c], m[r][c]);
      g[r] = std::fma(n[r], offset, g[r]);
    }
  }
  Sphere sphere;
  const float det = det3(m);
  // Normals that do not span all three directions, such as those of only two planes, leave the
  // point undetermined. Otherwise Cramer's rule solves for one coordinate per column.
  if (std::fabs(det) < 1e-9f) {
    sphere.center = mean(references);
  } else {
    for (int col = 0; col < 3; ++col) {
      float replaced[3][3];
      for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 3; ++c) replaced[r][c] = c == col ? g[r] : m[r][c];
      }
      sphere.center[col] = det3(replaced) / det;
    }
  }
  sphere.radius = references.empty() ? w : mean_distance(references, sphere.center);
  return sphere;
}

Patch Patch::build(std::vector<Position> boundary, uint64_t sides, uint32_t segments,
                   const Sphere& sphere) {
  const Position& c = sphere.center;
  const float r = sphere.radius;

  std::vector<uint64_t> sizes;
  // Each ring has two steps fewer per side than the one outside it, and an even count ends in a
  // single centre point. With 3 sides, 5 segments give 15, 9, 3 and 4 segments give 12, 6, 1. The
  // first size is only a placeholder, as ring 0 takes the boundary as given.
  for (uint64_t left = segments; left >= 1; left = left >= 2 ? left - 2 : 0) {
    sizes.push_back(detail::saturating_mul(left, sides));
    if (left < 2) break;
  }
  if (segments % 2 == 0) sizes.push_back(1);
  const uint64_t ring_count = sizes.size();

  Patch patch;
  patch.points = std::move(boundary);
  const Position m = mean(patch.points);
  const Position pole = onto_sphere(m, c, r);

  std::vector<std::vector<uint64_t>> rings(1);
  for (uint64_t i = 0; i < patch.points.size(); ++i) rings[0].push_back(i);

  for (uint64_t k = 1; k < ring_count; ++k) {
    const float f = count_f32(k) / count_f32(ring_count);
    const std::vector<uint64_t>& outer = rings[k - 1];
    std::vector<uint64_t> ring;
    if (!outer.empty()) {
      const uint64_t size = sizes[k];
      ring.reserve(size);
      for (uint64_t j = 0; j < size; ++j) {
        // Picks the outer point at the same fraction of the way round; going from 9 points to 3
        // selects 0, 3 and 6. The 128-bit product cannot overflow before the division.
        const auto at = static_cast<uint64_t>(static_cast<unsigned __int128>(j) * outer.size() /
                                              size % outer.size());
        const Position p = patch.points[outer[at]];
        Position q{};
        for (int a = 0; a < 3; ++a) q[a] = p[a] + (pole[a] - p[a]) * f;
        ring.push_back(patch.points.size());
        patch.points.push_back(onto_sphere(q, c, r));
      }
    }
    rings.push_back(std::move(ring));
  }

  for (uint64_t k = 0; k + 1 < rings.size(); ++k) {
    const std::vector<uint64_t>& outer = rings[k];
    const std::vector<uint64_t>& inner = rings[k + 1];
    const uint64_t a = outer.size() / sides;
    const uint64_t b = inner.size() / sides;
    // A ring with one step per side has no strip inside it; the closing polygon covers it.
    if (a < 2) continue;
    const auto out_at = [&](uint64_t i) { return outer[i % outer.size()]; };
    const auto in_at = [&](uint64_t i) -> uint64_t {
      return inner.empty() ? 0 : inner[i % inner.size()];
    };
    for (uint64_t i = 0; i < sides; ++i) {
      const uint64_t i0 = i * a;
      const uint64_t j0 = i * b;
      // The quad at a side's corner takes both outer neighbours and one inner point; the loop
      // below fills the rest of the side. For rings of 9 and 3, side 0 gives outer 0, 1, inner 0,
      // outer 8, then outer 1, 2, inner 1, 0. Adding the ring size before subtracting 1 avoids
      // unsigned wrap at index 0.
      patch.faces.push_back({out_at(i0), out_at(i0 + 1), in_at(j0), out_at(i0 + outer.size() - 1)});
      for (uint64_t t = 1; t + 1 < a; ++t) {
        patch.faces.push_back(
            {out_at(i0 + t), out_at(i0 + t + 1), in_at(j0 + t), in_at(j0 + t + inner.size() - 1)});
      }
    }
  }
  // With one segment this is the boundary itself. A single centre point needs no polygon, since
  // the corner quads already meet there.
  if (rings.back().size() >= 2) patch.faces.push_back(rings.back());

  std::vector<std::vector<uint64_t>> neighbours(patch.points.size());
  const auto link = [&](uint64_t from, uint64_t to) {
    auto& list = neighbours[from];
    // An edge shared by two faces must count once, or it would weigh double in the average.
    if (std::find(list.begin(), list.end(), to) == list.end()) list.push_back(to);
  };
  for (const auto& face : patch.faces) {
    for (size_t e = 0; e < face.size(); ++e) {
      const uint64_t u = face[e];
      const uint64_t v = face[(e + 1) % face.size()];
      if (u >= patch.points.size() || v >= patch.points.size()) continue;
      link(u, v);
      link(v, u);
    }
  }
  patch.relax(rings[0].size(), neighbours, c);
  return patch;
}

void Patch::relax(uint64_t fixed, const std::vector<std::vector<uint64_t>>& neighbours,
                  const Position& center) {
  std::vector<Position> near;
  for (int sweep = 0; sweep < 64; ++sweep) {
    // Points are updated in place, so later ones already see this sweep's moves and the visiting
    // order affects the result. Starting at fixed keeps the boundary still.
    for (uint64_t i = fixed; i < points.size() && i < neighbours.size(); ++i) {
      if (neighbours[i].empty()) continue;
      near.clear();
      for (uint64_t n : neighbours[i]) near.push_back(points[n]);
      const Position m = mean(near);
      // Using the neighbours' own mean distance rather than one radius lets the surface blend into
      // a boundary that is not exactly on the sphere.
      const float rho = mean_distance(near, center);
      points[i] = onto_sphere(m, center, rho);
    }
  }
}

}  // namespace evaluator::bevel::patch
