#include <benchmark/benchmark.h>

#include <memory>

#include "rider/builtin.h"
#include "rider/clips.h"
#include "splats/animator.h"
#include "splats/clip.h"
#include "vsplat/standard_skeleton.h"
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

void BM_ParseGlbClip(benchmark::State& state) {
  const auto bytes = *rider::builtin::clip_file("run.glb");
  for (auto _ : state) {
    auto c = splats::clip::Clip::parse_glb(bytes);
    benchmark::DoNotOptimize(c);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(bytes.size()));
}
BENCHMARK(BM_ParseGlbClip)->Unit(benchmark::kMicrosecond);

// One figure's tick while walk fades into run: two clips sampled and blended.
void BM_AnimatorUpdateCrossFade(benchmark::State& state) {
  const splats::Skeleton skeleton = vsplat::skeleton::standard_skeleton();
  splats::ClipLibrary library;
  for (const char* name : {"walk", "run"}) {
    auto clip = splats::clip::Clip::parse_glb(*rider::builtin::clip_file(std::string(name) + ".glb"));
    library.insert(name, std::move(*clip), {1e9f, 1, splats::Playback::Loop});
  }
  const splats::BoundLibrary bound = library.bind(skeleton);
  splats::Animator animator(skeleton);
  animator.in_place = true;
  animator.request(bound, "walk");
  animator.update(1e9f);
  animator.request(bound, "run");
  for (auto _ : state) {
    animator.update(1.0f / 60);
    benchmark::DoNotOptimize(animator.poses().data());
  }
}
BENCHMARK(BM_AnimatorUpdateCrossFade)->Unit(benchmark::kMicrosecond);

}  // namespace
