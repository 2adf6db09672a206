/*
 * Exercises rider import from a picked file to the riders folder, through successes and refusals.
 * The fixture writes a built-in rider to a file outside that folder, and the tests import it, or a
 * file made to be refused, and then look at the returned path or message and at what the folder
 * holds. Refusals are checked for their exact text, and for leaving the folder missing or its
 * older file as it was. The memory test does its work in a child process, because the limit it
 * sets would otherwise bind the rest of the tests.
 */
#include "rider/create.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <fstream>
#include <iterator>

#include "app/rider_form.h"
#include "common/test_afresh.h"
#include "common/test_child.h"
#include "common/utf8.h"
#include "splats/render/capacity.h"
#include "common/test_temporaries.h"
#include "rider/builtin.h"
#include "rider/riders.h"
#include "rider/source.h"
#include "rider/test_support.h"
#include "vsplat/decode.h"

namespace rider {
namespace create_test {
namespace {

using testing::DataHome;
namespace fs = std::filesystem;

class RiderImport : public DataHome {
 protected:
  // A rigged character file outside the riders folder.
  fs::path character(std::string_view key = "sol") {
    // Each call rewrites this same file, so a later call with another key replaces what an earlier
    // returned path points to.
    const fs::path path = home_ / "picked.vsplat";
    const auto& bytes = builtin::find(key)->bytes;
    // The temporary stream closes at the end of the statement, so the file is complete before its
    // path is returned.
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return path;
  }
  static std::vector<uint8_t> bytes_of(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }
};

TEST_F(RiderImport, InstallsUnderTheKeyAndIsListedAfterReda) {
  const auto installed = create::import(character(), "Ada");
  // The streamed message is evaluated only when the assertion fails, and then the variant does
  // hold the string.
  ASSERT_TRUE(std::holds_alternative<fs::path>(installed)) << std::get<std::string>(installed);
  EXPECT_EQ(std::get<fs::path>(installed), riders() / "Ada.vsplat");
  EXPECT_EQ(bytes_of(riders() / "Ada.vsplat"), bytes_of(character()));
  EXPECT_EQ(Riders::available(), (std::vector<std::string>{"reda", "Ada"}));
  EXPECT_FALSE(fs::exists(riders() / "Ada.rig"));
  for (const std::string& name : common::testing::names_in(riders())) {
    EXPECT_FALSE(name.starts_with("Ada.vsplat.")) << name;  // no partial left
  }
}

TEST_F(RiderImport, BadKeysTouchNothing) {
  // The keys cover a space, an empty key, a path that would climb out of the folder, and a dot.
  for (const char* key : {"my rider", "", "../x", "a.b"}) {
    const auto refused = create::import(character(), key);
    ASSERT_TRUE(std::holds_alternative<std::string>(refused)) << key;
    EXPECT_EQ(std::get<std::string>(refused),
              "'" + std::string(key) + "' is not a usable rider key; use letters, digits, - and _");
  }
  // The key is checked before the installer is called, so not even the folder is created.
  EXPECT_FALSE(fs::exists(riders()));
}

TEST_F(RiderImport, AFileThatIsNoCharacterIsRefused) {
  // An older file under the same key must survive a refused import, so its bytes are compared at
  // the end.
  put("Ada.vsplat", "the old one");
  const fs::path junk = home_ / "junk.vsplat";
  std::ofstream(junk) << "not a character at all";
  const auto refused = create::import(junk, "Ada");
  ASSERT_TRUE(std::holds_alternative<std::string>(refused));
  EXPECT_EQ(std::get<std::string>(refused), "not a readable .vsplat: not a VIGGCHAR bundle");
  EXPECT_EQ(bytes_of(riders() / "Ada.vsplat"), (std::vector<uint8_t>{'t', 'h', 'e', ' ', 'o', 'l', 'd', ' ', 'o', 'n', 'e'}));
}

// Riders the renderer cannot draw are refused on import with the riders folder's texts, and
// the form shows the reason first.
TEST_F(RiderImport, WhatTheRendererCannotDrawIsRefused) {
  const fs::path picked = home_ / "huge.vsplat";
  // One above the limit is the smallest count that must be refused.
  const std::uint64_t many = splats::render::most_splats() + 1;
  const struct {
    std::function<void()> make;
    std::string message;
  } rows[] = {
      {[&] {
         const auto bytes = vsplat::encode::encode(vsplat::testing::column_of_splats(100000, 1));
         std::ofstream(picked, std::ios::binary)
             .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
       },
       "the rider's splats cover 33317 times its height squared, more than the 256 the renderer draws"},
      {[&] { vsplat::testing::write_many_splats(picked, many); },
       "the rider has " + std::to_string(many) + " splats, more than the 2097152 the renderer can draw"},
  };
  for (const auto& row : rows) {
    // Each file is made only when its row's turn comes, because both rows write to the same path.
    row.make();
    const auto refused = create::import(picked, "huge");
    ASSERT_TRUE(std::holds_alternative<std::string>(refused));
    EXPECT_EQ(std::get<std::string>(refused), row.message);
    // A missing folder shows that the refusal came before anything was installed.
    EXPECT_FALSE(fs::exists(riders()));
    app::RiderForm form;
    form.fail_import(std::get<std::string>(refused), picked);
    EXPECT_EQ(form.status_line(), "Failed: " + common::utf8::cut(row.message + " (huge.vsplat)", 36));
  }
}

// Importing a FIFO or /dev/zero neither blocks nor fills memory; the message is printable.
TEST_F(RiderImport, ASpecialFileIsRefused) {
  // The name holds an escape byte, which the message would carry to the screen because it quotes
  // the path. The expected text below has lost that byte but kept the "[0m" after it.
  const fs::path picked = home_ / "picked\x1b[0m.vsplat";
  for (const testing::RefusedFile& refused : testing::refused_files()) {
    if (refused.what != std::string("a FIFO") && refused.what != std::string("a link to /dev/zero")) continue;
    SCOPED_TRACE(refused.what);
    refused.make(picked);
    // Opening a FIFO for reading can wait forever for a writer, so the guard is set before the
    // import starts.
    common::testing::HangGuard guard("importing " + std::string(refused.what));
    const auto result = create::import(picked, "Ada");
    ASSERT_TRUE(std::holds_alternative<std::string>(result));
    EXPECT_EQ(std::get<std::string>(result), (home_ / "picked[0m.vsplat").string() + ": not a regular file");
    EXPECT_FALSE(fs::exists(riders()));
    // The path must be free again before the next kind of file is made there.
    fs::remove(picked);
  }
}

// Running out of memory while reading a rider is a refusal like any other: in a child limited
// to a little more address space than it holds, a header of 1 MiB of "[" (parsed, at about 75
// bytes a byte) meets a std::bad_alloc in the import and in the riders folder's load.
TEST_F(RiderImport, OutOfMemoryIsARefusal) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the sanitizer reserves far more address space than any limit leaves";
#else
  // Earlier cases' freed heap would serve the allocation that is meant to fail.
  if (common::testing::rerun_afresh()) return;
  const fs::path picked = home_ / "deep.vsplat";
  vsplat::testing::write_bracket_header(picked, vsplat::decode::kMaxHeaderBytes);
  // The bytes are read here, before the limit is set, so the child needs no extra memory to fetch
  // them for the load.
  const std::vector<uint8_t> bytes = bytes_of(picked);
  const common::testing::ChildRun run = common::testing::run_in_child([&](std::string& text) {
    // 40u << 20 is 40 MiB, while a 1 MiB header at about 75 bytes a byte needs some 75 MiB, so the
    // parse cannot fit.
    common::testing::limit_address_space_to_current_plus(40u << 20);
    // The import catches the std::bad_alloc and keeps the "not enough memory" error it had set
    // beforehand, which gives the first line of the expected text.
    const auto imported = create::import(picked, "deep");
    const auto loaded = source::Source::load(bytes, std::nullopt);
    // A step that unexpectedly succeeds leaves its line empty, so the comparison in the parent
    // fails and shows which one it was.
    text = (std::holds_alternative<std::string>(imported) ? std::get<std::string>(imported) : "") + "\n" +
           (loaded ? "" : loaded.error());
    return 0;
  });
  ASSERT_TRUE(run.exited && run.status == 0) << run.status;
  const std::string& text = run.text;
  EXPECT_EQ(text, picked.string() + ": Cannot allocate memory\nthe splat does not fit in memory");
  EXPECT_FALSE(fs::exists(riders() / "deep.vsplat"));
#endif
}

TEST_F(RiderImport, KeepsARigBesideItAndShadowsTheBuiltInRider) {
  // The rig is there before the import, which installs only the character file and so must leave
  // it in place.
  put("reda.rig", "# Tails\n");
  ASSERT_TRUE(std::holds_alternative<fs::path>(create::import(character("dune"), "reda")));
  const auto file = source::read_rider("reda");
  ASSERT_TRUE(file);
  // The key is also a built-in one, so getting dune's bytes shows that the folder's file is found
  // ahead of the stored reda.
  EXPECT_EQ(file->bytes, bytes_of(character("dune")));
  EXPECT_EQ(file->rig, std::optional<std::string>("# Tails\n"));
}

}  // namespace
}  // namespace create_test
}  // namespace rider
