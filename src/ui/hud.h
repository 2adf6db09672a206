#pragma once
// The riding HUD: the conductor that draws it in order, the waypoint marker or edge arrow,
// townsfolk talk bubbles, notices and the radio dialogue box, with the shared distance and
// projection rules. The gauges, objective panel, prompts, minimap and brackets have their
// own files.

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/mission.h"
#include "ui/controls.h"
#include "gpu/target.h"
#include "math/vector.h"
#include "ui/kit.h"

namespace app {
struct App;
struct Session;
}
namespace canvas {
class Canvas;
}

namespace ui {
class Ui;
class Portraits;
}

namespace ui::hud {

using vector::Vector;

void draw(canvas::Canvas& canvas, const kit::Frame& frame, const app::App& app,
          const frame::View& view, const Ui& ui);
// The front line of the dialogue queue in its box; nothing when the queue is empty.
void dialogue(canvas::Canvas& canvas, const kit::Frame& frame, const app::Session& session,
              const Portraits& portraits);
// The first characters of `text` the box shows `age` seconds after the line came up.
std::size_t typed_characters(float age, bool reveal_all, std::size_t total);

// Horizontal distance.
float distance(Vector a, Vector b);
// "{:.0} m" below 1000 m, else "{:.1} km".
std::string distance_text(float metres);
// "{} left" of the distance text.
std::string depot_gap_text(float metres);

// A world point on the virtual canvas. Behind the camera the point is divided by
// -max(|w|, 0.01).
struct ScreenPoint {
  float x = 0, y = 0;
  bool front = false;  // w > 0.01
};
ScreenPoint project(const frame::View& view, float width, float height, Vector p);

// The edge arrow's direction for a projected target and its tip on the border inset by 90.
float arrow_angle(const ScreenPoint& p, float width, float height);
kit::Point arrow_tip(float angle, float width, float height);
// A marker polygon: filled INK shifted by `shadow`, filled in the colour, outlined in INK.
void marker(canvas::Canvas& canvas, std::span<const kit::Point> points, float shadow, uint32_t fill,
            float outline);
// A notice's opacity: gone at 2.5 s.
float notice_alpha(float age);

// The waypoint: the first reach or interact goal, the roadside target, or the next
// mission's start.
struct Target {
  Vector position;
  std::string label;
};
std::optional<Target> target(const app::App& app, const std::vector<app::mission::Objective>& objectives);

// The walker on foot, else the bike.
Vector rider_position(const app::Session& session);

// ---- Objective panel ----
// The width the objective's value column needs.
float value_width(canvas::Canvas& canvas, const kit::Frame& frame, Vector rider,
                  const app::mission::Objective& objective);
struct ListRow {
  std::vector<std::string> lines;
  float height = 0;
};
using ListLayout = std::vector<ListRow>;
ListLayout list_layout(canvas::Canvas& canvas, const kit::Frame& frame, Vector rider,
                       const std::vector<app::mission::Objective>& objectives, float width);
// The mission panel's width for the objectives: 520 .. 780.
float mission_panel_width(canvas::Canvas& canvas, const kit::Frame& frame, Vector rider,
                          const std::vector<app::mission::Objective>& objectives);
// The mission panel's width, rows and height (130 without rows).
struct MissionPanel {
  float width = 520;
  ListLayout rows;
  float height = 130;
};
MissionPanel mission_panel_layout(canvas::Canvas& canvas, const kit::Frame& frame, Vector rider,
                                  const std::vector<app::mission::Objective>& objectives);
// "m:ss" of whole seconds, negative times as 0:00.
std::string countdown_text(float seconds);
void mission_panel(canvas::Canvas& canvas, const kit::Frame& frame, const app::App& app,
                   const std::vector<app::mission::Objective>& objectives, const MissionPanel& layout);
void roadside_panel(canvas::Canvas& canvas, const kit::Frame& frame, const app::App& app,
                    const kit::Rect& r);
// Roadside panel size: 300 x 64 without an event.
kit::Rect roadside_rect(canvas::Canvas& canvas, const kit::Frame& frame, const app::App& app);

// ---- Gauges ----
// `margin` is the panels' distance from the bottom edge.
void gauges(canvas::Canvas& canvas, const kit::Frame& frame, const app::Session& session,
            float margin);
// The speed bar's x for a speed: 0..300 m/s onto 64..568.
float speed_bar_x(float speed);
// The ground's top speed and boost top speed.
std::pair<float, float> top_speeds(uint8_t ground);
// The speed panel's status badge, none in the blink's off half or without one.
struct Badge {
  std::string_view text;
  uint32_t color = 0;
};
std::optional<Badge> status_badge(const app::Bike& bike, float clock);

// ---- Prompts and cards ----
struct Prompt {
  controls::Binding binding;
  std::string text;
};
std::optional<Prompt> prompt(const app::Session& session,
                             const std::vector<app::mission::Objective>& objectives);
// What the prompt group draws this frame.
struct PromptGroup {
  bool lesson = false;
  bool dialogue = false;
  bool prompt = false;
  bool completion = false;
};
PromptGroup prompt_group(const app::App& app, const Ui& ui);
void prompts(canvas::Canvas& canvas, const kit::Frame& frame, const app::App& app, const Ui& ui,
             const std::vector<app::mission::Objective>& objectives);
// The HOW TO RIDE card's rectangle, sliding in from the right during its first 0.3 s.
kit::Rect lesson_rect(float width, float lesson_time);
// The mission-complete card's rectangle, none without a completion record.
std::optional<kit::Rect> completion_rect(const app::App& app, float width);
// "m:ss.s" of the run time.
std::string completion_time(float seconds);
// The chapter title card's band while it shows: the first 3.6 s of a story mission's run,
// on the playing screen only (paused, its clock stands still and the pause menu is over it).
std::optional<kit::Rect> chapter_band(const app::App& app, const Ui& ui, const kit::Frame& frame);
// The dialogue box with its drop plate over its whole slide-in; none with an empty queue.
std::optional<kit::Rect> dialogue_rect(const kit::Frame& frame, const app::Session& session);

}  // namespace ui::hud

namespace ui::map {

// The rotating, rider-centred minimap in the bottom-right corner.
void minimap(canvas::Canvas& canvas, const kit::Frame& frame, const app::Session& session,
             const std::optional<vector::Vector>& target, const std::optional<vector::Vector>& depot);

// The map transform around the rider for a camera angle m (yaw plus orbit offset).
struct Transform {
  kit::Point centre;
  vector::Vector rider;
  float s = 0, c = 0;  // sin and cos of pi/2 - m
  kit::Point map(vector::Vector p) const;
};
Transform transform(const kit::Frame& frame, const app::Session& session);
// p pulled onto the circle of `radius` around c when it lies further out.
kit::Point clamp_to(kit::Point p, kit::Point c, float radius);
// The name of the smallest place the rider is in; empty when none.
std::string_view place_name(const app::Session& session);

}  // namespace ui::map

namespace ui::brackets {

struct Bracket {
  float x = 0, y = 0;
  float size = 0;   // half extent before the lock scale
  float alpha = 0;  // from the distance
  float distance = 0;
  bool locked = false;
};

std::vector<Bracket> visible(std::span<const app::actors::Raider> raiders, const app::Bike& bike,
                             const frame::View& view, float width, float height);
// The frames; the locked raider's distance is the HUD's label (`lock_label_at`).
void draw(canvas::Canvas& canvas, const kit::Frame& frame, std::span<const Bracket> brackets);
// Where the locked raider's distance goes, under its pulsing frame.
kit::Point lock_label_at(const Bracket& bracket, float clock);
// "{:.0} m" of the distance.
std::string lock_text(const Bracket& bracket);

}  // namespace ui::brackets
