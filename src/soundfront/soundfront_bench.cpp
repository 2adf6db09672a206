// The sound front's costs: each program's song rendered (CPU time against the song's
// length), the game-thread time of a tick that switches program, and the song mixer per
// second of output.

#include <benchmark/benchmark.h>

#include <ctime>

#include "audio/track/export/export.h"
#include "audio/track/mixer/master_mix.h"
#include "audio/track/player/prepared.h"
#include "soundfront/audio.h"
#include "world/test_world.h"

namespace {

using namespace audio;

double process_seconds() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

// Song seconds rendered per process CPU second ("x real time per core").
void BM_RenderProgram(benchmark::State& state) {
  const auto index = static_cast<std::uint8_t>(state.range(0));
  auto program = bank::Music::program(index);
  if (!program) {
    state.SkipWithError("program does not parse");
    return;
  }
  double cpu = 0, song_seconds = 0;
  for (auto _ : state) {
    const double t0 = process_seconds();
    auto mix = song_export::render_song_stereo(program->document, program->entry, program->base);
    cpu += process_seconds() - t0;
    if (!mix) {
      state.SkipWithError("render failed");
      return;
    }
    song_seconds += static_cast<double>(mix->size()) / 2.0 / 44100.0;
    benchmark::DoNotOptimize(mix->data());
  }
  state.SetLabel(bank::Music::name(index));
  state.counters["x_real_time_per_core"] = song_seconds / cpu;
  state.counters["cpu_s"] = benchmark::Counter(cpu, benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_RenderProgram)->DenseRange(0, 7)->Unit(benchmark::kMillisecond)->Iterations(2);

// One tick that switches program (the render runs on a worker): the game thread's time.
void BM_SwitchingUpdate(benchmark::State& state) {
  static const app::App title = app::App::create(app::Save{}, std::nullopt, world::built_for_tests().clone());
  app::App credits = app::App::create(app::Save{}, std::nullopt, world::built_for_tests().clone());
  credits.screen = app::Screen::Credits;
  auto device = std::make_unique<system::CaptureDevice>();
  Audio front = Audio::on(Speaker::live(std::move(*SoundSystem::with_device(std::move(device)))), title);
  const bool start_tick = state.range(0) == 1;
  bool flip = false;
  for (auto _ : state) {
    const app::App& target = flip ? title : credits;
    if (start_tick) {
      state.PauseTiming();
      front.update(target, app::kTickSeconds);
      front.output()->jukebox().settle();
      state.ResumeTiming();
      front.update(target, app::kTickSeconds);
    } else {
      front.update(target, app::kTickSeconds);
      state.PauseTiming();
      front.output()->jukebox().settle();
      front.update(target, app::kTickSeconds);
      state.ResumeTiming();
    }
    flip = !flip;
  }
}
// Arg 0: the tick that switches; 1: the tick whose channel starts from the rendered buffers.
BENCHMARK(BM_SwitchingUpdate)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond)->Iterations(8);

// The song mixer over seven layers: time per second of output (44100 frames).
void BM_MasterMixSecond(benchmark::State& state) {
  constexpr std::size_t kLayers = 7;
  std::vector<mix::MixerLayer> layers;
  for (std::size_t i = 0; i < kLayers; ++i) {
    std::vector<float> b(2 * 441000);
    for (std::size_t k = 0; k < b.size(); ++k) b[k] = static_cast<float>((k * (i + 3)) % 200) / 400.0f - 0.25f;
    layers.emplace_back(std::move(b), true, 0, 0);
  }
  const std::vector<float> volumes(kLayers, 0.5f), pans{-1, -0.5f, 0, 0.5f, 1, 0, 0}, cutoffs{0, 0, 2000, 0, 0, 0, 800};
  auto shared = mix::SharedMix::make(volumes, pans, cutoffs, 1.0f);
  mix::MasterMix m(std::move(layers), shared, 0, mix::LoopWindow{0, 441000}, false, 441000,
                   std::make_shared<mix::StingerBox>(), std::make_shared<mix::FollowerBox>());
  float sum = 0, s = 0;
  for (auto _ : state) {
    for (int i = 0; i < 2 * 44100; ++i) {
      m.next(s);
      sum += s;
    }
  }
  benchmark::DoNotOptimize(sum);
}
BENCHMARK(BM_MasterMixSecond)->Unit(benchmark::kMillisecond);

}  // namespace
