// The song tool's commands over the built-in texts and over files.

#include <gtest/gtest.h>

#include <algorithm>

#include <ctime>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include "common/test_child.h"
#include "common/test_dir.h"
#include "common/test_guard.h"
#include "common/test_temporaries.h"
#include "songs/tool/songs_tool.h"
#include "songs/tool/refused_songs.h"
#include "songs/track/graph/test_songs.h"

namespace songs_tool_test {

namespace {

namespace fs = std::filesystem;

struct Outcome {
  int status;
  std::string out;
  std::string err;
};

Outcome run(std::vector<std::string> args) {
  std::ostringstream out;
  std::ostringstream err;
  const int status = track::tool::run(args, out, err);
  return {status, out.str(), err.str()};
}

#if defined(__SANITIZE_ADDRESS__)
// The sanitizers' own time and memory: only the results are checked there.
constexpr bool kMeasured = false;
#else
constexpr bool kMeasured = true;
#endif

class SongsTool : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = scratch_.path();
  }

  std::string put(const std::string& name, const std::string& text) {
    const fs::path p = dir_ / name;
    std::ofstream(p, std::ios::binary) << text;
    return p.string();
  }
  static std::string read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
  }

  common::testing::TestDir scratch_{"dovr-songs-tool"};
  fs::path dir_;
};

TEST_F(SongsTool, ChecksEveryBuiltInText) {
  const Outcome r = run({"check", "title", "roam", "drive", "boss", "tense", "mystery", "finale", "ending", "sounds", "sfx"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out,
            "title: entry title, layers 6, length 32, tempo 84\n"
            "roam: entry roam, layers 7, length 32, tempo 96\n"
            "drive: entry drive, layers 6, length 32, tempo 138\n"
            "boss: entry boss, layers 7, length 32, tempo 152\n"
            "tense: entry tense, layers 6, length 32, tempo 104\n"
            "mystery: entry mystery, layers 5, length 32, tempo 66\n"
            "finale: entry finale, layers 7, length 32, tempo 158\n"
            "ending: entry ending, layers 6, length 32, tempo 76\n"
            "sounds: entry sounds, layers 0, length 0, tempo 120\n"
            "sfx: entry sfx, layers 0, length 0, tempo 120\n");
}

TEST_F(SongsTool, WrittenTextsCheckLikeTheBuiltIns) {
  const Outcome title = run({"write", "title"});
  const Outcome sounds = run({"write", "sounds"});
  ASSERT_EQ(title.status, 0);
  ASSERT_EQ(sounds.status, 0);
  const std::string path = put("title.track", title.out);
  put("sounds.track", sounds.out);
  const Outcome file = run({"check", path});
  EXPECT_EQ(file.status, 0) << file.err;
  EXPECT_EQ(file.out, path + ": entry title, layers 6, length 32, tempo 84\n");
  EXPECT_EQ(run({"write", path}).out, title.out);
  // Without its import the file's layers play sounds nobody defines, but it still checks.
  fs::remove(dir_ / "sounds.track");
  const Outcome missing = run({"check", path});
  EXPECT_EQ(missing.status, 1);
  EXPECT_TRUE(missing.err.starts_with("Error: " + path + ": import '")) << missing.err;
}

TEST_F(SongsTool, ErrorsAndWarnings) {
  const std::string warned = put("w.track",
                                 "# Songs\n## w\n@layer a\n@jump-at outro gone\n# Layers\n## a\nsubtrack a 0\n");
  const Outcome w = run({"check", warned, "no-such.track"});
  EXPECT_EQ(w.status, 1);
  EXPECT_EQ(w.out, warned + ": entry w, layers 1, length 0, tempo 120\n");
  EXPECT_TRUE(w.err.starts_with("Warning: " + warned + ": cyclic subtrack a\nWarning: " + warned +
                                ": unknown marker w::outro\nWarning: " + warned +
                                ": unknown jump target gone\nError: reading no-such.track: "))
      << w.err;
  EXPECT_EQ(run({"check", put("u.track", "@import http://x/y.track\n# Songs\n## u\n")}).err,
            "Error: " + (dir_ / "u.track").string() + ": import download 'http://x/y.track': the 'online' feature is disabled\n");
  EXPECT_EQ(run({}).status, 1);
  EXPECT_EQ(run({"bogus"}).status, 1);
  EXPECT_EQ(run({"write"}).status, 1);
  EXPECT_EQ(run({"write", "no-such.track"}).status, 1);
}

TEST_F(SongsTool, UpgradesAnOldFileInPlace) {
  const std::string old_text =
      "@tempo 100\n@jump next.track\n# Sounds\nlead: saw 0.5, attack 0.01, release 0.3\n"
      "# Layers\n## melody\nlead 0 0 4\n";
  const std::string path = put("old.track", old_text);
  const Outcome before = run({"check", path});
  EXPECT_EQ(before.status, 1);
  EXPECT_TRUE(before.err.starts_with("Error: " + path + ": line 1: '@tempo' outside a song block does nothing: "))
      << before.err;

  // A broken line after the good one: nothing is written.
  const std::string broken = put("broken.track", old_text + "");
  {
    std::string text = old_text;
    text.insert(text.find("# Layers"), "no colon\n");
    put("broken.track", text);
    const Outcome r = run({"upgrade", broken});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "Error: " + broken +
                         ": 'no colon' sits before the first block of '# Sounds' and is not a pre-0.20 sound "
                         "definition either\n");
    EXPECT_EQ(read(broken), text);
    EXPECT_EQ(common::testing::names_in(dir_), (std::set<std::string>{"broken.track", "old.track"}));
  }

  const Outcome up = run({"upgrade", path});
  EXPECT_EQ(up.status, 0) << up.err;
  EXPECT_EQ(up.out, "upgraded " + path + "\n");
  const Outcome after = run({"check", path});
  EXPECT_EQ(after.status, 0) << after.err;
  EXPECT_EQ(after.out, path + ": entry old, layers 1, length 4, tempo 100\n");
  EXPECT_EQ(after.err, "Warning: " + path + ": unknown jump target next\n");
  const Outcome again = run({"upgrade", path, "--song", "other"});
  EXPECT_EQ(again.out, path + ": nothing to upgrade\n");
}

TEST_F(SongsTool, UpgradeOptions) {
  const std::string path = put("scale.track", "# Songs\n## s\n@layer l\n# Tunings\n## major\n1 9/8 5/4 4/3 3/2 5/3 15/8\n"
                                              "# Layers\n## l\n@tuning major\nlead 0 7 1\n");
  EXPECT_EQ(run({"upgrade", path, "--grid", "4097"}).status, 1);
  EXPECT_EQ(run({"upgrade", path, "--grid", "x"}).status, 1);
  EXPECT_EQ(run({"upgrade", path, "--song"}).status, 1);
  const Outcome r = run({"upgrade", path, "--grid", "12"});
  EXPECT_EQ(r.status, 0) << r.err;
  const std::string text = read(path);
  EXPECT_NE(text.find("# Scales\n\n## major\n0 2 4 5 7 9 11\n"), std::string::npos) << text;
  EXPECT_NE(text.find("lead 0 12 1\n"), std::string::npos) << text;
  const Outcome missing = run({"upgrade", (dir_ / "none.track").string()});
  EXPECT_EQ(missing.status, 1);
  EXPECT_FALSE(fs::exists(dir_ / "none.track"));
}

// Through a link the upgrade rewrites the file it points to: the link stays a link, the
// file keeps its read-only mode, and no temporary file is left beside either.
TEST_F(SongsTool, UpgradeThroughALinkKeepsTheLinkAndTheMode) {
  const std::string real = put("real.track", "# Songs\n## s\n@layer l\n# Tunings\n## major\n1 9/8 5/4 4/3 3/2 5/3 15/8\n"
                                             "# Layers\n## l\n@tuning major\nlead 0 7 1\n");
  fs::permissions(real, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  const fs::path link = dir_ / "link.track";
  fs::create_symlink("real.track", link);
  const Outcome r = run({"upgrade", link.string()});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "upgraded " + link.string() + "\n");
  ASSERT_TRUE(fs::is_symlink(link));
  EXPECT_EQ(fs::read_symlink(link), "real.track");
  EXPECT_NE(read(real).find("lead 0 12 1\n"), std::string::npos) << read(real);
  struct stat st {};
  ASSERT_EQ(::stat(real.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0444u);
  EXPECT_EQ(common::testing::names_in(dir_), (std::set<std::string>{"link.track", "real.track"}));
}

// A file that is no regular file, or is too large, fails at once with the reader's reason:
// "reading {path}: ..." for the file named on the command line, the import form for an
// import. A hang guard ends the test if a read blocks or runs on.
TEST_F(SongsTool, UnreadableFilesFailAtOnce) {
  const std::string fifo = (dir_ / "pipe.track").string();
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const std::string huge = (dir_ / "huge.track").string();
  fs::resize_file(put("huge.track", ""), (std::uintmax_t{64} << 20) + 1);
  const std::string nope = (dir_ / "nope.track").string();
  const std::string folder = dir_.string();
  const std::string via_fifo = put("via_fifo.track", "@import pipe.track\n# Songs\n## s\n");
  const std::string via_zero = put("via_zero.track", "# Imports\n/dev/zero\n# Songs\n## s\n");
  const std::string via_huge = put("via_huge.track", "@import huge.track\n# Songs\n## s\n");
  const std::string not_regular = "not a regular file\n";
  const std::string too_large = "67108865 bytes, more than the 67108864 this file may have\n";
  struct Case {
    std::vector<std::string> args;
    std::string err;
  };
  const std::vector<Case> cases{
      {{"check", nope}, "Error: reading " + nope + ": No such file or directory\n"},
      {{"check", fifo}, "Error: reading " + fifo + ": " + not_regular},
      {{"check", folder}, "Error: reading " + folder + ": " + not_regular},
      {{"check", "/dev/zero"}, "Error: reading /dev/zero: " + not_regular},
      {{"check", huge}, "Error: reading " + huge + ": " + too_large},
      {{"write", fifo}, "Error: reading " + fifo + ": " + not_regular},
      {{"upgrade", fifo}, "Error: reading " + fifo + ": " + not_regular},
      {{"upgrade", "/dev/zero"}, "Error: reading /dev/zero: " + not_regular},
      {{"check", via_fifo}, "Error: " + via_fifo + ": import '" + fifo + "': read error: " + not_regular},
      {{"check", via_zero}, "Error: " + via_zero + ": import '/dev/zero': read error: " + not_regular},
      {{"check", via_huge}, "Error: " + via_huge + ": import '" + huge + "': read error: " + too_large},
  };
  for (const Case& c : cases) {
    const Outcome r = [&] {
      const common::testing::HangGuard guard(c.args[0] + " " + c.args[1], std::chrono::seconds(60));
      return run(c.args);
    }();
    EXPECT_EQ(r.status, 1) << c.args[1];
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(r.out, "");
  }
  struct stat st {};
  ASSERT_EQ(::lstat(fifo.c_str(), &st), 0);
  EXPECT_TRUE(S_ISFIFO(st.st_mode)) << "upgrade replaced the FIFO";
}

TEST_F(SongsTool, TextFromTheFileIsPrintedWithoutControlCharacters) {
  const std::string bad = put("bad.track", "# Songs\n## s\n@tempo x\x1b[2J\n");
  const std::string warned = put("warned.track", "# Songs\n## s\n@jump a\x01" "b\n");
  EXPECT_EQ(run({"check", bad}).err, "Error: " + bad + ": line 3: invalid number for tempo: 'x[2J'\n");
  EXPECT_EQ(run({"check", warned}).err, "Warning: " + warned + ": unknown jump target ab\n");
  // Arguments echoed in errors lose their control bytes too.
  const std::string shown = (dir_ / "no[2J.track").string();
  const std::vector<std::pair<std::vector<std::string>, std::string>> echoed{
      {{"check", (dir_ / "no\x1b[2J.track").string()}, "Error: reading " + shown + ": No such file or directory\n"},
      {{"upgrade", (dir_ / "no\x1b[2J.track").string()}, "Error: reading " + shown + ": No such file or directory\n"},
      {{"upgrade", bad, "--grid", "1\x1b[2J"}, "Error: --grid takes a whole number from 1 to 4096, got '1[2J'\n"},
  };
  for (const auto& [args, err] : echoed) EXPECT_EQ(run(args).err, err);
}

// A song text that starts with a byte-order mark reads as the same text without it; line
// numbers in errors stay those of the file.
TEST_F(SongsTool, ByteOrderMarkSongChecks) {
  const std::string bom = "\xEF\xBB\xBF";
  const Outcome title = run({"write", "title"});
  const Outcome sounds = run({"write", "sounds"});
  ASSERT_EQ(title.status, 0);
  ASSERT_EQ(sounds.status, 0);
  put("sounds.track", bom + sounds.out);
  const std::string path = put("bom.track", bom + title.out);
  const Outcome checked = run({"check", path});
  EXPECT_EQ(checked.status, 0) << checked.err;
  EXPECT_EQ(checked.out, path + ": entry title, layers 6, length 32, tempo 84\n");
  EXPECT_EQ(run({"write", path}).out, title.out);

  const std::string plain = put("plain.track", "# Songs\n## s\n@tempo x\n");
  const std::string marked = put("marked.track", bom + "# Songs\n## s\n@tempo x\n");
  EXPECT_EQ(run({"check", marked}).err.substr(7 + marked.size()), run({"check", plain}).err.substr(7 + plain.size()));
  EXPECT_EQ(run({"check", marked}).err, "Error: " + marked + ": line 3: invalid number for tempo: 'x'\n");
}

// The upgrade and the check take one lookup per line, not a scan of every entry.
TEST_F(SongsTool, FortyThousandSoundsUpgradeQuickly) {
#if defined(__SANITIZE_ADDRESS__)
  constexpr double kBoundSeconds = 18.0;  // the sanitizers' own cost: about three times the plain build's
#else
  constexpr double kBoundSeconds = 6.0;  // ten times the idle cost; a scan per line takes far longer
#endif
  constexpr int kCount = 40000;
  std::string text = "# Sounds\n";
  for (int i = 0; i < kCount; ++i) text += "s" + std::to_string(i) + ": saw 0.5, attack 0.01, release 0.3\n";
  // The same name twice among the lines still fails on the second.
  const std::string twice = put("twice.track", text + "s7: sine 1\n");
  // The process's processor time, which other work on a loaded machine inflates less than
  // the wall clock; the best of three runs, each on a fresh file.
  std::string path;
  double best = 1e9;
  for (int attempt = 0; attempt < 3 && best >= kBoundSeconds; ++attempt) {
    path = put("many.track", text);
    const double start = common::testing::cpu_seconds();
    const Outcome r = run({"upgrade", path});
    best = std::min(best, common::testing::cpu_seconds() - start);
    ASSERT_EQ(r.status, 0) << r.err;
  }
  EXPECT_LT(best, kBoundSeconds);
  const std::string upgraded = read(path);
  EXPECT_NE(upgraded.find("## s0\nsaw 0.5\n@attack 0.01\n@release 0.3\n"), std::string::npos);
  EXPECT_LT(upgraded.find("## s39998\n"), upgraded.find("## s39999\n"));

  const Outcome dup = run({"upgrade", twice});
  EXPECT_EQ(dup.status, 1);
  EXPECT_EQ(dup.err,
            "Error: " + twice + ": sound 's7' is defined both in the old one-line syntax and as a '## s7' block\n");
}

// Counted, not expanded: refused at once, in a child whose own peak is measured.
TEST_F(SongsTool, SongsThatMultiplyTheirPlacementsAreRefused) {
  struct Case {
    int depth;
    int times;
    const char* count;
  };
  for (const Case& c : {Case{22, 3, "31381059609"}, Case{40, 2, "1099511627776"}}) {
    const std::string path = put("many.track", track::test_songs::multiplying_song(c.depth, c.times));
    const common::testing::ChildRun r = common::testing::run_in_child([&](std::string& err) {
      const Outcome o = run({"check", path});
      err = o.err + o.out;
      return o.status;
    });
    ASSERT_TRUE(r.exited) << "killed by signal " << r.status;
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.text, "Error: " + path + ": song s places " + c.count + " notes, more than the 250000 a song may have\n");
    EXPECT_LT(r.cpu_seconds, 1.0) << c.depth;
    EXPECT_LT(r.peak_bytes, 300u << 20) << c.depth;
  }
  // A song of the same shape under the budget checks, with its length.
  const Outcome small = run({"check", put("small.track", track::test_songs::multiplying_song(8, 3))});
  EXPECT_EQ(small.status, 0) << small.err;
  EXPECT_EQ(small.out.substr(small.out.find(": entry")), ": entry s, layers 1, length 1.0159998, tempo 120\n");
}

// A count past the range of any figure reads as more than the budget, never as the top of
// the counter: ten subtracks at each of 64 levels, a note of 1e30 beats.
TEST_F(SongsTool, CountsPastAnyFigureReadAsMoreThanTheBudget) {
  const std::pair<std::string, std::string> cases[] = {
      {track::test_songs::multiplying_song(64, 10), "song s places more than 250000 notes, the most a song may have"},
      {"# Songs\n## s\n@layer a\n# Layers\n## a\nbeep 0 0 1e30\n# Sounds\n## beep\nsine 1\n",
       "song s makes more than 20000 s of voices, the most a song may have"},
  };
  for (const auto& [text, error] : cases) {
    const std::string path = put("t.track", text);
    const Outcome r = run({"check", path});
    EXPECT_EQ(r.status, 1) << error;
    EXPECT_EQ(r.err, "Error: " + path + ": " + error + "\n");
  }
}

// A tempo that is no finite number fails with its line; one below 1 bpm plays at 1 bpm,
// which the summary shows.
TEST_F(SongsTool, TempoMustBeAFiniteNumber) {
  const std::vector<std::pair<std::string, std::string>> refused{
      {"NaN", "line 4: @tempo needs a finite number of beats per minute, got 'NaN'"},
      {"inf", "line 4: @tempo needs a finite number of beats per minute, got 'inf'"},
      {"-inf", "line 4: @tempo needs a finite number of beats per minute, got '-inf'"},
      {"120 nan", "line 4: @tempo needs a finite end tempo, got 'nan'"},
      {"param speed inf", "line 4: @tempo param needs a finite scale, got 'inf'"},
  };
  for (const auto& [tempo, error] : refused) {
    const std::string path = put("t.track", "# Songs\n## s\n@length 4\n@tempo " + tempo + "\n");
    const Outcome r = run({"check", path});
    EXPECT_EQ(r.status, 1) << tempo;
    EXPECT_EQ(r.err, "Error: " + path + ": " + error + "\n");
  }
  for (const std::string tempo : {"-100", "0", "0.5", "1"}) {
    const std::string path = put("t.track", "# Songs\n## s\n@tempo " + tempo + "\n");
    const Outcome r = run({"check", path});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, path + ": entry s, layers 0, length 0, tempo 1\n") << tempo;
  }
}

// Note lengths count, not only notes: a thousand placements of one 500 s note are refused
// at once, in a child whose own peak is measured; a song just under the voice budget checks.
TEST_F(SongsTool, SongsThatSoundTooLongAreRefused) {
  const std::string path = put("long.track", track::test_songs::long_note_song(1000, 1000));
  const common::testing::ChildRun r = common::testing::run_in_child([&](std::string& err) {
    const Outcome o = run({"check", path});
    err = o.err + o.out;
    return o.status;
  });
  ASSERT_TRUE(r.exited) << "killed by signal " << r.status;
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.text, "Error: " + path + ": song s makes 500500 s of voices, more than the 20000 s a song may have\n");
  if (kMeasured) {
    EXPECT_LT(r.cpu_seconds, 1.0);
    EXPECT_LT(r.peak_bytes, 300u << 20);
  }
  struct Case {
    int times;
    int status;
    std::string err;
  };
  const Case cases[] = {
      {39, 0, ""},  // 19519.5 s
      {40, 1, "song s makes 20020 s of voices, more than the 20000 s a song may have"},
  };
  for (const Case& c : cases) {
    const std::string p = put("t.track", track::test_songs::long_note_song(c.times, 1000));
    const Outcome o = run({"check", p});
    EXPECT_EQ(o.status, c.status) << c.times << ": " << o.err;
    EXPECT_EQ(o.err, c.err.empty() ? "" : "Error: " + p + ": " + c.err + "\n") << c.times;
  }
  // Trimmed, skipped and shortened notes count as they sound: sixty notes of 550 s placed
  // whole are refused, one of them shortened to a second is not.
  std::string p = "## p\n";
  for (int i = 0; i < 60; ++i) p += "pad 0 0 1100\n";
  for (const auto& [placement, err] : std::vector<std::pair<std::string, std::string>>{
           {"subtrack p 0\n", "song s makes 33000 s of voices, more than the 20000 s a song may have"},
           {"subtrack p 0\n  note 0 skip\n  note 1 duration 2\n  note 1 skip\n  trim 1 1\n", ""},
           {"subtrack p 0\n  trim 20 30\n", ""},
           {"subtrack p 0\n  trim 20 50\n", "song s makes 22000 s of voices, more than the 20000 s a song may have"}}) {
    const std::string path = put("trim.track", "# Songs\n## s\n@layer q\n# Layers\n" + p + "## q\n" + placement +
                                                   "# Sounds\n## pad\nsine 1\n");
    const Outcome t = run({"check", path});
    EXPECT_EQ(t.status, err.empty() ? 0 : 1) << placement;
    EXPECT_EQ(t.err, err.empty() ? "" : "Error: " + path + ": " + err + "\n") << placement;
  }
}

// Every tempo that would render nothing fails with its line; a start below 1 bpm is raised
// to 1 and the end written is kept, which the summary shows.
TEST_F(SongsTool, TemposThatRenderNothingAreRefused) {
  const std::vector<std::pair<std::string, std::string>> refused{
      {"1e30", "line 4: @tempo needs a tempo of at most 100000 beats per minute, got '1e30'"},
      {"100 0", "line 4: @tempo needs an end tempo of at least 1 beat per minute, got '0'"},
      {"100 -50", "line 4: @tempo needs an end tempo of at least 1 beat per minute, got '-50'"},
      {"100 0.5", "line 4: @tempo needs an end tempo of at least 1 beat per minute, got '0.5'"},
      {"100 1e30", "line 4: @tempo needs an end tempo of at most 100000 beats per minute, got '1e30'"},
      {"1e-40 120", "line 4: @tempo start and end are too far apart: '1e-40' to '120'"},
  };
  for (const auto& [tempo, error] : refused) {
    const std::string path = put("t.track", "# Songs\n## s\n@length 4\n@tempo " + tempo + "\n");
    const Outcome r = run({"check", path});
    EXPECT_EQ(r.status, 1) << tempo;
    EXPECT_EQ(r.err, "Error: " + path + ": " + error + "\n");
  }
  const std::vector<std::pair<std::string, std::string>> played{
      {"0.5 60", "tempo 1 to 60"}, {"1e-30 120", "tempo 1 to 120"}, {"100 150", "tempo 100 to 150"},
      {"100000", "tempo 100000"}, {"90 90", "tempo 90"},
  };
  for (const auto& [tempo, summary] : played) {
    const std::string path = put("t.track", "# Songs\n## s\n@length 4\n@tempo " + tempo + "\n");
    const Outcome r = run({"check", path});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, path + ": entry s, layers 0, length 4, " + summary + "\n") << tempo;
  }
  // A layer that would pass ten minutes at the song's tempo fails as render would: by its
  // notes, placed or its own, or by its loop.
  const std::string layers = "# Layers\n## a\nbeep 0 0 1\n## b\nsubtrack a 10\n## c\n@loop 11\nbeep 0 0 1\n# Sounds\n## beep\nsine 1\n";
  const std::pair<std::string, std::string> long_layers[] = {
      {"@tempo 1\n@layer a", ""},
      {"@tempo 1\n@layer a\n@layer b", "line 9: layer 'b' would be longer than 10 minutes"},
      {"@tempo 1.2\n@layer b", ""},
      {"@tempo 0.5\n@layer c", "line 11: layer 'c' would be longer than 10 minutes"},
  };
  for (const auto& [song, error] : long_layers) {
    const std::string path = put("t.track", "# Songs\n## s\n" + song + "\n" + layers);
    const Outcome r = run({"check", path});
    EXPECT_EQ(r.status, error.empty() ? 0 : 1) << song;
    EXPECT_EQ(r.err, error.empty() ? "" : "Error: " + path + ": " + error + "\n") << song;
  }
}

std::string with_dir(std::string text, const std::string& dir) {
  for (std::size_t at; (at = text.find("{dir}")) != std::string::npos;) text.replace(at, 5, dir);
  return text;
}

// Every name a render resolves, every sample file it opens, a loop of no length, a tempo
// ramp that stops and a layer past ten minutes fail `check` at the file and line that hold
// them, as `render` refuses them.
TEST_F(SongsTool, CheckRefusesWhatRenderRefusesAtItsLine) {
  for (const track::test_songs::RefusedSong& c : track::test_songs::refused_songs()) {
    if (c.prepared) continue;
    const std::string path = put("t.track", with_dir(c.text, dir_.string()));
    const std::string where = c.library.empty() ? path : put("lib.track", c.library);
    const Outcome r = run({"check", path});
    EXPECT_EQ(r.status, 1) << c.text;
    EXPECT_EQ(r.err, "Error: " + where + ": " + with_dir(c.line, dir_.string()) + "\n") << c.text;
    EXPECT_EQ(r.out, "") << c.text;
  }
}

// A start tempo at or below 0 with an end ramps from 1 bpm to that end.
TEST_F(SongsTool, StartTempoAtOrBelowZeroRampsToTheEnd) {
  for (const std::string start : {"0", "-5", "0.5"}) {
    const std::string path = put("t.track", "# Songs\n## s\n@length 4\n@tempo " + start + " 60\n");
    const Outcome r = run({"check", path});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, path + ": entry s, layers 0, length 4, tempo 1 to 60\n") << start;
    if (start == "0.5") continue;
    const Outcome w = run({"write", path});
    EXPECT_NE(w.out.find("@tempo 1 60\n"), std::string::npos) << w.out;
  }
}

// An error inside a block, or a stray line before a section's first block, names the line
// of the file once; an endless voice is named as such.
TEST_F(SongsTool, SongBlockErrorsGiveTheFileLine) {
  const std::string song = "# Songs\n## s\n@layer a\n";
  const std::string beep = "# Sounds\n## beep\nsine 1\n";
  const std::pair<std::string, std::string> cases[] = {
      {"# Layers\n## a\n# Songs\n## s\n\n@length 4\n@tempo nan\n",
       "line 7: @tempo needs a finite number of beats per minute, got 'nan'"},
      {"# Songs\n## s\n@length 4\n@tempo nan\n", "line 4: @tempo needs a finite number of beats per minute, got 'nan'"},
      {song + "\n# Layers\n## a\nbeep 0 0 1\n\n@filter 0\n" + beep, "line 9: unknown layer directive 'filter'"},
      {song + "# Sounds\n## beep\nsine 1\n@bogus 1\n", "line 7: unknown sound directive 'bogus'"},
      {song + "# Layers\n\nstray words\n## a\nbeep 0 0 1\n" + beep,
       "line 6: 'stray words' sits before the first block of '# Layers', where nothing reads it: move it into a "
       "'## <name>' block under '# Layers'"},
      {song + "# Layers\n## a\nbeep 0 0 inf\n" + beep, "song s has a note that never ends"},
  };
  for (const auto& [text, error] : cases) {
    const std::string path = put("t.track", text);
    const Outcome r = run({"check", path});
    EXPECT_EQ(r.status, 1) << text;
    EXPECT_EQ(r.err, "Error: " + path + ": " + error + "\n") << text;
  }
}

}  // namespace

}  // namespace songs_tool_test
