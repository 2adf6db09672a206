#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>

#include "rider/builtin.h"
#include "rider/portrait.h"
#include "vsplat/decode.h"

namespace portrait_bench {

namespace {

float height_of(const splats::Character& character) {
  float low = INFINITY, high = -INFINITY;
  for (const splats::Splat& s : character.splats) {
    low = std::min(low, s.position.y);
    high = std::max(high, s.position.y);
  }
  return high - low;
}

// One cast portrait as the user interface asks for it: reda at 256 pixels.
void BM_PortraitReda256(benchmark::State& state) {
  const auto character = vsplat::decode::decode(rider::builtin::find("reda")->bytes);
  const float height = height_of(*character);
  for (auto _ : state) {
    auto image = rider::portrait::render(*character, character->skeleton, height, 256);
    benchmark::DoNotOptimize(image);
  }
}
BENCHMARK(BM_PortraitReda256)->Unit(benchmark::kMillisecond);

// The same with the rider's file decoded first, as every portrait request does.
void BM_PortraitReda256FromFile(benchmark::State& state) {
  const auto& row = *rider::builtin::find("reda");
  for (auto _ : state) {
    const auto character = vsplat::decode::decode(row.bytes);
    auto image = rider::portrait::render(*character, character->skeleton, height_of(*character), 256);
    benchmark::DoNotOptimize(image);
  }
}
BENCHMARK(BM_PortraitReda256FromFile)->Unit(benchmark::kMillisecond);

}  // namespace

}  // namespace portrait_bench
