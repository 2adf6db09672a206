// The objective panel in the HUD's top-left corner: the running mission's goals with their
// value column and the run's health, or in free roam the renown and the roadside event.
#include <algorithm>
#include <cmath>
#include <string>
#include <string_view>
#include <variant>

#include <fmt/format.h>

#include "app/app.h"
#include "canvas/canvas.h"
#include "ui/cast.h"
#include "ui/hud.h"
#include "ui/menus_internal.h"
#include "ui/theme.h"

namespace ui::hud {

using namespace theme;
namespace objective = app::mission::objective;
using app::mission::Objective;

namespace {

const kit::TextStyle kRow{26, CREAM, kit::Left, kit::Loud};
const kit::TextStyle kValue{26, GOLD, kit::Right, kit::Loud};
// Used for measuring alone: value() draws the countdown with its own style because the colour
// changes. Size and weight must stay equal in both, or the reserved width is wrong.
const kit::TextStyle kCountdown{32, CREAM, kit::Right, kit::Loud};
const kit::TextStyle kInstruction{21, SAND, kit::Left, kit::Regular};

// Indexed by the position of the activity's type in its variant, so the order here must follow the
// order of the variant's alternatives.
constexpr std::string_view kInstructions[] = {
    "Ride close past the cans so your flame scorches all three",
    "Get in front of the raiders: your flame burns whoever follows",
    "Ride through both gates as fast as you can",
    "Ride slowly through every marker, left and right",
    "Stop, get off and talk to the rider",
    "Pass the Jackal and stay ahead of him",
};

std::string gate_text(const objective::Race& r) {
  // Shows the gate being ridden towards: 0 of 5 reads "Gate 1/5". The minimum keeps a finished
  // race at "Gate 5/5" instead of 6/5.
  return fmt::format("Gate {}/{}", std::min(r.gates + 1, r.total), r.total);
}

// A negative gap, or a NaN one, is shown as a distance of zero.
std::string ahead_text(float gap) { return distance_text(std::fmax(0.0f, gap)) + " ahead"; }

// The row text as listed; `measured` gives the width rule's "Gate 0/0" for races.
std::string row_text(const Objective& o, bool measured) {
  // The fixed race text keeps the panel's width from shifting as the gate number changes.
  // Alternatives other than Depot and Race must have a `label` for this to compile.
  return std::visit(
      [&](const auto& g) -> std::string {
        using T = std::decay_t<decltype(g)>;
        if constexpr (std::is_same_v<T, objective::Depot>) {
          return "DEPOT";
        } else if constexpr (std::is_same_v<T, objective::Race>) {
          return measured ? std::string("Gate 0/0") : gate_text(g);
        } else {
          return g.label;
        }
      },
      o);
}

// An index past the table gives an empty view, so a new activity without a line here shows no
// instruction.
std::string_view instruction(uint8_t activity) {
  return activity < std::size(kInstructions) ? kInstructions[activity] : std::string_view{};
}

// Draws the value column leftwards from `right`, level with `ty`. What a branch takes up here must
// agree with the same branch of value_width(), which decides where the row's text wraps.
void value(canvas::Canvas& canvas, const kit::Frame& frame, Vector rider, const Objective& o,
           float right, float ty) {
  const kit::Point at{right, ty};
  std::visit(
      [&](const auto& g) {
        using T = std::decay_t<decltype(g)>;
        if constexpr (std::is_same_v<T, objective::Point> || std::is_same_v<T, objective::Interact>) {
          frame.text(canvas, at, distance_text(distance(rider, g.target)), kValue);
        } else if constexpr (std::is_same_v<T, objective::Counter>) {
          for (uint64_t i = 0; i < g.total; ++i) {
            // Squares are 16 wide at a pitch of 22. With a total of 3 they start 66, 44 and 22
            // left of the edge, and the first `done` of them are gold.
            const float x = right - 22 * static_cast<float>(g.total - i);
            kit::fill_rect(canvas, {x + 2, ty - 6, 16, 16}, color(INK));
            kit::fill_rect(canvas, {x, ty - 8, 16, 16}, color(i < g.done ? GOLD : PLUM));
          }
          // The count ends 12 units left of the first square.
          frame.text(canvas, {right - 22 * static_cast<float>(g.total) - 12, ty},
                     fmt::format("{}/{}", g.done, g.total), kValue);
        } else if constexpr (std::is_same_v<T, objective::Countdown>) {
          // Below 20 seconds the colour alternates with the sign of the sine, a full cycle taking
          // about 1.05 units of the frame clock.
          const bool blink = g.seconds < 20 && std::sin(6 * frame.clock) > 0;
          frame.text(canvas, at, countdown_text(g.seconds), {32, blink ? RED : CREAM, kit::Right, kit::Loud});
        } else if constexpr (std::is_same_v<T, objective::Wall>) {
          // Measured along x alone. Under 300 the text turns red, and that includes a wall the
          // rider is level with or behind.
          const float gap = g.x - rider.x;
          frame.text(canvas, at, ahead_text(gap), {26, gap < 300 ? RED : GOLD, kit::Right, kit::Loud});
        } else if constexpr (std::is_same_v<T, objective::Gauge>) {
          // The clamp covers the colour mix; the bar itself receives the raw value.
          kit::bar(canvas, {right - 180, ty - 8, 180, 16}, g.value, mix(GOLD, RED, std::clamp(g.value, 0.0f, 1.0f)));
        } else if constexpr (std::is_same_v<T, objective::Depot>) {
          frame.text(canvas, at, depot_gap_text(g.remaining),
                     {26, g.remaining < 600 ? RED : GOLD, kit::Right, kit::Loud});
        } else {
          // Whatever alternative is left, Race among them, must have an `ahead` member.
          const std::string_view word = g.ahead ? "AHEAD" : "BEHIND";
          const float tw = frame.measure(canvas, word, {21, INK, kit::Left, kit::Loud});
          kit::badge(canvas, frame, {right - (tw + 23.1f), ty}, word, 21, g.ahead ? GREEN : RED);
        }
      },
      o);
}

}  // namespace

// Floors both parts before formatting, since the format would round: 59.6 seconds would otherwise
// read "0:60". For 125.7 the minutes are 2 and the rest 5.7, giving "2:05". Negative and NaN times
// give "0:00".
std::string countdown_text(float seconds) {
  const float t = std::fmax(0.0f, seconds);
  const float minutes = std::floor(t / 60);
  return fmt::format("{:.0f}:{:02.0f}", minutes, std::floor(t - 60 * minutes));
}

// Width that value() needs for the same objective. A counter with a total of 3 takes its text plus
// 66 for the squares and 12 for the gap; the gauge is its fixed 180, and the remaining badge case
// reserves 150 whatever its word.
float value_width(canvas::Canvas& canvas, const kit::Frame& frame, Vector rider, const Objective& o) {
  return std::visit(
      [&](const auto& g) -> float {
        using T = std::decay_t<decltype(g)>;
        if constexpr (std::is_same_v<T, objective::Point> || std::is_same_v<T, objective::Interact>) {
          return frame.measure(canvas, distance_text(distance(rider, g.target)), kValue);
        } else if constexpr (std::is_same_v<T, objective::Counter>) {
          return frame.measure(canvas, fmt::format("{}/{}", g.done, g.total), kValue) +
                 22 * static_cast<float>(g.total) + 12;
        } else if constexpr (std::is_same_v<T, objective::Countdown>) {
          return frame.measure(canvas, countdown_text(g.seconds), kCountdown);
        } else if constexpr (std::is_same_v<T, objective::Wall>) {
          return frame.measure(canvas, ahead_text(g.x - rider.x), kValue);
        } else if constexpr (std::is_same_v<T, objective::Gauge>) {
          return 180;
        } else if constexpr (std::is_same_v<T, objective::Depot>) {
          return frame.measure(canvas, depot_gap_text(g.remaining), kValue);
        } else {
          return 150;
        }
      },
      o);
}

// Makes one row per objective in the same order, which mission_panel() relies on when it pairs
// rows with objectives by index.
ListLayout list_layout(canvas::Canvas& canvas, const kit::Frame& frame, Vector rider,
                       const std::vector<Objective>& objectives, float width) {
  ListLayout rows;
  rows.reserve(objectives.size());
  for (const Objective& o : objectives) {
    ListRow row;
    if (const auto* race = std::get_if<objective::Race>(&o)) {
      row.lines = {gate_text(*race)};
    } else {
      // The 94 is made up of 44 from the panel's left side to the text, 26 from the value column
      // to the right side and 24 between text and value.
      row.lines = frame.wrap(canvas, row_text(o, false), width - 94 - value_width(canvas, frame, rider, o), kRow);
    }
    // The maximum comes before the subtraction because the size is unsigned and zero lines would
    // wrap round. One line gives 52, three give 116.
    row.height = static_cast<float>(std::max<std::size_t>(row.lines.size(), 1) - 1) * 32 + 52;
    rows.push_back(std::move(row));
  }
  return rows;
}

// Finds the width at which the widest row fits on one line, held between 520 and 780. A 600-unit
// label with a 150-unit value asks for 844, gets 780 and is later wrapped at 536.
float mission_panel_width(canvas::Canvas& canvas, const kit::Frame& frame, Vector rider,
                          const std::vector<Objective>& objectives) {
  float width = 520;
  for (const Objective& o : objectives) {
    const float w = frame.measure(canvas, row_text(o, true), kRow) + 94 + value_width(canvas, frame, rider, o);
    if (w > width) width = w;  // NaN is never larger
  }
  return std::min(width, 780.0f);
}

// The width has to be settled first, because the rows wrap to it and their line counts then give
// the height.
MissionPanel mission_panel_layout(canvas::Canvas& canvas, const kit::Frame& frame, Vector rider,
                                  const std::vector<Objective>& objectives) {
  MissionPanel panel;
  panel.width = mission_panel_width(canvas, frame, rider, objectives);
  panel.rows = list_layout(canvas, frame, rider, objectives, panel.width);
  if (!panel.rows.empty()) {
    // Of the 78, 64 lie above the first row and 14 below the last, so two one-line rows make a
    // panel 182 high.
    panel.height = 78;
    for (const ListRow& r : panel.rows) panel.height += r.height;
  }
  return panel;
}

// Needs a session with a run, which is dereferenced unchecked, and a layout built from this same
// objective list: rows and objectives share one index.
void mission_panel(canvas::Canvas& canvas, const kit::Frame& frame, const app::App& app,
                   const std::vector<Objective>& objectives, const MissionPanel& layout) {
  const app::Session& session = app.session;
  const app::mission::Run& run = *session.run;
  const Vector rider = rider_position(session);
  const float width = layout.width;
  const ListLayout& rows = layout.rows;
  kit::panel(canvas, frame, {36, 36, width, layout.height}, kit::style(kit::PanelKind::Accent, GOLD));
  // Missions count from zero, so the first is shown as "01".
  frame.text(canvas, {60, 70},
             fmt::format("{:02}  {}", static_cast<int>(run.mission) + 1, menus::upper(chapters::title(run.mission))),
             {21, GOLD, kit::Left, kit::Loud});
  // Health is on a scale of 100; the bar takes a fraction and turns red below 35.
  const float health = run.health / 100;
  kit::bar(canvas, {36 + width - 190, 62, 160, 14}, health, health < 0.35f ? RED : GREEN);

  const float right = 36 + width - 26;
  float y = 100;
  for (std::size_t k = 0; k < rows.size(); ++k) {
    // Half of the 52-unit base height, which centres a one-line row. In a wrapped row the bullet
    // and value stay level with the first line.
    const float ty = y + 26;
    const kit::Point bullet[] = {{60, ty - 7}, {67, ty}, {60, ty + 7}, {53, ty}};
    kit::fill_polygon(canvas, bullet, color(SKY));
    for (std::size_t l = 0; l < rows[k].lines.size(); ++l) {
      frame.text(canvas, {80, ty + 32 * static_cast<float>(l)}, rows[k].lines[l], kRow);
    }
    value(canvas, frame, rider, objectives[k], right, ty);
    y += rows[k].height;
  }
  if (rows.empty()) {
    const std::string_view status =
        session.phase == 0 ? "Listen in" : session.phase == 3 ? "Mission failed" : "Keep going";
    frame.text(canvas, {80, 126}, status, {26, SAND, kit::Left, kit::Loud});
  }
}

// The width is the instruction's plus 56: 24 before the text and 32 after it, held between 300 and
// 780. Without an active event the box is just high enough for the renown line.
kit::Rect roadside_rect(canvas::Canvas& canvas, const kit::Frame& frame, const app::App& app) {
  const auto& active = app.session.road_life.active;
  if (!active) return {36, 36, 300, 64};
  const float tw = frame.measure(canvas, instruction(static_cast<uint8_t>(active->activity.index())), kInstruction);
  return {36, 36, std::clamp(tw + 56, 300.0f, 780.0f), 132};
}

// The text sits at fixed heights down to 144, so `r` should come from roadside_rect() for the same
// state; its shorter form ends at 100.
void roadside_panel(canvas::Canvas& canvas, const kit::Frame& frame, const app::App& app, const kit::Rect& r) {
  kit::panel(canvas, frame, r, kit::style(kit::PanelKind::Accent, GOLD));
  frame.text(canvas, {60, 70}, fmt::format("RENOWN  {}", app.save.renown), {21, GOLD, kit::Left, kit::Loud});
  if (const auto& active = app.session.road_life.active) {
    const auto kind = static_cast<uint8_t>(active->activity.index());
    frame.text(canvas, {60, 112}, menus::upper(app::roadlife::title(kind)), {26, CREAM, kit::Left, kit::Loud});
    frame.text(canvas, {60, 144}, instruction(kind), kInstruction);
  }
}

}  // namespace ui::hud
