// The kit's hashed patterns: chevrons, hazard stripes, streaks, dust, the wash, bursts and
// slabs. Each multi-part pattern is one path and one fill.
#include <algorithm>
#include <cmath>
#include <numbers>

#include "canvas/canvas.h"
#include "common/numeric.h"
#include "ui/kit.h"
#include "ui/theme.h"

namespace ui::kit {

using theme::INK;

namespace {

constexpr float kTau = 2.0f * std::numbers::pi_v<float>;

float fract_abs(float v) { return std::fabs(v - std::trunc(v)); }

// Keeps a count from a float inside [lo, hi].
int count_of(float v, int lo, int hi) { return std::clamp(common::saturating_cast<int>(v), lo, hi); }

}  // namespace

// The result depends only on the arguments, so a pattern that passes the same index and constants
// gets the same layout on each draw and does not flicker.
float hash01(float i, float a, float b) { return fract_abs(std::sin(i * a + b) * 43758.547f); }

void chevrons(canvas::Canvas& canvas, float t, Point p, float b, uint32_t color) {
  for (int k = 0; k < 3; ++k) {
    const float kf = static_cast<float>(k);
    const float x = p.x + 0.62f * b * kf;
    const Point points[] = {{x, p.y - b},           {x + 0.5f * b, p.y}, {x, p.y + b},
                            {x + 0.3f * b, p.y + b}, {x + 0.8f * b, p.y}, {x + 0.3f * b, p.y - b}};
    // The phase repeats every 1.4, about 0.47 s at this speed, and each chevron trails the one
    // before it by 0.35. Alpha peaks at phase 0.5 and rests at 0.25 for the remainder.
    float phase = std::fmod(3.0f * t - 0.35f * kf, 1.4f);
    // std::fmod keeps the sign of its dividend, so at t = 0 the second chevron gets -0.35; adding
    // the period turns that into 1.05.
    if (phase < 0) phase += 1.4f;
    const float alpha = std::clamp(1.0f - 1.6f * std::fabs(phase - 0.5f), 0.25f, 1.0f);
    fill_polygon(canvas, points, theme::with_alpha(color, alpha));
  }
}

void hazard(canvas::Canvas& canvas, const Rect& r, uint32_t color) {
  fill_rect(canvas, r, theme::color(INK));
  const float e = 2.4f * r.h;
  // The stripe count divides by e. The negated comparison stops a NaN height as well as a zero or
  // negative one, after the ink background is already down.
  if (!(e > 0.0f)) return;
  // The stripes cover the width plus one height of slant, with one to spare. For 100 by 10, e is
  // 24 and 110 / 24 rounds up to 5, so 6 are built.
  const int n = count_of(std::ceil((r.w + r.h) / e) + 1.0f, 0, 4096);
  canvas::Path stripes;
  for (int i = 0; i < n; ++i) {
    // Starting one height to the left lets the first slanted stripe reach the left edge at the
    // top; the scissor trims what sticks out.
    const float hx = r.x - r.h + static_cast<float>(i) * e;
    const float y = r.y, h = r.h;
    stripes.move_to(hx, y + h);
    stripes.line_to(hx + h, y);
    stripes.line_to(hx + h + 0.5f * e, y);
    stripes.line_to(hx + 0.5f * e, y + h);
    stripes.close();
  }
  canvas.save();
  canvas.intersect_scissor(r.x, r.y, r.w, r.h);
  fill_path(canvas, stripes, theme::color(color));
  canvas.restore();
}

void streaks(canvas::Canvas& canvas, float t, const Rect& r, int count, uint32_t color) {
  canvas.save();
  canvas.intersect_scissor(r.x, r.y, r.w, r.h);
  for (int i = 0; i < count; ++i) {
    const float fi = static_cast<float>(i);
    // One hash sets length, speed, thickness and opacity together, so longer streaks are also
    // faster, thicker and brighter.
    const float m = hash01(fi, 12.9898f, 0.0f);
    const float o = (0.12f + 0.3f * m) * r.w;
    const float u = t * (0.6f + 0.9f * m) * r.w + m * r.w;
    // The travel is the width plus the streak's own length. At 0 the blunt end sits on the right
    // edge, and at the wrap the tip has just reached the left edge, so the jump back happens
    // outside the scissor.
    const float a = std::fmod(u, r.w + o);
    const float k = 1.5f + 3.5f * m;
    const float y = r.y + (fi + 0.5f) / static_cast<float>(count) * r.h;
    const float x = r.x + r.w - a;
    const Point points[] = {{x, y - k / 2}, {x + o, y}, {x, y + k / 2}};
    fill_polygon(canvas, points, theme::with_alpha(color, std::min(0.2f + 0.45f * m, 1.0f)));
  }
  canvas.restore();
}

canvas::Path dust_path(const Rect& r, canvas::Vector weights) {
  // One candidate per 55 square units: 110 by 50 gives 100. The limits keep small areas from going
  // bare and large ones from growing costly.
  const int n = count_of(std::trunc(r.w * r.h / 55.0f), 16, 900);
  const float wx = weights.x, wy = weights.y;
  // The floor avoids 0 / 0 when both weights are zero; v is then 0 for each candidate.
  const float total = std::max(std::fabs(wx) + std::fabs(wy), 0.001f);
  canvas::Path grains;
  for (int i = 0; i < n; ++i) {
    const float fi = static_cast<float>(i);
    const float d = hash01(fi, 2.31f, 0.7f);
    const float b = hash01(fi, 4.17f, 3.1f);
    const float s = hash01(fi, 7.77f, 1.9f);
    // A negative weight mirrors the coordinate for the density test only. The grain keeps its
    // place, so the dust thickens toward the left or the top.
    const float dd = wx < 0 ? 1.0f - d : d;
    const float bb = wy < 0 ? 1.0f - b : b;
    const float v = (bb * std::fabs(wy) + dd * std::fabs(wx)) / total;
    // A grain survives with a chance of v squared. With weights (1, 0), a grain halfway across has
    // v = 0.5 and stays only if s is at most 0.25.
    if (!(s <= v * v)) continue;
    const float g = 1.0f + 2.2f * hash01(fi, 1.93f, 0.0f);
    grains.rect({r.x + d * r.w, r.y + b * r.h}, {g, 0.8f * g});
  }
  return grains;
}

// Nothing is clipped here. A grain's hashed point is its top-left corner, so it can overhang the
// right or bottom edge by up to its own size; a caller that minds sets a scissor first, as panel
// does.
void dust(canvas::Canvas& canvas, const Rect& r, canvas::Vector weights, canvas::Color color) {
  fill_path(canvas, dust_path(r, weights), color);
}

void wash(canvas::Canvas& canvas, const Frame& frame, float a) {
  const float w = frame.width, h = frame.height;
  const auto byte_of = [](float alpha) {
    // Clamping comes before scaling so that the byte cannot wrap. A strength of 1 gives 255 for
    // the ink end and 191 for the plum end.
    return static_cast<uint8_t>(common::saturating_cast<uint32_t>(std::trunc(std::clamp(alpha, 0.0f, 1.0f) * 255.0f)));
  };
  const canvas::Paint paint = canvas::Paint::linear_gradient(
      {0, 0}, {0.4f * w, h}, theme::with_byte(INK, byte_of(a)),
      theme::with_byte(theme::PLUM, byte_of(0.75f * a)));
  canvas::Path full;
  full.move_to(0, 0);
  full.line_to(0, h);
  full.line_to(w, h);
  full.line_to(w, 0);
  full.close();
  canvas.fill_path(full, paint);
  canvas::Path grains;
  // The number of grains is fixed, and their positions scale with the frame, so a larger canvas
  // gets a sparser grain. No clock is read, so the grain stands still.
  for (int i = 0; i < 512; ++i) {
    const float fi = static_cast<float>(i);
    const float side = 1.0f + 1.5f * hash01(fi, 1.93f, 0.0f);
    grains.rect({hash01(fi, 3.17f, 0.5f) * w, hash01(fi, 5.71f, 1.5f) * h}, {side, side});
  }
  fill_path(canvas, grains, theme::with_alpha(theme::SAND, 0.12f * a));
}

void burst(canvas::Canvas& canvas, Point c, float r1, float r2, int count, float seed,
           canvas::Color color) {
  // Every third spike is a major one, so count is the number of major spikes, raised to 3 if
  // lower.
  const int n = 3 * std::max(count, 3);
  const float step = kTau / static_cast<float>(n);
  const float mid = r1 + 0.45f * (r2 - r1);
  canvas::Path spikes;
  for (int m = 0; m < n; ++m) {
    const float u = hash01(static_cast<float>(m), 7.13f, seed);
    const float w = kTau * static_cast<float>(m) / static_cast<float>(n);
    const bool major = m % 3 == 0;
    // With radii 10 and 30, mid is 19: major spikes reach 22.5 to 30 and minor ones 13.3 to 19.
    // The seed changes these lengths but not the angles.
    const float reach = major ? (0.75f + 0.25f * u) * r2 : (0.7f + 0.3f * u) * mid;
    // This is half the base angle. Bases take 0.4 or 0.2 of a step, so neighbouring spikes never
    // touch at the inner radius.
    const float e = (major ? 0.2f : 0.1f) * step;
    spikes.move_to(c.x + r1 * std::cos(w - e), c.y + r1 * std::sin(w - e));
    spikes.line_to(c.x + reach * std::cos(w), c.y + reach * std::sin(w));
    spikes.line_to(c.x + r1 * std::cos(w + e), c.y + r1 * std::sin(w + e));
    spikes.close();
  }
  fill_path(canvas, spikes, color);
  canvas::Path ring;
  ring.ellipse({c.x, c.y}, {0.92f * r1, 0.92f * r1});
  stroke(canvas, ring, color, 2.0f + 0.08f * r1);
}

void splat(canvas::Canvas& canvas, Point c, float hw, float hh, float seed, canvas::Color color) {
  // The seed varies the width only, from 0.85 to 1.15 times the one asked for; the height stays
  // exact.
  const float k = 0.85f + 0.3f * fract_abs(std::sin(seed) * 43758.547f);
  const float w = 2.0f * hw * k, h = 2.0f * hh;
  fill_path(canvas, chamfered({c.x - w / 2, c.y - h / 2, w, h}, 0.7f * std::min(hw, hh)), color);
}

}  // namespace ui::kit
