#include "roads/grid.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <set>
#include <vector>

#include <gtest/gtest.h>

namespace grid_test {

namespace {

using wayweave::grid::CellKey;
using wayweave::grid::RoadGrid;
using wayweave::grid::Segment;
using wayweave::road::Geometry;
using wayweave::road::RoadPoint;
using vector::Vector;

constexpr int32_t kMax = std::numeric_limits<int32_t>::max();
constexpr int32_t kMin = std::numeric_limits<int32_t>::min();

// A deterministic stream of values in [0, 1).
struct Lcg {
  uint32_t state;
  float next() {
    state = state * 1664525u + 1013904223u;
    return static_cast<float>(state >> 8) / 16777216.0f;
  }
};

// Wandering roads inside a 3 km square, some of them crossing each other.
std::vector<Geometry> wandering_roads() {
  Lcg g{12345};
  std::vector<Geometry> roads;
  for (int r = 0; r < 12; ++r) {
    Vector p{g.next() * 3000.0f, g.next() * 3000.0f, g.next() * 50.0f};
    float heading = g.next() * 6.2831853f;
    const int count = 20 + static_cast<int>(g.next() * 40.0f);
    std::vector<Vector> points{p};
    for (int i = 1; i < count; ++i) {
      heading += (g.next() - 0.5f) * 0.8f;
      const float stride = 20.0f + g.next() * 120.0f;
      p = {p.x + stride * std::cos(heading), p.y + stride * std::sin(heading), p.z + (g.next() - 0.5f) * 4.0f};
      points.push_back(p);
    }
    roads.emplace_back(9.0f, std::move(points));
  }
  roads.emplace_back(5.0f, std::vector<Vector>{{1500.0f, 1500.0f, 0.0f}});  // one point: never a candidate
  return roads;
}

// Position, road and distance exactly; the station within rounding. At a polyline corner
// two segments tie, and the grid may meet the later one first: then its direction must be
// that of a segment at the same distance.
void expect_same_point(const std::vector<Geometry>& roads, const std::optional<RoadPoint>& grid,
                       const std::optional<RoadPoint>& scan, const Vector& q) {
  ASSERT_EQ(grid.has_value(), scan.has_value()) << q;
  if (!grid) return;
  ASSERT_EQ(grid->road, scan->road) << q;
  EXPECT_EQ(grid->position, scan->position) << q;
  if (grid->direction != scan->direction) {
    bool tie = false;
    const Geometry& road = roads[grid->road];
    for (std::size_t i = 0; i + 1 < road.points.size(); ++i) {
      const auto c = road.segment_point_with_ratio(i, q);
      tie = tie || (c->first.distance == grid->distance && c->first.direction == grid->direction);
    }
    EXPECT_TRUE(tie) << q;
  }
  EXPECT_EQ(grid->distance, scan->distance) << q;
  EXPECT_NEAR(grid->station, scan->station, 0.01f) << q;
}

TEST(RoadGridKey, FloorsAndSaturates) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    float v;
    int32_t cell;
  };
  const Case cases[] = {
      {0.0f, 0},     {249.9f, 0},     {250.0f, 1},  {-0.5f, -1},          {-250.0f, -1},
      {-250.5f, -2}, {nan, 0},        {1e30f, kMax}, {-1e30f, kMin},
      {std::numeric_limits<float>::infinity(), kMax},
  };
  for (const Case& c : cases) EXPECT_EQ(wayweave::grid::cell_coord(c.v, 250.0f), c.cell) << c.v;
  EXPECT_EQ(wayweave::grid::cell_key({-0.5f, 300.0f, 99.0f}, 250.0f), (CellKey{-1, 1}));
  EXPECT_EQ(RoadGrid(10.0f, 4).key({-0.5f, -10.0f, 0.0f}), (CellKey{-1, -1}));
}

TEST(RoadGridInsert, ListsSegmentInEveryCellOfItsBox) {
  RoadGrid grid(250.0f, 48);
  grid.insert(3, Geometry(1.0f, {{10.0f, 10.0f, 0.0f}, {700.0f, 300.0f, 0.0f}}));
  const auto cells = grid.cell_segments();
  const std::vector<CellKey> keys = {{0, 0}, {0, 1}, {1, 0}, {1, 1}, {2, 0}, {2, 1}};
  ASSERT_EQ(cells.size(), keys.size());
  for (std::size_t k = 0; k < keys.size(); ++k) {
    EXPECT_EQ(cells[k].first, keys[k]);
    EXPECT_EQ(cells[k].second, (std::vector<Segment>{{3, 0}}));
  }
}

TEST(RoadGridInsert, KeepsInsertionOrderAndSortsCells) {
  RoadGrid grid(100.0f, 2);
  // A backwards road with negative coordinates, then a second road sharing a cell.
  grid.insert(0, Geometry(1.0f, {{-50.0f, -150.0f, 0.0f}, {-250.0f, -150.0f, 0.0f}, {-250.0f, 30.0f, 0.0f}}));
  grid.insert(1, Geometry(1.0f, {{-210.0f, 10.0f, 0.0f}, {-220.0f, 20.0f, 0.0f}}));
  grid.insert(2, Geometry(1.0f, {{5.0f, 5.0f, 0.0f}}));  // fewer than two points: nothing
  const auto cells = grid.cell_segments();
  std::vector<CellKey> keys;
  for (const auto& [k, list] : cells) keys.push_back(k);
  const std::vector<CellKey> expected = {{-3, -2}, {-3, -1}, {-3, 0}, {-2, -2}, {-1, -2}};
  EXPECT_EQ(keys, expected);
  EXPECT_EQ(cells[0].second, (std::vector<Segment>{{0, 0}, {0, 1}}));
  EXPECT_EQ(cells[2].second, (std::vector<Segment>{{0, 1}, {1, 0}}));
}

TEST(RoadGridInsert, NanCoordinateGivesWayToTheOtherEnd) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  RoadGrid grid(100.0f, 2);
  grid.insert(0, Geometry(1.0f, {{nan, 150.0f, 0.0f}, {320.0f, nan, 0.0f}}));
  const auto cells = grid.cell_segments();
  ASSERT_EQ(cells.size(), 1u);
  EXPECT_EQ(cells[0].first, (CellKey{3, 1}));
}

TEST(RoadGridInsert, SaturatedCoordinatesStayInTheLastCell) {
  RoadGrid grid(100.0f, 2);
  grid.insert(0, Geometry(1.0f, {{1e30f, -1e30f, 0.0f}, {2e30f, -3e30f, 0.0f}}));
  const auto cells = grid.cell_segments();
  ASSERT_EQ(cells.size(), 1u);
  EXPECT_EQ(cells[0].first, (CellKey{kMax, kMin}));
  EXPECT_EQ(grid.segments_near({1e31f, -1e31f, 0.0f}), (std::vector<Segment>{{0, 0}}));
}

TEST(RoadGridRing, WalksTheEdgesCounterClockwise) {
  const RoadGrid grid(1.0f, 1);
  EXPECT_EQ(grid.ring({4, -7}, 0), (std::vector<CellKey>{{4, -7}}));
  const std::vector<CellKey> ring1 = {{3, -8}, {4, -8}, {5, -8}, {5, -7}, {5, -6}, {4, -6}, {3, -6}, {3, -7}};
  EXPECT_EQ(grid.ring({4, -7}, 1), ring1);
  EXPECT_TRUE(grid.ring({0, 0}, -1).empty());

  for (int u = 2; u <= 5; ++u) {
    const auto cells = grid.ring({10, 20}, u);
    ASSERT_EQ(cells.size(), static_cast<std::size_t>(8 * u));
    EXPECT_EQ(cells.front(), (CellKey{10 - u, 20 - u}));
    EXPECT_EQ(cells[2 * u], (CellKey{10 + u, 20 - u}));
    EXPECT_EQ(cells[4 * u], (CellKey{10 + u, 20 + u}));
    EXPECT_EQ(cells[6 * u], (CellKey{10 - u, 20 + u}));
    std::set<CellKey> distinct(cells.begin(), cells.end());
    EXPECT_EQ(distinct.size(), cells.size());
    for (const auto& [x, y] : cells) EXPECT_EQ(std::max(std::abs(x - 10), std::abs(y - 20)), u);
  }
}

TEST(RoadGridRing, LeavesOutCellsBeyondTheKeyRange) {
  const RoadGrid grid(1.0f, 1);
  const auto cells = grid.ring({kMax, kMin}, 1);
  const std::vector<CellKey> expected = {{kMax, kMin + 1}, {kMax - 1, kMin + 1}, {kMax - 1, kMin}};
  EXPECT_EQ(cells, expected);
}

TEST(RoadGridNear, ConcatenatesTheNineCellsXOuter) {
  RoadGrid grid(100.0f, 2);
  grid.insert(0, Geometry(1.0f, {{-50.0f, 150.0f, 0.0f}, {-40.0f, 160.0f, 0.0f}}));   // cell (-1, 1)
  grid.insert(1, Geometry(1.0f, {{150.0f, -50.0f, 0.0f}, {160.0f, -40.0f, 0.0f}}));   // cell (1, -1)
  grid.insert(2, Geometry(1.0f, {{-50.0f, -50.0f, 0.0f}, {-40.0f, -40.0f, 0.0f}}));   // cell (-1, -1)
  grid.insert(3, Geometry(1.0f, {{250.0f, 50.0f, 0.0f}, {260.0f, 60.0f, 0.0f}}));     // cell (2, 0): too far
  grid.insert(4, Geometry(1.0f, {{50.0f, 50.0f, 0.0f}, {60.0f, 60.0f, 0.0f}}));       // cell (0, 0)
  EXPECT_EQ(grid.segments_near({20.0f, 30.0f, 0.0f}), (std::vector<Segment>{{2, 0}, {0, 0}, {4, 0}, {1, 0}}));
  EXPECT_TRUE(grid.segments_near({1000.0f, 1000.0f, 0.0f}).empty());
}

// With a reach wider than the gaps between queries and roads, the grid answers what the
// linear scan answers; far queries fall back to the scan.
TEST(RoadGridNearest, EqualsTheLinearScan) {
  const std::vector<Geometry> roads = wandering_roads();
  struct Config {
    float cell_size;
    int32_t max_rings;
  };
  const Config configs[] = {{250.0f, 48}, {100.0f, 48}, {500.0f, 48}, {250.0f, -1}};
  for (const Config& config : configs) {
    SCOPED_TRACE(testing::Message() << "cell " << config.cell_size << " rings " << config.max_rings);
    const RoadGrid grid = RoadGrid::build(roads, config.cell_size, config.max_rings);
    Lcg g{777};
    for (int k = 0; k < 400; ++k) {
      const Vector q{-2000.0f + g.next() * 7000.0f, -2000.0f + g.next() * 7000.0f, 0.0f};
      expect_same_point(roads, grid.nearest(roads, q), wayweave::road::nearest_road(roads, q, &wayweave::road::all_roads),
                        q);
    }
    // Far outside every ring, and in the saturated corner of the key range.
    for (const Vector q : {Vector{60000.0f, -40000.0f, 0.0f}, Vector{1e30f, 1e30f, 0.0f}}) {
      expect_same_point(roads, grid.nearest(roads, q), wayweave::road::nearest_road(roads, q, &wayweave::road::all_roads),
                        q);
    }
  }
}

// The ring limit bounds the search: a road inside the reach wins over a closer one
// beyond it, and the scan only runs when the reach holds nothing.
TEST(RoadGridNearest, ReachEndsAtMaxRings) {
  const std::vector<Geometry> roads = {
      Geometry(1.0f, {{95.0f, 99.0f, 0.0f}, {99.0f, 99.0f, 0.0f}}),     // cell (0, 0), 123 m away
      Geometry(1.0f, {{10.0f, 101.0f, 0.0f}, {20.0f, 101.0f, 0.0f}}),  // cell (0, 1), 91 m away
  };
  const Vector q{10.0f, 10.0f, 0.0f};
  EXPECT_EQ(RoadGrid::build(roads, 100.0f, 0).nearest(roads, q)->road, 0u);
  EXPECT_EQ(RoadGrid::build(roads, 100.0f, 1).nearest(roads, q)->road, 1u);
  // Nothing in the query's cell: the scan answers.
  const Vector far{-150.0f, 10.0f, 0.0f};
  const auto scan = wayweave::road::nearest_road(roads, far, &wayweave::road::all_roads);
  expect_same_point(roads, RoadGrid::build(roads, 100.0f, 0).nearest(roads, far), scan, far);
}

TEST(RoadGridNearest, EmptyGridFallsBackToTheScan) {
  const std::vector<Geometry> roads = wandering_roads();
  const RoadGrid empty(250.0f, 48);
  const Vector q{1200.0f, 800.0f, 0.0f};
  const auto scan = wayweave::road::nearest_road(roads, q, &wayweave::road::all_roads);
  ASSERT_TRUE(scan);
  expect_same_point(roads, empty.nearest(roads, q), scan, q);

  const std::vector<Geometry> none;
  EXPECT_FALSE(empty.nearest(none, q));
  const std::vector<Geometry> single = {Geometry(1.0f, {{0.0f, 0.0f, 0.0f}})};
  EXPECT_FALSE(RoadGrid::build(single, 250.0f, 48).nearest(single, q));
}

// Two roads 135 m from the query: ring order picks the road on the right edge of ring 1,
// the scan (and the grid with the search off) picks the lower index.
TEST(RoadGridNearest, TiesGoToTheFirstMetInRingOrder) {
  const std::vector<Geometry> roads = {
      Geometry(1.0f, {{100.0f, 260.0f, 0.0f}, {150.0f, 260.0f, 0.0f}}),  // cell (0, 1): top edge
      Geometry(1.0f, {{260.0f, 100.0f, 0.0f}, {260.0f, 150.0f, 0.0f}}),  // cell (1, 0): right edge
  };
  const Vector q{125.0f, 125.0f, 0.0f};
  const auto grid_answer = RoadGrid::build(roads, 250.0f, 48).nearest(roads, q);
  ASSERT_TRUE(grid_answer);
  EXPECT_EQ(grid_answer->road, 1u);
  EXPECT_EQ(grid_answer->distance, 135.0f);
  EXPECT_EQ(RoadGrid::build(roads, 250.0f, -1).nearest(roads, q)->road, 0u);

  // In one cell the road inserted first wins.
  RoadGrid same_cell(1000.0f, 48);
  same_cell.insert(1, roads[1]);
  same_cell.insert(0, roads[0]);
  EXPECT_EQ(same_cell.nearest(roads, q)->road, 1u);
}

TEST(RoadGridNearest, SkipsRejectedAndUnknownRoads) {
  const std::vector<Geometry> roads = {
      Geometry(1.0f, {{0.0f, 10.0f, 0.0f}, {100.0f, 10.0f, 0.0f}}),
      Geometry(1.0f, {{0.0f, 50.0f, 0.0f}, {100.0f, 50.0f, 0.0f}}),
  };
  RoadGrid grid = RoadGrid::build(roads, 250.0f, 48);
  grid.insert(7, roads[0]);  // an index beyond the list
  grid.insert(0, Geometry(1.0f, {{0.0f, 0.0f, 0.0f}, {1.0f, 0.0f, 0.0f}, {2.0f, 0.0f, 0.0f}}));  // segment 1 missing
  const Vector q{40.0f, 0.0f, 0.0f};
  const auto all = grid.nearest(roads, q);
  ASSERT_TRUE(all);
  EXPECT_EQ(all->road, 0u);
  EXPECT_EQ(all->distance, 10.0f);

  const auto not_zero = [](std::size_t r) { return r != 0; };
  const auto filtered = grid.nearest(roads, q, not_zero);
  ASSERT_TRUE(filtered);
  EXPECT_EQ(filtered->road, 1u);
  EXPECT_EQ(filtered->distance, 50.0f);
  EXPECT_EQ(filtered->station, 40.0f);

  const auto nothing = [](std::size_t) { return false; };
  EXPECT_FALSE(grid.nearest(roads, q, nothing));
}

}  // namespace

}  // namespace grid_test
