#include <benchmark/benchmark.h>

#include "ribbons/mana.h"
#include "ribbons/test_streaks.h"

namespace ribbons_bench {

namespace {

using namespace wispgen::mana;

// The centre lines of a set of 64 streaks, curling halfway, at one moment.
void BM_StreakCentre64(benchmark::State& state) {
  const StreakParams p = sample_params(64, 0.8f, 0.3f);
  Streak streaks[64];
  for (uint32_t b = 0; b < 64; ++b) streaks[b] = Streak(24301, 0, p, b);
  float time = 0.0f;
  for (auto _ : state) {
    for (const Streak& s : streaks) benchmark::DoNotOptimize(s.centre(time, 1.0f, 0.5f));
    time += 1.0f / 60.0f;
  }
  state.SetItemsProcessed(state.iterations() * 64);
}
BENCHMARK(BM_StreakCentre64);

}  // namespace

}  // namespace ribbons_bench
