/*
 * Checks that reading a character file through the bounded reader gives a prefix that decodes to
 * the same character, or the same error text, as the full bytes do. A table of files, made by
 * patching, cutting or padding one good encoding, pairs each with the byte count at which the
 * reader must stop. Each is written to disk under the same name, read back, and decoded both ways
 * for comparison.
 */
#include "vsplat/file.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "common/test_dir.h"
#include "vsplat/decode.h"
#include "vsplat/encode.h"
#include "vsplat/test_files.h"

namespace file_test {
namespace {

namespace fs = std::filesystem;
using vsplat::testing::small_character;

// Lowest byte first: 5000 (0x1388) is stored as 0x88, 0x13, 0, 0. The four bytes from `at` on must
// lie inside b.
void put_u32(std::vector<uint8_t>& b, std::size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

// Turns success and failure alike into text, so one comparison covers both; two successes differ
// here by splat count alone.
std::string outcome(const vsplat::Result<splats::Character>& r) {
  return r.ok() ? "decoded " + std::to_string(r->splats.size()) + " splats" : r.error().message();
}

// Whatever the file holds, the prefix decodes as the whole file does, and no more than its
// declared total (or the first 16 bytes) is read.
TEST(VsplatFile, ThePrefixDecodesAsTheWholeFile) {
  const std::vector<uint8_t> good = vsplat::encode::encode(small_character());
  const auto with_total = [&](uint32_t total, std::size_t pad) {
    std::vector<uint8_t> b = good;
    // The declared total sits in bytes 12 to 15, so a reader needs the first 16 bytes before it
    // knows where to stop.
    put_u32(b, 12, total);
    b.resize(b.size() + pad, 0);
    return b;
  };
  const auto cut = [&](std::size_t n) { return std::vector<uint8_t>(good.begin(), good.begin() + n); };
  std::vector<uint8_t> wrong_magic = with_total(static_cast<uint32_t>(good.size()), 100);
  wrong_magic[0] = 'X';
  std::vector<uint8_t> version_2 = good;
  put_u32(version_2, 8, 2);
  const uint32_t size = static_cast<uint32_t>(good.size());
  // A total below 16 still costs 16 bytes, and one past the end stops at the end: size + 6000 with
  // 5000 bytes of padding reads size + 5000.
  const struct {
    const char* what;
    std::vector<uint8_t> file;
    std::size_t read;  // bytes read
  } cases[] = {
      {"exact", good, good.size()},
      {"padded", with_total(size, 5000), good.size()},
      {"one byte short", cut(good.size() - 1), good.size() - 1},
      {"total 0", with_total(0, 0), 16},
      {"total 10", with_total(10, 0), 16},
      {"total 16", with_total(16, 0), 16},
      {"total 19", with_total(19, 0), 19},
      {"total 20", with_total(20, 0), 20},
      {"total past a padded end", with_total(size + 6000, 5000), good.size() + 5000},
      {"wrong magic", wrong_magic, good.size()},
      {"version 2", version_2, good.size()},
      {"empty", {}, 0},
      {"7 bytes", cut(7), 7},
      {"12 bytes", cut(12), 12},
      {"15 bytes", cut(15), 15},
      {"16 bytes", cut(16), 16},
  };
  const common::testing::TestDir dir("dovr-vsplat-file");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const fs::path path = dir / "rider.vsplat";
    vsplat::testing::write_padded(path, c.file, c.file.size());
    std::vector<uint8_t> bytes;
    const common::BoundedRead read = vsplat::read_file(path, 1 << 20, bytes);
    ASSERT_TRUE(read) << read.message(path, 1 << 20);
    EXPECT_EQ(bytes.size(), c.read);
    EXPECT_TRUE(std::equal(bytes.begin(), bytes.end(), c.file.begin()));
    const auto whole = vsplat::decode::decode(c.file);
    const auto prefix = vsplat::decode::decode(bytes);
    EXPECT_EQ(outcome(prefix), outcome(whole));
    // The outcome text holds just a count, so two decoded characters are compared in full here.
    if (whole.ok() && prefix.ok()) EXPECT_EQ(*prefix, *whole);
  }
}

}  // namespace
}  // namespace file_test
