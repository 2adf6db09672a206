#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include <fmt/format.h>

#include "authoring/part.h"
#include "authoring/part_file.h"
#include "authoring/part_shape.h"
#include "rider/builtin.h"
#include "vsplat/decode.h"

namespace {

// A one-unit tail of the default tube shape: 671 splats.
const char* const tail_text =
    "# Part\n## tail\n\n# Chains\n## tail\nparent pelvis\npoints -0.15 0.9 0 -1.15 0.9 0\nradius 0.03\n";

std::string twenty_chains() {
  std::string text = "# Part\n## fringe\nroot-blend 0.4\n\n# Chains\n";
  for (int i = 0; i < 20; ++i) {
    const float z = -0.19f + 0.02f * static_cast<float>(i);
    text += fmt::format("## strand_{}\nparent spine_05\npoints -0.1 1.45 {} -0.3 1.2 {} -0.35 0.9 {}\n"
                        "stiffness 60\ndamping 4\nradius 0.02 0.005\ncolor 0.6 0.2 0.1 0.3 0.1 0.05\ndensity 50\n",
                        i, z, z, z);
  }
  return text;
}

void BM_ComposeRider(benchmark::State& state) {
  const splats::Character rider = std::move(*vsplat::decode::decode(rider::builtin::find("reda")->bytes));
  const std::vector<dabframe::Part> parts{std::move(*dabframe::Part::from_text(tail_text, {}, {}))};
  for (auto _ : state) {
    auto composed = dabframe::compose(rider, parts);
    benchmark::DoNotOptimize(composed);
  }
  state.counters["splats"] = static_cast<double>(rider.splats.size() + parts[0].splats.size());
}
BENCHMARK(BM_ComposeRider)->Unit(benchmark::kMicrosecond);

void BM_ChainShapeTube(benchmark::State& state) {
  const dabframe::ChainShape tube;
  const std::vector<splats::Vector> points{{0, 0, 0}, {1, 0, 0}};
  for (auto _ : state) {
    auto splats = tube.generate(points);
    benchmark::DoNotOptimize(splats);
  }
}
BENCHMARK(BM_ChainShapeTube)->Unit(benchmark::kMicrosecond);

void BM_PartFromText(benchmark::State& state) {
  const std::string text = twenty_chains();
  for (auto _ : state) {
    auto part = dabframe::Part::from_text(text, {}, {});
    benchmark::DoNotOptimize(part);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_PartFromText)->Unit(benchmark::kMicrosecond);

}  // namespace
