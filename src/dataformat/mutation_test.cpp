/*
 * Applies random edits to sample documents and checks that each result either parses and survives
 * being written and read again, or fails with an error that fits the text. Each mutated text is
 * also loaded as an import of a small host document, which must succeed or fail just as parsing it
 * directly does. One seeded generator drives all choices, so a run repeats exactly.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "dataformat/document.h"
#include "dataformat/test_entries.h"
#include "dataformat/text.h"

namespace mutation_test {

namespace {

using datafile::ParseError;
using datafile::testing::sample_documents;
using datafile::testing::TestDocument;

// A linear congruential generator modulo 2^64. The low bits of such a generator repeat after short
// periods, so next returns the upper 31 bits.
struct Rng {
  uint64_t state;
  uint32_t next() {
    state = state * 6364136223846793005ull + 1442695040888963407ull;
    return static_cast<uint32_t>(state >> 33);
  }
  // Gives 0 to n - 1, and 0 for n == 0 without advancing the state.
  std::size_t below(std::size_t n) { return n == 0 ? 0 : next() % n; }
};

// The NUL token is built with an explicit length, since a plain "\0" literal would convert to an
// empty string.
const std::vector<std::string> tokens = {
    "#", "##", "###", "####", "\n", "\r", "\r\n", " ", "\t", "@", "@title ", "@author", "@import ", " as ", "as",
    " refresh", "bad", "fail", "# Meta\n", "## Description\n", "## Tags\n", "# Imports\n", "# Items\n", "# Trees\n",
    "# Groups\n", "## e\n", "### c\n", "ref x\n", "\xC2\xA0", "\xE2\x80\x83", "\xE2", "\xFF", std::string(1, '\0'),
    "x", "::", "title", "m.track", "\nbad x\n", "\nbad\n", "\nfail\n", "\n## Extra\n",
};

std::string mutate(std::string text, Rng& rng) {
  const std::size_t edits = 1 + rng.below(4);
  for (std::size_t e = 0; e < edits; ++e) {
    // The end of the text is a possible position: inserting there appends, and erasing there
    // removes nothing.
    const std::size_t at = rng.below(text.size() + 1);
    switch (rng.below(4)) {
      // Two of the four values lead here, so about half of the edits insert a token.
      case 0:
      case 1:
        text.insert(at, tokens[rng.below(tokens.size())]);
        break;
      case 2:
        text.erase(at, 1 + rng.below(8));
        break;
      default: {
        // Copy a piece of the text somewhere else.
        const std::size_t from = rng.below(text.size() + 1);
        // Copied out before the insert. The length of 1 to 24 bytes is cut at the end of the text,
        // and the piece is empty when from is the end itself.
        const std::string piece = text.substr(from, 1 + rng.below(24));
        text.insert(at, piece);
        break;
      }
    }
  }
  return text;
}

// Between the first quote after `marker` and the last quote of the message.
std::string quoted_after(const std::string& message, std::string_view marker) {
  const std::size_t at = message.find(marker);
  if (at == std::string::npos) return {};
  const std::size_t start = at + marker.size();
  // Searched from the back, so an apostrophe inside the quoted line does not cut it short.
  const std::size_t end = message.rfind('\'');
  return end > start ? message.substr(start, end - start) : std::string();
}

// A line-carrying error points at the line it talks about.
void check_error(const ParseError& error, const std::string& text) {
  ASSERT_FALSE(error.message().empty());
  const auto* at = std::get_if<ParseError::SectionAt>(&error.variant());
  if (!at) {
    EXPECT_NE(error.kind(), ParseError::Kind::Import) << "parsing alone loads no imports";
    return;
  }
  const auto lines = datafile::split_lines(text);
  // Lines count from 1. Both bounds are fatal because the line is then used as an index.
  ASSERT_GE(at->line, 1u) << error.message();
  ASSERT_LE(at->line, lines.size()) << error.message();
  const std::string line(lines[at->line - 1]);
  const std::string inner = at->source->message();
  const std::string trimmed(datafile::text::trim(line));
  if (inner.starts_with("bad item line '")) {
    EXPECT_EQ(trimmed, quoted_after(inner, "bad item line '")) << error.message();
  } else if (inner.find("in import line '") != std::string::npos) {
    EXPECT_EQ(trimmed, quoted_after(inner, "in import line '")) << error.message();
  } else if (inner.starts_with("'# Imports' takes no '## ")) {
    EXPECT_TRUE(line.starts_with("##")) << error.message();
    // The prefix tested above is 25 characters long, so the block name starts there and runs up to
    // "' block".
    const std::string name = inner.substr(25, inner.find("' block") - 25);
    // For a line made only of '#', find_first_not_of gives npos; min turns that into the line's
    // size, and the name compared is empty.
    const std::size_t level = std::min(line.find_first_not_of('#'), line.size());
    EXPECT_EQ(datafile::text::trim(std::string_view(line).substr(level)), name);
  } else if (inner.starts_with("bad tree line")) {
    EXPECT_EQ(line, "bad") << error.message();
  } else {
    // An error that carries a line but has none of the wordings above fails the test, so a new
    // message needs its own branch.
    ADD_FAILURE() << "unexpected error: " << error.message();
  }
}

void check_round_trip(const TestDocument& doc, const std::string& text) {
  const std::string written = doc.serialize();
  auto again = TestDocument::parse_with(written, false);
  ASSERT_TRUE(again.ok()) << "written text fails: " << again.error().message() << "\n" << written;
  // A line that ends in CR loses that CR each time it is written with an LF after it.
  const auto lines = datafile::split_lines(text);
  // Only the comparisons below are skipped; that the written text parses has been checked by now.
  if (std::any_of(lines.begin(), lines.end(), [](std::string_view l) { return l.ends_with('\r'); })) return;
  const std::string rewritten = again->serialize();
  EXPECT_EQ(rewritten, written);
  auto third = TestDocument::parse_with(rewritten, false);
  ASSERT_TRUE(third.ok());
  EXPECT_TRUE(*third == *again);
}

TEST(Mutation, EveryMutatedDocumentParsesOrFailsAtALine) {
  const std::vector<std::string> seeds = sample_documents();
  Rng rng{0x5eed'd0c5ull};
  constexpr int mutations = 20000;
  int parsed = 0;
  for (int i = 0; i < mutations; ++i) {
    const std::string text = mutate(seeds[rng.below(seeds.size())], rng);
    SCOPED_TRACE(testing::PrintToString(text));
    // About one text in four is parsed strictly.
    auto doc = TestDocument::parse_with(text, rng.below(4) == 0);
    if (doc.ok()) {
      ++parsed;
      check_round_trip(*doc, text);
    } else {
      check_error(doc.error(), text);
    }

    // The same text as an import: the same outcome, wrapped once with its path.
    auto source = [&](const std::string& path, bool) -> std::optional<std::string> {
      if (path == "m.track") return text;
      return std::nullopt;
    };
    TestDocument host = std::move(TestDocument::parse_with("@import m.track\n# Items\n## host\n", false)).value();
    auto r = host.resolve_imports_with_strictness(std::nullopt, false, false, source);
    // The import is resolved without strictness, while doc may have been parsed strictly, so the
    // outcome to compare with comes from a loose parse.
    auto loose = TestDocument::parse_with(text, false);
    ASSERT_EQ(r.ok(), loose.ok());
    if (!r.ok()) {
      const auto* imp = std::get_if<ParseError::Import>(&r.error().variant());
      ASSERT_NE(imp, nullptr);
      EXPECT_EQ(imp->path, "m.track");
      EXPECT_EQ(imp->source->message(), loose.error().message());
    }
    // An ASSERT inside the helpers returns only from the helper; this ends the loop as well.
    if (HasFatalFailure()) return;
  }
  // The mutations must leave a fair share of documents readable, or the test loses its bite.
  EXPECT_GT(parsed, mutations / 5);
  // At least one text has to be rejected, so that the error checks have run too.
  EXPECT_LT(parsed, mutations);
}

}  // namespace

}  // namespace mutation_test
