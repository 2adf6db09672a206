// The game-thread time of a tick that switches program while the new one renders on a
// worker, and of the tick whose channel then starts.

#include <benchmark/benchmark.h>

#include "audio/front/audio.h"
#include "world/test_world.h"

namespace audio_front_bench {

namespace {

using namespace audio;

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

}  // namespace

}  // namespace audio_front_bench
