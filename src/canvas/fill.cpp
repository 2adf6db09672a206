// Join data, fill triangles and anti-aliasing fringes of a flattened path.
#include <algorithm>

#include "canvas/path_cache.h"

namespace canvas {

using namespace point_flags;

namespace {

// Counts the sign changes of the non-zero (and non-NaN) values in order, the last one
// compared with the first too.
int sign_changes(std::span<const Point> pts, bool y_axis) {
  // A ring with signs + + - - has one change inside the list and one from the last back to the
  // first, so 2. Going round twice gives 4.
  int changes = 0;
  int first = 0, last = 0;
  for (const Point& p : pts) {
    const float v = y_axis ? p.dpos.y : p.dpos.x;
    const int sign = v > 0.0f ? 1 : (v < 0.0f ? -1 : 0);
    if (sign == 0) continue;
    if (first == 0) {
      first = sign;
    } else if (sign != last) {
      ++changes;
    }
    last = sign;
  }
  if (first != 0 && last != first) ++changes;
  return changes;
}

Vertex vert(float x, float y, float z, float u, float v) { return {x, y, z, u, v}; }

}  // namespace

// Derives each point's join offset and flags from the directions of the segments before and after
// it, then each contour's convexity. It needs dpos and len to be current, and may be called again
// with other join settings.
void PathCache::calculate_joins(float w, uint8_t line_join, float miter_limit) {
  const float iw = w > 0.0f ? 1.0f / w : 0.0f;
  for (Contour& c : contours) {
    c.bevel = 0;
    const size_t n = c.point_count();
    bool all_left = true;
    for (size_t i = 0; i < n; ++i) {
      const Point& p0 = points[c.start + (i == 0 ? n - 1 : i - 1)];
      Point& p1 = points[c.start + i];
      float dmx = (p0.dpos.y + p1.dpos.y) / 2.0f;
      float dmy = (-p0.dpos.x - p1.dpos.x) / 2.0f;
      // The mean of the two unit normals has squared length cos^2(turn / 2). Dividing by that
      // makes dmpos reach the miter tip: normals (1, 0) and (0, 1) give (0.5, 0.5), dmr2 0.5, and
      // so dmpos (1, 1). A near reversal leaves almost no mean, so the scale is capped at 600 or
      // skipped.
      const float dmr2 = dmx * dmx + dmy * dmy;
      if (dmr2 > 1e-6f) {
        const float scale = std::min(1.0f / dmr2, 600.0f);
        dmx *= scale;
        dmy *= scale;
      }
      p1.dmpos = {dmx, dmy};
      // Only CORNER survives from before; the other flags are worked out anew, so no earlier call
      // leaks into this one.
      uint8_t flags = p1.flags & CORNER;
      if (p1.dpos.x * p0.dpos.y - p0.dpos.x * p1.dpos.y > 0.0f) flags |= LEFT;
      const float limit = std::max(1.01f, std::min(p0.len, p1.len) * iw);
      // Set when the miter would be longer than the shorter neighbouring segment. With w 1 and a
      // segment of 2, the limit is 2 and dmr2 must be under 0.25, a turn of more than 120 degrees.
      if (dmr2 * (limit * limit) < 1.0f) flags |= INNERBEVEL;
      if ((flags & CORNER) && (line_join != JOIN_MITER || dmr2 * (miter_limit * miter_limit) < 1.0f))
        flags |= BEVEL;
      if ((flags & BEVEL) && (flags & INNERBEVEL)) ++c.bevel;
      if (!(flags & LEFT)) all_left = false;
      p1.flags = flags;
    }
    const std::span<const Point> pts = contour_points(c);
    // Left turns alone are not enough, since a contour that winds twice has them too; the sign
    // counts rule that out. A point in the middle of a straight side is not LEFT, so it makes the
    // contour Concave.
    c.convexity = all_left && sign_changes(pts, false) == 2 && sign_changes(pts, true) == 2
                      ? Convexity::Convex
                      : Convexity::Concave;
  }
}

// The fringe needs the inside on the side dmpos points to, which holds for positive area. If the
// contours of free winding sum to a negative area, they are reversed for the tessellation and then
// turned back. Without a fringe nothing is reversed.
void PathCache::expand_fill(float w, uint8_t line_join, float miter_limit) {
  if (w > 0.0f && !contours.empty()) {
    float area = -0.0f;
    for (const Contour& c : contours) {
      if (c.solidity == Solidity::None) area += Contour::polygon_area(contour_points(c));
    }
    if (area < 0.0f) {
      reverse_unoriented_contours();
      expand_oriented_fill(w, line_join, miter_limit);
      reverse_unoriented_contours();
      return;
    }
  }
  expand_oriented_fill(w, line_join, miter_limit);
}

void PathCache::expand_oriented_fill(float w, uint8_t line_join, float miter_limit) {
  calculate_joins(w, line_join, miter_limit);
  const bool fringe = w > 0.0f;
  // For w = 1 a lone convex contour gets a strip from 0.5 inside (u 0.5) to 0.5 outside (u 1).
  // Otherwise it runs from 1.5 inside (u 0), which again gives u 0.5 at 0.5 inside, where the
  // fan's edge lies.
  const bool convex = contours.size() == 1 && contours[0].convexity == Convexity::Convex;
  const float woff = 0.5f * w;
  const float lw = convex ? woff : w + woff;
  const float rw = w - woff;
  const float lu = convex ? 0.5f : 0.0f;
  const float ru = 1.0f;
  for (Contour& c : contours) {
    const std::span<const Point> pts = contour_points(c);
    const size_t n = pts.size();
    c.stroke.clear();
    if (fringe) c.stroke.reserve(3 * n + 11 * c.bevel + 3);
    // The fan has a vertex per point, two at a bevelled right turn of the fringe; its
    // triangles (f0, fk, fk+1) are written as the fan's vertices come.
    size_t fan_size = n;
    if (fringe) {
      // This test must match the one that emits two vertices below, because emit writes through a
      // bare pointer into a buffer of exactly this size.
      for (const Point& p : pts) fan_size += (p.flags & BEVEL) && !(p.flags & LEFT);
    }
    c.fill.resize(fan_size >= 3 ? 3 * (fan_size - 2) : 0);
    Vertex* out = c.fill.data();
    Vertex first, prev;
    size_t emitted = 0;
    auto emit = [&](float x, float y, float z) {
      const Vertex v = vert(x, y, z, 0.5f, 1.0f);
      if (emitted == 0) {
        first = v;
      } else if (emitted >= 2 && fan_size >= 3) {
        *out++ = first;
        *out++ = prev;
        *out++ = v;
      }
      prev = v;
      ++emitted;
    };
    PointPairsIter pairs(pts);
    const Point *p0, *p;
    while (pairs.next(p0, p)) {
      if (!fringe) {
        emit(p->pos.x, p->pos.y, p->z);
      } else if ((p->flags & BEVEL) && !(p->flags & LEFT)) {
        // On a right turn the inset side is the outer side of the bend, so the spike is cut by one
        // vertex on each segment's normal.
        emit(p->pos.x + p0->dpos.y * woff, p->pos.y + -p0->dpos.x * woff, p->z);
        emit(p->pos.x + p->dpos.y * woff, p->pos.y + -p->dpos.x * woff, p->z);
      } else {
        emit(p->pos.x + p->dmpos.x * woff, p->pos.y + p->dmpos.y * woff, p->z);
      }
    }
    if (fringe) {
      PointPairsIter strip(pts);
      while (strip.next(p0, p)) {
        if ((p->flags & BEVEL) && (p->flags & INNERBEVEL)) {
          bevel_join(c.stroke, p0->dpos.x, p0->dpos.y, *p, lw, rw, lu, ru);
        } else {
          c.stroke.push_back(vert(p->pos.x + p->dmpos.x * lw, p->pos.y + p->dmpos.y * lw, p->z,
                                  lu, 1.0f));
          c.stroke.push_back(vert(p->pos.x - p->dmpos.x * rw, p->pos.y - p->dmpos.y * rw, p->z,
                                  1.0f, 1.0f));
        }
      }
      if (c.stroke.size() >= 2) {
        // Copied by value, as push_back may move the storage. Repeating the first pair closes the
        // strip.
        const Vertex a = c.stroke[0], b = c.stroke[1];
        c.stroke.push_back(vert(a.x, a.y, a.z, lu, 1.0f));
        c.stroke.push_back(vert(b.x, b.y, b.z, 1.0f, 1.0f));
      }
    }
  }
}

// Appends one corner to a triangle strip as left and right vertices. BEVEL gives 8 vertices with a
// flat outer edge, otherwise 10 that fan from the centre to the miter tip. Repeated vertices form
// triangles of no area, and the even count keeps left and right alternating for what follows.
void bevel_join(std::vector<Vertex>& list, float dx0, float dy0, const Point& p1, float lw,
                float rw, float lu, float ru) {
  const float px = p1.pos.x, py = p1.pos.y, z = p1.z;
  const float dlx0 = dy0, dly0 = -dx0;
  const float dlx1 = p1.dpos.y, dly1 = -p1.dpos.x;
  const float dmx = p1.dmpos.x, dmy = p1.dmpos.y;
  const Vertex c = vert(px, py, z, 0.5f, 1.0f);
  if (p1.flags & LEFT) {
    Vertex l0, l1;
    if (p1.flags & INNERBEVEL) {
      l0 = vert(px + dlx0 * lw, py + dly0 * lw, z, lu, 1.0f);
      l1 = vert(px + dlx1 * lw, py + dly1 * lw, z, lu, 1.0f);
    } else {
      l0 = l1 = vert(px + dmx * lw, py + dmy * lw, z, lu, 1.0f);
    }
    const Vertex r0 = vert(px - dlx0 * rw, py - dly0 * rw, z, ru, 1.0f);
    const Vertex r1 = vert(px - dlx1 * rw, py - dly1 * rw, z, ru, 1.0f);
    if (p1.flags & BEVEL) {
      list.insert(list.end(), {l0, r0, l0, r0, l1, r1, l1, r1});
    } else {
      const Vertex m = vert(px - dmx * rw, py - dmy * rw, z, ru, 1.0f);
      list.insert(list.end(), {l0, r0, c, r0, m, m, c, r1, l1, r1});
    }
  } else {
    const Vertex l0 = vert(px + dlx0 * lw, py + dly0 * lw, z, lu, 1.0f);
    const Vertex l1 = vert(px + dlx1 * lw, py + dly1 * lw, z, lu, 1.0f);
    Vertex r0, r1;
    if (p1.flags & INNERBEVEL) {
      r0 = vert(px - dlx0 * rw, py - dly0 * rw, z, ru, 1.0f);
      r1 = vert(px - dlx1 * rw, py - dly1 * rw, z, ru, 1.0f);
    } else {
      r0 = r1 = vert(px - dmx * rw, py - dmy * rw, z, ru, 1.0f);
    }
    if (p1.flags & BEVEL) {
      list.insert(list.end(), {l0, r0, l0, r0, l1, r1, l1, r1});
    } else {
      const Vertex m = vert(px + dmx * lw, py + dmy * lw, z, lu, 1.0f);
      list.insert(list.end(), {l0, r0, l0, c, m, m, l1, c, l1, r1});
    }
  }
}

// Links src to the strip that began at start through triangles of no area. After 3 vertices it
// adds 3 and after 4 it adds 2, so src begins at an even distance from start and keeps its facing.
// src must not point into list, which may reallocate.
void extend_strip(std::vector<Vertex>& list, size_t start, std::span<const Vertex> src) {
  if (start < list.size() && !src.empty()) {
    const size_t before = list.size() - start;
    const Vertex last = list.back();
    list.push_back(last);
    list.push_back(src.front());
    if (before % 2 == 1) list.push_back(src.front());
  }
  list.insert(list.end(), src.begin(), src.end());
}

std::optional<Rect> PathCache::path_fill_is_rect() const {
  if (contours.size() != 1) return std::nullopt;
  const std::vector<Vertex>& f = contours[0].fill;
  if (f.size() != 6) return std::nullopt;
  const Vertex &a = f[0], &b = f[1], &c = f[2], &d = f[3], &e = f[4], &g = f[5];
  // The six vertices are the fan (a, b, c), (a, c, g). Only a first side along y matches, and the
  // comparison is exact. With a fringe, the result is the inset rectangle.
  if (!(d == a && e == c && b.x == a.x && g.y == a.y && g.x == c.x && b.y == c.y))
    return std::nullopt;
  return Rect{a.x, a.y, g.x - a.x, b.y - a.y};
}

}  // namespace canvas
