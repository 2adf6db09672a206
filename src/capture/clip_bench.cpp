// Encoding alone: 1280x720 frames and their sound through the Recorder into an MP4 file.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "capture/recorder.h"
#include "common/test_dir.h"

namespace clip_bench {

namespace {

constexpr uint32_t kWidth = 1280;
constexpr uint32_t kHeight = 720;
constexpr uint32_t kFrames = 60;  // two seconds at 30 fps

// 60 ticks a second at 2 ticks a frame gives 30 fps, and 44100 / 60 gives 735 sound samples per
// tick. The buffer and tick numbers below depend on these values.
reelcap::Format clip_format() {
  return {.width = kWidth,
          .height = kHeight,
          .tick_rate = 60,
          .ticks_per_frame = 2,
          .audio_rate = 44100,
          .video_bitrate = 16'000'000,
          .audio_bitrate = 192'000};
}

// Frames with detail that moves from one to the next, as a ride's would.
std::vector<std::vector<uint8_t>> frames() {
  std::vector<std::vector<uint8_t>> out(8, std::vector<uint8_t>(std::size_t{kWidth} * kHeight * 4));
  for (uint32_t f = 0; f < out.size(); ++f) {
    uint8_t* p = out[f].data();
    for (uint32_t y = 0; y < kHeight; ++y) {
      for (uint32_t x = 0; x < kWidth; ++x, p += 4) {
        // Each picture is the one before moved 6 pixels to the left: column 0 of picture 1 has the
        // u of column 6 in picture 0.
        const uint32_t u = x + 6 * f;
        p[0] = static_cast<uint8_t>(u ^ y);
        p[1] = static_cast<uint8_t>((u * y) >> 6);
        p[2] = static_cast<uint8_t>(y + (u >> 3));
        p[3] = 255;
      }
    }
  }
  return out;
}

void BM_RecorderEncode1280x720(benchmark::State& state) {
  // Static, so the pictures are built once even when the benchmark is run again with another
  // iteration count, and outside the timed loop.
  static const std::vector<std::vector<uint8_t>> pictures = frames();
  // One frame's sound: 2 ticks of 735 samples in 2 interleaved channels. i / 2 gives both channels
  // of a sample the same value.
  std::vector<float> tick_sound(2 * 735 * 2);
  for (std::size_t i = 0; i < tick_sound.size(); ++i) {
    tick_sound[i] = 0.2f * std::sin(static_cast<float>(i / 2) * 0.0627f);
  }
  const common::testing::TestDir dir("dovr-clip-bench");
  const std::filesystem::path path = dir / "clip.mp4";
  for (auto _ : state) {
    std::error_code ignored;
    std::filesystem::remove(path, ignored);
    auto recorder = reelcap::Recorder::start(path, clip_format());
    if (!recorder) {
      state.SkipWithError(recorder.error().message().c_str());
      break;
    }
    for (uint32_t i = 0; i < kFrames; ++i) {
      // Frames start at ticks 0, 2, up to 118, and the 8 pictures are used in turn.
      if (auto error = recorder->frame_blocking(2 * i, pictures[i % pictures.size()])) {
        state.SkipWithError(error->message().c_str());
        break;
      }
      recorder->audio(tick_sound);
    }
    // The clip ends at tick 120, one frame length after the last start.
    auto summary = recorder->finish(2 * kFrames);
    if (!summary) state.SkipWithError(summary.error().message().c_str());
  }
  state.counters["fps"] = benchmark::Counter(static_cast<double>(state.iterations()) * kFrames,
                                             benchmark::Counter::kIsRate);
}
// Wall time makes the fps counter include waiting for work done outside this thread.
BENCHMARK(BM_RecorderEncode1280x720)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

}  // namespace clip_bench
