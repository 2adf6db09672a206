#pragma once
// Control hints: one binding glyph (a key cap or a drawn gamepad button, stick or d-pad),
// the hint strip along the bottom of the menu screens and the controls card.

#include <cstdint>
#include <span>
#include <string_view>

#include "ui/kit.h"

namespace canvas {
class Canvas;
}

namespace ui::controls {

// Gamepad glyphs.
enum Pad : uint8_t {
  A = 0, B = 1, X = 2, Y = 3, LT = 4, RT = 5, LB = 6, RB = 7,
  LeftStick = 8, RightStick = 9, DPad = 10, Start = 11, Select = 12,
};

struct Binding {
  std::string_view key;  // the key cap's text
  uint8_t pad = A;
};

struct Hint {
  Binding binding;
  std::string_view label;
};

struct CardRow {
  bool header = false;
  bool done = false;
  std::string_view label;
  Binding binding{};  // ignored for headers
};

// The glyph's width factor (width = factor x size); 1.6 for an unknown glyph.
float pad_factor(uint8_t pad);
float width(canvas::Canvas& canvas, const kit::Frame& frame, const Binding& b, float size);
// Draws the glyph centred at c; returns its width.
float draw(canvas::Canvas& canvas, const kit::Frame& frame, kit::Point c, const Binding& b,
           float size, uint32_t accent);
void hint_strip(canvas::Canvas& canvas, const kit::Frame& frame, std::span<const Hint> hints);
void card(canvas::Canvas& canvas, const kit::Frame& frame, const kit::Rect& r,
          std::span<const CardRow> rows, uint32_t accent);
float card_height(std::span<const CardRow> rows);

// The hint strips of the menu screens.
std::span<const Hint> title_hints();
std::span<const Hint> list_hints();  // chapters and hangar
std::span<const Hint> settings_hints();
std::span<const Hint> credits_hints();
std::span<const Hint> results_hints();
std::span<const Hint> ending_hints();

}  // namespace ui::controls
