/*
 * Checks the two import grammars, the path rules and the walk that lists imports whose texts are
 * not at hand. The parsing tests feed hand-made lines to the lenient preamble parser and to the
 * strict block parser, then compare whole Import values or exact messages. The path tests pin how
 * a path is joined to a base, keyed for the visited set and turned into the base for nested
 * imports. The last test runs parsing and path joining together over a map of texts, so a change
 * to either can show up there too.
 */
#include "dataformat/imports.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "common/test_dir.h"

namespace imports_test {

namespace {

using datafile::Import;
using datafile::ImportsError;
using datafile::ParseError;
namespace imports = datafile::imports;
using Lines = std::vector<std::string>;

// No line is an error in this grammar: of the twelve lines seven give an import, and the other
// five leave no trace in the result.
TEST(PreambleImports, LenientGrammar) {
  const Lines preamble = {
      "@import a.track",
      " @import skipped.track",        // a blank before: not an import
      "@import\tskipped.track",        // a tab instead of the blank
      "@importx.track",
      "@import ",                      // no words
      "@import b.track as B refresh",
      "@import c.track wobble as C",   // unknown words ignored
      "@import d.track as D as E",     // a later alias replaces
      "@import e.track as E as",       // "as" last: no alias
      "@import f.track as refresh",    // "as" takes the next word
      "free text",
      "@import   g.track  \t ",
  };
  const std::vector<Import> want = {
      {"a.track", std::nullopt, false}, {"b.track", "B", true},         {"c.track", "C", false},
      {"d.track", "E", false},          {"e.track", std::nullopt, false}, {"f.track", "refresh", false},
      {"g.track", std::nullopt, false},
  };
  EXPECT_EQ(imports::parse_imports(preamble), want);
}

// Without a closing quote the words split at the blank: the path becomes "open with its quote
// kept, and quote.track is ignored as an unknown word. In the last line both the quoted "as" and Q
// are ignored, so p.track has no alias.
TEST(PreambleImports, DoubleQuotedWordsReadWhole) {
  const Lines preamble = {
      "@import \"Tree 01.mesh\" as \"Tree 01\"",
      "@import \"a b.track\" refresh",
      "@import plain.track as \"x y\"",
      "@import \"open quote.track",  // no closing quote: words as before
      "@import \"\"",                // an empty quoted path
      "@import p.track \"as\" Q",    // a quoted word is no keyword
  };
  const std::vector<Import> want = {
      {"Tree 01.mesh", "Tree 01", false}, {"a b.track", std::nullopt, true}, {"plain.track", "x y", false},
      {"\"open", std::nullopt, false},     {"", std::nullopt, false},         {"p.track", std::nullopt, false},
  };
  EXPECT_EQ(imports::parse_imports(preamble), want);
}

TEST(ImportsBlockLine, StrictGrammar) {
  struct Case {
    std::string line;
    std::optional<Import> import;
    // Empty when the line must parse; `import` then holds the expected value, which is nullopt for
    // a blank line.
    std::string error;
  };
  // The two options may come in either order but each only once. The word right after "as" is
  // taken as the alias even when it is "refresh".
  const Case cases[] = {
      {"", std::nullopt, ""},
      {"  \t ", std::nullopt, ""},
      {"a.track", Import{"a.track", std::nullopt, false}, ""},
      {"  a.track as A refresh ", Import{"a.track", "A", true}, ""},
      {"a.track refresh as A", Import{"a.track", "A", true}, ""},
      {"a.track as refresh", Import{"a.track", "refresh", false}, ""},
      {"a.track wobble", std::nullopt, "unknown token 'wobble' in import line 'a.track wobble'"},
      {" a.track as ", std::nullopt, "'as' needs an alias after it in import line 'a.track as'"},
      {"a.track as A as B", std::nullopt, "'as' given twice in import line 'a.track as A as B'"},
      {"a.track refresh refresh", std::nullopt, "'refresh' given twice in import line 'a.track refresh refresh'"},
  };
  for (const Case& c : cases) {
    auto r = imports::parse_section_line(c.line);
    if (c.error.empty()) {
      ASSERT_TRUE(r.ok()) << c.line;
      EXPECT_EQ(*r, c.import) << c.line;
    } else {
      ASSERT_FALSE(r.ok()) << c.line;
      EXPECT_EQ(r.error().message(), c.error);
      // A line error is the root cause itself, so it has no source under it.
      EXPECT_EQ(r.error().source(), nullptr);
    }
  }
}

TEST(ImportsBlockCheck, ErrorsCarryAbsoluteLines) {
  // Block body starting on line 20; blank lines count.
  const Lines lines = {"a.track", "", "b.track as B", "c.track bogus"};
  // The reported line is the body's first line plus the index: 'c.track bogus' has index 3, so 20
  // + 3 = 23. Leaving the blank line out of the count would give 22.
  auto r = imports::check_imports_section(lines, 20, std::nullopt, {});
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().line(), 23u);
  EXPECT_EQ(r.error().message(), "line 23: unknown token 'bogus' in import line 'c.track bogus'");

  auto parsed = imports::parse_imports_section(lines, 20);
  ASSERT_FALSE(parsed.ok());
  EXPECT_EQ(parsed.error().line(), 23u);
  // The blank line adds no entry, so three lines give two imports.
  parsed = imports::parse_imports_section(Lines{"a.track", "", "b.track as B"}, 20);
  ASSERT_TRUE(parsed.ok());
  EXPECT_EQ(*parsed, (std::vector<Import>{{"a.track", std::nullopt, false}, {"b.track", "B", false}}));

  // A '##' entry fails at the first subheader's line, whatever the lines say.
  const std::vector<datafile::Instance> entries = {{"Extra", {}, {}, 31}, {"More", {}, {}, 40}};
  // The line comes from the argument 30, not from the 31 held in the entry, and the name is that
  // of the first entry. The bogus line at 23 goes unreported because entries are judged before
  // lines.
  r = imports::check_imports_section(lines, 20, 30, entries);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().line(), 30u);
  EXPECT_EQ(r.error().message(),
            "line 30: '# Imports' takes no '## Extra' block, only 'path [as Alias] [refresh]' lines");

  EXPECT_TRUE(imports::check_imports_section(Lines{"a.track", "", "b.track refresh"}, 5, std::nullopt, {}).ok());
}

TEST(ImportsOf, PreambleFirstThenImportsBlocks) {
  const Lines preamble = {"@import p.track"};
  // The line in "Other" would parse as an import, but the block's name keeps it out. Both
  // "Imports" blocks count, in their order.
  const std::vector<datafile::UnknownSection> unknown = {
      {"Other", {"x.track"}, {}},
      {"Imports", {"q.track as Q", "", "r.track"}, {}},
      {"Imports", {"s.track refresh"}, {}},
  };
  EXPECT_EQ(imports::imports_of(preamble, unknown),
            (std::vector<Import>{{"p.track", std::nullopt, false},
                                 {"q.track", "Q", false},
                                 {"r.track", std::nullopt, false},
                                 {"s.track", std::nullopt, true}}));
}

TEST(ImportPaths, SchemesAndUrls) {
  EXPECT_TRUE(imports::has_scheme("std:drums"));
  EXPECT_TRUE(imports::has_scheme("https://x.org/a"));
  // The colon comes after the first slash, so it is part of a file name and not the end of a
  // scheme.
  EXPECT_FALSE(imports::has_scheme("dir/a:b"));
  EXPECT_FALSE(imports::has_scheme("a.track"));
  EXPECT_TRUE(imports::is_url("https://x.org"));
  EXPECT_FALSE(imports::is_url("std:drums"));
}

TEST(ImportPaths, Resolution) {
  struct Case {
    std::optional<std::string> base;
    std::string path;
    std::string want;
  };
  const Case cases[] = {
      {std::nullopt, "a.track", "a.track"},
      {"songs", "a.track", "songs/a.track"},
      {"songs/", "a.track", "songs/a.track"},
      {"songs", "sub/a.track", "songs/sub/a.track"},
      {"songs", "/abs/a.track", "/abs/a.track"},
      {"songs", "std:drums", "std:drums"},
      {"https://x.org/lib", "a.track", "https://x.org/lib/a.track"},
      {"https://x.org/lib///", "a.track", "https://x.org/lib/a.track"},
      {"https://x.org/lib/", "std:drums", "std:drums"},
      {"", "a.track", "a.track"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(imports::resolve_import_path(c.base, c.path), c.want) << c.base.value_or("<none>") << " " << c.path;
  }
}

TEST(ImportPaths, CacheKeysAndParents) {
  // Neither of these keys is normalised: the URL keeps its "..", and a file that does not exist
  // keeps its relative path.
  EXPECT_EQ(imports::cache_key("https://x.org/a/../b"), "https://x.org/a/../b");
  EXPECT_EQ(imports::cache_key("no/such/file.track"), "no/such/file.track");
  // An existing file gets its canonical absolute path, however it is reached.
  const common::testing::TestDir scratch("dovr-imports");
  const std::filesystem::path& here = scratch.path();
  // The temporary stream closes at the end of this statement, so the file is on disk before
  // cache_key looks for it.
  std::ofstream(here / "a.track") << "# Imports\n";
  const std::string direct = (here / "a.track").string();
  // Steps out of the folder and back in: a different text for the same file.
  const std::string roundabout = (here / ".." / here.filename() / "a.track").string();
  EXPECT_EQ(imports::cache_key(direct), imports::cache_key(roundabout));
  EXPECT_TRUE(std::filesystem::path(imports::cache_key(direct)).is_absolute());

  EXPECT_EQ(imports::parent_base("songs/a.track"), "songs");
  EXPECT_EQ(imports::parent_base("https://x.org/lib/a.track"), "https://x.org/lib");
  // With no slash there is no folder, so imports inside such a text would resolve without a base.
  EXPECT_EQ(imports::parent_base("a.track"), std::nullopt);
  EXPECT_EQ(imports::parent_base("std:drums"), std::nullopt);
}

TEST(CollectMissing, FollowsTextsAtHandAndListsTheRest) {
  const std::map<std::string, std::string> available = {
      {"a.track", "@import lib/b.track as B\n# Imports\nc.track refresh\n"},
      {"lib/b.track", "@import d.track\n@import ../a.track\n"},
      {"bad.track", "## no block\n@import never.track\n"},
      {"checked.track", "@import e.track\n# Imports\nf.track bogus\n"},
  };
  // bad.track opens with a level-2 header and fails to split, so never.track is not reached. The
  // second a.track is already visited and adds nothing, although its alias differs.
  const std::vector<Import> top = {{"a.track", std::nullopt, false}, {"bad.track", std::nullopt, false},
                                   {"checked.track", std::nullopt, false}, {"a.track", "again", false}};
  imports::Visited visited;
  std::vector<datafile::PendingImport> missing;
  imports::collect_missing(top, std::nullopt, available, visited, missing);
  // The walk is depth first: lib/b.track is followed to its end before c.track is listed. Its
  // imports resolve against "lib", and "lib/../a.track" counts as missing because texts are looked
  // up by the path as joined, not by a simplified one. The bad block in checked.track drops
  // f.track but not the preamble's e.track.
  EXPECT_EQ(missing, (std::vector<datafile::PendingImport>{
                         {"lib/d.track", std::nullopt, false},
                         {"lib/../a.track", std::nullopt, false},
                         {"c.track", std::nullopt, true},
                         {"e.track", std::nullopt, false},
                     }));
}

}  // namespace

}  // namespace imports_test
