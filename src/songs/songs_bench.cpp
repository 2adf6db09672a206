#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "songs/song/layer.h"

namespace {

// A layer body of `notes` note lines: plain notes and notes with options, every fourth
// with pitch and volume curves, and a motif or subtrack placement with overrides every
// sixteen notes.
std::vector<std::string> generate_layer(std::size_t notes) {
  std::vector<std::string> lines{"@volume param intensity 0.8 @pan -0.2", "@effect echo 0.375 0.35 0.25",
                                 "@loop 64 skip 4"};
  lines.reserve(notes * 2);
  for (std::size_t i = 0; i < notes; ++i) {
    const std::string start = std::to_string(i / 4) + "." + std::to_string((i % 4) * 25);
    const std::string pitch = std::to_string(static_cast<int>(i % 24) - 12);
    switch (i % 4) {
      case 0:
        lines.push_back("lead " + start + " " + pitch + " 0.25");
        break;
      case 1:
        lines.push_back("lead " + start + " " + pitch + " 0.5 glide -2 ease-out volume 0.8");
        break;
      case 2:
        lines.push_back("bass " + start + " " + pitch + " 1 vol-ramp 0.4 linear \"'la la\" repeat 2");
        break;
      default:
        lines.push_back("pad " + start + " " + pitch + " 2 clip 0.1 0.9 arpeggio 0 4 7 rate 8");
        lines.push_back("  pitch 0 0, 0.5 1 ease-in, 1 0");
        lines.push_back("  volume 0 1, 1 0.2 linear");
        break;
    }
    if (i % 16 == 15) {
      if (i % 32 == 15) {
        lines.push_back("motif hook " + start + " bell transpose 5 snap minor");
        lines.push_back("  note 2 pitch 12 glide 3 volume 0.5");
        lines.push_back("  trim 0 8");
      } else {
        lines.push_back("subtrack drums " + start + " kit tuning just");
        lines.push_back("  note 0 skip");
      }
    }
  }
  return lines;
}

void BM_LayerBody100kNotes(benchmark::State& state) {
  const std::vector<std::string> lines = generate_layer(100000);
  std::size_t bytes = 0;
  for (const std::string& l : lines) bytes += l.size() + 1;
  for (auto _ : state) {
    datafile::Result<song::Layer> layer = song::Layer::parse(lines);
    if (!layer || layer->notes.size() != 100000) state.SkipWithError("the generated body did not parse");
    benchmark::DoNotOptimize(layer);
  }
  state.counters["lines/s"] =
      benchmark::Counter(static_cast<double>(lines.size()) * state.iterations(), benchmark::Counter::kIsRate);
  state.SetBytesProcessed(static_cast<int64_t>(bytes * state.iterations()));
  state.counters["lines"] = static_cast<double>(lines.size());
}
BENCHMARK(BM_LayerBody100kNotes)->Unit(benchmark::kMillisecond);

}  // namespace
