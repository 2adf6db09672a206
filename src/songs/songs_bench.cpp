/*
 * Times parsing, building, upgrading and checking of song texts, from one layer body to 200
 * imported files. The inputs are generated, or taken from the game's sources, before the timed
 * loop, so string building stays out of the measurement. The loops flag an unexpected failure
 * through SkipWithError, so a broken input shows as an error rather than a fast result, and they
 * hand results to DoNotOptimize so the work is not removed. generate_layer feeds both the layer
 * and the whole-document benchmark.
 */
#include <benchmark/benchmark.h>

#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "songs/song/layer.h"
#include "songs/track/format/source.h"
#include "songs/track/graph/program.h"
#include "songs/track/upgrade/upgrade.h"

namespace songs_bench {

namespace {

// A layer body of `notes` note lines: plain notes and notes with options, every fourth
// with pitch and volume curves, and a motif or subtrack placement with overrides every
// sixteen notes.
std::vector<std::string> generate_layer(std::size_t notes) {
  std::vector<std::string> lines{"@volume param intensity 0.8 @pan -0.2", "@effect echo 0.375 0.35 0.25",
                                 "@loop 64 skip 4"};
  // Four notes take six lines and the placements add five per 32 notes, about 1.66 lines a note,
  // so for large bodies this avoids growing the vector.
  lines.reserve(notes * 2);
  for (std::size_t i = 0; i < notes; ++i) {
    // Four notes to the beat: note 5 starts at 1.25 and note 6 at 1.50.
    const std::string start = std::to_string(i / 4) + "." + std::to_string((i % 4) * 25);
    // Runs from -12 to 11 and starts over after 24 notes.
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
        // Indented lines belong to the entry above them, so they must follow the pad line
        // directly.
        lines.push_back("  pitch 0 0, 0.5 1 ease-in, 1 0");
        lines.push_back("  volume 0 1, 1 0.2 linear");
        break;
    }
    if (i % 16 == 15) {
      // Alternates the two kinds: note 15 brings a motif, note 31 a subtrack, note 47 a motif
      // again.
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
  // The extra byte counts the newline a line would have in a file.
  for (const std::string& l : lines) bytes += l.size() + 1;
  for (auto _ : state) {
    datafile::Result<song::Layer> layer = song::Layer::parse(lines);
    // Placements and indented lines must not count as notes, so the total has to equal the number
    // asked for.
    if (!layer || layer->notes.size() != 100000) state.SkipWithError("the generated body did not parse");
    benchmark::DoNotOptimize(layer);
  }
  // kIsRate divides the total over all iterations by the elapsed time.
  state.counters["lines/s"] =
      benchmark::Counter(static_cast<double>(lines.size()) * state.iterations(), benchmark::Counter::kIsRate);
  state.SetBytesProcessed(static_cast<int64_t>(bytes * state.iterations()));
  state.counters["lines"] = static_cast<double>(lines.size());
}
BENCHMARK(BM_LayerBody100kNotes)->Unit(benchmark::kMillisecond);

// One music program from the game's ten texts, imports merged and checked.
void BM_BuildProgram(benchmark::State& state, const char* entry) {
  // Fetched once, so the loop times the build from the texts and not their lookup.
  const auto sources = track::format::source::game_sources();
  for (auto _ : state) {
    auto program = track::SongProgram::from_sources(entry, sources);
    if (!program) state.SkipWithError("the program did not build");
    benchmark::DoNotOptimize(program);
  }
}
// The second argument names the variant in the report; the third is the entry text the build
// starts from.
BENCHMARK_CAPTURE(BM_BuildProgram, title, "title.track")->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_BuildProgram, roam, "roam.track")->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_BuildProgram, drive, "drive.track")->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_BuildProgram, boss, "boss.track")->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_BuildProgram, tense, "tense.track")->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_BuildProgram, mystery, "mystery.track")->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_BuildProgram, finale, "finale.track")->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_BuildProgram, ending, "ending.track")->Unit(benchmark::kMicrosecond);

// A whole song document of about 1 MB: songs with jumps, sounds, motifs and layers.
std::string generate_document(std::size_t target_bytes) {
  std::string text = "@import std:drums\n# Songs\n";
  for (int i = 0; i < 20; ++i) {
    const std::string n = std::to_string(i);
    // The jumps form a ring, song19 going back to song0, so their targets exist in the document.
    text += "## song" + n + "\n@tempo 120 " + std::to_string(100 + i) + "\n@signature 3\n@param speed 0.5\n@length 64\n"
            "@layer layer" + n + "\n@marker 16 drop\n@jump song" + std::to_string((i + 1) % 20) +
            " 4 tempo \u00d71.5 via hook sound bell if plays >= 2\n@jump-at drop song0 if speed > 0.5\n";
  }
  text += "# Sounds\n";
  for (int i = 0; i < 50; ++i) {
    text += "## sound" + std::to_string(i) +
            "\nsaw 0.45\ntriangle@2 0.35\nhard_square 0.2 duty 0.25\n@filter 1500 3200 0.14 ease-out\n@attack 0.002\n"
            "@release 0.7 ease-out\n@vibrato 5.5 0.08\n@volume 0.4\n";
  }
  text += "# Motifs\n## hook\n0 0 0.5\n0.5 7 1.5 glide 2\n2.5 5 0.5\n";
  text += "# Layers\n";
  std::size_t layer = 0;
  // Whole layers are added, so the text ends at or a little past the target.
  while (text.size() < target_bytes) {
    text += "## layer" + std::to_string(layer++) + "\n@volume 0.8 @loop 32 @effect echo 0.3 0.35 0.3\n";
    // The body brings its own volume, effect and loop lines after those above.
    for (const std::string& line : generate_layer(400)) text += line + "\n";
  }
  return text;
}

void BM_ParseDocument1MB(benchmark::State& state) {
  // 1 << 20 is 1,048,576 bytes.
  const std::string text = generate_document(1 << 20);
  for (auto _ : state) {
    auto doc = track::SongDocument::parse_with(text, false);
    if (!doc) state.SkipWithError(doc.error().message().c_str());
    benchmark::DoNotOptimize(doc);
  }
  state.SetBytesProcessed(static_cast<int64_t>(text.size() * state.iterations()));
  state.counters["bytes"] = static_cast<double>(text.size());
}
BENCHMARK(BM_ParseDocument1MB)->Unit(benchmark::kMicrosecond);

// 40,000 pre-0.20 one-line sounds upgraded to blocks and written back, as `dovr-songs
// upgrade` does; one lookup per line keeps it well under a second.
void BM_UpgradeFortyThousandSounds(benchmark::State& state) {
  std::string text = "# Sounds\n";
  for (int i = 0; i < 40000; ++i) text += "s" + std::to_string(i) + ": saw 0.5, attack 0.01, release 0.3\n";
  for (auto _ : state) {
    // The upgrade changes the document in place, so a fresh one is parsed per iteration and its
    // parsing is part of the time.
    auto doc = track::SongDocument::parse_with(text, false);
    if (!doc) state.SkipWithError(doc.error().message().c_str());
    auto changed = track::upgrade::upgrade_pre_0_20(*doc, "many");
    // Both an error and a successful run that changed nothing count as failure.
    if (!changed || !*changed) state.SkipWithError("nothing was upgraded");
    benchmark::DoNotOptimize(doc->serialize());
  }
}
BENCHMARK(BM_UpgradeFortyThousandSounds)->Unit(benchmark::kMillisecond);

// A song of 40,000 layers built and queried as `dovr-songs check` does.
void BM_CheckFortyThousandLayers(benchmark::State& state) {
  std::string text = "# Songs\n## s\n";
  for (int i = 0; i < 40000; ++i) text += "@layer l" + std::to_string(i) + "\n";
  text += "# Layers\n";
  // Layer i holds one note at beat i, so the layers end at different beats and the last one ends
  // latest.
  for (int i = 0; i < 40000; ++i) text += "## l" + std::to_string(i) + "\nlead " + std::to_string(i) + " 0 1\n";
  // Views text without copying it, so text must be complete before this line and outlive the loop.
  const std::pair<std::string_view, std::string_view> source{"d", text};
  for (auto _ : state) {
    auto program = track::SongProgram::from_sources("d", std::span(&source, 1));
    if (!program) state.SkipWithError(program.error().message().c_str());
    benchmark::DoNotOptimize(program->song_length(program->entry));
    benchmark::DoNotOptimize(program->cyclic_subtracks());
    benchmark::DoNotOptimize(program->unresolved_jump_targets());
  }
}
BENCHMARK(BM_CheckFortyThousandLayers)->Unit(benchmark::kMillisecond);

// A song that imports 200 files of 2,000 sounds each, every file also defining one shared
// name, read and merged as `dovr-songs check` does.
void BM_CheckManyImports(benchmark::State& state) {
  std::vector<std::pair<std::string, std::string>> sources;
  std::string main = "# Imports\n";
  for (int k = 0; k < 200; ++k) {
    const std::string name = "i" + std::to_string(k) + ".track";
    main += name + "\n";
    std::string text = "# Sounds\n## shared\nsine 1\n";
    for (int i = 0; i < 2000; ++i) {
      // The file number in the name keeps these 400,000 sounds distinct; only shared collides
      // across the files.
      text += "## s" + std::to_string(k) + "_" + std::to_string(i) + "\nsine 1\n@volume 0.5\n";
    }
    sources.emplace_back(name, std::move(text));
  }
  // The note plays the last sound of the last import, so its name comes from the very end of the
  // merged input.
  sources.emplace_back("main.track", main + "# Songs\n## main\n@layer l\n# Layers\n## l\ns199_1999 0 0 1\n");
  for (auto _ : state) {
    auto program = track::SongProgram::from_sources("main.track", sources);
    if (!program) state.SkipWithError(program.error().message().c_str());
    benchmark::DoNotOptimize(program->song_length(program->entry));
  }
}
BENCHMARK(BM_CheckManyImports)->Unit(benchmark::kMillisecond);

}  // namespace

}  // namespace songs_bench
