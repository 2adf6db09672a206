/*
 * Draws control hints either as key caps or as gamepad glyphs, depending on frame.pad_glyphs. draw
 * picks the shape for one binding, and width gives the space it takes, so that hint_strip can
 * measure a whole row before placing it. card stacks rows downwards with fixed steps, which
 * card_height adds up for the caller. Glyph sizes scale from one size value, with the width
 * factors kept in kGlyphs.
 */
#include "ui/controls.h"

#include <algorithm>
#include <array>

#include "canvas/canvas.h"
#include "ui/theme.h"

namespace ui::controls {

using kit::Point;
using theme::CREAM;
using theme::INK;

namespace {

struct Glyph {
  std::string_view label;
  float factor;
};

// Indexed by Pad, so the order must follow that enum. The d-pad's label is empty because its glyph
// is a plain cross without text.
constexpr std::array<Glyph, 13> kGlyphs{{
    {"A", 1.6f}, {"B", 1.6f}, {"X", 1.6f}, {"Y", 1.6f}, {"LT", 2.5f}, {"RT", 2.5f},
    {"LB", 2.5f}, {"RB", 2.5f}, {"L", 1.6f}, {"R", 1.6f}, {"", 1.6f}, {"START", 3.4f},
    {"SELECT", 4.2f},
}};

constexpr float kShadow = 2.5f;

kit::TextStyle label_style(float size, uint32_t color) { return {size, color, kit::Centre, kit::Loud}; }

// Valid only for A, B, X and Y, since kColors has four entries; draw guarantees this by testing
// pad <= Y first. The radius of 0.8 a gives a diameter of 1.6 a, the factor in kGlyphs.
void face_button(canvas::Canvas& canvas, const kit::Frame& frame, Point c, uint8_t pad, float a) {
  static constexpr uint32_t kColors[] = {theme::rgb(76, 190, 90), theme::rgb(240, 52, 60),
                                         theme::rgb(60, 130, 240), theme::rgb(255, 196, 58)};
  const float m = 0.8f * a;
  kit::circle(canvas, {c.x + kShadow, c.y + kShadow}, m, theme::color(INK));
  kit::circle(canvas, c, m, theme::color(kColors[pad]));
  canvas::Path ring;
  ring.ellipse({c.x, c.y}, {m, m});
  kit::stroke(canvas, ring, INK, 2.0f);
  frame.text(canvas, {c.x, c.y + 1}, kGlyphs[pad].label, label_style(0.95f * a, pad == Y ? INK : CREAM));
}

void stick(canvas::Canvas& canvas, const kit::Frame& frame, Point c, uint8_t pad, float a) {
  const float m = 0.8f * a;
  kit::circle(canvas, {c.x + kShadow, c.y + kShadow}, m, theme::color(INK));
  kit::circle(canvas, c, m, theme::color(theme::PLUM));
  canvas::Path outer, inner;
  outer.ellipse({c.x, c.y}, {m, m});
  inner.ellipse({c.x, c.y}, {0.62f * m, 0.62f * m});
  kit::stroke(canvas, outer, CREAM, 2.5f);
  kit::stroke(canvas, inner, theme::DUSK, 1.5f);
  frame.text(canvas, {c.x, c.y + 1}, kGlyphs[pad].label, label_style(0.85f * a, CREAM));
}

// Outline of a plus sign, its twelve corners listed in order around the shape so that the polygon
// does not cross itself. For a = 20 the arms reach 16.32 from the centre and are 13.44 wide.
canvas::Path cross(Point c, float a) {
  const float m = 1.02f * 0.8f * a, f = 0.42f * 0.8f * a;
  const Point corners[] = {{-f, -m}, {f, -m}, {f, -f}, {m, -f}, {m, f},   {f, f},
                           {f, m},   {-f, m}, {-f, f}, {-m, f}, {-m, -f}, {-f, -f}};
  Point points[12];
  for (int i = 0; i < 12; ++i) points[i] = {c.x + corners[i].x, c.y + corners[i].y};
  return kit::polygon(points);
}

void dpad(canvas::Canvas& canvas, Point c, float a) {
  kit::fill_path(canvas, cross({c.x + kShadow, c.y + kShadow}, a), theme::color(INK));
  const canvas::Path body = cross(c, a);
  kit::fill_path(canvas, body, theme::color(CREAM));
  kit::stroke(canvas, body, INK, 2.0f);
}

// Takes its width from the table, so LT at size 20 is 50 wide and 26 high. Start and Select use
// smaller text for their longer labels.
void pill(canvas::Canvas& canvas, const kit::Frame& frame, Point c, uint8_t pad, float a) {
  const float w = kGlyphs[pad].factor * a, h = 1.3f * a;
  kit::fill_path(canvas, kit::capsule({c.x - w / 2 + kShadow, c.y - h / 2 + kShadow, w, h}),
                 theme::color(INK));
  const canvas::Path body = kit::capsule({c.x - w / 2, c.y - h / 2, w, h});
  kit::fill_path(canvas, body, theme::color(CREAM));
  kit::stroke(canvas, body, INK, 2.0f);
  const float size = pad == Start || pad == Select ? 0.58f * a : 0.78f * a;
  frame.text(canvas, {c.x, c.y + 1}, kGlyphs[pad].label, label_style(size, INK));
}

constexpr Hint kTitle[] = {{{"W / S", DPad}, "Move"}, {{"Enter", A}, "Select"}, {{"Esc", B}, "Quit"}};
constexpr Hint kList[] = {{{"W / S", DPad}, "Move"}, {{"Enter", A}, "Select"}, {{"Esc", B}, "Back"}};
constexpr Hint kSettings[] = {{{"W / S", DPad}, "Move"},
                              {{"A / D", DPad}, "Adjust"},
                              {{"Enter", A}, "Select"},
                              {{"Esc", B}, "Back"}};
constexpr Hint kCredits[] = {{{"Esc", B}, "Back"}};
constexpr Hint kResults[] = {{{"W / S", DPad}, "Move"}, {{"Enter", A}, "Select"}};
constexpr Hint kEnding[] = {{{"Esc", B}, "Free roam"}};

// Card glyph size and the label styles of its rows.
constexpr float kCardGlyph = 19.95f;

}  // namespace

float pad_factor(uint8_t pad) { return pad < kGlyphs.size() ? kGlyphs[pad].factor : 1.6f; }

float width(canvas::Canvas& canvas, const kit::Frame& frame, const Binding& b, float a) {
  if (frame.pad_glyphs) return pad_factor(b.pad) * a;
  // A key cap grows with its text but never gets narrower than 1.6 a. At size 21 the minimum is
  // 33.6, and text wider than 14.7 starts to stretch it.
  return std::max(1.6f * a, 0.9f * a + frame.measure(canvas, b.key, label_style(a, CREAM)));
}

float draw(canvas::Canvas& canvas, const kit::Frame& frame, Point c, const Binding& b, float a,
           uint32_t accent) {
  if (!frame.pad_glyphs) return kit::keycap(canvas, frame, c, b.key, a, accent);
  // An unknown pad value is drawn as A. Its factor is 1.6, the same as pad_factor's fallback, so
  // measured and drawn widths agree.
  const uint8_t pad = b.pad < kGlyphs.size() ? b.pad : uint8_t{A};
  if (pad <= Y) {
    face_button(canvas, frame, c, pad, a);
  } else if (pad == LeftStick || pad == RightStick) {
    stick(canvas, frame, c, pad, a);
  } else if (pad == DPad) {
    dpad(canvas, c, a);
  } else {
    pill(canvas, frame, c, pad, a);
  }
  return kGlyphs[pad].factor * a;
}

void hint_strip(canvas::Canvas& canvas, const kit::Frame& frame, std::span<const Hint> hints) {
  const float w = frame.width, h = frame.height;
  kit::fill_rect(canvas, {0, h - 50, w, 50}, theme::with_byte(INK, 239));
  kit::hazard(canvas, {0, h - 56, w, 6}, theme::SKY);
  constexpr float kSize = 21.0f, kGap = 33.6f, kLabelGap = 10.5f;
  const kit::TextStyle style{kSize, theme::SAND, kit::Left, kit::Loud};
  float total = 0;
  // Holds up to eight hints; further ones are neither measured nor drawn. Widths are stored in the
  // first pass because centring needs the total before anything is placed.
  std::array<float, 8> glyphs{}, totals{};
  const std::size_t n = std::min(hints.size(), glyphs.size());
  for (std::size_t i = 0; i < n; ++i) {
    glyphs[i] = width(canvas, frame, hints[i].binding, kSize);
    totals[i] = glyphs[i] + kLabelGap + frame.measure(canvas, hints[i].label, style);
    total += totals[i];
  }
  // Has to come before the next line, where n - 1 would wrap around to a huge unsigned value. The
  // empty bar is already drawn by then.
  if (n == 0) return;
  // There is one gap fewer than there are hints. Totals of 100, 120 and 80 with two gaps make
  // 367.2, so a 1280 wide frame starts at 456.4.
  float x = (w - (total + kGap * static_cast<float>(n - 1))) / 2;
  for (std::size_t i = 0; i < n; ++i) {
    // draw expects a centre, hence the half width added to the left edge x.
    draw(canvas, frame, {x + glyphs[i] / 2, h - 25}, hints[i].binding, kSize, theme::SKY);
    frame.text(canvas, {x + glyphs[i] + kLabelGap, h - 25}, hints[i].label, style);
    x += totals[i] + kGap;
  }
}

void card(canvas::Canvas& canvas, const kit::Frame& frame, const kit::Rect& r,
          std::span<const CardRow> rows, uint32_t accent) {
  kit::panel(canvas, frame, r, kit::style(kit::PanelKind::Accent, accent));
  // y is the top of the current row. Headers advance it by 44 and other rows by 46, and
  // card_height must use the same steps.
  float y = r.y + 26;
  for (const CardRow& row : rows) {
    if (row.header) {
      frame.text(canvas, {r.x + 26, y + 25.52f}, row.label, {17.85f, theme::GOLD, kit::Left, kit::Loud});
      kit::fill_rect(canvas, {r.x + 26, y + 40, r.w - 52, 2}, theme::with_byte(CREAM, 51));
      y += 44;
      continue;
    }
    // Same formula as width at the card's glyph size. It is needed before drawing because the
    // glyph is aligned by its right edge, 26 inside the card.
    const float g = frame.pad_glyphs
                        ? pad_factor(row.binding.pad) * kCardGlyph
                        : std::max(0.9f * kCardGlyph + frame.measure(canvas, row.binding.key,
                                                                     label_style(kCardGlyph, CREAM)),
                                   1.6f * kCardGlyph);
    draw(canvas, frame, {r.x + r.w - 26 - g / 2, y + 23}, row.binding, kCardGlyph, theme::SKY);
    frame.text(canvas, {r.x + 26, y + 24}, row.label,
               {23.92f, row.done ? theme::GREEN : CREAM, kit::Left, kit::Loud});
    if (row.done) {
      // x0 is the left edge of the glyph, so the tick, spanning x0 - 40 to x0 - 18, stays clear of
      // it however wide the key cap is.
      const float x0 = r.x + r.w - 26 - g, y0 = y + 23;
      const Point tick[] = {{x0 - 40, y0},     {x0 - 32, y0 + 8}, {x0 - 18, y0 - 8},
                            {x0 - 22, y0 - 10}, {x0 - 32, y0 + 2}, {x0 - 36, y0 - 3}};
      kit::fill_polygon(canvas, tick, theme::color(theme::GREEN));
    }
    y += 46;
  }
}

float card_height(std::span<const CardRow> rows) {
  // 44 is the 26 above the first row plus 18 left below the last. One header and three rows give
  // 44 + 44 + 138 = 226.
  float h = 44;
  for (const CardRow& row : rows) h += row.header ? 44 : 46;
  return h;
}

// These spans point at constants with static storage, so callers can keep them without copying.
std::span<const Hint> title_hints() { return kTitle; }
std::span<const Hint> list_hints() { return kList; }
std::span<const Hint> settings_hints() { return kSettings; }
std::span<const Hint> credits_hints() { return kCredits; }
std::span<const Hint> results_hints() { return kResults; }
std::span<const Hint> ending_hints() { return kEnding; }

}  // namespace ui::controls
