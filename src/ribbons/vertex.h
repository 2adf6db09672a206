#pragma once
// Vertex emitters: rune circles, arc strips and blade trails.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <span>
#include <vector>

#include "ribbons/point.h"

namespace wispgen::vertex {

// A ring's radius as laid out and as drawn (never below 0).
struct RingRadius {
  float radius = 0.0f;
  float drawn = 0.0f;
};

// Concentric rings stepping inward by `ring_width` from `radius`.
struct RuneCircle {
  float radius = 0.0f;
  float ring_width = 0.0f;
  uint32_t rings = 0;

  // Appends ring k's radius r - w k and the same clamped at 0, for k = 0 .. rings - 1.
  void emit(std::vector<RingRadius>& out) const;
};

// A pair of fractions along an arc, or the pair of angles they become.
struct ArcPair {
  float start = 0.0f;
  float end = 0.0f;
};

// Maps each pair of fractions (0..1) of the arc from a0 to a1 (radians) to the pair of
// angles lerp(a0, a1, k) in turns, appended to `out`.
void emit_arc_strip(float a0, float a1, std::span<const ArcPair> fractions, std::vector<ArcPair>& out);

// One sample of a blade's trail, kept oldest first.
struct BladeSample {
  float time = 0.0f;  // seconds
  Point point;
};

// The index of the first sample whose age (now - time) is within max_age; older samples are
// skipped. samples.size() when none is.
size_t first_fresh(const std::deque<BladeSample>& samples, float now, float max_age);

}  // namespace wispgen::vertex
