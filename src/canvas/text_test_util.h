#pragma once
// Test support for the text code: the project's font files and the test faces, and a
// canvas over the void renderer with both Rubik faces registered.

#include <cstdint>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "canvas/canvas.h"
#include "canvas/text_context.h"
#include "canvas/void_renderer.h"

namespace canvas::testing {

// A file of the source tree; one that cannot be read fails the test and gives no bytes.
inline std::vector<uint8_t> read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) ADD_FAILURE() << "cannot read " << path;
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}
inline std::vector<uint8_t> variable_face() { return read_file(DOVR_SOURCE_DIR "/assets/fonts/Rubik-Variable-latin.ttf"); }
inline std::vector<uint8_t> bold_face() { return read_file(DOVR_SOURCE_DIR "/assets/fonts/Rubik-ExtraBold.ttf"); }
// Made by testdata/make_color_face.py: glyphs 1 'A' (PNG strikes at 20 and 40 ppem),
// 2 'B' (a strike of another format), 3 'C' (outline only), 4 'D' (oversized PNG header),
// 5 'E' and 6 'F' (bars 500 and 501 units wide, 100 high).
inline std::vector<uint8_t> color_face() { return read_file(DOVR_TEST_SOURCE_DIR "/testdata/color-face.ttf"); }
// Made by the same script: 1 'A' as above in sbix; CBDT strikes at 24 and 48 ppem for
// 2 'G' (blue), 3 'H' (oversized PNG header), 4 'I' (green, half high), 5 to 8 'J' to 'M'
// (index formats 2, 4 and 5); 9 'C' outline only. All but .notdef have the square outline.
inline std::vector<uint8_t> cbdt_face() { return read_file(DOVR_TEST_SOURCE_DIR "/testdata/color-face-cbdt.ttf"); }

// The glyph the face shapes the character to.
inline uint16_t glyph_of(const std::vector<uint8_t>& face, std::string_view character) {
  TextContext context;
  const FontId id = context.add_font_mem(face).value();
  const FontId fonts[] = {id};
  const TextMetrics m =
      textlayout::shape(0, 0, context, TextSettings::make(fonts, 16), character, std::nullopt).value();
  return m.glyphs.empty() ? 0 : m.glyphs[0].glyph_id;
}

// The canvas over the void renderer with the variable face then the extra-bold face.
struct TextCanvas {
  Canvas canvas = Canvas::make(std::make_unique<Void>()).value();
  FontId regular = canvas.add_font_mem(variable_face()).value();
  FontId bold = canvas.add_font_mem(bold_face()).value();

  TextCanvas() { canvas.set_size(1920, 1080, 1.0f); }

  TextContext& context() { return *canvas.text_context(); }
  Void& renderer() { return static_cast<Void&>(canvas.renderer()); }
  TextSettings settings(float size) const {
    const FontId fonts[] = {regular, bold};
    return TextSettings::make(fonts, size);
  }
};

}  // namespace canvas::testing
