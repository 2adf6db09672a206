#pragma once
// The drawing kit: text in two fonts with an outlined "loud" variant, chamfered panels,
// bars, badges, key caps, chevrons, hazard stripes, streaks, dust grain, the screen wash,
// bursts and slabs, all in virtual units of the 1920x1080 canvas. Every primitive draws at
// once and keeps no state; grain and streaks come from a sine hash of their index.

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "canvas/geometry.h"
#include "canvas/ids.h"
#include "canvas/paint.h"
#include "canvas/path.h"
#include "canvas/text_settings.h"

namespace canvas {
class Canvas;
}

namespace ui::kit {

using Point = canvas::Position;

struct Rect {
  float x = 0, y = 0, w = 0, h = 0;
};

enum Align : uint8_t { Left = 0, Centre = 1, Right = 2 };
enum Font : uint8_t { Regular = 0, Loud = 1 };

// Kit text is anchored at its vertical middle: y is the text's middle line.
struct TextStyle {
  float size = 16;
  uint32_t color = 0;
  uint8_t align = Left;
  uint8_t font = Regular;
};

enum class PanelKind : uint8_t { Plain = 0, Focused = 1, Idle = 2, Accent = 3, Dim = 4 };

// A panel's style word: the kind in the low byte, the accent colour above it.
constexpr uint64_t style(PanelKind kind, uint32_t accent = 0) {
  return static_cast<uint64_t>(kind) | static_cast<uint64_t>(accent) << 8;
}

// What one draw of the interface shares: the fonts (0 regular, 1 loud), the virtual size
// and the clocks that drive the animations.
struct Frame {
  std::array<canvas::FontId, 2> fonts{};
  float width = 1920, height = 1080;
  float clock = 0;        // s: streaks, chevrons, sheen, sparks
  float screen_time = 0;  // s on the current screen: entry animations
  float cursor_time = 0;  // s since the cursor moved: the selection bounce
  bool pad_glyphs = false;

  canvas::TextSettings settings(const TextStyle& style) const;
  void text(canvas::Canvas& canvas, Point p, std::string_view text, const TextStyle& style) const;
  void faded(canvas::Canvas& canvas, Point p, std::string_view text, const TextStyle& style,
             float alpha) const;
  // A thick ink outline, an offset shadow with its own outline, the fill on top.
  void loud(canvas::Canvas& canvas, Point p, std::string_view text, const TextStyle& style,
            uint32_t shadow) const;
  // Width in virtual units; 0.6 size per character when the text cannot be shaped.
  float measure(canvas::Canvas& canvas, std::string_view text, const TextStyle& style) const;
  // The text broken into lines no wider than `limit`, trimmed, never empty.
  std::vector<std::string> wrap(canvas::Canvas& canvas, std::string_view text, float limit,
                                const TextStyle& style) const;
  // The short overshoot bounce after a cursor move; exactly 1 outside its 0.28 s.
  float snap() const;
};

// |v - trunc(v)| with v = sin(i a + b) * 43758.547.
float hash01(float i, float a, float b);

// Text at the canvas's device resolution.
void fill_text(canvas::Canvas& canvas, Point p, std::string_view text, const canvas::Paint& paint,
               const canvas::TextSettings& settings);
void stroke_text(canvas::Canvas& canvas, Point p, std::string_view text,
                 const canvas::Paint& paint, const canvas::TextSettings& settings, float width);

canvas::Path polygon(std::span<const Point> points);
// Top-left and bottom-right corners cut by min(c, min(w, h) / 3).
canvas::Path chamfered(const Rect& r, float c);
canvas::Path capsule(const Rect& r);

void fill_polygon(canvas::Canvas& canvas, std::span<const Point> points, canvas::Color color);
void fill_path(canvas::Canvas& canvas, const canvas::Path& path, canvas::Color color);
void fill_rect(canvas::Canvas& canvas, const Rect& r, canvas::Color color);
void circle(canvas::Canvas& canvas, Point c, float radius, canvas::Color color);
void stroke(canvas::Canvas& canvas, const canvas::Path& path, uint32_t color, float width);
void stroke(canvas::Canvas& canvas, const canvas::Path& path, canvas::Color color, float width);

void panel(canvas::Canvas& canvas, const Frame& frame, const Rect& r, uint64_t style);
// A value bar filled to t (0..1) with segment ticks.
void bar(canvas::Canvas& canvas, const Rect& r, float t, uint32_t color);
// p is the left end of the badge's middle line; returns its width and height.
std::pair<float, float> badge(canvas::Canvas& canvas, const Frame& frame, Point p,
                              std::string_view text, float size, uint32_t color);
// Returns the cap's width.
float keycap(canvas::Canvas& canvas, const Frame& frame, Point c, std::string_view key, float size,
             uint32_t color);
void chevrons(canvas::Canvas& canvas, float t, Point p, float size, uint32_t color);
void hazard(canvas::Canvas& canvas, const Rect& r, uint32_t color);
void streaks(canvas::Canvas& canvas, float t, const Rect& r, int count, uint32_t color);
// Segments of a bar: max(round(w / (0.9 h)), 4), at most 512.
int bar_segments(const Rect& r);
// The grains dust keeps, as one path of small rectangles.
canvas::Path dust_path(const Rect& r, canvas::Vector weights);
// Grain thickening toward the weights' sides (positive: right or bottom).
void dust(canvas::Canvas& canvas, const Rect& r, canvas::Vector weights, canvas::Color color);
void wash(canvas::Canvas& canvas, const Frame& frame, float strength);
void burst(canvas::Canvas& canvas, Point c, float inner, float outer, int count, float seed,
           canvas::Color color);
void splat(canvas::Canvas& canvas, Point c, float half_w, float half_h, float seed,
           canvas::Color color);

// Characters (not bytes) of UTF-8 text.
std::size_t characters(std::string_view text);
// The first n characters of UTF-8 text.
std::string_view first_characters(std::string_view text, std::size_t n);

}  // namespace ui::kit
