/*
 * Times one full build of the bike geometry: each iteration makes the body, front wheel and rear
 * wheel of kinds 0 to 2, nine meshes, reported in milliseconds.
 */
#include <benchmark/benchmark.h>

#include "scene/bikes/bikes.h"

namespace bikes_bench {

namespace {

void BM_BikeBuildAll(benchmark::State& state) {
  for (auto _ : state) {
    for (uint8_t kind = 0; kind < 3; ++kind) {
      auto b = scene::bikes::body(kind);
      auto front = scene::bikes::wheel(kind, false);
      auto rear = scene::bikes::wheel(kind, true);
      benchmark::DoNotOptimize(b);
      benchmark::DoNotOptimize(front);
      benchmark::DoNotOptimize(rear);
    }
  }
}
BENCHMARK(BM_BikeBuildAll)->Unit(benchmark::kMillisecond);

}  // namespace

}  // namespace bikes_bench
