// The kit's shapes: paths, fills and strokes, panels, bars, badges and key caps.
#include <algorithm>
#include <cmath>

#include "canvas/canvas.h"
#include "common/numeric.h"
#include "ui/kit.h"
#include "ui/theme.h"

namespace ui::kit {

using theme::INK;

canvas::Path polygon(std::span<const Point> points) {
  canvas::Path path;
  // An empty span yields an empty path; without this return points[0] would read out of bounds.
  if (points.empty()) return path;
  path.move_to(points[0].x, points[0].y);
  for (std::size_t i = 1; i < points.size(); ++i) path.line_to(points[i].x, points[i].y);
  path.close();
  return path;
}

// The six points start on the top edge just after the cut and end on the left edge just below it.
// The kit test relies on this order.
canvas::Path chamfered(const Rect& r, float c) {
  // A third of the shorter side leaves straight edge between the cuts: a 9 by 90 rectangle asked
  // for 16 gets 3.
  const float k = std::min(c, std::min(r.w, r.h) / 3.0f);
  const Point points[] = {{r.x + k, r.y},       {r.x + r.w, r.y},     {r.x + r.w, r.y + r.h - k},
                          {r.x + r.w - k, r.y + r.h}, {r.x, r.y + r.h}, {r.x, r.y + k}};
  return polygon(points);
}

canvas::Path capsule(const Rect& r) {
  canvas::Path path;
  // Half the shorter side as radius makes the short ends half circles, and a square a full circle.
  path.rounded_rect({r.x, r.y}, {r.w, r.h}, std::min(r.w, r.h) / 2.0f);
  return path;
}

void fill_path(canvas::Canvas& canvas, const canvas::Path& path, canvas::Color color) {
  canvas.fill_path(path, canvas::Paint::color(color));
}

void fill_polygon(canvas::Canvas& canvas, std::span<const Point> points, canvas::Color color) {
  fill_path(canvas, polygon(points), color);
}

void fill_rect(canvas::Canvas& canvas, const Rect& r, canvas::Color color) {
  const Point points[] = {{r.x, r.y}, {r.x, r.y + r.h}, {r.x + r.w, r.y + r.h}, {r.x + r.w, r.y}};
  fill_polygon(canvas, points, color);
}

void circle(canvas::Canvas& canvas, Point c, float radius, canvas::Color color) {
  canvas::Path path;
  path.ellipse({c.x, c.y}, {radius, radius});
  fill_path(canvas, path, color);
}

void stroke(canvas::Canvas& canvas, const canvas::Path& path, canvas::Color color, float width) {
  canvas::StrokeSettings settings;
  settings.width = width;
  // Round joins keep sharp corners, such as chamfer points, from growing mitre spikes at larger
  // widths.
  settings.line_join = canvas::LineJoin::Round;
  canvas.stroke_path(path, canvas::Paint::color(color), settings);
}

void stroke(canvas::Canvas& canvas, const canvas::Path& path, uint32_t color, float width) {
  stroke(canvas, path, theme::color(color), width);
}

namespace {

struct PanelLook {
  // Offset of the ink shadow from the body. The accent plate shares dx but has its own vertical
  // offset.
  float dx, dy;
  bool accent_plate;
  uint32_t plate;
  // Smaller than dy for the looks with a plate, so a strip of ink shadow still shows below it: 9 -
  // 6 = 3 units when focused.
  float plate_dy;
};

// Only the Accent kind uses the caller's accent. Plain and Dim leave the switch for the bare
// shadow, whose plate colour of 0 is never drawn because accent_plate is false.
PanelLook look(PanelKind kind, uint32_t accent) {
  switch (kind) {
    case PanelKind::Focused: return {10, 9, true, theme::SKY, 6};
    case PanelKind::Idle: return {6, 6, true, theme::ORANGE, 3};
    case PanelKind::Accent: return {10, 9, true, accent, 6};
    case PanelKind::Plain:
    case PanelKind::Dim: break;
  }
  return {6, 6, false, 0, 0};
}

// Dim takes the colour after the switch. A new kind would land there too unless it gets its own
// case.
canvas::Color dust_color(PanelKind kind, uint32_t accent) {
  switch (kind) {
    case PanelKind::Plain: return theme::with_alpha(theme::UMBER, 0.6f);
    case PanelKind::Focused: return theme::with_alpha(theme::CREAM, 0.45f);
    case PanelKind::Idle: return theme::with_alpha(theme::ORANGE, 0.5f);
    case PanelKind::Accent: return theme::with_alpha(accent, 0.4f);
    case PanelKind::Dim: break;
  }
  return theme::with_alpha(theme::SLATE, 0.45f);
}

// The gradients run from the top to the bottom of r, so r must be the rectangle body was built
// from. Idle and Accent share one ink fill and differ only in their plate, dust and inner frame.
void fill_body(canvas::Canvas& canvas, const canvas::Path& body, const Rect& r, PanelKind kind) {
  switch (kind) {
    case PanelKind::Plain:
      canvas.fill_path(body, canvas::Paint::linear_gradient(
                                 {r.x, r.y}, {r.x, r.y + r.h},
                                 theme::color(theme::rgb(66, 36, 34, 244)),
                                 theme::color(theme::rgb(42, 22, 26, 244))));
      return;
    case PanelKind::Focused:
      canvas.fill_path(body, canvas::Paint::linear_gradient({r.x, r.y}, {r.x, r.y + r.h},
                                                            theme::color(theme::GOLD),
                                                            theme::color(theme::ORANGE)));
      return;
    case PanelKind::Idle:
    case PanelKind::Accent: fill_path(canvas, body, theme::with_byte(INK, 239)); return;
    case PanelKind::Dim: fill_path(canvas, body, theme::with_byte(INK, 178)); return;
  }
}

}  // namespace

// Layers go down back to front: shadow, plate, body, dust, then the inner frame or the sheen, and
// the outline last. Moving a step changes what covers what.
void panel(canvas::Canvas& canvas, const Frame& frame, const Rect& r, uint64_t style) {
  // A low byte above 4 becomes Dim, so the cast always yields a declared kind and each switch on
  // it has an answer.
  const auto kind = static_cast<PanelKind>(std::min<uint64_t>(style & 0xffu, 4));
  // The packed word is 64 bits wide so that all 32 bits of the accent survive the shift:
  // 0xff11223303 gives kind 3 and accent 0xff112233.
  const auto accent = static_cast<uint32_t>(style >> 8);
  const PanelLook l = look(kind, accent);
  // One cut serves shadow, plate and body so that their corners line up. A 400 by 44 panel gets
  // 14.67; larger ones stop at 16.
  const float m = std::min(std::min(r.w, r.h) / 3.0f, 16.0f);

  fill_path(canvas, chamfered({r.x + l.dx, r.y + l.dy, r.w, r.h}, m), theme::color(INK));
  if (l.accent_plate) {
    fill_path(canvas, chamfered({r.x + l.dx, r.y + l.plate_dy, r.w, r.h}, m), theme::color(l.plate));
  }
  const canvas::Path body = chamfered(r, m);
  fill_body(canvas, body, r, kind);

  canvas.save();
  canvas.intersect_scissor(r.x, r.y, r.w, r.h);
  // The dust patch is sized by height on long strips and by width otherwise. At 400 by 44, 264 is
  // below 400, so it is 70.4 wide; at 300 by 100 it is 135.
  const float q = 6.0f * r.h < r.w ? 1.6f * r.h : 0.45f * r.w;
  dust(canvas, {r.x + r.w - q, r.y + 0.3f * r.h, q, 0.7f * r.h}, {1, 1}, dust_color(kind, accent));
  canvas.restore();

  if ((kind == PanelKind::Plain || kind == PanelKind::Accent) && r.h > 40.0f) {
    const uint32_t c = kind == PanelKind::Plain ? theme::UMBER : accent;
    // The inset takes 12 from each dimension, so a panel narrower than that would otherwise get a
    // negative width.
    const Rect inner{r.x + 6, r.y + 6, std::max(r.w - 12, 0.0f), std::max(r.h - 12, 0.0f)};
    stroke(canvas, chamfered(inner, std::max(m - 4, 2.0f)), theme::mix(c, INK, 0.45f), 1.5f);
    // The studs sit in the bottom-left and top-right corners, the two that chamfered leaves
    // square.
    for (const Point p : {Point{r.x + 12, r.y + r.h - 12}, Point{r.x + r.w - 12, r.y + 12}}) {
      circle(canvas, p, 2.6f, theme::color(INK));
      circle(canvas, p, 1.4f, theme::with_alpha(c, 0.85f));
    }
  }

  if (kind == PanelKind::Focused) {
    const float u = frame.cursor_time / 0.45f;
    // The sheen runs for 0.45 s after a cursor move; the lower bound also rejects a negative time.
    if (u >= 0.0f && u < 1.0f) {
      const float v = 1.0f - u;
      // A cubic ease-out carries the band from -0.35 to 1.15 widths. Halfway through the time v is
      // 0.5 and the band is already at 0.96, while its opacity falls in step with v.
      const float sx = r.x - 0.35f * r.w + 1.5f * r.w * (1.0f - v * v * v);
      canvas.save();
      // The band starts left of the panel, ends right of it and leans by 0.6 of the height, so it
      // needs the clip.
      canvas.intersect_scissor(r.x, r.y, r.w, r.h);
      const Point band[] = {{sx + 0.6f * r.h, r.y},
                            {sx + 0.6f * r.h + 0.14f * r.w, r.y},
                            {sx + 0.14f * r.w, r.y + r.h},
                            {sx, r.y + r.h}};
      fill_polygon(canvas, band, theme::with_alpha(theme::CREAM, std::clamp(0.7f * v, 0.0f, 1.0f)));
      canvas.restore();
    }
  }
  // Drawn last so that the outline stays unbroken over the dust and the sheen.
  stroke(canvas, body, INK, 2.5f);
}

// At most this many ticks, so that a flat bar cannot ask for millions.
constexpr int kMaxTicks = 512;

int bar_segments(const Rect& r) {
  // 100 by 20 gives 100 / 18 = 5.56, rounded to 6. A height of 0 makes the quotient infinite,
  // which a plain cast to int could not take; the saturating cast lets the clamp bring it to 512.
  return std::clamp(common::saturating_cast<int>(std::round(r.w / (0.9f * r.h))), 4, kMaxTicks);
}

void bar(canvas::Canvas& canvas, const Rect& r, float t, uint32_t color) {
  fill_rect(canvas, {r.x + 3, r.y + 3, r.w, r.h}, theme::color(INK));
  fill_rect(canvas, r, theme::with_byte(INK, 234));
  // std::clamp passes a NaN through, but std::fmax returns its other operand, so a NaN value draws
  // an empty bar. A negative width also ends at 0.
  const float fw = std::fmax(std::clamp(t, 0.0f, 1.0f) * r.w, 0.0f);
  if (fw > 0.5f) {
    fill_rect(canvas, {r.x, r.y, fw, r.h}, theme::color(color));
    fill_rect(canvas, {r.x, r.y + 0.62f * r.h, fw, 0.38f * r.h}, theme::with_byte(INK, 56));
  }
  const int n = bar_segments(r);
  canvas::Path ticks;
  // Starting at 1 leaves out the bar's ends, which the outline marks, so 6 segments have 5 ticks.
  for (int i = 1; i < n; ++i) {
    // Moving back by 1 centres the 2-unit tick on its boundary.
    const float x = r.x + r.w * static_cast<float>(i) / static_cast<float>(n) - 1.0f;
    ticks.rect({x, r.y}, {2, r.h});
  }
  fill_path(canvas, ticks, theme::color(INK));
  canvas::Path outline;
  outline.rect({r.x, r.y}, {r.w, r.h});
  stroke(canvas, outline, INK, 2.0f);
}

std::pair<float, float> badge(canvas::Canvas& canvas, const Frame& frame, Point p,
                              std::string_view text, float b, uint32_t color) {
  const TextStyle style{b, INK, Left, Loud};
  const float tw = frame.measure(canvas, text, style);
  // The text gets 0.55 b of padding on each side. With b = 20 and text 40 wide the badge is 62 by
  // 28; the returned size leaves out the 2.5-unit shadow.
  const Rect r{p.x, p.y - 0.7f * b, tw + 1.1f * b, 1.4f * b};
  fill_path(canvas, chamfered({r.x + 2.5f, r.y + 2.5f, r.w, r.h}, 0.4f * b), theme::color(INK));
  const canvas::Path body = chamfered(r, 0.4f * b);
  fill_path(canvas, body, theme::color(color));
  stroke(canvas, body, INK, 1.5f);
  frame.text(canvas, {p.x + 0.55f * b, p.y + 1}, text, style);
  return {r.w, r.h};
}

float keycap(canvas::Canvas& canvas, const Frame& frame, Point c, std::string_view key, float a,
             uint32_t color) {
  const TextStyle style{a, theme::CREAM, Centre, Loud};
  // The minimum makes short labels share one cap width. At size 20 that is 32, and the cap grows
  // only once the label is wider than 14.
  const float w = std::max(1.6f * a, 0.9f * a + frame.measure(canvas, key, style));
  const float h = 1.55f * a;
  const Rect r{c.x - w / 2, c.y - h / 2, w, h};
  const float k = 0.34f * a;
  fill_path(canvas, chamfered({r.x + 3, r.y + 3, w, h}, k), theme::color(color));
  const canvas::Path body = chamfered(r, k);
  fill_path(canvas, body, theme::color(INK));
  stroke(canvas, body, color, 2.0f);
  // The highlight starts where the corner cut ends and stops 4 units before the right edge; the
  // floor keeps its length from going negative.
  fill_rect(canvas, {r.x + k, r.y + 3, std::max(w - k - 4, 0.0f), 2}, theme::with_byte(theme::CREAM, 89));
  frame.text(canvas, {c.x, c.y + 1}, key, style);
  return w;
}

}  // namespace ui::kit
