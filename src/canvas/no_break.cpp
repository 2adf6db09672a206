#include "canvas/no_break.h"

#include <unicode/uchar.h>

#include <algorithm>
#include <array>

#include "common/utf8.h"

namespace canvas {

namespace {

constexpr char32_t kTimesSign = 0xD7;

// Longest first, so that "ms" is tried before "m".
constexpr std::array<std::string_view, 37> kShortUnits = {
    "\u00b0C", "\u00b0F", "kHz", "MHz", "GHz", "KiB", "MiB", "GiB", "min", "fps", "rpm", "mph",
    "kph", "km", "cm", "mm", "ms", "kg", "kW", "Hz", "dB", "px", "pt", "kB", "KB", "MB", "GB",
    "m", "s", "h", "g", "t", "L", "W", "%", "\u00b0", "\u00d7"};

struct QuantityScan {
  std::string_view text;

  static bool is_gap(char32_t c) {
    return c == 0x20 || c == 0xA0 || c == 0x202F || c == 0x2009 || c == 0x200A || c == 0x2060;
  }
  static bool is_digit(char32_t c) { return c >= '0' && c <= '9'; }

  char32_t at(size_t i) const { return i < text.size() ? common::utf8::decode_at(text, i).c : 0; }
  size_t next(size_t i) const { return i + common::utf8::decode_at(text, i).length; }

  // The end of the number starting at i (a digit).
  size_t number(size_t i) const {
    while (i < text.size()) {
      if (is_digit(at(i))) {
        ++i;
      } else if ((text[i] == '.' || text[i] == ',') && is_digit(at(i + 1))) {
        i += 2;
      } else {
        break;
      }
    }
    return i;
  }
  // The end of one unit at i, with a '²' or '³' after it; i when none starts there.
  size_t base_unit(size_t i, std::string_view& unit) const {
    for (std::string_view u : kShortUnits) {
      if (text.substr(i).starts_with(u)) {
        unit = u;
        size_t end = i + u.size();
        if (end < text.size() && (at(end) == 0xB2 || at(end) == 0xB3)) end = next(end);
        return end;
      }
    }
    return i;
  }
  // The end of the unit at i ("m", "km/h", "m/s²"), i when none starts there or a letter
  // or digit follows it.
  size_t unit(size_t i) const {
    std::string_view first;
    size_t end = base_unit(i, first);
    if (end == i) return i;
    if (first != "\u00d7") {
      for (std::string_view part; end < text.size() && text[end] == '/';) {
        const size_t after = base_unit(end + 1, part);
        if (after == end + 1 || part == "\u00d7") break;
        end = after;
      }
    }
    if (end < text.size() && u_isalnum(static_cast<UChar32>(at(end)))) return i;
    return end;
  }
  // The start of a "×" (and one gap) right before i, else i.
  size_t sign_before(size_t i) const {
    size_t j = i;
    const auto back = [&](size_t k) {  // the start of the character ending at k
      do --k;
      while (k > 0 && (static_cast<unsigned char>(text[k]) & 0xC0) == 0x80);
      return k;
    };
    if (j > 0 && is_gap(at(back(j)))) j = back(j);
    if (j > 0 && at(back(j)) == kTimesSign) return back(j);
    return i;
  }
};

}  // namespace

std::vector<NoBreakSpan> no_break_spans(std::string_view text) {
  std::vector<NoBreakSpan> spans;
  using S = QuantityScan;
  const S s{text};
  for (size_t i = 0; i < text.size();) {
    const bool starts_number =
        S::is_digit(s.at(i)) && (i == 0 || !S::is_digit(static_cast<unsigned char>(text[i - 1])));
    if (!starts_number) {
      i = s.next(i);
      continue;
    }
    const size_t number_end = s.number(i);
    size_t begin = s.sign_before(i);
    size_t end = s.unit(number_end);
    if (end == number_end && number_end < text.size() && S::is_gap(s.at(number_end))) {
      const size_t after_gap = s.next(number_end);
      const size_t unit_end = s.unit(after_gap);
      if (unit_end != after_gap) end = unit_end;
    }
    if (!spans.empty() && begin < spans.back().end) {  // "3 × 4": one span
      begin = spans.back().begin;
      spans.pop_back();
    }
    if (begin < i || end > number_end) spans.push_back({begin, end});
    i = std::max(end, s.next(i));
  }
  return spans;
}

}  // namespace canvas
