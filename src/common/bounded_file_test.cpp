/*
 * Runs the bounded readers against real files, links, a FIFO and devices in a scratch directory.
 * The first tests cover whole-file reads and the exact fault and wording of each refusal. The
 * later ones cover prefix reads through both overloads, one returning the bytes and one filling a
 * vector, which must agree on the content.
 */
#include "common/bounded_file.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include "common/test_dir.h"
#include "common/test_guard.h"

namespace bounded_file_test {
namespace fs = std::filesystem;

// googletest builds a new fixture object for each test; `scratch_` is a member so that it lives as
// long as the test using its path.
class BoundedFile : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = scratch_.path();
  }
  // The stream is a temporary, so it is flushed and closed before the path is returned and the
  // file can be read back at once.
  fs::path write(const std::string& name, const std::string& bytes) {
    std::ofstream(dir_ / name, std::ios::binary) << bytes;
    return dir_ / name;
  }
  common::testing::TestDir scratch_{"dovr-bounded"};
  fs::path dir_;
};

TEST_F(BoundedFile, ReadsARegularFileWholeUpToTheCap) {
  const fs::path path = write("ten", "0123456789");
  // Ten bytes against a cap of ten: the cap itself is still allowed.
  const common::BoundedRead at_cap = common::read_bounded(path, 10);
  ASSERT_TRUE(at_cap) << at_cap.message(path, 10);
  EXPECT_EQ(at_cap.bytes, "0123456789");
  fs::create_symlink(path, dir_ / "link");
  EXPECT_EQ(common::read_bounded(dir_ / "link", 10).bytes, "0123456789");
  // An empty file passes even a cap of 0, since 0 is not more than 0.
  EXPECT_TRUE(common::read_bounded(write("empty", ""), 0));
}

// Every case refuses at once: a hang guard ends the test if one blocks.
TEST_F(BoundedFile, RefusesWhatIsNotASmallRegularFile) {
  ASSERT_EQ(::mkfifo((dir_ / "fifo").c_str(), 0600), 0);
  fs::create_directories(dir_ / "folder");
  fs::create_symlink(dir_ / "nowhere", dir_ / "dangling");
  // Two links that point at each other, so resolving either one never reaches a file.
  fs::create_symlink(dir_ / "loop-b", dir_ / "loop-a");
  fs::create_symlink(dir_ / "loop-a", dir_ / "loop-b");
  // One byte over the cap of 10 used below.
  const fs::path big = write("big", std::string(11, 'x'));
  using Fault = common::BoundedRead::Fault;
  struct Case {
    fs::path path;
    Fault fault;
    std::string message;
  };
  const Case cases[] = {
      {dir_ / "fifo", Fault::NotRegular, (dir_ / "fifo").string() + " is not a regular file"},
      {"/dev/zero", Fault::NotRegular, "/dev/zero is not a regular file"},
      {dir_ / "folder", Fault::NotRegular, (dir_ / "folder").string() + " is not a regular file"},
      {dir_ / "dangling", Fault::Os, (dir_ / "dangling").string() + ": No such file or directory"},
      {dir_ / "loop-a", Fault::Os,
       (dir_ / "loop-a").string() + ": Too many levels of symbolic links"},
      {big, Fault::TooLarge, big.string() + " is 11 bytes, more than the 10 this file may have"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path.string());
    const common::BoundedRead read = [&] {
      // The guard lives only inside the lambda, so the time limit covers the read and not the
      // checks after it.
      const common::testing::HangGuard guard("reading " + c.path.string(), std::chrono::seconds(60));
      return common::read_bounded(c.path, 10);
    }();
    EXPECT_FALSE(read);
    EXPECT_EQ(read.fault, c.fault);
    EXPECT_EQ(read.message(c.path, 10), c.message);
    EXPECT_TRUE(read.bytes.empty());
  }
}

// Compares the codes with std::errc as well as the texts, so callers can rely on either.
TEST_F(BoundedFile, TheReasonLeavesThePathToTheCaller) {
  const fs::path missing = dir_ / "missing";
  const common::BoundedRead gone = common::read_bounded(missing, 10);
  EXPECT_EQ(gone.reason(10), "No such file or directory");
  EXPECT_EQ(gone.code, std::errc::no_such_file_or_directory);
  const common::BoundedRead big = common::read_bounded(write("big", "12345678901"), 10);
  EXPECT_EQ(big.reason(10), "11 bytes, more than the 10 this file may have");
  EXPECT_EQ(big.code, std::errc::file_too_large);
  // A character device takes the same branch as a FIFO or a folder: anything but a regular file is
  // refused.
  const common::BoundedRead fifo = common::read_bounded("/dev/null", 10);
  EXPECT_EQ(fifo.reason(10), "not a regular file");
  EXPECT_EQ(fifo.code, std::errc::invalid_argument);
}

// The declared length is the first byte's digit times ten; the lead is four bytes.
TEST_F(BoundedFile, APrefixReadStopsAtTheDeclaredLength) {
  std::string seen;
  const auto declared = [&](std::string_view lead) -> std::uint64_t {
    // Records the lead it was handed; an empty `seen` afterwards shows that there was no call.
    seen = lead;
    return lead.empty() ? 0 : static_cast<std::uint64_t>(lead[0] - '0') * 10;
  };
  // 52 bytes. The leading 3 declares 30, so the read must stop well before the end and within the
  // cap of 64.
  const std::string long_file = "3bcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ";
  const struct {
    std::string file;
    std::string bytes;  // what is read
    std::string seen;   // what the declared length was taken from
  } cases[] = {
      {long_file, long_file.substr(0, 30), "3bcd"},
      {"0bcdefgh", "0bcd", "0bcd"},         // less than the lead: the lead stays
      {"9bcdefgh", "9bcdefgh", "9bcd"},     // past the end: the whole file
      {"1bcd", "1bcd", ""},                 // nothing past the lead to ask about
      {"2b", "2b", ""},                     // shorter than the lead
      {"", "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    const fs::path path = write("file", c.file);
    // Cleared for each case, or the lead of the case before would pass for a call in the cases
    // that expect none.
    seen.clear();
    const common::BoundedRead read = common::read_bounded_prefix(path, 64, 4, declared);
    ASSERT_TRUE(read) << read.message(path, 64);
    EXPECT_EQ(read.bytes, c.bytes);
    EXPECT_EQ(seen, c.seen);
    // Starts with unrelated bytes to show that the vector is replaced, not appended to.
    std::vector<std::uint8_t> into = {1, 2, 3};
    const common::BoundedRead direct = common::read_bounded_prefix(path, 64, 4, declared, into);
    ASSERT_TRUE(direct);
    EXPECT_TRUE(direct.bytes.empty());
    EXPECT_EQ(std::string(into.begin(), into.end()), c.bytes);
  }
}

// The cap and the checks concern the whole file, however little of it is read.
TEST_F(BoundedFile, APrefixReadKeepsTheChecksOfTheWholeFile) {
  const auto ten = [](std::string_view) -> std::uint64_t { return 10; };
  // 65 bytes against a cap of 64: refused although only 10 bytes would have been read.
  const fs::path big = write("big", std::string(65, '1'));
  std::vector<std::uint8_t> into = {1, 2, 3};
  common::BoundedRead read = common::read_bounded_prefix(big, 64, 4, ten, into);
  EXPECT_EQ(read.fault, common::BoundedRead::Fault::TooLarge);
  EXPECT_EQ(read.message(big, 64), big.string() + " is 65 bytes, more than the 64 this file may have");
  // The old contents are gone after a refusal too, so a caller cannot mistake them for file data.
  EXPECT_TRUE(into.empty());
  ::alarm(5);
  // If this read hangs, the pending alarm ends the test process; it is cancelled straight
  // afterwards.
  read = common::read_bounded_prefix("/dev/zero", 64, 4, ten);
  ::alarm(0);
  EXPECT_EQ(read.fault, common::BoundedRead::Fault::NotRegular);
  read = common::read_bounded_prefix(dir_ / "missing", 64, 4, ten);
  EXPECT_EQ(read.code, std::errc::no_such_file_or_directory);
  EXPECT_TRUE(read.bytes.empty());
}

}  // namespace bounded_file_test
