#include "world/junction.h"

#include <cmath>
#include <vector>

#include <gtest/gtest.h>

#include "roads/graph.h"
#include "world/world.h"

namespace junction_test {

namespace {

using vector::Vector;
using world::RoadId;
using world::RoadRecord;
using world::World;
using world::roads::new_line;

World with_roads(std::vector<RoadRecord> roads) {
  World w;
  for (RoadRecord& r : roads) w.roads.push_back(std::move(r));
  for (std::size_t i = 0; i < w.roads.size(); ++i) w.road_grid.insert(i, w.roads[i]);
  w.graph = wayweave::graph::RoadGraph::build(w.roads, w.road_grid, {20, 15, 40}, {});
  return w;
}

// Twice the signed area of the outline; positive for a counter-clockwise loop.
float signed_area2(const std::vector<world::junction::OutlinePoint>& outline) {
  float sum = 0;
  for (std::size_t i = 0; i < outline.size(); ++i) {
    const Vector a = outline[i].position, b = outline[(i + 1) % outline.size()].position;
    sum += a.x * b.y - a.y * b.x;
  }
  return sum;
}

std::size_t rounded(const world::junction::Junction& j) {
  std::size_t n = 0;
  for (const auto& f : j.fillets) n += f.radius > 0 ? 1 : 0;
  return n;
}

// The outline's shape rules: per arm two edge points, then seven points per rounded arc,
// one closed counter-clockwise loop of unit outward normals.
void expect_well_formed(const world::junction::Junction& j) {
  EXPECT_GE(j.arms.size(), 3u);
  EXPECT_EQ(j.outline.size(), 2 * j.arms.size() + 7 * rounded(j));
  EXPECT_GT(signed_area2(j.outline), 0.0f);
  for (const auto& p : j.outline) {
    EXPECT_NEAR(std::hypot(p.normal.x, p.normal.y), 1.0f, 1e-5f);
    EXPECT_EQ(p.normal.z, 0.0f);
  }
  for (std::size_t i = 1; i < j.arms.size(); ++i) EXPECT_LE(j.arms[i - 1].angle(), j.arms[i].angle());
  EXPECT_EQ(j.center.z, 0.0f);
}

TEST(WorldJunctions, FourWayCrossing) {
  const World w = with_roads({new_line(RoadId::East, "e", {{-5500, -5000, 0}, {-4500, -5000, 0}}, 9),
                              new_line(RoadId::North, "n", {{-5000, -5500, 0}, {-5000, -4500, 0}}, 9)});
  const auto junctions = w.junctions();
  ASSERT_EQ(junctions.size(), 1u);
  const auto& j = junctions[0];
  EXPECT_EQ(j.center, (Vector{-5000, -5000, 0}));
  EXPECT_EQ(j.node, 4u);  // after the four road ends
  ASSERT_EQ(j.arms.size(), 4u);
  ASSERT_EQ(j.fillets.size(), 4u);
  EXPECT_EQ(rounded(j), 4u);
  for (const auto& f : j.fillets) EXPECT_EQ(f.radius, 14.0f);
  EXPECT_EQ(j.outline.size(), 4u * 2 + 4u * 7);
  expect_well_formed(j);
  // Per arm: the right edge off the arc, the left edge and seven arc points on it.
  for (std::size_t a = 0; a < 4; ++a) {
    EXPECT_FALSE(j.outline[a * 9].on_arc);
    for (std::size_t k = 1; k < 9; ++k) EXPECT_TRUE(j.outline[a * 9 + k].on_arc);
  }
  EXPECT_TRUE(j.paved);
}

TEST(WorldJunctions, TJunctionLeavesTheThroughRoadsOwnCornerBare) {
  const World w = with_roads({new_line(RoadId::East, "e", {{-5500, -5000, 0}, {-4500, -5000, 0}}, 9),
                              new_line(RoadId::Link(0), "l", {{-5000, -4000, 0}, {-5000, -4995, 0}}, 5)});
  const auto junctions = w.junctions();
  ASSERT_EQ(junctions.size(), 1u);
  const auto& j = junctions[0];
  ASSERT_EQ(j.arms.size(), 3u);
  EXPECT_EQ(j.fillets.size(), 2u);
  for (const auto& f : j.fillets) {
    EXPECT_NE(j.arms[f.from].road, j.arms[f.to].road);
    EXPECT_GT(f.radius, 0.0f);
  }
  EXPECT_EQ(j.outline.size(), 3u * 2 + 2u * 7);
  expect_well_formed(j);
  EXPECT_TRUE(j.paved);  // the widest road, the 9 m one, is paved there
}

TEST(WorldJunctions, NarrowRoadsAndTheTownAreUnpaved) {
  const World narrow = with_roads({new_line(RoadId::Link(0), "a", {{-5500, -5000, 0}, {-4500, -5000, 0}}, 5),
                                   new_line(RoadId::Link(1), "b", {{-5000, -5500, 0}, {-5000, -4500, 0}}, 5)});
  ASSERT_EQ(narrow.junctions().size(), 1u);
  EXPECT_FALSE(narrow.junctions()[0].paved);
  // Without places every distance is measured from the origin, where the town is.
  const World town = with_roads({new_line(RoadId::East, "e", {{-500, 0, 0}, {500, 0, 0}}, 9),
                                 new_line(RoadId::North, "n", {{0, -500, 0}, {0, 500, 0}}, 9)});
  ASSERT_EQ(town.junctions().size(), 1u);
  EXPECT_FALSE(town.junctions()[0].paved);
}

TEST(WorldJunctions, BuiltWorldJunctionsAreWellFormed) {
  const World w = World::dovr();
  const auto junctions = w.junctions();
  ASSERT_GT(junctions.size(), 5u);
  const Vector ring_centre = w.place(world::place_kind::ring_road, 0).centre;
  bool runway = false, narrow = false, old_dirt = false;
  for (const auto& j : junctions) {
    SCOPED_TRACE(vector::to_string(j.center));
    expect_well_formed(j);
    EXPECT_GT(w.graph.degree(j.node), 2u);
    EXPECT_EQ(j.center, w.graph.nodes[j.node]);
    float widest = 0;
    for (const auto& arm : j.arms) widest = std::fmax(widest, arm.width);
    if (widest < 6) {
      narrow = true;
      EXPECT_FALSE(j.paved);  // only 5 m roads meet here
    }
    if (j.center == Vector{8000, -12000, 0}) {
      runway = true;
      EXPECT_TRUE(j.paved);  // the South Highway meets the Old Runway
    }
    // North-east of town, far from the Ring Road: the old dirt roads.
    if (j.center.x > -600 && j.center.y > -600 && vector::length(j.center) < 17000 &&
        vector::length(j.center - ring_centre) >= 3500) {
      old_dirt = true;
      EXPECT_FALSE(j.paved);
    }
  }
  EXPECT_TRUE(runway);
  EXPECT_TRUE(narrow);
  EXPECT_TRUE(old_dirt);
  // Computed afresh each time, with the same answer.
  EXPECT_EQ(w.junctions().size(), junctions.size());
}

}  // namespace

}  // namespace junction_test
