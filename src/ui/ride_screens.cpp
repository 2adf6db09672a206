// The screens around a ride: the pause menu, the verdict band, the results, the story
// ending and the trailer caption band.
#include <algorithm>
#include <array>
#include <cmath>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "app/app.h"
#include "canvas/canvas.h"
#include "common/numeric.h"
#include "ui/cast.h"
#include "ui/controls.h"
#include "ui/menus.h"
#include "ui/menus_internal.h"
#include "ui/theme.h"

namespace ui::menus {

using namespace theme;
using controls::CardRow;
using controls::Hint;

namespace {

// pause_card has a fixed height, so adding rows here does not enlarge the card by itself.
constexpr CardRow kPauseCard[] = {
    {true, false, "RIDING", {}},
    {false, false, "Throttle", {"W", controls::RT}},
    {false, false, "Brake (+ gas = drift)", {"S", controls::LT}},
    {false, false, "Steer", {"A / D", controls::LeftStick}},
    {false, false, "Boost", {"Space", controls::A}},
    {false, false, "Drift (hold)", {"Shift", controls::X}},
    {false, false, "Roll left", {"Q", controls::LB}},
    {false, false, "Roll right", {"R", controls::RB}},
    {false, false, "Get off (when slow)", {"E", controls::A}},
    {false, false, "Skip a radio line", {"E", controls::DPad}},
    {true, false, "ON FOOT", {}},
    {false, false, "Walk", {"W A S D", controls::LeftStick}},
    {false, false, "Run", {"Shift", controls::LeftStick}},
    {false, false, "Interact / ride", {"E", controls::A}},
};

// The ride hint has to stay last, because pause() drops it by passing just the first three
// entries.
constexpr Hint kPauseHints[] = {
    {{"W / S", controls::DPad}, "Move"},
    {{"Enter", controls::A}, "Select"},
    {{"Esc", controls::Start}, "Resume"},
    {{"T", controls::Select}, "Ride to next mission"},
};

// Null in free roam. Otherwise the pointer leads into the session's run, so it must not be kept
// after that run is replaced.
const story::Mission* story_mission(const app::App& app) {
  return app.mission_session && app.session.run ? &app.session.run->mission : nullptr;
}

// Shared by pause() and pause_panels(), so that the drawn text and the reported rectangles stay at
// the same heights.
constexpr float kPauseHeading = 180, kPauseSubtitle = 270;
constexpr kit::TextStyle kSubtitle{26, SAND, kit::Centre, kit::Loud};

std::string pause_subtitle(const app::App& app) {
  if (const story::Mission* m = story_mission(app)) {
    return fmt::format("Chapter {:02}  \u00b7  {}  \u00b7  {}", static_cast<int>(*m) + 1,
                       chapters::title(*m), chapters::kind(*m));
  }
  return fmt::format("Free roam  \u00b7  Renown {}", app.save.renown);
}

// The card's right edge is at w / 2 + 320 + 470, that is w / 2 + 790, and more than 20 must remain
// beyond it. This holds for widths above 1620.
bool pause_card_fits(float w) { return w - 20 > w / 2 + 790; }

// Centred on 0.56 of the height, as the menu column is: 342 is half of 684.
kit::Rect pause_card(float w, float h) { return {w / 2 + 320, 0.56f * h - 342, 470, 684}; }

}  // namespace

void pause(canvas::Canvas& canvas, const Frame& frame, const app::App& app) {
  const float w = frame.width, h = frame.height;
  kit::wash(canvas, frame, 0.72f);
  kit::dust(canvas, {0.6f * w, 0.5f * h, 0.4f * w, 0.5f * h}, {1, 1}, with_byte(SKY, 45));
  heading(canvas, frame, "PAUSED", kPauseHeading);
  frame.text(canvas, {w / 2, kPauseSubtitle}, pause_subtitle(app), kSubtitle);
  column(canvas, frame, app, {w / 2, 0.56f * h});
  if (pause_card_fits(w)) controls::card(canvas, frame, pause_card(w, h), kPauseCard, SKY);
  // The fourth hint appears when no mission is running, a marker is set and no travel is under
  // way.
  const bool offer_ride = !app.mission_running() && app.marker && !app.travel;
  controls::hint_strip(canvas, frame, std::span(kPauseHints).first(offer_ride ? 4 : 3));
}

// Reports the areas that pause() covers, in the order heading, subtitle, menu rows, controls card
// and hint strip. It draws nothing and needs the canvas to measure the subtitle. A layout change
// in pause() has to be repeated here.
std::vector<kit::Rect> pause_panels(canvas::Canvas& canvas, const Frame& frame, const app::App& app) {
  const float w = frame.width, h = frame.height;
  std::vector<kit::Rect> out;
  out.push_back({0, kPauseHeading - 43.2f, w, 86.4f});
  const float tw = frame.measure(canvas, pause_subtitle(app), kSubtitle);
  out.push_back({w / 2 - tw / 2, kPauseSubtitle - 0.6f * kSubtitle.size, tw, 1.2f * kSubtitle.size});
  // The rows with the focused one's swell, its chevrons either side and the drop plates.
  const std::size_t n = app.items().size();
  // Without this test, n - 1 would wrap around for an empty menu, as n is unsigned.
  if (n > 0) {
    const kit::Rect first = column_row({w / 2, 0.56f * h}, n, 0), last = column_row({w / 2, 0.56f * h}, n, n - 1);
    // Margins scale with the row height. A row 100 high gives a swell of 6 above and below and
    // 100.7 at each side, before the fixed 12 and 9 are added.
    const float swell = 0.06f * first.h, side = 0.95f * 1.06f * first.h;
    out.push_back({first.x - side - 12, first.y - swell, first.w + 2 * side + 24,
                   last.y + last.h - first.y + 2 * swell + 9});
  }
  if (pause_card_fits(w)) {
    const kit::Rect card = pause_card(w, h);
    out.push_back({card.x, card.y, card.w + 10, card.h + 9});
  }
  out.push_back({0, h - 56, w, 56});
  return out;
}

void verdict_band(canvas::Canvas& canvas, const Frame& frame, bool failed, float y, float t) {
  const float w = frame.width;
  const uint32_t accent = failed ? RED : GOLD;
  const uint32_t lower = failed ? ORANGE : SKY;
  // The text size grows from 72 to 96 in 0.3 seconds. The band is 1.7 times as tall, so it opens
  // from 122.4 to 163.2 around the fixed centre y.
  const float s = 96 * (0.75f + 0.25f * (1 - motion::slam(t, 0.3f)));
  const kit::Rect band{0, y - 0.85f * s, w, 1.7f * s};
  kit::fill_rect(canvas, band, with_byte(INK, 224));
  kit::fill_rect(canvas, {0, band.y, w, 5}, color(accent));
  kit::fill_rect(canvas, {0, y + 0.85f * s - 5, w, 5}, color(lower));
  canvas.save();
  // The burst reaches 3.2 * s from the centre while the band extends just 0.85 * s, so it is
  // clipped to the band. The save and restore keep the scissor from affecting the drawing that
  // follows.
  canvas.intersect_scissor(band.x, band.y, band.w, band.h);
  kit::burst(canvas, {w / 2, y}, 1.3f * s, 3.2f * s, 16, 2, with_byte(accent, 114));
  canvas.restore();
  kit::streaks(canvas, frame.clock, band, 20, CREAM);
  frame.loud(canvas, {w / 2, y}, failed ? "MISSION FAILED" : "MISSION COMPLETE",
             {s, CREAM, kit::Centre, kit::Loud}, accent);
  // A flash starts as the growth ends and fades with the square of f over 0.22 seconds. At t =
  // 0.41, f is 0.5 and the alpha is 0.175.
  if (t > 0.3f) {
    const float f = 1 - std::clamp((t - 0.3f) / 0.22f, 0.0f, 1.0f);
    if (f * f > 0) kit::fill_rect(canvas, band, with_alpha(CREAM, std::clamp(0.7f * f * f, 0.0f, 1.0f)));
  }
}

// Serves both outcomes; `failed` picks the colours and the lower half of the panel. Without a run
// the chapter heading is left out and the time shows as zero.
void results(canvas::Canvas& canvas, const Frame& frame, const app::App& app, bool failed) {
  const float w = frame.width;
  const float x0 = (w - 900) / 2;
  backdrop(canvas, frame, 0.7f);
  verdict_band(canvas, frame, failed, 190, frame.screen_time);
  kit::panel(canvas, frame, {x0, 330, 900, 450}, kit::style(kit::PanelKind::Accent, failed ? RED : GOLD));
  const std::optional<app::mission::Run>& run = app.session.run;
  if (run) {
    const story::Mission m = run->mission;
    frame.text(canvas, {x0 + 40, 382},
               fmt::format("CHAPTER {:02}  \u00b7  {}", static_cast<int>(m) + 1, upper(chapters::kind(m))),
               {21, SAND, kit::Left, kit::Loud});
    frame.loud(canvas, {x0 + 40, 440}, chapters::title(m), {54, CREAM, kit::Left, kit::Loud},
               failed ? RED : GOLD);
  }
  const kit::TextStyle label{21, GOLD, kit::Left, kit::Loud};
  if (!failed) {
    // A negative elapsed time is shown as zero.
    const float t = run ? std::fmax(run->elapsed, 0.0f) : 0.0f;
    const float health = app.session.health() / 100.0f;
    const kit::TextStyle value{64, CREAM, kit::Left, kit::Loud};
    frame.text(canvas, {x0 + 40, 530}, "TIME", label);
    frame.loud(canvas, {x0 + 40, 582}, race_time(t), value, SKY);
    frame.text(canvas, {x0 + 470, 530}, "HEALTH", label);
    frame.loud(canvas, {x0 + 470, 582}, percent(health), value, SKY);
    kit::bar(canvas, {x0 + 470, 626, 390, 14}, health, GREEN);
  } else {
    frame.text(canvas, {x0 + 40, 525}, "WHAT HAPPENED", label);
    // The session's own failure text is used when there is one, with a stock line otherwise.
    frame.text(canvas, {x0 + 40, 575}, app.session.failure.value_or("The desert won this one"),
               {36, CREAM, kit::Left, kit::Loud});
  }
  column(canvas, frame, app, {w / 2, 780});
  controls::hint_strip(canvas, frame, controls::results_hints());
}

void ending(canvas::Canvas& canvas, const Frame& frame, const app::App& app) {
  const float w = frame.width, h = frame.height;
  const float d = frame.screen_time;
  const std::size_t n = app.ending.size();
  // Each line gets 3.2 seconds and the last one 0.6 more, so four lines end at 13.4 seconds. With
  // no lines the finale starts at 0.6.
  const float last = 0.6f + 3.2f * static_cast<float>(n);
  kit::wash(canvas, frame, 0.6f + 0.3f * std::clamp(d / 1.5f, 0.0f, 1.0f));
  if (d < last) {
    // Line i appears at 3.2 * i seconds. At d = 7 the quotient floors to 2, so three lines show;
    // the minimum holds the count at n during the extra 0.6 seconds.
    const std::size_t shown =
        std::min(n, common::saturating_cast<std::size_t>(std::floor(d / 3.2f)) + 1);
    for (std::size_t i = 0; i < shown; ++i) {
      const story::Line& line = app.ending[i];
      const float fi = static_cast<float>(i);
      // Keeps the block centred in slots 120 high. Three lines start at -180, -60 and 60 from the
      // middle, and each new line moves the earlier ones up by 60.
      const float y = h / 2 - 60 * static_cast<float>(shown) + 120 * fi;
      const float alpha = std::clamp((d - 3.2f * fi) / 0.6f, 0.0f, 1.0f);
      const cast::Look& look = cast::look(line.speaker);
      frame.faded(canvas, {w / 2, y}, upper(cast::display_name(line.speaker)),
                  {21, look.color, kit::Centre, kit::Loud}, alpha);
      frame.faded(canvas, {w / 2, y + 42}, fmt::format("\u201c{}\u201d", line.text),
                  {36, CREAM, kit::Centre, kit::Loud}, alpha);
    }
  } else {
    const float e = d - last;
    // The title holds for three seconds, then scrolls up at 60 units a second. The credits hang
    // 260 below yc and so move with it.
    const float yc = e >= 3 ? 0.45f * h - 60 * (e - 3) : 0.45f * h;
    const float k = 1 + 0.5f * motion::slam(e, 0.35f);
    // Skips the title and its bursts once they have scrolled well above the top edge, while the
    // credits continue.
    if (yc > -200) {
      kit::burst(canvas, {w / 2, yc}, 120 * k, 420 * k, 14, 4, color(ORANGE));
      kit::burst(canvas, {w / 2, yc}, 80 * k, 240 * k, 12, 7, color(GOLD));
      sparks(canvas, frame.clock, {w / 2, yc}, 480, 40);
      frame.loud(canvas, {w / 2, yc}, "THE END", {120, CREAM, kit::Centre, kit::Loud}, SKY);
    }
    credit_lines(canvas, frame, yc + 260);
  }
  controls::hint_strip(canvas, frame, controls::ending_hints());
}

// Uses the slide-in layout of the chapter card but has no fade-out: the band stays for as long as
// the caller passes a caption.
void caption_band(canvas::Canvas& canvas, const Frame& frame, const Caption& caption, float t) {
  const float w = frame.width, h = frame.height;
  const float u = motion::slam(t, 0.35f);
  const float cy = 0.45f * h;
  kit::fill_rect(canvas, {-u * w, cy - 110, w, 220}, with_byte(INK, 219));
  kit::fill_rect(canvas, {-u * w, cy - 110, w, 5}, color(ORANGE));
  kit::fill_rect(canvas, {u * w, cy + 105, w, 5}, color(SKY));
  kit::streaks(canvas, frame.clock, {0, cy - 110, w, 220}, 22, SAND);
  kit::burst(canvas, {w / 2, cy}, 140, 360, 14, static_cast<float>(caption.line.size()),
             with_byte(ORANGE, 102));
  frame.loud(canvas, {w / 2 + 600 * u, cy - 52}, caption.kicker, {26, GOLD, kit::Centre, kit::Loud}, INK);
  frame.loud(canvas, {w / 2 - 900 * u, cy + 22}, caption.line, {64.8f, CREAM, kit::Centre, kit::Loud}, ORANGE);
}

}  // namespace ui::menus
