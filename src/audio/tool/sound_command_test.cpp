// `dovr-songs sound`: rendering sounds to WAV files and playing them live.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <thread>

#include <sys/stat.h>
#include <unistd.h>

#include "audio/output/wav_writer.h"
#include "audio/tool/command_test_util.h"
#include "audio/tool/sound_command.h"
#include "common/test_temporaries.h"
#include "common/test_dir.h"

namespace sound_command_test {

namespace {

namespace fs = std::filesystem;

using audio::tool::testing::Outcome;

// The arguments start after the command's name: the source ("sfx" or a document's path), the
// sound, the output path or `--live`, then options.
Outcome run(const std::vector<std::string>& args) {
  return audio::tool::testing::run_command(audio::tool::sound, args);
}

// The left channel of a 16-bit stereo WAV written by the tool.
std::vector<std::int16_t> left_channel(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<std::int16_t> left;
  // Samples start after the 44-byte header. A stereo frame takes four bytes, left sample first,
  // and `i + 3` keeps a cut-off last frame from being read.
  for (std::size_t i = 44; i + 3 < bytes.size(); i += 4) {
    // The bytes go through `uint8_t` because a plain `char` may be signed, and a low byte of 0x80
    // or more would then overwrite the high one. Bytes 0x90 0x01 give 0x0190, which is 400.
    left.push_back(static_cast<std::int16_t>(static_cast<std::uint8_t>(bytes[i]) |
                                             (static_cast<std::uint8_t>(bytes[i + 1]) << 8)));
  }
  return left;
}

// Counts steps from below zero to zero or above, one per cycle of a simple tone, so the count
// divided by the seconds is the frequency. A wave that starts at zero has no negative sample
// before its first rise, so callers allow a difference of one.
std::size_t rising_crossings(const std::vector<std::int16_t>& s) {
  std::size_t n = 0;
  for (std::size_t i = 1; i < s.size(); ++i) n += s[i - 1] < 0 && s[i] >= 0;
  return n;
}

// googletest builds a new fixture for each test, so the checks on the folder's exact contents see
// only what their own test wrote.
class SoundCommand : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = scratch_.path();
  }
  std::string path(const std::string& name) const { return (dir_ / name).string(); }
  common::testing::TestDir scratch_{"dovr-sound"};
  fs::path dir_;
};

TEST_F(SoundCommand, ChimeAt440AndAnOctaveUp) {
  const Outcome c = run({"sfx", "chime", path("c.wav")});
  ASSERT_EQ(c.status, 0) << c.err;
  EXPECT_EQ(c.out, path("c.wav") + ": 22050 frames\n");
  const auto left = left_channel(path("c.wav"));
  ASSERT_EQ(left.size(), 22050u);
  // 22050 frames at 44100 Hz last half a second, in which 440 Hz makes 220 cycles.
  EXPECT_NEAR(static_cast<double>(rising_crossings(left)), 220.0, 1.0);
  EXPECT_EQ(common::testing::names_in(dir_), std::set<std::string>{"c.wav"});  // no temporary

  ASSERT_EQ(run({"sfx", "chime", path("c12.wav"), "--pitch", "12"}).status, 0);
  // Twelve semitones double the frequency: 880 Hz over the same half second gives 440 crossings.
  EXPECT_NEAR(static_cast<double>(rising_crossings(left_channel(path("c12.wav")))), 440.0, 1.0);

  ASSERT_EQ(run({"sfx", "chime", path("long.wav"), "--ms", "1000"}).status, 0);
  EXPECT_EQ(left_channel(path("long.wav")).size(), 44100u);
}

TEST_F(SoundCommand, SustainedVoiceReleasesAfterItsTime) {
  const Outcome s = run({"sfx", "sine", path("s.wav"), "--pitch", "-36", "--sustain", "2"});
  ASSERT_EQ(s.status, 0) << s.err;
  const auto left = left_channel(path("s.wav"));
  // Only a lower bound, since the release adds its own length after the two held seconds.
  EXPECT_GE(left.size(), 2u * 44100u);
  // The last second takes in the release, so the count also shows that the voice still sounds
  // there. 36 semitones below 440 Hz is three octaves: 440 / 8 = 55.
  const std::vector<std::int16_t> last(left.end() - 44100, left.end());
  EXPECT_NEAR(static_cast<double>(rising_crossings(last)), 55.0, 1.0);
}

TEST_F(SoundCommand, SamplerSoundBesideItsDocument) {
  audio::output::WavWriter wav;
  // 12000 frames at 48000 Hz are a quarter of a second, and the 24000 floats written next are
  // those frames times two channels.
  ASSERT_EQ(wav.open(dir_ / "pad.wav", 2, 48000, 12000), "");
  ASSERT_EQ(wav.write(std::vector<float>(24000, 0.25f)), "");
  ASSERT_EQ(wav.close(), "");
  // The sample names are relative and resolve against the document's folder. One document holds
  // both sounds, so the absent file of `gone` must not stop `pad` from rendering.
  std::ofstream(dir_ / "song.track") << "# Sounds\n\n## pad\n@sample \"pad.wav\"\n\n## gone\n@sample \"gone.wav\"\n";
  const Outcome ok = run({path("song.track"), "pad", path("pad_out.wav")});
  ASSERT_EQ(ok.status, 0) << ok.err;
  // Resampled to the tool's rate, the length is 12000 * 44100 / 48000 = 11025 frames.
  EXPECT_NEAR(static_cast<double>(left_channel(path("pad_out.wav")).size()), 11025.0, 1.0);

  const Outcome missing = run({path("song.track"), "gone", path("gone_out.wav")});
  EXPECT_EQ(missing.status, 1);
  // `rfind(text, 0) == 0` tests for a prefix, which leaves the system's own wording after the
  // colon open.
  EXPECT_EQ(missing.err.rfind("Error: could not open audio file '" + path("gone.wav") + "': ", 0), 0u) << missing.err;
  EXPECT_FALSE(fs::exists(path("gone_out.wav")));
}

TEST_F(SoundCommand, FailuresLeaveNoFile) {
  struct Case {
    std::vector<std::string> args;
    std::string err;
  };
  const std::vector<Case> cases{
      {{"sfx", "nope", path("x.wav")}, "Error: unknown sound 'nope'\n"},
      {{"sfx", "chime", path("x.wav"), "--sustain", "601"}, "Error: --sustain takes seconds from 0 to 600, got '601'\n"},
      {{"sfx", "chime", path("missing/x.wav")}, "Error: could not write '" + path("missing/x.wav") + "': "},
      {{"sfx", "chime"}, "Usage: dovr-songs sound"},
      {{path("none.track"), "chime", path("x.wav")}, "Error: reading " + path("none.track") + ": "},
  };
  for (const Case& c : cases) {
    const Outcome o = run(c.args);
    EXPECT_EQ(o.status, 1);
    EXPECT_EQ(o.err.rfind(c.err, 0), 0u) << o.err;
    EXPECT_EQ(common::testing::names_in(dir_), std::set<std::string>{}) << o.err;  // no file, no temporary
  }
}

// The WAV appears only when whole: a temporary left by a writer that is gone is removed (one of
// a writer still running stays), a link keeps
// pointing at its replaced file (whose mode stays), a FIFO or device is written in place and
// stays what it was, and a folder is refused by name.
TEST_F(SoundCommand, TheFileIsWrittenWholeWhereverItLies) {
  // 44 header bytes and four per frame make 88244.
  const std::size_t chime_bytes = 44 + 4 * 22050;
  std::ofstream(common::testing::temporary_of(dir_ / "x.wav", common::testing::gone_pid())) << "left by a killed run";
  // A temporary's name depends on its writer's process id. This process is alive, so its own id
  // plays the writer still running.
  const fs::path running = common::testing::temporary_of(dir_ / "x.wav", ::getpid());
  std::ofstream(running) << "still being written";
  ASSERT_EQ(run({"sfx", "chime", path("x.wav")}).status, 0);
  EXPECT_EQ(fs::file_size(path("x.wav")), chime_bytes);
  EXPECT_EQ(common::testing::names_in(dir_), (std::set<std::string>{"x.wav", running.filename().string()}));

  std::ofstream(dir_ / "real.wav") << "old";
  // The old file is read-only, yet the run must succeed: the new file is renamed over it, not
  // written into it.
  fs::permissions(dir_ / "real.wav", fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  fs::create_symlink("real.wav", dir_ / "link.wav");
  ASSERT_EQ(run({"sfx", "chime", path("link.wav")}).status, 0);
  ASSERT_TRUE(fs::is_symlink(dir_ / "link.wav"));
  EXPECT_EQ(fs::file_size(path("real.wav")), chime_bytes);
  EXPECT_EQ(fs::status(dir_ / "real.wav").permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);

  const std::string fifo = path("pipe.wav");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  std::string heard;
  // Opening a FIFO blocks until the other end is opened too, so the reader needs its own thread,
  // started before the command runs.
  std::thread reader([&] {
    std::ifstream in(fifo, std::ios::binary);
    heard.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  });
  const Outcome piped = run({"sfx", "chime", fifo});
  // The reader ends when the writer closes the FIFO. `heard` may be read only after this join.
  reader.join();
  EXPECT_EQ(piped.status, 0) << piped.err;
  EXPECT_EQ(heard.size(), chime_bytes);
  EXPECT_TRUE(fs::is_fifo(fifo));

  // `/dev/full` opens normally and fails on writing, so this covers an error that comes after the
  // open.
  const Outcome full = run({"sfx", "chime", "/dev/full"});
  EXPECT_EQ(full.status, 1);
  EXPECT_EQ(full.err, "Error: could not write '/dev/full': No space left on device\n");
  EXPECT_TRUE(fs::is_character_file("/dev/full"));

  fs::create_directories(dir_ / "folder.wav");
  const Outcome folder = run({"sfx", "chime", path("folder.wav")});
  EXPECT_EQ(folder.status, 1);
  // The path appears twice: once from the command's message and once from the refusal text that
  // `write_wav_file` returns for a directory.
  EXPECT_EQ(folder.err, "Error: could not write '" + path("folder.wav") + "': " + path("folder.wav") + " is a directory\n");
  EXPECT_TRUE(fs::is_directory(dir_ / "folder.wav"));
  // No temporary beside any of them.
  EXPECT_EQ(common::testing::names_in(dir_), (std::set<std::string>{"folder.wav", "link.wav", "pipe.wav", "real.wav",
                                                                     "x.wav", running.filename().string()}));
}

TEST_F(SoundCommand, ReleaseLongerThanTenMinutesFails) {
  // The 1000 seconds of release alone pass the limit of 600, however short the note is.
  std::ofstream(dir_ / "slow.track") << "# Sounds\n\n## slow\nsine 1\n@release 1000\n";
  const Outcome o = run({path("slow.track"), "slow", path("x.wav")});
  EXPECT_EQ(o.status, 1);
  EXPECT_EQ(o.err, "Error: sound 'slow' would be longer than 10 minutes\n");
  EXPECT_FALSE(fs::exists(path("x.wav")));
}

TEST_F(SoundCommand, LiveOnSdlDrivers) {
  ::setenv("SDL_AUDIODRIVER", "nosuch", 1);
  // SDL picks its driver from the environment when audio starts, so an unknown name makes
  // initialization fail on any machine.
  const Outcome none = run({"sfx", "chime", "--live"});
  EXPECT_EQ(none.status, 1);
  EXPECT_EQ(none.err.rfind("Error: audio device initialization failed: ", 0), 0u) << none.err;

  ::setenv("SDL_AUDIODRIVER", "disk", 1);
  ::setenv("SDL_DISKAUDIOFILE", path("disk.raw").c_str(), 1);
  // SDL's disk driver writes the output to the named file, so live playback can be checked without
  // a sound card.
  const Outcome disk = run({"sfx", "chime", "--live", "--ms", "200"});
  ::unsetenv("SDL_AUDIODRIVER");
  ::unsetenv("SDL_DISKAUDIOFILE");
  // The variables are cleared before this check because a failed ASSERT leaves the test at once,
  // and later tests would inherit them.
  ASSERT_EQ(disk.status, 0) << disk.err;
  // The driver's file is raw samples without a header, so reading starts at its first byte.
  std::ifstream in(path("disk.raw"), std::ios::binary);
  std::vector<float> samples;
  float x = 0;
  while (in.read(reinterpret_cast<char*>(&x), sizeof x)) samples.push_back(x);
  float peak = 0;
  for (float s : samples) peak = std::fmax(peak, std::fabs(s));
  // A silent run would also exit with 0, so the peak is what shows that the chime reached the
  // device.
  EXPECT_GT(peak, 0.02f);
}

}  // namespace

}  // namespace sound_command_test
