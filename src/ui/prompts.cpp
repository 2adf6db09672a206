// The HUD's last group: the HOW TO RIDE card, the dialogue box, the interaction prompt and
// the mission-complete card, then the chapter title card and the verdict band.
#include <algorithm>
#include <cmath>
#include <variant>

#include <fmt/format.h>

#include "app/app.h"
#include "app/walker.h"
#include "canvas/canvas.h"
#include "ui/cast.h"
#include "ui/controls.h"
#include "ui/hud.h"
#include "ui/menus.h"
#include "ui/menus_internal.h"
#include "ui/theme.h"
#include "ui/ui.h"

namespace ui::hud {

using namespace theme;
using app::mission::Objective;
using controls::Binding;
using controls::CardRow;

namespace {

// Each prompt that prompt() returns carries this binding, so a goal label, helping, mounting and
// dismounting all show the same key.
constexpr Binding kUse{"E", controls::A};
constexpr float kReach = 3.5f;  // m to an interact goal

// The lesson card's rows; the two ticks are filled in per frame.
constexpr CardRow kLesson[] = {
    {true, false, "HOW TO RIDE", {}},
    {false, false, "Throttle", {"W", controls::RT}},
    {false, false, "Steer", {"A / D", controls::LeftStick}},
    {false, false, "Brake (+ gas = drift)", {"S", controls::LT}},
    {false, false, "Boost", {"Space", controls::A}},
    {false, false, "Drift (hold)", {"Shift", controls::X}},
    {false, false, "Roll left", {"Q", controls::LB}},
    {false, false, "Roll right", {"R", controls::RB}},
    {false, false, "Get off (when slow)", {"E", controls::A}},
    {false, false, "Skip a radio line", {"E", controls::DPad}},
};

// Returns the first interact goal in list order that lies within kReach, not the nearest one. The
// caller supplies the distance measure, so the same search serves a walker and a bike. The result
// points into `objectives` and is valid while that vector is unchanged; it is null when nothing is
// in reach.
const app::mission::objective::Interact* interact_within(const std::vector<Objective>& objectives,
                                                         auto&& distance_to) {
  for (const Objective& o : objectives) {
    const auto* i = std::get_if<app::mission::objective::Interact>(&o);
    if (i && distance_to(i->target) <= kReach) return i;
  }
  return nullptr;
}

// Whether the mission lets the rider get back on yet.
bool ride_offered(const app::Session& session) {
  // With no run there is no mission to hold the bike back. The two actor states below restrict
  // mounting by their own phase, and any other state leaves it allowed.
  if (!session.run) return true;
  if (const auto* crash = std::get_if<app::mission::Actors::CrashSite>(&session.run->actors.state)) {
    return crash->phase == 2;
  }
  if (const auto* last = std::get_if<app::mission::Actors::LastBeacon>(&session.run->actors.state)) {
    return last->phase != 0;
  }
  return true;
}

// Width of the key drawn at size 25.6 in the pill. Pad codes 4 to 12 index the table after
// subtracting 4, so code 11 takes 87.04; other codes get 40.96. A keyboard label is measured and
// padded by 23.04, and never goes below 40.96.
float pill_key_width(canvas::Canvas& canvas, const kit::Frame& frame, const Binding& b) {
  if (frame.pad_glyphs) {
    constexpr float kWide[] = {64, 64, 64, 64, 40.96f, 40.96f, 40.96f, 87.04f, 107.52f};
    return b.pad >= 4 && b.pad <= 12 ? kWide[b.pad - 4] : 40.96f;
  }
  return std::fmax(frame.measure(canvas, b.key, {25.6f, CREAM, kit::Centre, kit::Loud}) + 23.04f, 40.96f);
}

void pill(canvas::Canvas& canvas, const kit::Frame& frame, const Prompt& p) {
  const float w = frame.width, h = frame.height;
  const float tw = frame.measure(canvas, p.text, {32, CREAM, kit::Left, kit::Loud});
  const float kw = pill_key_width(canvas, frame, p.binding);
  const float k = frame.snap();
  // The 83.2 is the left margin of 32, the gap of 19.2 between key and text, and a right margin of
  // 32. The offsets used to place the key and the text below must add up to the same sum.
  const float width = tw + kw + 83.2f;
  // k scales the box about its own centre, which stays at half the width and 0.7 of the height.
  const kit::Rect r{w / 2 - width * k / 2, 0.7f * h - 32 * k, width * k, 64 * k};
  kit::panel(canvas, frame, r, kit::style(kit::PanelKind::Accent, SKY));
  // The sine is remapped from -1..1 to 0..1, so the key swings between SKY and GOLD about every
  // 1.26 seconds.
  const uint32_t key_color = mix(SKY, GOLD, std::clamp(0.5f + 0.5f * std::sin(5 * frame.clock), 0.0f, 1.0f));
  controls::draw(canvas, frame, {r.x + 32 + kw / 2, r.y + 32 * k}, p.binding, 25.6f, key_color);
  frame.text(canvas, {r.x + 32 + kw + 19.2f, r.y + 32 * k + 1}, p.text, {32, CREAM, kit::Left, kit::Loud});
}

void lesson(canvas::Canvas& canvas, const kit::Frame& frame, const Ui& ui) {
  CardRow rows[std::size(kLesson)];
  std::copy(std::begin(kLesson), std::end(kLesson), rows);
  // These indices rely on the order of kLesson: row 0 is the heading, 1 is Throttle and 2 is
  // Steer. Moving rows in the table means changing them here too.
  rows[1].done = ui.throttle_used;
  rows[2].done = ui.steer_used;
  controls::card(canvas, frame, lesson_rect(frame.width, ui.lesson_time), rows, SKY);
}

float small_key(canvas::Canvas& canvas, const kit::Frame& frame, std::string_view key) {
  return std::fmax(frame.measure(canvas, key, {17.85f, CREAM, kit::Centre, kit::Loud}) + 16.065f, 28.56f);
}

// Needs app.summary to be set, since it is dereferenced at once. prompts() ensures this by drawing
// only when completion_rect returned a rectangle, which it does not do without a summary.
void completion(canvas::Canvas& canvas, const kit::Frame& frame, const app::App& app, const kit::Rect& r) {
  const app::MissionSummary& done = *app.summary;
  const float x = r.x, g = done.age;
  canvas.save();
  // Fully opaque until the summary is 7.5 seconds old, then fades to nothing at 8.
  canvas.set_global_alpha(std::clamp((8 - g) * 2, 0.0f, 1.0f));
  kit::panel(canvas, frame, r, kit::style(kit::PanelKind::Accent, GOLD));
  // The text rows use fixed heights from 190 to 382 that suit the card top of 150 set in
  // completion_rect. Only their x follows the sliding rectangle.
  frame.text(canvas, {x + 32, 190}, fmt::format("CHAPTER {:02}  \u00b7  COMPLETE", static_cast<int>(done.mission) + 1),
             {21, GOLD, kit::Left, kit::Loud});
  frame.loud(canvas, {x + 32, 238}, chapters::title(done.mission), {40.5f, CREAM, kit::Left, kit::Loud}, GOLD);
  frame.text(canvas, {x + 32, 286},
             fmt::format("TIME {}   \u00b7   HEALTH {:.0f}%", completion_time(done.elapsed), done.health * 100),
             {26, SAND, kit::Left, kit::Loud});
  if (app.marker) {
    const std::string_view next = chapters::title(*app.marker);
    frame.text(canvas, {x + 32, 322}, fmt::format("Next: {}", next), {21, SKY, kit::Left, kit::Loud});
    const Binding t{"T", controls::Select};
    const float kw = frame.pad_glyphs ? 74.97f : small_key(canvas, frame, t.key);
    controls::draw(canvas, frame, {x + 32 + kw / 2, 382}, t, 17.85f, SKY);
    frame.text(canvas, {x + 32 + kw + 14.28f, 382}, fmt::format("Ride to {}", next),
               {17.85f, SAND, kit::Left, kit::Loud});
  }
  const Binding enter{"Enter", controls::A};
  // Half the key's width, so that its right edge ends 32 inside the card's right edge whichever
  // glyph is drawn.
  const float e = frame.pad_glyphs ? 14.28f : small_key(canvas, frame, enter.key) / 2;
  controls::draw(canvas, frame, {x + 520 - 32 - e, r.y + r.h - 30}, enter, 17.85f, GOLD);
  canvas.restore();
}

void chapter_card(canvas::Canvas& canvas, const kit::Frame& frame, story::Mission m, float t) {
  const float w = frame.width, h = frame.height;
  // s falls from 1 to 0 in 0.35 seconds. The band and its top stripe enter from the left, the
  // bottom stripe from the right, and the texts from opposite sides.
  const float s = motion::slam(t, 0.35f);
  const float y0 = 0.4f * h - 110;
  canvas.save();
  // The fade covers 3.1 to 3.6 seconds, ending just as chapter_band stops returning a rectangle.
  canvas.set_global_alpha(std::clamp((3.6f - t) * 2, 0.0f, 1.0f));
  kit::fill_rect(canvas, {-s * w, y0, w, 220}, with_byte(INK, 219));
  kit::fill_rect(canvas, {-s * w, y0, w, 5}, color(ORANGE));
  kit::fill_rect(canvas, {s * w, y0 + 215, w, 5}, color(SKY));
  kit::streaks(canvas, frame.clock, {0, y0, w, 220}, 22, SAND);
  kit::burst(canvas, {w / 2, 0.4f * h}, 140, 360, 14, static_cast<float>(m), with_byte(ORANGE, 102));
  frame.loud(canvas, {w / 2 + 600 * s, 0.4f * h - 64},
             fmt::format("CHAPTER {:02}  \u00b7  {}", static_cast<int>(m) + 1, menus::upper(chapters::kind(m))),
             {26, GOLD, kit::Centre, kit::Loud}, INK);
  frame.loud(canvas, {w / 2 - 900 * s, 0.4f * h + 4}, menus::upper(chapters::title(m)),
             {96, CREAM, kit::Centre, kit::Loud}, ORANGE);
  frame.text(canvas, {w / 2 + 600 * s, 0.4f * h + 76}, chapters::briefing(m), {26, SAND, kit::Centre, kit::Loud});
  canvas.restore();
}

}  // namespace

// Splits off whole minutes and pads the seconds to two digits with one decimal: 125.5 becomes
// "2:05.5".
std::string completion_time(float t) {
  const float minutes = std::floor(t / 60);
  return fmt::format("{:.0f}:{:04.1f}", minutes, t - 60 * minutes);
}

// The card starts 60 to the right and eases to a rest 36 from the edge within 0.3 seconds. At
// width 1920, x goes from 1474 to 1414.
kit::Rect lesson_rect(float width, float lesson_time) {
  const float s = 1 - std::clamp(lesson_time / 0.3f, 0.0f, 1.0f);
  return {width - 36 - 470 + 60 * s * s * s * s, 150, 470, 502};
}

std::optional<kit::Rect> completion_rect(const app::App& app, float width) {
  if (!app.summary) return std::nullopt;
  // The taller card makes room for the next chapter's name and ride hint, which completion() adds
  // when a marker is set.
  const float h = app.marker ? 290 : 230;
  const float s = 1 - std::clamp(app.summary->age / 0.3f, 0.0f, 1.0f);
  return kit::Rect{width - 36 - 520 + 80 * s * s * s * s, 150, 520, h};
}

std::optional<Prompt> prompt(const app::Session& session, const std::vector<Objective>& objectives) {
  if (session.on_foot) {
    const Vector at = session.walker.position;
    // Order sets priority: a mission goal in reach wins over road life, and both win over mounting
    // a bike parked nearby.
    if (const auto* i = interact_within(objectives, [&](Vector p) { return distance(at, p); })) {
      return Prompt{kUse, i->label};
    }
    if (session.road_life_interaction_in_reach()) return Prompt{kUse, "Help"};
    if (app::walker::bike_parked_near(session.bike, at) && ride_offered(session)) return Prompt{kUse, "Ride"};
    return std::nullopt;
  }
  const app::Bike& bike = session.bike;
  if (session.south_talks_from_the_bike()) {
    if (const auto* i = interact_within(objectives, [&](Vector p) { return bike.distance_to(p); })) {
      return Prompt{kUse, i->label};
    }
  }
  // Getting off is offered below speed 8 in either direction, while no crash timer runs and the
  // bike is not in the air.
  if (std::fabs(bike.speed) < 8 && bike.crash_timer <= 0 && bike.air <= 0) return Prompt{kUse, "Get off"};
  return std::nullopt;
}

std::optional<kit::Rect> chapter_band(const app::App& app, const Ui& ui, const kit::Frame& frame) {
  // Written as a negated comparison so that a NaN time also gives no band. The rectangle repeats
  // the band in chapter_card, so the two must change together.
  if (!ui.tracked_mission || !(ui.mission_time < 3.6f) || app.screen != app::Screen::Playing) return std::nullopt;
  return kit::Rect{0, 0.4f * frame.height - 110, frame.width, 220};
}

PromptGroup prompt_group(const app::App& app, const Ui& ui) {
  const app::Session& s = app.session;
  // s.run is read on the right-hand side only when the left-hand test has shown that a run exists.
  const bool first_or_free = !(app.mission_session && s.run) || s.run->mission == story::Mission::CrashSite;
  const bool eligible = !ui.lesson_dismissed && app.screen == app::Screen::Playing && first_or_free &&
                        s.dialogue.empty() && !s.on_foot && s.phase == 1;
  const bool pending = app.summary.has_value();
  PromptGroup g;
  if (eligible) {
    // The lesson waits for the chapter card to finish and gives way to a pending completion card,
    // which takes the same top right area.
    g.lesson = (!ui.tracked_mission || ui.mission_time > 3.6f) && !pending;
    g.prompt = true;
    g.completion = pending;
  } else if (!s.dialogue.empty()) {
    g.dialogue = true;
  } else {
    g.prompt = s.phase == 1;
    g.completion = pending;
  }
  return g;
}

void prompts(canvas::Canvas& canvas, const kit::Frame& frame, const app::App& app, const Ui& ui,
             const std::vector<Objective>& objectives) {
  const PromptGroup g = prompt_group(app, ui);
  if (g.lesson) lesson(canvas, frame, ui);
  if (g.dialogue) dialogue(canvas, frame, app.session, ui.portraits);
  if (g.prompt) {
    if (const std::optional<Prompt> p = prompt(app.session, objectives)) pill(canvas, frame, *p);
  }
  if (g.completion) {
    if (const std::optional<kit::Rect> r = completion_rect(app, frame.width)) completion(canvas, frame, app, *r);
  }
  // chapter_band returns a rectangle only when tracked_mission is set, which is what permits the
  // dereference here.
  if (chapter_band(app, ui, frame)) chapter_card(canvas, frame, *ui.tracked_mission, ui.mission_time);
  if (ui.verdict != kVerdictNone && app.screen == app::Screen::Playing && ui.verdict_time < 3.5f) {
    menus::verdict_band(canvas, frame, ui.verdict == kVerdictFailure, 0.3f * frame.height, ui.verdict_time);
  }
}

}  // namespace ui::hud
