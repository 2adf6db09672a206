// Construction of the one desert world from its constants.

#include <cmath>
#include <numbers>

#include "roads/curve.h"
#include "roads/graph.h"
#include "roads/grid.h"
#include "world/network.h"
#include "world/scenery.h"
#include "world/world.h"

namespace world {
namespace {

using wayweave::curve::FilletSettings;

constexpr FilletSettings kHighwayFillet{4000.0f, 0.02f, 100.0f};
constexpr FilletSettings kDirtTrackFillet{1500.0f, 0.02f, 100.0f};
constexpr wayweave::graph::GraphSettings kGraphSettings{20.0f, 15.0f, 40.0f};
// Radius of the join area around Last Pump. The four highways start 200 from its centre and the
// Dirt Track 400, so all five starts fall inside it.
constexpr float kJoinRadius = 500.0f;

// The order matters: the tests expect each place at the index equal to its kind, and outposts are
// appended after these ten. Jackal Den and Ring Road share a centre and differ in radius, 350
// against 3200.
std::vector<Place> named_places() {
  return {
      {"Crash Site", {-2500, -3500, 0}, 120, place_kind::crash_site, 0},
      {"Last Pump", {0, 0, 0}, 250, place_kind::last_pump, 0},
      {"North Highway", {0, 9000, 0}, 400, place_kind::north_highway, 0},
      {"The Gap", {-6000, 1000, 0}, 300, place_kind::the_gap, 0},
      {"Salt Flats", {-13000, 0, 0}, 3000, place_kind::salt_flats, 0},
      {"Old Sol's Observatory", {-18000, 3000, 0}, 200, place_kind::observatory, 0},
      {"Jackal Den", {16000, 9000, 0}, 350, place_kind::jackal_den, 0},
      {"Ring Road", {16000, 9000, 0}, 3200, place_kind::ring_road, 0},
      {"Bone Flats", {10000, -8500, 0}, 3000, place_kind::bone_flats, 0},
      {"Old Runway", {8000, -12000, 0}, 500, place_kind::old_runway, 0},
  };
}

// 97 points counter-clockwise around (16000, 9000), starting and ending at (13000, 9000).
std::vector<Vector> ring_points() {
  constexpr float pi = std::numbers::pi_v<float>;
  std::vector<Vector> points;
  points.reserve(97);
  for (int i = 0; i <= 96; ++i) {
    // Starting at pi puts point 0 on the west side, where the East Highway ends. A quarter of the
    // way, i = 24 gives 1.5 pi, the south point (16000, 6000).
    const float theta = static_cast<float>(i) / 96.0f * (2.0f * pi) + pi;
    points.push_back({16000.0f + 3000.0f * std::cos(theta), 9000.0f + 3000.0f * std::sin(theta), 0.0f});
  }
  return points;
}

// These take indices 0 to 6 in the world's road list, and links follow them. Roads that meet
// repeat the same coordinates: South ends at (8000, -12000), where the runway starts.
RoadList base_roads() {
  RoadList roads;
  roads.push_back(roads::new_line(RoadId::North, "North Highway",
                                  polyline({{0, 200}, {600, 5000}, {-400, 11000}, {300, 16000}}), 9.0f));
  roads.push_back(roads::new_line(RoadId::East, "East Highway",
                                  polyline({{200, 0}, {7000, 1500}, {11500, 5200}, {13000, 9000}}), 9.0f));
  roads.push_back(roads::new_line(RoadId::South, "South Highway",
                                  polyline({{0, -200}, {1200, -7000}, {8000, -12000}}), 9.0f));
  roads.push_back(roads::new_line(
      RoadId::West, "West Highway",
      polyline({{-200, 0}, {-6000, 1000}, {-7500, 1000}, {-12000, 500}, {-18000, 2800}}), 9.0f));
  roads.push_back(roads::new_line(RoadId::Ring, "Ring Road", ring_points(), 10.0f));
  roads.push_back(roads::new_line(RoadId::Runway, "Old Runway", polyline({{8000, -12000}, {16000, -12000}}), 30.0f));
  // Calls fillet directly because polyline() would apply the highway settings.
  roads.push_back(roads::new_line(
      RoadId::CrashTrack, "Dirt Track",
      wayweave::curve::fillet({{0, -400, 0}, {-1200, -1500, 0}, {-2400, -3400, 0}}, kDirtTrackFillet), 5.0f));
  return roads;
}

}  // namespace

std::vector<Vector> track(const std::vector<std::array<float, 2>>& points) {
  std::vector<Vector> out;
  out.reserve(points.size());
  for (const auto& [x, y] : points) out.push_back({x, y, 0.0f});
  return out;
}

// Corners are rounded with the highway settings; the first and last points stay exactly as given.
std::vector<Vector> polyline(const std::vector<std::array<float, 2>>& points) {
  return wayweave::curve::fillet(track(points), kHighwayFillet);
}

// Each stage reads what earlier ones stored in w, so the order is fixed: places and roads,
// outposts, links, road grid, graph, scenery, then the prop and dune grids.
World World::dovr() {
  World w;
  w.places = named_places();
  w.roads = base_roads();
  // Spans x from -7000 to -6520, cutting the West Highway where it runs along y = 1000. Both ramps
  // touch a rim and are centred on that line, y from 700 to 1300.
  w.chasms = {{-7000.0f, -3000.0f, -6520.0f, 5000.0f, 140.0f}};
  w.ramps = {
      {-6520.0f, 700.0f, -6480.0f, 1300.0f, {-1, 0, 0}},  // east rim, jumping west
      {-7040.0f, 700.0f, -7000.0f, 1300.0f, {1, 0, 0}},   // west rim, jumping east
  };

  const std::vector<std::pair<Place, Outpost>> outposts = network::outposts(w);
  for (const auto& [place, outpost] : outposts) {
    w.places.push_back(place);
    w.outposts.push_back(outpost);
  }
  for (RoadRecord& link : network::links(w, outposts)) w.roads.push_back(std::move(link));

  // The grid stores positions in w.roads, so the links must already be appended; reordering roads
  // afterwards would make the grid point at the wrong ones.
  wayweave::grid::RoadGrid grid(kRoadCell, kRoadRings);
  for (std::size_t i = 0; i < w.roads.size(); ++i) grid.insert(i, w.roads[i]);
  w.road_grid = std::move(grid);
  const wayweave::graph::JoinArea town{w.place(place_kind::last_pump, 0).centre, kJoinRadius};
  w.graph = wayweave::graph::RoadGraph::build(w.roads, w.road_grid, kGraphSettings, {town});

  // Results stay in locals until the last call on site, so w does not change while site is in use.
  const scenery::Site site = scenery::Site::survey(w);
  std::vector<Dune> dunes = site.dunes();
  auto [props, spans] = site.props(dunes);
  std::vector<Signpost> signposts = site.signposts();
  w.dunes = std::move(dunes);
  w.props = std::move(props);
  w.spans = std::move(spans);
  w.signposts = std::move(signposts);

  w.reindex();
  return w;
}

// Rebuilds both grids from empty. Entries are list positions, so adding, removing or reordering
// props or dunes calls for another reindex before the grids are queried.
void World::reindex() {
  prop_grid = SpatialGrid(kPropCell);
  for (std::size_t i = 0; i < props.size(); ++i) prop_grid.add(i, props[i].x, props[i].y, props[i].radius);
  prop_grid.count = props.size();
  dune_grid = SpatialGrid(kDuneCell);
  for (std::size_t i = 0; i < dunes.size(); ++i) {
    // The larger of a and b serves as the radius: 60 and 25 file the dune with 60.
    dune_grid.add(i, dunes[i].x, dunes[i].y, std::fmax(dunes[i].a, dunes[i].b));
  }
  dune_grid.count = dunes.size();
}

}  // namespace world
