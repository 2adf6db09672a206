/*
 * Turns the decimal digits in a source's text into an index, or into an error that carries the
 * surrounding element for its message.
 */
#include "input/format.h"

#include <limits>
#include <ostream>

namespace bindkit {

std::string ParseSourceError::message() const { return "not a device element: `" + element + "`"; }

std::ostream& operator<<(std::ostream& out, const ParseSourceError& error) { return out << error.message(); }

namespace format {

Result<std::size_t, ParseSourceError> parse_index(std::string_view text, std::string_view element) {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  // Tested after the sign is removed, so a lone "+" fails too.
  if (text.empty()) return ParseSourceError(std::string(element));
  constexpr std::size_t kMax = std::numeric_limits<std::size_t>::max();
  std::size_t value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return ParseSourceError(std::string(element));
    const std::size_t digit = static_cast<std::size_t>(c - '0');
    // Checked before multiplying, as the product could wrap. With a 64-bit size_t,
    // 1844674407370955161 can still take a 5, but for a 6 the limit drops to 1844674407370955160
    // and the text fails.
    if (value > (kMax - digit) / 10) return ParseSourceError(std::string(element));
    value = value * 10 + digit;
  }
  return value;
}

}  // namespace format
}  // namespace bindkit
