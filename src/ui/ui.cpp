/*
 * Owns the interface's per-frame state and draws the screen that the app is on. update() advances
 * the timers and works out the lesson, tracked mission and verdict from changes in the app. draw()
 * then loads portraits, scales the canvas to a virtual layout and passes the timers on in a Frame
 * to the menu and HUD code. A Ui comes from make(), which registers the two fonts that drawing
 * uses.
 */
#include "ui/ui.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "app/app.h"
#include "canvas/canvas.h"
#include "common/embedded.h"
#include "ui/cast.h"
#include "ui/hud.h"
#include "ui/menus.h"
#include "ui/theme.h"

DOVR_EMBEDDED(font_regular)
DOVR_EMBEDDED(font_loud)

namespace ui {

namespace {

constexpr float kWipeSeconds = 0.42f;

using app::Screen;

void wipe(canvas::Canvas& canvas, const kit::Frame& frame, float wipe_time) {
  const float w = frame.width, h = frame.height;
  const float p = std::clamp(wipe_time / kWipeSeconds, 0.0f, 1.0f);
  const float e = 0.35f * h;
  const float q = 1.0f - p;
  // g runs from -e to w + e, quickly at first. At 1920 by 1080, e is 378, so it goes from -378 to
  // 2298. The bands fill everything to the right of it, so the new screen is uncovered from left
  // to right.
  const float g = -e + (w + 2 * e) * (1.0f - q * q * q);
  const auto band = [&](float x, canvas::Color color) {
    const kit::Point points[] = {{x, -2}, {x - e, h / 2}, {x, h + 2}, {w + 2 * e, h + 2}, {w + 2 * e, -2}};
    kit::fill_polygon(canvas, points, color);
  };
  // INK goes last and starts furthest right, leaving SAND and ORANGE visible as strips along its
  // edge.
  band(g, theme::with_byte(theme::SAND, 229));
  band(g + 0.28f * e, theme::with_byte(theme::ORANGE, 242));
  band(g + 0.5f * e, theme::color(theme::INK));
  kit::dust(canvas, {std::max(g - 1.2f * e, 0.0f), 0, 1.9f * e, h}, {1, 0},
            theme::with_byte(theme::CREAM, 140));
  kit::streaks(canvas, frame.clock, {std::max(g + 0.6f * e, 0.0f), 0, w / 2, h}, 10, theme::SAND);
}

void darkness(canvas::Canvas& canvas, const kit::Frame& frame, float d) {
  // The negated test also turns away NaN.
  if (!(d > 0.0f)) return;
  const float byte = std::trunc(std::clamp(d, 0.0f, 1.0f) * 255.0f);
  canvas::Color ink = theme::color(theme::INK);
  ink.a = byte / 255.0f;
  kit::fill_rect(canvas, {0, 0, frame.width, frame.height}, ink);
}

bool story_mission_runs(const app::App& app) {
  return app.session.run.has_value() && app.mission_session;
}

}  // namespace

std::span<const uint8_t> regular_face() {
  return {dovr_assets::font_regular, dovr_assets::font_regular_size};
}

std::span<const uint8_t> loud_face() { return {dovr_assets::font_loud, dovr_assets::font_loud_size}; }

canvas::Result<Ui> Ui::make(canvas::Canvas& canvas, PortraitRenderer renderer, PortraitWork work) {
  return make(canvas, regular_face(), loud_face(), std::move(renderer), work);
}

canvas::Result<Ui> Ui::make(canvas::Canvas& canvas, std::span<const uint8_t> regular,
                            std::span<const uint8_t> loud, PortraitRenderer renderer,
                            PortraitWork work) {
  auto first = canvas.add_font_mem(regular);
  if (!first) return first.error();
  auto second = canvas.add_font_mem(loud);
  if (!second) return second.error();
  Ui made;
  made.fonts = {first.value(), second.value()};
  made.portraits = Portraits(std::move(renderer), work);
  return made;
}

// Checks the conditions for showing the lesson apart from dismissal, which lesson_visible adds. It
// also waits until the chapter card's 3.6 seconds are over.
bool Ui::lesson_eligible(const app::App& app) const {
  const app::Session& s = app.session;
  const bool first_or_free =
      !story_mission_runs(app) || s.run->mission == story::Mission::CrashSite;
  return app.screen == Screen::Playing && first_or_free && !s.on_foot && s.phase == 1 &&
         s.dialogue.empty() && (!tracked_mission || mission_time > 3.6f);
}

bool Ui::lesson_visible(const app::App& app) const {
  return !lesson_dismissed && lesson_eligible(app);
}

void Ui::update(const app::App& app, float dt) {
  // Settings opened from the pause menu still count as paused. Mission and verdict times then
  // stand still through rdt, while the menu timers go on with dt.
  const bool paused = app.screen == Screen::Paused ||
                      (app.screen == Screen::Settings && app.previous == Screen::Paused);
  const float rdt = paused ? 0.0f : dt;

  if (!lesson_dismissed && lesson_eligible(app)) {
    lesson_time += dt;
    // The lesson ends after 12 seconds, or as early as 2.5 once both throttle and steering have
    // been used.
    if (lesson_time > 12.0f || (lesson_time > 2.5f && throttle_used && steer_used)) {
      lesson_dismissed = true;
    }
  }

  clock += dt;
  cursor_time += dt;
  wipe_time += dt;
  screen_time += dt;

  const auto screen = static_cast<uint8_t>(app.screen);
  // On the first update there is no earlier screen to compare with, so the app's own screen clock
  // is adopted and no change is registered.
  if (last_screen == kUnseen) {
    screen_time = app.screen_clock;
  } else if (screen != last_screen) {
    screen_time = cursor_time = wipe_time = 0;
    // Coming back from the pause menu keeps the lesson's progress; entering play from any other
    // screen starts it again.
    if (app.screen == Screen::Playing && last_screen != static_cast<uint8_t>(Screen::Paused)) {
      lesson_time = 0;
      throttle_used = steer_used = lesson_dismissed = false;
    }
  } else if (app.cursor != last_cursor) {
    cursor_time = 0;
  }
  last_screen = screen;
  last_cursor = app.cursor;

  const float run_clock = app.session.clock;
  const float previous_run_clock = std::exchange(last_run_clock, run_clock);
  if (story_mission_runs(app)) {
    const story::Mission running = app.session.run->mission;
    // A run clock that moves back by more than half a frame means the same mission was restarted.
    // At dt = 0.016 the tolerance is 0.008. This reset comes before the phase check below, so a
    // verdict found in the same update survives.
    if (previous_run_clock > run_clock + 0.5f * dt || tracked_mission != running) {
      tracked_mission = running;
      verdict = kVerdictNone;
      verdict_time = 0;
      mission_time = 0;
    }
    mission_time += rdt;
  } else {
    tracked_mission.reset();
    mission_time = 0;
  }

  const uint8_t phase = app.session.phase;
  if (app.mission_session && (phase != last_phase || last_phase == kUnseen)) {
    if (phase == 0) {
      verdict = kVerdictNone;
      verdict_time = 0;
    } else if (phase == 2 || phase == 4) {
      // Phases 2 and 4 both count as success. The test keeps a move from one to the other from
      // restarting the band's timer.
      if (verdict == kVerdictNone) {
        verdict = kVerdictSuccess;
        verdict_time = 0;
      }
    } else if (phase == 3) {
      verdict = kVerdictFailure;
      verdict_time = 0;
    }
    last_phase = phase;
  }
  if (verdict != kVerdictNone) verdict_time += rdt;
}

void Ui::load_portraits(canvas::Canvas& canvas, const app::App& app) {
  portraits.collect(canvas);
  // The index is checked against the rider list before use.
  if (const std::optional<app::Item> item = app.focused();
      item && item->kind == app::ItemKind::Rider && item->value < app.riders.size()) {
    portraits.load(canvas, app.riders[item->value]);
  }
  if (!app.session.dialogue.empty()) {
    portraits.load(canvas, cast::look(app.session.dialogue.front().speaker).key);
  }
  // Outside play, portraits are also warmed one call per frame, ahead of being needed.
  if (app.screen != Screen::Playing) portraits.warm_one(canvas, cast::portrait_keys());
}

// Fits a layout of at least 1920 by 1080 into the window by taking the smaller ratio. A 1280 by
// 720 window gives 2/3; 1024 by 768 gives 0.533 and a virtual size of 1920 by 1440.
float virtual_scale(float w, float h) {
  const float by_height = h / 1080.0f;
  if (std::isnan(by_height)) return w / 1920.0f;
  return std::min(w / 1920.0f, by_height);
}

void Ui::draw(canvas::Canvas& canvas, const app::App& app, const frame::View& view,
              std::array<float, 2> size) {
  const float w = size[0], h = size[1];
  // Sizes below 1, and NaN, are turned away before they are used to derive the scale and divide by
  // it.
  if (!(w >= 1.0f) || !(h >= 1.0f)) return;
  load_portraits(canvas, app);

  const float s = virtual_scale(w, h);
  canvas.save();
  canvas.scale(s, s);
  kit::Frame frame;
  frame.fonts = fonts;
  frame.width = w / s;
  frame.height = h / s;
  frame.clock = clock;
  frame.screen_time = screen_time;
  frame.cursor_time = cursor_time;
  frame.pad_glyphs = pad_glyphs;

  switch (app.screen) {
    case Screen::Chapters: menus::chapters(canvas, frame, app); break;
    case Screen::Hangar: menus::hangar(canvas, frame, app, portraits); break;
    case Screen::Settings: menus::settings(canvas, frame, app); break;
    case Screen::Credits: menus::credits(canvas, frame); break;
    case Screen::Playing:
    case Screen::Paused: {
      // The HUD gets a copy of the frame that runs on the app's play clock, while the pause menu
      // drawn over it keeps the interface clock.
      kit::Frame ride = frame;
      ride.clock = app.play_clock;
      hud::draw(canvas, ride, app, view, *this);
      if (app.screen == Screen::Paused) menus::pause(canvas, frame, app);
      break;
    }
    case Screen::Failed:
      menus::results(canvas, frame, app, app.session.phase == 3 || verdict == kVerdictFailure);
      break;
    case Screen::Ending: menus::ending(canvas, frame, app); break;
    case Screen::Title: menus::title(canvas, frame, app, title_mode); break;
  }

  // Order matters here: the caption covers the screen, the wipe covers both, and the travel
  // darkness goes over everything.
  if (caption) menus::caption_band(canvas, frame, *caption, screen_time);
  if (wipe_time < kWipeSeconds) wipe(canvas, frame, wipe_time);
  darkness(canvas, frame, app.travel_darkness());
  canvas.restore();
}

}  // namespace ui
