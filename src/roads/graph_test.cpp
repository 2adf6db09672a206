/*
 * Checks the road graph on small layouts whose stations, nodes and distances can be worked out by
 * hand. The helper tests call the static and free functions directly, the cut tests fill the
 * fields of an empty RoadGraph and run a single step on it, and the build and route tests go the
 * whole way from road geometry through the grid to a graph that is then searched or routed over.
 * Node and edge numbers are asserted literally, so the tests depend on the numbering: road ends
 * first, road by road, then crossings, and road pieces before joins.
 */
#include "roads/graph.h"

#include <cmath>
#include <limits>
#include <optional>
#include <queue>
#include <vector>

#include <gtest/gtest.h>

namespace graph_test {

namespace {

using wayweave::graph::Cut;
using wayweave::graph::EdgeKind;
using wayweave::graph::Frontier;
using wayweave::graph::GraphEdge;
using wayweave::graph::GraphSettings;
using wayweave::graph::JoinArea;
using wayweave::graph::RoadGraph;
using wayweave::grid::RoadGrid;
using wayweave::road::Geometry;
using wayweave::road::RoadPoint;
using vector::Vector;

constexpr float kInf = std::numeric_limits<float>::infinity();
// Snap 20, attach 15, step 40. The expected numbers below lean on these: crossings 18 apart share
// a node, and a stretch of 300 is filled in 8 steps of 37.5.
const GraphSettings kWorld{20.0f, 15.0f, 40.0f};

Geometry line(std::vector<Vector> points) { return Geometry(9.0f, std::move(points)); }

// The grid's cells hold (road, segment) indices, so the grid and the graph have to be built from
// the same road list.
RoadGraph build(const std::vector<Geometry>& roads, const std::vector<JoinArea>& joins = {}) {
  return RoadGraph::build(roads, RoadGrid::build(roads, 250.0f, 48), kWorld, joins);
}

// The point comes from a single geometry, so its index in the list is filled in here for route to
// use. The result is dereferenced unchecked, so the station must be one for which point_at yields
// a point.
RoadPoint on_road(const std::vector<Geometry>& roads, std::size_t r, float station) {
  RoadPoint p = *roads[r].point_at(station);
  p.road = r;
  return p;
}

void expect_polyline(const std::vector<Vector>& got, const std::vector<Vector>& want) {
  // The size check comes first because the loop indexes both lists by the length of `got`. A
  // failed ASSERT leaves only this helper; the calling test carries on.
  ASSERT_EQ(got.size(), want.size());
  for (std::size_t i = 0; i < got.size(); ++i) {
    EXPECT_NEAR(got[i].x, want[i].x, 1e-3f) << "point " << i;
    EXPECT_NEAR(got[i].y, want[i].y, 1e-3f) << "point " << i;
    EXPECT_NEAR(got[i].z, want[i].z, 1e-3f) << "point " << i;
  }
}

// Stations within a rounding error, nodes exactly.
void expect_cuts(const std::vector<Cut>& got, const std::vector<Cut>& want) {
  ASSERT_EQ(got.size(), want.size());
  for (std::size_t i = 0; i < got.size(); ++i) {
    EXPECT_NEAR(got[i].station, want[i].station, 1e-3f) << "cut " << i;
    EXPECT_EQ(got[i].node, want[i].node) << "cut " << i;
  }
}

// Points a + (j/n)(b - a) for j = 1 .. n.
void fill(std::vector<Vector>& out, Vector a, Vector b, int n) {
  // Starting at j = 1 leaves out `a`, which the list normally holds already as the end of the
  // previous stretch, so chained calls do not repeat the shared point.
  for (int j = 1; j <= n; ++j) {
    const float r = static_cast<float>(j) / static_cast<float>(n);
    out.push_back({a.x + r * (b.x - a.x), a.y + r * (b.y - a.y), a.z + r * (b.z - a.z)});
  }
}

TEST(RoadGraphHelpers, SegmentCrossing) {
  using Seg = std::pair<Vector, Vector>;
  struct Case {
    Seg a, b;
    std::optional<std::pair<float, float>> want;
  };
  // In the first case the segments meet at x = 2, which is 2/10 along a, and at y = 0, which is 1
  // of 4 up b, giving (0.2, 0.25). In the last case they do cross, but the cross product of their
  // directions is 0.001 * 0.0008 = 8e-7, so they count as parallel.
  const Case cases[] = {
      {{{0, 0, 0}, {10, 0, 0}}, {{2, -1, 0}, {2, 3, 0}}, std::pair{0.2f, 0.25f}},  // t along a, u along b
      {{{0, 0, 0}, {10, 0, 0}}, {{10, 0, 0}, {10, 5, 0}}, std::pair{1.0f, 0.0f}},  // ends touch
      {{{0, 0, 0}, {10, 0, 0}}, {{11, -1, 0}, {11, 1, 0}}, std::nullopt},         // beyond the end
      {{{0, 0, 0}, {10, 0, 0}}, {{0, 1, 0}, {10, 1, 0}}, std::nullopt},           // parallel
      {{{0, 0, 0}, {10, 0, 0}}, {{0, 0, 0}, {10, 0, 0}}, std::nullopt},           // collinear overlap
      {{{0, 0, 0}, {0.001f, 0, 0}}, {{0, -0.0004f, 0}, {0, 0.0004f, 0}}, std::nullopt},  // den below 1e-6
  };
  for (const Case& c : cases) {
    const auto got = wayweave::graph::segment_crossing(c.a, c.b);
    // Stops before the dereferences below if just one side has a value. The printed point, where
    // the second segment starts, tells which case failed.
    ASSERT_EQ(got.has_value(), c.want.has_value()) << c.b.first;
    if (got) {
      EXPECT_FLOAT_EQ(got->first, c.want->first);
      EXPECT_FLOAT_EQ(got->second, c.want->second);
    }
  }
}

TEST(RoadGraphHelpers, NodeAtSnapsToTheFirstCloseNode) {
  std::vector<Vector> nodes = {{0, 0, 0}, {30, 0, 0}};
  EXPECT_EQ(RoadGraph::node_at(nodes, {15, 0, 9}, 20.0f), 0u);  // both within snap: the first
  EXPECT_EQ(RoadGraph::node_at(nodes, {45, 0, 0}, 20.0f), 1u);
  EXPECT_EQ(RoadGraph::node_at(nodes, {50, 0, 7}, 20.0f), 2u);  // exactly snap away: a new node
  // The first two calls must leave the list alone; only the third adds a node, which keeps x and y
  // but drops the height of 7.
  ASSERT_EQ(nodes.size(), 3u);
  EXPECT_EQ(nodes[2], (Vector{50, 0, 0}));
}

TEST(RoadGraphHelpers, FrontierHeapOrder) {
  EXPECT_TRUE((Frontier{1, 5.0f}) < (Frontier{0, 3.0f}));  // cheaper is greater
  EXPECT_TRUE((Frontier{1, 3.0f}) < (Frontier{2, 3.0f}));  // equal cost: larger node is greater
  EXPECT_TRUE((Frontier{0, 0.0f}) < (Frontier{0, -0.0f}));  // total order: -0 is cheaper
  // In the total order a positive NaN ranks above infinity, so such an entry would leave the heap
  // after every entry with a real or infinite cost.
  EXPECT_TRUE((Frontier{9, std::nanf("")}) < (Frontier{0, kInf}));
  EXPECT_FALSE((Frontier{2, 3.0f}) < (Frontier{2, 3.0f}));
  EXPECT_EQ((Frontier{2, 3.0f}), (Frontier{2, 3.0f}));
  // Equality has to follow the same total order as the less-than above; otherwise two entries
  // could be equal and still ordered.
  EXPECT_FALSE((Frontier{2, 0.0f}) == (Frontier{2, -0.0f}));

  std::priority_queue<Frontier> heap;
  for (const Frontier f : {Frontier{1, 4.0f}, Frontier{3, 2.0f}, Frontier{0, 2.0f}, Frontier{5, 9.0f}, Frontier{4, 2.0f}}) {
    heap.push(f);
  }
  std::vector<std::size_t> order;
  // Three entries cost 2 and leave by falling node index, 4, 3, 0; node 1 at cost 4 and node 5 at
  // cost 9 follow.
  for (; !heap.empty(); heap.pop()) order.push_back(heap.top().node);
  EXPECT_EQ(order, (std::vector<std::size_t>{4, 3, 0, 1, 5}));
}

TEST(RoadGraphHelpers, ShortestDistanceAndReach) {
  // 0 -> 1 costs 10 directly, 3 through node 2; node 3 is cut off; node 1 names a missing node.
  const std::vector<std::vector<std::pair<std::size_t, float>>> weighted = {
      {{1, 10.0f}, {2, 1.0f}}, {{9, 1.0f}}, {{1, 2.0f}}, {{0, 1.0f}}};
  EXPECT_EQ(wayweave::graph::shortest_distance(weighted, 0, 0), 0.0f);
  EXPECT_EQ(wayweave::graph::shortest_distance(weighted, 0, 1), 3.0f);
  EXPECT_EQ(wayweave::graph::shortest_distance(weighted, 0, 3), kInf);
  // The way is 3 -> 0 -> 2 -> 1, so 1 + 1 + 2 = 4. Entries are one-way, which is why 3 reaches 0
  // while 0 cannot reach 3.
  EXPECT_EQ(wayweave::graph::shortest_distance(weighted, 3, 1), 4.0f);
  // Node 1 names 9 as a neighbour, but there are only four lists, so 9 counts as unreachable and
  // not as 3 + 1 = 4 away.
  EXPECT_EQ(wayweave::graph::shortest_distance(weighted, 0, 9), kInf);

  const std::vector<std::vector<std::size_t>> plain = {{1}, {2, 7}, {}, {0}};
  // Neighbour 7 has no list of its own; it is passed over and the result still has one flag for
  // each of the four nodes.
  EXPECT_EQ(wayweave::graph::reachable_in(plain, 0), (std::vector<bool>{true, true, true, false}));
  EXPECT_EQ(wayweave::graph::reachable_in(plain, 3), (std::vector<bool>{true, true, true, true}));
  // A start beyond the lists reaches nothing, and the result keeps its full length.
  EXPECT_EQ(wayweave::graph::reachable_in(plain, 4), (std::vector<bool>{false, false, false, false}));
}

TEST(RoadGraphCuts, MergeCloseCutsAndSkipShortOrClosedPieces) {
  RoadGraph g;
  // The nodes stay at their default positions, since the length of a road piece comes from its
  // stations alone.
  g.nodes.resize(6);
  g.cuts = {
      {{50.0f, 2}, {0.0f, 0}, {50.6f, 2}, {100.0f, 1}, {100.4f, 3}, {200.0f, 5}, {300.0f, 5}},
      // Merging compares with the last kept cut, not the last seen one.
      {{0.0f, 0}, {0.6f, 0}, {1.2f, 0}, {40.0f, 4}},
      {{7.0f, 3}},
  };
  g.cut_roads_at_stations();
  // Station 50.6 falls into 50 because both lie on node 2. 100 and 100.4 are even closer but name
  // different nodes, so both stay, and 200 and 300 share node 5 but are too far apart to merge.
  EXPECT_EQ(g.cuts[0], (std::vector<Cut>{{0.0f, 0}, {50.0f, 2}, {100.0f, 1}, {100.4f, 3}, {200.0f, 5}, {300.0f, 5}}));
  // 0.6 merges into 0. 1.2 is just 0.6 past that dropped cut but 1.2 past the kept one, so it
  // stays.
  EXPECT_EQ(g.cuts[1], (std::vector<Cut>{{0.0f, 0}, {1.2f, 0}, {40.0f, 4}}));
  // Besides the short piece, 200 -> 300 on road 0 and 0 -> 1.2 on road 1 give no edge, as each
  // would start and end at the same node. Road 2 has a single cut and so no piece at all.
  ASSERT_EQ(g.edges.size(), 4u);
  const auto expect_piece = [&](std::size_t k, std::size_t road, float start, float end, std::size_t from,
                                std::size_t to) {
    SCOPED_TRACE(k);
    EXPECT_TRUE(g.edges[k].kind.is_road());
    EXPECT_EQ(g.edges[k].kind.road, road);
    EXPECT_EQ(g.edges[k].kind.start, start);
    EXPECT_EQ(g.edges[k].kind.end, end);
    EXPECT_EQ(g.edges[k].from, from);
    EXPECT_EQ(g.edges[k].to, to);
    EXPECT_EQ(g.edges[k].length, end - start);
  };
  expect_piece(0, 0, 0.0f, 50.0f, 0, 2);
  expect_piece(1, 0, 50.0f, 100.0f, 2, 1);
  expect_piece(2, 0, 100.4f, 200.0f, 3, 5);  // 100 -> 100.4 is too short
  expect_piece(3, 1, 1.2f, 40.0f, 0, 4);
}

TEST(RoadGraphCuts, BracketsAroundAStation) {
  RoadGraph g;
  g.cuts = {{{0.0f, 0}, {100.0f, 1}, {200.0f, 2}}, {}};
  EXPECT_EQ(g.brackets(0, 50.0f), (std::vector<Cut>{{0.0f, 0}, {100.0f, 1}}));
  // A station right on a cut is both at or before it and at or after it, so the same cut comes
  // back twice; callers must expect the repeat.
  EXPECT_EQ(g.brackets(0, 100.0f), (std::vector<Cut>{{100.0f, 1}, {100.0f, 1}}));
  EXPECT_EQ(g.brackets(0, 250.0f), (std::vector<Cut>{{200.0f, 2}}));
  EXPECT_EQ(g.brackets(0, -5.0f), (std::vector<Cut>{{0.0f, 0}}));
  EXPECT_TRUE(g.brackets(1, 10.0f).empty());
  // Road 2 is beyond the list and is answered like road 1, which has no cuts.
  EXPECT_TRUE(g.brackets(2, 10.0f).empty());
}

TEST(RoadGraphCuts, JoinInsideLinksEveryPairOfInnerNodes) {
  RoadGraph g;
  g.nodes = {{0, 0, 0}, {90, 0, 0}, {0, 30, 0}, {40, 0, 0}};
  g.join_inside({{0, 0, 0}, 50.0f});
  ASSERT_EQ(g.edges.size(), 3u);
  // Node 1 lies 90 from the centre, outside the radius of 50, so nodes 0, 2 and 3 pair up, lower
  // index first. The last join is the long side of a 30-40-50 triangle: the radius limits the
  // distance to the centre, not the length of a join.
  const std::pair<std::size_t, std::size_t> pairs[] = {{0, 2}, {0, 3}, {2, 3}};
  const float lengths[] = {30.0f, 40.0f, 50.0f};
  for (std::size_t k = 0; k < 3; ++k) {
    EXPECT_TRUE(g.edges[k].kind.is_join());
    EXPECT_EQ(g.edges[k].from, pairs[k].first);
    EXPECT_EQ(g.edges[k].to, pairs[k].second);
    EXPECT_EQ(g.edges[k].length, lengths[k]);
  }
}

// A road that ends `gap` metres beside another: attached below the attach distance.
TEST(RoadGraphBuild, RoadEndAttachesWithinReach) {
  struct Case {
    float gap;
    bool attached;
  };
  // 14.9 and 15 sit on either side of the limit: a gap equal to the attach distance no longer
  // attaches.
  for (const Case c : {Case{10.0f, true}, Case{14.9f, true}, Case{15.0f, false}, Case{20.0f, false}}) {
    SCOPED_TRACE(c.gap);
    const std::vector<Geometry> roads = {
        line({{0, 0, 0}, {250, 0, 0}, {500, 0, 0}, {750, 0, 0}, {1000, 0, 0}}),
        line({{500, c.gap, 0}, {500, 400, 0}}),
    };
    const RoadGraph g = build(roads);
    // Attaching adds no node. The side road's own end, node 2, is cut into the main road at
    // station 500 and keeps its position beside it.
    ASSERT_EQ(g.nodes.size(), 4u);
    EXPECT_EQ(g.nodes[2], (Vector{500, c.gap, 0}));
    const float rise = 400.0f - c.gap;
    EXPECT_EQ(g.cuts[1], (std::vector<Cut>{{0.0f, 2}, {rise, 3}}));
    if (c.attached) {
      EXPECT_EQ(g.cuts[0], (std::vector<Cut>{{0.0f, 0}, {500.0f, 2}, {1000.0f, 1}}));
      EXPECT_EQ(g.edges.size(), 3u);
      EXPECT_EQ(g.degree(2), 3u);
      EXPECT_EQ(g.roads_at(2), (std::vector<std::size_t>{0, 1}));  // through road and ending road once each
      // From station 100 it is 400 to the cut at 500, then the full side road. The gap itself
      // costs nothing: for a gap of 10 the sum is 400 + 390 = 790.
      EXPECT_EQ(g.search(0, 100.0f).cost[3], 400.0f + rise);
    } else {
      EXPECT_EQ(g.cuts[0], (std::vector<Cut>{{0.0f, 0}, {1000.0f, 1}}));
      EXPECT_EQ(g.edges.size(), 2u);
      EXPECT_EQ(g.degree(2), 1u);
      EXPECT_EQ(g.roads_at(2), (std::vector<std::size_t>{1}));
      // The other road stays out of reach.
      const auto s = g.search(0, 100.0f);
      for (const std::size_t n : {std::size_t{2}, std::size_t{3}}) {
        EXPECT_EQ(s.cost[n], kInf);
        EXPECT_FALSE(s.via[n].has_value());
      }
      // Route between the unconnected roads: just the two end points.
      const Vector goal{510, 200, 0};
      const auto path = g.route(roads, on_road(roads, 0, 100.0f), on_road(roads, 1, 150.0f), goal);
      expect_polyline(path, {{100, 0, 0}, goal});
    }
  }
}

TEST(RoadGraphBuild, CrossingsCloserThanSnapShareANode) {
  const std::vector<Geometry> roads = {
      line({{0, 0, 0}, {1000, 0, 0}}),
      line({{500, -300, 5}, {500, 300, 5}}),
      line({{518, -250, 0}, {518, 350, 0}}),
  };
  const RoadGraph g = build(roads);
  ASSERT_EQ(g.nodes.size(), 7u);  // six road ends and one crossing
  // The crossing at x = 518 is 18 from this one, below the snap of 20, so it reuses node 6. The
  // node lies at height 0 although road 1 runs at height 5.
  EXPECT_EQ(g.nodes[6], (Vector{500, 0, 0}));
  // Both stations stay, being 18 apart, but the piece between them would run from node 6 to itself
  // and is left out. Each road therefore gives two pieces, six in all, and each of them ends at
  // node 6.
  expect_cuts(g.cuts[0], {{0.0f, 0}, {500.0f, 6}, {518.0f, 6}, {1000.0f, 1}});
  expect_cuts(g.cuts[1], {{0.0f, 2}, {300.0f, 6}, {600.0f, 3}});
  expect_cuts(g.cuts[2], {{0.0f, 4}, {250.0f, 6}, {600.0f, 5}});
  ASSERT_EQ(g.edges.size(), 6u);
  for (const GraphEdge& e : g.edges) EXPECT_NE(e.from, e.to);
  EXPECT_EQ(g.degree(6), 6u);
  EXPECT_EQ(g.roads_at(6), (std::vector<std::size_t>{0, 1, 2}));
  EXPECT_EQ(g.degree(7), 0u);
  EXPECT_TRUE(g.roads_at(7).empty());
}

TEST(RoadGraphBuild, CrossingSeenInManyCellsMergesIntoOneCut) {
  // Both diagonals span 3 x 3 cells, so their crossing is met in nine cells.
  const std::vector<Geometry> roads = {
      line({{0, 0, 0}, {500, 500, 0}}),
      line({{0, 500, 0}, {500, 0, 0}}),
  };
  const RoadGraph g = build(roads);
  ASSERT_EQ(g.nodes.size(), 5u);
  EXPECT_NEAR(g.nodes[4].x, 250.0f, 1e-3f);
  EXPECT_NEAR(g.nodes[4].y, 250.0f, 1e-3f);
  for (const auto& cuts : g.cuts) {
    // The crossing is at about station 353.55 on both roads. Its nine sightings must merge into
    // one cut between the two road ends; any left over would raise this count.
    ASSERT_EQ(cuts.size(), 3u);
    EXPECT_EQ(cuts[1].node, 4u);
  }
  EXPECT_EQ(g.edges.size(), 4u);
  EXPECT_EQ(g.degree(4), 4u);
}

TEST(RoadGraphBuild, LoopsAndClosedRoads) {
  // A road crossing itself makes no node there.
  const std::vector<Geometry> loop = {line({{0, 0, 0}, {400, 0, 0}, {400, 400, 0}, {200, 400, 0}, {200, -200, 0}})};
  const RoadGraph a = build(loop);
  // The last segment crosses the first at (200, 0), yet only the two road ends become nodes, so
  // one piece covers the whole road and no path can turn off at the crossing.
  EXPECT_EQ(a.nodes.size(), 2u);
  EXPECT_EQ(a.edges.size(), 1u);

  // A closed road's two ends are one node, and its only piece would close on itself.
  const std::vector<Geometry> closed = {line({{0, 0, 0}, {400, 0, 0}, {400, 400, 0}, {0, 400, 0}, {0, 0, 0}})};
  const RoadGraph b = build(closed);
  EXPECT_EQ(b.nodes.size(), 1u);
  // The sides add up to 4 * 400 = 1600. Both cuts stay because they are far apart, even though
  // they name the same node.
  EXPECT_EQ(b.cuts[0], (std::vector<Cut>{{0.0f, 0}, {1600.0f, 0}}));
  EXPECT_TRUE(b.edges.empty());
  ASSERT_TRUE(b.settings.has_value());
  EXPECT_EQ(b.settings->step, 40.0f);
}

// Two side roads hanging off a main road at x = 200 and x = 800.
class RoadGraphRoute : public testing::Test {
 protected:
  // The side roads start 10 above the main road, within the attach distance of 15. Nodes 0 and 1
  // are the main road's ends, 2 and 3 the lower and upper end of the road at x = 200, and 4 and 5
  // those of the road at x = 800.
  std::vector<Geometry> roads = {
      line({{0, 0, 0}, {1000, 0, 0}}),
      line({{200, 10, 0}, {200, 400, 0}}),
      line({{800, 10, 0}, {800, 400, 0}}),
  };
  // Members are initialised in the order they are declared, so `g` must stay below `roads`, from
  // which it is built.
  RoadGraph g = build(roads);
};

TEST_F(RoadGraphRoute, SearchSeedsBothBracketsAndFollowsTheCheapestEdges) {
  ASSERT_EQ(g.nodes.size(), 6u);
  ASSERT_EQ(g.edges.size(), 5u);  // main road 0-2, 2-4, 4-1; side roads 2-3, 4-5
  // Road 1 is 390 long, so station 300 seeds its start, node 2, with 300 and its end, node 3, with
  // 390 - 300 = 90.
  const auto s = g.search(1, 300.0f);
  EXPECT_EQ(s.cost[2], 300.0f);
  EXPECT_EQ(s.entry[2], 0.0f);
  EXPECT_EQ(s.cost[3], 90.0f);
  EXPECT_EQ(s.entry[3], 390.0f);
  // 300 down to node 2, 600 along the main road to node 4, then 390 up the other side road.
  EXPECT_EQ(s.cost[5], 300.0f + 600.0f + 390.0f);
  EXPECT_EQ(s.via[5], std::optional<std::size_t>{4});
  EXPECT_FALSE(s.via[2].has_value());
  // Node 5 is no start node, so its entry is 0, while the 0 of node 2 is a real station. The
  // missing `via` of node 2 is what tells the two apart.
  EXPECT_EQ(s.entry[5], 0.0f);

  const auto walk = g.edges_to(s, 5);
  EXPECT_EQ(walk.origin, 2u);
  EXPECT_EQ(walk.steps, (std::vector<std::pair<std::size_t, std::size_t>>{{1, 4}, {4, 5}}));
  // Node 2 was seeded and has no `via`, so the walk stops where it begins.
  const auto none = g.edges_to(s, 2);
  EXPECT_EQ(none.origin, 2u);
  EXPECT_TRUE(none.steps.empty());
}

TEST_F(RoadGraphRoute, FollowsRoadPiecesInBothDirections) {
  const Vector goal{805, 300, 0};
  std::vector<Vector> want{{200, 310, 0}};
  // The number of steps is the length divided by the step of 40, rounded up: 300 / 40 = 7.5 gives
  // 8, and 600 / 40 gives exactly 15. The path goes from (200, 10) straight to (240, 0), because
  // the main road's point at station 200 is not added.
  fill(want, {200, 310, 0}, {200, 10, 0}, 8);  // down side road 1 to its start
  fill(want, {200, 0, 0}, {800, 0, 0}, 15);    // along the main road
  fill(want, {800, 10, 0}, {800, 310, 0}, 8);  // up side road 2
  want.push_back(goal);
  expect_polyline(g.route(roads, on_road(roads, 1, 300.0f), on_road(roads, 2, 300.0f), goal), want);

  const Vector back_goal{195, 300, 0};
  std::vector<Vector> back{{800, 310, 0}};
  fill(back, {800, 310, 0}, {800, 10, 0}, 8);
  fill(back, {800, 0, 0}, {200, 0, 0}, 15);  // the main road piece walked from its end
  fill(back, {200, 10, 0}, {200, 310, 0}, 8);
  back.push_back(back_goal);
  expect_polyline(g.route(roads, on_road(roads, 2, 300.0f), on_road(roads, 1, 300.0f), back_goal), back);
}

TEST_F(RoadGraphRoute, SameRoadWithoutCutBetweenSamplesAlongIt) {
  const Vector goal{300, 5, 0};
  std::vector<Vector> want{{100, 0, 0}};
  // Both stations lie between the cuts at 0 and 200, so the path stays on the road, and 80 / 40
  // gives exactly 2 steps.
  fill(want, {100, 0, 0}, {180, 0, 0}, 2);
  want.push_back(goal);
  expect_polyline(g.route(roads, on_road(roads, 0, 100.0f), on_road(roads, 0, 180.0f), goal), want);

  // Without settings (as before build) there is one point per piece.
  RoadGraph bare;
  // No settings means no step to divide by, so even a stretch of 800 gets only its end point.
  expect_polyline(bare.route(roads, on_road(roads, 0, 100.0f), on_road(roads, 0, 900.0f), goal),
                  {{100, 0, 0}, {900, 0, 0}, goal});
  // Without cuts, unknown roads give just the end points.
  RoadPoint nowhere = on_road(roads, 0, 50.0f);
  // The list has three roads, so index 9 names none of them; the route still starts at the given
  // position.
  nowhere.road = 9;
  expect_polyline(bare.route(roads, nowhere, on_road(roads, 1, 50.0f), goal), {{50, 0, 0}, goal});
}

// A U-shaped road whose arms a short road links: the shortcut beats the direct way.
TEST(RoadGraphRouteVia, ShortcutBeatsTheSameRoad) {
  const std::vector<Geometry> roads = {
      line({{0, 0, 0}, {1000, 0, 0}, {1000, 200, 0}, {0, 200, 0}}),
      line({{100, 0, 0}, {100, 200, 0}}),
  };
  const RoadGraph g = build(roads);
  // The U is 1000 + 200 + 1000 = 2200 long, and the short road ends on its second arm at 1000 +
  // 200 + 900 = 2100.
  expect_cuts(g.cuts[0], {{0.0f, 0}, {100.0f, 2}, {2100.0f, 3}, {2200.0f, 1}});
  const Vector goal{50, 210, 0};
  // Staying on the road from 50 to 2150 would take 2100; through the link it is 50 + 200 + 50 =
  // 300. At a step of 40 these stretches get 2, 5 and 2 points.
  std::vector<Vector> want{{50, 0, 0}};
  fill(want, {50, 0, 0}, {100, 0, 0}, 2);
  fill(want, {100, 0, 0}, {100, 200, 0}, 5);
  fill(want, {100, 200, 0}, {50, 200, 0}, 2);
  want.push_back(goal);
  expect_polyline(g.route(roads, on_road(roads, 0, 50.0f), on_road(roads, 0, 2150.0f), goal), want);
}

TEST(RoadGraphRouteVia, JoinAreaLinksRoadsStraight) {
  const std::vector<Geometry> roads = {
      line({{0, 0, 0}, {1000, 0, 0}}),
      line({{1100, 0, 0}, {2000, 0, 0}}),
  };
  // The facing ends, nodes 1 and 2, are each 50 from the centre and so inside the radius of 60;
  // the far ends are well outside.
  const RoadGraph g = build(roads, {JoinArea{{1050, 0, 0}, 60.0f}});
  ASSERT_EQ(g.edges.size(), 3u);
  EXPECT_TRUE(g.edges[2].kind.is_join());
  EXPECT_EQ(g.edges[2].from, 1u);
  EXPECT_EQ(g.edges[2].to, 2u);
  EXPECT_EQ(g.edges[2].length, 100.0f);
  // The join shows up in the adjacency next to the road piece, so a search can pass over it like
  // any other edge.
  EXPECT_EQ(g.adjacency[1], (std::vector<std::size_t>{0, 2}));
  // The join at node 1 belongs to no road and adds nothing here.
  EXPECT_TRUE(g.roads_at(1) == (std::vector<std::size_t>{0}));

  const Vector goal{1200, 3, 0};
  std::vector<Vector> want{{900, 0, 0}};
  fill(want, {900, 0, 0}, {1000, 0, 0}, 3);
  fill(want, {1000, 0, 0}, {1100, 0, 0}, 3);  // the join, filled straight
  fill(want, {1100, 0, 0}, {1200, 0, 0}, 3);
  want.push_back(goal);
  expect_polyline(g.route(roads, on_road(roads, 0, 900.0f), on_road(roads, 1, 100.0f), goal), want);
}

}  // namespace

}  // namespace graph_test
