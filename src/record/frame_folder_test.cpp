// A folder of frames replaced as one set: the run's own folder swapped in, the frames moved in
// among a user's files, links and files at the target, overlapping runs, and run folders left
// by a writer that is gone.

#include "record/frame_folder.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "common/atomic_file.h"
#include "common/test_child.h"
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
      {".ride.01234.aB3dE9", std::nullopt},  // a leading zero
      {".ride.1234.aB3dE9.old", std::nullopt},  // a set moved aside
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

// A frame's name is exactly one the program writes: six digits, or more without a leading zero.
TEST(FrameFolder, FrameFileNames) {
  for (const std::uint64_t index : {std::uint64_t{0}, std::uint64_t{7}, std::uint64_t{999999},
                                    std::uint64_t{1000000}, std::uint64_t{1234567},
                                    std::numeric_limits<std::uint64_t>::max()}) {
    const std::string name = record::frame_file_name(index);
    EXPECT_EQ(record::frame_index(name), index) << name;
    EXPECT_TRUE(record::is_frame_file_name(name)) << name;
  }
  for (const char* name : {
           "frame-0000003.png", "frame-00000012.png", "frame-000000000000000000001.png", "frame-12345.png",
           "frame-7.png", "frame-.png", "FRAME-000001.png", "frame-000001.PNG", "frame-000001.png.bak",
           "frame-000007.png.1.backup.tmp", "frame_000001.png", "xframe-000001.png", "frame-000001png",
           "frame-00000a.png", "frame-+00001.png", "frame- 00001.png", "frame-0x0001.png",
           "frame-18446744073709551616.png",  // past the largest index
       }) {
    EXPECT_FALSE(record::is_frame_file_name(name)) << name;
    EXPECT_EQ(record::frame_index(name), std::nullopt) << name;
  }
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

  // A dangling link is followed: the folder it names is made.
  fs::create_symlink("made", dir / "dangling");
  FrameFolder through = opened(dir / "dangling");
  put(through.path() / "frame-000000.png", "new");
  ASSERT_EQ(through.commit(), std::nullopt);
  EXPECT_TRUE(fs::is_symlink(dir / "dangling"));
  EXPECT_EQ(listing(dir / "made"), (std::set<std::string>{"frame-000000.png=new"}));

  put(dir / "file", "kept");
  fs::create_symlink("file", dir / "to-file");
  fs::create_symlink("no/such/folder", dir / "to-nothing");
  const std::vector<std::pair<std::string, std::string>> refused = {
      {"file", "creating " + (dir / "file").string() + ": Not a directory"},
      {"to-file", "creating " + (dir / "to-file").string() + ": Not a directory"},
      {"to-nothing", (dir / "to-nothing").string() + " is a link to nothing"},
  };
  for (const auto& [name, text] : refused) {
    auto made = FrameFolder::open(dir / name);
    ASSERT_TRUE(std::holds_alternative<std::string>(made)) << name;
    EXPECT_EQ(std::get<std::string>(made), text);
  }
  EXPECT_EQ(read(dir / "file"), "kept");
  EXPECT_EQ(listing(dir.path()), (std::set<std::string>{"real/", "link/", "made/", "dangling/", "file=kept",
                                                        "to-file=kept", "to-nothing="}));
}

// Every file and folder "--frames-png" did not write stays, at the target and in the folder a
// link there names; the frames are the new set, earlier extra frames gone.
TEST(FrameFolder, OtherFilesAtTheTargetStay) {
  for (const Swap swap : {Swap::Exchange, Swap::MoveAside}) {
    for (const bool linked : {false, true}) {
      SCOPED_TRACE(std::string(linked ? "linked" : "plain") + (swap == Swap::Exchange ? " exchange" : " aside"));
      const common::testing::TestDir dir("dovr-frame-folder");
      fs::create_directories(dir / "clips");
      const fs::path real = linked ? dir / "pics" : dir / "clips" / "ride";
      fs::create_directories(real / "sub");
      if (linked) fs::create_directory_symlink("../pics", dir / "clips" / "ride");
      put(real / "notes.txt", "important");
      put(real / "sub" / "a.txt", "x");
      for (int i = 0; i < 6; ++i) put(real / ("frame-00000" + std::to_string(i) + ".png"), "old");
      put(real / "frame-7.png", "not a frame name");
      FrameFolder folder = opened(dir / "clips" / "ride");
      EXPECT_TRUE(folder.inside());
      put(folder.path() / "frame-000000.png", "new");
      put(folder.path() / "frame-000001.png", "new");
      ASSERT_EQ(folder.commit(swap), std::nullopt);
      EXPECT_EQ(listing(real), (std::set<std::string>{"frame-000000.png=new", "frame-000001.png=new",
                                                      "frame-7.png=not a frame name", "notes.txt=important",
                                                      "sub/"}));
      EXPECT_EQ(read(real / "sub" / "a.txt"), "x");
      EXPECT_EQ(fs::is_symlink(dir / "clips" / "ride"), linked);
      EXPECT_EQ(listing(dir / "clips"), (std::set<std::string>{"ride/"}));
    }
  }
}

// A file that turns up in a folder of frames while a run works stays too: the run finds it at
// commit (or in the set it swapped out) and moves its frames in instead.
TEST(FrameFolder, AFileAddedDuringTheRunStays) {
  for (const Swap swap : {Swap::Exchange, Swap::MoveAside}) {
    SCOPED_TRACE(swap == Swap::Exchange ? "exchange" : "aside");
    const common::testing::TestDir dir("dovr-frame-folder");
    const fs::path target = dir / "ride";
    fs::create_directory(target);
    put(target / "frame-000000.png", "old");
    put(target / "frame-000001.png", "old");
    FrameFolder folder = opened(target);
    EXPECT_FALSE(folder.inside());
    put(folder.path() / "frame-000000.png", "new");
    put(target / "notes.txt", "late");
    ASSERT_EQ(folder.commit(swap), std::nullopt);
    EXPECT_EQ(listing(target), (std::set<std::string>{"frame-000000.png=new", "notes.txt=late"}));
    EXPECT_EQ(listing(dir.path()), (std::set<std::string>{"ride/"}));
  }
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
                                  ".ride." + dead + ".abc", ".ride.0" + dead + ".FFFFFF"}) {
    fs::create_directory(dir / name);
    put(dir / name / "frame-000000.png", "kept");
  }
  // Look-alikes that are no folder: a file, a FIFO, a link to a folder with frames.
  put(dir / (".ride." + dead + ".EEEEEE"), "a file");
  ASSERT_EQ(::mkfifo((dir / (".ride." + dead + ".FIFO00")).c_str(), 0600), 0);
  fs::create_directory(dir / "linked");
  put(dir / "linked" / "frame-000000.png", "kept");
  fs::create_directory_symlink("linked", dir / (".ride." + dead + ".LINK00"));
  FrameFolder folder = opened(dir / "ride");
  put(folder.path() / "frame-000000.png", "new");
  ASSERT_EQ(folder.commit(), std::nullopt);
  const std::set<std::string> kept = {
      "ride/", ".ride." + live + ".abc123/", ".other." + dead + ".abc123/", ".ride." + dead + ".abc/",
      ".ride.0" + dead + ".FFFFFF/", ".ride." + dead + ".EEEEEE=a file", ".ride." + dead + ".FIFO00=",
      "linked/", ".ride." + dead + ".LINK00/"};
  std::set<std::string> names;
  for (const fs::directory_entry& entry : fs::directory_iterator(dir.path())) {
    const std::string name = entry.path().filename().string();
    names.insert(entry.is_fifo() ? name + "=" : entry.is_directory() ? name + "/" : name + "=" + read(entry.path()));
  }
  EXPECT_EQ(names, kept);
  EXPECT_EQ(read(dir / "linked" / "frame-000000.png"), "kept");
  EXPECT_EQ(read(dir / (".ride.0" + dead + ".FFFFFF") / "frame-000000.png"), "kept");
}

// A folder of the run folder's name form is removed only when it holds frames and its writer's
// temporaries alone, one of the aside's form only when it holds frames alone (a set that was
// the target); a user's look-alike folder with anything else stays, contents and all, run after
// run, and is never put in place of a missing target.
TEST(FrameFolder, LookAlikeFoldersWithOtherFilesStay) {
  const common::testing::TestDir dir("dovr-frame-folder");
  const std::string dead = std::to_string(dead_pid());
  const std::vector<std::string> kept = {".ride." + dead + ".backup", ".ride." + dead + ".backup.old",
                                         ".ride." + dead + ".FRAMES", ".ride." + dead + ".nested"};
  for (const std::string& name : kept) {
    fs::create_directory(dir / name);
    put(dir / name / "notes.txt", "mine");
  }
  // A frame among the notes does not make the folder the program's.
  put(dir / kept[2] / "frame-000000.png", "mine");
  fs::create_directory(dir / kept[3] / "frame-000001.png");
  // A run's own leftovers: frames and a frame's temporary; a set moved aside, frames alone.
  const std::string stale = ".ride." + dead + ".abc123";
  const std::string stale_aside = ".ride." + dead + ".abc123.old";
  const std::string temporary = "frame-000001.png." + dead + ".Zz09Aa.tmp";
  for (const std::string& name : {stale, stale_aside}) {
    fs::create_directory(dir / name);
    put(dir / name / "frame-000000.png", "stale");
  }
  put(dir / stale / temporary, "stale");
  // A temporary's look-alike in a set moved aside is the user's, as it was in the target.
  const std::string aside_with_temporary = ".ride." + dead + ".Zz09Aa.old";
  fs::create_directory(dir / aside_with_temporary);
  put(dir / aside_with_temporary / "frame-000000.png", "mine");
  put(dir / aside_with_temporary / temporary, "mine");
  // Two runs, the first with the target missing (where a set moved aside would go back).
  for (int run = 0; run < 2; ++run) {
    FrameFolder folder = opened(dir / "ride");
    put(folder.path() / "frame-000000.png", "new");
    ASSERT_EQ(folder.commit(), std::nullopt);
  }
  std::set<std::string> want = {"ride/", aside_with_temporary + "/"};
  EXPECT_EQ(listing(dir / aside_with_temporary),
            (std::set<std::string>{"frame-000000.png=mine", temporary + "=mine"}));
  for (const std::string& name : kept) {
    want.insert(name + "/");
    EXPECT_EQ(read(dir / name / "notes.txt"), "mine") << name;
  }
  EXPECT_EQ(listing(dir.path()), want);
  EXPECT_EQ(listing(dir / "ride"), (std::set<std::string>{"frame-000000.png=new"}));
  EXPECT_EQ(read(dir / kept[2] / "frame-000000.png"), "mine");
  EXPECT_TRUE(fs::is_directory(dir / kept[3] / "frame-000001.png"));

  // Inside a target that holds a user's files the same holds for the run folders there.
  put(dir / "ride" / "notes.txt", "mine");
  const std::string inner = ".ride." + dead + ".backup";
  fs::create_directory(dir / "ride" / inner);
  put(dir / "ride" / inner / "notes.txt", "mine");
  fs::create_directory(dir / "ride" / stale);
  put(dir / "ride" / stale / "frame-000000.png", "stale");
  for (int run = 0; run < 2; ++run) {
    FrameFolder folder = opened(dir / "ride");
    EXPECT_TRUE(folder.inside());
    put(folder.path() / "frame-000000.png", "newer");
    ASSERT_EQ(folder.commit(), std::nullopt);
  }
  EXPECT_EQ(listing(dir / "ride"),
            (std::set<std::string>{"frame-000000.png=newer", "notes.txt=mine", inner + "/"}));
  EXPECT_EQ(read(dir / "ride" / inner / "notes.txt"), "mine");
}

// The move-in among a user's files: twelve earlier frames beside notes and a folder of the
// user's, and the listing (names with texts) the earlier state leaves.
std::set<std::string> earlier_among_notes(const fs::path& target) {
  fs::create_directories(target / "sub");
  for (int i = 0; i < 12; ++i) put(target / record::frame_file_name(i), "earlier " + std::to_string(i));
  put(target / "notes.txt", "mine");
  put(target / "sub" / "keep.txt", "mine");
  return listing(target);
}

void put_frames(const fs::path& folder, int count, const std::string& text) {
  for (int i = 0; i < count; ++i) put(folder / record::frame_file_name(i), text);
}

// Names a user may keep in a frames folder that the program never writes there, and whether a
// gone run's folder holding one is still that run's own (its writer's abandoned temporary).
struct UserName {
  std::string name;
  bool left_by_a_run;
};
std::vector<UserName> user_names() {
  const std::string dead = std::to_string(dead_pid());
  return {
      {"frame-0000003.png", false},
      {"frame-00000012.png", false},
      {"frame-000000000000000000001.png", false},
      {"frame-12345.png", false},
      {"FRAME-000001.png", false},
      {"frame-000001.PNG", false},
      {"frame-000001.png.bak", false},
      {"frame-000007.png.1.backup.tmp", false},
      {"frame-000002.png." + std::to_string(::getpid()) + ".abcdef.tmp", false},
      {"frame-000002.png." + std::to_string(::getppid()) + ".abcdef.tmp", false},
      {"frame-0000003.png." + dead + ".abcdef.tmp", false},  // of no frame's name
      {"frame-000003.png." + dead + ".abcdef.tmp", true},
  };
}

// Bytes a text comparison would not let pass if they changed.
std::string user_bytes(const std::string& name) { return std::string("mine\0\r\n", 7) + name; }

// A user's file at the target stays byte for byte through a run, whether the target also holds
// notes, only earlier frames, or gets the file while the run renders; the earlier frames go,
// a frame's name past 999999 among them.
TEST(FrameFolder, UserFilesNamedLikeFramesStay) {
  enum class Setup { BesideNotes, Alone, AddedDuringTheRun };
  for (const UserName& user : user_names()) {
    for (const Setup setup : {Setup::BesideNotes, Setup::Alone, Setup::AddedDuringTheRun}) {
      for (const Swap swap : {Swap::Exchange, Swap::MoveAside}) {
        if (setup != Setup::AddedDuringTheRun && swap == Swap::MoveAside) continue;  // moved in either way
        SCOPED_TRACE(user.name + " setup " + std::to_string(static_cast<int>(setup)) +
                     (swap == Swap::Exchange ? " exchange" : " aside"));
        const common::testing::TestDir dir("dovr-frame-folder");
        const fs::path target = dir / "ride";
        fs::create_directory(target);
        put_frames(target, 3, "earlier");
        put(target / "frame-1234567.png", "earlier");
        std::set<std::string> want = {"frame-000000.png=new", "frame-000001.png=new",
                                      user.name + "=" + user_bytes(user.name)};
        if (setup == Setup::BesideNotes) {
          put(target / "notes.txt", "mine");
          want.insert("notes.txt=mine");
        }
        if (setup != Setup::AddedDuringTheRun) put(target / user.name, user_bytes(user.name));
        FrameFolder run = opened(target);
        EXPECT_EQ(run.inside(), setup != Setup::AddedDuringTheRun);
        put_frames(run.path(), 2, "new");
        if (setup == Setup::AddedDuringTheRun) put(target / user.name, user_bytes(user.name));
        ASSERT_EQ(run.commit(swap), std::nullopt);
        EXPECT_EQ(listing(target), want);
        EXPECT_EQ(listing(dir.path()), (std::set<std::string>{"ride/"}));
      }
    }
  }
}

// A gone run's folder, beside the target or inside it, that holds a user's file is never
// removed, nor anything in it; one holding its frames and its writer's abandoned temporary goes.
TEST(FrameFolder, AGoneRunsFolderWithAUsersFileStays) {
  for (const UserName& user : user_names()) {
    SCOPED_TRACE(user.name);
    const common::testing::TestDir dir("dovr-frame-folder");
    const fs::path target = dir / "ride";
    const std::string gone = ".ride." + std::to_string(dead_pid()) + ".abc123";
    fs::create_directory(target);
    put(target / "notes.txt", "mine");
    const std::set<std::string> held = {"frame-000000.png=stale", user.name + "=" + user_bytes(user.name)};
    for (const fs::path& folder : {dir / gone, target / gone}) {
      fs::create_directory(folder);
      put(folder / "frame-000000.png", "stale");
      put(folder / user.name, user_bytes(user.name));
    }
    FrameFolder run = opened(target);
    put_frames(run.path(), 1, "new");
    ASSERT_EQ(run.commit(), std::nullopt);
    std::set<std::string> beside = {"ride/"}, inside = {"frame-000000.png=new", "notes.txt=mine"};
    if (!user.left_by_a_run) {
      beside.insert(gone + "/");
      inside.insert(gone + "/");
      EXPECT_EQ(listing(dir / gone), held);
      EXPECT_EQ(listing(target / gone), held);
    }
    EXPECT_EQ(listing(dir.path()), beside);
    EXPECT_EQ(listing(target), inside);
  }
}

// A run folder dropped uncommitted goes with what this process's writer left in it; one that
// took a file of anyone else's stays.
TEST(FrameFolder, ADiscardedRunFolderGoesOnlyWithItsOwnFiles) {
  const std::vector<std::pair<std::string, bool>> cases = {
      {"", true},
      {"frame-000001.png." + std::to_string(::getppid()) + ".abcdef.tmp", false},
      {"notes.txt", false},
  };
  for (const auto& [other, removed] : cases) {
    SCOPED_TRACE(other);
    const common::testing::TestDir dir("dovr-frame-folder");
    FrameFolder run = opened(dir / "ride");
    const fs::path folder = run.path();
    put_frames(folder, 2, "new");
    // A writer that has not committed: its temporary has a name where it was asked for one.
    std::error_code error;
    common::FileWriter writer =
        common::FileWriter::open(folder / "frame-000002.png", error, ".tmp", common::FileWriter::Temporary::Named);
    ASSERT_FALSE(error) << error.message();
    ASSERT_EQ(writer.write("half"), std::error_code());
    if (!other.empty()) put(folder / other, "mine");
    run.discard();
    EXPECT_EQ(fs::exists(folder), !removed);
    if (!removed) {
      EXPECT_EQ(read(folder / other), "mine");
    }
  }
}

// A frame's name held by a folder or a link of the user's is refused before a run renders (for
// the frames the run will write) and, when it turns up later, at the move-in before anything
// moves: the earlier frames and the user's entries stay as they were.
TEST(FrameFolder, AFrameNameTakenByTheUserFailsTheRunWithNothingMoved) {
  for (const bool folder_there : {true, false}) {
    SCOPED_TRACE(folder_there ? "folder" : "link");
    const common::testing::TestDir dir("dovr-frame-folder");
    const fs::path target = dir / "ride";
    fs::create_directory(target);
    put(target / "notes.txt", "mine");
    for (int i = 0; i < 13; ++i) {
      if (i != 3) put(target / record::frame_file_name(i), "earlier " + std::to_string(i));
    }
    const auto take_name = [&] {
      if (folder_there) {
        fs::create_directory(target / "frame-000003.png");
        put(target / "frame-000003.png" / "keep.txt", "mine");
      } else {
        fs::create_symlink("notes.txt", target / "frame-000003.png");
      }
    };
    const std::string refused = "replacing " + target.string() + ": frame-000003.png: " +
                                (folder_there ? "Is a directory" : "File exists");
    take_name();
    const std::set<std::string> before = listing(target);
    {
      FrameFolder run = opened(target);
      EXPECT_TRUE(run.inside());
      EXPECT_EQ(run.check_frame_names(8), refused);
      EXPECT_EQ(run.check_frame_names(3), std::nullopt);  // frames 0 to 2 meet no one
      put_frames(run.path(), 8, "new");
      EXPECT_EQ(run.commit(), refused);
    }
    EXPECT_EQ(listing(target), before);
    // Taken after the check, while the run renders.
    fs::remove_all(target / "frame-000003.png");
    FrameFolder late = opened(target);
    EXPECT_EQ(late.check_frame_names(8), std::nullopt);
    put_frames(late.path(), 8, "new");
    take_name();
    EXPECT_EQ(late.commit(), refused);
    EXPECT_EQ(listing(target), before);
    EXPECT_EQ(listing(dir.path()), (std::set<std::string>{"ride/"}));
  }
}

namespace hook {
record::frame_folder_hooks::Step step;
std::size_t index;
int error;                // what the step fails with
fs::path taken;           // a folder made at this path just before the step, when set
int pause_in = -1;        // tells the parent through this pipe and waits for a byte on `resume`
int resume = -1;
int busy = 0;             // how often a commit found the target held
void reset() {
  error = 0;
  taken.clear();
  pause_in = resume = -1;
  busy = 0;
  record::frame_folder_hooks::before_step = nullptr;
  record::frame_folder_hooks::target_busy = nullptr;
}
int at_step(record::frame_folder_hooks::Step s, std::size_t i) {
  if (s != step || i != index) return 0;
  if (!taken.empty()) fs::create_directory(taken);
  if (pause_in >= 0) {
    char byte = 'p';
    (void)::write(pause_in, &byte, 1);
    (void)::read(resume, &byte, 1);
  }
  return error;
}
}  // namespace hook

using Step = record::frame_folder_hooks::Step;
struct StepCase {
  const char* what;
  Step step;
  std::size_t index;
};
// The move-in's steps for 12 earlier frames and 8 new ones.
const std::vector<StepCase> kSteps = {
    {"first earlier frame aside", Step::Aside, 0}, {"middle earlier frame aside", Step::Aside, 6},
    {"first new frame in", Step::In, 0},           {"middle new frame in", Step::In, 4},
    {"last new frame in", Step::In, 7},            {"all in", Step::Done, 0},
};

// Whatever step of the move-in fails (a full disk, a permission, a name taken meanwhile), the
// earlier frames are all back byte for byte, the run's are gone and the user's entries stay.
TEST(FrameFolder, AMoveInThatFailsAtAnyStepPutsTheEarlierSetBack) {
  for (const bool race : {false, true}) {
    for (const StepCase& c : kSteps) {
      if (race && c.step != Step::In) continue;
      SCOPED_TRACE(std::string(c.what) + (race ? ", its name taken by a folder" : ", no space"));
      const common::testing::TestDir dir("dovr-frame-folder");
      const fs::path target = dir / "ride";
      std::set<std::string> before = earlier_among_notes(target);
      FrameFolder run = opened(target);
      put_frames(run.path(), 8, "new");
      hook::reset();
      hook::step = c.step;
      hook::index = c.index;
      if (race) {
        hook::taken = target / record::frame_file_name(c.index);
      } else {
        hook::error = ENOSPC;
      }
      record::frame_folder_hooks::before_step = hook::at_step;
      const std::optional<std::string> result = run.commit();
      hook::reset();
      const std::string reason = race ? "File exists" : "No space left on device";
      EXPECT_EQ(result, "replacing " + target.string() + ": " + reason);
      if (race) {
        const std::string frame = record::frame_file_name(c.index);
        const std::string earlier = frame + "=earlier " + std::to_string(c.index);
        before.erase(earlier);
        before.insert(frame + "/");
        // The earlier frame of that name waits in the run's folder aside, where it is kept.
        std::set<std::string> now = listing(target);
        const auto aside =
            std::find_if(now.begin(), now.end(), [](const std::string& n) { return n.ends_with(".aside/"); });
        ASSERT_NE(aside, now.end());
        EXPECT_EQ(listing(target / aside->substr(0, aside->size() - 1)), std::set<std::string>{earlier});
        now.erase(aside);
        EXPECT_EQ(now, before);
        continue;
      }
      EXPECT_EQ(listing(target), before);
      EXPECT_EQ(listing(dir.path()), (std::set<std::string>{"ride/"}));
    }
  }
}

// Holds the lock of `path` (a folder or a file) in a child process until the returned pipe is
// closed.
struct LockHolder {
  explicit LockHolder(const fs::path& path) {
    int ready[2], stop[2];
    if (::pipe(ready) != 0 || ::pipe(stop) != 0) throw std::runtime_error("pipe");
    child = ::fork();
    if (child == 0) {
      ::close(ready[0]);
      ::close(stop[1]);
      const int fd = ::open(path.c_str(), O_RDONLY);
      const char ok = fd >= 0 && common::hold_lock(fd) ? 'y' : 'n';
      (void)::write(ready[1], &ok, 1);
      char byte;
      (void)::read(stop[0], &byte, 1);
      ::_exit(0);
    }
    ::close(ready[1]);
    ::close(stop[0]);
    release = stop[1];
    char ok = 'n';
    (void)::read(ready[0], &ok, 1);
    ::close(ready[0]);
    locked = ok == 'y';
  }
  ~LockHolder() {
    ::close(release);
    ::waitpid(child, nullptr, 0);
  }
  pid_t child = -1;
  int release = -1;
  bool locked = false;
};

// A run folder under a pid that looks gone here (another pid namespace or host) but whose
// lock, or the lock of its writer's temporary there, a running process holds stays; once the
// lock is let go it is removed.
TEST(FrameFolder, ALockedRunFolderStaysWhateverItsPid) {
  const std::string dead = std::to_string(dead_pid());
  const std::string temporary = "frame-000001.png." + dead + ".Zz09Aa.tmp";
  for (const std::string& locked : {std::string(), temporary}) {
    SCOPED_TRACE(locked.empty() ? "the folder locked" : "its temporary locked");
    const common::testing::TestDir dir("dovr-frame-folder");
    const std::string name = ".ride." + dead + ".abc123";
    fs::create_directory(dir / name);
    put(dir / name / "frame-000000.png", "running");
    put(dir / name / temporary, "running");
    {
      LockHolder holder(dir / name / locked);
      ASSERT_TRUE(holder.locked);
      FrameFolder folder = opened(dir / "ride");
      folder.discard();
      EXPECT_EQ(listing(dir / name), (std::set<std::string>{"frame-000000.png=running", temporary + "=running"}));
    }
    { FrameFolder folder = opened(dir / "ride"); }
    EXPECT_FALSE(fs::exists(dir / name));
  }
}

// A child that moves its frames in and pauses (or is killed) at one step of the move-in.
struct PausedRun {
  PausedRun(const fs::path& target, int frames, Step step, std::size_t index, bool killed) {
    int paused[2], resume[2];
    if (::pipe(paused) != 0 || ::pipe(resume) != 0) throw std::runtime_error("pipe");
    child = ::fork();
    if (child == 0) {
      ::close(paused[0]);
      ::close(resume[1]);
      auto made = FrameFolder::open(target);
      if (!std::holds_alternative<FrameFolder>(made)) ::_exit(3);
      FrameFolder& run = std::get<FrameFolder>(made);
      put_frames(run.path(), frames, "long");
      hook::reset();
      hook::step = step;
      hook::index = index;
      hook::pause_in = paused[1];
      hook::resume = resume[0];
      record::frame_folder_hooks::before_step = hook::at_step;
      if (killed) record::frame_folder_hooks::before_step = [](Step s, std::size_t i) -> int {
        if (s == hook::step && i == hook::index) ::_exit(9);
        return 0;
      };
      ::_exit(run.commit() ? 1 : 0);
    }
    ::close(paused[1]);
    ::close(resume[0]);
    this->paused = paused[0];
    this->resume = resume[1];
  }
  // Waits until the child is at its step (or gone); true when it is there.
  bool at_step() const {
    char byte = 0;
    return ::read(paused, &byte, 1) == 1;
  }
  void go_on() const {
    const char byte = 'g';
    (void)::write(resume, &byte, 1);
  }
  // The child's exit status, -1 for a signal.
  int wait() const {
    int status = 0;
    ::waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  ~PausedRun() {
    ::close(paused);
    ::close(resume);
  }
  pid_t child = -1;
  int paused = -1;
  int resume = -1;
};

int g_release = -1;  // the pipe that lets the paused run go on

// A long run paused just after its first frame moved in, and a short run that commits then: the
// short one waits for the long one's move-in, so both succeed and the target holds the short
// run's whole set (it came last) and none of the long run's frames.
TEST(FrameFolder, TwoMoveInsTakeTurns) {
  const common::testing::TestDir dir("dovr-frame-folder");
  const fs::path target = dir / "ride";
  earlier_among_notes(target);
  FrameFolder shorter = opened(target);
  put_frames(shorter.path(), 6, "short");
  const PausedRun longer(target, 80, Step::In, 1, false);
  ASSERT_TRUE(longer.at_step());
  hook::reset();
  g_release = longer.resume;
  record::frame_folder_hooks::target_busy = [] {
    ++hook::busy;
    const char byte = 'g';
    (void)::write(g_release, &byte, 1);
  };
  const std::optional<std::string> result = shorter.commit();
  const int busy = hook::busy;
  hook::reset();
  if (busy == 0) longer.go_on();  // the short run never waited
  EXPECT_EQ(longer.wait(), 0);
  EXPECT_EQ(result, std::nullopt);
  EXPECT_EQ(busy, 1);
  std::set<std::string> want = {"notes.txt=mine", "sub/"};
  for (int i = 0; i < 6; ++i) want.insert(record::frame_file_name(i) + "=short");
  EXPECT_EQ(listing(target), want);
  EXPECT_EQ(listing(dir.path()), (std::set<std::string>{"ride/"}));
}

// A run killed at any step of its move-in leaves a mixed set; the next run into the target puts
// the earlier set back before anything else, and the killed run's folders go.
TEST(FrameFolder, AKillDuringTheMoveInIsUndoneByTheNextRun) {
  for (const StepCase& c : kSteps) {
    SCOPED_TRACE(c.what);
    const common::testing::TestDir dir("dovr-frame-folder");
    const fs::path target = dir / "ride";
    const std::set<std::string> before = earlier_among_notes(target);
    const PausedRun killed(target, 8, c.step, c.index, true);
    ASSERT_EQ(killed.wait(), 9);
    { FrameFolder next = opened(target); }
    EXPECT_EQ(listing(target), before);
    EXPECT_EQ(listing(dir.path()), (std::set<std::string>{"ride/"}));
  }
}

// As root: a folder of frames swapped whole keeps its owner, group and mode.
TEST(FrameFolder, ASwappedFolderKeepsItsOwner) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to give a folder to another user";
  for (const Swap swap : {Swap::Exchange, Swap::MoveAside}) {
    const common::testing::TestDir dir("dovr-frame-folder");
    const fs::path target = dir / "ride";
    fs::create_directory(target);
    put_frames(target, 3, "old");
    ASSERT_EQ(::chown(target.c_str(), 12345, 12346), 0);
    ASSERT_EQ(::chmod(target.c_str(), 0750), 0);
    FrameFolder run = opened(target);
    EXPECT_FALSE(run.inside());
    put_frames(run.path(), 2, "new");
    ASSERT_EQ(run.commit(swap), std::nullopt);
    struct stat st {};
    ASSERT_EQ(::stat(target.c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, 12345u);
    EXPECT_EQ(st.st_gid, 12346u);
    EXPECT_EQ(st.st_mode & 07777, 0750u);
    EXPECT_EQ(listing(target), (std::set<std::string>{"frame-000000.png=new", "frame-000001.png=new"}));
  }
}

// Names near the file system's limit: the run folder's name is cut short to fit and still
// read as this target's.
TEST(FrameFolder, LongTargetNames) {
  const common::testing::TestDir dir("dovr-frame-folder");
  for (const std::size_t length : {240u, 251u, 255u}) {
    const std::string name = "ride-" + std::string(length - 5, 'k');
    FrameFolder folder = opened(dir / name);
    const std::string own = folder.path().filename().string();
    EXPECT_LE(own.size(), 255u);
    EXPECT_EQ(record::run_folder_pid(own, name), ::getpid()) << own;
    put(folder.path() / "frame-000000.png", "new");
    ASSERT_EQ(folder.commit(), std::nullopt);
    EXPECT_EQ(listing(dir / name), (std::set<std::string>{"frame-000000.png=new"}));
  }
  auto refused = FrameFolder::open(dir / std::string(256, 'k'));
  ASSERT_TRUE(std::holds_alternative<std::string>(refused));
  EXPECT_EQ(std::get<std::string>(refused), "creating " + (dir / std::string(256, 'k')).string() + ": File name too long");
}

// A run stopped between the two renames of the move-aside path leaves the earlier set aside;
// the next run puts it back before anything else, so a second run stopped the same way loses
// nothing either.
TEST(FrameFolder, AStopBetweenTheRenamesKeepsTheEarlierSet) {
  const common::testing::TestDir dir("dovr-frame-folder");
  const fs::path target = dir / "ride";
  fs::create_directory(target);
  put(target / "frame-000000.png", "earlier");
  put(target / "frame-000001.png", "earlier");
  const std::set<std::string> earlier = {"frame-000000.png=earlier", "frame-000001.png=earlier"};
  for (int run = 0; run < 2; ++run) {
    const pid_t child = ::fork();
    if (child == 0) {
      record::frame_folder_hooks::between_renames = [] { ::_exit(9); };
      auto made = FrameFolder::open(target);
      if (!std::holds_alternative<FrameFolder>(made)) ::_exit(1);
      FrameFolder& folder = std::get<FrameFolder>(made);
      put(folder.path() / "frame-000000.png", "stopped");
      (void)folder.commit(Swap::MoveAside);
      ::_exit(2);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 9) << "run " << run << ": " << status;
    EXPECT_FALSE(fs::exists(target)) << "run " << run;
  }
  { FrameFolder next = opened(target); }
  EXPECT_EQ(listing(target), earlier);
  // The stopped runs' own folders are gone too.
  EXPECT_EQ(listing(dir.path()), (std::set<std::string>{"ride/"}));
}

// The frames that a run stages inside the target (where nothing can be swapped in beside it)
// replace the earlier frames; other files there stay.
void expect_staged_inside(const fs::path& target, std::string& failures) {
  const auto check = [&](bool ok, const std::string& what) {
    if (!ok) failures += what + "\n";
  };
  put(target / "frame-000000.png", "old");
  put(target / "frame-000001.png", "old");
  put(target / "notes.txt", "mine");
  auto made = FrameFolder::open(target);
  if (auto* error = std::get_if<std::string>(&made)) return check(false, *error);
  FrameFolder& folder = std::get<FrameFolder>(made);
  check(folder.inside(), "not staged inside " + target.string());
  check(fs::canonical(folder.path().parent_path()) == fs::canonical(target), "staged in " + folder.path().string());
  put(folder.path() / "frame-000000.png", "new");
  if (auto error = folder.commit()) return check(false, *error);
  const std::set<std::string> want = {"frame-000000.png=new", "notes.txt=mine"};
  std::string got;
  for (const std::string& name : listing(target)) got += name + " ";
  check(listing(target) == want, "left " + got);
}

// A tmpfs mounted at the target (and reached through a link) and a bind mount, in a mount
// namespace of the test's own.
TEST(FrameFolder, AMountPointTargetGetsTheWholeSet) {
  const common::testing::TestDir dir("dovr-frame-folder");
  const common::testing::ChildRun run = common::testing::run_in_child([&](std::string& text) {
    if (::unshare(CLONE_NEWNS) != 0) return text = "unshare: " + std::string(std::strerror(errno)), 77;
    if (::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
      return text = "private mounts: " + std::string(std::strerror(errno)), 77;
    }
    fs::create_directory(dir / "ride");
    if (::mount("tmpfs", (dir / "ride").c_str(), "tmpfs", 0, "size=1m") != 0) {
      return text = "mount: " + std::string(std::strerror(errno)), 77;
    }
    expect_staged_inside(dir / "ride", text);
    fs::create_directory_symlink("ride", dir / "link");
    expect_staged_inside(dir / "link", text);
    // A bind mount of the same file system is a mount point too.
    fs::create_directory(dir / "bound");
    fs::create_directory(dir / "source");
    if (::mount((dir / "source").c_str(), (dir / "bound").c_str(), nullptr, MS_BIND, nullptr) != 0) {
      return text = "bind mount: " + std::string(std::strerror(errno)), 77;
    }
    expect_staged_inside(dir / "bound", text);
    ::umount((dir / "bound").c_str());
    ::umount((dir / "ride").c_str());
    return text.empty() ? 0 : 1;
  });
  ASSERT_TRUE(run.exited);
  if (run.status == 77) GTEST_SKIP() << "no mount namespace to mount in: " << run.text;
  EXPECT_EQ(run.status, 0) << run.text;
}

// As a plain user: a writable target inside a folder that user cannot write.
TEST(FrameFolder, AWritableTargetInAReadOnlyFolderGetsTheWholeSet) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to hand a folder to a plain user";
  const common::testing::TestDir dir("dovr-frame-folder");
  constexpr uid_t kNobody = 65534;
  const fs::path shared = dir / "shared";
  fs::create_directories(shared / "ride");
  fs::permissions(dir.path(), fs::perms::all & ~fs::perms::group_write & ~fs::perms::others_write);
  fs::permissions(shared, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                              fs::perms::others_read | fs::perms::others_exec);
  ASSERT_EQ(::chown((shared / "ride").c_str(), kNobody, kNobody), 0);
  const common::testing::ChildRun run = common::testing::run_in_child([&](std::string& text) {
    if (::setresgid(kNobody, kNobody, kNobody) != 0 || ::setresuid(kNobody, kNobody, kNobody) != 0) {
      return text = "setresuid: " + std::string(std::strerror(errno)), 77;
    }
    if (::access((shared / "ride").c_str(), W_OK | X_OK) != 0) {
      return text = "the test folder is out of a plain user's reach: " + std::string(std::strerror(errno)), 77;
    }
    expect_staged_inside(shared / "ride", text);
    // What cannot be made is still refused at once.
    auto refused = FrameFolder::open(shared / "other");
    const std::string want = "creating " + (shared / "other").string() + ": Permission denied";
    if (!std::holds_alternative<std::string>(refused) || std::get<std::string>(refused) != want) {
      text += "not refused as: " + want + "\n";
    }
    return text.empty() ? 0 : 1;
  });
  ASSERT_TRUE(run.exited);
  if (run.status == 77) GTEST_SKIP() << run.text;
  EXPECT_EQ(run.status, 0) << run.text;
}

}  // namespace

}  // namespace frame_folder_test
