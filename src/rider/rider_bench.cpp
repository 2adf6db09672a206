/*
 * Times the steps of loading and animating a rider separately: decoding and encoding its file,
 * parsing clips and rig texts, blending clips and stepping springs. Inputs are prepared before the
 * timed loops, so a loop holds just the work being measured. `rigged` builds the character and
 * springs shared by the spring and whole-tick benchmarks, which hand `simulate_all` a buffer of
 * local poses. The set-up relies on the named built-in riders and clips being present and valid.
 */
#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>
#include <string_view>

#include "rider/builtin.h"
#include "rider/clips.h"
#include "splats/animator.h"
#include "splats/clip.h"
#include "splats/rig_attach.h"
#include "vsplat/standard_skeleton.h"
#include "vsplat/decode.h"
#include "vsplat/encode.h"

namespace rider_bench {

namespace {

void BM_DecodeBuiltinRider(benchmark::State& state) {
  const auto& row = *rider::builtin::find("reda");
  for (auto _ : state) {
    // The result lives inside the loop, so freeing the decoded character is timed too.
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
  // The rate is based on the size of the built-in file, not on the size of the encoded output, so
  // it compares directly with the decode rate.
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
  // The order matters: walk is requested and advanced first, so that the request for run has a
  // clip to fade from.
  animator.request(bound, "walk");
  animator.update(1e9f);
  animator.request(bound, "run");
  for (auto _ : state) {
    animator.update(1.0f / 60);
    benchmark::DoNotOptimize(animator.poses().data());
  }
}
BENCHMARK(BM_AnimatorUpdateCrossFade)->Unit(benchmark::kMicrosecond);

// A built-in rider's character with its rig attached.
struct Rigged {
  splats::Character character;
  // Starts as a copy of the character's skeleton and is the one given to `attach_all`, while
  // `character.skeleton` stays as decoded. Springs run on this one; clips are bound to the other.
  splats::Skeleton skeleton;
  std::vector<splats::AttachedChain> springs;
};

// `key` must name a built-in rider that comes with a rig text.
Rigged rigged(const char* key) {
  const auto& row = *rider::builtin::find(key);
  Rigged r{std::move(*vsplat::decode::decode(row.bytes)), {}, {}};
  r.skeleton = r.character.skeleton;
  const auto rig = splats::Rig::parse(*row.rig);
  r.springs = std::move(*rig->attach_all(r.skeleton, r.character.splats, r.character.influences));
  return r;
}

// The chains and `locals` are not reset between iterations, so whatever one step leaves in them
// carries into the next, as it would over successive ticks.
void simulate_springs(benchmark::State& state, const char* key) {
  Rigged r = rigged(key);
  std::vector<splats::Pose> locals = r.skeleton.rest_locals();
  for (auto _ : state) {
    splats::springs::simulate_all(r.springs, r.skeleton, splats::Pose::identity(), locals, 1.0f / 60);
    benchmark::DoNotOptimize(locals.data());
  }
}

void BM_SimulateAllRedaCape(benchmark::State& state) { simulate_springs(state, "reda"); }
BENCHMARK(BM_SimulateAllRedaCape)->Unit(benchmark::kMicrosecond);

void BM_SimulateAllPipTail(benchmark::State& state) { simulate_springs(state, "pip"); }
BENCHMARK(BM_SimulateAllPipTail)->Unit(benchmark::kMicrosecond);

// One figure's tick: the body clip sampled, then its springs stepped on the posed body.
void BM_FigureTickRedaRunAndCape(benchmark::State& state) {
  Rigged r = rigged("reda");
  splats::ClipLibrary library;
  library.insert("run", std::move(*splats::clip::Clip::parse_glb(*rider::builtin::clip_file("run.glb"))), {});
  const splats::BoundLibrary bound = library.bind(r.character.skeleton);
  splats::Animator animator(r.character.skeleton);
  animator.in_place = true;
  animator.request(bound, "run");
  // Sized by the rigged skeleton, this must hold at least as many poses as the animator gives,
  // since the copy in the loop does not check. Entries past the copied ones are left alone by the
  // copy.
  std::vector<splats::Pose> locals = r.skeleton.rest_locals();
  for (auto _ : state) {
    animator.update(1.0f / 60);
    // The copy has to come before the springs, or they would step on the body pose of the tick
    // before.
    std::copy(animator.poses().begin(), animator.poses().end(), locals.begin());
    splats::springs::simulate_all(r.springs, r.skeleton, splats::Pose::identity(), locals, 1.0f / 60);
    benchmark::DoNotOptimize(locals.data());
  }
}
BENCHMARK(BM_FigureTickRedaRunAndCape)->Unit(benchmark::kMicrosecond);

// The text is only viewed, so it must stay alive for the whole run.
void rig_parse(benchmark::State& state, std::string_view text) {
  for (auto _ : state) {
    auto rig = splats::Rig::parse(text);
    benchmark::DoNotOptimize(rig);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
}

// The clip list goes through the same parser as a rider's rig, so both benchmarks share
// `rig_parse`.
void BM_RigParseClipList(benchmark::State& state) { rig_parse(state, rider::builtin::clip_list()); }
BENCHMARK(BM_RigParseClipList)->Unit(benchmark::kMicrosecond);

void BM_RigParseRedaCape(benchmark::State& state) { rig_parse(state, *rider::builtin::find("reda")->rig); }
BENCHMARK(BM_RigParseRedaCape)->Unit(benchmark::kMicrosecond);

}  // namespace

}  // namespace rider_bench
