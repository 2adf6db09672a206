// The "std:" library lookups and the reading of import sources.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "common/test_dir.h"
#include "songs/track/format/source.h"

namespace source_test {

namespace {

namespace source = track::format::source;

TEST(Source, LibraryLookups) {
  EXPECT_TRUE(source::std_source("std:drums"));
  // Each name misses "std:drums" by a little: wrong case, a cut-off name, the bare prefix, no
  // prefix. Both lookups must refuse them, so neither may fold case or match part of a name.
  for (const char* name : {"std:Drums", "STD:drums", "std:drum", "std:", "drums"}) {
    EXPECT_FALSE(source::std_source(name)) << name;
    EXPECT_FALSE(source::std_import(name)) << name;
  }
  EXPECT_EQ(source::std_import("std:drums"), std::string(*source::std_source("std:drums")));
  // The bare prefix is a valid path although the lookups above find no library for it: this check
  // looks at prefix and encoding only.
  EXPECT_TRUE(source::is_std_path("std:"));
  EXPECT_FALSE(source::is_std_path("std"));
  EXPECT_FALSE(source::is_std_path("std:\xff"));
  EXPECT_EQ(source::std_libraries().size(), 6u);
}

TEST(Source, ReadSource) {
  EXPECT_EQ(track::read_source("http://x").error().message(),
            "import download 'http://x': the 'online' feature is disabled");
  EXPECT_EQ(track::read_source("std:bells").error().message(),
            "import 'std:bells': read error: unknown std import (enable the 'std-instruments' feature)");
  EXPECT_EQ(*track::read_source("std:japanese"), std::string(*source::std_source("std:japanese")));
  const auto missing = track::read_source("no/such/file.track");
  ASSERT_FALSE(missing);
  // What follows the colon is the system's own wording, so only the start is compared.
  EXPECT_TRUE(missing.error().message().starts_with("import 'no/such/file.track': read error: ")) << missing.error().message();

  const common::testing::TestDir scratch("dovr-songs-source");
  const std::filesystem::path& dir = scratch.path();
  const std::filesystem::path file = dir / "a.track";
  // Binary mode keeps "\r\n" as written on every platform, and the temporary stream closes at the
  // end of the statement, before the file is read back.
  std::ofstream(file, std::ios::binary) << "# Songs\r\n## a\n";
  EXPECT_EQ(*track::read_source(file.string()), "# Songs\r\n## a\n");
  EXPECT_FALSE(track::read_source(dir.string()));
}

}  // namespace

}  // namespace source_test
