/*
 * Checks the UTF-8 helpers against literal byte strings: validation, replacement of broken
 * sequences, encoding, removal of characters unfit for printing, cutting by character count and
 * skipping a byte-order mark. Bytes are mostly written as hex escapes, so the input is exact and
 * can be malformed on purpose. The tests share no state, and the table-driven ones print the
 * failing input.
 */
#include "common/utf8.h"

#include <gtest/gtest.h>

namespace utf8_test {

namespace {

using namespace common;

TEST(Utf8, ValidityOfStrictUtf8) {
  const struct {
    const char* text;
    bool valid;
  } cases[] = {
      {"plain", true},         {"\xC3\xB6", true},        {"\xE2\x82\xAC", true},
      {"\xF0\x9F\x8F\x8D", true}, {"\xC0\xAF", false},     // overlong '/'
      {"\xE0\x80\xAF", false},  {"\xED\xA0\x80", false},   // surrogate
      {"\xF4\x90\x80\x80", false}, {"\xC3", false},         {"\x80", false},
      {"\xFF", false},
  };
  // The cases are C strings, so a text ends at its first zero byte and a case cannot hold one.
  for (const auto& c : cases) EXPECT_EQ(utf8::is_valid(c.text), c.valid) << c.text;
}

// Literals are split before letters such as b because a hex escape would swallow a following hex
// digit.
TEST(Utf8, EachBrokenRunBecomesOneReplacement) {
  // A lead byte with one good continuation and then a bad byte is one broken character.
  EXPECT_EQ(utf8::lossy("a\xE2\x82" "b"), "a\xEF\xBF\xBD" "b");
  // Neither FF nor FE can start a sequence, so each is a broken run of its own and two
  // replacements come out.
  EXPECT_EQ(utf8::lossy("\xFF\xFE"), "\xEF\xBF\xBD\xEF\xBF\xBD");
  EXPECT_EQ(utf8::lossy("\xC3\xB6k"), "\xC3\xB6k");
  // F0 announces four bytes but the text ends after three: decoding must stop at the end and take
  // all three as one broken character.
  const utf8::Decoded d = utf8::decode_at("\xF0\x9F\x8F", 0);
  EXPECT_FALSE(d.valid);
  EXPECT_EQ(d.length, 3u);
}

TEST(Utf8, AppendEncodesEveryLength) {
  std::string out;
  for (const char32_t c : {U'A', U'\u00F6', U'\u20AC', U'\U0001F3CD'}) utf8::append(c, out);
  EXPECT_EQ(out, "A\xC3\xB6\xE2\x82\xAC\xF0\x9F\x8F\x8D");
  std::size_t i = 0, n = 0;
  // Steps of 1, 2, 3 and 4 bytes must land exactly on the end; a length of zero would never leave
  // the loop.
  while (i < out.size()) {
    i += utf8::decode_at(out, i).length;
    ++n;
  }
  EXPECT_EQ(n, 4u);
}

TEST(Utf8, PrintableDropsControlsAndBidirectionalFormatting) {
  const struct {
    const char* text;
    const char* shown;
  } cases[] = {
      {"plain", "plain"},
      {"a\x1b[2Jb", "a[2Jb"},                             // ESC
      {"tab\there\r\n", "tabhere"},                      // C0
      {"del\x7f\xC2\x85\xC2\x9f.", "del."},              // DEL, C1
      {"\xC2\xA0\xC3\xB6", "\xC2\xA0\xC3\xB6"},         // no-break space and o-umlaut stay
      {"x\xFFy", "x\xEF\xBF\xBDy"},                       // invalid byte replaced
      {"\xE2\x80\xAA" "a\xE2\x80\xAB" "b\xE2\x80\xAC" "c\xE2\x80\xAD" "d\xE2\x80\xAE" "e",
       "abcde"},                                          // U+202A..U+202E
      {"\xE2\x81\xA6" "1\xE2\x81\xA7" "2\xE2\x81\xA8" "3\xE2\x81\xA9", "123"},  // U+2066..U+2069
      {"\xE2\x80\xA9\xE2\x80\xAF\xE2\x81\xA5\xE2\x81\xAA",
       "\xE2\x80\xA9\xE2\x80\xAF\xE2\x81\xA5\xE2\x81\xAA"},  // their neighbours stay
  };
  for (const auto& c : cases) EXPECT_EQ(utf8::printable(c.text), c.shown) << c.text;
}

TEST(Utf8, CutKeepsWholeCharactersBehindAnEllipsis) {
  const struct {
    std::string text;
    std::size_t max;
    std::string shown;
  } cases[] = {
      {"", 3, ""},
      {"abc", 3, "abc"},
      {"abcd", 3, "ab\u2026"},
      {"\u00F6\u00F6\u00F6\u00F6", 3, "\u00F6\u00F6\u2026"},
      {"\U0001F3CD\U0001F3CDx", 2, "\U0001F3CD\u2026"},
      {"ab", 1, "\u2026"},
  };
  // The ellipsis counts towards max: "abcd" cut to 3 keeps two letters, and "ab" cut to 1 keeps
  // none.
  for (const auto& c : cases) EXPECT_EQ(utf8::cut(c.text, c.max), c.shown) << c.text;
  // A service's error text of 9 MiB becomes one bounded line.
  const std::string shown = utf8::printable_line(std::string(9 << 20, 'e') + "\x1b");
  EXPECT_EQ(shown, std::string(utf8::kShownCharacters - 1, 'e') + "\u2026");
  // The dropped override leaves five characters, far below the limit, so no ellipsis is added.
  EXPECT_EQ(utf8::printable_line("short\xE2\x80\xAE"), "short");
}

TEST(Utf8, OnlyOneLeadingByteOrderMarkIsSkipped) {
  EXPECT_EQ(utf8::without_bom("\xEF\xBB\xBF" "completed 5"), "completed 5");
  EXPECT_EQ(utf8::without_bom("\xEF\xBB\xBF\xEF\xBB\xBFx"), "\xEF\xBB\xBFx");
  EXPECT_EQ(utf8::without_bom("x\xEF\xBB\xBF"), "x\xEF\xBB\xBF");
  EXPECT_EQ(utf8::without_bom("\xEF\xBB"), "\xEF\xBB");
  EXPECT_EQ(utf8::without_bom(""), "");
}

}  // namespace

}  // namespace utf8_test
