/*
 * Decodes, checks, repairs and trims UTF-8 text. Bytes are judged in decode_at alone; the other
 * loops step by the length it returns, which is at least 1 even for bad bytes, so they always end.
 * Encoding goes through append.
 */
#include "common/utf8.h"

#include <cstdint>

namespace common::utf8 {

// Needs i < s.size(), as the first byte is read unchecked. A failure's length covers only the
// bytes accepted so far, so the offending byte is decoded afresh: E2 82 41 gives one replacement
// of length 2, then "A".
Decoded decode_at(std::string_view s, std::size_t i) {
  const auto byte = [&](std::size_t k) { return static_cast<uint8_t>(s[k]); };
  const uint8_t b0 = byte(i);
  if (b0 < 0x80) return {b0, 1, true};
  std::size_t need = 0;
  uint8_t lo = 0x80, hi = 0xBF;  // range of the second byte
  char32_t c = 0;
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    need = 1;
    c = b0 & 0x1F;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    need = 2;
    c = b0 & 0x0F;
    // The narrowed second byte keeps out overlong forms (E0 9F BF would be U+07FF), surrogates (ED
    // A0 80 would be U+D800) and values above U+10FFFF.
    if (b0 == 0xE0) lo = 0xA0;
    if (b0 == 0xED) hi = 0x9F;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    need = 3;
    c = b0 & 0x07;
    if (b0 == 0xF0) lo = 0x90;
    if (b0 == 0xF4) hi = 0x8F;
  } else {
    return {kReplacement, 1, false};
  }
  for (std::size_t k = 1; k <= need; ++k) {
    if (i + k >= s.size()) return {kReplacement, k, false};
    const uint8_t b = byte(i + k);
    const uint8_t min = k == 1 ? lo : 0x80;
    const uint8_t max = k == 1 ? hi : 0xBF;
    if (b < min || b > max) return {kReplacement, k, false};
    c = (c << 6) | (b & 0x3F);
  }
  return {c, need + 1, true};
}

bool is_valid(std::string_view s) {
  for (std::size_t i = 0; i < s.size();) {
    const Decoded d = decode_at(s, i);
    if (!d.valid) return false;
    i += d.length;
  }
  return true;
}

std::string lossy(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size();) {
    const Decoded d = decode_at(s, i);
    if (d.valid) {
      out.append(s.substr(i, d.length));
    } else {
      append(kReplacement, out);
    }
    i += d.length;
  }
  return out;
}

void append(char32_t c, std::string& out) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

std::string printable(std::string_view s) {
  std::string out;
  for (std::size_t i = 0; i < s.size();) {
    const Decoded d = decode_at(s, i);
    i += d.length;
    if (d.c < 0x20 || (d.c >= 0x7f && d.c < 0xa0)) continue;
    // Bidirectional embeddings, overrides and isolates would reorder the text shown around them.
    if ((d.c >= 0x202a && d.c <= 0x202e) || (d.c >= 0x2066 && d.c <= 0x2069)) continue;
    append(d.c, out);
  }
  return out;
}

std::string cut(std::string_view s, std::size_t max) {
  std::size_t count = 0;
  std::size_t kept = 0;  // bytes of the first max - 1 characters
  for (std::size_t i = 0; i < s.size(); i += decode_at(s, i).length) {
    // The cut waits for a character past max, so text of exactly max stays whole; with max 3,
    // "abcd" becomes "ab" and the ellipsis, three characters in all.
    if (count == max - 1) kept = i;
    if (++count > max) return std::string(s.substr(0, kept)) + "\u2026";
  }
  return std::string(s);
}

// Filtering comes first, so dropped characters do not use up the limit.
std::string printable_line(std::string_view s) { return cut(printable(s), kShownCharacters); }

std::string_view without_bom(std::string_view s) {
  if (s.starts_with("\xEF\xBB\xBF")) s.remove_prefix(3);
  return s;
}

}  // namespace common::utf8
