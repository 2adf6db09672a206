/*
 * Builds the generated part of the road network in two passes over a world that already has its
 * base roads, named places and chasms. The first pass jitters one point per grid cell and keeps
 * those that pass the clearance test. The second gathers those outposts, fixed anchor points and
 * highway samples as hubs, and lays them out as nodes of a rough distance graph. It then walks the
 * hub pairs from nearest to farthest and adds a road where the graph's route is still too long.
 * Accepted roads feed back into the graph, the road list and the spatial grid, so the result
 * depends on order.
 */
#include "world/network.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "common/numeric.h"
#include "roads/curve.h"
#include "roads/graph.h"
#include "world/hash.h"
#include "world/world.h"

namespace world::network {
namespace {

// The order is a contract: a road's position here is its index into Sketch::stations and the local
// base array in links(), and the three index constants below must match it.
constexpr std::array<RoadId, 7> kBaseRoads{RoadId::North, RoadId::East,   RoadId::South,     RoadId::West,
                                           RoadId::Ring,  RoadId::Runway, RoadId::CrashTrack};
constexpr std::array<RoadId, 4> kHighways{RoadId::North, RoadId::East, RoadId::South, RoadId::West};
constexpr std::size_t kRing = 4, kRunway = 5, kCrashTrack = 6;

// Indexed by acceptance number. The trades in the names repeat in a cycle of six that matches
// kOutpostKinds[j % 6], so reordering either table alone would put, say, a fuel name on a market
// kind.
constexpr std::array<std::string_view, kMaxOutposts> kOutpostNames{
    "Dry Wells Fuel", "Rust Cross Market", "Kettle Mast",     "Blue Moon Motel",  "Redstone Quarry",
    "Tin Tower",      "Saltlick Fuel",     "Vulture Market",  "Signal Hill Mast", "Mirage Motel",
    "Bonepit Quarry", "Thirst Tower",      "Last Chance Fuel", "Scrap Bazaar",    "Hollow Mast",
    "Starlite Motel", "Ochre Quarry",      "Cistern Tower",   "Gasket Fuel",      "Dune Market",
    "Echo Mast",      "Palomino Motel",    "Flint Quarry",    "Rain Tower",       "Ember Fuel"};
constexpr std::array<uint8_t, 6> kOutpostKinds{0, 1, 2, 3, 4, 5};

constexpr float kNodeMerge = 20.0f;     // a point this close (3D, strictly) to a node is that node
constexpr float kOnRoad = 30.0f;        // a hub point this close to a base road sits on it
constexpr float kMaxLink = 16000.0f;    // hubs farther apart are never linked
constexpr float kMinLink = 2500.0f;     // named hubs at most this far apart are never linked
constexpr float kDetour = 1.35f;        // a sketch path this much longer than the gap is good enough
constexpr float kLongLink = 6000.0f;    // longer links are desert highways
constexpr float kDistinctAngle = 0.6f;  // radians between links leaving one node
constexpr float kLinkStep = 40.0f;      // point spacing of a planned link

using wayweave::road::flat_distance;

bool is_base(const RoadRecord& road) { return road.data.id.tag != RoadId::Tag::Link; }

// Ignores height and grows the box equally on all four sides, so corners stay square. A point
// exactly on the grown edge counts as outside.
bool strictly_inside_grown(const Chasm& c, Vector p, float grow) {
  return c.min_x - grow < p.x && p.x < c.max_x + grow && c.min_y - grow < p.y && p.y < c.max_y + grow;
}

}  // namespace

// The limit itself belongs to the lower class: 6000 m is still a 5 m wide track, and anything
// above it is 9 m wide.
LinkClass link_class(float d) {
  if (d > kLongLink) return {9.0f, "Desert Highway"};
  return {5.0f, "Dirt Track"};
}

// Place and road limits are inclusive, so a point exactly 900 m from a base road is refused, while
// the chasm limit is strict. Outposts and link roads are skipped, which lets the test give the
// same answer on a finished world as during generation.
bool outpost_allowed(const World& world, Vector candidate) {
  for (const Place& place : world.places) {
    if (place.kind == place_kind::outpost) continue;
    if (flat_distance(candidate, place.centre) <= place.radius + 1800.0f) return false;
  }
  for (const RoadRecord& road : world.roads.records()) {
    if (!is_base(road)) continue;
    const auto hit = road.nearest(candidate);
    if (hit && hit->distance <= 900.0f) return false;
  }
  for (const Chasm& chasm : world.chasms) {
    if (strictly_inside_grown(chasm, candidate, 1500.0f)) return false;
  }
  return true;
}

std::vector<std::pair<Place, Outpost>> outposts(const World& world) {
  std::vector<std::pair<Place, Outpost>> out;
  uint32_t s = 0;
  for (int i = 0; i < 5; ++i) {
    // The counter advances in the loop header, so a rejected cell still uses up its two draws. A
    // cell's jitter therefore depends only on its position: row 1, column 0 starts at s = 10 and
    // uses draws 11 and 12, whatever happened in row 0.
    for (int k = 0; k < 5; ++k, s += 2) {
      // Keeps the index j below within kOutpostNames.
      if (out.size() >= kMaxOutposts) continue;
      const float u1 = unit_hash(kOutpostSeed, s + 1), u2 = unit_hash(kOutpostSeed, s + 2);
      // The jitter covers the middle 70% of an 8000 m cell. Column 0 spans x from -18800 to -13200
      // and column 1 starts at -10800, so points in neighbouring columns stay at least 2400 m
      // apart.
      const float x = (static_cast<float>(k) + 0.15f + 0.7f * u1) * 8000.0f - 20000.0f;
      const float y = (static_cast<float>(i) + 0.15f + 0.7f * u2) * 8000.0f - 20000.0f;
      const Vector candidate{x, y, 0.0f};
      if (!outpost_allowed(world, candidate)) continue;
      // Numbers count accepted points, not cells, so names, place indices and kinds have no gaps.
      const auto j = static_cast<uint16_t>(out.size());
      out.push_back({Place{kOutpostNames[j], candidate, 150.0f, place_kind::outpost, j},
                     Outpost{place_kind::outpost, j, kOutpostKinds[j % 6]}});
    }
  }
  return out;
}

std::vector<Vector> anchors(const World& world, const std::vector<std::pair<RoadId, float>>& list) {
  std::vector<Vector> out;
  out.reserve(list.size());
  for (const auto& [id, station] : list) out.push_back(world.road(id).point_at(station).position);
  return out;
}

// The order of the hubs matters beyond this method, because links() breaks ties between equally
// long candidates by hub order. The world must already hold the base roads and the bone flats
// place.
std::vector<Hub> named_hubs(const World& world) {
  std::vector<Hub> hubs;
  auto add = [&](const std::vector<std::pair<RoadId, float>>& list) { hubs.push_back({anchors(world, list), false}); };
  add({{RoadId::North, 1500.0f}, {RoadId::East, 1500.0f}, {RoadId::South, 1500.0f}, {RoadId::West, 1500.0f}});
  add({{RoadId::CrashTrack, 1400.0f}, {RoadId::CrashTrack, world.road(RoadId::CrashTrack).length() - 300.0f}});
  add({{RoadId::North, 7200.0f}, {RoadId::North, 10500.0f}});
  add({{RoadId::West, 4800.0f}});
  add({{RoadId::West, 10500.0f}, {RoadId::West, 13500.0f}});
  add({{RoadId::West, 17800.0f}});
  std::vector<std::pair<RoadId, float>> ring;
  const float ring_length = world.road(RoadId::Ring).length();
  // Takes the midpoints of eight equal arcs, which avoids the seam where station 0 meets the full
  // length. On a ring of 16000 m the stations are 1000, 3000, and so on up to 15000.
  for (int i = 0; i < 8; ++i) ring.push_back({RoadId::Ring, static_cast<float>(2 * i + 1) / 16.0f * ring_length});
  add(ring);
  // The offset puts the point about 1749 m from the centre, outside the 1020 m radius that
  // Planner::forbidden keeps clear, so a link can end here.
  hubs.push_back({{world.place(place_kind::bone_flats, 0).centre + Vector{-1500.0f, 900.0f, 0.0f}}, false});
  add({{RoadId::Runway, 3800.0f}, {RoadId::Runway, 6600.0f}});
  return hubs;
}

// A merged point does not move the node it joins, and nodes are not removed, so an index stays
// valid for stations, links and hub lists.
std::size_t Sketch::node(Vector p) {
  for (std::size_t i = 0; i < nodes.size(); ++i) {
    if (vector::length(nodes[i] - p) < kNodeMerge) return i;
  }
  nodes.push_back(p);
  // Keeps directions parallel to nodes; links() indexes both with the same number.
  directions.emplace_back();
  return nodes.size() - 1;
}

// The graph is rebuilt on each call because links grows between calls. Neighbouring stations on a
// road become edges weighted by their difference: stations 0, 20 and 1000 give edges of 20 and
// 980.
float Sketch::distance(std::size_t a, std::size_t b) const {
  std::vector<std::vector<std::pair<std::size_t, float>>> adjacency(nodes.size());
  auto join = [&](std::size_t u, std::size_t v, float w) {
    if (u < adjacency.size()) adjacency[u].push_back({v, w});
    if (v < adjacency.size()) adjacency[v].push_back({u, w});
  };
  // Copied on purpose: the sort must not touch the stored list, which is filled in discovery
  // order. Without sorting, differences between neighbours could be negative.
  for (auto list : stations) {
    std::stable_sort(list.begin(), list.end(),
                     [](const auto& l, const auto& r) { return common::total_less(l.first, r.first); });
    for (std::size_t i = 0; i + 1 < list.size(); ++i) {
      join(list[i].second, list[i + 1].second, list[i + 1].first - list[i].first);
    }
  }
  for (const SketchLink& link : links) join(link.a, link.b, link.length);
  return wayweave::graph::shortest_distance(adjacency, a, b);
}

bool Planner::forbidden(Vector p) const {
  for (const Chasm& chasm : world->chasms) {
    if (strictly_inside_grown(chasm, p, 200.0f)) return true;
  }
  // Radii are horizontal and strict, measured from the first place of each kind, so a point
  // exactly 340 m from the den is allowed.
  const std::pair<uint16_t, float> keep_out[] = {
      {place_kind::jackal_den, 340.0f}, {place_kind::bone_flats, 1020.0f}, {place_kind::last_pump, 450.0f},
      {place_kind::observatory, 300.0f}, {place_kind::crash_site, 250.0f}};
  for (const auto& [kind, radius] : keep_out) {
    if (flat_distance(p, world->place(kind, 0).centre) < radius) return true;
  }
  return false;
}

// A greedy planner: a candidate is judged against the network as it stands at its turn and is not
// revisited. Any change to hub order, sorting or filters can therefore change later roads and
// their ids.
std::vector<RoadRecord> links(const World& world, const std::vector<std::pair<Place, Outpost>>& outposts) {
  // Hubs: the outposts, the named hubs, then sample points along the highways.
  std::vector<Hub> hubs;
  // Outposts are the hubs flagged to skip the minimum distance, so they can link to a neighbour
  // closer than 2500 m.
  for (const auto& [place, outpost] : outposts) hubs.push_back({{place.centre}, true});
  for (Hub& hub : named_hubs(world)) hubs.push_back(std::move(hub));
  for (const RoadId id : kHighways) {
    const roads::Road road = world.road(id);
    // Leaves at least 2000 m free before the highway's end. For 20000 m, 18000 / 3500 rounds down
    // to 5, giving samples at 3500 to 17500; a road shorter than 5500 m gives none.
    const int64_t n = std::max<int64_t>(
        common::saturating_cast<int64_t>(std::floor((road.length() - 2000.0f) / 3500.0f)), 0);
    for (int64_t j = 1; j <= n; ++j) {
      hubs.push_back({{road.point_at(3500.0f * static_cast<float>(j)).position}, false});
    }
  }

  // The sketch of the base network.
  Sketch sketch;
  sketch.stations.resize(kBaseRoads.size());
  std::array<roads::Road, kBaseRoads.size()> base;
  for (std::size_t r = 0; r < kBaseRoads.size(); ++r) base[r] = world.road(kBaseRoads[r]);
  // These five roads share one node at station 0, which is what joins them into a connected graph
  // at the pump.
  const std::size_t pump = sketch.node(world.place(place_kind::last_pump, 0).centre);
  for (const std::size_t r : {std::size_t{0}, std::size_t{1}, std::size_t{2}, std::size_t{3}, kCrashTrack}) {
    sketch.stations[r].push_back({0.0f, pump});
  }
  for (std::size_t r = 0; r < base.size(); ++r) {
    const float length = base[r].length();
    sketch.stations[r].push_back({length, sketch.node(base[r].point_at(length).position)});
  }
  // The ring is tied to the far end of the east road and the runway to that of the south road.
  // Without these two entries their station 0 would have no node.
  sketch.stations[kRing].push_back({0.0f, sketch.node(base[1].point_at(base[1].length()).position)});
  sketch.stations[kRunway].push_back({0.0f, sketch.node(base[2].point_at(base[2].length()).position)});
  std::vector<std::vector<std::size_t>> hub_nodes(hubs.size());
  for (std::size_t h = 0; h < hubs.size(); ++h) {
    for (const Vector& point : hubs[h].points) {
      const std::size_t v = sketch.node(point);
      hub_nodes[h].push_back(v);
      // A point near several base roads gets a station on each and so acts as a junction. An
      // outpost that passed outpost_allowed is over 900 m from them and gets none, so it depends
      // on links to be reached.
      for (std::size_t r = 0; r < base.size(); ++r) {
        const auto hit = base[r].record().nearest(point);
        if (hit && hit->distance < kOnRoad) sketch.stations[r].push_back({hit->station, v});
      }
    }
  }

  // Candidates: the closest node pair of every two hubs, nearest first.
  struct Candidate {
    std::size_t a, b;
    float d;
  };
  std::vector<Candidate> candidates;
  for (std::size_t ha = 0; ha < hubs.size(); ++ha) {
    for (std::size_t hb = ha + 1; hb < hubs.size(); ++hb) {
      std::optional<Candidate> best;
      for (const std::size_t na : hub_nodes[ha]) {
        for (const std::size_t nb : hub_nodes[hb]) {
          const float d = vector::length(sketch.nodes[nb] - sketch.nodes[na]);
          if (!best || d < best->d) best = Candidate{na, nb, d};
        }
      }
      // Pairs without an outpost must be more than 2500 m apart. Hubs that share a node have d =
      // 0; with an outpost they pass here, but the detour test drops them since 0 <= 0.
      if (best && best->d <= kMaxLink && (hubs[ha].outpost || hubs[hb].outpost || best->d > kMinLink)) {
        candidates.push_back(*best);
      }
    }
  }
  // Stability keeps equal distances in hub order, so ids and bends are repeatable.
  std::stable_sort(candidates.begin(), candidates.end(),
                   [](const Candidate& l, const Candidate& r) { return common::total_less(l.d, r.d); });

  // Planning.
  Planner planner{world.roads.records(), &world, wayweave::grid::RoadGrid(kRoadCell, kRoadRings)};
  // The grid stores indices into planner.roads, so both must be filled in the same order.
  for (std::size_t i = 0; i < planner.roads.size(); ++i) planner.grid.insert(i, planner.roads[i]);
  const std::size_t own = planner.roads.size();
  uint16_t n = 0;
  uint32_t c = 0;
  const auto forbidden = [&planner](Vector p) { return planner.forbidden(p); };
  for (const Candidate& cand : candidates) {
    // Measured afresh, so links accepted earlier count. For a gap of 4000 m, a route of up to 5400
    // m is good enough; an unreachable node gives infinity and goes on.
    const float e = sketch.distance(cand.a, cand.b);
    if (e <= kDetour * cand.d) continue;
    const Vector from = sketch.nodes[cand.a], to = sketch.nodes[cand.b];
    const float g = std::fmax(cand.d, 1.0f);
    const Vector dir = (to - from) / g;
    // Each end compares the direction leaving its own node, hence the negated vector at the far
    // end. Only accepted links are recorded there, not base roads.
    if (!wayweave::plan::distinct(sketch.directions[cand.a], dir, kDistinctAngle) ||
        !wayweave::plan::distinct(sketch.directions[cand.b], -dir, kDistinctAngle)) {
      continue;
    }
    const LinkClass kind = link_class(cand.d);
    const float b0 = 0.04f + 0.06f * unit_hash(kBendSeed, c + 1);
    const float sign = unit_hash(kBendSeed, c + 2) < 0.5f ? 1.0f : -1.0f;
    // Draws are used up only by candidates that reach this point, even if no road results. An
    // extra filter above would shift the bends of later candidates.
    c += 2;
    // Tries the drawn bend, then its mirror image, then a straight line, and keeps the first that
    // passes. With b0 = 0.07 and a negative sign the order is -0.07, 0.07, 0. If all three fail,
    // no id is used.
    for (const float bend : {sign * b0, -sign * b0, 0.0f}) {
      std::vector<Vector> points = wayweave::curve::sweep(from, to, bend, kLinkStep);
      if (!wayweave::plan::acceptable(points, kind.width, planner.roads, planner.grid, kPlanRules, forbidden)) {
        continue;
      }
      RoadRecord road = roads::new_line(RoadId::Link(n), kind.name, std::move(points), kind.width);
      // Stores the length along the curve, not the straight gap, so later detour tests see the
      // real travel distance.
      sketch.links.push_back({cand.a, cand.b, road.length()});
      // Must come before the push: size() is the index the road is about to get, and the move
      // below empties it.
      planner.grid.insert(planner.roads.size(), road);
      planner.roads.push_back(std::move(road));
      sketch.directions[cand.a].push_back(dir);
      sketch.directions[cand.b].push_back(-dir);
      ++n;
      break;
    }
  }
  // Returns only the roads added after the copied ones, moving them out since the planner is about
  // to be destroyed.
  return {std::make_move_iterator(planner.roads.begin() + static_cast<std::ptrdiff_t>(own)),
          std::make_move_iterator(planner.roads.end())};
}

}  // namespace world::network
