#include "scene/road_surfaces.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <set>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "roads/graph.h"
#include "world/test_world.h"
#include "world/world.h"

namespace road_surfaces_test {

namespace {

using scene::mesh::MeshData;
using scene::mesh::Vertex;
using vector::Vector;
using world::Chasm;
using world::RoadId;
using world::RoadRecord;
using world::World;
using world::roads::new_line;
using Pieces = std::vector<std::pair<float, float>>;

// Without places, a road is paved where it has width 6 or more and lies west or south of
// x, y = -600 (and 600 m or more from the origin).
World with_roads(std::vector<RoadRecord> roads, std::vector<Chasm> chasms = {}) {
  World w;
  for (RoadRecord& r : roads) w.roads.push_back(std::move(r));
  for (std::size_t i = 0; i < w.roads.size(); ++i) w.road_grid.insert(i, w.roads[i]);
  w.graph = wayweave::graph::RoadGraph::build(w.roads, w.road_grid, {20, 15, 40}, {});
  w.chasms = std::move(chasms);
  return w;
}

RoadRecord straight(RoadId id, float y, float width, int segments) {
  std::vector<Vector> points;
  for (int i = 0; i <= segments; ++i) points.push_back({-9000.0f + 100.0f * i, y, 0});
  return new_line(id, "", std::move(points), width);
}

// The distinct vertex indices of a range of triangles.
std::set<uint32_t> used(const MeshData& m, std::size_t from = 0) {
  return {m.indices.begin() + static_cast<std::ptrdiff_t>(from), m.indices.end()};
}

TEST(RoadPieces, SlabClipping) {
  const Chasm gap{100, -50, 200, 50, 30};
  const Chasm far{1000, 1000, 1100, 1100, 30};
  struct Case {
    const char* name;
    Vector a, b;
    std::vector<Chasm> chasms;
    Pieces expected;
  };
  const std::vector<Case> cases = {
      {"no chasm", {0, 0, 0}, {300, 0, 0}, {}, {{0, 1}}},
      {"missed", {0, 0, 0}, {300, 0, 0}, {far}, {{0, 1}}},
      {"crossing", {0, 0, 0}, {300, 0, 0}, {gap}, {{0, 1.0f / 3}, {2.0f / 3, 1}}},
      {"backwards", {300, 0, 0}, {0, 0, 0}, {gap}, {{0, 1.0f / 3}, {2.0f / 3, 1}}},
      {"inside", {120, 0, 0}, {180, 0, 0}, {gap}, {}},
      {"ends inside", {0, 0, 0}, {150, 0, 0}, {gap}, {{0, 100.0f / 150}}},
      {"parallel in slab", {150, -100, 0}, {150, 100, 0}, {gap}, {{0, 0.25f}, {0.75f, 1}}},
      {"parallel outside slab", {250, -100, 0}, {250, 100, 0}, {gap}, {{0, 1}}},
      {"along y outside", {0, 60, 0}, {300, 60, 0}, {gap}, {{0, 1}}},
      {"touching a corner", {0, 50, 0}, {100, 50, 0}, {gap}, {{0, 1}}},
      {"two chasms", {0, 0, 0}, {300, 0, 0}, {{20, -5, 40, 5, 1}, gap},
       {{0, 20.0f / 300}, {40.0f / 300, 1.0f / 3}, {2.0f / 3, 1}}},
  };
  for (const Case& c : cases) {
    const Pieces got = scene::terrain::pieces_outside_chasms(c.a, c.b, c.chasms);
    ASSERT_EQ(got.size(), c.expected.size()) << c.name;
    for (std::size_t i = 0; i < got.size(); ++i) {
      EXPECT_FLOAT_EQ(got[i].first, c.expected[i].first) << c.name << " piece " << i;
      EXPECT_FLOAT_EQ(got[i].second, c.expected[i].second) << c.name << " piece " << i;
    }
  }
}

TEST(RoadRibbons, StraightPavedRun) {
  // Three segments of 100 m, paved, width 8: rows are shared along the strip.
  const World w = with_roads({straight(RoadId::West, -5000, 8, 3)});
  const MeshData m = scene::terrain::roads(w);
  // Shoulder rows of four vertices, then surface rows of two; k + 1 rows per strip.
  ASSERT_EQ(m.vertices.size(), 4u * 4 + 4u * 2);
  ASSERT_EQ(m.indices.size(), 3u * (2 * 6) + 3u * 6);
  EXPECT_EQ(used(m).size(), m.vertices.size());

  for (const Vertex& v : m.vertices) {
    EXPECT_EQ(v.position[2], 0.08f);
    EXPECT_EQ(v.normal, (scene::mesh::Vec3{0, 0, 1}));
    EXPECT_EQ(v.color[2], 8.0f);
    EXPECT_EQ(v.color[3], 3.0f);
    // The lateral offset runs to the left (+y for a road heading +x).
    EXPECT_FLOAT_EQ(v.position[1], -5000.0f + v.color[0]);
    EXPECT_FLOAT_EQ(v.position[0], -9000.0f + v.color[1]);
  }
  // First shoulder row: (-15, -8), then (8, 15).
  const float lateral[] = {-15, -8, 8, 15};
  for (int k = 0; k < 4; ++k) EXPECT_EQ(m.vertices[k].color[0], lateral[k]);
  // The surface strip's first quad.
  const std::vector<uint32_t> quad(m.indices.begin() + 36, m.indices.begin() + 42);
  EXPECT_EQ(quad, (std::vector<uint32_t>{16, 18, 19, 16, 19, 17}));
  EXPECT_EQ(m.vertices[22].color[1], 300.0f);
}

TEST(RoadRibbons, SweepOrder) {
  // Equal widths keep the World order; the narrower road comes first in every sweep.
  const World w = with_roads({straight(RoadId::North, -5000, 8, 1), straight(RoadId::East, -6000, 6, 1),
                              straight(RoadId::South, -7000, 8, 1)});
  const MeshData m = scene::terrain::roads(w);
  std::vector<std::pair<float, float>> strips;  // (y of the road, half width) per strip
  for (std::size_t i = 0; i < m.vertices.size();) {
    const Vertex& v = m.vertices[i];
    const bool shoulders = std::abs(v.color[0]) > v.color[2];
    strips.push_back({v.position[1] - v.color[0], v.color[2]});
    i += shoulders ? 8 : 4;
  }
  const std::vector<std::pair<float, float>> expected = {
      {-6000, 6}, {-5000, 8}, {-7000, 8}, {-6000, 6}, {-5000, 8}, {-7000, 8}};
  EXPECT_EQ(strips, expected);
}

TEST(RoadRibbons, UnpavedRoadsComeFirst) {
  // A wide unpaved road precedes a narrow paved one in both kinds of sweep.
  const World w = with_roads({straight(RoadId::North, -5000, 6, 1),
                              new_line(RoadId::Link(0), "", {{100, 5000, 0}, {200, 5000, 0}}, 10)});
  const MeshData m = scene::terrain::roads(w);
  ASSERT_EQ(m.vertices.size(), 2u * 6 * 2);
  for (std::size_t i = 0; i < m.vertices.size(); ++i) {
    EXPECT_EQ(m.vertices[i].color[3], i < 12 ? 4.0f : 3.0f) << i;
    EXPECT_EQ(m.vertices[i].color[2], i < 12 ? 10.0f : 6.0f) << i;
  }
}

TEST(RoadRibbons, PavingChangeBreaksTheStrip) {
  // Along y = 5000, segments with midpoints east of x = -600 lie in the unpaved zone.
  const World w = with_roads({new_line(RoadId::North, "",
                                       {{-3000, 5000, 0}, {-2000, 5000, 0}, {-1000, 5000, 0},
                                        {0, 5000, 0}, {1000, 5000, 0}, {2000, 5000, 0}},
                                       8)});
  const MeshData m = scene::terrain::roads(w);
  // Unpaved: 3 segments, 4 rows; paved: 2 segments, 3 rows; shoulders then surfaces.
  ASSERT_EQ(m.vertices.size(), 4u * 4 + 4u * 2 + 3u * 4 + 3u * 2);
  for (std::size_t i = 0; i < m.vertices.size(); ++i) {
    const Vertex& v = m.vertices[i];
    const bool paved = i >= 24;
    EXPECT_EQ(v.color[3], paved ? 3.0f : 4.0f) << i;
    if (paved) {
      EXPECT_LE(v.position[0], -1000.0f) << i;
    } else {
      EXPECT_GE(v.position[0], -1000.0f) << i;
      EXPECT_GE(v.color[1], 2000.0f) << i;  // the station counts the skipped segments
    }
  }
}

TEST(RoadRibbons, ChasmCutsTheRibbon) {
  // One segment across the chasm gives two pieces whose rows at tmin and tmax are their own.
  const Chasm gap{-8980, -5100, -8920, -4900, 40};
  const World w = with_roads({straight(RoadId::West, -5000, 8, 2)}, {gap});
  const MeshData m = scene::terrain::roads(w);
  // Rows at -9000, -8980 | -8920, -8900 (shared with segment 1), -8800: three quads.
  ASSERT_EQ(m.vertices.size(), 5u * 4 + 5u * 2);
  ASSERT_EQ(m.indices.size(), 3u * 12 + 3u * 6);
  std::vector<float> xs;
  for (std::size_t i = 20; i < 30; i += 2) xs.push_back(m.vertices[i].position[0]);
  EXPECT_EQ(xs, (std::vector<float>{-9000, -8980, -8920, -8900, -8800}));
  const std::vector<uint32_t> second(m.indices.begin() + 36 + 6, m.indices.begin() + 36 + 12);
  EXPECT_EQ(second, (std::vector<uint32_t>{24, 26, 27, 24, 27, 25}));
  const std::vector<uint32_t> third(m.indices.begin() + 36 + 12, m.indices.end());
  EXPECT_EQ(third, (std::vector<uint32_t>{26, 28, 29, 26, 29, 27}));
  // No triangle reaches across the gap.
  for (std::size_t t = 0; t < m.indices.size(); t += 3) {
    float lo = 1e9f, hi = -1e9f;
    for (int k = 0; k < 3; ++k) {
      lo = std::min(lo, m.vertices[m.indices[t + k]].position[0]);
      hi = std::max(hi, m.vertices[m.indices[t + k]].position[0]);
    }
    EXPECT_FALSE(lo < gap.min_x + 1 && hi > gap.max_x - 1) << "triangle " << t / 3;
  }
}

TEST(RoadRibbons, SegmentInsideChasmBreaksTheStrip) {
  const Chasm gap{-8950, -5100, -8750, -4900, 40};
  const World w = with_roads({straight(RoadId::West, -5000, 8, 3)}, {gap});
  const MeshData m = scene::terrain::roads(w);
  // Segment 0 ends at -8950; segment 1 lies inside; segment 2 starts at -8750 afresh.
  std::vector<float> xs;
  for (std::size_t i = m.vertices.size() - 8; i < m.vertices.size(); i += 2) {
    xs.push_back(m.vertices[i].position[0]);
  }
  EXPECT_EQ(xs, (std::vector<float>{-9000, -8950, -8750, -8700}));
}

TEST(RoadRibbons, SegmentFromRimToRimBreaksTheStrip) {
  // The segment before the chasm ends on its rim and the one after starts on the other rim:
  // no quad may join them across the gap.
  const Chasm gap{-8900, -5100, -8800, -4900, 40};
  const World w = with_roads({straight(RoadId::West, -5000, 8, 3)}, {gap});
  const MeshData m = scene::terrain::roads(w);
  ASSERT_EQ(m.vertices.size(), 4u * 4 + 4u * 2);
  ASSERT_EQ(m.indices.size(), 2u * 12 + 2u * 6);
  std::vector<float> xs;
  for (std::size_t i = 16; i < 24; i += 2) xs.push_back(m.vertices[i].position[0]);
  EXPECT_EQ(xs, (std::vector<float>{-9000, -8900, -8800, -8700}));
  const std::vector<uint32_t> second(m.indices.begin() + 24 + 6, m.indices.end());
  EXPECT_EQ(second, (std::vector<uint32_t>{20, 22, 23, 20, 23, 21}));
}

TEST(RoadRibbons, MitredJoints) {
  // A right-angle corner: the shared row lies along the central difference of its neighbours.
  const World w = with_roads(
      {new_line(RoadId::West, "", {{-9000, -5000, 0}, {-8900, -5000, 0}, {-8900, -4900, 0}}, 8)});
  const MeshData m = scene::terrain::roads(w);
  ASSERT_EQ(m.vertices.size(), 3u * 4 + 3u * 2);
  const Vertex& right = m.vertices[12 + 2];  // surface row at the corner, offset -8
  const Vertex& left = m.vertices[12 + 3];
  const float r = 8 / std::sqrt(2.0f);
  EXPECT_NEAR(right.position[0], -8900 + r, 1e-3);
  EXPECT_NEAR(right.position[1], -5000 - r, 1e-3);
  EXPECT_NEAR(left.position[0], -8900 - r, 1e-3);
  EXPECT_NEAR(left.position[1], -5000 + r, 1e-3);
  EXPECT_EQ(right.color[1], 100.0f);
  EXPECT_EQ(m.vertices[12 + 4].color[1], 200.0f);
}

TEST(RoadRibbons, DegenerateRoads) {
  // One point gives nothing; coincident points give a zero side vector, never NaN.
  const World w = with_roads({new_line(RoadId::North, "", {{-9000, -5000, 0}}, 8),
                              new_line(RoadId::East, "", {{-9000, -6000, 0}, {-9000, -6000, 0}}, 8)});
  const MeshData m = scene::terrain::roads(w);
  ASSERT_EQ(m.vertices.size(), 2u * 4 + 2u * 2);
  for (const Vertex& v : m.vertices) {
    EXPECT_EQ(v.position[0], -9000.0f);
    EXPECT_EQ(v.position[1], -6000.0f);
  }
  EXPECT_TRUE(scene::terrain::roads(World{}).vertices.empty());
}

// Checks the pads of a world against its junctions.
void expect_pads(const World& w, const std::vector<world::junction::Junction>& junctions) {
  const MeshData m = scene::terrain::junctions(w);
  std::size_t v = 0, t = 0;
  for (const auto& j : junctions) {
    const float mat = j.paved ? 3.0f : 4.0f;
    const Vertex& c = m.vertices.at(v);
    EXPECT_EQ(c.position, (scene::mesh::Vec3{j.center.x, j.center.y, 0.16f}));
    EXPECT_EQ(c.color, (scene::mesh::Rgba{3, 0, 1000, mat}));
    const std::size_t n = j.outline.size();
    for (std::size_t i = 0; i < n; ++i) {
      const auto& o = j.outline[i];
      const Vertex* q = &m.vertices.at(v + 1 + 4 * i);
      EXPECT_EQ(q[0].color, (scene::mesh::Rgba{3, 0, 1000, mat}));
      EXPECT_EQ(q[1].position, q[0].position);
      EXPECT_EQ(q[1].color, (scene::mesh::Rgba{o.width - 1.6f, 0, o.width, mat}));
      EXPECT_EQ(q[2].position, (scene::mesh::Vec3{o.position.x, o.position.y, 0.16f}));
      EXPECT_EQ(q[2].color, (scene::mesh::Rgba{o.width, 0, o.width, mat}));
      EXPECT_FLOAT_EQ(q[3].position[0], o.position.x + 7 * o.normal.x);
      EXPECT_FLOAT_EQ(q[0].position[1], o.position.y - 1.6f * o.normal.y);
      EXPECT_EQ(q[3].color, (scene::mesh::Rgba{o.width + 7, 0, o.width, mat}));
      for (int k = 0; k < 4; ++k) EXPECT_EQ(q[k].normal, (scene::mesh::Vec3{0, 0, 1}));
      // The fan triangle, then the kerb strip only along an edge.
      const auto a = static_cast<uint32_t>(v + 1 + 4 * i);
      const auto b = static_cast<uint32_t>(v + 1 + 4 * ((i + 1) % n));
      EXPECT_EQ(m.indices.at(t), v);
      EXPECT_EQ(m.indices.at(t + 1), a);
      EXPECT_EQ(m.indices.at(t + 2), b);
      t += 3;
      if (o.on_arc) {
        EXPECT_EQ(m.indices.at(t), a + 1);
        EXPECT_EQ(m.indices.at(t + 11), b + 2);
        t += 12;
      }
    }
    v += 1 + 4 * n;
  }
  EXPECT_EQ(m.vertices.size(), v);
  EXPECT_EQ(m.indices.size(), t);
}

TEST(RoadJunctionPads, FourWayCrossing) {
  const World w = with_roads({new_line(RoadId::East, "e", {{-5500, -5000, 0}, {-4500, -5000, 0}}, 9),
                              new_line(RoadId::North, "n", {{-5000, -5500, 0}, {-5000, -4500, 0}}, 9)});
  const auto junctions = w.junctions();
  ASSERT_EQ(junctions.size(), 1u);
  const auto& outline = junctions[0].outline;
  const auto edges = std::count_if(outline.begin(), outline.end(), [](const auto& o) { return o.on_arc; });
  EXPECT_GT(edges, 0);
  EXPECT_LT(static_cast<std::size_t>(edges), outline.size());  // mouths carry no strip
  expect_pads(w, junctions);
}

TEST(RoadJunctionPads, RealWorld) {
  const World& w = world::built_for_tests();
  const auto junctions = w.junctions();
  ASSERT_FALSE(junctions.empty());
  expect_pads(w, junctions);
  EXPECT_TRUE(scene::terrain::junctions(World{}).vertices.empty());
}

// Twice the flat area of the triangles from index `from` to `to`.
double area(const MeshData& m, std::size_t from, std::size_t to) {
  double sum = 0;
  for (std::size_t t = from; t + 2 < to; t += 3) {
    const auto& a = m.vertices[m.indices[t]].position;
    const auto& b = m.vertices[m.indices[t + 1]].position;
    const auto& c = m.vertices[m.indices[t + 2]].position;
    sum += std::abs((double{b[0]} - a[0]) * (double{c[1]} - a[1]) -
                    (double{b[1]} - a[1]) * (double{c[0]} - a[0]));
  }
  return sum;
}

TEST(RoadRibbons, CoarsePiecesCoverTheGroundOfTheFineOnes) {
  // A bend between straights, cut by a chasm, paved in the west and dirt in the east.
  std::vector<Vector> bend;
  for (int i = 0; i <= 120; ++i) {
    const float x = -3000.0f + 50.0f * static_cast<float>(i);
    const float y = x < 0 ? 0 : 0.0004f * x * x;
    bend.push_back({x, y, 0});
  }
  const World tests = with_roads({new_line(RoadId::West, "", bend, 7.0f), straight(RoadId::North, 2000, 4, 90)},
                                 {Chasm{-1510, -100, -1400, 100, 30}});
  for (const World* w : {&tests, &world::built_for_tests()}) {
    const scene::terrain::RoadRibbons fine = scene::terrain::road_ribbons(*w, 1);
    const scene::terrain::RoadRibbons coarse = scene::terrain::road_ribbons(*w, 32);
    EXPECT_TRUE(fine.mesh.indices == scene::terrain::roads(*w).indices);
    EXPECT_EQ(fine.widest, coarse.widest);
    ASSERT_EQ(fine.piece_ends.size(), coarse.piece_ends.size());
    ASSERT_FALSE(fine.piece_ends.empty());
    EXPECT_EQ(fine.piece_ends.back(), fine.mesh.indices.size());
    EXPECT_EQ(coarse.piece_ends.back(), coarse.mesh.indices.size());
    EXPECT_LT(coarse.mesh.indices.size(), fine.mesh.indices.size() * 2 / 3);
    std::size_t f0 = 0, c0 = 0;
    for (std::size_t k = 0; k < fine.piece_ends.size(); ++k) {
      const std::size_t f1 = fine.piece_ends[k], c1 = coarse.piece_ends[k];
      ASSERT_GT(f1, f0) << k;
      ASSERT_GT(c1, c0) << k;
      ASSERT_LE(c1 - c0, f1 - f0) << k;
      // The same ground: the same area, give or take what the chords cut off the bends.
      const double fa = area(fine.mesh, f0, f1), ca = area(coarse.mesh, c0, c1);
      EXPECT_NEAR(ca, fa, 0.002 * fa) << k;
      // The ends of the pieces lie where the fine ones do.
      const auto& fe = fine.mesh.vertices[fine.mesh.indices[f1 - 2]].position;
      const auto& ce = coarse.mesh.vertices[coarse.mesh.indices[c1 - 2]].position;
      EXPECT_NEAR(ce[0], fe[0], 0.01f) << k;
      EXPECT_NEAR(ce[1], fe[1], 0.01f) << k;
      f0 = f1;
      c0 = c1;
    }
  }
  // Nothing of the coarse roads over the chasm either.
  const scene::terrain::RoadRibbons coarse = scene::terrain::road_ribbons(tests, 32);
  for (const Vertex& v : coarse.mesh.vertices) {
    EXPECT_FALSE(v.position[0] > -1509 && v.position[0] < -1401 && std::abs(v.position[1]) < 99);
  }
}

TEST(RoadRibbons, RealWorld) {
  // Every vertex lies on a ribbon of its road type, and none over the chasm.
  const World& w = world::built_for_tests();
  const MeshData m = scene::terrain::roads(w);
  ASSERT_FALSE(m.vertices.empty());
  ASSERT_EQ(m.indices.size() % 3, 0u);
  for (const uint32_t i : m.indices) ASSERT_LT(i, m.vertices.size());
  ASSERT_FALSE(w.chasms.empty());
  const Chasm& c = w.chasms[0];
  for (std::size_t t = 0; t < m.indices.size(); t += 3) {
    Vector centroid{};
    for (int k = 0; k < 3; ++k) {
      const auto& p = m.vertices[m.indices[t + k]].position;
      centroid += Vector{p[0], p[1], 0} / 3.0f;
    }
    // A triangle may only touch the rim of the chasm, never lie over its inside.
    const bool inside = centroid.x > c.min_x + 1 && centroid.x < c.max_x - 1 &&
                        centroid.y > c.min_y + 1 && centroid.y < c.max_y - 1;
    ASSERT_FALSE(inside) << "triangle " << t / 3;
  }
  for (const Vertex& v : m.vertices) {
    ASSERT_TRUE(v.color[3] == 3.0f || v.color[3] == 4.0f);
    ASSERT_EQ(v.position[2], 0.08f);
  }
}

}  // namespace

}  // namespace road_surfaces_test
