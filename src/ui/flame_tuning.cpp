// The flame-tuning panel: drawn over the frame while the tuning menu is open, and the
// mouse presses and drags it turns into rows and fractions for the menu.
#include "ui/flame_tuning.h"

#include <algorithm>
#include <string_view>

#include "canvas/canvas.h"
#include "ui/theme.h"
#include "ui/ui.h"

namespace ui {

using namespace theme;
using fx::tuning::Row;
using flame_tuning::Layout;

namespace {

// Draws the flame-tuning panel and turns mouse presses and drags on it into calls to fx::tuning,
// which holds the settings and the selected row. Drawing, pressing and dragging each build a fresh
// Layout from the window size, so hit tests match the drawn rows without any stored geometry.
// Layout numbers are virtual units: drawing scales the canvas up, while input divides window
// pixels by the same scale. The labels are indexed by Row, so their order has to follow that enum.
constexpr std::string_view kLabels[] = {"Strands",   "Strand length", "Strand offset", "Segments",
                                        "Stability", "Motion speed",  "Reset",         "Save"};
constexpr std::string_view kHelp[] = {"W S / D-pad select   A D / D-pad change",
                                      "Shift coarse   Enter / South on Reset, Save",
                                      "Esc / East close   F3 or Select toggles"};

bool contains(const kit::Rect& r, float x, float y) {
  return x >= r.x && x <= r.x + r.w && y >= r.y && y <= r.y + r.h;
}

}  // namespace

namespace flame_tuning {

// Stacks the rows downwards with gaps of 8. A value row is 56 high to fit a bar under its label
// and an action row is 48, so the second row starts at 172 + 56 + 8 = 236.
std::optional<Layout> Layout::make(std::array<float, 2> window) {
  const float w = window[0], h = window[1];
  // The negated comparisons turn away a NaN size as well as a small one.
  if (!(w >= 1) || !(h >= 1)) return std::nullopt;
  Layout layout;
  layout.scale = virtual_scale(w, h);
  float top = 172;
  for (std::size_t i = 0; i < fx::tuning::kRows; ++i) {
    const auto row = static_cast<Row>(i);
    const float height = fx::tuning::is_value(row) ? 56 : 48;
    layout.rows[i] = {row, {58, top, 540, height}};
    top += height + 8;
  }
  return layout;
}

// The bar sits 22 in from each side of its row. For a row 540 wide at x 58 and a scale of 2,
// window x 656 becomes 328, and (328 - 80) / 496 gives 0.5. Positions past either end hold at 0 or
// 1.
float Layout::ratio(const kit::Rect& rect, float x) const {
  return std::clamp((x / scale - (rect.x + 22)) / (rect.w - 44), 0.0f, 1.0f);
}

}  // namespace flame_tuning

void Ui::draw_flame_tuning(canvas::Canvas& canvas, std::array<float, 2> size) {
  const std::optional<fx::tuning::Panel> panel = fx::tuning::panel();
  if (!panel) return;
  const std::optional<Layout> layout = Layout::make(size);
  if (!layout) return;
  const float s = layout->scale;
  kit::Frame frame;
  frame.fonts = fonts;
  frame.width = size[0] / s;
  frame.height = size[1] / s;
  frame.clock = clock;
  frame.screen_time = screen_time;
  frame.cursor_time = cursor_time;
  frame.pad_glyphs = false;
  canvas.save();
  canvas.scale(s, s);

  kit::panel(canvas, frame, layout->panel, kit::style(kit::PanelKind::Dim));
  frame.text(canvas, {80, 146}, "FLAME", {40, GOLD, kit::Left, kit::Loud});
  if (!panel->toast.empty()) frame.text(canvas, {576, 146}, panel->toast, {20, GREEN, kit::Right, kit::Regular});

  for (const auto& [row, r] : layout->rows) {
    const bool selected = row == panel->selected;
    const bool value = fx::tuning::is_value(row);
    if (selected) {
      kit::panel(canvas, frame, r, kit::style(kit::PanelKind::Focused));
    } else if (!value) {
      // Action rows keep a plate when idle so they read as buttons; an unselected value row shows
      // just its label, value and bar.
      kit::panel(canvas, frame, r, kit::style(kit::PanelKind::Idle));
    }
    const uint32_t ink = selected ? INK : CREAM;
    const std::string_view label = kLabels[static_cast<std::size_t>(row)];
    if (value) {
      frame.text(canvas, {r.x + 22, r.y + 20}, label, {26, ink, kit::Left, kit::Loud});
      frame.text(canvas, {r.x + r.w - 22, r.y + 20}, fx::tuning::value_text(row, panel->settings),
                 {26, ink, kit::Right, kit::Loud});
      kit::bar(canvas, {r.x + 22, r.y + 34, r.w - 44, 16}, fx::tuning::ratio(row, panel->settings),
               selected ? CREAM : GOLD);
    } else {
      frame.text(canvas, {r.x + 22, r.y + r.h / 2 + 1}, label, {26, ink, kit::Left, kit::Loud});
    }
  }
  const kit::TextStyle help{20, DUSK, kit::Left, kit::Regular};
  for (std::size_t i = 0; i < std::size(kHelp); ++i) frame.text(canvas, {80, layout->help[i]}, kHelp[i], help);
  canvas.restore();
}

// Returns true when the panel takes the press, which includes its title and the gaps between rows,
// where no setting changes. The rows lie 8 apart, so at most one can match.
bool Ui::flame_tuning_press(std::array<float, 2> position, std::array<float, 2> window) {
  if (!fx::tuning::is_open()) return false;
  const std::optional<Layout> layout = Layout::make(window);
  if (!layout) return false;
  const float px = position[0] / layout->scale, py = position[1] / layout->scale;
  for (const auto& [row, r] : layout->rows) {
    if (!contains(r, px, py)) continue;
    fx::tuning::press(row, std::clamp((px - (r.x + 22)) / (r.w - 44), 0.0f, 1.0f));
    return true;
  }
  return contains(layout->panel, px, py);
}

void Ui::flame_tuning_drag(float x, std::array<float, 2> window) {
  const std::optional<Layout> layout = Layout::make(window);
  if (!layout) return;
  const std::optional<fx::tuning::Panel> panel = fx::tuning::panel();
  if (!panel) return;
  // Row values serve as indexes because Layout::make stores row i at index i. Taking the selected
  // row, not the one under the pointer, keeps a drag on its bar when the pointer strays up or
  // down.
  const auto& [row, r] = layout->rows[static_cast<std::size_t>(panel->selected)];
  fx::tuning::drag(layout->ratio(r, x));
}

}  // namespace ui
