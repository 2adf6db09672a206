/*
 * Appends ring radii and arc angles to the caller's vectors, and finds where a blade's trail
 * becomes fresh.
 */
#include "ribbons/vertex.h"

#include <algorithm>
#include <numbers>

namespace wispgen::vertex {

void RuneCircle::emit(std::vector<RingRadius>& out) const {
  for (uint32_t k = 0; k < rings; ++k) {
    // Radius 5, width 3 and three rings give 5, 2 and -1, the last drawn as 0.
    const float r = radius - ring_width * static_cast<float>(k);
    out.push_back({r, std::max(r, 0.0f)});
  }
}

void emit_arc_strip(float a0, float a1, std::span<const ArcPair> fractions, std::vector<ArcPair>& out) {
  constexpr float kTau = 2.0f * std::numbers::pi_v<float>;
  const auto turns = [&](float k) { return (a0 + (a1 - a0) * k) / kTau; };
  for (const ArcPair& f : fractions) out.push_back({turns(f.start), turns(f.end)});
}

size_t first_fresh(const std::deque<BladeSample>& samples, float now, float max_age) {
  // The negated test also skips samples whose age is NaN.
  size_t i = 0;
  while (i < samples.size() && !(now - samples[i].time <= max_age)) ++i;
  return i;
}

}  // namespace wispgen::vertex
