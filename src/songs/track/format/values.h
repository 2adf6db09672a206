#pragma once
// The value readers every block parser shares: numbers, ratios, whole numbers, switches,
// the token stream of one line, directive splitting and quoted text.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "songs/track/format/error.h"

namespace track::format {

// Unicode white space, as the data-file format defines it.
std::string_view trim(std::string_view s);
// Bytes of the white-space character at s[i], or 0.
std::size_t white_space_at(std::string_view s, std::size_t i);
// The text up to the first white-space character and the trimmed rest.
struct Split {
  std::string_view head;
  std::string_view rest;
};
Split split_first_word(std::string_view s);
// Whether any character of the text is white space.
bool has_white_space(std::string_view s);

// The white-space separated tokens of one line, read front to back.
class Tokens {
 public:
  explicit Tokens(std::string_view text) : text_(text) {}
  std::optional<std::string_view> next();
  std::optional<std::string_view> peek() const;
  bool empty() const { return !peek(); }

 private:
  std::string_view text_;
  std::size_t pos_ = 0;
};

// The decimal text form of a float: optional sign, digits with an optional point, an
// optional exponent; "inf", "infinity" and "nan" in any case. Nothing else.
std::optional<float> read_float(std::string_view text);
// Optional '+' and decimal digits, at most `max`.
std::optional<std::uint64_t> read_unsigned(std::string_view text, std::uint64_t max);

Result<float> parse_float(std::string_view text, std::size_t line, std::string_view what);
Result<float> parse_next_float(Tokens& tokens, std::size_t line, std::string_view what);
Result<float> parse_ratio(std::string_view text, std::size_t line);
Result<std::uint32_t> parse_positive(std::string_view text, std::size_t line, std::string_view what);
Result<bool> parse_bool(std::string_view text, std::size_t line, std::string_view what);

// The texts of the '@' directives of one line, without their '@', trimmed.
std::vector<std::string_view> split_directives(std::string_view line);

// '<a>..<b>': both halves read as numbers with their labels; no ".." fails with
// `missing_dots`.
Result<std::pair<float, float>> parse_float_range(std::string_view text, std::size_t line,
                                                  std::string_view missing_dots, std::string_view low_label,
                                                  std::string_view high_label);

// The text in single quotes, as messages quote it.
std::string quoted(std::string_view text);
// "invalid number for {what}: '{text}'".
ParseError invalid_number(std::size_t line, std::string_view what, std::string_view text);

}  // namespace track::format

namespace track::format::clips {

// The quoted text that begins with `first` (its opening quote already removed) and runs
// on through the next tokens up to a token ending in '"'.
Result<std::string> read_quoted(std::string_view first, Tokens& tokens, std::size_t line);

}  // namespace track::format::clips
