// Whole songs rendered offline: the built-in programs keep their samples bit for bit, and
// a song of many layers renders alike on one worker and on several, in bounded memory.

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <span>
#include <string>
#include <vector>

#include "audio/tool/wav_file.h"
#include "audio/track/export/export.h"
#include "audio/track/player/flatten.h"
#include "audio/track/player/render.h"
#include "common/test_child.h"
#include "common/test_dir.h"
#include "songs/tool/songs_tool.h"
#include "songs/track/format/source.h"
#include "songs/track/graph/program.h"

namespace export_test {
namespace {

using namespace audio;

#if defined(__SANITIZE_ADDRESS__)
// The sanitizers' own time and memory: a smaller song there, and only its result checked.
constexpr bool kMeasured = false;
#else
constexpr bool kMeasured = true;
#endif

std::uint64_t fnv1a64(std::span<const float> samples, std::uint64_t h = 0xCBF29CE484222325u) {
  const auto* bytes = reinterpret_cast<const unsigned char*>(samples.data());
  for (std::size_t i = 0; i < samples.size_bytes(); ++i) {
    h ^= bytes[i];
    h *= 0x100000001B3u;
  }
  return h;
}

// The song "many": n layers of one note each, short notes scattered over eight beats and
// in the middle layer one long note under all of them, the longest layer: the mix adds it
// first, then the others in order, and several notes overlap it.
std::string many_layers(std::size_t n) {
  std::string layers, songs = "# Songs\n\n## many\n@tempo 120\n";
  for (std::size_t k = 0; k < n; ++k) {
    const std::string name = "l" + std::to_string(k);
    songs += "@layer " + name + "\n";
    layers += "\n## " + name + "\n@volume " + (k % 3 == 0 ? "0.5" : "1") + "\ntone " +
              std::to_string(static_cast<double>(k * 37 % 64) * 0.125) + " " + std::to_string(k % 24) +
              (k == n / 2 ? " 9\n" : " 0.25\n");
  }
  return songs + "\n# Layers\n" + layers + "\n# Sounds\n\n## tone\nsine 1\n@attack 0.001\n@decay 0.1\n@volume 0.2\n";
}

// The process's resident memory now.
std::uint64_t resident_bytes() {
  std::ifstream in("/proc/self/statm");
  std::uint64_t pages = 0, resident = 0;
  in >> pages >> resident;
  return resident * static_cast<std::uint64_t>(sysconf(_SC_PAGESIZE));
}

track::SongProgram program_of(const std::string& name, const std::string& text) {
  std::pair<std::string, std::string> src{name, text};
  auto p = track::SongProgram::from_sources(name, std::span(&src, 1));
  EXPECT_TRUE(p.ok()) << (p.ok() ? "" : p.error().message());
  return std::move(*p);
}

// The entry song of the text rendered on `workers` workers into `wav`: an empty text, or
// what failed.
std::string render_wav(const std::string& name, const std::string& text, unsigned workers,
                       const std::filesystem::path& wav, std::uint64_t& frames) {
  const track::SongProgram p = program_of(name, text);
  auto mix = song_export::render_song_stereo_with(p.document, p.entry, p.base, true, workers);
  if (!mix) return mix.error().message();
  frames = mix->size() / 2;
  return tool::write_wav_file(wav, frames, [&](output::WavWriter& w) { return w.write(*mix); });
}

std::string read_bytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

track::SongProgram built_in(const std::string& name) {
  if (name == "many") {
    track::SongProgram p = program_of("many.track", many_layers(300));
    p.entry = "many";
    return p;
  }
  auto p = track::SongProgram::from_sources(name + ".track", track::format::source::game_sources());
  EXPECT_TRUE(p.ok()) << name;
  return std::move(*p);
}

// The figures are those the renders gave before the layers went to a bounded set of
// workers: the stereo mix of each program's entry song, and the centred layer buffers the
// song player gets.
TEST(SongExport, RendersKeepTheirSamples) {
  struct Case {
    const char* name;
    std::size_t frames;
    std::uint64_t mix;
    std::uint64_t layers;
  };
  const Case cases[] = {
      {"title", 1008000, 0x28295C7EC859F0ADu, 0xFEF1271CF565A425u},
      {"roam", 882000, 0xD366ADEC115E3401u, 0xB53F2C7CCDF3EDE5u},
      {"drive", 613565, 0x2A8E8BE927C1D2A1u, 0x01BF816FF25E2EF1u},
      {"boss", 557052, 0xE8275F3851F1C785u, 0x9F5F633D6AC568F5u},
      {"tense", 814153, 0xC2281F210740C935u, 0xD1989F27BD996849u},
      {"mystery", 1282909, 0x0EB31AF6BE602E59u, 0x929FA595AD528B4Du},
      {"finale", 535898, 0xD656F7FFE7C4EE2Du, 0x2AEADC2C56327275u},
      {"ending", 1114105, 0x49F2FD7BA20B7D41u, 0x3B713386DBD297DDu},
      {"many", 325237, 0x0503E6A90690F135u, 0x848BECCCB36582E5u},
  };
  for (const Case& c : cases) {
    const track::SongProgram p = built_in(c.name);
    auto mix = song_export::render_song_stereo(p.document, p.entry, p.base);
    ASSERT_TRUE(mix.ok()) << c.name;
    auto resolved = song_layers::resolve_song_layers(p.document.sections, p.entry);
    ASSERT_TRUE(resolved.ok()) << c.name;
    const DocumentBank bank(std::shared_ptr<const track::SongDocument>(&p.document, [](const track::SongDocument*) {}));
    const render::RenderArgs args{bank, p.base, resolved->tempo, resolved->params, true};
    auto buffers = render::render_layers_threaded(resolved->layers, args, false);
    ASSERT_TRUE(buffers.ok()) << c.name;
    std::uint64_t layers = 0xCBF29CE484222325u;
    for (const auto& b : *buffers) layers = fnv1a64(b ? std::span<const float>(*b) : std::span<const float>(), layers);
    EXPECT_EQ(mix->size() / 2, c.frames) << c.name;
    // Measured before anything renders, alike.
    const auto prepared = song_export::check_song(p.document, p.entry, p.base);
    ASSERT_TRUE(prepared.ok()) << c.name;
    EXPECT_EQ(*prepared, c.frames) << c.name;
    EXPECT_EQ(fnv1a64(*mix), c.mix) << c.name;
    EXPECT_EQ(layers, c.layers) << c.name;
  }
}

// The frames the preparation measures without a sample made are those of the mix, for
// every kind of source and layer, and none where nothing sounds.
TEST(SongExport, PreparedFramesAreTheMixFrames) {
  const common::testing::TestDir dir("dovr-export-frames");
  const std::uint64_t half_second = 22050;
  std::vector<float> wave(2 * half_second);
  for (std::size_t i = 0; i < wave.size(); ++i) wave[i] = static_cast<float>(i % 200) / 400.0f;
  ASSERT_EQ(tool::write_wav_file(dir / "k.wav", half_second, [&](output::WavWriter& w) { return w.write(wave); }), "");
  const std::string sounds =
      "# Sounds\n## beep\nsine 1\n## tail\nsine 1\n@release 0.3\n## dark\nsaw 1\n@filter 900\n@release 0.05\n"
      "## kick\n@sample \"k.wav\"\n## held\n@sample loop\n# Samples\n## loop\n@file \"k.wav\"\n@loop 0.1..0.3\n";
  struct Case {
    const char* what;
    std::string song;  // the song s and its layers
    bool silent = false;
  };
  const std::vector<Case> cases{
      {"a release after the note", "@layer a\n# Layers\n## a\ntail 0 0 1\nbeep 0.5 3 0.25\n"},
      {"a loop cutting its notes", "@layer a\n# Layers\n## a\n@loop 2\nbeep 0 0 3\ntail 1.5 0 1\n"},
      {"the longest of two layers", "@layer a\n@layer b\n# Layers\n## a\nbeep 0 0 1\n## b\ntail 2 0 1\n"},
      {"a muted longest layer", "@layer a\n@layer b\n# Layers\n## a\nbeep 0 0 1\n## b\n@mute true\ntail 2 0 1\n"},
      {"a solo layer", "@layer a\n@layer b\n# Layers\n## a\n@solo true\nbeep 0 0 1\n## b\ntail 2 0 1\n"},
      {"filtered voices mixed as a group",
       "@layer a\n# Layers\n## a\ndark 0 0 1\ndark 0 4 1.5\ndark 0.25 7 0.5\ntail 0.5 0 0.25\ndark 1 0 2\n"},
      {"placements and an echo",
       "@layer a\n# Layers\n## a\nsubtrack b 1\nmotif m 3 beep\n@effect echo 0.3 0.5 0.4\n## b\ntail 0 0 1\n"
       "# Motifs\n## m\n0 0 1\n1 2 0.5\n"},
      {"a tempo ramp", "@tempo 60 120\n@length 8\n@layer a\n# Layers\n## a\nbeep 0 0 1\ntail 7 0 1\n"},
      {"a sample, pitched up", "@layer a\n# Layers\n## a\nkick 0 0 1\nkick 1 12 1\n"},
      {"a looped sample held", "@layer a\n# Layers\n## a\nheld 0 0 4\n"},
      {"a note that ends before it starts", "@layer a\n# Layers\n## a\nbeep 0 0 -1\ntail 1 0 0.5\n"},
      {"no layer", "", true},
      {"a layer of no note", "@layer a\n# Layers\n## a\n", true},
      {"only notes that end before they start", "@layer a\n# Layers\n## a\nbeep 0 0 -1\n", true},
      {"a ramp of no length", "@tempo 60 120\n@length 0\n@layer a\n# Layers\n## a\nbeep 0 0 1\n", true},
      {"every layer muted", "@layer a\n# Layers\n## a\n@mute true\nbeep 0 0 1\n", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string path = (dir / "s.track").string();
    std::ofstream(path, std::ios::binary) << "# Songs\n## s\n" << c.song << sounds;
    const auto p = track::tool::load_program(path);
    ASSERT_TRUE(p.ok()) << p.error().message();
    const auto prepared = song_export::check_song(p->document, "s", p->base);
    ASSERT_TRUE(prepared.ok()) << prepared.error().message;
    auto mix = song_export::render_song_stereo(p->document, "s", p->base);
    ASSERT_TRUE(mix.ok()) << mix.error().message();
    EXPECT_EQ(*prepared, mix->size() / 2);
    EXPECT_EQ(*prepared == 0, c.silent) << *prepared;
  }
}

// 8,000 layers: their buffers are not all alive at once, and the WAV file is the same
// from one worker as from eight.
TEST(SongExport, ManyLayersRenderInBoundedMemoryAlikeOnAnyWorkers) {
  const common::testing::TestDir dir("dovr-export");
  const std::string text = many_layers(kMeasured ? 8000 : 400);
  for (const unsigned workers : {1u, 8u}) {
    const common::testing::ChildRun run = common::testing::run_in_child([&](std::string& out) {
      // The child starts with the test process's pages: its peak restarts from them, and
      // only what the render adds to them counts (what the test process freed but kept
      // is not seen).
      const std::uint64_t at_fork = resident_bytes();
      std::ofstream("/proc/self/clear_refs") << "5";
      std::uint64_t frames = 0;
      out = render_wav("many.track", text, workers, dir / ("w" + std::to_string(workers) + ".wav"), frames);
      if (!out.empty()) return 1;
      rusage usage{};
      getrusage(RUSAGE_SELF, &usage);
      const std::uint64_t peak = static_cast<std::uint64_t>(usage.ru_maxrss) * 1024;
      out = std::to_string(peak > at_fork ? peak - at_fork : 0);
      return 0;
    });
    ASSERT_TRUE(run.exited) << workers;
    ASSERT_EQ(run.status, 0) << workers << ": " << run.text;
    if (kMeasured) {
      EXPECT_LT(std::stoull(run.text), std::uint64_t{1} << 30) << workers;
    }
  }
  const auto bytes = [&](const char* name) { return read_bytes(dir / name); };
  const std::string one = bytes("w1.wav");
  EXPECT_GT(one.size(), 44u + 4u * 44100u);  // the notes spread over four seconds
  EXPECT_EQ(one, bytes("w8.wav"));
}

// Sixteen layers of 535 s each (two short notes at the ends): the buffers in flight stay
// under a budget whatever the workers, and the bytes are those of one worker.
TEST(SongExport, LongLayersRenderInBoundedMemoryOnSixteenWorkers) {
  const common::testing::TestDir dir("dovr-export-long");
  const int beats = kMeasured ? 1070 : 20;
  std::string text = "# Songs\n## long\n@tempo 120\n";
  std::string layers;
  for (int k = 0; k < 16; ++k) {
    const std::string name = "l" + std::to_string(k);
    text += "@layer " + name + "\n";
    layers += "## " + name + "\n@volume 0.5\ntone 0 " + std::to_string(k) + " 0.25\ntone " +
              std::to_string(beats - 1) + ".75 " + std::to_string(k) + " 0.25\n";
  }
  text += "# Layers\n" + layers + "# Sounds\n## tone\nsine 1\n@attack 0.001\n@decay 0.1\n@volume 0.2\n";
  std::uint64_t frames = 0;
  for (const unsigned workers : {1u, 16u}) {
    const common::testing::ChildRun run = common::testing::run_in_child([&](std::string& out) {
      std::uint64_t n = 0;
      out = render_wav("long.track", text, workers, dir / ("w" + std::to_string(workers) + ".wav"), n);
      if (!out.empty()) return 1;
      out = std::to_string(n);
      return 0;
    });
    ASSERT_TRUE(run.exited) << workers;
    ASSERT_EQ(run.status, 0) << workers << ": " << run.text;
    frames = std::stoull(run.text);
    if (kMeasured) {
      EXPECT_LT(run.peak_bytes, std::uint64_t{1} << 30) << workers << ": " << run.peak_bytes / (1 << 20) << " MiB";
    }
  }
  EXPECT_GE(frames + 1, static_cast<std::uint64_t>(beats) * 22050u);  // to the last note's end
  const auto bytes = [&](const char* name) { return read_bytes(dir / name); };
  const std::string one = bytes("w1.wav");
  EXPECT_EQ(one.size(), 44u + 4u * frames);
  EXPECT_EQ(one, bytes("w16.wav"));
}

}  // namespace
}  // namespace export_test
