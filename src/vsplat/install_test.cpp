/*
 * Tests the installer end to end on real files: what it writes, what it refuses with which text,
 * and what it leaves on disk afterwards. The fixture gives a test its own temporary folder, and
 * the sorted listing of that folder is the usual proof that no partial file, folder or changed
 * target remains. The rigging and number tests call check_rigged directly on an edited copy of one
 * good character. Tests of memory, processor time or bytes read run the install in a child
 * process, which passes its figures back as text.
 */
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

#include "common/test_child.h"
#include "common/test_guard.h"
#include "common/test_temporaries.h"
#include "splats/render/capacity.h"
#include "vsplat/decode.h"
#include "vsplat/encode.h"
#include "vsplat/install.h"
#include "vsplat/test_files.h"

namespace install_test {

namespace {

namespace fs = std::filesystem;
using vsplat::install::check_rigged;
using vsplat::install::install;
using vsplat::install::install_file;
using vsplat::install::InstallError;
using vsplat::testing::small_character;

// A fresh folder for one test, removed after it.
class Installer : public testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "dovr-install-XXXXXX").string();
    // mkdtemp fills in the X's in place, so the pattern must be a writable string, and dir_ is
    // taken from it only afterwards.
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
    common::testing::CleanupFolders::add(dir_);
  }
  void TearDown() override {
    common::testing::CleanupFolders::remove(dir_);
    std::error_code ignored;
    // The overload with an error code does not throw on a file system error, so a failed removal
    // does not turn a finished test into a failure.
    fs::remove_all(dir_, ignored);
  }
  // The stream is a temporary that closes at the end of the statement, so the bytes are flushed
  // before the next line reads the file. An existing file is cut to nothing first.
  static void put(const fs::path& p, std::string_view bytes) { std::ofstream(p, std::ios::binary) << bytes; }
  static std::string text_of(const fs::path& p) {
    // A file that cannot be opened reads as an empty string and raises no error, so a comparison
    // with the expected content is what exposes it.
    std::ifstream in(p, std::ios::binary);
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }
  static std::vector<uint8_t> bytes_of(const fs::path& p) {
    const std::string s = text_of(p);
    return {s.begin(), s.end()};
  }
  // Every path below the folder, relative to it.
  std::vector<std::string> tree() const {
    std::vector<std::string> out;
    for (const auto& e : fs::recursive_directory_iterator(dir_)) out.push_back(fs::relative(e.path(), dir_).string());
    // Directory iteration has no set order; sorting lets the tests compare with a fixed list.
    std::sort(out.begin(), out.end());
    return out;
  }
  fs::path dir_;
};

// One string for either outcome, so an unexpected success shows up as "installed" in a failed
// comparison.
std::string error_text(const vsplat::install::Result<splats::Character>& r) {
  return r.ok() ? "installed" : r.error().message();
}

TEST_F(Installer, WritesTheBytesUnchangedAndGivesTheirCharacter) {
  const std::vector<uint8_t> bytes = vsplat::encode::encode(small_character());
  // None of the three folders above the file exists yet, so the install must make the whole chain.
  const fs::path target = dir_ / "data" / "dovr-racing" / "riders" / "ada.vsplat";
  const auto installed = install(bytes, target);
  ASSERT_TRUE(installed.ok()) << installed.error().message();
  EXPECT_EQ(bytes_of(target), bytes);
  const auto fresh = vsplat::decode::decode(bytes_of(target));
  ASSERT_TRUE(fresh.ok());
  // The returned character must equal one decoded afresh from disk, which ties the return value to
  // the file.
  EXPECT_EQ(*installed, *fresh);
  EXPECT_EQ(tree(), (std::vector<std::string>{"data", "data/dovr-racing", "data/dovr-racing/riders",
                                              "data/dovr-racing/riders/ada.vsplat"}));
}

TEST_F(Installer, ReplacesAnOlderFileAndLeavesNoPartial) {
  put(dir_ / "ada.vsplat", "the old rider");
  const std::vector<uint8_t> bytes = vsplat::encode::encode(small_character());
  ASSERT_TRUE(install(bytes, dir_ / "ada.vsplat").ok());
  EXPECT_EQ(bytes_of(dir_ / "ada.vsplat"), bytes);
  // A partial file left by a killed install is removed; one of an install still running stays.
  put(common::testing::temporary_of(dir_ / "ada.vsplat", common::testing::gone_pid(), ".partial"), "stale");
  // This process is alive, so a partial carrying its ID passes for that of a running install,
  // unlike the one above with the ID of a process that is gone.
  const fs::path running = common::testing::temporary_of(dir_ / "ada.vsplat", ::getpid(), ".partial");
  put(running, "still being written");
  ASSERT_TRUE(install(bytes, dir_ / "ada.vsplat").ok());
  // The stale partial is missing from the list and the running one is still there. The target
  // sorts first because its name is a prefix of the other.
  EXPECT_EQ(tree(), (std::vector<std::string>{"ada.vsplat", running.filename().string()}));
}

// A rider file that is a link: the file it points to is replaced, the link stays, and no
// partial file is left beside either, after a success or a refusal of what the link names.
TEST_F(Installer, ThroughALinkReplacesItsFileAndLeavesNoPartial) {
  fs::create_directories(dir_ / "riders");
  fs::create_directories(dir_ / "kept");
  put(dir_ / "kept" / "ada.vsplat", "the old rider");
  // A relative link is resolved from the folder that holds it: from riders, "../kept/ada.vsplat"
  // leads to kept/ada.vsplat.
  fs::create_symlink("../kept/ada.vsplat", dir_ / "riders" / "ada.vsplat");
  const std::vector<uint8_t> bytes = vsplat::encode::encode(small_character());
  const auto installed = install(bytes, dir_ / "riders" / "ada.vsplat");
  ASSERT_TRUE(installed.ok()) << installed.error().message();
  // A rename over the link itself would leave a plain file here and the old bytes in kept; both
  // are checked.
  EXPECT_TRUE(fs::is_symlink(dir_ / "riders" / "ada.vsplat"));
  EXPECT_EQ(bytes_of(dir_ / "kept" / "ada.vsplat"), bytes);

  fs::create_directories(dir_ / "kept" / "folder");
  // The second link leads to a folder, which no file can replace. check_target lets folders pass,
  // so the refusal comes from the writer.
  fs::create_symlink("../kept/folder", dir_ / "riders" / "bo.vsplat");
  const auto refused = install(bytes, dir_ / "riders" / "bo.vsplat");
  ASSERT_FALSE(refused.ok());
  // The error names the link as the caller gave it, not the folder it resolves to;
  // failed_open_path makes that choice.
  EXPECT_EQ(refused.error().path, dir_ / "riders" / "bo.vsplat");
  EXPECT_EQ(refused.error().code, std::errc::is_a_directory);
  // The helper's relative paths would follow the links: list the two folders by name.
  const auto names = [](const fs::path& folder) {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(folder)) out.push_back(e.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
  };
  EXPECT_EQ(names(dir_ / "riders"), (std::vector<std::string>{"ada.vsplat", "bo.vsplat"}));
  EXPECT_EQ(names(dir_ / "kept"), (std::vector<std::string>{"ada.vsplat", "folder"}));
}

TEST_F(Installer, RefusedFilesTouchNothing) {
  // Without influences the character still has its 3 splats, so the counts disagree, 0 against 3,
  // before any bone is looked at.
  splats::Character unrigged = small_character();
  unrigged.influences.clear();
  splats::Character stray_bone = small_character();
  // Half the weight goes to bone 3, which exists, and half to bone 86, one past the last of 86
  // bones. The two empty slots do not count.
  stray_bone.influences[1] = {{0.5f, 0.5f, 0, 0}, {3, 86, 0, 0}};
  // The last letter of the magic is X instead of R, so the decoder refuses it at the magic.
  std::vector<uint8_t> garbage = {'V', 'I', 'G', 'G', 'C', 'H', 'A', 'X', 1, 0, 0, 0};
  struct Case {
    std::vector<uint8_t> bytes;
    std::string text;
  };
  const Case cases[] = {
      {garbage, "not a readable .vsplat: not a VIGGCHAR bundle"},
      {{}, "not a readable .vsplat: not a VIGGCHAR bundle"},
      {vsplat::encode::encode(unrigged), "not rigged: 0 bone influences for 3 splats"},
      {vsplat::encode::encode(splats::Character{}), "not rigged: the file has no splats"},
      {vsplat::encode::encode(stray_bone), "not rigged: splat 1 names bone 86, the skeleton has 86 bones"},
  };
  put(dir_ / "old.vsplat", "the old rider");
  for (const Case& c : cases) {
    // Each case runs twice: once where neither the target nor its folder exists, once over an
    // older file. The first must not create the riders folder, the second must not alter the old
    // bytes.
    EXPECT_EQ(error_text(install(c.bytes, dir_ / "riders" / "ada.vsplat")), c.text);
    EXPECT_EQ(error_text(install(c.bytes, dir_ / "old.vsplat")), c.text);
    EXPECT_EQ(tree(), std::vector<std::string>{"old.vsplat"});
    EXPECT_EQ(text_of(dir_ / "old.vsplat"), "the old rider");
  }
}

TEST(CheckRigged, WeightedBonesMustLieInTheSkeleton) {
  // Goes through the encoder and decoder so that the tests start from a character as install would
  // see it, skeleton included.
  const splats::Character good = *vsplat::decode::decode(vsplat::encode::encode(small_character()));
  ASSERT_EQ(good.skeleton.size(), 86u);
  EXPECT_TRUE(check_rigged(good).ok());

  struct Case {
    splats::Influences influence;
    std::string text;  // empty: accepted
  };
  // Bone 85 is the last of 86. Past it, a slot is accepted at weight 0 and refused at any other
  // weight, even 1e-9 in the second slot.
  const Case cases[] = {
      {{{1, 0, 0, 0}, {85, 0, 0, 0}}, ""},
      {{{1, 0, 0, 0}, {85, 900, 65535, 86}}, ""},  // unweighted slots may name anything
      {{{0.5f, 0, 0, 0.5f}, {0, 0, 0, 86}}, "not rigged: splat 2 names bone 86, the skeleton has 86 bones"},
      {{{0, 1e-9f, 0, 0}, {0, 4000, 0, 0}}, "not rigged: splat 2 names bone 4000, the skeleton has 86 bones"},
  };
  for (const Case& c : cases) {
    splats::Character character = good;
    // Splat 2 is the one edited, which is why the expected texts name it.
    character.influences[2] = c.influence;
    const auto result = check_rigged(character);
    EXPECT_EQ(result.ok() ? "" : result.error().message(), c.text);
  }
  // The first offending splat is named.
  splats::Character two = good;
  // Both splats are at fault with different bones, 90 and 87, so the text shows which of them the
  // loop met first.
  two.influences[1].bones[0] = 90;
  two.influences[2].bones[0] = 87;
  EXPECT_EQ(check_rigged(two).error().message(), "not rigged: splat 1 names bone 90, the skeleton has 86 bones");
}

// Every number the renderer uses must be finite; the first splat or joint at fault is named
// by what is not finite.
TEST(CheckRigged, EveryNumberIsFinite) {
  const splats::Character good = *vsplat::decode::decode(vsplat::encode::encode(small_character()));
  struct Case {
    const char* what;
    std::function<void(splats::Character&)> edit;
    std::string text;
  };
  // Builds an edit that moves one joint's rest offset. The skeleton is not changed in place: its
  // bones are copied, one is altered, and a new skeleton is made from the list.
  const auto joint = [](std::size_t b, splats::Vector t) {
    return [b, t](splats::Character& c) {
      std::vector<splats::Bone> bones = c.skeleton.bones();
      bones[b].rest.translation = t;
      c.skeleton = std::move(splats::Skeleton::from_bones(std::move(bones))).value();
    };
  };
  // Each edit spoils one number, and the text names the kind of part for a splat or the index for
  // a joint. The last case, a scale of zero, is finite and must be accepted.
  const Case cases[] = {
      {"position", [](auto& c) { c.splats[1].position.z = NAN; }, "the splat has a position that is not finite"},
      {"scale", [](auto& c) { c.splats[2].scale.y = INFINITY; }, "the splat has a scale that is not finite"},
      {"rotation", [](auto& c) { c.splats[1].rotation[3] = NAN; }, "the splat has a rotation that is not finite"},
      {"colour", [](auto& c) { c.splats[0].color[2] = -INFINITY; }, "the splat has a colour that is not finite"},
      {"opacity", [](auto& c) { c.splats[2].color[3] = NAN; }, "the splat has an opacity that is not finite"},
      {"bone weight", [](auto& c) { c.influences[1].weights[2] = NAN; },
       "the splat has a bone weight that is not finite"},
      {"joint 3", joint(3, {0, NAN, 0}), "joint 3 has a transform that is not finite"},
      {"joint rotation",
       [](auto& c) {
         // The rotor is spoiled here instead of the offset, to show that a pose is tested in both
         // its halves.
         std::vector<splats::Bone> bones = c.skeleton.bones();
         bones[5].rest.rotor.xz = INFINITY;
         c.skeleton = std::move(splats::Skeleton::from_bones(std::move(bones))).value();
       },
       "joint 5 has a transform that is not finite"},
      // Each offset is finite, but bone 1 (a child of bone 0) sits at their infinite sum.
      {"sum of offsets",
       [&](auto& c) {
         // Each offset fits in a float, whose maximum is about 3.4e38, but the sum for bone 1 is
         // 6e38 and overflows to infinity. Bone 0 stays finite, so joint 1 is the one named.
         joint(0, {3e38f, 0, 0})(c);
         joint(1, {3e38f, 0, 0})(c);
       },
       "joint 1 has a transform that is not finite"},
      {"the rigging first",
       [](auto& c) {
         // Splat 0 has both a bad scale and a stray bone. The bone is reported, since the rigging
         // of all splats is tested before their numbers.
         c.splats[0].scale.x = NAN;
         c.influences[0].bones[0] = 86;
       },
       "not rigged: splat 0 names bone 86, the skeleton has 86 bones"},
      {"zero scale", [](auto& c) { c.splats[0].scale = {0, 0, 0}; }, ""},
  };
  // The sum of offsets case depends on bone 1 hanging from bone 0; with another parent the offsets
  // would not add up.
  ASSERT_EQ(good.skeleton.bones()[1].parent, 0u);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    splats::Character character = good;
    c.edit(character);
    const auto result = check_rigged(character);
    EXPECT_EQ(result.ok() ? "" : result.error().message(), c.text);
  }
}

// The files of the riders folder that must not be shown are refused here with the same texts.
TEST_F(Installer, RefusesNumbersThatAreNotFiniteAndLongHeaders) {
  struct Case {
    std::string what;
    fs::path source;
    std::string text;
  };
  std::vector<Case> cases;
  for (const vsplat::testing::NonFinite& f : vsplat::testing::non_finite_files()) {
    // Each file is written under one working name and then renamed to its place in the list:
    // 0.vsplat, 1.vsplat and so on. The size is read before push_back adds the entry, so numbering
    // starts at 0.
    const fs::path source = dir_ / "source.vsplat";
    put(source, std::string(f.bytes.begin(), f.bytes.end()));
    cases.push_back({f.what, dir_ / (std::to_string(cases.size()) + ".vsplat"), f.text});
    fs::rename(source, cases.back().source);
  }
  // The first length is one byte past the limit, 1048577, and the second is 104857600, far past
  // it. Both must be refused by the length itself.
  for (const uint32_t length : {static_cast<uint32_t>(vsplat::decode::kMaxHeaderBytes) + 1, uint32_t{100} << 20}) {
    cases.push_back({std::to_string(length) + " B of [", dir_ / (std::to_string(length) + ".vsplat"),
                     "not a readable .vsplat: malformed header: " + std::to_string(length) +
                         " B, more than the 1048576 B a header may have"});
    vsplat::testing::write_bracket_header(cases.back().source, length);
  }
  // Taken after the sources are written and before the first install, so any later difference,
  // such as a riders folder, comes from a refused install.
  std::vector<std::string> sources = tree();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(error_text(install_file(c.source, dir_ / "riders" / "ada.vsplat")), c.text);
    EXPECT_EQ(tree(), sources);
  }
}

// Riders the renderer cannot draw sensibly are refused with the bound they pass, and nothing
// is written.
TEST_F(Installer, RefusesWhatTheRendererCannotDraw) {
  for (const vsplat::testing::Undrawable& f : vsplat::testing::undrawable_files()) {
    SCOPED_TRACE(f.what);
    EXPECT_EQ(error_text(install(f.bytes, dir_ / "riders" / "ada.vsplat")), f.text);
    // An empty list also proves that the riders folder was not made.
    EXPECT_EQ(tree(), std::vector<std::string>{});
  }
  // A scale of 1 is within the scale bound, so this column of 100000 splats gets past that test
  // and is refused by its cost, 33317 against a budget of 256.
  EXPECT_EQ(error_text(install(vsplat::encode::encode(vsplat::testing::column_of_splats(100000, 1)),
                               dir_ / "riders" / "ada.vsplat")),
            "the rider's splats cover 33317 times its height squared, more than the 256 the renderer draws");
  // Just inside the bounds.
  EXPECT_TRUE(install(vsplat::testing::with_bounds("scale", 4.15, 4.15), dir_ / "a.vsplat").ok());
  // The same shape with 1000 splats of scale 0.25 stays within the budget.
  EXPECT_TRUE(install(vsplat::encode::encode(vsplat::testing::column_of_splats(1000, 0.25f)), dir_ / "b.vsplat").ok());
}

// A rider of more splats than the renderer holds is refused from its header, before a splat
// is decoded: 20,000,000 splats in a 120 MB file within 15 s of CPU and 2 GB (under the
// sanitizers one splat past the limit, and no figures).
TEST_F(Installer, TooManySplatsAreRefusedFromTheHeader) {
  const uint64_t most = splats::render::most_splats();
  // The number is 2 to the power 21. It is pinned here because the expected text below spells it
  // out.
  ASSERT_EQ(most, 2097152u);
#if defined(__SANITIZE_ADDRESS__)
  // One splat past the limit is enough to be refused, and keeps the file small for the slower
  // sanitizer build.
  const uint64_t n = most + 1;
#else
  const uint64_t n = 20'000'000;
#endif
  const fs::path source = dir_ / "many.vsplat";
  vsplat::testing::write_many_splats(source, n);
  // The child's processor time goes first in its text.
  const common::testing::ChildRun run = common::testing::run_in_child([&](std::string& text) {
    // The clock is read inside the child around the install alone, so writing the source file is
    // not counted.
    const double start = common::testing::cpu_seconds();
    text = error_text(install_file(source, dir_ / "riders" / "many.vsplat"));
    text = std::to_string(common::testing::cpu_seconds() - start) + "\n" + text;
    return 0;
  });
  ASSERT_TRUE(run.exited && run.status == 0) << run.status;
  // The text is "<seconds>\n<message>": the part before the first newline is parsed as a number
  // and the rest compared as it stands.
  const std::size_t cut = run.text.find('\n');
  const double cpu = std::stod(run.text.substr(0, cut));
  EXPECT_EQ(run.text.substr(cut + 1),
            "the rider has " + std::to_string(n) + " splats, more than the 2097152 the renderer can draw");
  // The refusal came before the target's folder was made.
  EXPECT_FALSE(fs::exists(dir_ / "riders"));
#if !defined(__SANITIZE_ADDRESS__)
  EXPECT_LT(cpu, 15.0);
  // 2 GiB is the bound on the child's peak memory, which covers this one install and not the tests
  // that ran earlier in the parent.
  EXPECT_LT(run.peak_bytes, std::uint64_t{2} << 30);
  RecordProperty("ms", std::to_string(static_cast<long>(cpu * 1000)));
  RecordProperty("peak_kb", std::to_string(run.peak_bytes / 1024));
#endif
  // The limit itself passes the size test.
  vsplat::testing::write_many_splats(source, most);
  // check_size is called directly, so the file is judged without decoding its splats. At 2097152
  // splats the cap of 256 MiB leaves 128 bytes for a splat with its influences, so passing shows
  // that both bounds hold.
  const std::vector<uint8_t> at_most = bytes_of(source);
  EXPECT_TRUE(vsplat::install::check_size(at_most).ok());
}

TEST_F(Installer, TargetsWithoutAFileName) {
  const std::vector<uint8_t> bytes = vsplat::encode::encode(small_character());
  // These give ".." and "." as file names, or none at all for a trailing slash and the root. A
  // ".." on its own is refused as well, with no folder before it.
  for (const fs::path& target : {dir_ / "riders" / "..", dir_ / "riders" / ".", dir_ / "riders/", fs::path("/"),
                                 fs::path("..")}) {
    const auto result = install(bytes, target);
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error().kind, InstallError::Kind::Io);
    EXPECT_EQ(result.error().code, std::errc::invalid_argument);
    // The path appears as given, not normalised.
    EXPECT_EQ(result.error().message(), target.string() + ": the target has no file name");
  }
  // The name is tested before folders are created, so not even riders appears.
  EXPECT_TRUE(tree().empty());
}

// A FIFO or a device where the rider goes is left alone at once: opening a FIFO would wait
// for a reader (a hang guard ends the test if it does).
TEST_F(Installer, TargetsThatAreNoRegularFile) {
  const std::vector<uint8_t> bytes = vsplat::encode::encode(small_character());
  const fs::path fifo = dir_ / "fifo.vsplat";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const fs::path zero = dir_ / "zero.vsplat";
  // The target is a link to a device. It is refused for what it leads to, and the link itself must
  // survive.
  fs::create_symlink("/dev/null", zero);
  for (const fs::path& target : {fifo, zero}) {
    // Made anew for each target, so its text names the one that hung.
    common::testing::HangGuard guard("installing over " + target.string());
    EXPECT_EQ(error_text(install(bytes, target)), target.string() + ": not a regular file");
  }
  EXPECT_TRUE(fs::is_fifo(fifo));
  EXPECT_TRUE(fs::is_symlink(zero));
  // Two entries, the FIFO and the link, mean that no partial was left beside them.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()), 2);
}

TEST_F(Installer, FailedRenameRemovesThePartialAndKeepsTheTarget) {
  // A folder with something in it cannot be replaced by a file.
  fs::create_directories(dir_ / "ada.vsplat");
  // The file inside makes the folder one that a rename cannot replace, and its content shows
  // afterwards that nothing was lost.
  put(dir_ / "ada.vsplat" / "keep", "kept");
  const auto result = install(vsplat::encode::encode(small_character()), dir_ / "ada.vsplat");
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error().kind, InstallError::Kind::Io);
  EXPECT_EQ(result.error().path, dir_ / "ada.vsplat");
  // The text is the system's own for the code, so it is built from the code here and not spelled
  // out.
  EXPECT_EQ(result.error().message(), (dir_ / "ada.vsplat").string() + ": " + result.error().code.message());
  EXPECT_EQ(tree(), (std::vector<std::string>{"ada.vsplat", "ada.vsplat/keep"}));
  EXPECT_EQ(text_of(dir_ / "ada.vsplat" / "keep"), "kept");
}

// Whatever stands beside the target under a partial's name is another writer's or no partial
// at all: it is left alone and the install goes its own way.
TEST_F(Installer, WhatStandsBesideThePartialsNameIsLeftAlone) {
  put(dir_ / "ada.vsplat", "the old rider");
  const pid_t gone = common::testing::gone_pid();
  // Two folders, neither a partial file: one has the suffix without a process ID, the other a name
  // just like a partial's. Each holds a subfolder, so it could not be removed as an empty folder
  // either.
  fs::create_directories(dir_ / "ada.vsplat.partial" / "keep");
  fs::create_directories(common::testing::temporary_of(dir_ / "ada.vsplat", gone, ".partial") / "keep");
  const std::vector<uint8_t> bytes = vsplat::encode::encode(small_character());
  const auto result = install(bytes, dir_ / "ada.vsplat");
  ASSERT_TRUE(result.ok()) << result.error().message();
  EXPECT_EQ(bytes_of(dir_ / "ada.vsplat"), bytes);
  const std::string lookalike = common::testing::temporary_of("ada.vsplat", gone, ".partial").string();
  // The lookalike sorts before "ada.vsplat.partial" because its name goes on with a process ID,
  // and digits come before letters.
  EXPECT_EQ(tree(), (std::vector<std::string>{"ada.vsplat", lookalike, lookalike + "/keep", "ada.vsplat.partial",
                                              "ada.vsplat.partial/keep"}));
}

// The file size limit cuts the write short (SIGXFSZ ignored, so write fails with EFBIG).
TEST_F(Installer, AWriteCutShortLeavesNoPartialAndKeepsTheTarget) {
  put(dir_ / "ada.vsplat", "the old rider");
  const std::vector<uint8_t> bytes = vsplat::encode::encode(small_character());
  // The limit set below is 64 bytes, so a smaller rider would be written whole and the test would
  // show nothing.
  ASSERT_GT(bytes.size(), 64u);
  rlimit old{};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
  // Without this the signal's default action would end the process at the first write past the
  // limit.
  const auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
  rlimit small = old;
  // Only the soft limit is lowered. The hard limit stays, so the old value can be put back without
  // privileges.
  small.rlim_cur = 64;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  const auto result = install(bytes, dir_ / "ada.vsplat");
  // Restored before the first assertion: a failed ASSERT returns at once and would leave the limit
  // and the ignored signal in force for later tests.
  setrlimit(RLIMIT_FSIZE, &old);
  std::signal(SIGXFSZ, old_handler);
  ASSERT_FALSE(result.ok());
  // The file written: the target, or where the folder takes no unnamed file, a named partial.
  const fs::path& written = result.error().path;
  EXPECT_TRUE(written == dir_ / "ada.vsplat" ||
              (written.parent_path() == dir_ && written.filename().string().starts_with("ada.vsplat.") &&
               written.filename().string().ends_with(".partial")))
      << written;
  EXPECT_EQ(result.error().code, std::errc::file_too_large);
  EXPECT_EQ(tree(), std::vector<std::string>{"ada.vsplat"});  // no partial left
  EXPECT_EQ(text_of(dir_ / "ada.vsplat"), "the old rider");
}

TEST_F(Installer, FolderThatCannotBeMade) {
  // A plain file stands where a folder is needed, so create_directories fails on the way to
  // riders/sub.
  put(dir_ / "riders", "a file where the folder should be");
  const auto result = install(vsplat::encode::encode(small_character()), dir_ / "riders" / "sub" / "ada.vsplat");
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error().kind, InstallError::Kind::Io);
  // The path is the folder that could not be made, not the rider's file in it.
  EXPECT_EQ(result.error().path, dir_ / "riders" / "sub");
  EXPECT_EQ(tree(), std::vector<std::string>{"riders"});
}

TEST_F(Installer, InstallFileReadsTheSourceWhole) {
  const std::vector<uint8_t> bytes = vsplat::encode::encode(small_character());
  std::ofstream(dir_ / "import.vsplat", std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  // The riders folder does not exist yet; installing from a file creates it as installing from
  // bytes does.
  ASSERT_TRUE(install_file(dir_ / "import.vsplat", dir_ / "riders" / "Ada.vsplat").ok());
  EXPECT_EQ(bytes_of(dir_ / "riders" / "Ada.vsplat"), bytes);

  // A failed read names the source and never reaches the target.
  EXPECT_EQ(error_text(install_file(dir_ / "missing.vsplat", dir_ / "riders" / "B.vsplat")),
            (dir_ / "missing.vsplat").string() + ": No such file or directory");
  // By now riders is a folder, made by the first install, so it serves as a source that exists but
  // is no regular file.
  EXPECT_EQ(error_text(install_file(dir_ / "riders", dir_ / "riders" / "B.vsplat")),
            (dir_ / "riders").string() + ": not a regular file");
  EXPECT_FALSE(fs::exists(dir_ / "riders" / "B.vsplat"));
}

// A rider padded with zeros to the cap is read, held and installed only up to its declared
// length: the bytes read and the memory it costs are those of the rider (about a kilobyte),
// not of the 512 MiB file.
TEST_F(Installer, InstallFileReadsOnlyTheDeclaredLength) {
  const std::vector<uint8_t> bytes = vsplat::encode::encode(small_character());
  const fs::path source = dir_ / "padded.vsplat";
  vsplat::testing::write_padded(source, bytes, vsplat::install::kMaxFileBytes);
  const fs::path target = dir_ / "riders" / "Ada.vsplat";
  const common::testing::ChildRun run = common::testing::run_in_child([&](std::string& text) {
    // The counter runs for the life of the process, so the difference around the call is what the
    // install read.
    const std::uint64_t before = vsplat::testing::bytes_read_so_far();
    text = error_text(install_file(source, target));
    // The figure follows the message here, the reverse of the test above with its time first; the
    // parsing below matches.
    text += "\n" + std::to_string(vsplat::testing::bytes_read_so_far() - before);
    return 0;
  });
  ASSERT_TRUE(run.exited && run.status == 0) << run.status;
  const std::size_t newline = run.text.find('\n');
  ASSERT_NE(newline, std::string::npos) << run.text;
  EXPECT_EQ(run.text.substr(0, newline), "installed");
  const std::uint64_t read = std::stoull(run.text.substr(newline + 1));
  // 1 MiB leaves ample room for reads besides the rider's, yet is 512 times smaller than the
  // source.
  EXPECT_LT(read, std::uint64_t{1} << 20);
  // The target equals the rider without its padding, so the zeros were not copied.
  EXPECT_EQ(bytes_of(target), bytes);
#if !defined(__SANITIZE_ADDRESS__)
  // Reading the padded file whole would take 512 MiB and break this bound of 64 MiB.
  EXPECT_LT(run.peak_bytes, std::uint64_t{64} << 20);
#endif
  RecordProperty("read_bytes", std::to_string(read));
  RecordProperty("peak_kb", std::to_string(run.peak_bytes / 1024));
}

// Special and huge sources are refused before a byte is read; none blocks.
TEST_F(Installer, InstallFileRefusesWhatIsNoRegularFileOfTheCap) {
  const fs::path source = dir_ / "import.vsplat";
  const std::string cap = std::to_string(vsplat::install::kMaxFileBytes);
  // The cap is 536870912 bytes and this is 536870913, the smallest size to be refused.
  const std::string over = std::to_string(vsplat::install::kMaxFileBytes + 1);
  const struct {
    const char* what;
    std::function<void()> make;
    std::string text;  // after "{source}: "
  } cases[] = {
      {"FIFO", [&] { ASSERT_EQ(mkfifo(source.c_str(), 0600), 0); }, "not a regular file"},
      {"/dev/zero", [&] { fs::create_symlink("/dev/zero", source); }, "not a regular file"},
      {"link loop", [&] { fs::create_symlink("import.vsplat", source); },
       "Too many levels of symbolic links"},
      {"one byte over the cap",
       [&] {
         // The braces matter: with round brackets the statement would declare a new stream named
         // source and create no file. The empty file is then stretched to its size without writing
         // any data.
         std::ofstream{source};
         fs::resize_file(source, vsplat::install::kMaxFileBytes + 1);
       },
       over + " bytes, more than the " + cap + " this file may have"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The cases share one source path, which each makes afresh. The link loop is a link that names
    // itself.
    c.make();
    common::testing::HangGuard guard(std::string("installing from a ") + c.what);
    const auto result = install_file(source, dir_ / "riders" / "Ada.vsplat");
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error().kind, InstallError::Kind::Io);
    EXPECT_EQ(result.error().path, source);
    EXPECT_EQ(result.error().message(), source.string() + ": " + c.text);
    EXPECT_FALSE(fs::exists(dir_ / "riders"));
    // Removes a link and not what it leads to, so /dev/zero is untouched and the path is free for
    // the next case.
    fs::remove(source);
  }
}

TEST_F(Installer, BareFileNameInstallsInTheCurrentFolder) {
  const fs::path before = fs::current_path();
  // The current folder belongs to the whole process, so it is put back before any assertion can
  // return from the test.
  fs::current_path(dir_);
  const auto result = install(vsplat::encode::encode(small_character()), "ada.vsplat");
  fs::current_path(before);
  ASSERT_TRUE(result.ok()) << result.error().message();
  // With an empty parent path install makes no folder, and the file lands in the current one under
  // its bare name.
  EXPECT_EQ(tree(), std::vector<std::string>{"ada.vsplat"});
}

}  // namespace

}  // namespace install_test
