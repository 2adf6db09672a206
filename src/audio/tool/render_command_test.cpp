// `dovr-songs render`: a song to a WAV file, and the failures that leave no file.

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include "audio/tool/command_test_util.h"
#include "audio/tool/render_command.h"
#include "audio/tool/song_check.h"
#include "audio/tool/sound_command.h"
#include "audio/tool/wav_file.h"
#include "common/test_child.h"
#include "common/test_dir.h"
#include "common/test_guard.h"
#include "common/test_temporaries.h"
#include "songs/tool/refused_songs.h"
#include "songs/tool/songs_tool.h"
#include "songs/track/graph/test_songs.h"

namespace render_command_test {

namespace {

namespace fs = std::filesystem;

using audio::tool::testing::Outcome;

Outcome run(const std::vector<std::string>& args) {
  return audio::tool::testing::run_command(audio::tool::render, args);
}

#if defined(__SANITIZE_ADDRESS__)
// The sanitizers' own time and memory: only the results are checked there.
constexpr bool kMeasured = false;
#else
constexpr bool kMeasured = true;
#endif

class RenderCommand : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = scratch_.path();
  }
  std::string path(const std::string& name) const { return (dir_ / name).string(); }
  // `render` of the song to x.wav in a forked child, whose own peak is measured.
  common::testing::ChildRun render_in_child(const std::string& song) const {
    return common::testing::run_in_child([&](std::string& err) {
      const Outcome o = run({song, path("x.wav")});
      err = o.err + o.out;
      return o.status;
    });
  }
  std::string put(const std::string& name, const std::string& text) const {
    std::ofstream(dir_ / name, std::ios::binary) << text;
    return path(name);
  }
  // A WAV file of `seconds` of silence.
  void put_wav(const std::string& name, double seconds) const {
    const auto frames = static_cast<std::uint64_t>(seconds * 44100);
    const std::vector<float> silence(2 * frames, 0.0f);
    ASSERT_EQ(audio::tool::write_wav_file(path(name), frames,
                                          [&](audio::output::WavWriter& w) { return w.write(silence); }),
              "");
  }
  static std::string read(const std::string& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  common::testing::TestDir scratch_{"dovr-render"};
  fs::path dir_;
};

TEST_F(RenderCommand, WritesEveryFrameOfTheSong) {
  const std::string song = put("beep.track",
                               "# Songs\n## s\n@layer a\n# Layers\n## a\nbeep 0 0 1\n# Sounds\n## beep\nsine 1\n");
  const Outcome r = run({song, path("out.wav")});
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string prefix = path("out.wav") + ": ";
  ASSERT_TRUE(r.out.starts_with(prefix)) << r.out;
  const std::uint64_t frames = std::stoull(r.out.substr(prefix.size()));
  EXPECT_GT(frames, 0u);
  EXPECT_EQ(fs::file_size(path("out.wav")), 44 + 4 * frames);
}

TEST_F(RenderCommand, FailuresLeaveNoFile) {
  const std::string empty = put("empty.track", "# Songs\n## s\n");
  const std::string silent = put("silent.track", "# Songs\n## s\n@layer a\n# Layers\n## a\n");
  const std::string fifo = path("pipe.track");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const std::string nope = path("nope.track");
  struct Case {
    std::vector<std::string> args;
    std::string err;
  };
  const std::vector<Case> cases{
      {{empty, path("x.wav")}, "Error: " + empty + ": the song renders no frames\n"},
      {{silent, path("x.wav")}, "Error: " + silent + ": the song renders no frames\n"},
      {{"sfx", path("x.wav")}, "Error: sfx: the song renders no frames\n"},
      {{nope, path("x.wav")}, "Error: reading " + nope + ": No such file or directory\n"},
      {{fifo, path("x.wav")}, "Error: reading " + fifo + ": not a regular file\n"},
      {{empty}, "Usage: dovr-songs render ARG OUT.wav [--song NAME]\n"},
  };
  for (const Case& c : cases) {
    const Outcome o = [&] {
      const common::testing::HangGuard guard("rendering " + c.args[0], std::chrono::seconds(60));
      return run(c.args);
    }();
    EXPECT_EQ(o.status, 1) << c.args[0];
    EXPECT_EQ(o.err, c.err);
    EXPECT_EQ(o.out, "");
    // No file and no temporary.
    EXPECT_EQ(common::testing::names_in(dir_), (std::set<std::string>{"empty.track", "pipe.track", "silent.track"}))
        << c.args[0];
  }
}

// Arguments and paths come back in the error line without their control bytes.
TEST_F(RenderCommand, EchoedArgumentsArePrintable) {
  const std::string song = put("beep.track",
                               "# Songs\n## s\n@layer a\n# Layers\n## a\nbeep 0 0 1\n# Sounds\n## beep\nsine 1\n");
  const std::string folder = path("out\x1b[2J");
  const std::string shown = path("out[2J");
  struct Case {
    audio::tool::testing::Command command;
    std::vector<std::string> args;
    std::string err;
  };
  const std::vector<Case> cases{
      {audio::tool::render, {song, folder + "/x.wav"},
       "Error: could not write '" + shown + "/x.wav': No such file or directory\n"},
      {audio::tool::render, {path("no\x1b]0;t\x07.track"), path("x.wav")},
       "Error: reading " + path("no]0;t.track") + ": No such file or directory\n"},
      {audio::tool::sound, {"sfx", "chime", folder + "/x.wav"},
       "Error: could not write '" + shown + "/x.wav': No such file or directory\n"},
      {audio::tool::sound, {"sfx", "chime", path("x.wav"), "--pitch", "1\x1b[A"},
       "Error: --pitch takes a number of steps, got '1[A'\n"},
      {audio::tool::sound, {"sfx", "chime", path("x.wav"), "--ms", "\x9b" "5"},
       "Error: --ms takes a whole number from 0 to 600000, got '\xEF\xBF\xBD" "5'\n"},
      {audio::tool::sound, {"sfx", "chime", path("x.wav"), "--sustain", "\xE2\x80\xAE" "1x"},
       "Error: --sustain takes seconds from 0 to 600, got '1x'\n"},
  };
  for (const Case& c : cases) {
    const Outcome o = audio::tool::testing::run_command(c.command, c.args);
    EXPECT_EQ(o.status, 1) << c.err;
    EXPECT_EQ(o.err.substr(0, o.err.find("Usage:")), c.err);
    EXPECT_FALSE(fs::exists(path("x.wav")));
  }
}

// Counted before anything renders: refused at once, in a child whose own peak is measured.
TEST_F(RenderCommand, SongsThatMultiplyTheirPlacementsAreRefused) {
  struct Case {
    int depth;
    int times;
    const char* count;
  };
  for (const Case& c : {Case{22, 3, "31381059609"}, Case{40, 2, "1099511627776"}}) {
    const std::string song = put("many.track", track::test_songs::multiplying_song(c.depth, c.times));
    const common::testing::ChildRun r = render_in_child(song);
    ASSERT_TRUE(r.exited) << "killed by signal " << r.status;
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.text, "Error: " + song + ": song s places " + c.count + " notes, more than the 250000 a song may have\n");
    EXPECT_LT(r.cpu_seconds, 1.0) << c.depth;
    EXPECT_LT(r.peak_bytes, 300u << 20) << c.depth;
    EXPECT_EQ(common::testing::names_in(dir_), std::set<std::string>{"many.track"});
  }
  // The same shape under the budget renders.
  const Outcome small = run({put("small.track", track::test_songs::multiplying_song(6, 3)), path("small.wav")});
  EXPECT_EQ(small.status, 0) << small.err;
}

// Counted from the notes' lengths before anything renders: a thousand placements of a 500 s
// note are refused at once and leave no file.
TEST_F(RenderCommand, SongsThatSoundTooLongAreRefused) {
  const std::string song = put("long.track", track::test_songs::long_note_song(1000, 1000));
  const common::testing::ChildRun r = render_in_child(song);
  ASSERT_TRUE(r.exited) << "killed by signal " << r.status;
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.text, "Error: " + song + ": song s makes 500500 s of voices, more than the 20000 s a song may have\n");
  if (kMeasured) {
    EXPECT_LT(r.cpu_seconds, 1.0);
    EXPECT_LT(r.peak_bytes, 300u << 20);
  }
  EXPECT_EQ(common::testing::names_in(dir_), std::set<std::string>{"long.track"});
}

// A start tempo below 1 bpm is raised to 1 and the end written is kept: from 1 to 60 bpm
// the song's last beat passes sooner than at a steady 1 bpm.
TEST_F(RenderCommand, RaisedStartTempoKeepsTheEndWritten) {
  const auto frames = [&](const std::string& tempo) {
    const std::string song = put("t.track", "# Songs\n## s\n@tempo " + tempo +
                                                "\n@length 2\n@layer a\n# Layers\n## a\nbeep 1 0 1\n# Sounds\n## beep\nsine 1\n");
    const Outcome r = run({song, path("t.wav")});
    EXPECT_EQ(r.status, 0) << r.err;
    return r.out;
  };
  // At 1 bpm rising to 60 over two beats, beat 2 comes at 60 / 59 * 2 * ln(60) seconds.
  const double seconds = 60.0 / 59.0 * 2.0 * std::log(60.0);
  const std::string ramp = frames("0.5 60");
  EXPECT_EQ(ramp, frames("1 60"));
  const std::uint64_t n = std::stoull(ramp.substr(ramp.find(": ") + 2));
  EXPECT_NEAR(static_cast<double>(n), seconds * 44100.0, 2.0);
}

// A start tempo below 1 bpm renders at 1 bpm, where the ten-minute limit still holds; one that
// is no finite number fails with its line.
TEST_F(RenderCommand, TempoBelowOneRendersAtOneAndNaNFails) {
  std::string at_one;
  for (const std::string tempo : {"1", "0.5", "0", "-100"}) {
    const std::string song = put("t.track", "# Songs\n## s\n@tempo " + tempo +
                                                "\n@layer a\n# Layers\n## a\nbeep 0 0 1\n# Sounds\n## beep\nsine 1\n");
    const Outcome r = run({song, path("t.wav")});
    ASSERT_EQ(r.status, 0) << r.err;
    if (at_one.empty()) at_one = r.out;
    EXPECT_EQ(r.out, at_one) << tempo;
  }
  // A beat lasts a minute.
  EXPECT_EQ(at_one, path("t.wav") + ": 2645999 frames\n");
  const std::string long_loop =
      put("l.track", "# Songs\n## s\n@tempo -100\n@layer a\n# Layers\n## a\n@loop 11\nbeep 0 0 1\n# Sounds\n## beep\nsine 1\n");
  EXPECT_EQ(run({long_loop, path("l.wav")}).err, "Error: " + long_loop + ": line 7: layer 'a' would be longer than 10 minutes\n");
  const std::string nan = put("n.track", "# Songs\n## s\n@tempo NaN\n@layer a\n");
  const Outcome r = run({nan, path("n.wav")});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "Error: " + nan + ": line 3: @tempo needs a finite number of beats per minute, got 'NaN'\n");
  EXPECT_FALSE(fs::exists(path("n.wav")));
  EXPECT_FALSE(fs::exists(path("l.wav")));
}

// The built-in texts pass the preparation too, with the song library's summary lines; the
// preparation of all of them is a small part of a second.
TEST_F(RenderCommand, CheckPreparesEveryBuiltInText) {
  const std::vector<std::string> names{"title", "roam", "drive", "boss", "tense",
                                       "mystery", "finale", "ending", "sounds", "sfx"};
  std::vector<std::string> args{"check"};
  args.insert(args.end(), names.begin(), names.end());
  const Outcome library = audio::tool::testing::run_command(track::tool::run, args);
  ASSERT_EQ(library.status, 0) << library.err;
  const common::testing::ChildRun r = common::testing::run_in_child([&](std::string& text) {
    const Outcome o = audio::tool::testing::run_command(audio::tool::check, names);
    text = o.out + o.err;
    return o.status;
  });
  ASSERT_TRUE(r.exited) << "killed by signal " << r.status;
  EXPECT_EQ(r.status, 0) << r.text;
  EXPECT_EQ(r.text, library.out);
  if (kMeasured) {
    EXPECT_LT(r.cpu_seconds, 1.0);
  }
}

// Whatever `check` refuses at its line, `render` refuses with the same words before it
// renders or makes a file: the names, files, loops and tempos the song library finds, and
// what only the preparation of the render finds (a cycle of placements, a sample that does
// not decode, a layer that a sample carries past ten minutes, a song of no frames).
TEST_F(RenderCommand, RefusesWhatCheckRefusesWithItsLine) {
  const auto with_dir = [&](std::string text) {
    for (std::size_t at; (at = text.find("{dir}")) != std::string::npos;) text.replace(at, 5, dir_.string());
    return text;
  };
  for (const track::test_songs::RefusedSong& c : track::test_songs::refused_songs()) {
    std::set<std::string> names{"t.track"};
    const std::string song = put("t.track", with_dir(c.text));
    const std::string where = c.library.empty() ? song : put("lib.track", c.library);
    if (!c.library.empty()) names.insert("lib.track");
    for (const track::test_songs::SideFile& f : c.files) {
      names.insert(f.name);
      if (f.seconds == 0) {
        put(f.name, f.bytes);
        continue;
      }
      ASSERT_NO_FATAL_FAILURE(put_wav(f.name, f.seconds));
    }
    const std::string expected = "Error: " + where + ": " + with_dir(c.line) + "\n";
    const Outcome checked = audio::tool::testing::run_command(audio::tool::check, {song});
    EXPECT_EQ(checked.status, 1) << c.text;
    EXPECT_EQ(checked.err, expected) << c.text;
    EXPECT_EQ(checked.out, "") << c.text;
    const Outcome r = run({song, path("x.wav")});
    EXPECT_EQ(r.status, 1) << c.text;
    EXPECT_EQ(r.err, expected) << c.text;
    EXPECT_EQ(common::testing::names_in(dir_), names) << c.text;
    for (const std::string& name : names) fs::remove(dir_ / name);
  }
}

// `check` takes every song of the file and `render` the first or the one named: a later
// song that `render` would refuse fails `check` with the words `render --song` gives. A
// song of no layers, which a file of sounds holds, is the one that `check` passes and
// `render` refuses.
TEST_F(RenderCommand, CheckTakesEverySongRenderTheFirst) {
  const std::string beep = "# Sounds\n## beep\nsine 1\n";
  const std::string first = "# Songs\n## s\n@layer a\n";
  const std::string plays = "## a\nbeep 0 0 1\n";
  struct Case {
    std::string text;
    std::string song;   // refused by `render --song`
    std::string error;  // of `check` and `render --song`; empty: `check` passes
    bool first_renders = true;
  };
  const std::vector<Case> cases{
      {first + "## late\n@tempo 1\n@layer b\n# Layers\n" + plays + "## b\nbeep 20 0 1\n" + beep, "late",
       "line 10: layer 'b' would be longer than 10 minutes"},
      {first + "## quiet\n@layer b\n# Layers\n" + plays + "## b\nbeep 0 0 -1\n" + beep, "quiet",
       "the song renders no frames"},
      {first + "## sounds\n# Layers\n" + plays + beep, "sounds", ""},
      {"# Songs\n## sounds\n" + beep, "sounds", "", false},
  };
  for (const Case& c : cases) {
    const std::string song = put("t.track", c.text);
    const Outcome checked = audio::tool::testing::run_command(audio::tool::check, {song});
    const Outcome rendered = run({song, path("first.wav")});
    const Outcome named = run({song, path("named.wav"), "--song", c.song});
    const std::string refusal = "Error: " + song + ": " + (c.error.empty() ? "the song renders no frames" : c.error) + "\n";
    EXPECT_EQ(checked.status, c.error.empty() ? 0 : 1) << c.text;
    EXPECT_EQ(checked.err, c.error.empty() ? "" : refusal) << c.text;
    EXPECT_EQ(rendered.status, c.first_renders ? 0 : 1) << c.text << rendered.err;
    EXPECT_EQ(named.status, 1) << c.text;
    EXPECT_EQ(named.err, refusal) << c.text;
    EXPECT_FALSE(fs::exists(path("named.wav"))) << c.text;
    fs::remove(path("first.wav"));
  }
}

// `render` and `sound` leave the song file, every file it imports and every sample file
// they would read as they were, by any name or link that leads to them, and name the file
// the output would have replaced.
TEST_F(RenderCommand, OutputsThatAreTheSongItsImportsOrSamplesAreRefused) {
  const std::string song = put("t.track", "@import lib.track\n# Songs\n## s\n@layer a\n");
  const std::string lib =
      put("lib.track", "@import more.track\n# Layers\n## a\nbeep 0 0 1\nkick 0 0 1\nsnare 1 0 1\n");
  // split's first zone cannot be opened; its second is still one `sound` can pick.
  const std::string more = put("more.track",
                               "# Sounds\n## beep\nsine 1\n## kick\n@sample \"kick.wav\"\n## snare\n@sample k\n"
                               "## split\n@sample \"gone.wav\" @0..12\n@sample \"kick.wav\" @13..24\n"
                               "# Samples\n## k\n@file \"snare.wav\"\n");
  ASSERT_NO_FATAL_FAILURE(put_wav("kick.wav", 0.1));
  ASSERT_NO_FATAL_FAILURE(put_wav("snare.wav", 0.1));
  const std::string kick = path("kick.wav");
  const std::string snare = path("snare.wav");
  fs::create_symlink("t.track", dir_ / "song.wav");
  fs::create_symlink(dir_ / "more.track", dir_ / "sounds.wav");
  fs::create_hard_link(dir_ / "lib.track", dir_ / "layers.wav");
  fs::create_symlink("kick.wav", dir_ / "drum.wav");
  std::map<std::string, std::string> before;
  for (const std::string name : {"t.track", "lib.track", "more.track", "kick.wav", "snare.wav"}) {
    before[name] = read(path(name));
  }
  const std::string is_song = " is the song file " + song + "\n";
  const std::string of_song = ", a sample of " + song + "\n";
  struct Case {
    audio::tool::testing::Command command;
    std::string out;
    std::string err;
    std::vector<std::string> sound{"beep"};  // for `sound`: the name, then what follows OUT
  };
  const std::vector<Case> cases{
      {audio::tool::render, song, "Error: " + song + is_song},
      {audio::tool::render, path("song.wav"), "Error: " + path("song.wav") + is_song},
      {audio::tool::render, path("./t.track"), "Error: " + path("./t.track") + is_song},
      {audio::tool::render, lib, "Error: " + lib + " is " + lib + ", imported by " + song + "\n"},
      {audio::tool::render, path("layers.wav"), "Error: " + path("layers.wav") + " is " + lib + ", imported by " + song + "\n"},
      {audio::tool::render, path("sounds.wav"), "Error: " + path("sounds.wav") + " is " + more + ", imported by " + song + "\n"},
      {audio::tool::render, kick, "Error: " + kick + " is " + kick + of_song},
      {audio::tool::render, path("drum.wav"), "Error: " + path("drum.wav") + " is " + kick + of_song},
      {audio::tool::render, snare, "Error: " + snare + " is " + snare + of_song},
      {audio::tool::sound, song, "Error: " + song + is_song},
      {audio::tool::sound, path("song.wav"), "Error: " + path("song.wav") + is_song},
      {audio::tool::sound, more, "Error: " + more + " is " + more + ", imported by " + song + "\n"},
      {audio::tool::sound, path("sounds.wav"), "Error: " + path("sounds.wav") + " is " + more + ", imported by " + song + "\n"},
      {audio::tool::sound, kick, "Error: " + kick + " is " + kick + of_song, {"kick"}},
      {audio::tool::sound, path("drum.wav"), "Error: " + path("drum.wav") + " is " + kick + of_song, {"kick"}},
      {audio::tool::sound, snare, "Error: " + snare + " is " + snare + of_song, {"snare"}},
      {audio::tool::sound, kick, "Error: " + kick + " is " + kick + of_song, {"split", "--pitch", "13"}},
  };
  const std::set<std::string> names{"t.track",    "lib.track", "more.track", "song.wav", "sounds.wav",
                                    "layers.wav", "kick.wav",  "snare.wav",  "drum.wav"};
  for (const Case& c : cases) {
    std::vector<std::string> args{song};
    if (c.command == audio::tool::render) {
      args.push_back(c.out);
    } else {
      args.push_back(c.sound[0]);
      args.push_back(c.out);
      args.insert(args.end(), c.sound.begin() + 1, c.sound.end());
    }
    const Outcome o = audio::tool::testing::run_command(c.command, args);
    EXPECT_EQ(o.status, 1) << c.out;
    EXPECT_EQ(o.err, c.err);
    EXPECT_EQ(o.out, "") << c.out;
    // Compared whole, so that a WAV that changed is not printed.
    for (const auto& [name, bytes] : before) EXPECT_TRUE(read(path(name)) == bytes) << c.out << ": " << name;
    EXPECT_TRUE(fs::is_symlink(dir_ / "song.wav"));
    EXPECT_TRUE(fs::is_symlink(dir_ / "drum.wav"));
    EXPECT_EQ(common::testing::names_in(dir_), names) << c.out;  // no temporary
  }
  // Any other path, and a link that leads nowhere yet, is written.
  fs::create_symlink("new.wav", dir_ / "ahead.wav");
  EXPECT_EQ(run({song, path("ahead.wav")}).status, 0);
  EXPECT_TRUE(fs::is_regular_file(dir_ / "new.wav"));
  for (const std::string sound : {"beep", "kick", "snare"}) {
    const Outcome o = audio::tool::testing::run_command(audio::tool::sound, {song, sound, path("x.wav")});
    EXPECT_EQ(o.status, 0) << sound << ": " << o.err;
  }
}

}  // namespace

}  // namespace render_command_test
