#pragma once
// Ribbons: outlines of polylines with half widths, resampling, and pulses that travel along.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "common/function_ref.h"
#include "ribbons/point.h"

namespace wispgen::ribbon {

// The point at fraction t (clamped to 0..1) of the polyline's vertices; (0, 0) for none.
Point point_along(std::span<const Point> points, float t);

// The closed outline of a ribbon: the left edge forward, then the right edge backward.
// Uses n = min(points, widths, half of out's room); returns 2n, or 0 when n < 2.
size_t ring(std::span<const Point> points, std::span<const float> half_widths, std::span<Point> out);

inline constexpr size_t kMaxSamples = 64;
// Up to 64 points copied, more reduced to the nearest of 64 evenly spaced ones.
size_t resample(std::span<const Point> points, std::array<Point, kMaxSamples>& out);

// A pulse's nine positions along a ribbon and their half widths (0 at both ends).
struct PulseSamples {
  std::array<float, 9> positions;
  std::array<float, 9> half_widths;
};
PulseSamples pulse_samples(float t, float width);

// The 18-point closed outline of a pulse centred at fraction t of the polyline.
size_t pulse_ring(std::span<const Point> points, float t, float width, std::array<Point, 18>& out);

// Half-open index range [begin, end).
struct Range {
  uint32_t begin = 0;
  uint32_t end = 0;
};

// A bump of brightness centred along a ribbon of samples.
struct Pulse {
  float centre = 0.0f;  // 0..1 along the ribbon
  float width = 0.0f;   // in the same units

  // 1.6 cos^2 at the centre falling to 0 one width away, for sample i of n.
  float bell(uint32_t i, uint32_t n) const;
  // The samples the bell lights, one more on each side; none when fewer than two.
  std::optional<Range> span(uint32_t n) const;
};

// Whether ribbon `index` carries a pulse, with probability `chance`.
bool pulse_chosen(uint64_t seed, uint32_t index, float chance);

// Feeds a closed outline's points to `append`, then its first point again to close it.
void outline(std::span<const Point> points, common::FunctionRef<void(Point)> append);

}  // namespace wispgen::ribbon
