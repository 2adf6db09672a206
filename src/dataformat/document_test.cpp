/*
 * Checks how a document text is split into preamble, Meta, Imports, known and unknown blocks,
 * which error text a bad one gives, and how serialize() lays the result out again. The tests go
 * through parse() or parse_error(), which unwrap the Result of TestDocument::parse_with, so an
 * unexpected outcome is already recorded in the helper. Expected texts are written out in full, so
 * a change in wording, line counting or blank lines shows up here.
 */
#include "dataformat/document.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dataformat/test_entries.h"

namespace document_test {

namespace {

using datafile::ParseError;
using datafile::testing::TestDocument;
using Lines = std::vector<std::string>;

// The error text is streamed only when the expectation fails; on a good result error() would
// throw. After a failure the empty document lets the calling test run on.
TestDocument parse(const std::string& text, bool strict = false) {
  auto r = TestDocument::parse_with(text, strict);
  EXPECT_TRUE(r.ok()) << r.error().message();
  return r.ok() ? std::move(r).value() : TestDocument{};
}

std::string parse_error(const std::string& text, bool strict = false) {
  auto r = TestDocument::parse_with(text, strict);
  EXPECT_FALSE(r.ok()) << text;
  return r.ok() ? std::string() : r.error().message();
}

TEST(DocumentParse, PreambleOnly) {
  const TestDocument d = parse("free\n\n@import a.track\n");
  EXPECT_EQ(d.preamble, (Lines{"free", "", "@import a.track"}));
  EXPECT_TRUE(d.meta.empty());
  EXPECT_TRUE(d.unknown.empty());
  EXPECT_TRUE(d.sections.items.items.empty());
  EXPECT_EQ(d.serialize(), "free\n\n@import a.track\n");
}

TEST(DocumentParse, RoutesBlocksByExactName) {
  const TestDocument d = parse(
      "# meta\n@title not meta\n"
      "# Items\nfree\n## a\nx\n"
      "# Imports\nlib.track as L\n"
      "# items\n## b\n"
      "# Meta\n@title First\n@author Me\n"
      "# Meta\ntitle Second\n");
  EXPECT_EQ(d.meta.title, "Second");
  EXPECT_EQ(d.meta.author, std::nullopt) << "a second Meta block replaces the first whole";
  // Block names are compared with case, so "meta" and "items" stay unknown, kept in source order.
  ASSERT_EQ(d.unknown.size(), 3u);
  EXPECT_EQ(d.unknown[0].name, "meta");
  EXPECT_EQ(d.unknown[1].name, "Imports");
  EXPECT_EQ(d.unknown[1].lines, (Lines{"lib.track as L"}));
  EXPECT_EQ(d.unknown[2].name, "items");
  EXPECT_EQ(d.sections.items.lines, (Lines{"free"}));
  ASSERT_EQ(d.sections.items.items.size(), 1u);
  EXPECT_EQ(d.sections.items.items[0].name, "a");
}

TEST(DocumentParse, Errors) {
  struct Case {
    std::string text;
    bool strict;
    std::string message;
  };
  const Case cases[] = {
      {"## a\n", false, "subheader without an enclosing header"},
      {"@import a\n  stray words  \n# Items\n", true, "line outside any section: stray words"},
      {"# Meta\n@colour red\n", false, "unknown meta directive '@colour'"},
      // Imports blocks are checked whatever the strict flag says.
      {"pre\n# Imports\n\na.track\n\nb.track oops\n", false,
       "line 6: unknown token 'oops' in import line 'b.track oops'"},
      {"# Imports\na.track\n\n## sub\n", false,
       "line 4: '# Imports' takes no '## sub' block, only 'path [as Alias] [refresh]' lines"},
      {"# Items\n## a\n\nok\nbad x\n", false, "line 5: bad item line 'bad x'"},
      {"# Items\n## a\nfail\n", false, "item failed"},
      {"# Trees\n## t\n### leaf\nok\nbad\n", false, "line 5: bad tree line 'bad'"},
  };
  for (const Case& c : cases) EXPECT_EQ(parse_error(c.text, c.strict), c.message) << c.text;
}

TEST(DocumentParse, StrictOnlyRejectsFreePreambleText) {
  const std::string text = "  free text \n# Other\n";
  // The message shows the line trimmed, while the lenient parse below keeps its blanks.
  EXPECT_EQ(parse_error(text, true), "line outside any section: free text");
  const TestDocument d = parse(text, false);
  EXPECT_EQ(d.serialize(), "  free text \n\n# Other\n");
  // A known list with nothing in it leaves no trace.
  EXPECT_EQ(parse("pre\n# Items\n\n").serialize(), "pre\n");
  // Strict mode accepts indented '@' lines and lines of white space; the check is the expectation
  // inside parse().
  parse("\n  @import a.track\n \t\n@anything\n# Items\n", true);
}

TEST(DocumentWrite, NormalisedLayoutAndOrder) {
  const TestDocument d = parse(
      "@import x.track\n"
      "#Other\n\n\nbody\n##  e1  \none\n\n\n"
      "# Groups\n## g\nm 1\n"
      "# Imports\n  a.track  \n"
      "#Items\n\n## i\n\n\nline\n### dropped\nz\n"
      "# Last\n"
      "# Meta\n@title T\n## Tags\n\nt1\n");
  // Meta, Imports and the known lists come first wherever they stood in the input; the other
  // blocks follow in source order.
  EXPECT_EQ(d.serialize(),
            "@import x.track\n"
            "\n# Meta\n\ntitle T\n\n## Tags\n\nt1\n"
            "\n# Imports\n\n  a.track  \n"
            "\n# Items\n\n## i\nline\n"
            "\n# Groups\n\n## g\n  m 1\n"
            "\n# Other\n\nbody\n\n## e1\none\n"
            "\n# Last\n");
}

}  // namespace

}  // namespace document_test
