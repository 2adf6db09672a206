#include "dataformat/lines.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

namespace lines_test {

namespace {

using datafile::Lines;
using Plain = std::vector<std::string>;

std::size_t runs(const Lines& lines) {
  std::size_t n = 0;
  lines.each_run([&](const std::string&, std::size_t) { ++n; });
  return n;
}

// Every way of reading the lines gives the plain list back, whatever the runs.
TEST(Lines, ReadsAsTheLinesPushed) {
  std::vector<Plain> cases{
      {},
      {"a"},
      {"", "", ""},
      {"a", "a", "b", "", "", "b", "b"},
      {"x", "", "", "y", "", "", "z"},
      {"  ", "  ", "", "", "  "},
      {"", "a", "", "b", "", "c"},
      {"", " ", "", " ", "\t", " ", "\t", "a", " ", "\t"},
      // Blocks of lines: past one, and a line on each side of a block's end.
      Plain(5000, "x"),
  };
  Plain alternating;
  for (int i = 0; i < 9000; ++i) alternating.push_back(i % 3 == 0 ? "" : i % 3 == 1 ? " " : "n" + std::to_string(i));
  cases.push_back(alternating);
  for (const Plain& plain : cases) {
    SCOPED_TRACE(testing::PrintToString(plain));
    Lines lines;
    for (const std::string& l : plain) lines.push_back(l);
    ASSERT_EQ(lines.size(), plain.size());
    EXPECT_EQ(lines.empty(), plain.empty());
    EXPECT_EQ(Plain(lines.begin(), lines.end()), plain);
    for (std::size_t i = 0; i < plain.size(); ++i) EXPECT_EQ(lines[i], plain[i]) << "line " << i;
    if (!plain.empty()) {
      EXPECT_EQ(lines.front(), plain.front());
      EXPECT_EQ(lines.back(), plain.back());
    }
    EXPECT_EQ(lines, Lines(plain));

    // The same lines pushed as runs, and appended in two halves.
    Lines by_runs;
    lines.each_run([&](const std::string& text, std::size_t count) { by_runs.push_run(text, count); });
    EXPECT_EQ(by_runs, lines);
    // Every cut of a short list; around the blocks' edges of a long one.
    std::vector<std::size_t> cuts;
    for (std::size_t cut = 0; cut <= plain.size(); ++cut) {
      const std::size_t at = cut % 4096;
      if (plain.size() <= 16 || cut < 2 || cut + 2 > plain.size() || at <= 1 || at == 4095) cuts.push_back(cut);
    }
    for (const std::size_t cut : cuts) {
      Lines joined(plain.begin(), plain.begin() + static_cast<std::ptrdiff_t>(cut));
      joined.append(Lines(plain.begin() + static_cast<std::ptrdiff_t>(cut), plain.end()));
      EXPECT_EQ(joined, lines) << "cut at " << cut;
    }
  }
}

// A run of equal lines is one string however long; the runs stay apart where lines differ.
TEST(Lines, EqualNeighboursShareOneString) {
  Lines lines;
  for (int i = 0; i < 1'000'000; ++i) lines.push_back("");
  EXPECT_EQ(lines.size(), 1'000'000u);
  EXPECT_EQ(runs(lines), 1u);
  lines.push_back("a");
  lines.push_run("", 5);
  lines.append(Lines{"", "b"});
  EXPECT_EQ(runs(lines), 4u);
  EXPECT_EQ(lines.size(), 1'000'008u);
  EXPECT_EQ(lines[999'999], "");
  EXPECT_EQ(lines[1'000'000], "a");
  EXPECT_EQ(lines[1'000'006], "");
  EXPECT_EQ(lines[1'000'007], "b");
  lines.push_run("b", 0);
  EXPECT_EQ(lines.size(), 1'000'008u);
}

// Blank lines that alternate share their texts, and read back as they were pushed; a copy
// reads alike and is equal.
TEST(Lines, AlternatingBlankLinesShareTheirTexts) {
  Lines lines;
  for (int i = 0; i < 100'000; ++i) lines.push_back(i % 2 == 0 ? "" : (i % 4 == 1 ? " " : "\t"));
  EXPECT_EQ(runs(lines), 100'000u);
  EXPECT_EQ(lines.size(), 100'000u);
  // The same string object serves every line of one text.
  EXPECT_EQ(&lines[0], &lines[99'998]);
  EXPECT_EQ(&lines[1], &lines[99'997]);
  EXPECT_EQ(&lines[3], &lines[99'999]);
  EXPECT_NE(&lines[1], &lines[3]);
  EXPECT_EQ(lines[99'999], "\t");
  const Lines copy = lines;
  EXPECT_EQ(copy, lines);
  EXPECT_EQ(copy[99'997], " ");
}

TEST(Lines, EqualityAndMoves) {
  EXPECT_NE((Lines{"a", ""}), (Lines{"a"}));
  EXPECT_NE((Lines{"", ""}), (Lines{""}));
  EXPECT_NE((Lines{"a", "b"}), (Lines{"b", "a"}));
  EXPECT_EQ((Lines{"a", "", ""}), (Plain{"a", "", ""}));

  Lines from{"a", "", ""};
  const Lines to = std::move(from);
  EXPECT_EQ(to, (Lines{"a", "", ""}));
  EXPECT_TRUE(from.empty());  // NOLINT(bugprone-use-after-move)
  EXPECT_EQ(from.size(), 0u);
  EXPECT_EQ(from.begin(), from.end());
  from.push_back("b");
  EXPECT_EQ(from, (Lines{"b"}));
}

}  // namespace

}  // namespace lines_test
