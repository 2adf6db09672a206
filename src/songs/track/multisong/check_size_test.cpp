// `dovr-songs check` of many imported entries and of big files: linear in the entries,
// memory a small multiple of the text.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "common/test_child.h"
#include "common/test_dir.h"
#include "common/test_guard.h"
#include "songs/tool/songs_tool.h"

namespace check_size_test {

namespace {

namespace fs = std::filesystem;

#if defined(__SANITIZE_ADDRESS__)
// The sanitizers' own time and memory: only the results are checked there.
constexpr bool kMeasured = false;
#else
constexpr bool kMeasured = true;
#endif

int check(const std::string& path, std::string& out, std::string& err) {
  std::ostringstream o;
  std::ostringstream e;
  const std::vector<std::string> args{"check", path};
  const int status = track::tool::run(args, o, e);
  out = o.str();
  err = e.str();
  return status;
}

// `check` in a forked child, whose own peak is measured: its status, and its output then
// its errors.
common::testing::ChildRun check_in_child(const std::string& path) {
  return common::testing::run_in_child([&](std::string& text) {
    std::string err;
    const int status = check(path, text, err);
    text += err;
    return status;
  });
}

std::string sound_block(const std::string& name) { return "## " + name + "\nsine 1\n@volume 0.5\n\n"; }

// `imports` files of `sounds` sounds each ("shared" in every one, then s{k}_{i}) and a song
// file that imports them all and defines s0_0 itself.
std::string write_imports(const fs::path& dir, int imports, int sounds) {
  std::string head = "# Imports\n";
  for (int k = 0; k < imports; ++k) {
    const std::string name = "i" + std::to_string(k) + ".track";
    head += name + "\n";
    std::string text = "# Sounds\n" + sound_block("shared");
    for (int i = 0; i < sounds; ++i) text += sound_block("s" + std::to_string(k) + "_" + std::to_string(i));
    std::ofstream(dir / name, std::ios::binary) << text;
  }
  const std::string last = "s" + std::to_string(imports - 1) + "_" + std::to_string(sounds - 1);
  const fs::path main = dir / "main.track";
  std::ofstream(main, std::ios::binary) << head + "\n# Songs\n## main\n@tempo 120\n@layer l\n# Layers\n## l\n" + last +
                                               " 0 0 1\nshared 1 0 1\n# Sounds\n" + sound_block("s0_0");
  return main.string();
}

// One lookup per name, not a scan of the merged list: one big import and many small ones
// both check quickly, with the document's own entry first and the first import's
// "shared" kept. The bounds, in processor time, are ten times the idle cost (0.85 s and
// 6.4 s); a scan of the merged list took 21.5 s for the one import of 40,000 sounds, and
// grows with the square of the sounds.
TEST(CheckSize, ManyImportedSoundsCheckQuickly) {
  struct Case {
    int imports;
    int sounds;
    double bound_seconds;
  };
  for (const Case& c : {Case{1, 40000, 9.0}, Case{200, 2000, 65.0}}) {
    SCOPED_TRACE(std::to_string(c.imports) + " imports of " + std::to_string(c.sounds) + " sounds");
    const common::testing::TestDir dir("dovr-check-imports");
    const std::string path = write_imports(dir.path(), c.imports, c.sounds);
    // Processor time, which a loaded machine does not stretch as it does the wall clock; the
    // best of three runs.
    double best = 1e9;
    for (int attempt = 0; attempt < 3 && best >= c.bound_seconds; ++attempt) {
      std::string out;
      std::string err;
      const double start = common::testing::cpu_seconds();
      const int status = check(path, out, err);
      best = std::min(best, common::testing::cpu_seconds() - start);
      ASSERT_EQ(status, 0) << err;
      EXPECT_EQ(out, path + ": entry main, layers 1, length 2, tempo 120\n");
      EXPECT_EQ(err, "");
      if (!kMeasured) break;
    }
    if (kMeasured) {
      EXPECT_LT(best, c.bound_seconds);
    }

    const auto program = track::tool::load_program(path);
    ASSERT_TRUE(program.ok());
    const auto& sounds = program->document.sections.sounds.items;
    ASSERT_EQ(sounds.size(), static_cast<std::size_t>(c.imports) * c.sounds + 1);
    EXPECT_EQ(sounds[0].name, "s0_0");
    EXPECT_EQ(sounds[0].origin, std::nullopt);
    EXPECT_EQ(sounds[1].name, "shared");
    EXPECT_EQ(sounds[1].origin, (dir / "i0.track").string());
    EXPECT_EQ(sounds[2].name, "s0_1");
    EXPECT_EQ(sounds[2].origin, (dir / "i0.track").string());
    EXPECT_EQ(sounds.back().name, "s" + std::to_string(c.imports - 1) + "_" + std::to_string(c.sounds - 1));
    EXPECT_EQ(std::count_if(sounds.begin(), sounds.end(), [](const auto& s) { return s.name == "shared"; }), 1);
  }
}

// 60 MiB of blank lines around a song's blocks and entries: the blank edges are never
// copied, so the check's peak stays a small multiple of the file.
TEST(CheckSize, SixtyMebibytesOfBlankLinesCheckInBoundedMemory) {
  constexpr std::size_t kBlankBytes = 20u << 20;  // three runs of them
  constexpr std::uint64_t kPeakBound = 400ull << 20;
  const common::testing::TestDir dir("dovr-check-big");
  const std::string path = (dir / "blank.track").string();
  {
    std::ofstream file(path, std::ios::binary);
    const std::string blanks(1 << 20, '\n');
    const auto run_of_blanks = [&] {
      for (std::size_t done = 0; done < kBlankBytes; done += blanks.size()) file << blanks;
    };
    file << "# Songs\n";
    run_of_blanks();
    file << "## main\n@tempo 120\n@layer l\n";
    run_of_blanks();
    file << "# Layers\n## l\n";
    run_of_blanks();
    file << "beep 0 0 3\n# Sounds\n## beep\nsine 1\n";
  }
  ASSERT_GT(fs::file_size(path), 60u << 20);

  const common::testing::ChildRun r = check_in_child(path);
  ASSERT_TRUE(r.exited);
  EXPECT_EQ(r.status, 0) << r.text;
  EXPECT_EQ(r.text, path + ": entry main, layers 1, length 3, tempo 120\n");
  if (kMeasured) {
    EXPECT_LT(r.peak_bytes, kPeakBound) << r.peak_bytes / (1 << 20) << " MiB";
  }
}

// 60 MiB of blank lines where they are kept: before the first header, and between two
// note lines of one layer. A run of blank lines is stored once.
TEST(CheckSize, SixtyMebibytesOfKeptBlankLinesCheckInBoundedMemory) {
  constexpr std::size_t kBlankBytes = kMeasured ? 60u << 20 : 2u << 20;
  constexpr std::uint64_t kPeakBound = 400ull << 20;
  const std::string sounds = "# Sounds\n## beep\nsine 1\n";
  struct Case {
    std::string name;
    std::string before;  // text before the blank lines
    std::string after;   // and after them
    std::string length;
  };
  const std::vector<Case> cases{
      {"preamble", "", "# Songs\n## main\n@tempo 120\n@layer l\n# Layers\n## l\nbeep 0 0 3\n" + sounds, "3"},
      {"layer body", "# Songs\n## main\n@tempo 120\n@layer l\n# Layers\n## l\nbeep 0 0 1\n",
       "beep 1 0 3\n" + sounds, "4"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const common::testing::TestDir dir("dovr-check-kept-blanks");
    const std::string path = (dir / "blank.track").string();
    {
      std::ofstream file(path, std::ios::binary);
      file << c.before;
      const std::string blanks(1 << 20, '\n');
      for (std::size_t done = 0; done < kBlankBytes; done += blanks.size()) file << blanks;
      file << c.after;
    }
    ASSERT_GT(fs::file_size(path), kBlankBytes);

    const common::testing::ChildRun r = check_in_child(path);
    ASSERT_TRUE(r.exited);
    EXPECT_EQ(r.status, 0) << r.text;
    EXPECT_EQ(r.text, path + ": entry main, layers 1, length " + c.length + ", tempo 120\n");
    if (kMeasured) {
      EXPECT_LT(r.peak_bytes, kPeakBound) << r.peak_bytes / (1 << 20) << " MiB";
    }
  }
}

// 60 MiB of blank lines that alternate ("" and " " in the preamble, " " and a tab in a
// layer body): every blank text is stored once, so the peak stays a small multiple of the
// file however the lines alternate.
TEST(CheckSize, SixtyMebibytesOfMixedBlankLinesCheckInBoundedMemory) {
  constexpr std::size_t kBlankBytes = kMeasured ? 60u << 20 : 2u << 20;
  constexpr std::uint64_t kPeakBound = 400ull << 20;
  const std::string sounds = "# Sounds\n## beep\nsine 1\n";
  struct Case {
    std::string name;
    std::string before;
    std::string pair;  // two blank lines, repeated
    std::string after;
    std::string length;
  };
  const std::vector<Case> cases{
      {"preamble", "", "\n \n", "# Songs\n## main\n@tempo 120\n@layer l\n# Layers\n## l\nbeep 0 0 3\n" + sounds, "3"},
      {"layer body", "# Songs\n## main\n@tempo 120\n@layer l\n# Layers\n## l\nbeep 0 0 1\n", " \n\t\n",
       "beep 1 0 3\n" + sounds, "4"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const common::testing::TestDir dir("dovr-check-mixed-blanks");
    const std::string path = (dir / "blank.track").string();
    {
      std::ofstream file(path, std::ios::binary);
      file << c.before;
      std::string block;
      while (block.size() < (1u << 20)) block += c.pair;
      for (std::size_t done = 0; done < kBlankBytes; done += block.size()) file << block;
      file << c.after;
    }
    const common::testing::ChildRun r = check_in_child(path);
    ASSERT_TRUE(r.exited);
    EXPECT_EQ(r.status, 0) << r.text;
    EXPECT_EQ(r.text, path + ": entry main, layers 1, length " + c.length + ", tempo 120\n");
    if (kMeasured) {
      EXPECT_LT(r.peak_bytes, kPeakBound) << r.peak_bytes / (1 << 20) << " MiB";
    }
  }
}

// 63 MiB of note lines in one layer: refused at the first note past the note budget, which
// such a layer could never render within, before its notes fill memory.
TEST(CheckSize, SixtyThreeMebibytesOfNoteLinesAreRefusedAsRead) {
  const std::size_t note_bytes = kMeasured ? 63u << 20 : 4u << 20;
  constexpr std::uint64_t kPeakBound = 1ull << 30;
  const common::testing::TestDir dir("dovr-check-notes");
  const std::string path = (dir / "notes.track").string();
  std::size_t notes = 0;
  {
    std::ofstream file(path, std::ios::binary);
    file << "# Songs\n## main\n@tempo 120\n@layer l\n# Layers\n## l\n";
    std::string block;
    for (int i = 0; block.size() < (1u << 20); ++i, ++notes) block += "beep " + std::to_string(i % 1000) + " 0 1\n";
    std::size_t done = 0;
    for (; done < note_bytes; done += block.size()) file << block;
    notes *= done / block.size();
    file << "# Sounds\n## beep\nsine 1\n";
  }
  ASSERT_GT(notes, 250'001u);
  const common::testing::ChildRun r = check_in_child(path);
  ASSERT_TRUE(r.exited);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.text,
            "Error: " + path + ": line 250007: a layer may hold at most 250000 notes, the most a song may place\n");
  if (kMeasured) {
    EXPECT_LT(r.peak_bytes, kPeakBound) << r.peak_bytes / (1 << 20) << " MiB";
  }
}

}  // namespace

}  // namespace check_size_test
