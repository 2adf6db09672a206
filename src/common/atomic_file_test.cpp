/*
 * Runs the writer, the no-replace move and the temporary-name functions against real files in a
 * scratch folder, then checks file text, modes and the exact list of names left behind. The calls
 * return a `std::error_code`, which is true when it holds an error, so `EXPECT_FALSE` around a
 * call means it succeeded. Clean-up, locking and overlap depend on other processes, so those tests
 * fork children and use pipes to fix the order of steps between child and parent. Many tests loop
 * over both kinds of temporary, since an unnamed one never shows in the folder and a named one
 * does until it is committed or dropped.
 */
#include "common/atomic_file.h"

#include <gtest/gtest.h>

#include <fstream>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "common/test_dir.h"
#include "common/test_guard.h"

namespace atomic_file_test {
namespace fs = std::filesystem;
using Temporary = common::FileWriter::Temporary;

// A file that cannot be opened reads as empty text, the same as an empty file, so existence has to
// be checked separately. On a FIFO this blocks until a writer opens it and returns once the last
// writer has closed.
std::string text_of(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

class FileWriterTest : public ::testing::Test {
 protected:
  void SetUp() override { dir_ = scratch_.path(); }
  // Truncates a file that is already there. `name` may hold a subfolder, which must exist by then.
  // The temporary stream closes at the end of its statement, so the bytes are in the file before
  // the path is returned.
  fs::path put(const std::string& name, const std::string& bytes) {
    std::ofstream(dir_ / name, std::ios::binary) << bytes;
    return dir_ / name;
  }
  // Nothing but the named entries is left in the folder.
  void expect_only(std::initializer_list<std::string> names) { expect_only_in(dir_, names); }
  // Compares sets, so the order in which the folder is listed does not matter. Subfolders count as
  // names but are not entered, which is why a test with files in a subfolder checks that folder by
  // itself.
  static void expect_only_in(const fs::path& folder, std::initializer_list<std::string> names) {
    std::set<std::string> want(names), got;
    for (const auto& entry : fs::directory_iterator(folder)) got.insert(entry.path().filename().string());
    EXPECT_EQ(got, want);
  }
  common::testing::TestDir scratch_{"dovr-writer"};
  fs::path dir_;
};

TEST_F(FileWriterTest, WritesNewAndReplacesOldFilesKeepingTheirMode) {
  EXPECT_FALSE(common::write_file_atomically(dir_ / "new", "fresh"));
  EXPECT_EQ(text_of(dir_ / "new"), "fresh");

  const fs::path old = put("old", "old bytes");
  // The old file is read-only even to its owner. Replacing it still works because a rename needs
  // write permission on the folder, not on the file, and the new file has to be given this mode
  // explicitly.
  fs::permissions(old, fs::perms::owner_read | fs::perms::group_read);
  EXPECT_FALSE(common::write_file_atomically(old, "new bytes"));
  EXPECT_EQ(text_of(old), "new bytes");
  EXPECT_EQ(fs::status(old).permissions(), fs::perms::owner_read | fs::perms::group_read);
  expect_only({"new", "old"});
}

TEST_F(FileWriterTest, ALinkKeepsPointingAtItsReplacedTarget) {
  fs::create_directories(dir_ / "real");
  const fs::path target = put("real/song.track", "v1");
  fs::permissions(target, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  // Link text is resolved from the link's own folder. Writing to `link2` therefore takes two hops,
  // `link2` to `link` to `real/song.track`, and must replace only the last.
  fs::create_symlink("real/song.track", dir_ / "link");
  fs::create_symlink("link", dir_ / "link2");
  EXPECT_FALSE(common::write_file_atomically(dir_ / "link2", "v2"));
  EXPECT_TRUE(fs::is_symlink(dir_ / "link"));
  EXPECT_TRUE(fs::is_symlink(dir_ / "link2"));
  EXPECT_EQ(text_of(target), "v2");
  EXPECT_EQ(fs::status(target).permissions(),
            fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  expect_only({"real", "link", "link2"});
  // The temporary belongs beside the resolved target, so leftovers have to be looked for here as
  // well as in the folder of the links.
  expect_only_in(dir_ / "real", {"song.track"});
}

TEST_F(FileWriterTest, AFifoOrADeviceIsWrittenInPlace) {
  const fs::path fifo = dir_ / "fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  std::string seen;
  // The reader needs its own thread because opening one end of a FIFO normally waits for the other
  // end to be opened.
  std::thread reader([&] { seen = text_of(fifo); });
  {
    const common::testing::HangGuard guard("writing into a FIFO", std::chrono::seconds(60));
    EXPECT_FALSE(common::write_file_atomically(fifo, "through the pipe"));
    // Joined inside the guard's scope, so a reader that never sees the end of the data is covered
    // too. `seen` may be read only after this.
    reader.join();
  }
  EXPECT_EQ(seen, "through the pipe");
  EXPECT_EQ(fs::symlink_status(fifo).type(), fs::file_type::fifo);
  // A pipe named through /proc, as /dev/stdout is when output goes to a pipe.
  int ends[2];
  ASSERT_EQ(::pipe(ends), 0);
  // The link text under /proc for a pipe has the form `pipe:[number]`, which is no path in any
  // folder, so a writer that followed it by text alone would not reach the pipe.
  EXPECT_FALSE(common::write_file_atomically("/proc/self/fd/" + std::to_string(ends[1]), "piped"));
  ::close(ends[1]);
  // Zeroed and longer than the five bytes expected, so the text is terminated when it is turned
  // into a string.
  char got[16] = {};
  EXPECT_EQ(::read(ends[0], got, sizeof got), 5);
  ::close(ends[0]);
  EXPECT_EQ(std::string(got), "piped");
  EXPECT_FALSE(common::write_file_atomically("/dev/null", "gone"));
  EXPECT_EQ(fs::symlink_status("/dev/null").type(), fs::file_type::character);
  expect_only({"fifo"});
}

TEST_F(FileWriterTest, RefusalsAndFailuresLeaveTheOldFileWhole) {
  fs::create_directories(dir_ / "folder");
  EXPECT_EQ(common::write_file_atomically(dir_ / "folder", "x"), std::errc::is_a_directory);
  EXPECT_EQ(common::write_error_text(dir_ / "folder", std::make_error_code(std::errc::is_a_directory)),
            (dir_ / "folder").string() + " is a directory");

  const fs::path old = put("old", "whole");
  // Fails in place of the final rename, after the bytes have been written, and moves nothing. The
  // caller must get this same error back.
  auto failing = [](const fs::path&, const fs::path&) { return std::make_error_code(std::errc::no_space_on_device); };
  EXPECT_EQ(common::write_file_atomically(old, "half", failing), std::errc::no_space_on_device);
  EXPECT_EQ(text_of(old), "whole");

  // Dropping an uncommitted writer removes its temporary; an unnamed one is never seen.
  for (const Temporary kind : {Temporary::Unnamed, Temporary::Named}) {
    std::error_code error;
    // Lives for one pass of the loop, so its destructor has run for both kinds by the time the
    // folder is checked after the loop.
    common::FileWriter writer = common::FileWriter::open(old, error, ".tmp", kind);
    ASSERT_FALSE(error);
    ASSERT_FALSE(writer.write("partial"));
    if (kind == Temporary::Named) {
      EXPECT_EQ(writer.written_path().parent_path(), dir_);
      EXPECT_TRUE(fs::is_regular_file(writer.written_path()));
    } else {
      // An unnamed file has no path to report, so the target is given instead. This branch needs a
      // scratch file system with O_TMPFILE, as the writer otherwise falls back to a named file.
      EXPECT_EQ(writer.written_path(), old);
      expect_only({"folder", "old"});
    }
  }
  EXPECT_EQ(text_of(old), "whole");
  expect_only({"folder", "old"});

  if (::geteuid() != 0) {  // root writes anywhere
    fs::create_directories(dir_ / "locked");
    const fs::path kept = dir_ / "locked" / "kept";
    std::ofstream(kept) << "kept";
    // Without write permission the folder can be listed and entered, but no entry can be created
    // or replaced in it.
    fs::permissions(dir_ / "locked", fs::perms::owner_read | fs::perms::owner_exec);
    EXPECT_EQ(common::write_file_atomically(kept, "new"), std::errc::permission_denied);
    EXPECT_EQ(text_of(kept), "kept");
    // Write permission is given back because the file inside could not be deleted without it.
    fs::permissions(dir_ / "locked", fs::perms::owner_all);
  }
}

// A process that ran and is gone: its pid names no running process (until reused).
pid_t gone_pid() {
  const pid_t pid = ::fork();
  // `_exit` skips the exit handlers and stream buffers copied from the parent. The parent then
  // waits for the child, since an unreaped child still occupies its pid and would look like a
  // running process.
  if (pid == 0) ::_exit(0);
  ::waitpid(pid, nullptr, 0);
  return pid;
}

TEST_F(FileWriterTest, NamedTemporariesOfGoneWritersAreRemovedAndNothingElse) {
  const std::string gone = std::to_string(gone_pid());
  // The parent's pid stands for a running process other than this one.
  const std::string running = std::to_string(::getppid());
  const std::string self = std::to_string(::getpid());
  put("save.txt", "old");
  put("save.txt." + gone + ".Ab3xY9.tmp", "left by a killed run");
  put("save.txt." + gone + ".Zz0000.partial", "left by a killed install");
  // The second and third names have the right form but a running pid. Those after them each break
  // one part of the form: five or seven random characters, an underscore among them, a leading
  // zero, an extra dot, a longer suffix, a pid too large for a process, another target. "Folder"
  // and "Linked" are six letters, so those two names do match and only the kind of entry keeps
  // them.
  const std::vector<std::string> kept = {
      "save.txt", "save.txt." + running + ".Ab3xY9.tmp", "save.txt." + self + ".Ab3xY9.tmp",
      // Not the pattern of this target and suffix exactly.
      "save.txt.tmp", "save.txt." + gone + ".Ab3xY.tmp", "save.txt." + gone + ".Ab3xY9a.tmp",
      "save.txt." + gone + ".Ab3_Y9.tmp", "save.txt.0" + gone + ".Ab3xY9.tmp", "save.txt.." + gone + ".Ab3xY9.tmp",
      "save.txt." + gone + ".Ab3xY9.tmp.x", "save.txt." + gone + ".Ab3xY9.tmpx", "save.txt.x" + gone + ".Ab3xY9.tmp",
      "save.txt.99999999999.Ab3xY9.tmp", "other.txt." + gone + ".Ab3xY9.tmp", "asave.txt." + gone + ".Ab3xY9.tmp",
      // Not regular files.
      "save.txt." + gone + ".Folder.tmp", "save.txt." + gone + ".Linked.tmp"};
  for (const std::string& name : kept) {
    if (!fs::exists(dir_ / name)) put(name, "someone else's");
  }
  // The loop above made plain files under these two names, so they are swapped for a folder and a
  // link. The link points to a regular file, so a check that followed links would wrongly take it
  // for a temporary.
  fs::remove(dir_ / ("save.txt." + gone + ".Folder.tmp"));
  fs::create_directory(dir_ / ("save.txt." + gone + ".Folder.tmp"));
  fs::remove(dir_ / ("save.txt." + gone + ".Linked.tmp"));
  fs::create_symlink("save.txt", dir_ / ("save.txt." + gone + ".Linked.tmp"));

  for (const Temporary kind : {Temporary::Unnamed, Temporary::Named}) {
    EXPECT_FALSE(common::write_file_atomically(dir_ / "save.txt", "new"));
    std::set<std::string> want(kept.begin(), kept.end()), got;
    want.insert("save.txt." + gone + ".Zz0000.partial");  // another suffix's
    for (const auto& entry : fs::directory_iterator(dir_)) got.insert(entry.path().filename().string());
    EXPECT_EQ(got, want);
    // A writer with that suffix takes it away.
    std::error_code error;
    // Opening alone does the clean-up; this writer is never committed. Its own temporary goes at
    // the end of the pass, before the next pass lists the folder.
    common::FileWriter writer = common::FileWriter::open(dir_ / "save.txt", error, ".partial", kind);
    ASSERT_FALSE(error);
    EXPECT_FALSE(fs::exists(dir_ / ("save.txt." + gone + ".Zz0000.partial")));
    put("save.txt." + gone + ".Zz0000.partial", "left again");
  }
  EXPECT_EQ(text_of(dir_ / "save.txt"), "new");
  EXPECT_EQ(text_of(dir_ / ("save.txt." + running + ".Ab3xY9.tmp")), "someone else's");
}

// The one name form of every temporary: cut to the folder's limit at a character boundary,
// read back only when it is exactly what its writer would have made.
// A no-replace move takes only a free name: a file, a folder or a dangling link there stays.
TEST_F(FileWriterTest, ANoReplaceMoveNeverReplaces) {
  put("taken", "theirs");
  fs::create_directory(dir_ / "folder");
  fs::create_symlink(dir_ / "nowhere", dir_ / "dangling");
  for (const char* name : {"taken", "folder", "dangling"}) {
    SCOPED_TRACE(name);
    put("mine", "mine");
    // For the dangling link a plain existence test, which follows links, would report the name as
    // free.
    EXPECT_EQ(common::rename_no_replace(dir_ / "mine", dir_ / name), std::errc::file_exists);
    EXPECT_EQ(text_of(dir_ / "mine"), "mine");
  }
  EXPECT_EQ(text_of(dir_ / "taken"), "theirs");
  EXPECT_TRUE(fs::is_symlink(dir_ / "dangling"));
  EXPECT_FALSE(common::rename_no_replace(dir_ / "mine", dir_ / "free"));
  EXPECT_FALSE(fs::exists(dir_ / "mine"));
  EXPECT_EQ(text_of(dir_ / "free"), "mine");
  // Links and folders move too.
  EXPECT_FALSE(common::rename_no_replace(dir_ / "dangling", dir_ / "moved-link"));
  EXPECT_EQ(fs::read_symlink(dir_ / "moved-link"), dir_ / "nowhere");
  // A folder cannot be hard-linked, so linking in the new name and removing the old one would not
  // work here.
  EXPECT_FALSE(common::rename_no_replace(dir_ / "folder", dir_ / "moved-folder"));
  EXPECT_TRUE(fs::is_directory(dir_ / "moved-folder"));
  EXPECT_EQ(common::rename_no_replace(dir_ / "missing", dir_ / "other"), std::errc::no_such_file_or_directory);
}

TEST(TemporaryNames, CutToTheLimitAndReadStrictly) {
  const common::TemporaryForm writer{"", ".tmp"}, folder{".", ""};
  struct Case {
    std::string name;
    common::TemporaryForm form;
    std::size_t limit;
    std::optional<std::string> made;
  };
  // With pid 42 the fixed part ".42.Ab3xY9.tmp" takes 14 bytes. A limit of 20 leaves 6, giving
  // "abcdef"; a limit of 17 leaves 3, which would split the two-byte character after "ab", so only
  // "ab" stays; a limit of 13 cannot hold even the fixed part. The literal is split before "cd"
  // because those letters would otherwise be read as more digits of the hex escape.
  const std::vector<Case> cases = {
      {"save.txt", writer, 255, "save.txt.42.Ab3xY9.tmp"},
      {"ride", folder, 255, ".ride.42.Ab3xY9"},
      {"abcdefghij", writer, 20, "abcdef.42.Ab3xY9.tmp"},      // cut to fit 20 bytes
      {"ab\xc3\xa9" "cd", writer, 17, "ab.42.Ab3xY9.tmp"},      // never inside a character
      {"abc", writer, 13, std::nullopt},                       // not even one byte fits
      {"", writer, 255, std::nullopt},
  };
  for (const Case& c : cases) {
    const std::optional<std::string> made = common::temporary_name(c.name, c.form, 42, "Ab3xY9", c.limit);
    EXPECT_EQ(made, c.made) << c.name;
    if (made) {
      EXPECT_LE(made->size(), c.limit);
      // The round trip must use the same limit, because the reader works out from it where the
      // name was cut.
      EXPECT_EQ(common::temporary_writer(*made, c.name, c.form, c.limit), 42) << *made;
    }
  }
  // A cut name is read only where the cut was needed.
  EXPECT_EQ(common::temporary_writer("abcdef.42.Ab3xY9.tmp", "abcdefghij", writer, 255), std::nullopt);
  // In turn: a leading zero, a letter in the pid, five random characters, a longer suffix, pid
  // zero, and no dot before the pid.
  for (const char* entry : {"save.txt.042.Ab3xY9.tmp", "save.txt.4x2.Ab3xY9.tmp", "save.txt.42.Ab3xY.tmp",
                            "save.txt.42.Ab3xY9.tmpx", "save.txt.0.Ab3xY9.tmp", "save.txt42.Ab3xY9.tmp"}) {
    EXPECT_EQ(common::temporary_writer(entry, "save.txt", writer, 255), std::nullopt) << entry;
  }
}

// Any name the file system takes is written; a longer one fails at open, leaving nothing.
TEST_F(FileWriterTest, NamesUpToTheFileSystemsLimit) {
  for (const Temporary kind : {Temporary::Unnamed, Temporary::Named}) {
    // With ".partial" a temporary adds 16 bytes and the pid's digits to the name, so even 240 with
    // a one-digit pid comes to 257. On a folder with a limit of 255, all three lengths need a cut
    // name.
    for (const std::size_t length : {240u, 251u, 255u}) {
      const fs::path target = dir_ / std::string(length, 'n');
      std::error_code error;
      common::FileWriter writer = common::FileWriter::open(target, error, ".partial", kind);
      ASSERT_FALSE(error) << length << ": " << error.message();
      ASSERT_FALSE(writer.write("whole"));
      ASSERT_FALSE(writer.commit()) << length;
      EXPECT_EQ(text_of(target), "whole");
      fs::remove(target);
    }
    std::error_code error;
    // One byte over the usual limit. An unnamed temporary would not need the name until commit,
    // yet the error has to come at open for both kinds.
    common::FileWriter writer = common::FileWriter::open(dir_ / std::string(256, 'n'), error, ".tmp", kind);
    EXPECT_EQ(error, std::errc::filename_too_long);
    expect_only({});
  }
}

// A temporary whose pid looks gone (a writer in another pid namespace or on another host) but
// whose lock a running process holds stays; once let go, the next writer removes it.
TEST_F(FileWriterTest, ALockedTemporaryStaysWhateverItsPid) {
  const std::string left = "save.txt." + std::to_string(gone_pid()) + ".Ab3xY9.tmp";
  put(left, "being written");
  // `ready` carries the child's answer to the parent, and `stop` keeps the child alive, and with
  // it the lock, until the parent closes its end.
  int ready[2], stop[2];
  ASSERT_EQ(::pipe(ready), 0);
  ASSERT_EQ(::pipe(stop), 0);
  const pid_t child = ::fork();
  if (child == 0) {
    ::close(ready[0]);
    ::close(stop[1]);
    const int fd = ::open((dir_ / left).c_str(), O_WRONLY);
    const char ok = fd >= 0 && common::hold_lock(fd) ? 'y' : 'n';
    (void)::write(ready[1], &ok, 1);
    // This read ends when the last write end of `stop` closes, which is why the child closed its
    // own copy first. Exiting then closes `fd` and lets go of the lock.
    char byte;
    (void)::read(stop[0], &byte, 1);
    ::_exit(0);
  }
  ::close(ready[1]);
  ::close(stop[0]);
  char ok = 'n';
  // Waits until the child has tried for the lock, so the writers below cannot run ahead of it.
  ASSERT_EQ(::read(ready[0], &ok, 1), 1);
  ::close(ready[0]);
  EXPECT_EQ(ok, 'y');
  for (const Temporary kind : {Temporary::Unnamed, Temporary::Named}) {
    std::error_code error;
    common::FileWriter writer = common::FileWriter::open(dir_ / "save.txt", error, ".tmp", kind);
    ASSERT_FALSE(error);
    EXPECT_FALSE(writer.commit());
  }
  EXPECT_EQ(text_of(dir_ / left), "being written");
  ::close(stop[1]);
  ::waitpid(child, nullptr, 0);
  EXPECT_FALSE(common::write_file_atomically(dir_ / "save.txt", "new"));
  expect_only({"save.txt"});
}

TEST_F(FileWriterTest, AKilledWriterLeavesNoTemporaryForLong) {
  put("clip.mp4", "old clip");
  for (const Temporary kind : {Temporary::Unnamed, Temporary::Named}) {
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t child = ::fork();
    if (child == 0) {
      std::error_code error;
      common::FileWriter writer = common::FileWriter::open(dir_ / "clip.mp4", error, ".tmp", kind);
      // The child leaves through `_exit` even on failure, so it never returns into the test runner
      // as a second copy of it.
      if (error || writer.write(std::string(100000, 'x'))) ::_exit(1);
      (void)::write(ready[1], "r", 1);
      ::pause();
      ::_exit(0);
    }
    ::close(ready[1]);
    char byte = 0;
    ASSERT_EQ(::read(ready[0], &byte, 1), 1);
    ::close(ready[0]);
    // Counted while the child is paused with its bytes written but uncommitted, the only time a
    // named temporary is sure to be visible.
    std::size_t while_running = 0;
    for (const auto& entry : fs::directory_iterator(dir_)) while_running += entry.path().filename() != "clip.mp4";
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
    // An unnamed file goes with its writer; a named one with the next writer of the target.
    EXPECT_EQ(while_running, kind == Temporary::Named ? 1u : 0u);
    EXPECT_EQ(text_of(dir_ / "clip.mp4"), "old clip");
    std::error_code error;
    { common::FileWriter next = common::FileWriter::open(dir_ / "clip.mp4", error, ".tmp", kind); }
    EXPECT_FALSE(error);
    expect_only({"clip.mp4"});
  }
}

// Several processes, two threads each, write their own text to one target again and again
// while the parent reads it: every commit succeeds, every read is one writer's whole text.
TEST_F(FileWriterTest, OverlappingWritersEachCommitAWholeFile) {
  constexpr int kProcesses = 3, kThreads = 2, kRounds = 150;
  const fs::path target = dir_ / "same.png";
  // Length and letter both depend on the writer: writer 0 has 40000 of 'a', writer 5 has 79595 of
  // 'f'. A shortened or mixed file therefore equals none of the whole texts.
  auto text = [](int writer) {
    std::string t = "begin " + std::to_string(writer) + "\n";
    t += std::string(40000 + 7919 * writer, static_cast<char>('a' + writer));
    return t + "end " + std::to_string(writer) + "\n";
  };
  std::set<std::string> whole;
  for (int w = 0; w < kProcesses * kThreads; ++w) whole.insert(text(w));

  int reports[2];
  ASSERT_EQ(::pipe(reports), 0);
  std::vector<pid_t> children;
  for (int p = 0; p < kProcesses; ++p) {
    const pid_t child = ::fork();
    if (child == 0) {
      ::close(reports[0]);
      std::vector<std::thread> threads;
      for (int t = 0; t < kThreads; ++t) {
        // `writer` is computed and copied when the thread is created, because `t` goes on changing
        // while the threads run.
        threads.emplace_back([&, writer = p * kThreads + t] {
          const std::string bytes = text(writer);
          for (int round = 0; round < kRounds; ++round) {
            // Half the writers take named temporaries, as where the folder has no unnamed files.
            std::error_code error;
            // The kind alternates by round as well: writer 0 starts unnamed and writer 1 named,
            // and each switches on its next round, so both kinds meet on the same target.
            common::FileWriter file = common::FileWriter::open(
                target, error, ".tmp", (writer + round) % 2 ? Temporary::Named : Temporary::Unnamed);
            if (!error) error = file.write(bytes);
            if (!error) error = file.commit();
            if (error) {
              // Sent as one short write, which a pipe keeps in one piece, so lines from different
              // processes do not mix.
              const std::string line = std::to_string(writer) + ": " + error.message() + "\n";
              (void)::write(reports[1], line.data(), line.size());
            }
          }
        });
      }
      // `_exit` would end threads that are still writing, so they are joined first.
      for (std::thread& t : threads) t.join();
      ::_exit(0);
    }
    children.push_back(child);
  }
  ::close(reports[1]);
  int reads = 0, torn = 0;
  std::string failures;
  for (;;) {
    // A zero timeout keeps the parent reading the target between reports. Once all write ends are
    // closed, poll signals the hang-up and the read returns 0, which ends the loop; the parent's
    // own write end had to be closed for that.
    pollfd poll_report{reports[0], POLLIN, 0};
    if (::poll(&poll_report, 1, 0) > 0) {
      char buffer[512];
      const ssize_t n = ::read(reports[0], buffer, sizeof buffer);
      if (n <= 0) break;  // every writer is done
      failures.append(buffer, static_cast<std::size_t>(n));
    }
    // Before the first commit there is no target, and its empty text would count as torn.
    if (!fs::exists(target)) continue;
    ++reads;
    torn += !whole.contains(text_of(target));
  }
  ::close(reports[0]);
  for (const pid_t child : children) {
    int status = 0;
    ::waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  EXPECT_EQ(failures, "");
  // Without a single read the check for torn files would pass having proved nothing.
  EXPECT_GT(reads, 0);
  EXPECT_EQ(torn, 0) << "of " << reads << " reads";
  EXPECT_TRUE(whole.contains(text_of(target)));
  expect_only({"same.png"});
}

}  // namespace atomic_file_test
