// A folder of frames replaced whole: the run's own folder swapped in, links and files at
// the target, overlapping runs, and run folders left by a writer that is gone.

#include "record/frame_folder.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "common/test_dir.h"

namespace frame_folder_test {

namespace {

namespace fs = std::filesystem;
using record::FrameFolder;
using Swap = FrameFolder::Swap;

void put(const fs::path& path, const std::string& text) { std::ofstream(path) << text; }

std::string read(const fs::path& path) {
  std::ifstream in(path);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Every name in `folder` with its text ("" for a folder).
std::set<std::string> listing(const fs::path& folder) {
  std::set<std::string> names;
  for (const fs::directory_entry& entry : fs::directory_iterator(folder)) {
    const std::string name = entry.path().filename().string();
    names.insert(entry.is_directory() ? name + "/" : name + "=" + read(entry.path()));
  }
  return names;
}

FrameFolder opened(const fs::path& target) {
  auto made = FrameFolder::open(target);
  if (auto* error = std::get_if<std::string>(&made)) {
    ADD_FAILURE() << *error;
    throw std::runtime_error(*error);
  }
  return std::get<FrameFolder>(std::move(made));
}

// A pid whose process is gone: a child that has exited and been reaped.
pid_t dead_pid() {
  const pid_t child = ::fork();
  if (child == 0) ::_exit(0);
  int status = 0;
  ::waitpid(child, &status, 0);
  return child;
}

TEST(FrameFolder, RunFolderNames) {
  const std::vector<std::pair<std::string, std::optional<long>>> cases = {
      {".ride.1234.aB3dE9", 1234},
      {".ride.1.000000", 1},
      {".ride.1234.aB3dE", std::nullopt},    // five letters
      {".ride.1234.aB3dE9x", std::nullopt},  // seven
      {".ride.1234.aB-dE9", std::nullopt},
      {".ride..aB3dE9", std::nullopt},
      {".ride.12x4.aB3dE9", std::nullopt},
      {".ride.0.aB3dE9", std::nullopt},
      {".ride.-5.aB3dE9", std::nullopt},
      {".ride.99999999999999999999.aB3dE9", std::nullopt},
      {".rider.1234.aB3dE9", std::nullopt},
      {".ride-pad.1234.aB3dE9", std::nullopt},
      {"ride.1234.aB3dE9", std::nullopt},
      {".ride", std::nullopt},
      {"ride", std::nullopt},
  };
  for (const auto& [file_name, pid] : cases) {
    EXPECT_EQ(record::run_folder_pid(file_name, "ride"), pid) << file_name;
  }
  EXPECT_EQ(record::run_folder_pid(".ride-pad.7.abcdef", "ride-pad"), 7);
}

// Both ways of swapping leave exactly the new set at the target and nothing beside it,
// whatever was there before.
TEST(FrameFolder, TheTargetHoldsExactlyTheCommittedSet) {
  for (const Swap swap : {Swap::Exchange, Swap::MoveAside}) {
    for (const char* before : {"missing", "empty", "frames"}) {
      SCOPED_TRACE(std::string(before) + (swap == Swap::Exchange ? " exchange" : " aside"));
      const common::testing::TestDir dir("dovr-frame-folder");
      const fs::path target = dir / "ride";
      if (before != std::string("missing")) fs::create_directory(target);
      if (before == std::string("frames")) {
        for (const char* name : {"frame-000000.png", "frame-000001.png", "frame-000002.png"}) {
          put(target / name, "old");
        }
      }
      FrameFolder folder = opened(target);
      EXPECT_EQ(folder.path().parent_path(), dir.path());
      EXPECT_EQ(record::run_folder_pid(folder.path().filename().string(), "ride"), ::getpid());
      put(folder.path() / "frame-000000.png", "new");
      ASSERT_EQ(folder.commit(swap), std::nullopt);
      EXPECT_EQ(listing(target), (std::set<std::string>{"frame-000000.png=new"}));
      EXPECT_EQ(listing(dir.path()), (std::set<std::string>{"ride/"}));
    }
  }
}

TEST(FrameFolder, AnUncommittedRunLeavesTheEarlierSet) {
  const common::testing::TestDir dir("dovr-frame-folder");
  const fs::path target = dir / "ride";
  fs::create_directory(target);
  put(target / "frame-000000.png", "old");
  {
    FrameFolder folder = opened(target);
    put(folder.path() / "frame-000000.png", "new");
    put(folder.path() / "frame-000001.png", "new");
  }
  EXPECT_EQ(listing(dir.path()), (std::set<std::string>{"ride/"}));
  EXPECT_EQ(listing(target), (std::set<std::string>{"frame-000000.png=old"}));

  // Nothing is made when nothing was there.
  { FrameFolder folder = opened(dir / "fresh"); }
  EXPECT_EQ(listing(dir.path()), (std::set<std::string>{"ride/"}));
}

// A link to a folder stays and the folder it points to is replaced; a file, a link to a
// file and a dangling link are refused and left alone.
TEST(FrameFolder, LinksAndFilesAtTheTarget) {
  const common::testing::TestDir dir("dovr-frame-folder");
  fs::create_directory(dir / "real");
  put(dir / "real" / "frame-000005.png", "old");
  fs::create_directory_symlink("real", dir / "link");
  FrameFolder folder = opened(dir / "link");
  put(folder.path() / "frame-000000.png", "new");
  ASSERT_EQ(folder.commit(), std::nullopt);
  EXPECT_TRUE(fs::is_symlink(dir / "link"));
  EXPECT_EQ(fs::read_symlink(dir / "link"), "real");
  EXPECT_EQ(listing(dir / "link"), (std::set<std::string>{"frame-000000.png=new"}));

  put(dir / "file", "kept");
  fs::create_symlink("file", dir / "to-file");
  fs::create_symlink("nowhere", dir / "dangling");
  const std::vector<std::pair<std::string, std::string>> refused = {
      {"file", "Not a directory"},
      {"to-file", "Not a directory"},
      {"dangling", "File exists"},
  };
  for (const auto& [name, reason] : refused) {
    auto made = FrameFolder::open(dir / name);
    ASSERT_TRUE(std::holds_alternative<std::string>(made)) << name;
    EXPECT_EQ(std::get<std::string>(made), "creating " + (dir / name).string() + ": " + reason);
  }
  EXPECT_EQ(read(dir / "file"), "kept");
  EXPECT_EQ(listing(dir.path()),
            (std::set<std::string>{"real/", "link/", "file=kept", "to-file=kept", "dangling="}));
}

// Two runs into one target, in either order of commits: each swaps in its whole set and the
// target holds the last one's.
TEST(FrameFolder, OverlappingRunsEachSwapInTheirWholeSet) {
  for (const Swap swap : {Swap::Exchange, Swap::MoveAside}) {
    const common::testing::TestDir dir("dovr-frame-folder");
    const fs::path target = dir / "ride";
    FrameFolder first = opened(target);
    FrameFolder second = opened(target);
    ASSERT_NE(first.path(), second.path());
    for (int i = 0; i < 3; ++i) put(first.path() / ("frame-" + std::to_string(i)), "first");
    put(second.path() / "frame-0", "second");
    ASSERT_EQ(second.commit(swap), std::nullopt);
    ASSERT_EQ(first.commit(swap), std::nullopt);
    EXPECT_EQ(listing(target),
              (std::set<std::string>{"frame-0=first", "frame-1=first", "frame-2=first"}));
    EXPECT_EQ(listing(dir.path()), (std::set<std::string>{"ride/"}));
  }
}

// Run folders of a writer that is gone are removed by the next run; those of a live
// writer and of other names stay.
TEST(FrameFolder, AbandonedRunFoldersAreRemoved) {
  const common::testing::TestDir dir("dovr-frame-folder");
  const std::string dead = std::to_string(dead_pid());
  const std::string live = std::to_string(::getppid());
  for (const std::string& name : {".ride." + dead + ".abc123", ".ride." + dead + ".zzzzzz"}) {
    fs::create_directory(dir / name);
    put(dir / name / "frame-000000.png", "stale");
  }
  for (const std::string& name : {".ride." + live + ".abc123", ".other." + dead + ".abc123",
                                  ".ride." + dead + ".abc"}) {
    fs::create_directory(dir / name);
  }
  FrameFolder folder = opened(dir / "ride");
  put(folder.path() / "frame-000000.png", "new");
  ASSERT_EQ(folder.commit(), std::nullopt);
  EXPECT_EQ(listing(dir.path()),
            (std::set<std::string>{"ride/", ".ride." + live + ".abc123/",
                                   ".other." + dead + ".abc123/", ".ride." + dead + ".abc/"}));
}

}  // namespace

}  // namespace frame_folder_test
