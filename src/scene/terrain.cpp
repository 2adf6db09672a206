/*
 * Turns the chasms, ramps and roads of a World into triangle meshes for the static ground. The
 * public functions keep no state between calls and return new data, so their order is free, except
 * that end_mounds needs a dome mesh such as dune() returns. ground() and chasm_block() read the
 * same chasm bounds, which makes the wall tops at z = 0 meet the rim of the hole in the sand. Road
 * ends pass through is_open() in open_road_ends(), and end_mounds() calls that itself before
 * placing one dome per end.
 */
#include "scene/terrain.h"

#include <algorithm>
#include <cmath>

#include "common/numeric.h"

namespace scene::terrain {

using mesh::Rgba;
using mesh::Vec3;

namespace {

// Half the side of the sand square, which is centred on the origin.
constexpr float kExtent = 60000.0f;
constexpr Rgba kSand{0, 0, 0, 2};
constexpr Rgba kRock{0.66f, 0.4f, 0.28f, 5};
constexpr Rgba kChasmFloor{0.3f, 0.2f, 0.16f, 0};
constexpr Rgba kBoulder{0.42f, 0.28f, 0.2f, 0};
constexpr Rgba kSlope{0.42f, 0.4f, 0.38f, 0};
constexpr Rgba kRampSide{0.55f, 0.5f, 0.44f, 0};
constexpr Rgba kHazard{1, 0.75f, 0.15f, 1};
constexpr uint32_t kWallSteps = 24;
constexpr uint32_t kBoulders = 60;
constexpr float kLipHeight = 3.5f;
// How near another road or a chasm a road end may come and still be closed off.
constexpr float kEndClearance = 12.0f;

// Splits the wall from s to e into vertical quads from the ground down to -depth.
void wall(MeshData& out, std::array<float, 2> s, std::array<float, 2> e, float depth) {
  const auto at = [&](float t) -> std::array<float, 2> {
    return {s[0] + t * (e[0] - s[0]), s[1] + t * (e[1] - s[1])};
  };
  // The step count is fixed, so quads stretch with the wall: a 3000 m side gets 24 quads of 125 m
  // each.
  for (uint32_t i = 0; i < kWallSteps; ++i) {
    const auto a = at(static_cast<float>(i) / static_cast<float>(kWallSteps));
    const auto b = at(static_cast<float>(i + 1) / static_cast<float>(kWallSteps));
    out.quad({a[0], a[1], 0.0f}, {a[0], a[1], -depth}, {b[0], b[1], -depth}, {b[0], b[1], 0.0f},
             kRock);
  }
}

MeshData chasm_block(const world::Chasm& c) {
  const float x0 = c.min_x, y0 = c.min_y, x1 = c.max_x, y1 = c.max_y, d = c.depth;
  MeshData block;
  // The direction from s to e sets the winding. These four orders turn the wall normals into the
  // chasm; swapping the two ends of a wall would make it face the rock.
  wall(block, {x0, y0}, {x0, y1}, d);  // west
  wall(block, {x1, y1}, {x1, y0}, d);  // east
  wall(block, {x1, y0}, {x0, y0}, d);  // south
  wall(block, {x0, y1}, {x1, y1}, d);  // north
  block.quad({x0, y0, -d}, {x1, y0, -d}, {x1, y1, -d}, {x0, y1, -d}, kChasmFloor);
  for (uint32_t i = 0; i < kBoulders; ++i) {
    const float t = static_cast<float>(i) / static_cast<float>(kBoulders);
    // The cosine is mapped to 0..1, so r stays within 6 to 16 m. The index alone drives size and
    // place, which gives the same boulders on each build; i = 0 has r = 16 and semi-axes 16, 12.8
    // and 9.6.
    const float r = (std::cos(53.0f * t) * 0.5f + 0.5f) * 10.0f + 6.0f;
    const MeshData boulder = MeshData::ellipsoid(8, 5, {r, 0.8f * r, 0.6f * r}, kBoulder,
                                                 mesh::Roughness{i, 0.25f});
    // The sine is squeezed into 0.2..0.8 of the width to hold boulder centres off the side walls;
    // i = 0 lands at 0.5, the middle.
    const float x = x0 + ((std::sin(91.0f * t) * 0.5f + 0.5f) * 0.6f + 0.2f) * (x1 - x0);
    const float y = y0 + t * (y1 - y0);
    block.add(boulder, mesh::translation({x, y, -d}));
  }
  return block;
}

float dot(const Vec3& a, const Vec3& b) { return (a[0] * b[0] + a[1] * b[1]) + a[2] * b[2]; }

// A quad or triangle wound so that its normal points along `out` (corners reversed when
// the given order would face the other way).
void outward_quad(MeshData& m, const Vec3& a, const Vec3& b, const Vec3& c, const Vec3& d,
                  const Vec3& out, const Rgba& color) {
  // Only the first three corners are tested, so the quad is expected to be flat. A dot product of
  // exactly zero keeps the given order.
  if (dot(mesh::face_normal(a, b, c), out) < 0) {
    m.quad(d, c, b, a, color);
  } else {
    m.quad(a, b, c, d, color);
  }
}
void outward_triangle(MeshData& m, const Vec3& a, const Vec3& b, const Vec3& c,
                      const Vec3& out, const Rgba& color) {
  if (dot(mesh::face_normal(a, b, c), out) < 0) {
    m.triangle(c, b, a, color);
  } else {
    m.triangle(a, b, c, color);
  }
}

MeshData ramp_mesh(const world::Ramp& ramp) {
  // Only the sign of launch.x matters. Zero counts as positive, so such a ramp rises toward +x.
  const float s = ramp.launch.x;
  const float y0 = ramp.min_y, y1 = ramp.max_y;
  const float xa = s < 0 ? ramp.max_x : ramp.min_x;  // foot
  const float xb = s < 0 ? ramp.min_x : ramp.max_x;  // lip
  const float back = s < 0 ? -1.0f : 1.0f;
  MeshData out;
  // The shaded faces point out of the ramp whichever way it rises.
  outward_quad(out, {xa, y0, 0.05f}, {xb, y0, kLipHeight}, {xb, y1, kLipHeight},
               {xa, y1, 0.05f}, {0, 0, 1}, kSlope);
  outward_triangle(out, {xa, y0, 0.0f}, {xb, y0, 0.0f}, {xb, y0, kLipHeight}, {0, -1, 0},
                   kRampSide);
  outward_triangle(out, {xa, y1, 0.0f}, {xb, y1, 0.0f}, {xb, y1, kLipHeight}, {0, 1, 0},
                   kRampSide);
  outward_quad(out, {xb, y0, 0.0f}, {xb, y1, 0.0f}, {xb, y1, kLipHeight}, {xb, y0, kLipHeight},
               {back, 0, 0}, kRampSide);
  // Self-lit stripes of 8 m with 8 m gaps; a last partial band gets none.
  const uint32_t bands = common::saturating_cast<uint32_t>((y1 - y0) * 0.125f);
  // Offset from the lip back toward the foot, so its sign is opposite to the rise.
  const float o = s < 0 ? 0.6f : -0.6f;
  // Odd bands carry the stripes, so the first starts 8 m in from y0. A 600 m ramp has 75 bands and
  // 37 stripes; a 20 m ramp has 2 bands and one stripe.
  for (uint32_t i = 1; i < bands; i += 2) {
    const float y = y0 + 8.0f * static_cast<float>(i);
    out.quad({xb, y, 3.52f}, {xb + o, y, 3.0f}, {xb + o, y + 8.0f, 3.0f}, {xb, y + 8.0f, 3.52f},
             kHazard);
  }
  return out;
}

// Tests the chasm's rectangle grown by the clearance on each side, edges included. A point 11 m
// off a corner on both axes counts as near, though it is about 15.6 m away.
bool near_chasm(const world::World& world, float x, float y) {
  return std::any_of(world.chasms.begin(), world.chasms.end(), [&](const world::Chasm& c) {
    return x >= c.min_x - kEndClearance && x <= c.max_x + kEndClearance &&
           y >= c.min_y - kEndClearance && y <= c.max_y + kEndClearance;
  });
}

// Whether a road end at p is open: away from every other road and from every chasm.
bool is_open(const world::World& world, const world::roads::Road& own, vector::Vector p) {
  for (const world::roads::Road other : world.roads) {
    // The road would otherwise close its own ends. The match is by id, so two roads that share an
    // id do not close each other either.
    if (other.id == own.id) continue;
    // The limit grows with the other road's width: with width 8, an end 15 m away is closed and
    // one at exactly 20 m is open.
    if (other.nearest(p).distance < other.width + kEndClearance) return false;
  }
  return !near_chasm(world, p.x, p.y);
}

}  // namespace

MeshData ground(const world::World& world) {
  constexpr float e = kExtent;
  MeshData out;
  if (world.chasms.empty()) {
    out.quad({-e, -e, 0}, {e, -e, 0}, {e, e, 0}, {-e, e, 0}, kSand);
    return out;
  }
  // Only this chasm is cut out; sand still covers the others.
  const world::Chasm& c = world.chasms.front();
  const float x0 = c.min_x, y0 = c.min_y, x1 = c.max_x, y1 = c.max_y;
  // The west and east strips run the full north-south extent, and the two below fill the gap
  // between them, so nothing overlaps. Each test drops a strip that would have no area when the
  // chasm reaches that edge.
  if (x0 > -e) out.quad({-e, -e, 0}, {x0, -e, 0}, {x0, e, 0}, {-e, e, 0}, kSand);
  if (x1 < e) out.quad({x1, -e, 0}, {e, -e, 0}, {e, e, 0}, {x1, e, 0}, kSand);
  if (x0 < x1) {
    if (y0 > -e) out.quad({x0, -e, 0}, {x1, -e, 0}, {x1, y0, 0}, {x0, y0, 0}, kSand);
    if (y1 < e) out.quad({x0, y1, 0}, {x1, y1, 0}, {x1, e, 0}, {x0, e, 0}, kSand);
  }
  return out;
}

MeshData chasms(const world::World& world) {
  MeshData out;
  for (const world::Chasm& c : world.chasms) out.append(chasm_block(c));
  return out;
}

MeshData ramps(const world::World& world) {
  MeshData out;
  for (const world::Ramp& r : world.ramps) out.append(ramp_mesh(r));
  return out;
}

MeshData dune() { return dune_dome(11, 20); }

MeshData dune_dome(uint32_t rings, uint32_t segments) {
  MeshData out;
  // With fewer than two rings, steps below would be zero or wrap around.
  if (rings < 2 || segments < 3) return out;
  const auto steps = static_cast<float>(rings - 1);
  out.vertices.reserve(std::size_t{rings} * segments);
  for (uint32_t i = 0; i < rings; ++i) {
    const float a = static_cast<float>(i) / steps;
    const float fall = 1.0f - a * a;
    const float h = fall * fall;
    // This is -dh/da, the slope of the height profile, and becomes the horizontal part of the
    // normal. At a = 0.5, fall is 0.75, h is 0.5625 and c is 1.5.
    const float c = 4.0f * a * fall;
    for (uint32_t k = 0; k < segments; ++k) {
      const float phi = static_cast<float>(k) / static_cast<float>(segments) * 6.2831855f;
      const float cp = std::cos(phi);
      const float sp = std::sin(phi);
      out.vertex({a * cp, a * sp, h}, {cp * c, sp * c, 1.0f}, kSand);
    }
  }
  out.indices.reserve(std::size_t{rings - 1} * segments * 6);
  for (uint32_t i = 0; i + 1 < rings; ++i) {
    for (uint32_t k = 0; k < segments; ++k) {
      const uint32_t p = segments * i + k;
      // The modulo joins the last corner to the first, as no seam vertices are stored: with 20
      // segments, k = 19 pairs p = 19 with q = 0.
      const uint32_t q = segments * i + (k + 1) % segments;
      // Counter-clockwise from above. On the first ring p and q both lie on the apex, so the
      // second triangle there has no area.
      out.indices.insert(out.indices.end(), {p, p + segments, q + segments, p, q + segments, q});
    }
  }
  return out;
}

std::vector<RoadEnd> open_road_ends(const world::World& world) {
  std::vector<RoadEnd> ends;
  const auto outward = [](vector::Vector from, vector::Vector to) -> std::array<float, 3> {
    const float dx = to.x - from.x;
    const float dy = to.y - from.y;
    // The floor prevents a division by zero when both points coincide; the direction is then all
    // zeros.
    const float len = std::max(std::sqrt(dx * dx + dy * dy), 0.0001f);
    return {dx / len, dy / len, 0.0f};
  };
  for (const world::roads::Road road : world.roads) {
    const auto& pts = road.points;
    // Both pts[1] and pts[size - 2] are read below.
    if (pts.size() < 2) continue;
    const vector::Vector first = pts.front();
    const vector::Vector last = pts.back();
    const float gx = last.x - first.x;
    const float gy = last.y - first.y;
    // Start and end less than 1 m apart in x and y count as joined; height is ignored.
    if (std::sqrt(gx * gx + gy * gy) < 1.0f) continue;  // a closed loop
    const std::array<std::pair<vector::Vector, std::array<float, 3>>, 2> candidates{{
        {first, outward(pts[1], first)},
        {last, outward(pts[pts.size() - 2], last)},
    }};
    for (const auto& [p, dir] : candidates) {
      if (is_open(world, road, p)) ends.push_back(RoadEnd{{p.x, p.y, 0.0f}, dir, road.width});
    }
  }
  return ends;
}

MeshData end_mounds(const world::World& world, const MeshData& dune) {
  MeshData out;
  for (const RoadEnd& end : open_road_ends(world)) {
    // Moves the centre 8 m back onto the road. With the 22 m half length below, the mound runs
    // from 30 m before the end to 14 m past it.
    const float cx = end.position[0] - 8.0f * end.direction[0];
    const float cy = end.position[1] - 8.0f * end.direction[1];
    // Applied right to left: scaling must come first, while the dome's x axis still means along
    // the road. For width 7 the half width across is 20 m. Sinking by 0.15 m buries the rim and
    // leaves the top at 2.6 m.
    const matrix::Matrix4 m = mesh::translation({cx, cy, -0.15f}) *
                              mesh::rotation_z(std::atan2(end.direction[1], end.direction[0])) *
                              mesh::scaling({22.0f, (end.width + 7.0f) + 6.0f, 2.75f});
    out.add(dune, m);
  }
  return out;
}

}  // namespace scene::terrain
