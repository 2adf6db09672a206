/*
 * Builds closed rings around a polyline and places pulses along it. A pulse can be cut out as its
 * own shape, where pulse_ring chains pulse_samples, point_along and ring, or be expressed as a
 * weight per existing point through Pulse. Results go to the caller's buffer or callback, and the
 * returned counts tell how much of a buffer is filled.
 */
#include "ribbons/ribbon.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "common/numeric.h"
#include "ribbons/noise.h"

namespace wispgen::ribbon {

namespace {

constexpr float kPi = std::numbers::pi_v<float>;

Point lerp(Point a, Point b, float s) { return {a.x + (b.x - a.x) * s, a.y + (b.y - a.y) * s}; }

}  // namespace

Point point_along(std::span<const Point> points, float t) {
  if (points.empty()) return {};
  if (points.size() == 1) return points[0];
  const size_t last = points.size() - 2;
  const float x = std::clamp(t, 0.0f, 1.0f) * static_cast<float>(points.size() - 1);
  // Capping at the second to last point keeps i + 1 valid: 22 points at t = 1 give x = 21, i = 20
  // and a fraction of 1.
  const size_t i = std::min(common::saturating_cast<size_t>(std::floor(x)), last);
  return lerp(points[i], points[i + 1], x - static_cast<float>(i));
}

size_t ring(std::span<const Point> points, std::span<const float> half_widths, std::span<Point> out) {
  const size_t n = std::min({points.size(), half_widths.size(), out.size() / 2});
  if (n < 2) return 0;
  for (size_t i = 0; i < n; ++i) {
    const Point a = points[i == 0 ? 0 : i - 1], b = points[std::min(i + 1, n - 1)];
    const float dx = b.x - a.x, dy = b.y - a.y;
    const float length = std::sqrt(dx * dx + dy * dy);
    // Coinciding neighbours have no direction; a zero normal puts both sides on the point instead
    // of dividing by zero.
    const Point normal = length > 0.0f ? Point{-dy / length, dx / length} : Point{};
    const Point p = points[i];
    const float w = half_widths[i];
    out[i] = {p.x + w * normal.x, p.y + w * normal.y};
    // The second side runs backwards so the ring closes: for n = 3 point 0 fills slots 0 and 5.
    // Neighbours are read after earlier writes, so out must not overlap points.
    out[2 * n - 1 - i] = {p.x - w * normal.x, p.y - w * normal.y};
  }
  return 2 * n;
}

size_t resample(std::span<const Point> points, std::array<Point, kMaxSamples>& out) {
  const size_t n = points.size();
  if (n <= kMaxSamples) {
    std::copy(points.begin(), points.end(), out.begin());
    return n;
  }
  // Adding 31 rounds to the nearest index: for n = 100, i = 1 gives 130 / 63 = 2, and i = 63 gives
  // 99, the last point.
  for (size_t i = 0; i < kMaxSamples; ++i) out[i] = points[(31 + i * (n - 1)) / 63];
  return kMaxSamples;
}

PulseSamples pulse_samples(float t, float width) {
  PulseSamples s;
  // A negative base with a fractional power would be not-a-number, hence the floor at 0.
  const float g = std::pow(std::max(std::sin(kPi * t), 0.0f), 1.5f);
  for (int k = 0; k < 9; ++k) {
    const float kf = static_cast<float>(k);
    s.positions[k] = std::clamp(t - 0.09f + 0.0225f * kf, 0.0f, 1.0f);
    // sin(pi) is slightly negative in f32: the end stays 0 rather than a power of it.
    const float across = std::max(std::sin(kPi * kf / 8.0f), 0.0f);
    s.half_widths[k] = 1.2f * width * g * std::pow(across, 1.2f);
  }
  return s;
}

size_t pulse_ring(std::span<const Point> points, float t, float width, std::array<Point, 18>& out) {
  const PulseSamples s = pulse_samples(t, width);
  std::array<Point, 9> along;
  for (size_t k = 0; k < along.size(); ++k) along[k] = point_along(points, s.positions[k]);
  return ring(along, s.half_widths, out);
}

float Pulse::bell(uint32_t i, uint32_t n) const {
  const float span = static_cast<float>(std::max(n, 2u) - 1);
  const float c = std::fabs((static_cast<float>(i) / span - centre) / width);
  // Written negated so that not-a-number, such as 0 / 0 with zero width, also gives 0.
  if (!(c < 1.0f)) return 0.0f;
  const float k = std::cos(c * kPi / 2.0f);
  return 1.6f * (k * k);
}

std::optional<Range> Pulse::span(uint32_t n) const {
  uint32_t i0 = 0;
  while (i0 < n && !(bell(i0, n) > 0.0f)) ++i0;
  if (i0 == n) return std::nullopt;
  uint32_t i1 = i0 + 1;
  while (i1 < n && bell(i1, n) > 0.0f) ++i1;
  // One zero-weight point is kept on each side where there is one: weights on 4..6 of 11 points
  // give the range 3 to 8, end exclusive.
  const Range r{i0 == 0 ? 0 : i0 - 1, std::min(i1 + 1, n)};
  if (r.end - r.begin < 2) return std::nullopt;
  return r;
}

bool pulse_chosen(uint64_t seed, uint32_t index, float chance) {
  return noise::unit16(noise::hash({seed, 0x5055, index})) < chance;
}

void outline(std::span<const Point> points, common::FunctionRef<void(Point)> append) {
  for (const Point& p : points) append(p);
  // Repeats the first point to close the path; a single point is therefore appended twice.
  if (!points.empty()) append(points.front());
}

}  // namespace wispgen::ribbon
