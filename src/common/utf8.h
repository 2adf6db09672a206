#pragma once
// Strict UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF.

#include <cstddef>
#include <string>
#include <string_view>

namespace common::utf8 {

inline constexpr char32_t kReplacement = 0xFFFD;

struct Decoded {
  char32_t c = 0;           // the scalar value, or U+FFFD for an invalid sequence
  std::size_t length = 0;   // bytes taken
  bool valid = false;
};

// The character at s[i] (i < s.size()). An invalid sequence decodes as U+FFFD over its
// longest valid-looking prefix, at least one byte, so each broken run is one character.
Decoded decode_at(std::string_view s, std::size_t i);

bool is_valid(std::string_view s);
// s with every invalid sequence replaced by U+FFFD.
std::string lossy(std::string_view s);
// Appends the encoding of one scalar value.
void append(char32_t c, std::string& out);
// s as safe to print: invalid sequences replaced, C0 and C1 control characters and the
// bidirectional embeddings, overrides and isolates (U+202A..U+202E, U+2066..U+2069) dropped.
std::string printable(std::string_view s);

// The most characters of outside text (a web service's answer, a file's bytes) that one
// line on standard error shows.
inline constexpr std::size_t kShownCharacters = 500;
// s whole when it has at most `max` characters (max >= 1), otherwise its first max - 1
// characters and "\u2026".
std::string cut(std::string_view s, std::size_t max);
// printable(s) cut to kShownCharacters, for outside text printed on standard error.
std::string printable_line(std::string_view s);

// s without a leading UTF-8 byte-order mark (EF BB BF); only the first one is taken.
std::string_view without_bom(std::string_view s);

}  // namespace common::utf8
