/*
 * Checks how a text is cut into lines, how those lines become a preamble, blocks and nested
 * entries with their line numbers, and how kept blocks are written back. Expected line numbers are
 * 1-based and count every line of the text, blank ones and headers included. Blank handling is
 * tested twice: by hand-counted examples, and by comparing split_document with split_then_trim, a
 * simpler splitter in this file that copies each text line and trims afterwards. Both drive the
 * same linescan::Parser, so that comparison covers the assembly of the tree and not the
 * recognition of headers.
 */
#include "dataformat/blocks.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "dataformat/linescan.h"
#include "dataformat/test_entries.h"

namespace blocks_test {

namespace {

using datafile::Block;
using datafile::Instance;
using datafile::split_document;
using Lines = std::vector<std::string>;

TEST(SplitLines, LineEndings) {
  struct Case {
    std::string text;
    std::vector<std::string> lines;
  };
  const Case cases[] = {
      {"", {}},
      {"\n", {""}},
      {"a", {"a"}},
      {"a\n", {"a"}},                  // a final LF makes no empty line
      {"a\r\nb\r\n", {"a", "b"}},      // CR LF ends a line like LF
      {"a\rb\n", {"a\rb"}},            // a CR elsewhere stays
      {"a\nb\r", {"a", "b\r"}},        // the last piece keeps its CR
      {"a\r\r\n", {"a\r"}},            // only the CR right before the LF goes
      {"\n\n", {"", ""}},
      {"\r\n", {""}},
      {"\xEF\xBB\xBF" "a\nb", {"a", "b"}},              // a leading byte-order mark is skipped
      {"\xEF\xBB\xBF", {}},
      {"\xEF\xBB\xBF\n", {""}},
      {"a\n\xEF\xBB\xBF" "b", {"a", "\xEF\xBB\xBF" "b"}},  // only a leading one
      {"\xEF\xBB\xBF\xEF\xBB\xBF" "a", {"\xEF\xBB\xBF" "a"}},
  };
  for (const Case& c : cases) {
    // The result holds views into c.text, so they are copied into strings before the comparison;
    // PrintToString makes CR and LF visible in a failure.
    const auto got = datafile::split_lines(c.text);
    EXPECT_EQ(std::vector<std::string>(got.begin(), got.end()), c.lines) << testing::PrintToString(c.text);
  }
}

TEST(SplitDocument, PreambleOnly) {
  // The list holds C strings, so each pass builds its own std::string, which stays alive while the
  // views from split_lines point into it.
  for (const std::string text : {"", "a\n\n  b\n", "\n\n", "x # not a header\n"}) {
    auto r = split_document(text);
    ASSERT_TRUE(r.ok());
    EXPECT_TRUE(r->blocks.empty());
    const auto lines = datafile::split_lines(text);
    EXPECT_EQ(r->preamble, Lines(lines.begin(), lines.end())) << "the preamble is never trimmed";
  }
}

TEST(SplitDocument, LevelSkipsFail) {
  // Each text has a header more than one level below what is open. In the last one "# C" closes B,
  // so "### D" no longer has a '##' entry to belong to.
  for (const std::string text : {"## B\n", "# A\n### C\n", "# A\n## B\n#### D\n", "pre\n# A\n## B\n# C\n### D\n"}) {
    auto r = split_document(text);
    ASSERT_FALSE(r.ok()) << text;
    EXPECT_EQ(r.error().kind(), datafile::ParseError::Kind::SubheaderWithoutHeader);
    EXPECT_EQ(r.error().message(), "subheader without an enclosing header");
    EXPECT_FALSE(r.error().line().has_value());
  }
}

TEST(SplitDocument, NestingAndOwnership) {
  // Text after a child belongs to the child until the next header; blocks' and entries'
  // blank edges go, and their first lines are counted past them.
  const std::string text =
      "pre\n"        // 1
      "\n"           // 2
      "#A\n"         // 3
      "\n"           // 4
      "  a1\n"       // 5
      "\n"           // 6
      "a2\n"         // 7
      "\n"           // 8
      "##  B \n"     // 9
      "b1\n"         // 10
      "### C\n"      // 11
      "\n"           // 12
      "c1\n"         // 13
      "## D\n"       // 14
      "# \n"         // 15
      "\n"           // 16
      "\n"           // 17
      " # text\n";   // 18
  auto r = split_document(text);
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r->preamble, (Lines{"pre", ""}));
  ASSERT_EQ(r->blocks.size(), 2u);

  const Block& a = r->blocks[0];
  EXPECT_EQ(a.name, "A");
  EXPECT_EQ(a.lines, (Lines{"  a1", "", "a2"}));
  EXPECT_EQ(a.line, 5u);
  EXPECT_EQ(a.first_subheader_line, 9u);
  ASSERT_EQ(a.instances.size(), 2u);
  const Instance& b = a.instances[0];
  EXPECT_EQ(b.name, "B");
  EXPECT_EQ(b.lines, (Lines{"b1"}));
  EXPECT_EQ(b.line, 10u);
  ASSERT_EQ(b.children.size(), 1u);
  EXPECT_EQ(b.children[0].name, "C");
  EXPECT_EQ(b.children[0].lines, (Lines{"c1"}));
  EXPECT_EQ(b.children[0].line, 13u);
  const Instance& d = a.instances[1];
  EXPECT_EQ(d.name, "D");
  EXPECT_TRUE(d.lines.empty());
  EXPECT_TRUE(d.children.empty());
  // An entry without a body keeps the line after its header, here 14 + 1, although that line is
  // already the next header.
  EXPECT_EQ(d.line, 15u);

  const Block& e = r->blocks[1];
  EXPECT_EQ(e.name, "");
  EXPECT_EQ(e.lines, (Lines{" # text"}));
  EXPECT_EQ(e.line, 18u);
  EXPECT_FALSE(e.first_subheader_line.has_value());
}

TEST(SplitDocument, BlankEdgesAndLineNumbers) {
  // Header on line 1, blanks on 2 and 3, text on 4, blank on 5.
  auto r = split_document("# A\n\n \t\ntext\n\n");
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r->blocks[0].lines, (Lines{"text"}));
  EXPECT_EQ(r->blocks[0].line, 4u);

  // Only blank lines: none stay and the line moves past them.
  r = split_document("# A\n\n\n\n");
  ASSERT_TRUE(r.ok());
  EXPECT_TRUE(r->blocks[0].lines.empty());
  EXPECT_EQ(r->blocks[0].line, 5u);

  // CR LF text numbers lines the same way; blank edges of a body with blanks inside.
  r = split_document("# A\r\n## B\r\n\r\nx\r\n\r\ny\r\n\r\n");
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r->blocks[0].instances[0].lines, (Lines{"x", "", "y"}));
  EXPECT_EQ(r->blocks[0].instances[0].line, 4u);
  EXPECT_EQ(r->blocks[0].first_subheader_line, 2u);
}

// A text that starts with a byte-order mark splits as the same text without it, with the
// same line numbers.
TEST(SplitDocument, LeadingByteOrderMarkIsSkipped) {
  const std::string bom = "\xEF\xBB\xBF";
  for (const std::string text : {"# A\n## B\nx\n\n### C\ny\n# D\nz\n", "pre\n\n# A\n\ntext\n", "## B\n"}) {
    const auto plain = split_document(text);
    const auto marked = split_document(bom + text);
    ASSERT_EQ(marked.ok(), plain.ok()) << text;
    // The last text skips a level and must fail with the mark as well; a failed result has no
    // document to compare.
    if (!plain.ok()) continue;
    EXPECT_EQ(marked->preamble, plain->preamble) << text;
    EXPECT_EQ(marked->blocks, plain->blocks) << text;
  }
  const auto first = split_document(bom + "# A\n## B\nx\n");
  ASSERT_TRUE(first.ok());
  EXPECT_EQ(first->blocks.at(0).name, "A");
  EXPECT_EQ(first->blocks.at(0).instances.at(0).line, 3u);
  // A mark later in the text is text.
  const auto later = split_document("# A\n" + bom + "# B\n");
  ASSERT_TRUE(later.ok());
  EXPECT_EQ(later->blocks.size(), 1u);
  // With the mark in front the line does not start with '#', so it is body text and opens no
  // block.
  EXPECT_EQ(later->blocks[0].lines, (Lines{bom + "# B"}));
}

TEST(SplitDocument, FirstSubheaderLineIsTheFirstEntryEvenWithoutBody) {
  auto r = split_document("# A\nx\n## B\n## C\nc\n# D\n## E\n");
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r->blocks[0].first_subheader_line, 3u);
  EXPECT_EQ(r->blocks[1].first_subheader_line, 7u);
}

// The splitter as first written: every text line copied, the blank edges trimmed after.
datafile::SplitDocument split_then_trim(std::string_view text) {
  datafile::SplitDocument doc;
  linescan::Parser parser;
  std::vector<std::size_t> stack;
  std::size_t number = 0;
  // The stack holds indices rather than pointers, because a push_back into a vector of entries may
  // move them. The first index selects from the block's instances, each later one from the
  // children of the entry before it.
  auto entry_at = [&](std::size_t depth) -> Instance& {
    Instance* e = &doc.blocks.back().instances[stack[0]];
    for (std::size_t k = 1; k < depth; ++k) e = &e->children[stack[k]];
    return *e;
  };
  for (const std::string_view line : datafile::split_lines(text)) {
    ++number;
    const linescan::Line read = parser.line(line);
    if (const auto* t = std::get_if<linescan::Text>(&read)) {
      // Text belongs to the deepest open entry, else to the last block, else to the preamble.
      datafile::Lines& to = !stack.empty()         ? entry_at(stack.size()).lines
                  : !doc.blocks.empty() ? doc.blocks.back().lines
                                        : doc.preamble;
      to.emplace_back(t->line);
      continue;
    }
    // Errors are not handled here: std::get would throw on one, so callers must first make sure
    // that split_document accepts the text.
    const std::size_t depth = std::get<linescan::Header>(read).depth;
    if (depth == 0) {
      doc.blocks.push_back(Block{parser.path.back(), {}, {}, number + 1, std::nullopt});
      stack.clear();
      continue;
    }
    Block& block = doc.blocks.back();
    if (!block.first_subheader_line) block.first_subheader_line = number;
    // Closes the open entries at this depth and deeper. A '##' header has depth 1 and empties the
    // stack; a '###' header has depth 2 and keeps one index, its parent.
    stack.resize(depth - 1);
    std::vector<Instance>& siblings = depth == 1 ? block.instances : entry_at(depth - 1).children;
    siblings.push_back(Instance{parser.path.back(), {}, {}, number + 1});
    stack.push_back(siblings.size() - 1);
  }
  for (Block& block : doc.blocks) {
    // trim_blank_edges works on entries, so the block's body is lent to a childless one and moved
    // back together with its line number. The block's real entries are trimmed separately below.
    Instance as_entry{block.name, std::move(block.lines), {}, block.line};
    datafile::trim_blank_edges(as_entry);
    block.lines = std::move(as_entry.lines);
    block.line = as_entry.line;
    for (Instance& entry : block.instances) datafile::trim_blank_edges(entry);
  }
  return doc;
}

// Blank lines are kept only once text follows them: the blocks, lines and line numbers
// are those of copying every line and trimming after.
TEST(SplitDocument, BlankRunsAsIfTrimmedAfter) {
  // The added texts place blank runs before, between and after text, in bodies with no text at
  // all, and ahead of headers of several depths. They also use lines of U+00A0 or U+3000, CR LF
  // endings and a bare CR as the last line.
  std::vector<std::string> texts = datafile::testing::sample_documents();
  texts.insert(texts.end(), {
      "# A\n\n \t\n\nx\n \n\t\n\ny\n\n\n## B\n\n\n",
      "# A\n\n\n## B\n\n\xC2\xA0\nb\n\xE3\x80\x80\n\n### C\n\n\n### D\n\nd\n\n\n# E\n \n",
      "pre\n\n  \n# A\r\n\r\n \r\nx\r\n\r\n\r\ny\r\n \r\n## B\r\n\r\n",
      "# A\n## B\nb\n\n\n\n### C\n\n\n## D\n\n \n\n",
      "# A\n## B\n\n\nlast\n\n\n\r",
      "# A\n\n\n\n",
  });
  for (const std::string& text : texts) {
    const auto r = split_document(text);
    ASSERT_TRUE(r.ok()) << testing::PrintToString(text);
    const datafile::SplitDocument want = split_then_trim(text);
    EXPECT_EQ(r->preamble, want.preamble) << testing::PrintToString(text);
    EXPECT_EQ(r->blocks, want.blocks) << testing::PrintToString(text);
  }
  // Blank lines between text lines stay as written.
  const auto r = split_document("# A\n## B\n\nx\n \t\n\r\r\n\n  y\n\n");
  ASSERT_TRUE(r.ok());
  // Of "\r\r\n" only the CR next to the LF is dropped, so a line holding one CR remains; it is
  // blank, but kept because "  y" follows.
  EXPECT_EQ(r->blocks[0].instances[0].lines, (Lines{"x", " \t", "\r", "", "  y"}));
  EXPECT_EQ(r->blocks[0].instances[0].line, 4u);
}

TEST(TrimBlankEdges, TrimsDescendants) {
  Instance e{"e", {"", "x", " "}, {Instance{"c", {" ", "y", ""}, {}, 20}}, 10};
  datafile::trim_blank_edges(e);
  EXPECT_EQ(e.lines, (Lines{"x"}));
  // Only leading blanks move the number: 10 becomes 11 for the one before "x", and the one after
  // it does not count. The child goes from 20 to 21 in the same way.
  EXPECT_EQ(e.line, 11u);
  EXPECT_EQ(e.children[0].lines, (Lines{"y"}));
  EXPECT_EQ(e.children[0].line, 21u);
}

TEST(BlockWriter, SeparateAddsOneBlankLineAtMost) {
  // At most one LF is added, so "x", which lacks a line end, gets just that and no blank line.
  // Output that already ends with two or more LFs is left as it is.
  const std::pair<std::string, std::string> cases[] = {
      {"", ""}, {"x", "x\n"}, {"\n", "\n\n"}, {"a\n", "a\n\n"}, {"a\n\n", "a\n\n"}, {"a\n\n\n", "a\n\n\n"},
  };
  for (const auto& [in, want] : cases) {
    std::string out = in;
    datafile::separate(out);
    EXPECT_EQ(out, want) << testing::PrintToString(in);
  }
}

TEST(BlockWriter, UnknownSectionAndInstances) {
  const datafile::UnknownSection s{
      "X", {"free"}, {Instance{"B", {"b1", "b2"}, {Instance{"C", {"c"}, {}, 0}}, 0}, Instance{"", {}, {}, 0}}};
  std::string out = "pre\n";
  s.serialize(out);
  // The block's free text is set off from its header by a blank line, while an entry's body
  // follows its header directly. The nameless entry still writes the space after its marks.
  EXPECT_EQ(out, "pre\n\n# X\n\nfree\n\n## B\nb1\nb2\n\n### C\nc\n\n## \n");

  const datafile::UnknownSection bare{"Y", {}, {Instance{"B", {"b"}, {}, 0}}};
  out.clear();
  bare.serialize(out);
  // Nothing precedes the first header because the output was empty. Without free text, the blank
  // line before "## B" comes from separate alone.
  EXPECT_EQ(out, "# Y\n\n## B\nb\n");
}

}  // namespace

}  // namespace blocks_test
