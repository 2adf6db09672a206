// Stroke strips: bodies, joins and caps of a flattened path.
#include <algorithm>
#include <cmath>
#include <numbers>

#include "canvas/path_cache.h"
#include "common/numeric.h"

namespace canvas {

using namespace point_flags;

namespace {

constexpr float kPi = std::numbers::pi_v<float>;
// Segments of a round cap or join at most; far above what any sane width needs, and it
// keeps huge widths (where the segment count's formula overflows) from allocating
// billions of vertices.
constexpr uint32_t kMaxCapSegments = 1024;

Vertex vert(float x, float y, float z, float u, float v) { return {x, y, z, u, v}; }

// Values shared by the joins and caps of one expand_stroke() call.
struct StrokeStyle {
  float w;  // extrusion: half width plus half the fringe
  // Width of the fringe along the stroke's edges; 0 turns it off.
  float aa;
  // The u coordinate on the left and right edge; the centre line has 0.5.
  float u0, u1;
  // Points on a half circle, from 2 to kMaxCapSegments.
  uint32_t ncap;
  uint8_t line_join;
};

// Writes a fan as part of the strip: rim points on the outer side of the turn alternate with the
// centre point. It adds 2n + 4 vertices, the bound that expand_stroke() reserves for.
void round_join(std::vector<Vertex>& out, const Point& p0, const Point& p1, const StrokeStyle& s) {
  const float w = s.w;
  const float px = p1.pos.x, py = p1.pos.y, z = p1.z;
  // The direction turned by a quarter, towards the left edge: travel along (1, 0) gives (0, -1).
  // Index 0 belongs to the segment arriving at p1, index 1 to the one leaving it.
  const float dlx0 = p0.dpos.y, dly0 = -p0.dpos.x;
  const float dlx1 = p1.dpos.y, dly1 = -p1.dpos.x;
  const float ncap = static_cast<float>(s.ncap);
  auto segments = [&](float sweep) {
    uint32_t n = common::saturating_cast<uint32_t>(std::ceil(sweep / kPi * ncap));
    // A quarter turn with ncap 9 gives ceil(4.5) = 5 points. At least 2 are needed because the
    // loops divide by n - 1, and the clamp is valid since ncap is itself at least 2.
    return std::clamp<uint32_t>(n, 2, s.ncap);
  };
  if (p1.flags & LEFT) {
    Vertex l0, l1;
    if (p1.flags & INNERBEVEL) {
      l0 = vert(px + dlx0 * w, py + dly0 * w, z, s.u0, 1.0f);
      l1 = vert(px + dlx1 * w, py + dly1 * w, z, s.u0, 1.0f);
    } else {
      // Without an inner bevel both segments share one inner corner.
      l0 = l1 = vert(px + p1.dmpos.x * w, py + p1.dmpos.y * w, z, s.u0, 1.0f);
    }
    const float a0 = std::atan2(p0.dpos.x, -p0.dpos.y);
    float a1 = std::atan2(p1.dpos.x, -p1.dpos.y);
    // Keeps the sweep falling from a0 to a1 when atan2 wraps. Turning from (1, 0) to (0, -1) gives
    // pi/2 and 0, a sweep of a quarter circle along the right edge.
    if (a1 > a0) a1 -= 2.0f * kPi;
    const uint32_t n = segments(a0 - a1);
    out.push_back(l0);
    out.push_back(vert(px - dlx0 * w, py - dly0 * w, z, s.u1, 1.0f));
    for (uint32_t i = 0; i < n; ++i) {
      const float a = a0 + static_cast<float>(i) / static_cast<float>(n - 1) * (a1 - a0);
      out.push_back(vert(px, py, z, 0.5f, 1.0f));
      out.push_back(vert(px + w * std::cos(a), py + w * std::sin(a), z, s.u1, 1.0f));
    }
    out.push_back(l1);
    out.push_back(vert(px - dlx1 * w, py - dly1 * w, z, s.u1, 1.0f));
  } else {
    Vertex r0, r1;
    if (p1.flags & INNERBEVEL) {
      r0 = vert(px - dlx0 * w, py - dly0 * w, z, s.u1, 1.0f);
      r1 = vert(px - dlx1 * w, py - dly1 * w, z, s.u1, 1.0f);
    } else {
      r0 = r1 = vert(px - p1.dmpos.x * w, py - p1.dmpos.y * w, z, s.u1, 1.0f);
    }
    const float a0 = std::atan2(-p0.dpos.x, p0.dpos.y);
    float a1 = std::atan2(-p1.dpos.x, p1.dpos.y);
    // The mirror case: the rim lies on the left edge and the angle rises. Turning from (1, 0) to
    // (0, 1) runs from -pi/2 to 0.
    if (a1 < a0) a1 += 2.0f * kPi;
    const uint32_t n = segments(a1 - a0);
    out.push_back(vert(px + dlx0 * w, py + dly0 * w, z, s.u0, 1.0f));
    out.push_back(r0);
    for (uint32_t i = 0; i < n; ++i) {
      const float a = a0 + static_cast<float>(i) / static_cast<float>(n - 1) * (a1 - a0);
      out.push_back(vert(px + w * std::cos(a), py + w * std::sin(a), z, s.u0, 1.0f));
      out.push_back(vert(px, py, z, 0.5f, 1.0f));
    }
    out.push_back(vert(px + dlx1 * w, py + dly1 * w, z, s.u0, 1.0f));
    out.push_back(r1);
  }
}

void join(std::vector<Vertex>& out, const Point& p0, const Point& p1, const StrokeStyle& s) {
  // A point with neither flag needs just one left and right pair, pushed out along dmpos.
  if (p1.flags & (BEVEL | INNERBEVEL)) {
    if (s.line_join == JOIN_ROUND) {
      round_join(out, p0, p1, s);
    } else {
      bevel_join(out, p0.dpos.x, p0.dpos.y, p1, s.w, s.w, s.u0, s.u1);
    }
    return;
  }
  const float px = p1.pos.x, py = p1.pos.y;
  out.push_back(vert(px + p1.dmpos.x * s.w, py + p1.dmpos.y * s.w, p1.z, s.u0, 1.0f));
  out.push_back(vert(px - p1.dmpos.x * s.w, py - p1.dmpos.y * s.w, p1.z, s.u1, 1.0f));
}

// Offset of a butt or square cap's body end along the direction of travel.
float cap_offset(uint8_t cap, const StrokeStyle& s) {
  // With half width 5 and fringe 1, s.w is 5.5. A square cap's body ends 4.5 past the point and
  // its fringe at 5.5; a butt cap's body ends 0.5 before the point and its fringe 0.5 after it.
  return cap == CAP_SQUARE ? s.w - s.aa : -s.aa / 2.0f;
}

void start_cap(std::vector<Vertex>& out, const Point& p, float dx, float dy, uint8_t cap,
               const StrokeStyle& s) {
  const float w = s.w, aa = s.aa, z = p.z;
  const float dlx = dy, dly = -dx;
  if (cap == CAP_ROUND) {
    // At least 1, since ncap is never below 2, so the division is defined.
    const float last = static_cast<float>(s.ncap - 1);
    for (uint32_t i = 0; i < s.ncap; ++i) {
      const float a = static_cast<float>(i) / last * kPi;
      const float ca = std::cos(a), sa = std::sin(a);
      // The angle runs from the right edge, round behind the point, to the left edge.
      out.push_back(vert(p.pos.x - dlx * w * ca - dx * w * sa, p.pos.y - dly * w * ca - dy * w * sa,
                         z, s.u0, 1.0f));
      out.push_back(vert(p.pos.x, p.pos.y, z, 0.5f, 1.0f));
    }
    // The strip leaves the cap with a left and right pair, the order in which the joins continue
    // it.
    out.push_back(vert(p.pos.x + dlx * w, p.pos.y + dly * w, z, s.u0, 1.0f));
    out.push_back(vert(p.pos.x - dlx * w, p.pos.y - dly * w, z, s.u1, 1.0f));
    return;
  }
  const float off = cap_offset(cap, s);
  const float qx = p.pos.x - dx * off, qy = p.pos.y - dy * off;
  // The fringe pair comes first with v 0 and the body pair follows with v 1, so the edge fades in
  // along the travel. end_cap() writes the reverse order.
  out.push_back(vert(qx + dlx * w - dx * aa, qy + dly * w - dy * aa, z, s.u0, 0.0f));
  out.push_back(vert(qx - dlx * w - dx * aa, qy - dly * w - dy * aa, z, s.u1, 0.0f));
  out.push_back(vert(qx + dlx * w, qy + dly * w, z, s.u0, 1.0f));
  out.push_back(vert(qx - dlx * w, qy - dly * w, z, s.u1, 1.0f));
}

void end_cap(std::vector<Vertex>& out, const Point& p, float dx, float dy, uint8_t cap,
             const StrokeStyle& s) {
  const float w = s.w, z = p.z;
  const float dlx = dy, dly = -dx;
  if (cap == CAP_ROUND) {
    // The pair that finishes the body has to come before the fan, as the strip arrives from the
    // last join.
    out.push_back(vert(p.pos.x + dlx * w, p.pos.y + dly * w, z, s.u0, 1.0f));
    out.push_back(vert(p.pos.x - dlx * w, p.pos.y - dly * w, z, s.u1, 1.0f));
    const float last = static_cast<float>(s.ncap - 1);
    for (uint32_t i = 0; i < s.ncap; ++i) {
      const float a = static_cast<float>(i) / last * kPi;
      const float ca = std::cos(a), sa = std::sin(a);
      out.push_back(vert(p.pos.x, p.pos.y, z, 0.5f, 1.0f));
      out.push_back(vert(p.pos.x - dlx * w * ca + dx * w * sa, p.pos.y - dly * w * ca + dy * w * sa,
                         z, s.u0, 1.0f));
    }
    return;
  }
  butt_cap_end(out, p, dx, dy, w, cap_offset(cap, s), s.aa, s.u0, s.u1);
}

}  // namespace

// `s` is how far the body goes beyond the point, negative to stop short of it. With `aa` 0 the
// fringe pair falls on the body pair and covers no area.
void butt_cap_end(std::vector<Vertex>& list, const Point& p, float dx, float dy, float w, float s,
                  float aa, float u0, float u1) {
  const float qx = p.pos.x + dx * s, qy = p.pos.y + dy * s, z = p.z;
  const float dlx = dy, dly = -dx;
  list.push_back(vert(qx + dlx * w, qy + dly * w, z, u0, 1.0f));
  list.push_back(vert(qx - dlx * w, qy - dly * w, z, u1, 1.0f));
  list.push_back(vert(qx + dlx * w + dx * aa, qy + dly * w + dy * aa, z, u0, 0.0f));
  list.push_back(vert(qx - dlx * w + dx * aa, qy - dly * w + dy * aa, z, u1, 0.0f));
}

// Points for a half circle of radius w whose chords stray from the arc by about tess_tol. For w 5
// and tolerance 0.25 the quotient is about 5.07, giving 6. When w is so large that adding the
// tolerance changes nothing, acos is 0 and the clamp yields the maximum.
uint32_t round_cap_segments(float w, float tess_tol) {
  const uint32_t n =
      common::saturating_cast<uint32_t>(std::ceil(kPi / (2.0f * std::acos(w / (w + tess_tol)))));
  return std::clamp<uint32_t>(n, 2, kMaxCapSegments);
}

void PathCache::expand_stroke(float w, float aa, uint8_t cap_start, uint8_t cap_end,
                              uint8_t line_join, float miter_limit, float tess_tol) {
  StrokeStyle s;
  s.ncap = round_cap_segments(w, tess_tol);
  s.w = w + aa / 2.0f;
  s.aa = aa;
  // Without a fringe both edges get the centre's 0.5, so u is constant across the stroke.
  s.u0 = aa != 0.0f ? 0.0f : 0.5f;
  s.u1 = aa != 0.0f ? 1.0f : 0.5f;
  s.line_join = line_join;
  // Has to run before the count of cut joins and before join(), as both read the point flags.
  calculate_joins(s.w, line_join, miter_limit);
  for (Contour& c : contours) {
    std::vector<Vertex>& out = c.stroke;
    // Cleared before the early exits, so a contour too short to stroke ends up with an empty strip
    // and not with an earlier one.
    out.clear();
    const std::span<const Point> pts = contour_points(c);
    const size_t n = pts.size();
    if (n == 0) continue;
    // Room for every join and both caps, so the strip never grows while it is written.
    size_t cut = 0;
    for (const Point& p : pts) cut += (p.flags & (BEVEL | INNERBEVEL)) != 0;
    // A round join writes 4 fixed vertices and at most two for each of the ncap points.
    const size_t per_cut = line_join == JOIN_ROUND ? 2 * size_t{s.ncap} + 4 : 10;
    const size_t joins = 2 * (n - cut) + per_cut * cut;
    if (!c.closed) {
      if (n < 2) continue;
      // Two round caps take 4 * ncap + 4 vertices and two flat ones 8, so this covers every mix.
      out.reserve(joins + 4 * size_t{s.ncap} + 8);
      start_cap(out, pts[0], pts[0].dpos.x, pts[0].dpos.y, cap_start, s);
      // The end points get caps in place of joins, so just the inner points are joined.
      for (size_t i = 1; i + 1 < n; ++i) join(out, pts[i - 1], pts[i], s);
      // The last point's direction comes from the point before it, whose dpos is that of the final
      // drawn segment.
      end_cap(out, pts[n - 1], pts[n - 2].dpos.x, pts[n - 2].dpos.y, cap_end, s);
    } else {
      out.reserve(joins + 2);
      // The first point is joined to the last, which makes the closing segment part of the strip.
      for (size_t i = 0; i < n; ++i) join(out, pts[i == 0 ? n - 1 : i - 1], pts[i], s);
      if (out.size() >= 2) {
        // Copied by value, since a reference into the vector would not survive a push_back that
        // moves it. Repeating the first pair closes the loop without a gap.
        const Vertex a = out[0], b = out[1];
        out.push_back(vert(a.x, a.y, a.z, s.u0, 1.0f));
        out.push_back(vert(b.x, b.y, b.z, s.u1, 1.0f));
      }
    }
  }
}

}  // namespace canvas
