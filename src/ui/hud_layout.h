#pragma once
// Where the riding HUD's pieces sit in one frame, as boxes on the virtual canvas: the
// panels and cards with their drop plates, the notices in their column, and the world
// markers' labels, kept inside the screen and off the panels. `hud::draw` draws from it;
// tests check its boxes.

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "gpu/target.h"
#include "ui/hud.h"
#include "ui/kit.h"

namespace app {
struct App;
struct TimedNotice;
}
namespace canvas {
class Canvas;
}

namespace ui {
class Ui;
}

namespace ui::hud {

// The paused screen's hint strip at the bottom, its hazard stripe included.
inline constexpr float kHintStrip = 56;
// The gauges' distance from the bottom edge; above the hint strip while paused.
inline constexpr float kGaugeMargin = 36;
inline constexpr float kPausedGaugeMargin = kGaugeMargin + kHintStrip;
// The right edge of the widest top-left panel (780 wide at x 36) with its drop plate.
inline constexpr float kCornerReach = 36 + 780 + 10;

bool intersects(const kit::Rect& a, const kit::Rect& b);
// Whether `inner` lies inside `outer`, edges included.
bool contains(const kit::Rect& outer, const kit::Rect& inner);

// A world marker's text: the loud text of `style` at `at` with an INK shadow, and the box
// its ink covers (outline and shadow included).
struct Label {
  std::string text;
  kit::TextStyle style;
  kit::Point at;
  kit::Rect box;
};
Label loud_label(canvas::Canvas& canvas, const kit::Frame& frame, std::string text,
                 const kit::TextStyle& style, kit::Point at);
// `box` moved the least to lie inside the screen (inset by 4) and off every panel, or just
// inside the screen when nothing nearby is clear.
kit::Rect keep_clear(const kit::Rect& box, const kit::Frame& frame, std::span<const kit::Rect> panels);
// The labels moved together so that the box around them keeps clear.
void keep_clear(std::span<Label> labels, const kit::Frame& frame, std::span<const kit::Rect> panels);

// The waypoint: the diamond over the target with its distance and name, or the edge arrow
// with the distance. The arrow slides along the inset border, still pointing the same way,
// to the nearest place where it and its distance keep off the panels; with none it stays
// and is drawn above them. A diamond clear of the panels stays on its target while its
// labels move off them; a diamond under a panel moves with its labels to the nearest
// clear place, or, with none, stays and is drawn above the panels.
struct Waypoint {
  bool diamond = false;
  kit::Point at;  // the diamond's centre or the arrow's tip
  float angle = 0;  // the arrow's direction
  std::vector<Label> labels;
  kit::Rect box;       // the arrow's ink with its distance, or the diamond's ink
  bool above = false;  // no clear place: drawn over the panels
};
Waypoint waypoint_layout(canvas::Canvas& canvas, const kit::Frame& frame, const frame::View& view,
                         Vector rider, const Target& target, std::span<const kit::Rect> panels);
// The box the edge arrow's ink covers at its longest (shadow and outline included).
kit::Rect arrow_box(kit::Point tip, float angle);
// The box the diamond marker's ink covers around its centre (shadow and outline included).
kit::Rect diamond_box(kit::Point centre);

// One notice: its panel (without the drop plate), the text's centre and size, and which of
// the notices it shows.
struct Notice {
  kit::Rect panel;
  kit::Point text;
  float size = 32;
  std::size_t index = 0;
};
// The notices in one column between `left` and `right`, stacked 74 apart from y 150, each
// dropping into place below the one above; text steps down in size when a notice would
// not fit the column. A notice that would meet one of the `bands` (the chapter card, the
// dialogue box) goes below it, and the ones after it follow. Where the column would leave
// the screen or meet one of the `panels`, the first (oldest) notices wait, unplaced, until
// the rest fit; the last (newest) is always placed, over the bands if nothing else is left.
std::vector<Notice> notice_layout(canvas::Canvas& canvas, const kit::Frame& frame,
                                  std::span<const app::TimedNotice> notices, float left, float right,
                                  std::span<const kit::Rect> bands = {}, std::span<const kit::Rect> panels = {});

// The speed panel's number, right-aligned left of "m/s" and smaller where it would reach
// past the panel's left edge; `top` is the panel's top.
Label speed_readout(canvas::Canvas& canvas, const kit::Frame& frame, float speed, float top);

// The on-foot or speed panel (with the badges above it) and the weapon panel, with their
// drop plates, for the gauges' bottom margin.
std::vector<kit::Rect> gauge_boxes(const kit::Frame& frame, const app::Session& session, float margin);

struct Layout {
  float gauge_margin = kGaugeMargin;
  std::optional<MissionPanel> mission;  // a mission runs
  std::optional<kit::Rect> corner;      // the objective or roadside panel, as drawn
  // What notices and labels keep off, drop plates included: the corner panel, the gauges,
  // the minimap, the lesson and completion cards (where they settle) and the flame panel.
  std::vector<kit::Rect> panels;
  float notice_left = 0, notice_right = 0;
  std::vector<Notice> notices;  // none on the paused screen
  std::vector<kit::Rect> notice_bands;  // what the notices go below: chapter card, dialogue box
  std::optional<Waypoint> waypoint;
  std::vector<brackets::Bracket> brackets;
  std::optional<Label> lock_label;  // the locked raider's distance

  // Every world marker's label.
  std::vector<Label> labels() const;
};
Layout layout(canvas::Canvas& canvas, const kit::Frame& frame, const app::App& app,
              const frame::View& view, const Ui& ui);
// The same for the frame's objectives and waypoint target.
Layout layout(canvas::Canvas& canvas, const kit::Frame& frame, const app::App& app,
              const frame::View& view, const Ui& ui,
              const std::vector<app::mission::Objective>& objectives, const std::optional<Target>& goal);

}  // namespace ui::hud
