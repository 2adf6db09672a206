/*
 * Checks the path from a rider key to something that can be drawn. Key rules decide which names
 * are accepted, a reader takes the bytes and rig text from the user's riders folder or from the
 * built-in rows, and Source::load turns those into a character, a skeleton and springs. The tests
 * that touch the folder derive from DataHome, whose setup points XDG_DATA_HOME at a scratch folder
 * and whose teardown restores it, so files put there are found by key. The rest work on built-in
 * or generated data and cover vertical extent, the clip library and portraits.
 */
#include "rider/source.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <sstream>
#include <string>
#include <vector>

#include "common/test_child.h"
#include "rider/builtin.h"
#include "rider/portrait_source.h"
#include "rider/test_support.h"
#include "vsplat/decode.h"
#include "vsplat/encode.h"
#include "vsplat/install.h"
#include "vsplat/test_files.h"

namespace rider {
namespace source_test {
namespace {

using testing::DataHome;

// Dereferences the row without a check, so the key has to name a built-in rider.
std::span<const uint8_t> builtin_bytes(std::string_view key) { return builtin::find(key)->bytes; }

TEST(RiderKeys, Validity) {
  // The last letter of "r\xc3\xa9" is a two-byte UTF-8 letter, so letters outside ASCII are
  // refused along with separators, dots and spaces.
  const struct {
    const char* key;
    bool valid;
  } cases[] = {
      {"reda", true},  {"my-rider_2", true}, {"A", true},     {"", false},    {"a b", false},
      {"a.b", false},  {"a/b", false},       {"r\xc3\xa9", false}, {"..", false}, {"a\\b", false},
  };
  for (const auto& c : cases) EXPECT_EQ(source::is_valid_key(c.key), c.valid) << c.key;
}

// Takes the variables away one at a time to walk the order of preference: XDG_DATA_HOME, then
// .local/share under HOME, then a path relative to the working directory.
TEST(RiderKeys, UserDirectoryFollowsTheEnvironment) {
  setenv("XDG_DATA_HOME", "/data", 1);
  setenv("HOME", "/home/me", 1);
  EXPECT_EQ(source::user_directory(), "/data/dovr-racing/riders");
  unsetenv("XDG_DATA_HOME");
  EXPECT_EQ(source::user_directory(), "/home/me/.local/share/dovr-racing/riders");
  unsetenv("HOME");
  EXPECT_EQ(source::user_directory(), "./dovr-racing/riders");
}

// Shipped is narrower than built in: pip, marrow and sol can be read from the built-in rows too,
// yet are not listed here.
TEST(RiderKeys, ShippedIsReda) { EXPECT_EQ(source::shipped_keys(), std::vector<std::string>{"reda"}); }

TEST_F(DataHome, UserKeysAreSortedValidVsplatStems) {
  EXPECT_TRUE(source::user_keys(riders()).empty());  // no folder yet
  // Three names drop out: c.VSPLAT because the extension is matched by case, "d e" because a space
  // is not valid in a key, and f.rig for its extension. The content "x" is no bundle, so a listing
  // says nothing about whether a file will load.
  for (const char* name : {"b.vsplat", "A.vsplat", "a.vsplat", "c.VSPLAT", "d e.vsplat", "f.rig"}) {
    put(name, "x");
  }
  // The order is by byte value, so "A" (65) comes before "a" (97).
  EXPECT_EQ(source::user_keys(riders()), (std::vector<std::string>{"A", "a", "b"}));
}

TEST_F(DataHome, ReadRiderFromTheBuiltInRows) {
  for (const char* key : {"reda", "pip", "marrow"}) {
    const auto file = source::read_rider(key);
    ASSERT_TRUE(file) << key;
    // The form of std::equal with four iterators compares the lengths too, so a truncated copy
    // fails.
    EXPECT_TRUE(std::equal(file->bytes.begin(), file->bytes.end(), builtin_bytes(key).begin(),
                           builtin_bytes(key).end()));
    EXPECT_EQ(file->rig, std::optional<std::string>(*builtin::find(key)->rig));
  }
  // A rider without a rig is still read; the rig is simply empty.
  EXPECT_FALSE(source::read_rider("sol")->rig);
  for (const char* key : {"jackal", "squadron", "nobody"}) {
    const auto file = source::read_rider(key);
    ASSERT_FALSE(file) << key;
    EXPECT_EQ(file.error(), "no rider called " + std::string(key));
  }
}

// builtin_rider goes straight to the built-in rows, so a broken user file of the same name cannot
// affect it. read_rider differs in that it looks in the folder first.
TEST_F(DataHome, BuiltInRiderIgnoresTheRidersFolder) {
  put("reda.vsplat", "garbage garbage garbage");
  const auto file = source::builtin_rider("reda");
  ASSERT_TRUE(file);
  EXPECT_TRUE(std::equal(file->bytes.begin(), file->bytes.end(), builtin_bytes("reda").begin(),
                         builtin_bytes("reda").end()));
  EXPECT_EQ(file->rig, std::optional<std::string>(*builtin::find("reda")->rig));
  EXPECT_FALSE(source::builtin_rider("jackal"));
}

TEST_F(DataHome, ReadRiderRefusesInvalidKeysWithoutLooking) {
  put("a b.vsplat", "x");
  // This is the file name that the key "." would lead to, "." plus ".vsplat". With the files in
  // place, a refusal comes from the key rule and not from a missing file.
  put("..vsplat", "x");
  for (const char* key : {"a b", ".", "", "../riders/reda", "r\xc3\xa9"}) {
    EXPECT_FALSE(source::read_rider(key)) << key;
  }
}

TEST_F(DataHome, UserFileShadowsTheBuiltInRider) {
  // Stores sol's bytes under reda's name, so the size tells which of the two sources was read.
  put("reda.vsplat", builtin_bytes("sol"));
  const auto file = source::read_rider("reda");
  ASSERT_TRUE(file);
  EXPECT_EQ(file->bytes.size(), builtin_bytes("sol").size());
  EXPECT_FALSE(file->rig);  // the built-in cape is not used for the replacement

  // The rig text comes back as written; decoding it is left to Source::load.
  put("reda.rig", "# Tails\n");
  EXPECT_EQ(source::read_rider("reda")->rig, std::optional<std::string>("# Tails\n"));
  // The bytes ff fe are not valid UTF-8. A rig that is not text is dropped while the rider itself
  // is still returned.
  put("reda.rig", "\xff\xfe not text");
  const auto bad_rig = source::read_rider("reda");
  ASSERT_TRUE(bad_rig);
  EXPECT_FALSE(bad_rig->rig);
}

TEST_F(DataHome, MissingUserFileFallsBackToTheBuiltInRow) {
  std::filesystem::create_directories(riders());
  // The link exists but its target does not, which counts as a missing file and so leads to the
  // built-in row.
  std::filesystem::create_symlink("nowhere.vsplat", riders() / "pip.vsplat");  // dangling
  const auto file = source::read_rider("pip");
  ASSERT_TRUE(file) << file.error();
  EXPECT_EQ(file->bytes.size(), builtin_bytes("pip").size());
}

// A user file that is there but refused is an error, not the built-in row; none blocks.
TEST_F(DataHome, RefusedUserFileIsAnError) {
  std::filesystem::create_directories(riders());
  const std::filesystem::path path = riders() / "pip.vsplat";
  for (const testing::RefusedFile& refused : testing::refused_files()) {
    SCOPED_TRACE(refused.what);
    refused.make(path);
    // A plain open of a FIFO for reading waits for a writer and /dev/zero has no end, so a reader
    // that skipped its checks would hang here.
    common::testing::HangGuard guard("reading the rider pip, " + std::string(refused.what));
    const auto file = source::read_rider("pip");
    ASSERT_FALSE(file);
    EXPECT_EQ(file.error(), refused.reason(path));
    // The portrait fails as well, rather than showing the built-in pip in place of the refused
    // file.
    EXPECT_FALSE(portrait::render("pip", 64));
    // Clears the path for the next round, since mkfifo and create_symlink fail when something is
    // already there.
    std::filesystem::remove(path);
  }
}

// Unlike a refused .vsplat, a refused .rig does not fail the read. The user's own reda.vsplat is
// put first so that the rig beside it is the one looked for, and the size check confirms that
// sol's bytes were the ones read.
TEST_F(DataHome, RefusedRigIsLeftOut) {
  put("reda.vsplat", builtin_bytes("sol"));
  for (const testing::RefusedFile& refused : testing::refused_files()) {
    SCOPED_TRACE(refused.what);
    refused.make(riders() / "reda.rig");
    common::testing::HangGuard guard("reading the rider reda past its rig, " + std::string(refused.what));
    const auto file = source::read_rider("reda");
    ASSERT_TRUE(file) << file.error();
    EXPECT_EQ(file->bytes.size(), builtin_bytes("sol").size());
    EXPECT_FALSE(file->rig);
    std::filesystem::remove(riders() / "reda.rig");
  }
}

// A rider padded with zeros to the cap (a hole, so it takes no disk) is read and loaded at the
// cost of its declared length: the bytes read and held, and the memory, are reda's, not 512 MiB.
TEST_F(DataHome, PaddedRiderCostsItsDeclaredLength) {
  const std::span<const uint8_t> reda = builtin_bytes("reda");
  std::filesystem::create_directories(riders());
  vsplat::testing::write_padded(riders() / "Ada.vsplat", reda, vsplat::install::kMaxFileBytes);
  // Runs in a child process so that the peak memory is that of this read and load, not of the
  // tests before it. Results come back as text, and the status tells a failed read (1) from a
  // failed load (2).
  const common::testing::ChildRun run = common::testing::run_in_child([&](std::string& text) {
    const std::uint64_t before = vsplat::testing::bytes_read_so_far();
    const auto file = source::read_rider("Ada");
    if (!file) {
      text = file.error();
      return 1;
    }
    const auto loaded = source::Source::load(file->bytes, file->rig);
    if (!loaded) {
      text = loaded.error();
      return 2;
    }
    // Three numbers separated by spaces, in the order the parent parses them: bytes read, bytes
    // held, splats loaded.
    text = std::to_string(vsplat::testing::bytes_read_so_far() - before) + " " + std::to_string(file->bytes.size()) +
           " " + std::to_string(loaded->character.splats.size());
    return 0;
  });
  ASSERT_TRUE(run.exited) << run.status;
  ASSERT_EQ(run.status, 0) << run.text;
  std::uint64_t read = 0, held = 0, splats = 0;
  std::istringstream(run.text) >> read >> held >> splats;
  // The padding is cut off: what is held is exactly reda's length, and the splat count below shows
  // that the contents survived.
  EXPECT_EQ(held, reda.size());
  EXPECT_GT(splats, 13000u);
  // Leaves room for reading the data several times over while staying far below the padded size.
  EXPECT_LT(read, 10 * reda.size());
#if !defined(__SANITIZE_ADDRESS__)
  // 160 MiB, well under the 512 MiB of the padded file. AddressSanitizer adds memory of its own,
  // so the limit is not applied in such builds.
  EXPECT_LT(run.peak_bytes, std::uint64_t{160} << 20);
#endif
  RecordProperty("read_bytes", std::to_string(read));
  RecordProperty("peak_kb", std::to_string(run.peak_bytes / 1024));
}

TEST(RiderSource, LoadTexts) {
  const std::vector<uint8_t> garbage = {'g', 'a', 'r', 'b', 'a', 'g', 'e', '!', 0, 0, 0, 0, 0, 0, 0, 0};
  // Clearing the influences and encoding again gives a well-formed bundle that decodes but has no
  // rig, so the refusal has to come from the check after decoding.
  auto unrigged = *vsplat::decode::decode(builtin_bytes("dune"));
  unrigged.influences.clear();
  const std::vector<uint8_t> unrigged_bytes = vsplat::encode::encode(unrigged);
  const std::vector<uint8_t> bad_bone = testing::reda_with_bone_65535();
  const std::vector<uint8_t> infinite = testing::reda_with_bounds(-1e39, 1e39);
  const std::vector<uint8_t> overflowing = testing::reda_with_bounds(-3.4e38, 3.4e38);

  // A text ending in ": " is a prefix followed by detail from a deeper step; the others must match
  // the error in full. The spans point into the vectors above, which have to outlive the table.
  const struct {
    std::span<const uint8_t> bytes;
    std::optional<std::string_view> rig;
    std::string text;
  } cases[] = {
      {garbage, std::nullopt, "decoding the splat: not a VIGGCHAR bundle"},
      {unrigged_bytes, std::nullopt, "the splat is empty or not rigged"},
      {bad_bone, std::nullopt, "not rigged: splat 0 names bone 65535, the skeleton has 86 bones"},
      {infinite, std::nullopt, "the splat has a position that is not finite"},
      {overflowing, std::nullopt, "the splat has a position that is not finite"},
      {builtin_bytes("dune"), "# Tails\n\n## tail\nsegments many\n", "decoding the rig: "},
      {builtin_bytes("dune"), "# Tails\n\n## tail\nparent nosuch\n", "attaching the secondary motion: tail: "},
  };
  for (const auto& c : cases) {
    const auto loaded = source::Source::load(c.bytes, c.rig);
    ASSERT_FALSE(loaded) << c.text;
    EXPECT_TRUE(loaded.error().starts_with(c.text)) << loaded.error();
    if (!c.text.ends_with(": ")) {
      EXPECT_EQ(loaded.error(), c.text);
    }
  }
}

// Loads the same bytes with and without the rig to separate what the rig changes from what it must
// leave alone. The extra bones go into the source's own skeleton, while the character keeps the
// decoded one; its influences do change, and the height does not.
TEST(RiderSource, LoadAttachesTheRigOnACopyOfTheSkeleton) {
  const builtin::Row& reda = *builtin::find("reda");
  const auto bare = source::Source::load(reda.bytes, std::nullopt);
  ASSERT_TRUE(bare) << bare.error();
  EXPECT_TRUE(bare->springs.empty());
  EXPECT_EQ(bare->skeleton.size(), bare->character.skeleton.size());

  const auto caped = source::Source::load(reda.bytes, reda.rig);
  ASSERT_TRUE(caped) << caped.error();
  // Asserted rather than expected because the next line indexes the first spring.
  ASSERT_EQ(caped->springs.size(), 1u);
  EXPECT_EQ(caped->springs[0].name, "feathers");
  EXPECT_GT(caped->skeleton.size(), caped->character.skeleton.size());
  EXPECT_EQ(caped->character.skeleton, bare->character.skeleton);
  EXPECT_NE(caped->character.influences, bare->character.influences);
  EXPECT_EQ(caped->height, bare->height);
  EXPECT_GT(caped->height, 1.0f);
}

std::vector<splats::Splat> splats_at(const std::vector<float>& ys) {
  std::vector<splats::Splat> out(ys.size());
  for (std::size_t i = 0; i < ys.size(); ++i) out[i].position.y = ys[i];
  return out;
}

TEST(RiderSource, VerticalExtent) {
  // Shuffled 0..n-1: below 200 splats the whole range counts, from 200 one splat at each end
  // is left out.
  for (const std::size_t n : {199u, 200u}) {
    std::vector<float> ys;
    // 37 shares no factor with 199 or 200, so i * 37 mod n gives each of 0 to n-1 once, out of
    // order. With 200 values, dropping 0 and 199 leaves 1 to 198, a height of 197.
    for (std::size_t i = 0; i < n; ++i) ys.push_back(static_cast<float>((i * 37) % n));
    const source::Extent e = source::vertical_extent(splats_at(ys));
    if (n == 199) {
      EXPECT_EQ(e.height, 198.0f);
      EXPECT_EQ(e.base, 0.0f);
    } else {
      EXPECT_EQ(e.height, 197.0f);
      EXPECT_EQ(e.base, 1.0f);
    }
  }
  // Splats all at one height have a range of zero; the height is held at 0.1 and the base stays at
  // their y.
  const source::Extent flat = source::vertical_extent(splats_at({0.25f, 0.25f, 0.25f}));
  EXPECT_EQ(flat.height, 0.1f);
  EXPECT_EQ(flat.base, 0.25f);
}

TEST(RiderSource, ClipLibraryHoldsTheNineClips) {
  const auto library = source::clip_library();
  ASSERT_TRUE(library) << library.error();
  std::vector<std::string> names;
  for (const auto& entry : library->entries()) names.push_back(*entry.name);
  // The comparison covers the order of the entries as well as their names.
  EXPECT_EQ(names, (std::vector<std::string>{"idle", "walk", "run", "crouch", "fall", "jump", "dash",
                                             "hurt", "win"}));
  EXPECT_EQ(library->settings("hurt")->playback, splats::Playback::Once);
}

TEST_F(DataHome, PortraitByKey) {
  const auto reda = portrait::render("reda", 256);
  ASSERT_TRUE(reda);
  EXPECT_EQ(reda->width, 256u);
  EXPECT_EQ(reda->pixels.size(), 256u * 256u * 4u);
  std::size_t opaque = 0;
  // Pixels are four bytes with alpha last, so starting at 3 and stepping by 4 visits the alpha
  // values.
  for (std::size_t i = 3; i < reda->pixels.size(); i += 4) opaque += reda->pixels[i] == 255;
  // An eighth of the frame, 8192 of 65536 pixels.
  EXPECT_GT(opaque, 256u * 256u / 8);  // the head fills the middle of the frame
  EXPECT_FALSE(portrait::render("nobody", 256));
  EXPECT_FALSE(portrait::render("jackal", 256));
  // Placed after the other checks: from here on pip resolves to a user file that cannot be
  // decoded, and no portrait is drawn from the built-in row instead.
  put("pip.vsplat", "garbage garbage garbage");
  EXPECT_FALSE(portrait::render("pip", 256));
}

}  // namespace
}  // namespace source_test
}  // namespace rider
