/*
 * Turns the roads and junctions of a world into flat triangle meshes whose vertex colours hold
 * road coordinates. road_ribbons sorts the roads and sweeps over them four times, and add_strips
 * walks one road per call, appending rows of vertices and the quads between them to the shared
 * RoadRibbons. Neighbouring segments share a row until a chasm or a change of paving breaks the
 * strip; pieces_outside_chasms finds those cuts. junctions builds its pads separately, from the
 * outlines.
 */
#include "scene/road_surfaces.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <optional>

#include "common/numeric.h"
#include "world/world.h"

namespace scene::terrain {
namespace {

using mesh::MeshData;
using mesh::Rgba;
using mesh::Vec3;
using vector::Vector;

constexpr float kShoulder = 7.0f;
constexpr Vec3 kUp{0.0f, 0.0f, 1.0f};
// Segments per piece of a strip, and how far (m) a joined segment's inner points may lie
// from its chord.
constexpr std::size_t kPieceSegments = 32;
constexpr float kJoinOff = 0.5f;

// Lateral offsets from the centre line, positive to the left. A road of half width 8 has shoulders
// from -15 to -8 and from 8 to 15, and a surface from -8 to 8.
struct Band {
  float inner = 0;
  float outer = 0;
};

// The left normal of the flat direction q0 -> q1; zero when the points coincide.
Vector side_of(Vector q0, Vector q1) {
  const float dx = q1.x - q0.x, dy = q1.y - q0.y;
  const float l = std::max(std::hypot(dx, dy), 0.0001f);
  return {-(dy / l), dx / l, 0.0f};
}

// Whether the segment a -> b is drawn whole in this sweep: of the sweep's paving and
// crossing no chasm.
bool plain(const world::World& world, const world::roads::Road& road, bool paved, Vector a,
           Vector b) {
  // The midpoint decides the paving here as in add_strips, so joined and unjoined strips cover the
  // same segments.
  if (world.paving_at(road, (a + b) * 0.5f) != paved) return false;
  const std::vector<std::pair<float, float>> pieces = pieces_outside_chasms(a, b, world.chasms);
  return pieces.size() == 1 && pieces.front().first <= 0.0f && pieces.front().second >= 1.0f;
}

// The flat distance of q from the line through a and b (from a when they coincide).
float off_line(Vector a, Vector b, Vector q) {
  const float dx = b.x - a.x, dy = b.y - a.y;
  const float l = std::hypot(dx, dy);
  if (!(l > 0.0001f)) return std::hypot(q.x - a.x, q.y - a.y);
  return std::abs(dx * (q.y - a.y) - dy * (q.x - a.x)) / l;
}

// One road in one sweep. Up to `join` plain segments in a row whose inner points lie within
// kJoinOff of their chord become one; a piece ends every kPieceSegments segments.
void add_strips(RoadRibbons& ribbons, const world::World& world, const world::roads::Road& road,
                bool paved, std::span<const Band> bands, uint32_t join) {
  MeshData& out = ribbons.mesh;
  const std::span<const Vector> p = road.points;
  const std::size_t n = p.size();
  if (n < 2) return;
  const float w = road.width;
  const float material = paved ? 3.0f : 4.0f;
  const auto bands_count = static_cast<uint32_t>(bands.size());

  // A row of (inner, outer) vertex pairs across the road at parameter t of segment a -> b.
  const auto row = [&](Vector a, Vector d, float t, float len, float station, Vector side) {
    const auto first = static_cast<uint32_t>(out.vertices.size());
    const float x = a.x + t * d.x, y = a.y + t * d.y;
    const float along = station + t * len;
    for (const Band& band : bands) {
      for (const float offset : {band.inner, band.outer}) {
        out.vertex({x + offset * side.x, y + offset * side.y, kRoadLift}, kUp,
                   Rgba{offset, along, w, material});
      }
    }
    return first;
  };
  const auto quads = [&](uint32_t s, uint32_t e) {
    for (uint32_t k = 0; k < bands_count; ++k) {
      // Band k owns vertices 2k and 2k + 1 of a row. With s = 16, e = 18 and k = 0 the triangles
      // are 16, 18, 19 and 16, 19, 17, anticlockwise from above.
      const uint32_t sk = s + 2 * k, ek = e + 2 * k;
      out.indices.insert(out.indices.end(), {sk, ek, ek + 1, sk, ek + 1, sk + 1});
    }
  };
  // The piece so far ends here; empty pieces are left out.
  const auto end_piece = [&] {
    const auto end = static_cast<uint32_t>(out.indices.size());
    // The ends run on across roads and sweeps, so the last one recorded is where this piece began.
    const uint32_t begin = ribbons.piece_ends.empty() ? 0 : ribbons.piece_ends.back();
    if (end > begin) ribbons.piece_ends.push_back(end);
  };
  // The side comes from the points before and after i, so two segments meeting there agree on the
  // row and the joint is mitred. At the road's ends the point itself stands in for the neighbour.
  const auto side_at = [&](std::size_t i) {
    return side_of(p[i == 0 ? 0 : i - 1], p[std::min(i + 1, n - 1)]);
  };

  float station = 0.0f;
  // First vertex of the row the strip last ended on, set only while the next segment may start
  // from it.
  std::optional<uint32_t> continuation;
  std::size_t i = 0;
  while (i + 1 < n) {
    if (i > 0 && i % kPieceSegments == 0) end_piece();
    const Vector a = p[i], b = p[i + 1];
    const Vector d{b.x - a.x, b.y - a.y, 0.0f};
    const float len = std::hypot(d.x, d.y);
    if (join > 1 && plain(world, road, paved, a, b)) {
      // The longest row of plain segments from i, within the piece, close to its chord.
      std::size_t last = i;
      float total = len;
      // Stopping where last + 1 is a multiple of kPieceSegments makes i land on every piece border
      // whatever join is: from i = 30 a run takes at most segments 30 and 31, and i becomes 32.
      while (last + 2 < n && last + 1 - i < join && (last + 1) % kPieceSegments != 0 &&
             plain(world, road, paved, p[last + 1], p[last + 2])) {
        bool close = true;
        // A new end point moves the chord, so inner points accepted earlier are measured again.
        for (std::size_t k = i + 1; k <= last + 1 && close; ++k) {
          close = off_line(a, p[last + 2], p[k]) <= kJoinOff;
        }
        if (!close) break;
        ++last;
        // The length is summed along the points, not the chord, so stations match those of the
        // unjoined strip.
        total += std::hypot(p[last + 1].x - p[last].x, p[last + 1].y - p[last].y);
      }
      const Vector to = p[last + 1];
      const Vector chord{to.x - a.x, to.y - a.y, 0.0f};
      const uint32_t s = continuation ? *continuation : row(a, chord, 0.0f, total, station, side_at(i));
      const uint32_t e = row(a, chord, 1.0f, total, station, side_of(p[last], p[std::min(last + 2, n - 1)]));
      quads(s, e);
      continuation = e;
      station += total;
      i = last + 1;
      continue;
    }
    const Vector mid = (a + b) * 0.5f;
    if (world.paving_at(road, mid) != paved) {
      continuation.reset();
      // Skipped length still counts: after two skipped segments of 1000 m the next row has station
      // 2000.
      station += len;
      ++i;
      continue;
    }
    const Vector start_side = side_at(i);
    const Vector end_side = side_of(p[i], p[std::min(i + 2, n - 1)]);
    const std::vector<std::pair<float, float>> pieces = pieces_outside_chasms(a, b, world.chasms);
    // A segment wholly inside a chasm breaks the strip, even when it ends on the rim.
    if (pieces.empty()) continuation.reset();
    for (const auto& [t0, t1] : pieces) {
      // A piece that starts at a rim needs its own row, or a quad would bridge the gap. Pieces (0,
      // 0.2) and (0.8, 1) get separate rows at 0.2 and 0.8.
      const uint32_t s = continuation && t0 <= 0.0f ? *continuation
                                                    : row(a, d, t0, len, station, start_side);
      const uint32_t e = row(a, d, t1, len, station, end_side);
      quads(s, e);
      if (t1 >= 1.0f) {
        continuation = e;
      } else {
        continuation.reset();
      }
    }
    station += len;
    ++i;
  }
  end_piece();
}

}  // namespace

RoadRibbons road_ribbons(const world::World& world, uint32_t join) {
  std::vector<world::roads::Road> sorted(world.roads.begin(), world.roads.end());
  std::stable_sort(sorted.begin(), sorted.end(), [](const auto& a, const auto& b) {
    return common::total_less(a.width, b.width);
  });

  RoadRibbons out;
  for (const world::roads::Road& road : sorted) {
    out.widest = std::fmax(out.widest, 2 * (road.width + kShoulder));
  }
  // All ribbons lie at the same height, so their order in the index list is what ranks them where
  // they overlap.
  for (const bool paved : {false, true}) {
    for (const bool shoulders : {true, false}) {
      for (const world::roads::Road& road : sorted) {
        const float w = road.width;
        const std::array<Band, 2> shoulder_bands{Band{-(w + kShoulder), -w}, Band{w, w + kShoulder}};
        const std::array<Band, 1> surface_band{Band{-w, w}};
        if (shoulders) {
          add_strips(out, world, road, paved, shoulder_bands, join);
        } else {
          add_strips(out, world, road, paved, surface_band, join);
        }
      }
    }
  }
  return out;
}

MeshData roads(const world::World& world) { return road_ribbons(world, 1).mesh; }

std::vector<std::pair<float, float>> pieces_outside_chasms(Vector a, Vector b,
                                                           std::span<const world::Chasm> chasms) {
  constexpr float kParallel = 0.000001f;
  const float dx = b.x - a.x, dy = b.y - a.y;
  // Starts from the whole segment and cuts out one chasm at a time. From x = 0 to 300, a chasm
  // spanning x = 100 to 200 leaves (0, 1/3) and (2/3, 1).
  std::vector<std::pair<float, float>> pieces{{0.0f, 1.0f}};
  for (const world::Chasm& c : chasms) {
    float tmin = 0.0f, tmax = 1.0f;
    if (std::abs(dx) < kParallel) {
      // A segment parallel to this pair of sides either misses the chasm or is not limited by
      // them.
      if (!(c.min_x <= a.x && a.x <= c.max_x)) continue;
    } else {
      const float t0 = (c.min_x - a.x) / dx, t1 = (c.max_x - a.x) / dx;
      tmin = std::max(std::min(t0, t1), 0.0f);
      tmax = std::min(std::max(t0, t1), 1.0f);
    }
    if (std::abs(dy) < kParallel) {
      if (!(c.min_y <= a.y && a.y <= c.max_y)) continue;
    } else {
      const float t0 = (c.min_y - a.y) / dy, t1 = (c.max_y - a.y) / dy;
      tmin = std::max(tmin, std::min(t0, t1));
      tmax = std::min(tmax, std::max(t0, t1));
    }
    // Misses and mere touches cut nothing: a segment ending exactly on the rim has tmin = tmax = 1
    // and stays whole.
    if (!(tmax > tmin)) continue;
    std::vector<std::pair<float, float>> next;
    next.reserve(pieces.size() + 1);
    for (const auto& [s, e] : pieces) {
      // A piece clear of the interval passes through one of the two tests unchanged, a covered
      // piece fails both, and a straddling piece splits in ascending order.
      const float before = std::min(e, tmin), after = std::max(s, tmax);
      if (before > s) next.emplace_back(s, before);
      if (e > after) next.emplace_back(after, e);
    }
    pieces = std::move(next);
  }
  return pieces;
}

MeshData junctions(const world::World& world) {
  constexpr float kInset = 1.6f;
  MeshData out;
  for (const world::junction::Junction& j : world.junctions()) {
    const float m = j.paved ? 3.0f : 4.0f;
    // The same colour at the centre and the inner ring keeps the road coordinates constant over
    // the fan.
    const Rgba pad{3.0f, 0.0f, 1000.0f, m};
    const uint32_t c = out.vertex({j.center.x, j.center.y, kPadLift}, kUp, pad);
    for (const world::junction::OutlinePoint& o : j.outline) {
      const Vector p = o.position, nrm = o.normal;
      const float h = o.width;
      const Vec3 inside{p.x - kInset * nrm.x, p.y - kInset * nrm.y, kPadLift};
      out.vertex(inside, kUp, pad);
      // Same position as the vertex before, but coded with the real half width, so the kerb strip
      // can start here without changing the fan's colours.
      out.vertex(inside, kUp, Rgba{h - kInset, 0.0f, h, m});
      out.vertex({p.x, p.y, kPadLift}, kUp, Rgba{h, 0.0f, h, m});
      out.vertex({p.x + kShoulder * nrm.x, p.y + kShoulder * nrm.y, kPadLift}, kUp,
                 Rgba{h + kShoulder, 0.0f, h, m});
    }
    const std::size_t count = j.outline.size();
    for (std::size_t i = 0; i < count; ++i) {
      const auto a = static_cast<uint32_t>(c + 1 + 4 * i);
      // The modulo closes the ring: with 4 outline points, i = 3 leads back to the first group at
      // c + 1.
      const auto b = static_cast<uint32_t>(c + 1 + 4 * ((i + 1) % count));
      out.indices.insert(out.indices.end(), {c, a, b});
      // Other edges get the fan triangle alone. Here two quads follow, one from the inset to the
      // road edge and one from there across the shoulder.
      if (j.outline[i].on_arc) {
        out.indices.insert(out.indices.end(), {a + 1, a + 2, b + 2, a + 1, b + 2, b + 1,
                                               a + 2, a + 3, b + 3, a + 2, b + 3, b + 2});
      }
    }
  }
  return out;
}

}  // namespace scene::terrain
