// The pieces the menu screens share: the backdrop, the heading band, the menu column and
// its rows, the credit lines and the small text forms.
#include <algorithm>
#include <array>
#include <cmath>

#include <fmt/format.h>

#include "app/app.h"
#include "canvas/canvas.h"
#include "common/numeric.h"
#include "common/utf8.h"
#include "ui/menus.h"
#include "ui/menus_internal.h"
#include "ui/theme.h"

namespace ui::menus {

using namespace theme;

namespace {

// Builds the parts that several menu screens have in common and formats their short texts. Rows
// are the central piece: a column places them, each is drawn at its snapped size, and its label is
// shrunk to fit before it is drawn. The heading and backdrop layer washes, bursts and splats
// beneath the text, so their drawing order matters. The text helpers change ASCII letters alone
// and leave other UTF-8 bytes as they are.
struct Credit {
  std::string_view role;
  std::string_view name;
};

// The credits screen's scroll length counts on nine entries of 92 units each, so adding or
// removing one means changing it there too.
constexpr std::array<Credit, 9> kCredits{{
    {"Game", "The Dovr Dirova team"},
    {"Story", "The Dovr Dirova team"},
    {"Riding", "The Dovr Dirova team"},
    {"Rendering", "The Dovr Dirova team"},
    {"Effects", "The Dovr Dirova team"},
    {"Characters", "The Dovr Dirova team"},
    {"Sound and music", "The Dovr Dirova team"},
    {"Font", "Rubik, under the SIL Open Font License"},
    {"Thanks", "Everyone who rides the desert with us"},
}};

}  // namespace

std::string upper(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return out;
}

kit::Rect drawn_row(const Frame& frame, const kit::Rect& r, bool focused) {
  if (!focused) return r;
  const float k = frame.snap();
  const float w = r.w * k, h = r.h * k;
  // Half the size difference is taken off each side: a 560 by 60 row at k = 1.03 becomes 576.8 by
  // 61.8 and starts 8.4 further left.
  return {r.x + r.w / 2 - w / 2, r.y + r.h / 2 - h / 2, w, h};
}

void backdrop(canvas::Canvas& canvas, const Frame& frame, float a) {
  const float w = frame.width, h = frame.height;
  // The wash goes first, as it would otherwise dim the dust and streaks.
  kit::wash(canvas, frame, a);
  kit::dust(canvas, {0.62f * w, 0.55f * h, 0.38f * w, 0.45f * h}, {1, 1}, with_byte(ORANGE, 56));
  kit::dust(canvas, {0, 0, 0.34f * w, 0.38f * h}, {-1, -1}, with_byte(SKY, 40));
  kit::streaks(canvas, frame.clock, {0, 0.3f * h, 0.18f * w, 0.1f * h}, 5, GOLD);
  kit::streaks(canvas, frame.clock, {0.82f * w, 0.3f * h, 0.18f * w, 0.1f * h}, 5, GOLD);
  kit::streaks(canvas, frame.clock, {0, 0.66f * h, 0.18f * w, 0.1f * h}, 5, ORANGE);
  kit::streaks(canvas, frame.clock, {0.82f * w, 0.66f * h, 0.18f * w, 0.1f * h}, 5, ORANGE);
}

void heading(canvas::Canvas& canvas, const Frame& frame, std::string_view text, float y) {
  const float w = frame.width;
  const kit::TextStyle style{54, CREAM, kit::Centre, kit::Loud};
  const float tw = frame.measure(canvas, text, style);
  const float r = 70 + 0.5f * tw;
  const float d = motion::slam(frame.screen_time, 0.25f);
  // As d falls to 0 the burst and splats grow to full size and the text drops the last 30 units
  // onto y. At d = 1 they have no size at all.
  const float k = 1 - d;
  const kit::Rect band{0, y - 43.2f, w, 86.4f};
  kit::fill_rect(canvas, band, with_byte(INK, 209));
  kit::fill_rect(canvas, {0, y - 43.2f, w, 4}, color(ORANGE));
  kit::fill_rect(canvas, {0, y + 39.2f, w, 4}, color(SKY));
  kit::streaks(canvas, frame.clock, band, 18, SAND);
  canvas.save();
  // The burst reaches well above and below the band, so it is clipped to it. The splats come after
  // the restore and are not clipped.
  canvas.intersect_scissor(band.x, band.y, band.w, band.h);
  kit::burst(canvas, {w / 2, y}, 0.5f * r * k, 1.1f * r * k, 12, tw, with_byte(GOLD, 153));
  canvas.restore();
  // An ink copy, slightly taller and shifted by 6, lies under the orange splat as its shadow.
  kit::splat(canvas, {w / 2 + 6, y + 6}, 1.1f * r * k, 38.88f, tw, color(INK));
  kit::splat(canvas, {w / 2, y}, 1.1f * r * k, 36.72f, tw, color(ORANGE));
  frame.loud(canvas, {w / 2, y - 30 * d}, text, style, SKY);
}

void menu_row(canvas::Canvas& canvas, const Frame& frame, const kit::Rect& row,
              std::string_view label, bool focused) {
  const kit::Rect r = drawn_row(frame, row, focused);
  if (focused) {
    const float size = 0.2f * r.h, cy = r.y + r.h / 2;
    kit::chevrons(canvas, frame.clock, {r.x - 0.95f * r.h, cy}, size, SKY);
    // The clock is shifted by 0.2 so that the two sides do not move in step.
    kit::chevrons(canvas, frame.clock + 0.2f, {r.x + r.w + 0.2f * r.h, cy}, size, GOLD);
  }
  kit::panel(canvas, frame, r, kit::style(focused ? kit::PanelKind::Focused : kit::PanelKind::Idle));
  const kit::TextStyle style{32, focused ? INK : CREAM, kit::Left, kit::Loud};
  // The room leaves 30 on each side of the row as drawn, so a long label is fitted to the snapped
  // width.
  frame.text(canvas, {r.x + 30, r.y + r.h / 2 + 1}, label, fitted(canvas, frame, label, style, r.w - 60));
}

kit::TextStyle fitted(canvas::Canvas& canvas, const Frame& frame, std::string_view text,
                      kit::TextStyle style, float room) {
  constexpr float kSmallest = 16;
  while (style.size > kSmallest && frame.measure(canvas, text, style) > room) {
    // The clamp stops a fractional size from stepping past the minimum: 16.1 goes to 16, not 15.1.
    // At 16 the loop ends even if the text is still too wide, and a style that starts smaller
    // comes back unchanged.
    style.size = std::fmax(style.size - 1, kSmallest);
  }
  return style;
}

kit::Rect column_row(kit::Point c, std::size_t n, std::size_t i) {
  // Rows are 60 high with gaps of 12, and the last gap is not counted. Four rows take 276, so
  // centred on 540 they run from 402 to 678.
  const float top = c.y - (72.0f * static_cast<float>(n) - 12.0f) / 2;
  return {c.x - 260, top + 72.0f * static_cast<float>(i), 520, 60};
}

void column(canvas::Canvas& canvas, const Frame& frame, const app::App& app, kit::Point c) {
  const std::vector<app::Item> items = app.items();
  for (std::size_t i = 0; i < items.size(); ++i) {
    menu_row(canvas, frame, column_row(c, items.size(), i), items[i].label(app), i == app.cursor);
  }
}

void credit_lines(canvas::Canvas& canvas, const Frame& frame, float y) {
  for (const Credit& credit : kCredits) {
    // An empty role ends the list, so unfilled trailing entries of the array would not be drawn.
    if (credit.role.empty()) break;
    frame.text(canvas, {frame.width / 2, y}, upper(credit.role), {21, GOLD, kit::Centre, kit::Loud});
    frame.text(canvas, {frame.width / 2, y + 34}, credit.name, {32, CREAM, kit::Centre, kit::Loud});
    y += 92;
  }
}

std::string rider_name(std::string_view key) {
  if (key.empty()) return {};
  std::string name(key);
  if (name[0] >= 'a' && name[0] <= 'z') name[0] = static_cast<char>(name[0] - 'a' + 'A');
  return name;
}

std::string status_cut(std::string_view status) { return common::utf8::cut(status, 44); }

std::string race_time(float seconds) {
  // Negative times become zero, and so does NaN, because fmax returns its other argument.
  const float t = std::fmax(seconds, 0.0f);
  const float minutes = std::floor(t / 60.0f);
  return fmt::format("{}:{:04.1f}", common::saturating_cast<int64_t>(minutes), t - 60.0f * minutes);
}

std::string percent(float fraction) { return fmt::format("{}%", fraction * 100.0f); }

std::string whole_percent(float fraction) {
  const double p = static_cast<double>(fraction) * 100.0;
  // Infinite or NaN input reads as 0%, and the clamp keeps the value within what llround can
  // return. Working in double, 0.805 comes to just over 80.5 and gives 81%.
  return fmt::format("{}%", std::isfinite(p) ? std::llround(std::clamp(p, -1e15, 1e15)) : 0);
}

}  // namespace ui::menus
