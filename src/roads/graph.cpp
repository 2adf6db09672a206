/*
 * Turns a list of roads into an undirected graph and finds shortest paths along it. The builder
 * first collects places where roads end, attach or cross, merges nearby positions into shared
 * nodes, cuts each road into edges between its nodes, adds straight joins, and only then fills the
 * adjacency lists that the queries read. A search spreads costs outward from a station on a road,
 * a walk follows its back links to the start, and routing turns that walk into points. Two helpers
 * at the end work on plain adjacency lists instead.
 */
#include "roads/graph.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <deque>
#include <limits>
#include <queue>

#include "common/numeric.h"

namespace wayweave::graph {
namespace {

constexpr float kInf = std::numeric_limits<float>::infinity();

using Heap = std::priority_queue<Frontier>;

// A place where a road is to be cut, held by position until node_at gives it a node. The position
// need not lie on the road: an attached road's record carries the position of the other road's
// end.
struct CutRecord {
  std::size_t road;
  float station;
  Vector position;
};

// max(ceil(x), 1) as a saturated count.
uint64_t pieces(float x) { return std::max<uint64_t>(common::saturating_cast<uint64_t>(std::ceil(x)), 1); }

// Assumes n is one of the edge's ends; for any other n it returns e.from.
std::size_t other_end(const GraphEdge& e, std::size_t n) { return e.from == n ? e.to : e.from; }

// Points along road r from s0 toward s1 every `step` at most, without s0 itself.
void append_samples(road::RoadList roads, std::size_t r, float s0, float s1, float step,
                    std::vector<Vector>& out) {
  if (r >= roads.size()) return;
  const road::Geometry& road = roads[r];
  // For s0 = 10, s1 = 260 and step 100 this gives ceil(2.5) = 3 pieces, ending exactly at 260. An
  // infinite step gives one piece, and s1 below s0 walks the road backwards.
  const uint64_t n = pieces(std::fabs(s1 - s0) / step);
  for (uint64_t i = 1; i <= n; ++i) {
    const float ratio = static_cast<float>(i) / static_cast<float>(n);
    if (const auto p = road.point_at(s0 + ratio * (s1 - s0))) out.push_back(p->position);
  }
}

}  // namespace

// Reversed on cost, because std::priority_queue puts the largest element on top and the searches
// need the cheapest first. On equal costs the higher node number comes out first, which keeps the
// order repeatable.
bool operator<(const Frontier& a, const Frontier& b) {
  if (common::total_less(b.cost, a.cost)) return true;
  if (common::total_less(a.cost, b.cost)) return false;
  return a.node < b.node;
}

bool operator==(const Frontier& a, const Frontier& b) {
  return a.node == b.node && common::total_order_key(a.cost) == common::total_order_key(b.cost);
}

// Solves a.first + t·ra = b.first + u·rb with flat cross products. For a from (0, 0) to (10, 0)
// and b from (4, -5) to (4, 5), den is 100, t = 40 / 100 = 0.4 and u = 50 / 100 = 0.5. Touching at
// an endpoint counts as a crossing.
std::optional<std::pair<float, float>> segment_crossing(const std::pair<Vector, Vector>& a,
                                                        const std::pair<Vector, Vector>& b) {
  const float rax = a.second.x - a.first.x, ray = a.second.y - a.first.y;
  const float rbx = b.second.x - b.first.x, rby = b.second.y - b.first.y;
  const float wx = b.first.x - a.first.x, wy = b.first.y - a.first.y;
  const float den = rax * rby - ray * rbx;
  // Parallel segments have no single crossing, so even overlapping ones give nothing; the test
  // also keeps the divisions below away from zero.
  if (std::fabs(den) < 0.000001f) return std::nullopt;
  const float t = (wx * rby - wy * rbx) / den;
  const float u = (wx * ray - wy * rax) / den;
  if (t >= 0.0f && t <= 1.0f && u >= 0.0f && u <= 1.0f) return std::pair{t, u};
  return std::nullopt;
}

// Returns the first node closer than snap, not the nearest one, so the order in which positions
// arrive decides which of them merge.
std::size_t RoadGraph::node_at(std::vector<Vector>& nodes, Vector p, float snap) {
  for (std::size_t i = 0; i < nodes.size(); ++i) {
    if (road::flat_distance(nodes[i], p) < snap) return i;
  }
  // Nodes are flat: the height is dropped, and distances to them are measured in x and y.
  nodes.push_back({p.x, p.y, 0.0f});
  return nodes.size() - 1;
}

RoadGraph RoadGraph::build(road::RoadList roads, const grid::RoadGrid& grid, GraphSettings settings,
                           const std::vector<JoinArea>& joins) {
  std::vector<CutRecord> records;

  // Road ends, each attached to the roads that pass within `attach` of it.
  struct Candidate {
    std::size_t road;
    float distance;
    float station;
  };
  std::vector<Candidate> candidates;
  for (std::size_t i = 0; i < roads.size(); ++i) {
    const road::Geometry& road = roads[i];
    for (const float station : {0.0f, road.length()}) {
      const auto end = road.point_at(station);
      if (!end) continue;
      const Vector p = end->position;
      // Both ends cut their own road even when nothing is near, so the outer pieces of a road
      // reach its full length.
      records.push_back({i, station, p});
      candidates.clear();
      for (const auto& [o, m] : grid.segments_near(p)) {
        if (o == i || o >= roads.size()) continue;
        const auto c = roads[o].segment_point_with_ratio(m, p);
        // Written as a negated "less than" so that a NaN distance is rejected too.
        if (!c || !(c->first.distance < settings.attach)) continue;
        const float s = roads[o].station_at_ratio(m, c->second);
        // Several segments of one road can lie near the same end; only the closest is kept, giving
        // at most one attachment per road and end.
        const auto it = std::find_if(candidates.begin(), candidates.end(),
                                     [o = o](const Candidate& k) { return k.road == o; });
        if (it == candidates.end()) {
          candidates.push_back({o, c->first.distance, s});
        } else if (c->first.distance < it->distance) {
          *it = {o, c->first.distance, s};
        }
      }
      // Makes the record order independent of the order in which the grid lists its segments.
      std::sort(candidates.begin(), candidates.end(),
                [](const Candidate& a, const Candidate& b) { return a.road < b.road; });
      // Uses the end's position p rather than the nearest point on the other road, so with a
      // positive snap both roads get the same node and become connected.
      for (const Candidate& k : candidates) records.push_back({k.road, k.station, p});
    }
  }

  // Crossings of segments of different roads that share a cell.
  for (const auto& [key, list] : grid.cell_segments()) {
    for (std::size_t x = 0; x < list.size(); ++x) {
      const auto [ra, sa] = list[x];
      if (ra >= roads.size() || sa + 1 >= roads[ra].points.size()) continue;
      const road::Geometry& road_a = roads[ra];
      const Vector a0 = road_a.points[sa], a1 = road_a.points[sa + 1];
      // Starting at x + 1 tests each pair once per cell. A pair sharing several cells can still be
      // recorded again; the repeated cuts are merged in cut_roads_at_stations.
      for (std::size_t y = x + 1; y < list.size(); ++y) {
        const auto [rb, sb] = list[y];
        if (rb == ra || rb >= roads.size() || sb + 1 >= roads[rb].points.size()) continue;
        const road::Geometry& road_b = roads[rb];
        const auto tu = segment_crossing({a0, a1}, {road_b.points[sb], road_b.points[sb + 1]});
        if (!tu) continue;
        const auto [t, u] = *tu;
        const Vector point = {a0.x + t * (a1.x - a0.x), a0.y + t * (a1.y - a0.y), a0.z + t * (a1.z - a0.z)};
        // Both roads get the identical point, so their cuts resolve to one node even though their
        // stations differ.
        records.push_back({ra, road_a.station_at_ratio(sa, t), point});
        records.push_back({rb, road_b.station_at_ratio(sb, u), point});
      }
    }
  }

  RoadGraph graph;
  graph.cuts.resize(roads.size());
  // Road ends were recorded before crossings, so a crossing within snap of an end's node joins an
  // existing node instead of making its own.
  for (const CutRecord& rec : records) {
    const std::size_t node = node_at(graph.nodes, rec.position, settings.snap);
    if (rec.road < roads.size()) graph.cuts[rec.road].push_back({rec.station, node});
  }
  // Needs the node of every cut, and join_inside needs the full node list, so both run after the
  // loop above.
  graph.cut_roads_at_stations();
  for (const JoinArea& area : joins) graph.join_inside(area);

  // Must follow the last edge added. Each edge index is listed under both of its ends, which lets
  // searches travel it either way.
  graph.adjacency.resize(graph.nodes.size());
  for (std::size_t k = 0; k < graph.edges.size(); ++k) {
    const GraphEdge& e = graph.edges[k];
    if (e.from < graph.adjacency.size()) graph.adjacency[e.from].push_back(k);
    if (e.to < graph.adjacency.size()) graph.adjacency[e.to].push_back(k);
  }
  graph.settings = settings;
  return graph;
}

// Sorts each road's cuts and links neighbours. Cuts at 0 (node 0), 0.4 (node 0), 40 (node 3) and
// 100 (node 1) lose the one at 0.4 and give edges 0 to 40 and 40 to 100. The sorted lists stay in
// cuts, where brackets relies on their order.
void RoadGraph::cut_roads_at_stations() {
  for (std::size_t r = 0; r < cuts.size(); ++r) {
    std::vector<Cut>& list = cuts[r];
    if (list.size() < 2) continue;
    std::stable_sort(list.begin(), list.end(),
                     [](const Cut& a, const Cut& b) { return common::total_less(a.station, b.station); });
    std::vector<Cut> kept;
    kept.reserve(list.size());
    for (const Cut& c : list) {
      // Only a repeat of the same node within 1 of the last kept cut is dropped; a road that
      // returns to a node further along keeps both cuts.
      if (!kept.empty() && c.node == kept.back().node && c.station - kept.back().station < 1.0f) continue;
      kept.push_back(c);
    }
    list = std::move(kept);
    for (std::size_t k = 0; k + 1 < list.size(); ++k) {
      const Cut c1 = list[k], c2 = list[k + 1];
      // An edge needs two different nodes and a stretch longer than 0.5, so no edge leads from a
      // node back to itself.
      if (c1.node != c2.node && c2.station - c1.station > 0.5f) {
        edges.push_back({EdgeKind::road_piece(r, c1.station, c2.station), c1.node, c2.node,
                         c2.station - c1.station});
      }
    }
  }
}

// Links every pair of nodes strictly inside the area directly, so four nodes give six edges. The
// count grows with the square of the nodes inside.
void RoadGraph::join_inside(const JoinArea& area) {
  std::vector<std::size_t> inside;
  for (std::size_t n = 0; n < nodes.size(); ++n) {
    if (road::flat_distance(nodes[n], area.centre) < area.radius) inside.push_back(n);
  }
  for (std::size_t i = 0; i < inside.size(); ++i) {
    for (std::size_t j = i + 1; j < inside.size(); ++j) {
      const std::size_t a = inside[i], b = inside[j];
      edges.push_back({EdgeKind::join(), a, b, road::flat_distance(nodes[a], nodes[b])});
    }
  }
}

// Counts edges, not roads: a road running through the node normally adds two. An unknown node has
// degree 0.
std::size_t RoadGraph::degree(std::size_t node) const {
  return node < adjacency.size() ? adjacency[node].size() : 0;
}

// Finds the last cut at or before s and the first at or after it. With cuts at 0, 40 and 100, s =
// 60 gives 40 and 100, s = 120 gives only 100, and s = 40 gives the cut at 40 twice.
std::vector<Cut> RoadGraph::brackets(std::size_t road, float s) const {
  std::vector<Cut> out;
  if (road >= cuts.size() || cuts[road].empty()) return out;
  const std::vector<Cut>& list = cuts[road];
  const Cut* below = nullptr;
  const Cut* above = nullptr;
  for (const Cut& c : list) {
    if (c.station <= s) below = &c;
    if (!above && c.station >= s) above = &c;
  }
  if (below) out.push_back(*below);
  if (above) out.push_back(*above);
  return out;
}

// Dijkstra's algorithm seeded with the cuts on either side of s, each costing its distance along
// the road. Unreached nodes keep an infinite cost and no via edge.
Search RoadGraph::search(std::size_t road, float s) const {
  const std::size_t n = nodes.size();
  Search result{std::vector<float>(n, kInf), std::vector<std::optional<std::size_t>>(n),
                std::vector<float>(n, 0.0f)};
  Heap heap;
  for (const Cut& c : brackets(road, s)) {
    if (c.node >= n) continue;
    const float d = std::fabs(c.station - s);
    // Both cuts may belong to one node; the nearer one wins, and entry remembers at which station
    // the road is left.
    if (result.cost[c.node] > d) {
      result.cost[c.node] = d;
      result.entry[c.node] = c.station;
      heap.push({c.node, d});
    }
  }
  while (!heap.empty()) {
    const Frontier top = heap.top();
    heap.pop();
    // Improved nodes are pushed again rather than updated in the heap, so outdated, dearer entries
    // are skipped here.
    if (top.cost > result.cost[top.node]) continue;
    if (top.node >= adjacency.size()) continue;
    for (const std::size_t e : adjacency[top.node]) {
      if (e >= edges.size()) continue;
      const GraphEdge& edge = edges[e];
      const std::size_t o = other_end(edge, top.node);
      if (o >= n) continue;
      const float c = top.cost + edge.length;
      if (result.cost[o] > c) {
        result.cost[o] = c;
        result.via[o] = e;
        heap.push({o, c});
      }
    }
  }
  return result;
}

// Follows via edges back from node until one has none, which is the seed the path began at. Each
// step pairs an edge with the node it arrives at, and the final reverse puts them in travel order.
// An unreached node gives no steps and is its own origin.
Walk RoadGraph::edges_to(const Search& search, std::size_t node) const {
  Walk walk;
  std::size_t n = node;
  // The size limit ends the loop even if the via links formed a cycle.
  while (walk.steps.size() <= edges.size() && n < search.via.size() && search.via[n]) {
    const std::size_t e = *search.via[n];
    walk.steps.emplace_back(e, n);
    if (e >= edges.size()) break;
    n = other_end(edges[e], n);
  }
  std::reverse(walk.steps.begin(), walk.steps.end());
  walk.origin = n;
  return walk;
}

std::vector<Vector> RoadGraph::route(road::RoadList roads, const road::RoadPoint& from,
                                     const road::RoadPoint& to, Vector goal) const {
  const float step = settings ? settings->step : kInf;
  const Search found = search(from.road, from.station);

  enum class Mode { unrouted, direct, via_graph } mode = Mode::unrouted;
  float best = kInf;
  // On a shared road, driving straight along it is the cost to beat. From 20 to 180 costs 160, but
  // a cut at 150 reached for 100 gives 30 + 100 = 130 and wins.
  if (from.road == to.road) {
    mode = Mode::direct;
    best = std::fabs(from.station - to.station);
  }
  std::size_t goal_node = 0;
  float last_station = 0.0f;
  for (const Cut& c : brackets(to.road, to.station)) {
    const float cost = c.node < found.cost.size() ? found.cost[c.node] : kInf;
    const float v = std::fabs(c.station - to.station) + cost;
    // The finite test rules out unreached nodes, and the strict comparison keeps the direct way on
    // a tie.
    if (std::isfinite(v) && (mode == Mode::unrouted || v < best)) {
      mode = Mode::via_graph;
      goal_node = c.node;
      best = v;
      last_station = c.station;
    }
  }

  // The result starts at from.position and ends with goal in every mode; when no way is found,
  // those two points are all of it.
  std::vector<Vector> out{from.position};
  switch (mode) {
    case Mode::unrouted:
      break;
    case Mode::direct:
      append_samples(roads, to.road, from.station, to.station, step, out);
      break;
    case Mode::via_graph: {
      const Walk walk = edges_to(found, goal_node);
      // The station where the start road is left for the graph, taken from the seed node the walk
      // began at.
      const float m = walk.origin < found.entry.size() ? found.entry[walk.origin] : from.station;
      append_samples(roads, from.road, from.station, m, step, out);
      for (const auto& [e, n] : walk.steps) {
        if (e >= edges.size()) continue;
        const GraphEdge& edge = edges[e];
        if (edge.kind.is_join()) {
          // n is where the step arrives, so the other end is where it comes from; points run from
          // there to n, leaving out the first, which the path has already reached.
          const std::size_t a = other_end(edge, n);
          if (a >= nodes.size() || n >= nodes.size()) continue;
          const Vector pa = nodes[a], pn = nodes[n];
          const uint64_t k = pieces(road::flat_distance(pa, pn) / step);
          for (uint64_t j = 1; j <= k; ++j) {
            const float r = static_cast<float>(j) / static_cast<float>(k);
            out.push_back({pa.x + r * (pn.x - pa.x), pa.y + r * (pn.y - pa.y), pa.z + r * (pn.z - pa.z)});
          }
        } else if (n == edge.to) {
          // Arriving at edge.to means the piece is travelled with rising stations; the branch
          // below swaps start and end for the opposite direction.
          append_samples(roads, edge.kind.road, edge.kind.start, edge.kind.end, step, out);
        } else {
          append_samples(roads, edge.kind.road, edge.kind.end, edge.kind.start, step, out);
        }
      }
      append_samples(roads, to.road, last_station, to.station, step, out);
      break;
    }
  }
  out.push_back(goal);
  return out;
}

std::vector<std::size_t> RoadGraph::roads_at(std::size_t node) const {
  std::vector<std::size_t> out;
  if (node >= adjacency.size()) return out;
  for (const std::size_t e : adjacency[node]) {
    if (e < edges.size() && edges[e].kind.is_road()) out.push_back(edges[e].kind.road);
  }
  // A road with pieces on both sides of the node was added twice; unique removes only adjacent
  // repeats, hence the sort.
  std::sort(out.begin(), out.end());
  out.erase(std::unique(out.begin(), out.end()), out.end());
  return out;
}

// Dijkstra over directed, weighted lists, for weights that are not negative. An unreachable target
// gives infinity.
float shortest_distance(const std::vector<std::vector<std::pair<std::size_t, float>>>& adjacency,
                        std::size_t from, std::size_t to) {
  std::vector<float> cost(adjacency.size(), kInf);
  if (from < cost.size()) cost[from] = 0.0f;
  Heap heap;
  heap.push({from, 0.0f});
  while (!heap.empty()) {
    const Frontier top = heap.top();
    heap.pop();
    // The first time the target is popped its cost is final. This comes before the range check, so
    // from equal to to gives 0 even for an index outside the list.
    if (top.node == to) return top.cost;
    if (top.node >= cost.size() || top.cost > cost[top.node]) continue;
    for (const auto& [o, w] : adjacency[top.node]) {
      if (o >= cost.size()) continue;
      const float c = top.cost + w;
      if (cost[o] > c) {
        cost[o] = c;
        heap.push({o, c});
      }
    }
  }
  return kInf;
}

// Breadth-first search along the listed directions; a start outside the list gives all false.
std::vector<bool> reachable_in(const std::vector<std::vector<std::size_t>>& adjacency, std::size_t start) {
  std::vector<bool> seen(adjacency.size(), false);
  if (start >= adjacency.size()) return seen;
  std::deque<std::size_t> queue{start};
  seen[start] = true;
  while (!queue.empty()) {
    const std::size_t n = queue.front();
    queue.pop_front();
    for (const std::size_t o : adjacency[n]) {
      if (o < seen.size() && !seen[o]) {
        // Marked when queued rather than when taken out, so no node enters the queue twice and
        // cycles end.
        seen[o] = true;
        queue.push_back(o);
      }
    }
  }
  return seen;
}

}  // namespace wayweave::graph
