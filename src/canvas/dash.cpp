// Cutting a flattened path into dashes.
#include <cmath>

#include "canvas/path_cache.h"

namespace canvas {

namespace {

// Dash runs per stroke at most: a tiny pattern on a long path would otherwise make
// millions of them.
constexpr size_t kMaxDashRuns = 65536;

// Zero passes, so a pattern may hold empty dashes or gaps; NaN and infinity do not.
bool valid_length(float v) { return std::isfinite(v) && v >= 0.0f; }

}  // namespace

// Builds a pattern of even length and finds where in it the offset falls. Returns nothing for an
// empty list, a bad length or scale, or lengths that add up to zero, which could never advance
// along a path.
std::optional<DashPattern> DashPattern::make(std::span<const float> dashes, float offset,
                                             float scale) {
  if (dashes.empty() || !std::isfinite(scale) || !(scale > 0.0f)) return std::nullopt;
  for (const float v : dashes)
    if (!valid_length(v)) return std::nullopt;
  DashPattern pat;
  // An odd list is written twice so that an even index is a dash and an odd one a gap: {1, 2, 3}
  // becomes {1, 2, 3, 1, 2, 3}.
  const size_t copies = dashes.size() % 2 == 1 ? 2 : 1;
  pat.values.reserve(dashes.size() * copies);
  for (size_t k = 0; k < copies; ++k)
    for (const float v : dashes) pat.values.push_back(v * scale);
  float total = 0.0f;
  for (const float v : pat.values) total += v;
  if (!(total > 0.0f)) return std::nullopt;
  const size_t count = pat.values.size();
  size_t index = 0;
  float f = pat.values[0];
  float g = 0.0f;
  if (std::isfinite(offset)) {
    g = std::fmod(offset * scale, total);
    // An offset so large that the scaled value overflows starts at the first dash.
    if (!std::isfinite(g)) g = 0.0f;
    if (g < 0.0f) g += std::fabs(total);
    // With {10, 5} and offset 12, g drops to 2 at index 1, so the path starts in the gap with 3
    // left. Offset -3 was raised to 12 above and ends the same way.
    while (g > 0.0f && g >= f) {
      index = (index + 1) % count;
      g -= f;
      f = pat.values[index];
    }
  }
  pat.start_index = pat.index = index;
  pat.start_remaining = pat.remaining = f - g;
  return pat;
}

namespace {

struct DashWriter {
  PathCache& out;
  std::vector<Point> run;
  size_t runs = 0;

  bool full() const { return runs >= kMaxDashRuns; }

  // Runs are counted even when dropped for having fewer than two points, so full() also limits the
  // work spent on them.
  void push_run() {
    ++runs;
    if (run.size() >= 2) {
      Contour c;
      c.start = out.points.size();
      out.points.insert(out.points.end(), run.begin(), run.end());
      c.end = out.points.size();
      out.contours.push_back(std::move(c));
    }
    run.clear();
  }
};

}  // namespace

std::optional<PathCache> PathCache::dashed(std::span<const float> dashes, float offset,
                                           float scale) const {
  std::optional<DashPattern> pattern = DashPattern::make(dashes, offset, scale);
  if (!pattern) return std::nullopt;
  DashPattern& pat = *pattern;
  const size_t count = pat.values.size();
  std::optional<PathCache> result(std::in_place);
  PathCache& out = *result;
  DashWriter writer{out, {}, 0};
  std::vector<Point>& run = writer.run;
  bool stopped = false;
  for (const Contour& c : contours) {
    if (stopped) break;
    pat.restart();
    run.clear();
    const std::span<const Point> pts = contour_points(c);
    const size_t n = pts.size();
    if (pat.index % 2 == 0 && n > 0) run.push_back(pts[0]);
    // A closed contour has one more segment, from its last point back to the first.
    const size_t segments = n == 0 ? 0 : (c.closed ? n : n - 1);
    for (size_t i = 0; i < segments && !stopped; ++i) {
      const Point& a = pts[i];
      const Point& b = pts[i + 1 == n ? 0 : i + 1];
      const float len = a.len;
      float rest = len;
      if (len > pat.remaining) {
        float s = 0.0f;
        // A segment of length 10 under {4, 2} is cut at s = 4 and s = 6; rest is then 4, so the
        // loop ends with the second dash still open. When remaining is 0, s stays put without
        // being stuck, hence the second test below.
        do {
          const float next = s + pat.remaining;
          // Once s is large against the pattern, adding a step no longer moves it.
          if (next == s && pat.remaining > 0.0f) {
            stopped = true;
            break;
          }
          s = next;
          Point split;
          split.pos = {a.pos.x + a.dpos.x * s, a.pos.y + a.dpos.y * s};
          split.z = a.z + (b.z - a.z) * s / len;
          split.flags = point_flags::CORNER;
          if (pat.index % 2 == 1) {
            run.clear();
            run.push_back(split);
          } else {
            run.push_back(split);
            writer.push_run();
            if (writer.full()) {
              stopped = true;
              break;
            }
          }
          pat.index = (pat.index + 1) % count;
          pat.remaining = pat.values[pat.index];
          rest = len - s;
        } while (rest > pat.remaining);
        if (stopped) break;
      }
      if (pat.index % 2 == 0) run.push_back(b);
      pat.remaining -= rest;
    }
    writer.push_run();
  }
  // Copied points still aim at their old neighbours and cut points have no direction yet.
  for (const Contour& c : out.contours) out.recompute_directions(c);
  out.bounds = bounds;
  return result;
}

}  // namespace canvas
