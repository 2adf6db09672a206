/*
 * Turns a whole token into a float, a double or an unsigned 32-bit value, or into nothing if any
 * character does not fit. For the floating types the sign is stripped and `classify` settles the
 * grammar first, so the conversion routines see only unsigned decimals. `from_chars` is tried
 * first and the C-locale functions take over when it gives no full result. The integer reader has
 * its own digit loop and range check.
 */
#include "meshdoc/numbers.h"

#include <cerrno>
#include <charconv>
#include <clocale>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <locale.h>
#include <string>

#include "common/ascii.h"

namespace mesh::parser {
namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

enum class Form { Bad, Infinity, NaN, Decimal };

// Checks the grammar; `body` is the text after the sign.
Form classify(std::string_view body) {
  if (common::ascii_iequals(body, "inf") || common::ascii_iequals(body, "infinity")) return Form::Infinity;
  if (common::ascii_iequals(body, "nan")) return Form::NaN;
  std::size_t i = 0;
  // Counts digits on both sides of the point together, so "5." and ".5" pass while "." alone is
  // refused.
  std::size_t digits = 0;
  while (i < body.size() && is_digit(body[i])) ++i, ++digits;
  if (i < body.size() && body[i] == '.') {
    ++i;
    while (i < body.size() && is_digit(body[i])) ++i, ++digits;
  }
  if (digits == 0) return Form::Bad;
  if (i < body.size() && (body[i] == 'e' || body[i] == 'E')) {
    ++i;
    if (i < body.size() && (body[i] == '+' || body[i] == '-')) ++i;
    std::size_t exp_digits = 0;
    while (i < body.size() && is_digit(body[i])) ++i, ++exp_digits;
    // An exponent mark needs at least one digit after it, so "1e" and "1e+" are refused.
    if (exp_digits == 0) return Form::Bad;
  }
  return i == body.size() ? Form::Decimal : Form::Bad;
}

// strtod/strtof under the "C" locale: correctly rounded, and past the range they give
// the infinity or the rounded subnormal where from_chars only reports the range error.
locale_t c_locale() {
  // Created once on first use and kept for the life of the process. A fixed locale keeps the point
  // as the decimal mark even if the program has set one that uses a comma.
  static const locale_t loc = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
  return loc;
}

template <class F>
std::optional<F> read_number(std::string_view token) {
  if (token.empty()) return std::nullopt;
  bool negative = false;
  std::string_view body = token;
  if (body.front() == '+' || body.front() == '-') {
    negative = body.front() == '-';
    // Only one sign is removed; in "+-1" the second one reaches `classify`, which finds no digits
    // and refuses it.
    body.remove_prefix(1);
  }
  switch (classify(body)) {
    case Form::Bad:
      return std::nullopt;
    case Form::Infinity:
      return negative ? -std::numeric_limits<F>::infinity() : std::numeric_limits<F>::infinity();
    case Form::NaN:
      return negative ? -std::numeric_limits<F>::quiet_NaN() : std::numeric_limits<F>::quiet_NaN();
    case Form::Decimal:
      break;
  }
  F value{};
  const auto res = std::from_chars(body.data(), body.data() + body.size(), value, std::chars_format::general);
  if (res.ec == std::errc() && res.ptr == body.data() + body.size()) return negative ? -value : value;
  // Reached for values such as "1e39" read as float, where `strtof_l` returns infinity. The copy
  // is needed because a string view need not end in a null character, which these functions
  // require.
  const std::string copy(body);
  if constexpr (std::is_same_v<F, float>) {
    value = strtof_l(copy.c_str(), nullptr, c_locale());
  } else {
    value = strtod_l(copy.c_str(), nullptr, c_locale());
  }
  // The sign is put back last, so "-0" gives a negative zero.
  return negative ? -value : value;
}

}  // namespace

std::optional<float> read_f32(std::string_view token) { return read_number<float>(token); }
std::optional<double> read_f64(std::string_view token) { return read_number<double>(token); }

std::optional<uint32_t> read_u32(std::string_view token) {
  if (!token.empty() && token.front() == '+') token.remove_prefix(1);
  if (token.empty()) return std::nullopt;
  uint64_t value = 0;
  for (char c : token) {
    if (!is_digit(c)) return std::nullopt;
    value = value * 10 + static_cast<uint64_t>(c - '0');
    // Checking after every digit keeps the 64-bit sum from wrapping: the largest value carried on
    // is 4294967295, and ten times that plus 9 still fits. Leading zeros are therefore harmless at
    // any length.
    if (value > std::numeric_limits<uint32_t>::max()) return std::nullopt;
  }
  return static_cast<uint32_t>(value);
}

}  // namespace mesh::parser
