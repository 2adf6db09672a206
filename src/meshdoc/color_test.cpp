/*
 * Checks colour parsing, its messages, the written form and the conversion from linear light
 * against fixed values.
 */
#include "meshdoc/color.h"

#include <limits>

#include <gtest/gtest.h>

namespace colorparse {
namespace color_test {
namespace {

// Success and failure both become a string, so one table can hold colours and messages.
std::string parsed(std::string_view text) {
  auto r = Color::from_str(text);
  return r ? r->to_string() : r.error().to_string();
}

TEST(Colors, ParsingAndTextForm) {
  // Length is checked before digits: `#fff` and `magenta ` have 4 and 8 characters, so they fail
  // on a character instead. The last row is 4 bytes long, and its first byte, 0xC3, is reported as
  // a character of its own.
  const struct {
    const char* text;
    const char* expected;
  } cases[] = {
      {"", "Invalid length 0 - expected 1, 2, 3, 4, 6 or 8"},
      {"#fff", "Invalid hex character '#'"},
      {"f", "ffffff"},
      {"0", "000000"},
      {"80", "808080"},
      {"abc", "aabbcc"},
      {"abc8", "aabbcc88"},
      {"12345", "Invalid length 5 - expected 1, 2, 3, 4, 6 or 8"},
      {"12g4", "Invalid hex character 'g'"},
      {"zzzzzzzz", "Invalid hex character 'z'"},
      {"WHITE", "ffffff"},
      {"Yellow", "ffff00"},
      {"mAgEnTa", "ff00ff"},
      {"magenta ", "Invalid hex character 'm'"},
      {"purple", "Invalid hex character 'p'"},
      {"bead", "bbeeaadd"},
      {"Red", "ff0000"},
      {"00000000", "00000000"},
      {"000000ff", "000000"},
      {"ff000080", "ff000080"},
      {"\xc3\xa9\x41\x42", "Invalid hex character '\xc3\x83'"},
  };
  for (const auto& c : cases) EXPECT_EQ(parsed(c.text), c.expected) << c.text;
  EXPECT_EQ(*Color::from_str("ff000080"), (Color{255, 0, 0, 128}));
  EXPECT_EQ(*component_from_bytes('a', 'B'), 0xab);
  EXPECT_EQ(component_from_bytes('x', 'y').error().to_string(), "Invalid hex character 'x'");
  EXPECT_EQ(component_from_bytes('1', 'y').error().to_string(), "Invalid hex character 'y'");
}

TEST(Colors, FromLinear) {
  EXPECT_EQ(Color::from_linear({0.5f, 0.2f, 0.1f, 1.0f}), (Color{188, 124, 89, 255}));
  // At the end of the linear part, 12.92 * 0.0031308 * 255 is about 10.3, hence 10.
  EXPECT_EQ(Color::from_linear({0.0031308f, 0, 0, 1}), (Color{10, 0, 0, 255}));
  // NaN ends at 255, and values outside 0..1 are clamped. Alpha 0.5 becomes 128 where a colour
  // channel would give 188.
  EXPECT_EQ(Color::from_linear({std::numeric_limits<float>::quiet_NaN(), -1, 2, 0.5f}), (Color{255, 0, 255, 128}));
  EXPECT_EQ(Color::from_linear({1.5f, 1.0f, 0.0f, -3.0f}), (Color{255, 255, 0, 0}));
}

}  // namespace
}  // namespace color_test
}  // namespace colorparse
