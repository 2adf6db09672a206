#include "scene/terrain.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "world/roads.h"
#include "world/test_world.h"

namespace scene::terrain {
namespace terrain_test {
namespace {

using mesh::Vec3;
using mesh::Vertex;
using world::RoadId;
using world::Vector;

world::World with_roads(std::vector<world::RoadRecord> roads) {
  world::World w;
  for (auto& r : roads) w.roads.push_back(std::move(r));
  return w;
}

world::RoadRecord line(RoadId id, std::vector<Vector> points, float width = 8) {
  return world::roads::new_line(id, "test road", std::move(points), width);
}

// Whether the quad starting at vertex v covers (x, y) (axis-aligned ground quads).
bool covers(const mesh::MeshData& m, size_t v, float x, float y) {
  float x0 = 1e30f, y0 = 1e30f, x1 = -1e30f, y1 = -1e30f;
  for (size_t i = v; i < v + 4; ++i) {
    x0 = std::min(x0, m.vertices[i].position[0]);
    x1 = std::max(x1, m.vertices[i].position[0]);
    y0 = std::min(y0, m.vertices[i].position[1]);
    y1 = std::max(y1, m.vertices[i].position[1]);
  }
  return x > x0 && x < x1 && y > y0 && y < y1;
}

TEST(TerrainGround, FramesAHoleOverTheFirstChasm) {
  const struct {
    world::Chasm chasm;
    size_t quads;
  } cases[] = {
      {{-100, -2000, 200, 3000, 80}, 4},
      {{-60000, -2000, 200, 3000, 80}, 3},  // reaches the west edge
      {{-100, -60000, 200, 60000, 80}, 2},  // a full north-south cut
  };
  for (const auto& c : cases) {
    world::World w;
    w.chasms = {c.chasm, world::Chasm{5000, 5000, 6000, 6000, 10}};
    const mesh::MeshData g = ground(w);
    ASSERT_EQ(g.vertices.size(), 4 * c.quads);
    double area = 0;
    bool second_covered = false;  // only the first chasm is cut out
    for (size_t q = 0; q < g.vertices.size(); q += 4) {
      second_covered = second_covered || covers(g, q, 5500, 5500);
      EXPECT_FALSE(covers(g, q, (c.chasm.min_x + c.chasm.max_x) / 2, c.chasm.min_y + 1));
      const auto& a = g.vertices[q].position;
      const auto& b = g.vertices[q + 2].position;
      area += double(b[0] - a[0]) * double(b[1] - a[1]);  // positive: counter-clockwise
      for (size_t i = q; i < q + 4; ++i) {
        EXPECT_EQ(g.vertices[i].normal, (Vec3{0, 0, 1}));
        EXPECT_EQ(g.vertices[i].position[2], 0.0f);
        EXPECT_EQ(g.vertices[i].color[3], 2.0f);
      }
    }
    EXPECT_TRUE(second_covered);
    const double hole = double(c.chasm.max_x - c.chasm.min_x) * (c.chasm.max_y - c.chasm.min_y);
    EXPECT_DOUBLE_EQ(area, 120000.0 * 120000.0 - hole);
  }
  const mesh::MeshData plain = ground(world::World{});
  ASSERT_EQ(plain.vertices.size(), 4u);
  EXPECT_EQ(plain.vertices[0].position, (Vec3{-60000, -60000, 0}));
  EXPECT_EQ(plain.vertices[2].position, (Vec3{60000, 60000, 0}));
}

TEST(TerrainChasm, WallsFloorAndBoulders) {
  world::World w;
  w.chasms = {world::Chasm{-100, -1000, 200, 2000, 80}};
  const mesh::MeshData m = chasms(w);
  const size_t walls = 4 * 24 * 4;
  const size_t boulder = 8 * (3 + 3 + 4 * 3);
  ASSERT_EQ(m.vertices.size(), walls + 4 + 60 * boulder);
  const float cx = 50, cy = 500;
  for (size_t i = 0; i < walls; ++i) {
    const Vertex& v = m.vertices[i];
    EXPECT_TRUE(v.position[2] == 0.0f || v.position[2] == -80.0f);
    EXPECT_EQ(v.color[3], 5.0f);
    // Walls face into the chasm.
    EXPECT_GT(v.normal[0] * (cx - v.position[0]) + v.normal[1] * (cy - v.position[1]), 0);
  }
  for (size_t i = walls; i < walls + 4; ++i) {
    EXPECT_EQ(m.vertices[i].position[2], -80.0f);
    EXPECT_EQ(m.vertices[i].normal, (Vec3{0, 0, 1}));
  }
  // Boulders wander between 20 % and 80 % of the width (plus their radius of at most 16 m).
  for (size_t i = walls + 4; i < m.vertices.size(); ++i) {
    const auto& p = m.vertices[i].position;
    EXPECT_GT(p[0], -100 + 60 - 21);
    EXPECT_LT(p[0], -100 + 240 + 21);
    EXPECT_GE(p[2], -80 - 16 * 0.6f * 1.25f);
    EXPECT_EQ(m.vertices[i].color[3], 0.0f);
  }
  EXPECT_TRUE(chasms(world::World{}).vertices.empty());
}

TEST(TerrainRamps, FootLipAndHazardStripes) {
  const struct {
    float direction, length;
    float foot, lip;
    uint32_t stripes;
  } cases[] = {
      {-1, 600, 40, 10, 37},  // foot on the larger x
      {1, 600, 10, 40, 37},
      {0, 20, 10, 40, 1},  // a zero direction rises toward +x
      {1, 15, 10, 40, 0},  // one partial band: no stripe
  };
  for (const auto& c : cases) {
    world::World w;
    w.ramps = {world::Ramp{10, 100, 40, 100 + c.length, Vector{c.direction, 0, 0}}};
    const mesh::MeshData m = ramps(w);
    ASSERT_EQ(m.vertices.size(), 4 + 3 + 3 + 4 + 4 * c.stripes);
    for (int i = 0; i < 4; ++i) {
      const auto& p = m.vertices[i].position;
      EXPECT_EQ(p[2], p[0] == c.foot ? 0.05f : 3.5f);
      EXPECT_TRUE(p[0] == c.foot || p[0] == c.lip);
    }
    // Every shaded face points out of the ramp: the slope up and toward the foot, the
    // sides away from each other, the lip's back away from the foot.
    const float away = c.lip > c.foot ? 1.0f : -1.0f;
    EXPECT_GT(m.vertices[0].normal[2], 0.9f);
    EXPECT_LT(m.vertices[0].normal[0] * away, 0);
    EXPECT_EQ(m.vertices[4].normal, (Vec3{0, -1, 0}));
    EXPECT_EQ(m.vertices[7].normal, (Vec3{0, 1, 0}));
    EXPECT_EQ(m.vertices[10].normal, (Vec3{away, 0, 0}));
    for (int i = 10; i < 14; ++i) EXPECT_EQ(m.vertices[i].position[0], c.lip);
    for (uint32_t s = 0; s < c.stripes; ++s) {
      const Vertex& a = m.vertices[14 + 4 * s];
      const Vertex& b = m.vertices[14 + 4 * s + 1];
      EXPECT_EQ(a.position, (Vec3{c.lip, 100 + 8.0f * (2 * s + 1), 3.52f}));
      // The stripe runs back over the slope, toward the foot.
      EXPECT_NEAR(b.position[0] - c.lip, c.foot > c.lip ? 0.6f : -0.6f, 1e-5f);
      EXPECT_EQ(a.color, (mesh::Rgba{1, 0.75f, 0.15f, 1}));
    }
  }
}

TEST(TerrainDune, DomeMatchesTheDuneHeightProfile) {
  const mesh::MeshData d = dune();
  ASSERT_EQ(d.vertices.size(), 220u);
  ASSERT_EQ(d.indices.size(), 10u * 20 * 6);
  for (int k = 0; k < 20; ++k) EXPECT_EQ(d.vertices[k].position, (Vec3{0, 0, 1}));
  for (const Vertex& v : d.vertices) {
    const float r2 = v.position[0] * v.position[0] + v.position[1] * v.position[1];
    EXPECT_NEAR(v.position[2], (1 - r2) * (1 - r2), 1e-6f);
    // The normal is the unnormalised (-dh/dx, -dh/dy, 1) of h = (1 - r^2)^2.
    const float dh = -4 * (1 - r2);
    EXPECT_NEAR(v.normal[0], -dh * v.position[0], 1e-5f);
    EXPECT_NEAR(v.normal[1], -dh * v.position[1], 1e-5f);
    EXPECT_EQ(v.normal[2], 1.0f);
    EXPECT_EQ(v.color[3], 2.0f);
  }
  // Triangles face up (counter-clockwise seen from above); around the apex every other
  // one has two corners on the apex and no area.
  for (size_t i = 0; i < d.indices.size(); i += 3) {
    if (i < 120 && i % 6 == 3) continue;
    const Vec3 n = mesh::face_normal(d.vertices[d.indices[i]].position,
                                     d.vertices[d.indices[i + 1]].position,
                                     d.vertices[d.indices[i + 2]].position);
    EXPECT_GT(n[2], 0) << "triangle " << i / 3;
  }
}

TEST(TerrainDune, CoarserDomesFollowTheSameProfile) {
  // dune() is the 11-ring, 20-corner dome, bit for bit.
  const mesh::MeshData fine = dune();
  const mesh::MeshData same = dune_dome(11, 20);
  ASSERT_EQ(same.vertices.size(), fine.vertices.size());
  EXPECT_EQ(std::memcmp(same.vertices.data(), fine.vertices.data(),
                        fine.vertices.size() * sizeof(Vertex)),
            0);
  EXPECT_EQ(same.indices, fine.indices);
  struct Case {
    uint32_t rings, segments;
  };
  for (const Case c : {Case{7, 12}, Case{5, 8}, Case{2, 3}}) {
    const mesh::MeshData d = dune_dome(c.rings, c.segments);
    ASSERT_EQ(d.vertices.size(), std::size_t{c.rings} * c.segments) << c.rings;
    ASSERT_EQ(d.indices.size(), std::size_t{c.rings - 1} * c.segments * 6) << c.rings;
    for (uint32_t k = 0; k < c.segments; ++k) {
      EXPECT_EQ(d.vertices[k].position, (Vec3{0, 0, 1}));
      // The last ring is the rim of radius 1 on the ground.
      const Vec3 rim = d.vertices[(c.rings - 1) * c.segments + k].position;
      EXPECT_NEAR(rim[0] * rim[0] + rim[1] * rim[1], 1.0f, 1e-6f);
      EXPECT_NEAR(rim[2], 0.0f, 1e-6f);
    }
    for (const Vertex& v : d.vertices) {
      const float r2 = v.position[0] * v.position[0] + v.position[1] * v.position[1];
      EXPECT_NEAR(v.position[2], (1 - r2) * (1 - r2), 1e-6f);
      EXPECT_NEAR(v.normal[0], 4 * (1 - r2) * v.position[0], 1e-5f);
      EXPECT_EQ(v.color[3], 2.0f);
    }
    for (const uint32_t i : d.indices) EXPECT_LT(i, d.vertices.size());
    EXPECT_TRUE(mesh::closure(d).open_base) << c.rings;
  }
  // Too few rings or corners for a dome.
  for (const Case c : {Case{1, 20}, Case{11, 2}, Case{0, 0}}) {
    EXPECT_TRUE(dune_dome(c.rings, c.segments).vertices.empty()) << c.rings << " " << c.segments;
    EXPECT_TRUE(dune_dome(c.rings, c.segments).indices.empty());
  }
}

TEST(TerrainRoadEnds, OnlyEndsAwayFromOtherRoadsAndChasms) {
  // A runs east; B leaves A's centre line northward; the loop is closed.
  world::World w = with_roads({
      line(RoadId::North, {{0, 0, 0}, {1000, 0, 0}, {2000, 0, 0}}, 8),
      line(RoadId::East, {{500, 15, 0}, {500, 800, 0}}, 6),
      line(RoadId::Ring, {{5000, 0, 0}, {6000, 0, 0}, {6000, 1000, 0}, {5000, 0.5f, 0}}, 8),
  });
  w.chasms = {world::Chasm{1900, -500, 2500, 500, 50}};  // closes A's east end
  const std::vector<RoadEnd> ends = open_road_ends(w);
  ASSERT_EQ(ends.size(), 2u);
  EXPECT_EQ(ends[0].position, (std::array<float, 3>{0, 0, 0}));
  EXPECT_EQ(ends[0].direction, (std::array<float, 3>{-1, 0, 0}));
  EXPECT_EQ(ends[0].width, 8.0f);
  EXPECT_EQ(ends[1].position, (std::array<float, 3>{500, 800, 0}));
  EXPECT_EQ(ends[1].direction, (std::array<float, 3>{0, 1, 0}));
  EXPECT_EQ(ends[1].width, 6.0f);
}

TEST(TerrainRoadEnds, LinkRoadsDifferByIndex) {
  const auto ends_with = [](RoadId second) {
    return open_road_ends(with_roads({
        line(RoadId::Link(1), {{0, 0, 0}, {1000, 0, 0}}, 5),
        line(second, {{1010, 0, 0}, {1010, 900, 0}}, 5),
    }));
  };
  // Another link: both ends near each other close; the same link does not close itself.
  EXPECT_EQ(ends_with(RoadId::Link(2)).size(), 2u);
  EXPECT_EQ(ends_with(RoadId::Link(1)).size(), 4u);
}

TEST(TerrainRoadEnds, BuiltWorldIsStableAndTheRingHasNone) {
  const world::World& w = world::built_for_tests();
  const std::vector<RoadEnd> a = open_road_ends(w);
  const std::vector<RoadEnd> b = open_road_ends(w);
  ASSERT_EQ(a.size(), b.size());
  for (size_t i = 0; i < a.size(); ++i) {
    EXPECT_EQ(a[i].position, b[i].position);
    EXPECT_EQ(a[i].direction, b[i].direction);
    EXPECT_EQ(a[i].width, b[i].width);
  }
  const world::roads::Road ring = w.road(RoadId::Ring);
  for (const RoadEnd& e : a) {
    EXPECT_GT(ring.nearest({e.position[0], e.position[1], 0}).distance, ring.width + 12);
    EXPECT_NEAR(std::hypot(e.direction[0], e.direction[1]), 1.0f, 1e-5f);
  }
}

TEST(TerrainRoadEnds, MoundsSitBehindEachEnd) {
  const world::World w = with_roads({line(RoadId::North, {{0, 0, 0}, {0, 1000, 0}}, 7)});
  const std::vector<RoadEnd> ends = open_road_ends(w);
  ASSERT_EQ(ends.size(), 2u);
  const mesh::MeshData unit = dune();
  const mesh::MeshData m = end_mounds(w, unit);
  ASSERT_EQ(m.vertices.size(), 2 * unit.vertices.size());
  ASSERT_EQ(m.indices.size(), 2 * unit.indices.size());
  EXPECT_EQ(m.indices[unit.indices.size()], unit.vertices.size());
  // The end at y = 1000 points +y: the apex 8 m back, 2.75 m high, sunk 0.15 m.
  const auto& apex = m.vertices[unit.vertices.size()].position;
  EXPECT_NEAR(apex[0], 0, 1e-4f);
  EXPECT_NEAR(apex[1], 992, 1e-3f);
  EXPECT_NEAR(apex[2], 2.6f, 1e-5f);
  float lo = 1e9f, hi = -1e9f, wide = 0;
  for (size_t i = unit.vertices.size(); i < m.vertices.size(); ++i) {
    const Vertex& v = m.vertices[i];
    lo = std::min(lo, v.position[1]);
    hi = std::max(hi, v.position[1]);
    wide = std::max(wide, std::abs(v.position[0]));
    EXPECT_NEAR(std::sqrt(v.normal[0] * v.normal[0] + v.normal[1] * v.normal[1] +
                          v.normal[2] * v.normal[2]), 1.0f, 1e-5f);
  }
  EXPECT_NEAR(lo, 970, 1e-3f);  // 44 m along the road
  EXPECT_NEAR(hi, 1014, 1e-3f);
  EXPECT_NEAR(wide, 20, 1e-3f);  // (width + 7) + 6 across
}

}  // namespace
}  // namespace terrain_test
}  // namespace scene::terrain
