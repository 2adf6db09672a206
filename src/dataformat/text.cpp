/*
 * Finds Unicode white space directly in UTF-8 bytes and builds trimming, the blank test and word
 * splitting on it. Forward scans step with white_space_at, scans from the end with
 * white_space_before_end; both settle ASCII themselves and share one matcher for longer
 * characters. Trimmed texts and words are views into the caller's bytes, so they hold only as long
 * as those bytes do.
 */
#include "dataformat/text.h"

#include "common/utf8.h"

namespace datafile::text {
namespace {

// Plain char may be signed; without the cast a byte such as 0xC2 could be negative and match no
// constant below.
unsigned char byte(std::string_view s, std::size_t i) { return static_cast<unsigned char>(s[i]); }

// The multi-byte white-space characters of Unicode: U+0085, U+00A0, U+1680,
// U+2000..U+200A, U+2028, U+2029, U+202F, U+205F, U+3000.
std::size_t multi_byte_white_space(std::string_view s, std::size_t i) {
  // Callers pass i below s.size(). The bytes left bound each read, so a sequence cut off at the
  // end gives 0.
  const std::size_t left = s.size() - i;
  const unsigned char b0 = byte(s, i);
  if (b0 == 0xC2 && left >= 2) {
    const unsigned char b1 = byte(s, i + 1);
    return (b1 == 0x85 || b1 == 0xA0) ? 2 : 0;
  }
  if (left < 3) return 0;
  const unsigned char b1 = byte(s, i + 1);
  const unsigned char b2 = byte(s, i + 2);
  if (b0 == 0xE1) return (b1 == 0x9A && b2 == 0x80) ? 3 : 0;
  if (b0 == 0xE2) {
    if (b1 == 0x80) return (b2 <= 0x8A && b2 >= 0x80) || b2 == 0xA8 || b2 == 0xA9 || b2 == 0xAF ? 3 : 0;
    if (b1 == 0x81) return b2 == 0x9F ? 3 : 0;
    return 0;
  }
  if (b0 == 0xE3) return (b1 == 0x80 && b2 == 0x80) ? 3 : 0;
  return 0;
}

}  // namespace

std::size_t white_space_at(std::string_view s, std::size_t i) {
  if (i >= s.size()) return 0;
  const unsigned char b = byte(s, i);
  if (b == ' ' || (b >= 0x09 && b <= 0x0D)) return 1;
  if (b < 0x80) return 0;
  return multi_byte_white_space(s, i);
}

std::size_t white_space_before_end(std::string_view s) {
  if (s.empty()) return 0;
  const unsigned char last = byte(s, s.size() - 1);
  // A byte below 0x80 is a whole character in UTF-8, never the tail of a longer one.
  if (last < 0x80) return (last == ' ' || (last >= 0x09 && last <= 0x0D)) ? 1 : 0;
  // A white-space sequence is complete by itself, so matching it at the end is exact.
  if (s.size() >= 2 && multi_byte_white_space(s, s.size() - 2) == 2) return 2;
  if (s.size() >= 3 && multi_byte_white_space(s, s.size() - 3) == 3) return 3;
  return 0;
}

std::string_view trim_start(std::string_view s) {
  std::size_t i = 0;
  while (std::size_t n = white_space_at(s, i)) i += n;
  return s.substr(i);
}

std::string_view trim_end(std::string_view s) {
  while (std::size_t n = white_space_before_end(s)) s.remove_suffix(n);
  return s;
}

std::string_view trim(std::string_view s) { return trim_end(trim_start(s)); }

bool is_blank(std::string_view s) { return trim_start(s).empty(); }

std::vector<std::string_view> split_white_space(std::string_view s) {
  std::vector<std::string_view> words;
  std::size_t i = 0;
  while (i < s.size()) {
    while (std::size_t n = white_space_at(s, i)) i += n;
    // Trailing white space ends here; without this check an empty word would be added.
    if (i >= s.size()) break;
    const std::size_t start = i;
    while (i < s.size() && white_space_at(s, i) == 0) ++i;
    words.push_back(s.substr(start, i - start));
  }
  return words;
}

bool is_valid_utf8(std::string_view s) { return common::utf8::is_valid(s); }

std::string lossy_utf8(std::string_view s) { return common::utf8::lossy(s); }

}  // namespace datafile::text
