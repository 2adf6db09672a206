// Nearest-road queries and route searches over a synthetic desert network of the world's
// size: about 40 wandering roads of 100-600 points in a 30 km square.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "roads/graph.h"
#include "roads/grid.h"
#include "roads/road.h"

namespace roads_bench {

namespace {

using wayweave::graph::GraphSettings;
using wayweave::graph::RoadGraph;
using wayweave::grid::RoadGrid;
using wayweave::road::Geometry;
using wayweave::road::RoadPoint;
using vector::Vector;

constexpr float kHalf = 15000.0f;  // the world spans -15 km .. 15 km
constexpr float kCell = 250.0f;
constexpr int32_t kRings = 48;
// The shared network and BM_GraphBuild both use these settings, so the timed build makes the same
// graph that the searches run on.
const GraphSettings kSettings{20.0f, 15.0f, 40.0f};

// A deterministic stream of values in [0, 1).
struct Lcg {
  // Seed and running state in one. Equal seeds repeat the same sequence, which keeps roads and
  // queries the same from run to run.
  uint32_t state;
  float next() {
    // Unsigned arithmetic wraps modulo 2^32, which is the modulus this generator relies on.
    state = state * 1664525u + 1013904223u;
    // The shift keeps the upper 24 bits, which a float holds exactly. Divided by 2^24 the largest
    // result is 16777215 / 16777216, so 1 is never returned.
    return static_cast<float>(state >> 8) / 16777216.0f;
  }
  float between(float lo, float hi) { return lo + next() * (hi - lo); }
};

std::vector<Geometry> make_roads() {
  Lcg g{20240611u};
  std::vector<Geometry> roads;
  for (int r = 0; r < 40; ++r) {
    // The product stays below 501 and is cut to 0..500, giving 100 to 600 points.
    const int count = 100 + static_cast<int>(g.next() * 501.0f);
    // Braced initialisers are evaluated left to right, so the draws for x, y and z come in a fixed
    // order. Plain function arguments would not promise that.
    Vector p{g.between(-kHalf, kHalf), g.between(-kHalf, kHalf), g.between(0.0f, 80.0f)};
    float heading = g.next() * 6.2831853f;
    std::vector<Vector> points{p};
    for (int i = 1; i < count; ++i) {
      // Each step bends the heading by at most 0.125 radians, so the road wanders without sharp
      // corners.
      heading += (g.next() - 0.5f) * 0.25f;
      const float stride = g.between(30.0f, 80.0f);
      Vector q{p.x + stride * std::cos(heading), p.y + stride * std::sin(heading), p.z + g.between(-1.0f, 1.0f)};
      // Turn back at the edge of the world.
      if (std::fabs(q.x) > kHalf || std::fabs(q.y) > kHalf) {
        heading += 3.1415927f;
        // The step is taken again from p, the last accepted point, with the same stride and the z
        // already drawn, so turning back uses up no extra random value.
        q = {p.x + stride * std::cos(heading), p.y + stride * std::sin(heading), q.z};
      }
      p = q;
      points.push_back(p);
    }
    roads.emplace_back(9.0f, std::move(points));
  }
  return roads;
}

struct Network {
  // Members are initialised in declaration order: the grid needs the roads and the graph needs
  // both, so these three must stay in this order.
  std::vector<Geometry> roads = make_roads();
  RoadGrid grid = RoadGrid::build(roads, kCell, kRings);
  RoadGraph graph = RoadGraph::build(roads, grid, kSettings, {});
  std::vector<Vector> anywhere;  // uniform over the world
  std::vector<Vector> near_road;  // within 150 m of a road point, as a rider would ask
  std::vector<RoadPoint> on_road;  // road points for searches and routes

  Network() {
    Lcg g{99u};
    for (int k = 0; k < 1024; ++k) {
      anywhere.push_back({g.between(-kHalf, kHalf), g.between(-kHalf, kHalf), 0.0f});
      // next() is below 1, so the scaled index stays below the size.
      const Geometry& road = roads[static_cast<std::size_t>(g.next() * static_cast<float>(roads.size()))];
      const Vector at = road.points[static_cast<std::size_t>(g.next() * static_cast<float>(road.points.size()))];
      near_road.push_back({at.x + g.between(-150.0f, 150.0f), at.y + g.between(-150.0f, 150.0f), 0.0f});
    }
    // on_road[k] is the road point nearest to anywhere[k]; BM_GraphRoute relies on the two lists
    // sharing indices.
    for (const Vector& q : anywhere) on_road.push_back(*grid.nearest(roads, q));
  }
};

const Network& network() {
  // Built on the first call and then shared. The benchmarks call this before their loop, so the
  // construction is not timed.
  static const Network net;
  return net;
}

const std::vector<Vector>& queries(const Network& net, int64_t which) {
  return which == 0 ? net.near_road : net.anywhere;
}

void BM_GridNearest(benchmark::State& state) {
  const Network& net = network();
  const auto& qs = queries(net, state.range(0));
  std::size_t k = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(net.grid.nearest(net.roads, qs[k]));
    // Cycling through the queries spreads the measurement over many places instead of one.
    k = (k + 1) % qs.size();
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_GridNearest)->ArgName("anywhere")->Arg(0)->Arg(1);

// Runs the same queries as BM_GridNearest through the plain search over the road list, so the two
// timings can be set side by side.
void BM_LinearNearestRoad(benchmark::State& state) {
  const Network& net = network();
  const auto& qs = queries(net, state.range(0));
  std::size_t k = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(wayweave::road::nearest_road(net.roads, qs[k], &wayweave::road::all_roads));
    k = (k + 1) % qs.size();
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_LinearNearestRoad)->ArgName("anywhere")->Arg(0)->Arg(1);

void BM_GraphSearch(benchmark::State& state) {
  const Network& net = network();
  std::size_t k = 0;
  for (auto _ : state) {
    const RoadPoint& from = net.on_road[k];
    benchmark::DoNotOptimize(net.graph.search(from.road, from.station));
    k = (k + 1) % net.on_road.size();
  }
  // The graph's size is reported next to the time, since the cost of a search depends on it.
  state.counters["nodes"] = static_cast<double>(net.graph.nodes.size());
  state.counters["edges"] = static_cast<double>(net.graph.edges.size());
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_GraphSearch);

// As the world routes: nearest road points of both ends, the second end as the goal.
void BM_GraphRoute(benchmark::State& state) {
  const Network& net = network();
  const std::size_t n = net.on_road.size();
  std::size_t k = 0;
  for (auto _ : state) {
    // Start and goal always differ: j = k would need 6k + 3 to be a multiple of 1024, but it is
    // odd. For k = 0 the goal is 3, for k = 1 it is 10.
    const std::size_t j = (k * 7 + 3) % n;
    benchmark::DoNotOptimize(net.graph.route(net.roads, net.on_road[k], net.on_road[j], net.anywhere[j]));
    k = (k + 1) % n;
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_GraphRoute);

void BM_GraphBuild(benchmark::State& state) {
  const Network& net = network();
  for (auto _ : state) {
    // The grid is taken ready-made, so its cost is left out; destroying the temporary graph is
    // part of each iteration.
    benchmark::DoNotOptimize(RoadGraph::build(net.roads, net.grid, kSettings, {}));
  }
}
BENCHMARK(BM_GraphBuild)->Unit(benchmark::kMillisecond);

}  // namespace

}  // namespace roads_bench
