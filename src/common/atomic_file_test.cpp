#include "common/atomic_file.h"

#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <thread>

#include <sys/stat.h>
#include <unistd.h>

namespace atomic_file_test {
namespace fs = std::filesystem;

std::string text_of(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

class FileWriterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("dovr-writer-" + std::to_string(::getpid()));
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override {
    fs::permissions(dir_, fs::perms::owner_all, fs::perm_options::add);
    fs::remove_all(dir_);
  }
  fs::path put(const std::string& name, const std::string& bytes) {
    std::ofstream(dir_ / name, std::ios::binary) << bytes;
    return dir_ / name;
  }
  // Nothing but the named entries is left in the folder.
  void expect_only(std::initializer_list<std::string> names) {
    std::set<std::string> want(names), got;
    for (const auto& entry : fs::directory_iterator(dir_)) got.insert(entry.path().filename().string());
    EXPECT_EQ(got, want);
  }
  fs::path dir_;
};

TEST_F(FileWriterTest, WritesNewAndReplacesOldFilesKeepingTheirMode) {
  EXPECT_FALSE(common::write_file_atomically(dir_ / "new", "fresh"));
  EXPECT_EQ(text_of(dir_ / "new"), "fresh");

  const fs::path old = put("old", "old bytes");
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
  fs::create_symlink("real/song.track", dir_ / "link");
  fs::create_symlink("link", dir_ / "link2");
  EXPECT_FALSE(common::write_file_atomically(dir_ / "link2", "v2"));
  EXPECT_TRUE(fs::is_symlink(dir_ / "link"));
  EXPECT_TRUE(fs::is_symlink(dir_ / "link2"));
  EXPECT_EQ(text_of(target), "v2");
  EXPECT_EQ(fs::status(target).permissions(),
            fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  EXPECT_FALSE(fs::exists(dir_ / "link2.tmp"));
  EXPECT_FALSE(fs::exists(dir_ / "real/song.track.tmp"));
}

TEST_F(FileWriterTest, AFifoOrADeviceIsWrittenInPlace) {
  const fs::path fifo = dir_ / "fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  std::string seen;
  std::thread reader([&] { seen = text_of(fifo); });
  ::alarm(10);
  EXPECT_FALSE(common::write_file_atomically(fifo, "through the pipe"));
  reader.join();
  ::alarm(0);
  EXPECT_EQ(seen, "through the pipe");
  EXPECT_EQ(fs::symlink_status(fifo).type(), fs::file_type::fifo);
  // A pipe named through /proc, as /dev/stdout is when output goes to a pipe.
  int ends[2];
  ASSERT_EQ(::pipe(ends), 0);
  EXPECT_FALSE(common::write_file_atomically("/proc/self/fd/" + std::to_string(ends[1]), "piped"));
  ::close(ends[1]);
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
  auto failing = [](const fs::path&, const fs::path&) { return std::make_error_code(std::errc::no_space_on_device); };
  EXPECT_EQ(common::write_file_atomically(old, "half", failing), std::errc::no_space_on_device);
  EXPECT_EQ(text_of(old), "whole");

  // A temporary path taken by something else is left alone.
  fs::create_directories(dir_ / "other.tmp");
  EXPECT_TRUE(common::write_file_atomically(dir_ / "other", "x"));
  EXPECT_TRUE(fs::is_directory(dir_ / "other.tmp"));
  fs::remove(dir_ / "other.tmp");

  // Dropping an uncommitted writer removes its temporary.
  {
    std::error_code error;
    common::FileWriter writer = common::FileWriter::open(old, error);
    ASSERT_FALSE(error);
    ASSERT_FALSE(writer.write("partial"));
    EXPECT_TRUE(fs::exists(writer.written_path()));
  }
  EXPECT_EQ(text_of(old), "whole");
  expect_only({"folder", "old"});

  if (::geteuid() != 0) {  // root writes anywhere
    fs::create_directories(dir_ / "locked");
    const fs::path kept = dir_ / "locked" / "kept";
    std::ofstream(kept) << "kept";
    fs::permissions(dir_ / "locked", fs::perms::owner_read | fs::perms::owner_exec);
    EXPECT_EQ(common::write_file_atomically(kept, "new"), std::errc::permission_denied);
    EXPECT_EQ(text_of(kept), "kept");
    fs::permissions(dir_ / "locked", fs::perms::owner_all);
  }
}

TEST_F(FileWriterTest, AStaleTemporaryOfAnEarlierRunIsTakenOverAndRemoved) {
  put("save.txt", "old");
  put("save.txt.tmp", "left by a killed run");
  EXPECT_FALSE(common::write_file_atomically(dir_ / "save.txt", "new"));
  EXPECT_EQ(text_of(dir_ / "save.txt"), "new");
  expect_only({"save.txt"});
}

}  // namespace atomic_file_test
