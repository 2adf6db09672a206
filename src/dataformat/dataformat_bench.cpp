/*
 * Measures the throughput of parsing a document and of writing one back, on about 10 MiB of
 * generated text. generate returns the same text for the same size, and both benchmarks build it
 * before their timed loop. BenchSections gives the document two typed lists, so a run covers
 * blocks that become typed entries as well as blocks kept as unknown sections.
 */
#include <benchmark/benchmark.h>

#include <span>
#include <string>
#include <vector>

#include "dataformat/document.h"

namespace dataformat_bench {

namespace {

// Copies its lines and interprets none of them, so little of the measured time is the entry type's
// own.
struct Entry {
  static constexpr std::string_view section_name = "Layers";
  std::vector<std::string> lines;

  static datafile::Result<Entry> parse(const datafile::Lines& lines) {
    return Entry{{lines.begin(), lines.end()}};
  }
  void serialize(std::string& out) const {
    for (const std::string& l : lines) out += l + "\n";
  }
};

// Inherits the lines and serialize, but needs its own parse because the result must hold an
// Entry2. The extra braces there initialise the Entry base.
struct Entry2 : Entry {
  static constexpr std::string_view section_name = "Sounds";
  static datafile::Result<Entry2> parse(const datafile::Lines& lines) {
    return Entry2{{{lines.begin(), lines.end()}}};
  }
};

struct BenchSections : datafile::SectionSet<BenchSections> {
  datafile::SectionList<Entry> layers;
  datafile::SectionList<Entry2> sounds;
  static auto lists(auto& self) { return std::tie(self.layers, self.sounds); }
};

// About `bytes` of text: a Meta block, imports, and blocks of entries with bodies of a few
// lines, a share of them in blocks that no list takes, with nested entries.
std::string generate(std::size_t bytes) {
  std::string out =
      "@import std:drums\n@import shared.track as Shared\n\n"
      "# Meta\n@title Benchmark Song\n@author Generator\n## Description\nA long generated document.\n"
      "## Tags\nbench\ngenerated\n\n# Imports\nother.track refresh\n\n";
  uint32_t n = 0;
  // The size is checked between blocks, so the text may overshoot by up to one block. Each block
  // advances n by 40, and 40 % 3 is 1, so the three kinds take turns.
  while (out.size() < bytes) {
    const uint32_t kind = n % 3;
    out += kind == 0 ? "# Layers\n" : kind == 1 ? "# Sounds\n" : "# Notes\n";
    out += "free text before the entries\n\n";
    for (int e = 0; e < 40; ++e, ++n) {
      out += "## entry_" + std::to_string(n) + "\n";
      out += "  @tempo 120 bpm\n";
      out += "note c4 1/4 vel 0.8 | note e4 1/4 vel 0.7 | note g4 1/2\n\n";
      // This line ends with CR LF among LF lines, so the removal of the CR is part of the work.
      out += "  sound lead_" + std::to_string(n % 17) + " gain -3.5 pan 0.25\r\n";
      if (kind == 2) out += "### child\nnested body line\n#### deeper\nmore text here\n";
      out += "\n";
    }
  }
  return out;
}

void BM_ParseDocument(benchmark::State& state) {
  const std::string text = generate(10u << 20);
  for (auto _ : state) {
    // The document is destroyed at the end of each pass, so freeing it is timed too.
    auto doc = datafile::Document<BenchSections>::parse_with(text, false);
    if (!doc.ok()) {
      state.SkipWithError(doc.error().message().c_str());
      break;
    }
    benchmark::DoNotOptimize(doc);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_ParseDocument)->Unit(benchmark::kMillisecond);

void BM_SerializeDocument(benchmark::State& state) {
  const std::string text = generate(10u << 20);
  auto doc = datafile::Document<BenchSections>::parse_with(text, false);
  if (!doc.ok()) {
    state.SkipWithError(doc.error().message().c_str());
    return;
  }
  std::size_t written = 0;
  for (auto _ : state) {
    std::string out = doc->serialize();
    written = out.size();
    benchmark::DoNotOptimize(out);
  }
  // Counts the bytes written, not those of the source, because writing normalises the text and the
  // sizes can differ.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(written));
}
BENCHMARK(BM_SerializeDocument)->Unit(benchmark::kMillisecond);

}  // namespace

}  // namespace dataformat_bench
