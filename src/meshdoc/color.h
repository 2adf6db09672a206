#pragma once
// An 8-bit RGBA colour, its parser from names and hexadecimal digits, its text form and
// the conversion from linear light.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <variant>

#include "dataformat/error.h"

namespace colorparse {

class ColorParsingError {
 public:
  struct InvalidHexCharacter {
    char32_t character = 0;  // a byte value, 0..255
  };
  struct InvalidLength {
    std::size_t length = 0;
  };

  explicit ColorParsingError(std::variant<InvalidHexCharacter, InvalidLength> v) : v_(v) {}
  const std::variant<InvalidHexCharacter, InvalidLength>& variant() const { return v_; }
  // "Invalid hex character '{}'" or "Invalid length {} - expected 1, 2, 3, 4, 6 or 8".
  std::string to_string() const;
  friend bool operator==(const ColorParsingError& a, const ColorParsingError& b) {
    if (a.v_.index() != b.v_.index()) return false;
    if (const auto* h = std::get_if<InvalidHexCharacter>(&a.v_)) {
      return h->character == std::get<InvalidHexCharacter>(b.v_).character;
    }
    return std::get<InvalidLength>(a.v_).length == std::get<InvalidLength>(b.v_).length;
  }

 private:
  std::variant<InvalidHexCharacter, InvalidLength> v_;
};

struct Color {
  uint8_t r = 0;
  uint8_t g = 0;
  uint8_t b = 0;
  uint8_t a = 255;

  // A name (ASCII case ignored) or 1, 2, 3, 4, 6 or 8 hexadecimal digits.
  static datafile::Result<Color, ColorParsingError> from_str(std::string_view text);
  // Linear red, green, blue and alpha in 0..1 to sRGB bytes.
  static Color from_linear(std::array<float, 4> components);
  // "rrggbb", plus "aa" when alpha is not 255.
  std::string to_string() const;

  friend bool operator==(const Color&, const Color&) = default;
};

// Two hexadecimal digit bytes to one byte; reports the first that is no digit.
datafile::Result<uint8_t, ColorParsingError> component_from_bytes(char high, char low);

}  // namespace colorparse
