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
  for (const auto& c : cases) EXPECT_EQ(utf8::is_valid(c.text), c.valid) << c.text;
}

TEST(Utf8, EachBrokenRunBecomesOneReplacement) {
  // A lead byte with one good continuation and then a bad byte is one broken character.
  EXPECT_EQ(utf8::lossy("a\xE2\x82" "b"), "a\xEF\xBF\xBD" "b");
  EXPECT_EQ(utf8::lossy("\xFF\xFE"), "\xEF\xBF\xBD\xEF\xBF\xBD");
  EXPECT_EQ(utf8::lossy("\xC3\xB6k"), "\xC3\xB6k");
  const utf8::Decoded d = utf8::decode_at("\xF0\x9F\x8F", 0);
  EXPECT_FALSE(d.valid);
  EXPECT_EQ(d.length, 3u);
}

TEST(Utf8, AppendEncodesEveryLength) {
  std::string out;
  for (const char32_t c : {U'A', U'\u00F6', U'\u20AC', U'\U0001F3CD'}) utf8::append(c, out);
  EXPECT_EQ(out, "A\xC3\xB6\xE2\x82\xAC\xF0\x9F\x8F\x8D");
  std::size_t i = 0, n = 0;
  while (i < out.size()) {
    i += utf8::decode_at(out, i).length;
    ++n;
  }
  EXPECT_EQ(n, 4u);
}

}  // namespace

}  // namespace utf8_test
