// Songs rendered whole (process CPU time against the song's length) and the real-time
// song mixer per second of output.

#include <benchmark/benchmark.h>

#include <ctime>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "audio/track/export/export.h"
#include "audio/track/mixer/master_mix.h"
#include "songs/track/format/source.h"
#include "songs/track/graph/placed_count.h"
#include "songs/track/graph/program.h"

namespace song_bench {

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
  static const char* kNames[] = {"title", "roam", "drive", "boss", "tense", "mystery", "finale", "ending"};
  auto program = track::SongProgram::from_sources(std::string(kNames[index]) + ".track", track::format::source::game_sources());
  if (!program) {
    state.SkipWithError("program does not parse");
    return;
  }
  // One render first, so that the process's first touches of fresh memory are not
  // counted against whichever program runs first.
  if (!song_export::render_song_stereo(program->document, program->entry, program->base)) {
    state.SkipWithError("render failed");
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
  state.SetLabel(kNames[index]);
  state.counters["x_real_time_per_core"] = song_seconds / cpu;
  state.counters["cpu_s"] = benchmark::Counter(cpu, benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_RenderProgram)->DenseRange(0, 7)->Unit(benchmark::kMillisecond)->Iterations(3);

// A song at a hundredth of the voice budget on one worker: four layers of two dr_pad notes
// 48 beats long at 120 bpm. Reports its voice seconds per CPU second and the CPU time the
// whole budget takes at that rate.
void BM_RenderVoiceBudget(benchmark::State& state) {
  std::string text = "# Imports\nsounds.track\n# Songs\n## voices\n@tempo 120\n";
  std::string layers;
  for (int k = 0; k < 4; ++k) {
    const std::string name = "v" + std::to_string(k);
    text += "@layer " + name + "\n";
    layers += "## " + name + "\n";
    for (int n = 0; n < 2; ++n) layers += "dr_pad " + std::to_string(n * 50) + " " + std::to_string(k * 3 + n) + " 48\n";
  }
  text += "# Layers\n" + layers;
  std::vector<std::pair<std::string, std::string>> sources;
  for (const auto& [name, body] : track::format::source::game_sources()) sources.emplace_back(name, body);
  sources.emplace_back("voices.track", text);
  auto program = track::SongProgram::from_sources("voices.track", sources);
  if (!program) {
    state.SkipWithError("program does not parse");
    return;
  }
  const track::TrackSections& sections = program->document.sections;
  const song::Song& song = *track::resolve_song(sections, "voices");
  track::song_layers::PlacementCounter counter(sections);
  const double voices = track::song_layers::voice_seconds(sections, song, counter.song(song),
                                                          track::song_layers::longest_release(sections));
  double cpu = 0;
  for (auto _ : state) {
    const double t0 = process_seconds();
    auto mix = song_export::render_song_stereo_with(program->document, "voices", program->base, true, 1);
    cpu += process_seconds() - t0;
    if (!mix) {
      state.SkipWithError("render failed");
      return;
    }
    benchmark::DoNotOptimize(mix->data());
  }
  const double per_render = cpu / static_cast<double>(state.iterations());
  state.counters["voice_s"] = voices;
  state.counters["voice_s_per_cpu_s"] = voices / per_render;
  state.counters["budget_cpu_s"] =
      per_render * static_cast<double>(track::song_layers::kMaxVoiceSeconds) / voices;
  state.counters["cpu_s"] = benchmark::Counter(cpu, benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_RenderVoiceBudget)->Unit(benchmark::kMillisecond)->Iterations(3);

// A song of 8,000 layers of one short note each, their starts spread over eight beats:
// the whole mix, process CPU time per render.
void BM_RenderManyLayers(benchmark::State& state) {
  constexpr std::size_t kLayers = 8000;
  std::string layers, text = "# Songs\n\n## many\n@tempo 120\n";
  for (std::size_t k = 0; k < kLayers; ++k) {
    const std::string name = "l" + std::to_string(k);
    text += "@layer " + name + "\n";
    layers += "\n## " + name + "\ntone " + std::to_string(static_cast<double>(k * 37 % 64) * 0.125) + " " +
              std::to_string(k % 24) + " 0.25\n";
  }
  text += "\n# Layers\n" + layers + "\n# Sounds\n\n## tone\nsine 1\n@attack 0.001\n@decay 0.1\n@volume 0.2\n";
  std::pair<std::string, std::string> source{"many.track", text};
  auto program = track::SongProgram::from_sources("many.track", std::span(&source, 1));
  if (!program) {
    state.SkipWithError("program does not parse");
    return;
  }
  double cpu = 0;
  for (auto _ : state) {
    const double t0 = process_seconds();
    auto mix = song_export::render_song_stereo(program->document, "many", program->base);
    cpu += process_seconds() - t0;
    if (!mix) {
      state.SkipWithError("render failed");
      return;
    }
    benchmark::DoNotOptimize(mix->data());
  }
  state.counters["cpu_s"] = benchmark::Counter(cpu, benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_RenderManyLayers)->Unit(benchmark::kMillisecond)->Iterations(3);

// The song mixer over seven layers: time per second of output (44100 frames).
void BM_MasterMixSecond(benchmark::State& state) {
  constexpr std::size_t kLayers = 7;
  std::vector<mix::MixerLayer> layers;
  for (std::size_t i = 0; i < kLayers; ++i) {
    std::vector<float> b(2 * 441000);
    for (std::size_t k = 0; k < b.size(); ++k) b[k] = static_cast<float>((k * (i + 3)) % 200) / 400.0f - 0.25f;
    layers.emplace_back(LayerBuffer(b), true, 0, 0);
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

}  // namespace song_bench
