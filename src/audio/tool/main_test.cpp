// The dovr-songs program under a file-size limit: the write fails with its text and status 1
// instead of a SIGXFSZ kill, the old file stays and no temporary is left beside it.

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace songs_main_test {

namespace {

namespace fs = std::filesystem;

struct Outcome {
  bool exited = false;  // false: killed by a signal
  int status = -1;      // the exit status, or the signal
  std::string err;
};

std::string read(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

std::vector<std::string> names(const fs::path& dir) {
  std::vector<std::string> out;
  for (const fs::directory_entry& e : fs::directory_iterator(dir)) out.push_back(e.path().filename().string());
  std::sort(out.begin(), out.end());
  return out;
}

// Runs dovr-songs with `args` in a child whose `resource` (its files' size by default) is
// limited to `limit` bytes; standard error goes to `err_file`, which lies outside the
// folder under test.
Outcome run_limited(const std::vector<std::string>& args, rlim_t limit, const fs::path& err_file,
                    int resource = RLIMIT_FSIZE) {
  std::vector<char*> argv;
  std::string program = DOVR_SONGS;
  argv.push_back(program.data());
  std::vector<std::string> copies = args;
  for (std::string& a : copies) argv.push_back(a.data());
  argv.push_back(nullptr);
  const pid_t pid = ::fork();
  if (pid == 0) {
    const int err = ::open(err_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int null = ::open("/dev/null", O_WRONLY);
    if (err < 0 || null < 0 || ::dup2(err, 2) < 0 || ::dup2(null, 1) < 0) ::_exit(120);
    // The default action, as a shell gives it, so that only the program's own choice counts.
    std::signal(SIGXFSZ, SIG_DFL);
    const rlimit r{limit, limit};
    if (::setrlimit(resource, &r) != 0) ::_exit(121);
    ::execv(argv[0], argv.data());
    ::_exit(122);
  }
  Outcome run;
  int status = 0;
  if (pid < 0 || ::waitpid(pid, &status, 0) != pid) return run;
  run.exited = WIFEXITED(status);
  run.status = run.exited ? WEXITSTATUS(status) : WTERMSIG(status);
  run.err = read(err_file);
  return run;
}

// Room for the program and its libraries, not for the large buffers of the cases below.
constexpr rlim_t kCappedAddressSpace = rlim_t{160} << 20;

class SongsMain : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "dovr-songs-main-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    root_ = pattern;
    dir_ = root_ / "songs";
    fs::create_directory(dir_);
  }
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(root_, ec);
  }
  fs::path root_;
  fs::path dir_;  // holds only the files under test
};

TEST_F(SongsMain, FileSizeLimitIsAWriteErrorThatKeepsTheOldFile) {
  // About 190 KB in the old one-line syntax; its upgrade is larger still.
  std::string old_text = "# Sounds\n";
  for (int i = 0; i < 5000; ++i) old_text += "s" + std::to_string(i) + ": saw 0.5, attack 0.01, release 0.3\n";
  const fs::path track = dir_ / "big.track";
  std::ofstream(track, std::ios::binary) << old_text;
  const fs::path song = root_ / "beep.track";
  std::ofstream(song, std::ios::binary)
      << "# Songs\n## s\n@layer a\n# Layers\n## a\nbeep 0 0 8\n# Sounds\n## beep\nsine 1\n";
  const fs::path wav = dir_ / "out.wav";

  struct Case {
    std::vector<std::string> args;
    std::string err;
  };
  const std::vector<Case> cases{
      {{"upgrade", track.string()}, "Error: " + track.string() + ": File too large\n"},
      {{"render", song.string(), wav.string()}, "Error: could not write '" + wav.string() + "': File too large\n"},
      {{"sound", "sfx", "chime", wav.string(), "--ms", "5000"},
       "Error: could not write '" + wav.string() + "': File too large\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[0]);
    const Outcome r = run_limited(c.args, 100 * 1024, root_ / "stderr.txt");
    EXPECT_TRUE(r.exited) << "killed by signal " << r.status;
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(read(track), old_text);
    EXPECT_EQ(names(dir_), std::vector<std::string>{"big.track"});  // no temporary, no WAV
  }

  // Without the limit the same upgrade goes through.
  const Outcome unlimited = run_limited({"upgrade", track.string()}, RLIM_INFINITY, root_ / "stderr.txt");
  EXPECT_TRUE(unlimited.exited);
  EXPECT_EQ(unlimited.status, 0) << unlimited.err;
  EXPECT_NE(read(track), old_text);
  EXPECT_EQ(names(dir_), std::vector<std::string>{"big.track"});
}

// Memory that cannot be had, under an address-space cap: every command ends with its error
// line and status 1, leaving no output file and no temporary.
TEST_F(SongsMain, AllocationFailureIsAnErrorThatLeavesNoFile) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the sanitizer reserves far more address space than any limit leaves";
#else
  // One layer of 535 s: its buffer alone is 189 MB.
  const fs::path song = root_ / "long.track";
  std::ofstream(song, std::ios::binary)
      << "# Songs\n## s\n@layer a\n# Layers\n## a\nbeep 0 0 0.25\nbeep 1069.75 0 0.25\n# Sounds\n## beep\nsine 1\n";
  // 24 MiB of note lines in eight layers, each under the note budget of a layer.
  const fs::path big = root_ / "big.track";
  {
    std::ofstream out(big, std::ios::binary);
    out << "# Songs\n## s\n@layer a0\n# Layers\n";
    for (int layer = 0; layer < 8; ++layer) {
      out << "## a" << layer << "\n";
      for (int i = 0; i < 200000; ++i) out << "beep " << i % 1000 << " 0 1\n";
    }
    out << "# Sounds\n## beep\nsine 1\n";
  }
  const fs::path wav = dir_ / "out.wav";
  struct Case {
    std::vector<std::string> args;
    fs::path named;
  };
  const std::vector<Case> cases{
      {{"render", song.string(), wav.string()}, song},
      {{"check", big.string()}, big},
      {{"write", big.string()}, big},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[0]);
    const Outcome r = run_limited(c.args, kCappedAddressSpace, root_ / "stderr.txt", RLIMIT_AS);
    EXPECT_TRUE(r.exited) << "killed by signal " << r.status;
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "Error: " + c.named.string() + ": Cannot allocate memory\n");
    EXPECT_EQ(names(dir_), std::vector<std::string>{});
  }
  // Without the cap the render goes through.
  const Outcome unlimited = run_limited({"render", song.string(), wav.string()}, RLIM_INFINITY, root_ / "stderr.txt",
                                        RLIMIT_AS);
  EXPECT_EQ(unlimited.status, 0) << unlimited.err;
  EXPECT_EQ(names(dir_), std::vector<std::string>{"out.wav"});
#endif
}

// A chain of 100,000 layers, each placing the next, is checked and rendered with 1 MB of
// stack for the program and each of its threads: no walk takes stack per level.
TEST_F(SongsMain, DeepChainsOfSubtracksNeedNoDeepStack) {
  constexpr int kDepth = 100000;
  const fs::path song = root_ / "deep.track";
  {
    std::ofstream out(song, std::ios::binary);
    out << "# Songs\n## s\n@layer l0\n# Layers\n";
    for (int i = 0; i < kDepth; ++i) out << "## l" << i << "\nsubtrack l" << i + 1 << " 0.001\n";
    out << "## l" << kDepth << "\nbeep 0 0 1\n# Sounds\n## beep\nsine 1\n";
  }
  const fs::path wav = dir_ / "deep.wav";
  const std::vector<std::vector<std::string>> commands{{"check", song.string()},
                                                       {"render", song.string(), wav.string()}};
  for (const std::vector<std::string>& args : commands) {
    SCOPED_TRACE(args[0]);
    const Outcome r = run_limited(args, rlim_t{1} << 20, root_ / "stderr.txt", RLIMIT_STACK);
    EXPECT_TRUE(r.exited) << "killed by signal " << r.status;
    EXPECT_EQ(r.status, 0) << r.err;
  }
  EXPECT_EQ(names(dir_), std::vector<std::string>{"deep.wav"});
}

}  // namespace

}  // namespace songs_main_test
