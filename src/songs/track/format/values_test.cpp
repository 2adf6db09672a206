/*
 * Checks the value readers through their public functions: which spellings they accept, the exact
 * value or sign that results, and the full wording of the errors. Many tests run tables of inputs
 * and print the input on failure, so a new spelling usually needs only a new entry. The last test
 * covers the error type that these readers return. Since messages are compared whole, a change of
 * wording in the readers has to be made here too.
 */
#include "songs/track/format/values.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace values_test {

namespace {

using namespace track::format;

// A success becomes "(ok)", so a reader that wrongly accepts its input shows up as a plain text
// mismatch instead of an access to an error that isn't there.
template <class T>
std::string message_of(const Result<T>& r) {
  return r ? std::string("(ok)") : r.error().message();
}

TEST(SongValueSyntax, FloatsReadLikeTheDecimalForm) {
  struct Case {
    const char* text;
    float value;
  };
  const Case good[] = {{"1e3", 1000.0f}, {"-.5", -0.5f}, {"5.", 5.0f},  {".5", 0.5f}, {"+2", 2.0f},
                       {"1E-2", 0.01f},  {"007", 7.0f},  {"-0", -0.0f}, {"0.1", 0.1f}};
  for (const Case& c : good) {
    Result<float> r = parse_float(c.text, 1, "x");
    ASSERT_TRUE(r) << c.text;
    EXPECT_EQ(*r, c.value) << c.text;
    // -0 and 0 compare equal, so the value check alone would let "-0" lose its sign.
    EXPECT_EQ(std::signbit(*r), std::signbit(c.value)) << c.text;
  }
  for (const char* word : {"inf", "INF", "Infinity", "-inf", "+iNfInItY"}) {
    Result<float> r = parse_float(word, 1, "x");
    ASSERT_TRUE(r) << word;
    EXPECT_TRUE(std::isinf(*r)) << word;
  }
  // NaN is unequal even to itself, so it cannot stand in the table of values above.
  for (const char* word : {"nan", "NaN", "-NAN"}) EXPECT_TRUE(std::isnan(*parse_float(word, 1, "x"))) << word;

  // Beyond the f32 range: infinity; rounding to zero: a signed zero.
  EXPECT_EQ(*parse_float("1e39", 1, "x"), std::numeric_limits<float>::infinity());
  EXPECT_EQ(*parse_float("-1e39", 1, "x"), -std::numeric_limits<float>::infinity());
  // The written exponent is longer than the reader accumulates; it must still come out as far too
  // large, not wrap round.
  EXPECT_EQ(*parse_float("1e999999999999", 1, "x"), std::numeric_limits<float>::infinity());
  // Below the smallest normal float but still representable as a subnormal, so it must not turn
  // into zero.
  const float tiny = *parse_float("1e-40", 1, "x");
  EXPECT_GT(tiny, 0.0f);
  EXPECT_LT(tiny, 1e-39f);
  EXPECT_EQ(*parse_float("1e-60", 1, "x"), 0.0f);
  EXPECT_TRUE(std::signbit(*parse_float("-1e-60", 1, "x")));

  // Several of these are accepted by common library readers, such as leading white space, "0x10"
  // and "nan(1)". The song format takes none of them, and the message must quote the text
  // unchanged.
  for (const char* bad : {"",      " 1",     "1 ",    "+",   "-",   ".",       "e5", "1e",    "1e+", "0x10",
                          "1,000", "nan(1)", "nan()", "+-1", "++1", "infinit", "in", "1.2.3", "--1", "1_0"}) {
    Result<float> r = parse_float(bad, 4, "start");
    ASSERT_FALSE(r) << bad;
    EXPECT_EQ(r.error().message(), "line 4: invalid number for start: '" + std::string(bad) + "'");
  }
}

TEST(SongValueSyntax, NextFloatConsumesTokens) {
  Tokens tokens("1.5  \t-2");
  EXPECT_EQ(*parse_next_float(tokens, 1, "a"), 1.5f);
  EXPECT_EQ(*parse_next_float(tokens, 1, "a"), -2.0f);
  // Both tokens are used up by now, so this is the missing-value error, not the bad-number one.
  EXPECT_EQ(message_of(parse_next_float(tokens, 2, "fade out")), "line 2: fade out needs a value");
  Tokens bad("x");
  EXPECT_EQ(message_of(parse_next_float(bad, 2, "gain")), "line 2: invalid number for gain: 'x'");
}

TEST(SongValueSyntax, PositiveWholeNumbers) {
  EXPECT_EQ(*parse_positive("007", 1, "n"), 7u);
  EXPECT_EQ(*parse_positive("+5", 1, "n"), 5u);
  EXPECT_EQ(*parse_positive("4294967295", 1, "n"), 4294967295u);
  // 4294967296 is one above the 32-bit maximum, and the longer number would overflow 64 bits as
  // well, so a check made only after accumulating could miss it.
  for (const char* bad : {"0", "-1", "+", "", "4294967296", "99999999999999999999999", "1.0", "+-1", "1 "}) {
    EXPECT_EQ(message_of(parse_positive(bad, 3, "count")),
              "line 3: invalid positive integer for count: '" + std::string(bad) + "'")
        << bad;
  }
}

TEST(SongValueSyntax, Switches) {
  for (const char* on : {"1", "true", "yes", "on"}) EXPECT_TRUE(*parse_bool(on, 1, "mute")) << on;
  for (const char* off : {"0", "false", "no", "off", ""}) EXPECT_FALSE(*parse_bool(off, 1, "mute")) << off;
  for (const char* bad : {"True", "YES", "On", "2"}) {
    EXPECT_EQ(message_of(parse_bool(bad, 1, "mute")), "line 1: invalid bool for mute: '" + std::string(bad) + "'");
  }
}

TEST(SongValueSyntax, Ratios) {
  EXPECT_EQ(*parse_ratio("3/2", 1), 1.5f);
  EXPECT_EQ(*parse_ratio("2", 1), 2.0f);
  // A NaN denominator is not zero, so it is divided by and gives NaN, while -0 below counts as
  // zero.
  EXPECT_TRUE(std::isnan(*parse_ratio("1/nan", 1)));
  EXPECT_EQ(message_of(parse_ratio("3/0", 1)), "line 1: ratio has zero denominator");
  EXPECT_EQ(message_of(parse_ratio("3/-0", 1)), "line 1: ratio has zero denominator");
  EXPECT_EQ(message_of(parse_ratio("/2", 1)), "line 1: invalid number for ratio numerator: ''");
  EXPECT_EQ(message_of(parse_ratio("1/2/3", 1)), "line 1: invalid number for ratio denominator: '2/3'");
  EXPECT_EQ(message_of(parse_ratio("x", 1)), "line 1: invalid number for ratio: 'x'");
}

TEST(SongValueSyntax, DirectiveSplit) {
  using V = std::vector<std::string_view>;
  EXPECT_EQ(split_directives("@volume 0.8 @pan -0.2"), (V{"volume 0.8", "pan -0.2"}));
  EXPECT_EQ(split_directives("@volume 0.8@pan 1"), (V{"volume 0.8", "pan 1"}));
  EXPECT_EQ(split_directives("note @ 5"), V{});
  // Text before the first directive is dropped, and an '@' followed by a space stays in the text
  // of the directive it stands in.
  EXPECT_EQ(split_directives("x @a @ @b"), (V{"a @", "b"}));
  // A digit starts no directive, and of two '@' in a row only the one next to the letter does.
  EXPECT_EQ(split_directives("@1 @@x y"), (V{"x y"}));
  EXPECT_EQ(split_directives(""), V{});
  EXPECT_EQ(split_directives("@"), V{});
}

TEST(SongValueSyntax, QuotedText) {
  // `first` is the token with its opening quote removed, `rest` the remainder of the line.
  struct Case {
    const char* first;
    const char* rest;
    const char* text;
  };
  const Case cases[] = {
      {"hello\"", "", "hello"},
      {"two", "words\"  after", "two words"},
      {"", "word\"", " word"},  // a lone opening quote
      {"a", "\" b", "a "},      // a lone closing quote
      {"in\"side", "end\"", "in\"side end"},
      {"\"", "", ""},
  };
  for (const Case& c : cases) {
    Tokens tokens(c.rest);
    Result<std::string> r = clips::read_quoted(c.first, tokens, 1);
    ASSERT_TRUE(r) << c.first;
    EXPECT_EQ(*r, c.text) << c.first;
  }
  Tokens tokens("never closed");
  EXPECT_EQ(message_of(clips::read_quoted("x", tokens, 9)), "line 9: unterminated note text (missing '\"')");
}

TEST(SongValueSyntax, TokensSplitOnUnicodeWhiteSpace) {
  // The literal is split because a hex escape takes in every hex digit that follows: without the
  // break, the letter b would become part of "\xA0".
  Tokens tokens(
      "a\xC2\xA0"
      "b\xE2\x80\x83\tc\xE3\x80\x80");
  EXPECT_EQ(*tokens.next(), "a");
  EXPECT_EQ(*tokens.peek(), "b");
  EXPECT_EQ(*tokens.next(), "b");
  EXPECT_EQ(*tokens.next(), "c");
  EXPECT_FALSE(tokens.next());
  // The line separator U+2028 and the next-line character U+0085 are trimmed from the ends; the
  // space inside stays.
  EXPECT_EQ(trim("\xE2\x80\xA8 x y\xC2\x85"), "x y");
}

TEST(SongTextError, DisplayAndDebugForms) {
  EXPECT_EQ(err(3, "ratio has zero denominator").message(), "line 3: ratio has zero denominator");
  EXPECT_EQ(err(3, "m").debug(), "Line { line: 3, message: \"m\" }");
  EXPECT_EQ(document_err("no song").message(), "no song");
  EXPECT_EQ(document_err("no song").debug(), "Document { message: \"no song\" }");
  const ParseError read =
      ParseError::import_read("a/b.track", std::make_error_code(std::errc::no_such_file_or_directory));
  // The expected reason is taken from the same error code, so the test does not depend on the
  // platform's wording.
  EXPECT_EQ(read.message(),
            "import 'a/b.track': read error: " + std::make_error_code(std::errc::no_such_file_or_directory).message());
  EXPECT_EQ(ParseError::import_download("https://x/y", "timed out").message(),
            "import download 'https://x/y': timed out");
  EXPECT_EQ(err(1, "m").source(), nullptr);
}

}  // namespace

}  // namespace values_test
