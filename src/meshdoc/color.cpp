/*
 * Turns colour text into four bytes and back, and encodes linear light as sRGB bytes. Parsing
 * tries the names first, then the length, then each digit, and only after that converts; the
 * conversion helpers do no checking of their own and rely on that order. Errors carry the
 * offending byte or length and are put into words on request.
 */
#include "meshdoc/color.h"

#include <cmath>

#include <fmt/format.h>

#include "common/ascii.h"

namespace colorparse {
namespace {

struct NamedColor {
  std::string_view name;
  Color color;
};
// No name consists of hexadecimal digits alone, so trying names first hides no digit form.
constexpr NamedColor kNames[] = {
    {"black", {0, 0, 0, 255}},     {"red", {255, 0, 0, 255}},       {"green", {0, 255, 0, 255}},
    {"blue", {0, 0, 255, 255}},    {"cyan", {0, 255, 255, 255}},    {"magenta", {255, 0, 255, 255}},
    {"yellow", {255, 255, 0, 255}}, {"white", {255, 255, 255, 255}},
};

int digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

ColorParsingError bad_char(char c) {
  // Going through unsigned char keeps bytes from 0x80 up in 128..255 where char is signed; a
  // direct cast would extend the sign.
  return ColorParsingError(ColorParsingError::InvalidHexCharacter{static_cast<char32_t>(static_cast<unsigned char>(c))});
}

// The digits of the text checked left to right.
datafile::Result<void, ColorParsingError> check_digits(std::string_view text) {
  for (char c : text) {
    if (digit(c) < 0) return bad_char(c);
  }
  return {};
}

// Multiplying by 17 repeats the digit: `a` is 10, and 170 is 0xaa.
uint8_t nibble17(char c) { return static_cast<uint8_t>(digit(c) * 17); }
uint8_t pair(char h, char l) { return static_cast<uint8_t>(digit(h) * 16 + digit(l)); }

uint8_t to_byte(float v) {
  // Clamped (NaN kept), scaled, rounded half away from zero; NaN ends at 255.
  float c = v;
  if (c < 0.0f) c = 0.0f;
  if (c > 1.0f) c = 1.0f;
  const float rounded = std::round(c * 255.0f);
  // Finds the first byte not below the rounded value: 0.5 gives 127.5, which rounds to 128. NaN
  // fails each comparison and so reaches the end.
  for (int b = 0; b <= 254; ++b) {
    if (rounded <= static_cast<float>(b)) return static_cast<uint8_t>(b);
  }
  return 255;
}

}  // namespace

std::string ColorParsingError::to_string() const {
  if (const auto* h = std::get_if<InvalidHexCharacter>(&v_)) {
    std::string ch;
    const char32_t c = h->character;
    if (c < 0x80) {
      ch += static_cast<char>(c);
    } else {
      // Values from 0x80 to 0xFF take two bytes in UTF-8; 0xC3 becomes C3 83.
      ch += static_cast<char>(0xC0 | (c >> 6));
      ch += static_cast<char>(0x80 | (c & 0x3F));
    }
    return fmt::format("Invalid hex character '{}'", ch);
  }
  return fmt::format("Invalid length {} - expected 1, 2, 3, 4, 6 or 8", std::get<InvalidLength>(v_).length);
}

datafile::Result<Color, ColorParsingError> Color::from_str(std::string_view text) {
  for (const NamedColor& n : kNames) {
    if (common::ascii_iequals(text, n.name)) return n.color;
  }
  const std::size_t n = text.size();
  if (n != 1 && n != 2 && n != 3 && n != 4 && n != 6 && n != 8) {
    return ColorParsingError(ColorParsingError::InvalidLength{n});
  }
  // Has to come before the switch, since a bad digit counts as -1 and would be turned into a byte
  // without notice.
  if (auto r = check_digits(text); !r) return std::move(r).error();
  switch (n) {
    case 1: {
      const uint8_t v = nibble17(text[0]);
      return Color{v, v, v, 255};
    }
    case 2: {
      const uint8_t v = pair(text[0], text[1]);
      return Color{v, v, v, 255};
    }
    case 3:
      return Color{nibble17(text[0]), nibble17(text[1]), nibble17(text[2]), 255};
    case 4:
      return Color{nibble17(text[0]), nibble17(text[1]), nibble17(text[2]), nibble17(text[3])};
    case 6:
      return Color{pair(text[0], text[1]), pair(text[2], text[3]), pair(text[4], text[5]), 255};
    default:
      return Color{pair(text[0], text[1]), pair(text[2], text[3]), pair(text[4], text[5]), pair(text[6], text[7])};
  }
}

Color Color::from_linear(std::array<float, 4> c) {
  auto encode = [](float v) {
    // Negative input takes this branch too and is clamped to 0 later; pow would give NaN, which
    // ends as 255.
    if (v <= 0.0031308f) return 12.92f * v;
    return std::fma(1.055f, std::pow(v, 0.41666666f), -0.055f);
  };
  // Alpha is not light, so it is scaled without the curve.
  return Color{to_byte(encode(c[0])), to_byte(encode(c[1])), to_byte(encode(c[2])), to_byte(c[3])};
}

std::string Color::to_string() const {
  // Six digits parse with alpha 255, so the shorter form reads back as the same colour.
  if (a == 255) return fmt::format("{:02x}{:02x}{:02x}", r, g, b);
  return fmt::format("{:02x}{:02x}{:02x}{:02x}", r, g, b, a);
}

datafile::Result<uint8_t, ColorParsingError> component_from_bytes(char high, char low) {
  if (digit(high) < 0) return bad_char(high);
  if (digit(low) < 0) return bad_char(low);
  return pair(high, low);
}

}  // namespace colorparse
