#pragma once
// The road network: nodes where roads cross, meet or end, road-piece edges between the
// nodes along each road, straight joins inside join areas, and the searches over it.

#include <cstddef>
#include <optional>
#include <utility>
#include <vector>

#include "math/vector.h"
#include "roads/grid.h"
#include "roads/road.h"

namespace wayweave::graph {

using vector::Vector;

struct GraphSettings {
  float snap = 0;    // positions closer than this share one node
  float attach = 0;  // a road end this close to another road is joined to it
  float step = 0;    // largest spacing of route points
};

// What an edge follows: a piece of road `road` from station `start` to `end`
// (start < end), or a straight join of two nodes.
struct EdgeKind {
  enum class Tag { road, join };
  Tag tag = Tag::join;
  std::size_t road = 0;  // road pieces only
  float start = 0;
  float end = 0;

  static EdgeKind road_piece(std::size_t road, float start, float end) {
    return {Tag::road, road, start, end};
  }
  static EdgeKind join() { return {}; }
  bool is_road() const { return tag == Tag::road; }
  bool is_join() const { return tag == Tag::join; }
};

struct GraphEdge {
  EdgeKind kind;
  std::size_t from = 0;  // node at `start`, or the first node of a join
  std::size_t to = 0;    // node at `end`, or the second node of a join
  float length = 0;      // end - start, or the flat distance of a join's nodes
};

// Every node closer than `radius` to `centre` is joined straight to every other such node.
struct JoinArea {
  Vector centre;
  float radius = 0;
};

// A heap entry. The smaller cost (total order) is the greater element, and of equal costs
// the larger node index, so a max-heap yields the cheapest, highest-numbered node first.
struct Frontier {
  std::size_t node = 0;
  float cost = 0;

  friend bool operator<(const Frontier& a, const Frontier& b);
  friend bool operator==(const Frontier& a, const Frontier& b);
};

// A node's place on a road.
struct Cut {
  float station = 0;
  std::size_t node = 0;
  friend bool operator==(const Cut&, const Cut&) = default;
};

// Search result, one entry per node.
struct Search {
  std::vector<float> cost;                      // +inf when unreached
  std::vector<std::optional<std::size_t>> via;  // edge through which the node was last improved
  std::vector<float> entry;                     // a start node's station on the start road, else 0
};

// A walk back along `via`: the node where it stopped and the (edge, node reached) steps
// from there to the asked node.
struct Walk {
  std::size_t origin = 0;
  std::vector<std::pair<std::size_t, std::size_t>> steps;
};

struct RoadGraph {
  std::vector<Vector> nodes;                        // z is always 0
  std::vector<GraphEdge> edges;                     // road pieces road by road, then joins
  std::vector<std::vector<Cut>> cuts;               // per road, sorted by station
  std::vector<std::vector<std::size_t>> adjacency;  // per node, edge indices in edge order
  std::optional<GraphSettings> settings;            // present after build

  static RoadGraph build(road::RoadList roads, const grid::RoadGrid& grid, GraphSettings settings,
                         const std::vector<JoinArea>& joins);
  // The first node closer than snap to p (flat), else a new node (p.x, p.y, 0).
  static std::size_t node_at(std::vector<Vector>& nodes, Vector p, float snap);
  // Sorts and merges each road's cuts and appends the road pieces between them.
  // Leaves `adjacency` as it is.
  void cut_roads_at_stations();
  // Appends a join between every pair of nodes inside the area. Leaves `adjacency` as it is.
  void join_inside(const JoinArea& area);

  // Edge ends at the node; 0 for a node beyond the list.
  std::size_t degree(std::size_t node) const;
  // The last cut at or before s, then the first cut at or after s; either may be missing.
  std::vector<Cut> brackets(std::size_t road, float s) const;
  // Shortest road distances from station s of a road to every node.
  Search search(std::size_t road, float s) const;
  Walk edges_to(const Search& search, std::size_t node) const;
  // A polyline from from.position to goal, along the roads and the graph.
  std::vector<Vector> route(road::RoadList roads, const road::RoadPoint& from,
                            const road::RoadPoint& to, Vector goal) const;
  // The roads of the road pieces at a node, ascending, without repeats.
  std::vector<std::size_t> roads_at(std::size_t node) const;
};

// Where two flat segments meet, ends included: (t along a, u along b); nothing for
// (near) parallel segments.
std::optional<std::pair<float, float>> segment_crossing(const std::pair<Vector, Vector>& a,
                                                        const std::pair<Vector, Vector>& b);
// Dijkstra over per-node (neighbour, weight) lists; +inf when `to` is unreachable.
float shortest_distance(const std::vector<std::vector<std::pair<std::size_t, float>>>& adjacency,
                        std::size_t from, std::size_t to);
// Breadth-first reach over per-node neighbour lists; one flag per node.
std::vector<bool> reachable_in(const std::vector<std::vector<std::size_t>>& adjacency, std::size_t start);

}  // namespace wayweave::graph
