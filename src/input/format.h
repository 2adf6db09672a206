#pragma once
// Helpers of the text form of sources.

#include <cstddef>
#include <iosfwd>
#include <string>
#include <string_view>
#include <utility>

#include "input/result.h"

namespace bindkit {

// An element of a source's text that did not parse.
struct ParseSourceError {
  std::string element;

  explicit ParseSourceError(std::string element) : element(std::move(element)) {}
  std::string message() const;  // not a device element: `element`
  friend bool operator==(const ParseSourceError&, const ParseSourceError&) = default;
};
std::ostream& operator<<(std::ostream& out, const ParseSourceError& error);

namespace format {

// A decimal index: digits only, optionally after one "+", not empty, within std::size_t.
// Anything else fails with an error naming `element`.
Result<std::size_t, ParseSourceError> parse_index(std::string_view text, std::string_view element);

}  // namespace format
}  // namespace bindkit
