#include <benchmark/benchmark.h>

#include "rider/builtin.h"
#include "vsplat/decode.h"
#include "vsplat/encode.h"

namespace {

void BM_DecodeBuiltinRider(benchmark::State& state) {
  const auto& row = *rider::builtin::find("reda");
  for (auto _ : state) {
    auto c = vsplat::decode::decode(row.bytes);
    benchmark::DoNotOptimize(c);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(row.bytes.size()));
}
BENCHMARK(BM_DecodeBuiltinRider)->Unit(benchmark::kMicrosecond);

void BM_EncodeBuiltinRider(benchmark::State& state) {
  const auto& row = *rider::builtin::find("reda");
  const auto character = vsplat::decode::decode(row.bytes);
  for (auto _ : state) {
    auto bytes = vsplat::encode::encode(*character);
    benchmark::DoNotOptimize(bytes);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(row.bytes.size()));
}
BENCHMARK(BM_EncodeBuiltinRider)->Unit(benchmark::kMicrosecond);

}  // namespace
