// The riding gauges: the on-foot panel, the speed panel with its speed, heat and roll bars
// and badges, and the weapon panel.
#include <algorithm>
#include <cmath>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "app/session.h"
#include "canvas/canvas.h"
#include "ui/controls.h"
#include "ui/hud.h"
#include "ui/hud_layout.h"
#include "ui/theme.h"

namespace ui::hud {

using namespace theme;

namespace {

// Draws the gauges along the bottom left of the HUD and gives the layout code the boxes they fill.
// The gauges function picks the on-foot panel or the speed panel, and adds the weapon panel when
// the bike carries a gun. Panels are placed upwards from the frame's bottom edge less a margin
// given by the caller. One table of grounds supplies the speed panel's marks and badge as well as
// top_speeds, so the figures shown and the figures reported agree.
struct Ground {
  float top = 0, boost = 0;
  std::string_view badge;
  uint32_t color = 0;
};

const Ground kGrounds[] = {
    {200, 300, "ASPHALT  \u00b7  GRIP \u2022\u2022\u2022\u2022", rgb(140, 168, 200)},
    {200, 300, "DIRT TRACK  \u00b7  GRIP \u2022\u2022\u2022", rgb(208, 148, 72)},
    {180, 270, "SALT FLAT  \u00b7  GRIP \u2022\u2022", FROST},
    {100, 150, "SAND  \u00b7  GRIP \u2022", GOLD},
};

struct Gun {
  std::string_view name;
  float period = 0;  // s
};

// Indexed by the weapon's gun number; the period is the full cooldown that the reload bar is
// measured against.
const Gun kGuns[] = {{"CANNON", 0.9f}, {"SPREAD", 0.8f}, {"BURST", 0.45f}, {"ROCKETS", 1.2f}};

constexpr controls::Binding kFire{"F", controls::Y};

void on_foot(canvas::Canvas& canvas, const kit::Frame& frame, const app::Session& session, float margin) {
  const float top = frame.height - margin - 110;
  kit::panel(canvas, frame, {36, top, 420, 110}, kit::style(kit::PanelKind::Accent, SAND));
  frame.loud(canvas, {64, top + 50}, "ON FOOT", {43.2f, CREAM, kit::Left, kit::Loud}, ORANGE);
  const float d = distance(session.walker.position, session.bike.position);
  frame.text(canvas, {64, top + 86},
             fmt::format("{}  \u00b7  bike {:.0f} m", session.walker.speed > 7 ? "running" : "walking", d),
             {21, SAND, kit::Left, kit::Regular});
}

void speed_panel(canvas::Canvas& canvas, const kit::Frame& frame, const app::Bike& bike, float margin) {
  const float top = frame.height - margin - 250, clock = frame.clock;
  // Rolling backwards reads as zero, so neither the number nor the bar goes negative.
  const float v = std::fmax(0.0f, bike.speed);
  // A ground number past the table falls back to the last entry, which keeps the index in range.
  const Ground& g = kGrounds[std::min<std::size_t>(bike.ground, 3)];
  const float bar_y = top + 154;
  const bool boost = bike.boosting;
  kit::panel(canvas, frame, {36, top, 560, 250}, kit::style(kit::PanelKind::Accent, boost ? SKY : ORANGE));
  const Label readout = speed_readout(canvas, frame, v, top);
  frame.loud(canvas, readout.at, readout.text, readout.style, boost ? SKY : ORANGE);
  frame.text(canvas, {352, top + 72}, "m/s", {32, GOLD, kit::Left, kit::Loud});
  frame.text(canvas, {352, top + 110}, fmt::format("{:.1f} bike lengths / s", std::fmax(0.0f, v / 4.8f)),
             {18.9f, SAND, kit::Left, kit::Regular});
  // The faint band spans the speeds that only a boost reaches. On the first ground it runs from
  // 200 to 300, x 400 to 568, and it goes under the bar so that the fill covers it.
  kit::fill_rect(canvas, {speed_bar_x(g.top), bar_y, speed_bar_x(g.boost) - speed_bar_x(g.top), 22}, with_byte(SKY, 71));
  const uint32_t bar_color = boost ? SKY : mix(GOLD, ORANGE, std::fmin(1.0f, v / g.top));
  kit::bar(canvas, {64, bar_y, 504, 22}, std::fmin(v / 300, 1.0f), bar_color);
  // Each tick halves the gap left to the top speed: for a top of 200 they fall at 100, 150, 175,
  // 187.5 and 193.75.
  for (const float k : {0.5f, 0.75f, 0.875f, 0.9375f, 0.96875f}) {
    kit::fill_rect(canvas, {speed_bar_x(k * g.top) - 1, bar_y - 4, 2, 30}, with_byte(CREAM, 140));
  }
  const kit::TextStyle mark{15.75f, CREAM, kit::Centre, kit::Loud};
  kit::fill_rect(canvas, {speed_bar_x(g.top) - 2, bar_y - 8, 4, 38}, color(CREAM));
  frame.text(canvas, {speed_bar_x(g.top), bar_y + 40}, fmt::format("{:.0f}", g.top), mark);
  kit::fill_rect(canvas, {speed_bar_x(g.boost) - 2, bar_y - 8, 4, 38}, color(SKY));
  frame.text(canvas, {speed_bar_x(g.boost), bar_y + 40}, fmt::format("{:.0f}", g.boost), mark);
  // The streaks are as wide as the filled part of the bar, so at speed 150 they cover 252 of its
  // 504.
  if (boost) kit::streaks(canvas, 1.6f * clock, {64, top + 148, 504 * std::fmin(v / 300, 1.0f), 34}, 8, FROST);

  // The same test of the clock drives status_badge, so the red label and the overheat badge flash
  // together.
  const bool blink = std::sin(8 * clock) > 0;
  std::string_view heat_label = "HEAT";
  // Heat up to 0.5 stays gold, 0.75 is halfway to red and 1 is fully red. Drifting replaces that
  // blend, and overheating below replaces both.
  uint32_t heat_color = bike.drifting ? FROST : mix(GOLD, RED, std::clamp((bike.heat - 0.5f) * 2, 0.0f, 1.0f));
  if (bike.overheated) {
    heat_label = "HOT";
    heat_color = blink ? RED : CREAM;
  }
  frame.text(canvas, {64, top + 213}, heat_label, {21, heat_color, kit::Left, kit::Loud});
  kit::bar(canvas, {164, top + 206, 404, 14}, bike.heat, heat_color);

  const bool can_roll = bike.can_roll();
  const uint32_t roll_color =
      can_roll ? mix(FROST, CREAM, std::clamp(0.5f + 0.5f * std::sin(10 * clock), 0.0f, 1.0f)) : SAND;
  frame.text(canvas, {64, top + 236}, can_roll ? "ROLL" : "roll", {17.85f, roll_color, kit::Left, kit::Loud});
  kit::bar(canvas, {164, top + 232, 404, 8}, bike.roll_charge(), roll_color);

  if (const std::optional<Badge> b = status_badge(bike, clock)) {
    kit::badge(canvas, frame, {44, top - 34}, b->text, 21, b->color);
  }
  // The badge is as wide as its text plus 1.1 times the text size, here 23.1. Measuring first lets
  // its right edge meet the panel's at x 596.
  const float tw = frame.measure(canvas, g.badge, {21, INK, kit::Left, kit::Loud});
  kit::badge(canvas, frame, {596 - (tw + 23.1f), top - 30}, g.badge, 21, g.color);
}

void weapon_panel(canvas::Canvas& canvas, const kit::Frame& frame, const app::weapons::Weapons& weapons,
                  float margin) {
  const float top = frame.height - margin - 96;
  const Gun& gun = kGuns[std::min<std::size_t>(weapons.gun, 3)];
  kit::panel(canvas, frame, {616, top, 300, 96}, kit::style(kit::PanelKind::Accent, SKY));
  // The gun's name, rounds and bar all start after the key, so a wider key name pushes them right.
  // The width has a floor of 1.6 times the text size, 40.96, which a pad glyph takes as it is.
  const float kw = frame.pad_glyphs
                       ? 40.96f
                       : std::fmax(frame.measure(canvas, kFire.key, {25.6f, CREAM, kit::Centre, kit::Loud}) + 23.04f,
                                   40.96f);
  controls::draw(canvas, frame, {640 + kw / 2, top + 48}, kFire, 25.6f, GOLD);
  frame.text(canvas, {656 + kw, top + 32}, gun.name, {21, GOLD, kit::Left, kit::Loud});
  const bool ready = weapons.cooldown <= 0;
  // The bar fills as the cooldown runs out: with a period of 0.9 and 0.45 left it is half full.
  // Its width gives up what the key takes, so the right end stays at x 892.
  kit::bar(canvas, {656 + kw, top + 76, 236 - kw, 8},
           std::clamp(1 - weapons.cooldown / gun.period, 0.0f, 1.0f), ready ? GOLD : SAND);
  frame.text(canvas, {656 + kw, top + 66}, fmt::format("\u00d7 {}", weapons.rounds),
             {32, ready ? CREAM : SAND, kit::Left, kit::Loud});
}

}  // namespace

// Full scale is 300, the highest boost speed in the table, so speed 150 lands at x 316. The
// panel's bar has to keep the same start of 64 and width of 504.
float speed_bar_x(float speed) { return 64 + 504 * speed / 300; }

Label speed_readout(canvas::Canvas& canvas, const kit::Frame& frame, float speed, float top) {
  constexpr float kLeft = 52;  // the panel's inside, 16 in from its edge
  const kit::Point at{336, top + 92};
  const std::string text = fmt::format("{:.0f}", std::fmax(0.0f, speed));
  kit::TextStyle style{118, CREAM, kit::Right, kit::Loud};
  Label label = loud_label(canvas, frame, text, style, at);
  // Wider than the room left of "m/s": smaller, measured again since widths round with the size.
  for (int i = 0; i < 4 && label.box.x < kLeft; ++i) {
    // The text is right-aligned, so shrinking moves only its left edge. A box ending at 336 and
    // 320 wide has room for 284, so size 118 becomes about 104.7.
    const float room = label.box.x + label.box.w - kLeft;
    style.size *= std::fmax(room, 1.0f) / label.box.w;
    label = loud_label(canvas, frame, text, style, at);
  }
  return label;
}

std::pair<float, float> top_speeds(uint8_t ground) {
  const Ground& g = kGrounds[std::min<std::size_t>(ground, 3)];
  return {g.top, g.boost};
}

// The order sets the priority: overheated, then drifting, then high heat. In the dark half of the
// overheat blink it returns none at once, so no lesser badge flickers in between.
std::optional<Badge> status_badge(const app::Bike& bike, float clock) {
  if (bike.overheated) {
    if (std::sin(8 * clock) > 0) return Badge{"OVERHEATED \u2013 BOOST LOCKED", RED};
    return std::nullopt;
  }
  if (bike.drifting) return Badge{"DRIFT  \u00b7  COOLING", SKY};
  if (bike.heat > 0.8f) return Badge{"OVERHEAT", RED};
  return std::nullopt;
}

void gauges(canvas::Canvas& canvas, const kit::Frame& frame, const app::Session& session, float margin) {
  if (session.on_foot) {
    on_foot(canvas, frame, session, margin);
    return;
  }
  speed_panel(canvas, frame, session.bike, margin);
  if (session.weapons.gun != app::weapons::kNoGun) weapon_panel(canvas, frame, session.weapons, margin);
}

// These boxes repeat the positions and sizes written into the panel functions above, so a change
// to a panel has to be made here too. With a frame 1080 high and a margin of 36, the speed panel's
// box runs from y 745 to 1053.
std::vector<kit::Rect> gauge_boxes(const kit::Frame& frame, const app::Session& session, float margin) {
  const float bottom = frame.height - margin;
  // Drop plates 10 right and 9 down; the speed panel's badges reach 49 above it.
  if (session.on_foot) return {{36, bottom - 110, 430, 119}};
  std::vector<kit::Rect> boxes = {{36, bottom - 250 - 49, 570, 250 + 49 + 9}};
  if (session.weapons.gun != app::weapons::kNoGun) boxes.push_back({616, bottom - 96, 310, 105});
  return boxes;
}

}  // namespace ui::hud
