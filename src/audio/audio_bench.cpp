/*
 * Measures how many seconds of audio the engine handles per second of computing, for one-shot
 * sounds, a full device callback, an effect chain and FLAC decoding. The sound benchmarks share
 * banks loaded once by banks(). Benchmarks for single sounds are registered while static objects
 * are initialised, so the banks load before main and a failed load ends the program there.
 */
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "audio/system/sound_system.h"
#include "audio/track/player/decode.h"
#include "audio/track/player/effects.h"
#include "audio/track/player/voices.h"
#include "common/test_dir.h"
#include "songs/tool/songs_tool.h"

namespace audio_bench {

namespace {

using namespace audio;
using namespace std::chrono_literals;

struct NamedBank {
  std::string text;
  std::shared_ptr<DocumentBank> bank;
  std::vector<std::string> sounds;
};

// The static list lives on after the first call, which keeps the raw bank pointers given to the
// registered benchmarks valid while they run.
const std::vector<NamedBank>& banks() {
  static const std::vector<NamedBank> all = [] {
    std::vector<NamedBank> out;
    for (const char* text : {"sounds", "sfx"}) {
      auto loaded = track::tool::load_document(text);
      if (!loaded) std::abort();
      NamedBank b{text, nullptr, {}};
      for (const auto& item : loaded->document.sections.sounds.items) {
        if (bank::is_synthesisable(item.value)) b.sounds.push_back(item.name);
      }
      // Moves the document out, so the names have to be collected before this.
      b.bank = std::make_shared<DocumentBank>(std::make_shared<const track::SongDocument>(std::move(loaded->document)));
      out.push_back(std::move(b));
    }
    return out;
  }();
  return all;
}

// Builds and renders a 1 s one-shot to its end; the samples made.
std::size_t render_oneshot(const SoundBank& bank, const std::string& name) {
  auto v = voices::sound_oneshot(bank, name, 0, 1s, 0);
  // A sound that cannot be built yields 0 samples and therefore shows up with a factor of 0.
  if (!v) return 0;
  std::size_t n = 0;
  float x = 0, sink = 0;
  while (v->next(x)) {
    // Summing the samples gives the optimiser a result it must keep, so the rendering is not
    // dropped.
    sink += x;
    ++n;
  }
  benchmark::DoNotOptimize(sink);
  return n;
}

// CPU time of this thread, so that a loaded machine does not skew the factors.
double thread_seconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

// Every synthesised sound of the two effect texts as a 1 s one-shot: the real-time
// factor (audio seconds per second of rendering on one core) of the slowest sound and
// the median.
void BM_EverySoundOneShot(benchmark::State& state) {
  std::vector<double> factors;
  std::string slowest;
  for (auto _ : state) {
    factors.clear();
    double worst = 1e300;
    for (const NamedBank& b : banks()) {
      for (const std::string& name : b.sounds) {
        const double start = thread_seconds();
        std::size_t samples = 0;
        // Repeats each sound for at least 20 ms of CPU time, which steadies the figure for fast
        // ones. Ten full 1 s renders in 0.02 s make 441000 samples, a factor of 10 / 0.02 = 500.
        do {
          samples += render_oneshot(*b.bank, name);
        } while (thread_seconds() - start < 0.02);
        const double rtf = (static_cast<double>(samples) / 44100.0) / (thread_seconds() - start);
        factors.push_back(rtf);
        if (rtf < worst) {
          worst = rtf;
          slowest = b.text + ":" + name;
        }
      }
    }
  }
  // Ascending order puts the slowest sound first. With an even count the median is the upper of
  // the two middle values.
  std::sort(factors.begin(), factors.end());
  state.counters["sounds"] = static_cast<double>(factors.size());
  state.counters["slowest_rtf"] = factors.front();
  state.counters["median_rtf"] = factors[factors.size() / 2];
  state.SetLabel("slowest " + slowest);
}
// One iteration is enough, since the body repeats each sound itself.
BENCHMARK(BM_EverySoundOneShot)->Iterations(1)->Unit(benchmark::kMillisecond);

// One sound each, for a per-sound view.
void BM_SoundOneShot(benchmark::State& state, const SoundBank* bank, std::string name) {
  std::size_t samples = 0;
  for (auto _ : state) samples += render_oneshot(*bank, name);
  state.counters["rtf"] = benchmark::Counter(static_cast<double>(samples) / 44100.0, benchmark::Counter::kIsRate);
}

// The variable exists only to run the lambda at start-up, as names known only after loading cannot
// use the BENCHMARK macro.
const bool kRegistered = [] {
  for (const NamedBank& b : banks()) {
    for (const std::string& name : b.sounds) {
      benchmark::RegisterBenchmark(("BM_SoundOneShot/" + b.text + ":" + name).c_str(), BM_SoundOneShot,
                                   b.bank.get(), name)
          ->Unit(benchmark::kMicrosecond);
    }
  }
  return true;
}();

// One 8192-frame device callback with five sustained voices and ten one-shots playing.
void BM_Callback8192(benchmark::State& state) {
  auto device = std::make_unique<system::CaptureDevice>();
  // The system takes ownership of the device, so this plain pointer is kept to pull audio from it
  // and is valid only while the system holds the device.
  system::CaptureDevice* capture = device.get();
  auto sys = SoundSystem::with_device(std::move(device));
  // Index 1 is "sfx", following the load order in banks().
  const NamedBank& sfx = banks()[1];
  std::vector<synth::VoiceHandle> handles;
  for (const char* name : {"engine_core", "engine_roar", "engine_boost", "wind", "hiss"}) {
    auto v = voices::sound_sustained(*sfx.bank, name, 0);
    if (!v) {
      state.SkipWithError(v.error().message().c_str());
      return;
    }
    handles.push_back(std::move(v->second));
    sys->play(std::make_unique<synth::Voice>(std::move(v->first)));
  }
  for (std::size_t i = 0; i < 10; ++i) {
    // At 600 s the one-shots last for about 3500 callbacks of 0.17 s, so they keep sounding while
    // the loop is timed. The modulo reuses sounds if there are fewer than ten.
    auto v = voices::sound_oneshot(*sfx.bank, sfx.sounds[i % sfx.sounds.size()], 0, 600s, 0);
    sys->play(std::make_unique<synth::Voice>(std::move(*v)));
  }
  // Two floats per frame, for left and right.
  std::vector<float> buffer(2 * 8192);
  for (auto _ : state) {
    capture->pull_into(buffer.data(), 8192);
    benchmark::DoNotOptimize(buffer.data());
  }
  state.counters["rtf"] =
      benchmark::Counter(8192.0 / 48000.0 * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_Callback8192)->Unit(benchmark::kMillisecond);

// The effect chain of a busy layer over 32 beats at 120 bpm (16 s of stereo).
void BM_ApplyEffects32Beats(benchmark::State& state) {
  namespace fx = song::note::effect;
  const std::vector<song::Effect> effects{fx::Lowpass{3000},         fx::Echo{0.375f, 0.35f, 0.25f},
                                          fx::Reverb{0.6f, 0.7f, 0.3f, 0.02f}, fx::Eq{3, -2, 300, 3000},
                                          fx::Compressor{0.5f, 3, 0.005f, 0.1f}};
  std::vector<float> layer(2 * 16 * 44100);
  // Fills the layer with repeatable, noise-like values from -1 to 1: i = 1 gives 7919 % 2001 =
  // 1916, so 0.916.
  for (std::size_t i = 0; i < layer.size(); ++i) layer[i] = static_cast<float>((i * 7919) % 2001) / 1000.0f - 1.0f;
  for (auto _ : state) {
    // The effects change the buffer in place, so every iteration needs a fresh copy; the copying
    // is part of the measured time.
    std::vector<float> b = layer;
    effects::apply_effects(b, effects, 44100, nullptr);
    benchmark::DoNotOptimize(b.data());
  }
  state.counters["rtf"] = benchmark::Counter(16.0 * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ApplyEffects32Beats)->Unit(benchmark::kMillisecond);

// Decoding a 10 s stereo 48 kHz FLAC file to mono 44100 Hz.
void BM_DecodeFlac10s(benchmark::State& state) {
  const common::testing::TestDir dir("dovr-audio-bench");
  const std::filesystem::path file = dir / "10s.flac";
  const std::string make = "ffmpeg -v error -y -f lavfi -i 'sine=frequency=330:sample_rate=48000:duration=10' "
                           "-ac 2 '" + file.string() + "'";
  // The file is made before the timed loop. Without a working ffmpeg the benchmark is skipped with
  // a message and the others still run.
  if (std::system(make.c_str()) != 0) {
    state.SkipWithError("ffmpeg could not make the FLAC file");
    return;
  }
  for (auto _ : state) {
    auto s = decode::decode_file(file.string());
    if (!s) {
      state.SkipWithError(s.error().message().c_str());
      break;
    }
    benchmark::DoNotOptimize(s->data());
  }
  state.counters["rtf"] = benchmark::Counter(10.0 * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_DecodeFlac10s)->Unit(benchmark::kMillisecond);

}  // namespace

}  // namespace audio_bench
