/*
 * Turns pieces of one line of song text into floats, whole numbers, ratios, ranges, switches,
 * directives and quoted text. The low-level readers answer bad input with an empty optional; the
 * parse functions built on them turn that into an error with the line number and a label. Words
 * and tokens are views into the caller's text, which must outlive them. A function that takes a
 * Tokens by reference moves it forward even when it then fails, so a caller that may need the
 * token again has to peek first.
 */
#include "songs/track/format/values.h"

#include <charconv>
#include <limits>

#include "dataformat/text.h"

namespace track::format {

bool has_white_space(std::string_view s) {
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (white_space_at(s, i) > 0) return true;
  }
  return false;
}

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Only `a` is folded, and only its ASCII letters, so `lower` must be given in lower case.
bool equals_ignoring_case(std::string_view a, std::string_view lower) {
  if (a.size() != lower.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char c = a[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != lower[i]) return false;
  }
  return true;
}

// The shape check of the decimal form (no sign): digits with an optional point, at least
// one digit, then an optional exponent with digits. Reports the power of ten of the
// leading digit plus the written exponent, saturated, for out-of-range readings.
bool decimal_shape(std::string_view s, long long& magnitude) {
  std::size_t i = 0;
  std::size_t digits = 0;
  long long lead = 0;  // power of ten of the first non-zero digit
  bool seen_nonzero = false;
  long long int_digits = 0;
  while (i < s.size() && is_digit(s[i])) {
    if (!seen_nonzero && s[i] != '0') seen_nonzero = true;
    if (seen_nonzero) ++int_digits;
    ++digits;
    ++i;
  }
  // Leading zeros are not counted: "123" gives 2 and "007" gives 0.
  if (seen_nonzero) lead = int_digits - 1;
  if (i < s.size() && s[i] == '.') {
    ++i;
    long long pos = 0;
    while (i < s.size() && is_digit(s[i])) {
      ++pos;
      if (!seen_nonzero && s[i] != '0') {
        seen_nonzero = true;
        // In ".005" the first non-zero digit stands in the third place, so lead is -3.
        lead = -pos;
      }
      ++digits;
      ++i;
    }
  }
  // The point and the exponent are both optional, so this is what refuses "." and "e5".
  if (digits == 0) return false;
  long long exponent = 0;
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    ++i;
    bool negative = false;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) negative = s[i++] == '-';
    if (i >= s.size() || !is_digit(s[i])) return false;
    while (i < s.size() && is_digit(s[i])) {
      // Further digits are still consumed but no longer added, so the exponent stays below 10^10
      // and cannot overflow however long the text is.
      if (exponent < 1000000000) exponent = exponent * 10 + (s[i] - '0');
      ++i;
    }
    if (negative) exponent = -exponent;
  }
  if (i != s.size()) return false;
  // A number whose digits are all zero has no leading power; the minimum keeps it on the zero side
  // whatever exponent is written, as in "0e999".
  magnitude = seen_nonzero ? lead + exponent : std::numeric_limits<long long>::min();
  return true;
}

}  // namespace

std::string_view trim(std::string_view s) { return datafile::text::trim(s); }

std::size_t white_space_at(std::string_view s, std::size_t i) {
  // Reporting no white space at the end is what stops the skipping loop in Tokens::next.
  if (i >= s.size()) return 0;
  const auto b = static_cast<unsigned char>(s[i]);
  if (b == ' ' || (b >= 0x09 && b <= 0x0D)) return 1;
  if (b < 0x80) return 0;
  return datafile::text::white_space_at(s, i);
}

Split split_first_word(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size() && white_space_at(s, i) == 0) ++i;
  return {s.substr(0, i), trim(s.substr(i))};
}

std::optional<std::string_view> Tokens::next() {
  while (std::size_t n = white_space_at(text_, pos_)) pos_ += n;
  // Trailing white space ends here too. The position stays at the end, so later calls also return
  // nothing.
  if (pos_ >= text_.size()) return std::nullopt;
  const std::size_t start = pos_;
  while (pos_ < text_.size() && white_space_at(text_, pos_) == 0) ++pos_;
  return text_.substr(start, pos_ - start);
}

std::optional<std::string_view> Tokens::peek() const {
  // The copy moves in place of this object, so the next call to next() returns the same token.
  Tokens copy = *this;
  return copy.next();
}

std::optional<float> read_float(std::string_view text) {
  std::string_view body = text;
  bool negative = false;
  // The sign is taken off here because from_chars accepts no '+'. A second sign, as in "+-1", then
  // fails the shape check.
  if (!body.empty() && (body[0] == '+' || body[0] == '-')) {
    negative = body[0] == '-';
    body.remove_prefix(1);
  }
  if (body.empty()) return std::nullopt;
  if (equals_ignoring_case(body, "inf") || equals_ignoring_case(body, "infinity")) {
    return negative ? -std::numeric_limits<float>::infinity() : std::numeric_limits<float>::infinity();
  }
  if (equals_ignoring_case(body, "nan")) {
    return negative ? -std::numeric_limits<float>::quiet_NaN() : std::numeric_limits<float>::quiet_NaN();
  }
  long long magnitude = 0;
  // from_chars alone would also take forms such as "nan(1)", so the shape is checked first.
  if (!decimal_shape(body, magnitude)) return std::nullopt;
  float value = 0;
  const auto [end, ec] = std::from_chars(body.data(), body.data() + body.size(), value, std::chars_format::general);
  if (ec == std::errc::result_out_of_range) {
    // from_chars gives the same error for too large and too small and leaves the value unset. The
    // magnitude tells them apart: 39 for "1e39" gives infinity, -60 for "1e-60" gives zero.
    value = magnitude > 0 ? std::numeric_limits<float>::infinity() : 0.0f;
  } else if (ec != std::errc() || end != body.data() + body.size()) {
    return std::nullopt;
  }
  // Negating last keeps the sign of a zero, so "-1e-60" gives -0.
  return negative ? -value : value;
}

std::optional<std::uint64_t> read_unsigned(std::string_view text, std::uint64_t max) {
  if (!text.empty() && text[0] == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (char c : text) {
    if (!is_digit(c)) return std::nullopt;
    const auto d = static_cast<std::uint64_t>(c - '0');
    // Tested before multiplying, so the value never passes max. With max 4294967295 and value
    // 429496729, a digit 5 allows up to 429496729 and passes; a digit 6 allows only 429496728 and
    // fails.
    if (value > (max - d) / 10) return std::nullopt;
    value = value * 10 + d;
  }
  return value;
}

std::string quoted(std::string_view text) {
  std::string out = "'";
  out.append(text).append("'");
  return out;
}

ParseError invalid_number(std::size_t line, std::string_view what, std::string_view text) {
  std::string m = "invalid number for ";
  m.append(what).append(": '").append(text).append("'");
  return err(line, std::move(m));
}

Result<float> parse_float(std::string_view text, std::size_t line, std::string_view what) {
  if (auto v = read_float(text)) return *v;
  return invalid_number(line, what, text);
}

Result<float> parse_next_float(Tokens& tokens, std::size_t line, std::string_view what) {
  const auto token = tokens.next();
  if (!token) return err(line, std::string(what) + " needs a value");
  return parse_float(*token, line, what);
}

Result<float> parse_ratio(std::string_view text, std::size_t line) {
  // The first slash divides, so "1/2/3" leaves "2/3" as the denominator, which is no number.
  const std::size_t slash = text.find('/');
  if (slash == std::string_view::npos) return parse_float(text, line, "ratio");
  Result<float> num = parse_float(text.substr(0, slash), line, "ratio numerator");
  if (!num) return num;
  Result<float> den = parse_float(text.substr(slash + 1), line, "ratio denominator");
  if (!den) return den;
  // This also catches -0 and a denominator that rounds to zero, such as "1e-60". NaN is not equal
  // to zero and passes.
  if (*den == 0.0f) return err(line, "ratio has zero denominator");
  return *num / *den;
}

Result<std::pair<float, float>> parse_float_range(std::string_view text, std::size_t line,
                                                  std::string_view missing_dots, std::string_view low_label,
                                                  std::string_view high_label) {
  // The first ".." divides, so "1...5" reads as 1 and 0.5. The halves are neither trimmed nor put
  // in order.
  const std::size_t dots = text.find("..");
  if (dots == std::string_view::npos) return err(line, std::string(missing_dots));
  Result<float> low = parse_float(text.substr(0, dots), line, low_label);
  if (!low) return std::move(low).error();
  Result<float> high = parse_float(text.substr(dots + 2), line, high_label);
  if (!high) return std::move(high).error();
  return std::pair{*low, *high};
}

Result<std::uint32_t> parse_positive(std::string_view text, std::size_t line, std::string_view what) {
  const auto v = read_unsigned(text, std::numeric_limits<std::uint32_t>::max());
  if (!v || *v == 0) {
    return err(line, "invalid positive integer for " + std::string(what) + ": '" + std::string(text) + "'");
  }
  return static_cast<std::uint32_t>(*v);
}

Result<bool> parse_bool(std::string_view text, std::size_t line, std::string_view what) {
  if (text == "1" || text == "true" || text == "yes" || text == "on") return true;
  // Empty text counts as off. Words match in lower case only.
  if (text.empty() || text == "0" || text == "false" || text == "no" || text == "off") return false;
  return err(line, "invalid bool for " + std::string(what) + ": '" + std::string(text) + "'");
}

std::vector<std::string_view> split_directives(std::string_view line) {
  std::vector<std::string_view> out;
  // An '@' starts a directive only when an ASCII letter follows; any other '@' stays part of the
  // surrounding text.
  auto is_start = [&](std::size_t i) {
    if (line[i] != '@' || i + 1 >= line.size()) return false;
    const char c = line[i + 1];
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
  };
  std::size_t i = 0;
  while (i < line.size() && !is_start(i)) ++i;
  while (i < line.size()) {
    const std::size_t begin = i + 1;
    std::size_t j = begin;
    while (j < line.size() && !is_start(j)) ++j;
    const std::string_view text = trim(line.substr(begin, j - begin));
    if (!text.empty()) out.push_back(text);
    i = j;
  }
  return out;
}

}  // namespace track::format

namespace track::format::clips {

Result<std::string> read_quoted(std::string_view first, Tokens& tokens, std::size_t line) {
  std::string text(first);
  // Only a quote at the end of a token closes the text; one inside a word is kept. The empty test
  // guards back() when the opening quote stood alone. Tokens are joined by one space, whatever
  // white space divided them.
  while (text.empty() || text.back() != '"') {
    const auto token = tokens.next();
    if (!token) return err(line, "unterminated note text (missing '\"')");
    text += ' ';
    text.append(*token);
  }
  text.pop_back();
  return text;
}

}  // namespace track::format::clips
