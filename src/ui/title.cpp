// The title screen and the sparks around its logo.
#include <algorithm>
#include <cmath>

#include "app/app.h"
#include "canvas/canvas.h"
#include "common/numeric.h"
#include "ribbons/particles.h"
#include "ui/controls.h"
#include "ui/menus.h"
#include "ui/theme.h"

namespace ui::menus {

using namespace theme;

namespace {

// A fixed seed makes each spark depend on its index and the time alone, so no particle state is
// kept between frames.
constexpr uint32_t kSparkSeed = 24301;

uint8_t channel(float v) {
  return common::saturating_cast<uint8_t>(std::round(v));
}

}  // namespace

void sparks(canvas::Canvas& canvas, float t, kit::Point c, float b, int count) {
  // Largest spark radius, tied to the spread b: 13 for the logo's 520.
  const float q = 0.025f * b;
  for (int i = 0; i < count; ++i) {
    const wispgen::particles::Spark spark =
        wispgen::particles::spark(kSparkSeed, static_cast<uint32_t>(i), 0.6f * t);
    const float f = spark.fraction;
    // The radius grows from 0.33 q to q at fraction 0.15, shrinks to 0.58 q at 0.6 and reaches
    // zero at 1. The factor 0.58 / 0.4 makes the last two pieces meet at 0.6.
    float r = 0;
    if (f <= 0.0f || f >= 1.0f) {
      r = 0;
    } else if (f < 0.15f) {
      r = (0.33f + 0.67f * f / 0.15f) * q;
    } else if (f < 0.6f) {
      r = (1.0f - 0.42f * (f - 0.15f) / 0.45f) * q;
    } else {
      r = (1.0f - f) * (0.58f / 0.4f) * q;
    }
    if (!(r > 0.2f)) continue;
    // A w of 0 gives the GOLD channels and a w of 1 gives those of FROST.
    const float w = wispgen::particles::spark_whiten(f);
    const float alpha = std::trunc(255.0f * wispgen::particles::spark_alpha(f));
    const canvas::Color color{channel(255 - 55 * w) / 255.0f, channel(196 + 44 * w) / 255.0f,
                              channel(58 + 197 * w) / 255.0f, alpha / 255.0f};
    kit::circle(canvas, {c.x + spark.offset.x * b, c.y + spark.offset.y * b - 0.1f * b}, r, color);
  }
}

// The mode cuts the drawing short: 2 stops after the wash and dust, 1 stops after the logo and
// tagline, and other values add the menu, notice and hints.
void title(canvas::Canvas& canvas, const Frame& frame, const app::App& app, uint8_t mode) {
  const float w = frame.width, h = frame.height;
  const kit::Point c{0.36f * w, 0.44f * h};
  kit::wash(canvas, frame, 0.42f);
  kit::dust(canvas, {0, 0.62f * h, 0.5f * w, 0.38f * h}, {-1, 1}, with_byte(ORANGE, 63));
  if (mode == 2) return;

  const float st = frame.screen_time;
  const float pulse = 1 + 0.03f * std::sin(1.7f * frame.clock);
  const float u0 = motion::slam(st, 0.32f);
  // Until 0.3 seconds the argument is negative and u1 stays at 1, so the bursts hold at 1.25 times
  // their size. They then settle by 0.6.
  const float u1 = motion::slam(st - 0.3f, 0.3f);
  const float s = (1 + 0.25f * u1) * pulse;

  // Layers go from back to front: the offset INK burst acts as a shadow, and the smaller bursts
  // must follow the larger ones to remain visible.
  kit::burst(canvas, {c.x + 9, c.y + 9}, 110 * s, 380 * s, 13, 1, color(INK));
  kit::burst(canvas, c, 104 * s, 362 * s, 13, 1, color(ORANGE));
  kit::burst(canvas, c, 80 * s, 250 * s, 11, 5, color(GOLD));
  kit::burst(canvas, c, 40 * s, 130 * s, 9, 8, color(FROST));
  sparks(canvas, frame.clock, c, 520, 48);

  kit::dust(canvas, {c.x - 420, c.y - 160, 840, 320}, {0, 1}, with_byte(INK, 102));
  kit::streaks(canvas, frame.clock, {c.x - 700, c.y - 160, 1400, 320}, 28, CREAM);
  kit::fill_rect(canvas, {c.x - 440 + 6, c.y - 8 + 6, 880, 16}, color(INK));
  kit::fill_rect(canvas, {c.x - 440, c.y - 8, 880, 16}, color(SKY));

  const float bob = 3 * std::sin(2 * frame.clock);
  // The two words come in from opposite sides and meet at 0.32 seconds, which is when the flash
  // below begins.
  const float slide = 700 * u0;
  frame.loud(canvas, {c.x - 120 - slide, c.y - 72 + bob}, "DOVR", {150, GOLD, kit::Centre, kit::Loud}, ORANGE);
  frame.loud(canvas, {c.x + 90 + slide, c.y + 72 + bob}, "DIROVA", {150, CREAM, kit::Centre, kit::Loud}, SKY);

  if (st > 0.32f) {
    const float f = 1 - std::clamp((st - 0.32f) / 0.22f, 0.0f, 1.0f);
    if (f * f > 0) kit::burst(canvas, c, 140, 560, 14, 9, with_alpha(CREAM, std::clamp(0.8f * f * f, 0.0f, 1.0f)));
  }
  frame.text(canvas, {0.5f * w - 0.2f * h, c.y + 210}, "Ride the fire.", {26, SAND, kit::Right, kit::Loud});
  if (mode == 1) return;

  column(canvas, frame, app, {0.75f * w, 0.5f * h - 10});
  if (app.notice) frame.text(canvas, {0.5f * w, h - 80}, *app.notice, {21, GOLD, kit::Centre, kit::Loud});
  controls::hint_strip(canvas, frame, controls::title_hints());
}

}  // namespace ui::menus
