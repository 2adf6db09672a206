// `dovr-songs render`: a song to a WAV file, and the failures that leave no file.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include "audio/tool/command_test_util.h"
#include "audio/tool/render_command.h"

namespace render_command_test {

namespace {

namespace fs = std::filesystem;

using audio::tool::testing::Outcome;

Outcome run(const std::vector<std::string>& args) {
  return audio::tool::testing::run_command(audio::tool::render, args);
}

class RenderCommand : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("dovr_render_" + std::to_string(::getpid()));
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }
  std::string path(const std::string& name) const { return (dir_ / name).string(); }
  std::string put(const std::string& name, const std::string& text) const {
    std::ofstream(dir_ / name, std::ios::binary) << text;
    return path(name);
  }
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
  ::alarm(5);  // a read that blocks ends the test
  for (const Case& c : cases) {
    const Outcome o = run(c.args);
    EXPECT_EQ(o.status, 1) << c.args[0];
    EXPECT_EQ(o.err, c.err);
    EXPECT_EQ(o.out, "");
    EXPECT_FALSE(fs::exists(path("x.wav"))) << c.args[0];
    EXPECT_FALSE(fs::exists(path("x.wav.tmp"))) << c.args[0];
  }
  ::alarm(0);
}

}  // namespace

}  // namespace render_command_test
