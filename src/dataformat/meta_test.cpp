/*
 * Checks reading and writing of the Meta block. The reading tests hand lines and subsections
 * straight to Meta::from_block and compare the fields or the exact error text. The writing tests
 * compare serialize with literal text, then send written text through split_document and
 * from_block and expect an equal Meta.
 */
#include "dataformat/meta.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dataformat/blocks.h"

namespace meta_test {

namespace {

using datafile::Instance;
using datafile::Meta;
using Lines = std::vector<std::string>;

// The default argument lets a test of the block's own lines leave out subsections.
datafile::Result<Meta> read(const Lines& lines, const std::vector<Instance>& subs = {}) {
  return Meta::from_block(lines, subs);
}

TEST(MetaRead, OwnLines) {
  struct Case {
    Lines lines;
    std::optional<std::string> title;
    std::optional<std::string> author;
  };
  // In the third case the line is trimmed first, the name ends at the first blank, and the white
  // space before the value is skipped; the three blanks inside the value are left alone.
  const Case cases[] = {
      {{"@title Dune Song"}, "Dune Song", std::nullopt},
      {{"title Dune Song"}, "Dune Song", std::nullopt},                  // bare form
      {{"  @title \t  Dune   Song  \t"}, "Dune   Song", std::nullopt},   // edges go, inside stays
      {{"title\tDune"}, "Dune", std::nullopt},
      {{"@author A", "", "   ", "@title T"}, "T", "A"},                   // blanks ignored
      {{"@title one", "title two"}, "two", std::nullopt},                 // the later one wins
      {{"author\xC2\xA0Z"}, std::nullopt, "Z"},                          // Unicode white space splits
  };
  for (const Case& c : cases) {
    auto r = read(c.lines);
    // Fatal, because the lines below read through r. The streamed text is evaluated only on
    // failure, so r.error() is not touched on a good result.
    ASSERT_TRUE(r.ok()) << c.lines[0] << ": " << r.error().message();
    EXPECT_EQ(r->title, c.title) << c.lines[0];
    EXPECT_EQ(r->author, c.author) << c.lines[0];
    EXPECT_FALSE(r->description.has_value());
  }
}

TEST(MetaRead, OwnLineErrors) {
  // For "@ value" the name is empty but a value is there, so the directive is unknown; for "@"
  // alone the missing value is noticed first.
  const std::pair<std::string, std::string> cases[] = {
      {"@title", "meta '@title' needs a value"},
      {"@title   ", "meta '@title' needs a value"},
      {"title", "meta 'title' needs a value"},
      {"@colour red", "unknown meta directive '@colour'"},
      {"@colour", "meta '@colour' needs a value"},  // empty value is looked at first
      {"@", "meta '@' needs a value"},
      {"@ value", "unknown meta directive '@'"},
      {"  colour   red  ", "expected a '@directive value' line, got 'colour   red'"},
      {"colour", "expected a '@directive value' line, got 'colour'"},
      {"Title x", "expected a '@directive value' line, got 'Title x'"},
  };
  for (const auto& [line, message] : cases) {
    // The valid line in front shows that one good line does not save the block.
    auto r = read({"@title fine", line});
    ASSERT_FALSE(r.ok()) << line;
    EXPECT_EQ(r.error().kind(), datafile::ParseError::Kind::Section) << line;
    EXPECT_EQ(r.error().message(), message) << line;
    // The MetaError's text is already the whole message, so no further source is reported.
    EXPECT_EQ(r.error().source(), nullptr);
  }
}

TEST(MetaRead, Subsections) {
  // The entry nested in Description leaves no trace in the result, and inner lines keep their
  // indentation, while tags are trimmed and blank ones dropped.
  auto r = read({}, {Instance{"Description", {"first", "", "  third"}, {Instance{"Deep", {"x"}, {}, 0}}, 0},
                     Instance{"Tags", {"a", "", "  b  ", "c d"}, {}, 0}});
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r->description, "first\n\n  third");
  EXPECT_EQ(r->tags, (Lines{"a", "b", "c d"}));

  r = read({}, {Instance{"Description", {}, {}, 0}});
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r->description, "") << "present but empty";

  r = read({}, {Instance{"Tags", {"a", "b"}, {}, 0}, Instance{"Tags", {"c"}, {}, 0},
                Instance{"Description", {"x"}, {}, 0}, Instance{"Description", {"y"}, {}, 0}});
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r->tags, (Lines{"c"})) << "the second list replaces the first";
  EXPECT_EQ(r->description, "y");

  // Subsection names are case-sensitive, and the valid Tags in front does not prevent the error.
  r = read({}, {Instance{"Tags", {"a"}, {}, 0}, Instance{"tags", {}, {}, 0}});
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().message(), "unknown meta subsection '## tags'");
}

TEST(MetaWrite, Forms) {
  struct Case {
    Meta meta;
    std::string text;
  };
  // The empty but present description ends in three LFs: one closes the header, one makes the
  // blank line after it, and one is the empty line of the text itself.
  const Case cases[] = {
      {Meta{}, ""},
      {Meta{"T", std::nullopt, std::nullopt, {}}, "# Meta\n\ntitle T\n"},
      {Meta{std::nullopt, "A", std::nullopt, {}}, "# Meta\n\nauthor A\n"},
      {Meta{"T", "A", std::nullopt, {}}, "# Meta\n\ntitle T\nauthor A\n"},
      {Meta{std::nullopt, std::nullopt, std::nullopt, {"x", "y"}}, "# Meta\n\n## Tags\n\nx\ny\n"},
      {Meta{std::nullopt, std::nullopt, "", {}}, "# Meta\n\n## Description\n\n\n"},
      {Meta{"T", std::nullopt, "a\n\nb", {"t"}}, "# Meta\n\ntitle T\n\n## Description\n\na\n\nb\n\n## Tags\n\nt\n"},
  };
  for (const Case& c : cases) {
    std::string out;
    c.meta.serialize(out);
    EXPECT_EQ(out, c.text);
  }
  // After other output the block is separated by one blank line.
  std::string out = "pre\n";
  Meta{"T", std::nullopt, std::nullopt, {}}.serialize(out);
  EXPECT_EQ(out, "pre\n\n# Meta\n\ntitle T\n");
}

TEST(MetaWrite, ReadsBack) {
  // The double blank in the title and the indented description line have to survive the trip. A
  // tag "#hash" is written with a blank in front and comes back without it.
  const Meta metas[] = {
      Meta{"T  x", "A", "line one\n\n  indented\nlast", {"a", "b c"}},
      Meta{std::nullopt, std::nullopt, "", {}},
      Meta{std::nullopt, std::nullopt, std::nullopt, {"#hash", "##two", "ok"}},  // tags that look like headers
  };
  for (const Meta& m : metas) {
    std::string out;
    m.serialize(out);
    auto split = datafile::split_document(out);
    ASSERT_TRUE(split.ok()) << out;
    // A tag mistaken for a top-level header would show up here as a second block.
    ASSERT_EQ(split->blocks.size(), 1u) << out;
    auto back = Meta::from_block(split->blocks[0].lines, split->blocks[0].instances);
    ASSERT_TRUE(back.ok()) << out << back.error().message();
    EXPECT_EQ(*back, m) << out;
  }
}

}  // namespace

}  // namespace meta_test
