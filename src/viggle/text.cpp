/*
 * Trims and measures UTF-8 text by character, stepping with decode_at and its length instead of
 * byte by byte.
 */
#include "viggle/text.h"

#include <vector>

#include "common/utf8.h"

namespace viggle::text {

bool is_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0d) || c == 0x20 || c == 0x85 || c == 0xa0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200a) || c == 0x2028 || c == 0x2029 || c == 0x202f ||
         c == 0x205f || c == 0x3000;
}

std::string_view trim(std::string_view s) {
  std::size_t begin = 0;
  while (begin < s.size()) {
    const auto d = common::utf8::decode_at(s, begin);
    if (!is_space(d.c)) break;
    begin += d.length;
  }
  // Marks the end of the last character that is not space: " a b " gives begin 1, end 4. Text of
  // spaces alone gives an empty view.
  std::size_t end = begin;
  for (std::size_t i = begin; i < s.size();) {
    const auto d = common::utf8::decode_at(s, i);
    i += d.length;
    if (!is_space(d.c)) end = i;
  }
  return s.substr(begin, end - begin);
}

std::size_t count(std::string_view s) {
  std::size_t n = 0;
  for (std::size_t i = 0; i < s.size(); ++n) i += common::utf8::decode_at(s, i).length;
  return n;
}

}  // namespace viggle::text
