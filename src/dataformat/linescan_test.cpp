/*
 * Checks header parsing at three levels: the reading of one line against a given path, the change
 * that reading describes, and the parser that applies such changes line after line. The first
 * tests also hold that reading alone leaves the path as it was.
 */
#include "dataformat/linescan.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace linescan_test {

namespace {

using Path = std::vector<std::string>;

TEST(LinescanParseHeader, RecognisesHeadersAndTheirNames) {
  struct Case {
    Path path;
    std::string line;
    std::string name;
    std::size_t drop;
  };
  // The expected drop is the path's length plus 1 minus the number of '#'. For "# D" under three
  // open headers that is 3 + 1 - 1 = 3, and for "#### D" it is 0.
  const Case cases[] = {
      {{}, "# Songs", "Songs", 0},
      {{}, "#Songs", "Songs", 0},             // no blank needed
      {{}, "#   Songs  \t", "Songs", 0},      // blanks around dropped
      {{}, "#", "", 0},                       // empty name
      {{}, "# a  b ", "a  b", 0},             // inner blanks kept
      {{}, "#\xC2\xA0x\xE3\x80\x80", "x", 0},  // Unicode white space trimmed
      {{"A"}, "## B", "B", 0},                // one deeper
      {{"A", "B"}, "## C", "C", 1},           // sibling
      {{"A", "B", "C"}, "# D", "D", 3},       // closes everything
      {{"A", "B", "C"}, "#### D", "D", 0},
      {{"A", "B", "C"}, "### D", "D", 1},
  };
  for (const Case& c : cases) {
    // The result points at the path it was given, so each case works on its own copy and compares
    // it with the original.
    Path path = c.path;
    auto h = linescan::parse_header(path, c.line);
    ASSERT_TRUE(std::holds_alternative<linescan::PathChanges>(h)) << c.line;
    const auto& changes = std::get<linescan::PathChanges>(h);
    EXPECT_EQ(changes.name, c.name) << c.line;
    EXPECT_EQ(changes.drop, c.drop) << c.line;
    EXPECT_EQ(path, c.path) << "parse_header must not change the path";
  }
}

TEST(LinescanParseHeader, TextLinesAndLevelSkips) {
  Path empty;
  Path one{"A"};
  Path two{"A", "B"};
  // A single blank before the '#' is enough to make the line text.
  EXPECT_TRUE(std::holds_alternative<linescan::NotHeader>(linescan::parse_header(empty, " # x")));
  EXPECT_TRUE(std::holds_alternative<linescan::NotHeader>(linescan::parse_header(empty, "")));
  EXPECT_TRUE(std::holds_alternative<linescan::NotHeader>(linescan::parse_header(empty, "text # x")));
  EXPECT_TRUE(std::holds_alternative<linescan::LevelSkip>(linescan::parse_header(empty, "## x")));
  EXPECT_TRUE(std::holds_alternative<linescan::LevelSkip>(linescan::parse_header(one, "### x")));
  EXPECT_TRUE(std::holds_alternative<linescan::LevelSkip>(linescan::parse_header(two, "#### x")));
}

TEST(LinescanParser, TracksDepthAndPath) {
  linescan::Parser p;
  // A depth of -1 marks a line that must come back as text.
  const std::vector<std::pair<std::string, int>> lines = {
      {"plain", -1}, {"# A", 0}, {"text", -1}, {"## B", 1}, {"### C", 2}, {"## D", 1}, {"# E", 0}, {"## F", 1},
  };
  for (const auto& [line, depth] : lines) {
    const linescan::Line r = p.line(line);
    if (depth < 0) {
      ASSERT_TRUE(std::holds_alternative<linescan::Text>(r)) << line;
      EXPECT_EQ(std::get<linescan::Text>(r).line, line);
    } else {
      ASSERT_TRUE(std::holds_alternative<linescan::Header>(r)) << line;
      EXPECT_EQ(std::get<linescan::Header>(r).depth, static_cast<std::size_t>(depth)) << line;
    }
  }
  EXPECT_EQ(p.path, (Path{"E", "F"}));
  // Level 4 needs three open headers and only E and F are open.
  EXPECT_TRUE(std::holds_alternative<linescan::Error>(p.line("#### G")));
  EXPECT_EQ(p.path, (Path{"E", "F"})) << "an error leaves the path";
}

TEST(LinescanPathChanges, ApplyNeverDropsMoreThanThePathHolds) {
  Path path{"A"};
  // The drop of 5 is cut to the one name held. Without that limit the new size, 1 - 5, would wrap
  // around to a huge value.
  linescan::PathChanges changes{"B", &path, 5};
  EXPECT_EQ(changes.apply(), 0u);
  EXPECT_EQ(path, (Path{"B"}));
}

}  // namespace

}  // namespace linescan_test
