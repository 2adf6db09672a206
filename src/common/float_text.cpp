/*
 * Turns floating-point numbers into the shortest text that reads back as the same value, in two
 * styles. One keeps a decimal point or an exponent in finite values and switches to scientific
 * form for very small or large ones; the other never uses an exponent. Both spell the non-finite
 * values alike.
 */
#include "common/float_text.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <string_view>

namespace common {
namespace {

template <class F>
std::string shortest(F v) {
  if (std::isnan(v)) return "NaN";
  if (std::isinf(v)) return v < 0 ? "-inf" : "inf";
  char buf[64];
  const F mag = std::fabs(v);
  // Zero is excluded because its magnitude is below 1e-4 yet it should read "0.0". Limiting fixed
  // form to this range also keeps its text well within the buffer.
  const bool exponent = mag != 0 && (mag < F(1e-4) || mag >= F(1e16));
  const auto res = std::to_chars(buf, buf + sizeof buf, v,
                                 exponent ? std::chars_format::scientific : std::chars_format::fixed);
  std::string text(buf, res.ptr);
  if (exponent) {
    // to_chars writes "1e-05"; keep the exponent without sign padding: "1e-5", "1e16".
    const auto e = text.find('e');
    std::string mantissa = text.substr(0, e);
    std::string exp = text.substr(e + 1);
    bool negative = false;
    if (!exp.empty() && (exp[0] == '-' || exp[0] == '+')) {
      negative = exp[0] == '-';
      exp.erase(0, 1);
    }
    // "05" becomes "5" and "16" is unchanged; the size() - 1 bound would leave one digit if all
    // were zeros.
    exp.erase(0, std::min(exp.find_first_not_of('0'), exp.size() - 1));
    return mantissa + "e" + (negative ? "-" : "") + exp;
  }
  // Fixed form writes 3 as "3", which becomes "3.0".
  if (text.find('.') == std::string::npos) text += ".0";
  return text;
}

template <class F>
void append_plain(std::string& out, F v) {
  if (std::isnan(v)) {
    out += "NaN";
    return;
  }
  if (std::isinf(v)) {
    out += v < 0 ? "-inf" : "inf";
    return;
  }
  // The shortest digits (scientific form), laid out in plain notation.
  char buf[64];
  // Scientific form stays short even for huge values; the zeros of plain notation go straight into
  // `out`, not through this buffer.
  const auto res = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific);
  const std::string_view text(buf, static_cast<std::size_t>(res.ptr - buf));
  const std::size_t e = text.find('e');
  std::string_view mantissa = text.substr(0, e);
  int exponent = 0;
  // from_chars accepts a minus sign but not a plus, so a plus is stepped over.
  std::from_chars(text.data() + e + 1 + (text[e + 1] == '+'), text.data() + text.size(), exponent);
  if (mantissa.front() == '-') {
    out += '-';
    mantissa.remove_prefix(1);
  }
  std::string digits;
  for (char c : mantissa) {
    if (c != '.') digits += c;
  }
  // The value is 0.digits times 10^(exponent + 1).
  const int point = exponent + 1;
  // For 0.00125 the digits are 125 and point is -2, giving "0." + "00" + "125". For 1200 they are
  // 12 and 4, so two zeros follow. For 12.5 they are 125 and 2, so the point falls after "12".
  if (point <= 0) {
    out += "0.";
    out.append(static_cast<std::size_t>(-point), '0');
    out += digits;
  } else if (static_cast<std::size_t>(point) >= digits.size()) {
    out += digits;
    out.append(static_cast<std::size_t>(point) - digits.size(), '0');
  } else {
    out.append(digits, 0, static_cast<std::size_t>(point));
    out += '.';
    out.append(digits, static_cast<std::size_t>(point), std::string::npos);
  }
}

}  // namespace

std::string float_text(float v) { return shortest(v); }
std::string float_text(double v) { return shortest(v); }

void append_plain_number(std::string& out, float v) { append_plain(out, v); }
void append_plain_number(std::string& out, double v) { append_plain(out, v); }
std::string plain_number_text(float v) {
  std::string out;
  append_plain(out, v);
  return out;
}
std::string plain_number_text(double v) {
  std::string out;
  append_plain(out, v);
  return out;
}

}  // namespace common
