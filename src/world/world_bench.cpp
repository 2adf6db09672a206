/*
 * Measures the cost of building and cloning the desert, of height and surface queries, of road
 * lookups and of the junction list. All but the build benchmark share one world, made on first use
 * ahead of the timed loop, so its construction stays out of their figures. The two point queries
 * walk the same fixed scatter, one point per iteration, and start over at its end.
 */
#include <vector>

#include <benchmark/benchmark.h>

#include "world/world.h"

namespace world_bench {

namespace {

using vector::Vector;
using world::World;

const World& built() {
  static const World w = World::dovr();
  return w;
}

// A fixed scatter of query points over the whole desert, some on roads.
std::vector<Vector> query_points() {
  std::vector<Vector> points;
  // 55 x values by 69 y values give 3795 grid points; the road samples come on top.
  for (float x = -20000; x <= 20000; x += 731) {
    for (float y = -20000; y <= 20000; y += 587) points.push_back({x, y, 0});
  }
  const World& w = built();
  for (std::size_t i = 0; i < w.roads.size(); ++i) {
    const auto r = w.road_at(i);
    // The offset puts each sample about 3.6 m from the centreline point.
    for (float s = 0; s < r.length(); s += 997) points.push_back(r.point_at(s).position + Vector{3, 2, 0});
  }
  return points;
}

void BM_WorldDovr(benchmark::State& state) {
  for (auto _ : state) {
    // The world is also destroyed within the iteration, so the figure covers construction and
    // teardown.
    World w = World::dovr();
    benchmark::DoNotOptimize(w.roads.size());
  }
}
BENCHMARK(BM_WorldDovr)->Unit(benchmark::kMillisecond);

void BM_WorldClone(benchmark::State& state) {
  const World& w = built();
  for (auto _ : state) {
    World copy = w.clone();
    benchmark::DoNotOptimize(copy.roads.size());
  }
}
BENCHMARK(BM_WorldClone)->Unit(benchmark::kMicrosecond);

void BM_HeightAt(benchmark::State& state) {
  const World& w = built();
  const std::vector<Vector> points = query_points();
  std::size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(w.height_at(points[i]));
    i = i + 1 == points.size() ? 0 : i + 1;
  }
}
BENCHMARK(BM_HeightAt);

void BM_SurfaceAt(benchmark::State& state) {
  const World& w = built();
  const std::vector<Vector> points = query_points();
  std::size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(w.surface_at(points[i]));
    i = i + 1 == points.size() ? 0 : i + 1;
  }
}
BENCHMARK(BM_SurfaceAt);

void BM_RoadAt(benchmark::State& state) {
  const World& w = built();
  std::size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(w.road_at(i).width);
    i = i + 1 == w.roads.size() + 3 ? 0 : i + 1;  // a few beyond the list fall back to road 0
  }
}
BENCHMARK(BM_RoadAt);

void BM_Junctions(benchmark::State& state) {
  const World& w = built();
  for (auto _ : state) benchmark::DoNotOptimize(w.junctions().size());
}
BENCHMARK(BM_Junctions)->Unit(benchmark::kMicrosecond);

}  // namespace

}  // namespace world_bench
