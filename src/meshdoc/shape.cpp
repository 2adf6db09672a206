/*
 * Turns spheres, planes, cylinders and strips into polygon meshes, and evaluates the same surfaces
 * with their derivatives at a parameter pair. Tessellation first reduces the tolerance to a limit
 * on the gap between chord and curve, then derives step counts from it: a closed formula for
 * circles, repeated measurement for strips. Strip rows and strip surface queries both go through
 * Span, so mesh vertices and evaluated points share one definition of the curve. No state is kept
 * between calls.
 */
#include "meshdoc/shape.h"

#include <algorithm>
#include <cmath>
#include <functional>

namespace mesh {
namespace {

constexpr float kPi = 3.1415927f;
constexpr float kTwoPi = 6.2831855f;
constexpr uint32_t kCap = 256;

Vec3 add(Vec3 a, Vec3 b) { return {a[0] + b[0], a[1] + b[1], a[2] + b[2]}; }
Vec3 sub(Vec3 a, Vec3 b) { return {a[0] - b[0], a[1] - b[1], a[2] - b[2]}; }
Vec3 mul(Vec3 a, float s) { return {a[0] * s, a[1] * s, a[2] * s}; }
float dot(Vec3 a, Vec3 b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
float length(Vec3 a) { return std::sqrt(dot(a, a)); }

float sagitta_limit(float tolerance) {
  // NaN fails the comparison and infinity fails isfinite, so both land on the fallback, which
  // equals the limit for a tolerance of 0.01.
  return tolerance > 0.0f && std::isfinite(tolerance) ? tolerance / 2.0f : 0.005f;
}

// The Hermite centre curve and the blended extent of one strip span.
struct Span {
  // References, not copies: the edges must outlive the Span and stay where they are in memory.
  const ShapeEdge& a;
  const ShapeEdge& b;
  // Distance between the two centres; it scales the tangents, so with coincident centres they
  // contribute nothing.
  float l;

  Span(const ShapeEdge& a_, const ShapeEdge& b_) : a(a_), b(b_), l(length(sub(b_.center, a_.center))) {}

  Vec3 center(float v) const {
    const float v2 = v * v, v3 = v2 * v;
    // At v = 0 only h00 is 1 and at v = 1 only h01 is 1, so the curve passes through both centres.
    // At v = 0.5 the weights are 0.5, 0.125, 0.5 and -0.125.
    const float h00 = 2 * v3 - 3 * v2 + 1, h10 = v3 - 2 * v2 + v, h01 = 3 * v2 - 2 * v3, h11 = v3 - v2;
    Vec3 out;
    for (int i = 0; i < 3; ++i) {
      out[i] = h00 * a.center[i] + h10 * l * a.tangent[i] + h01 * b.center[i] + h11 * l * b.tangent[i];
    }
    return out;
  }
  Vec3 center_derivative(float v) const {
    const float v2 = v * v;
    // Derivatives of the four weights in center(); the two must change together.
    const float d00 = 6 * v2 - 6 * v, d10 = 3 * v2 - 4 * v + 1, d01 = -6 * v2 + 6 * v, d11 = 3 * v2 - 2 * v;
    Vec3 out;
    for (int i = 0; i < 3; ++i) {
      out[i] = d00 * a.center[i] + d10 * l * a.tangent[i] + d01 * b.center[i] + d11 * l * b.tangent[i];
    }
    return out;
  }

  // The extent at v and its derivative along v.
  std::pair<Vec3, Vec3> extent(float v) const {
    const Vec3 ea = a.extent, eb = b.extent;
    const float la = length(ea), lb = length(eb);
    const Vec3 diff = sub(eb, ea);
    const Vec3 straight = add(mul(ea, 1 - v), mul(eb, v));
    // A zero-length extent has no direction to turn from, so the vectors are blended linearly
    // instead of being divided by their length.
    if (la < 1e-6f || lb < 1e-6f) return {straight, diff};
    const Vec3 ua = mul(ea, 1 / la), ub = mul(eb, 1 / lb);
    // Rounding can push the dot product of unit vectors just past 1, where acos would return NaN.
    const float alpha = std::acos(std::clamp(dot(ua, ub), -1.0f, 1.0f));
    const float len = std::fma(la, 1 - v, lb * v);
    // For nearly parallel extents sin(alpha) is close to zero and the division below would blow
    // up; the normalised linear blend gives practically the same direction.
    if (alpha < 1e-4f) {
      const float m = length(straight);
      if (m <= 1e-6f) return {Vec3{0, 0, len}, Vec3{0, 0, lb - la}};
      const Vec3 dir = mul(straight, 1 / m);
      // d/dv of len * m / |m|.
      const float mm = dot(straight, diff);
      Vec3 d;
      for (int i = 0; i < 3; ++i) {
        d[i] = (lb - la) * dir[i] + len * (diff[i] / m - straight[i] * mm / (m * m * m));
      }
      return {mul(dir, len), d};
    }
    // Direction turns at a constant rate while length changes linearly. For perpendicular extents
    // of length 1 and 0.5, v = 0.5 weighs each unit direction by 0.707 and gives length 0.75.
    const float s = std::sin(alpha);
    const Vec3 dir = add(mul(ua, std::sin((1 - v) * alpha) / s), mul(ub, std::sin(v * alpha) / s));
    const Vec3 ddir = add(mul(ua, -alpha * std::cos((1 - v) * alpha) / s), mul(ub, alpha * std::cos(v * alpha) / s));
    // Product rule on dir * len: the length's slope is lb - la, the direction's is ddir.
    return {mul(dir, len), add(mul(dir, lb - la), mul(ddir, len))};
  }

  Vec3 point_with_factor(float factor, float v) const { return add(center(v), mul(extent(v).first, factor)); }
};

// Equal steps of a curve over 0..1 until every chord's middle lies within s.
uint32_t steps_along(float s, const std::function<Vec3(float)>& f) {
  uint32_t n = 1;
  for (int pass = 0; pass < 12; ++pass) {
    float deviation = 0;
    for (uint32_t k = 0; k < n; ++k) {
      const float t0 = static_cast<float>(k) / static_cast<float>(n);
      const float t1 = static_cast<float>(k + 1) / static_cast<float>(n);
      const Vec3 p0 = f(t0), p1 = f(t1), pm = f((t0 + t1) / 2);
      const float d = length(sub(pm, mul(add(p0, p1), 0.5f)));
      if (d > deviation) deviation = d;  // a NaN deviation never wins
    }
    if (s >= deviation) return n;
    // Chord deviation shrinks with the square of the step count, hence the root: one step with
    // deviation 0.02 against a limit of 0.005 asks for sqrt(4) = 2 steps.
    const float estimate = std::ceil(static_cast<float>(n) * std::sqrt(deviation / s));
    // The range is tested before the cast because converting a non-finite or too large float to an
    // integer is undefined.
    const uint32_t next = !std::isfinite(estimate) || estimate >= static_cast<float>(kCap)
                              ? kCap
                              : static_cast<uint32_t>(estimate);
    // Growing by at least one guarantees progress when the estimate does not exceed n.
    n = std::max(n + 1, next);
    if (n >= kCap) return kCap;
  }
  return n;
}

CageMesh sphere(float r, float s) {
  const uint32_t n = circle_segments(r, s);
  // Half of n rounded up, so the smallest circle, n = 3, still gets m = 2 and therefore one ring
  // between the poles.
  const uint32_t m = n - n / 2;
  CageMesh out;
  out.positions.reserve(2 + n * (m - 1));
  // Vertex 0 is the north pole, then come m - 1 rings of n vertices from north to south, then the
  // south pole. The face indices below depend on this order.
  out.positions.push_back({0, 0, r});
  for (uint32_t i = 1; i < m; ++i) {
    const float phi = static_cast<float>(i) * kPi / static_cast<float>(m);
    const float ring = r * std::sin(phi), z = r * std::cos(phi);
    for (uint32_t j = 0; j < n; ++j) {
      const float theta = static_cast<float>(j) * kTwoPi / static_cast<float>(n);
      out.positions.push_back({std::cos(theta) * ring, std::sin(theta) * ring, z});
    }
  }
  out.positions.push_back({0, 0, -r});
  out.faces.reserve(static_cast<std::size_t>(n) * m, static_cast<std::size_t>(n) * m * 4);
  for (uint32_t j = 0; j < n; ++j) out.faces.push_back({0, 1 + j, 1 + (j + 1) % n});
  // Quads join ring k to ring k + 1; with m = 2 there is a single ring and the loop does not run.
  for (uint32_t k = 1; k + 1 < m; ++k) {
    const uint32_t a = 1 + n * (k - 1), b = 1 + n * k;
    for (uint32_t j = 0; j < n; ++j) out.faces.push_back({a + j, b + j, b + (j + 1) % n, a + (j + 1) % n});
  }
  const uint32_t south = static_cast<uint32_t>(out.positions.size() - 1), last = 1 + n * (m - 2);
  // The ring neighbours are swapped compared with the north cap, so that these triangles also face
  // outward.
  for (uint32_t j = 0; j < n; ++j) out.faces.push_back({south, last + (j + 1) % n, last + j});
  return out;
}

CageMesh cylinder(float r, float h, float s) {
  const uint32_t n = circle_segments(r, s);
  CageMesh out;
  // The bottom ring takes indices 0 to n - 1 and the top ring n to 2n - 1.
  for (float z : {-h, h}) {
    for (uint32_t j = 0; j < n; ++j) {
      const float theta = static_cast<float>(j) * kTwoPi / static_cast<float>(n);
      out.positions.push_back({r * std::cos(theta), r * std::sin(theta), z});
    }
  }
  for (uint32_t j = 0; j < n; ++j) out.faces.push_back({j, (j + 1) % n, n + (j + 1) % n, n + j});
  std::vector<uint32_t> top, bottom;
  for (uint32_t j = 0; j < n; ++j) top.push_back(n + j);
  // Reversed order makes the bottom cap face down; the test precedes the decrement, so the
  // unsigned counter ends cleanly at 0.
  for (uint32_t j = n; j-- > 0;) bottom.push_back(j);
  out.faces.push_back(std::move(top));
  out.faces.push_back(std::move(bottom));
  return out;
}

CageMesh strip(const std::vector<ShapeEdge>& edges, float s) {
  CageMesh out;
  if (edges.size() < 2) return out;
  std::vector<Span> spans;
  for (std::size_t i = 0; i + 1 < edges.size(); ++i) spans.emplace_back(edges[i], edges[i + 1]);
  constexpr float kSamples[] = {0.0f, 0.25f, 0.5f, 0.75f, 1.0f};
  // One column count serves the whole strip, since neighbouring spans share a row of vertices. A
  // row is a straight segment, so this stays 1 unless rounding error exceeds the limit.
  uint32_t c = 1;
  for (const Span& span : spans) {
    for (float v : kSamples) {
      c = std::max(c, steps_along(s, [&](float u) { return span.point_with_factor(2 * u - 1, v); }));
    }
  }
  auto push_row = [&](const Span& span, float v) {
    for (uint32_t k = 0; k <= c; ++k) {
      const float factor = std::fma(2.0f, static_cast<float>(k) / static_cast<float>(c), -1.0f);
      out.positions.push_back(span.point_with_factor(factor, v));
    }
  };
  push_row(spans[0], 0.0f);
  for (const Span& span : spans) {
    uint32_t rows = 1;
    for (float u : kSamples) {
      rows = std::max(rows, steps_along(s, [&](float v) { return span.point_with_factor(2 * u - 1, v); }));
    }
    // The span starts on the last row already pushed, which is why its own loop begins at j = 1.
    // Pushing the row again would split the surface at the shared edge.
    const uint32_t first = static_cast<uint32_t>(out.positions.size()) - (c + 1);
    for (uint32_t j = 1; j <= rows; ++j) push_row(span, static_cast<float>(j) / static_cast<float>(rows));
    for (uint32_t j = 0; j < rows; ++j) {
      const uint32_t p = first + j * (c + 1), q = p + c + 1;
      for (uint32_t k = 0; k < c; ++k) out.faces.push_back({p + k, p + k + 1, q + k + 1, q + k});
    }
  }
  return out;
}

}  // namespace

uint32_t circle_segments(float r, float s) {
  // Written as a negation so that NaN is caught together with zero and negative radii.
  if (!(r > 0.0f) || !std::isfinite(r)) return 3;
  // A chord of an n-gon lies r * (1 - cos(pi / n)) off the circle; this solves for n. With r = 1
  // and s = 0.005, acos(0.995) is about 0.1000, pi over that is 31.4, and the result is 32. The
  // clamp covers limits larger than the diameter.
  const float x = std::clamp(1.0f - s / r, -1.0f, 1.0f);
  const float a = std::acos(x);
  // A limit too small to change 1.0f gives an angle of 0, which would otherwise be a division by
  // zero.
  if (!(a > 0.0f)) return kCap;
  const float c = std::ceil(kPi / a);
  if (!std::isfinite(c) || c >= static_cast<float>(kCap)) return kCap;
  return std::max<uint32_t>(static_cast<uint32_t>(c), 3);
}

// Works from the argument alone; the shape's own tolerance member is not consulted, so callers
// must pass it in.
CageMesh Shape::tessellate(float tolerance) const {
  const float s = sagitta_limit(tolerance);
  if (const auto* sp = std::get_if<ShapeKind::Sphere>(&kind.value)) return sphere(sp->radius, s);
  if (const auto* pl = std::get_if<ShapeKind::Plane>(&kind.value)) {
    CageMesh out;
    out.positions = {{-pl->half_x, -pl->half_y, 0}, {pl->half_x, -pl->half_y, 0},
                     {pl->half_x, pl->half_y, 0}, {-pl->half_x, pl->half_y, 0}};
    out.faces = {{0, 1, 2, 3}};
    return out;
  }
  if (const auto* cy = std::get_if<ShapeKind::Cylinder>(&kind.value)) return cylinder(cy->radius, cy->half_height, s);
  return strip(std::get<ShapeKind::Strip>(kind.value).edges, s);
}

std::optional<Vec3> ShapeKind::point_at(std::size_t index, float u, float v) const {
  auto p = surface_at(index, u, v);
  if (!p) return std::nullopt;
  return p->position;
}

std::optional<SurfacePoint> ShapeKind::surface_at(std::size_t index, float u, float v) const {
  if (const auto* sp = std::get_if<Sphere>(&value)) {
    const float r = sp->radius;
    const float su = std::sin(kTwoPi * u), cu = std::cos(kTwoPi * u);
    // v runs from the north pole at 0 to the south pole at 1, the same direction as the rings in
    // sphere().
    const float sv = std::sin(kPi * v), cv = std::cos(kPi * v);
    return SurfacePoint{{r * sv * cu, r * sv * su, r * cv},
                        {-kTwoPi * r * sv * su, kTwoPi * r * sv * cu, 0},
                        {kPi * r * cv * cu, kPi * r * cv * su, -kPi * r * sv}};
  }
  if (const auto* pl = std::get_if<Plane>(&value)) {
    return SurfacePoint{{(2 * u - 1) * pl->half_x, (2 * v - 1) * pl->half_y, 0},
                        {2 * pl->half_x, 0, 0},
                        {0, 2 * pl->half_y, 0}};
  }
  if (const auto* cy = std::get_if<Cylinder>(&value)) {
    const float r = cy->radius;
    const float su = std::sin(kTwoPi * u), cu = std::cos(kTwoPi * u);
    return SurfacePoint{{r * cu, r * su, (2 * v - 1) * cy->half_height},
                        {-kTwoPi * r * su, kTwoPi * r * cu, 0},
                        {0, 0, 2 * cy->half_height}};
  }
  const auto& edges = std::get<Strip>(value).edges;
  // The second test catches the largest index, where index + 1 wraps to 0 and would pass the
  // first. With three edges only 0 and 1 are accepted.
  if (index + 1 >= edges.size() || index + 1 == 0) return std::nullopt;
  const Span span(edges[index], edges[index + 1]);
  const auto [x, dx] = span.extent(v);
  const float factor = 2 * u - 1;
  // The position is linear in u through 2u - 1, which is where the factor 2 in du comes from.
  return SurfacePoint{add(span.center(v), mul(x, factor)), mul(x, 2.0f),
                      add(span.center_derivative(v), mul(dx, factor))};
}

}  // namespace mesh
