/*
 * Draws a repeatable HUD-like frame through the public canvas calls. Positions, sizes and colours
 * come from hashing an item's index with a salt, so equal arguments record the same drawing. The
 * images are made once beforehand and passed to every frame. Within a frame the layers go from
 * panels through small fills and polylines to image blits, all laid out in 1920x1080 coordinates
 * under one scale that is undone at the end.
 */
#include "canvas/hud_fixture.h"

#include <algorithm>
#include <cmath>

#include "canvas/canvas.h"
#include "canvas/path.h"

namespace canvas {

namespace {

// A stateless integer hash of an index, mapped to [0, 1).
float unit(uint32_t i, uint32_t salt) {
  uint32_t h = i * 0x9E3779B1u ^ salt * 0x85EBCA77u;
  h ^= h >> 15;
  h *= 0x2C1B3C6Du;
  h ^= h >> 12;
  // Keeping the top 24 bits lets the float hold the integer exactly, so the largest result is
  // 16777215/16777216 and never rounds up to 1.
  return static_cast<float>(h >> 8) * (1.0f / 16777216.0f);
}

Color rgba(float r, float g, float b, float a) { return Color{r, g, b, a}; }

}  // namespace

HudAssets make_hud_assets(Canvas& canvas) {
  HudAssets assets;
  constexpr uint32_t side = 64;
  std::vector<uint8_t> pixels(side * side * 4);
  for (uint32_t k = 0; k < 4; ++k) {
    for (uint32_t y = 0; y < side; ++y) {
      for (uint32_t x = 0; x < side; ++x) {
        uint8_t* p = &pixels[(y * side + x) * 4];
        // With a side of 64 the largest value is 63 * 4 = 252, which fits the byte.
        p[0] = static_cast<uint8_t>(x * 4);
        p[1] = static_cast<uint8_t>(y * 4);
        p[2] = static_cast<uint8_t>(k * 60);
        p[3] = 255;
      }
    }
    const ImageSource source = ImageSource::packed(PixelFormat::Rgba8, pixels, side, side).value();
    Result<ImageId> id = canvas.create_image(source, ImageFlags::None);
    // An image that could not be created is left out, so the list may hold fewer than four ids;
    // the blit loop allows for that.
    if (id) assets.images.push_back(id.value());
  }
  return assets;
}

void record_hud_frame(Canvas& canvas, const HudAssets& assets, uint32_t width, uint32_t height,
                      uint32_t frame, const HudCounts& counts) {
  canvas.set_size(width, height, 1.0f);
  canvas.reset_transform();
  // The smaller ratio keeps the whole layout inside the target: 2560x1080 gives min(1.33, 1) = 1.
  const float s = std::min(static_cast<float>(width) / 1920.0f, static_cast<float>(height) / 1080.0f);
  canvas.save();
  canvas.scale(s, s);
  // Runs from 0 to 14.75 and repeats every 60 frames. It shifts only the panels; the other layers
  // are the same in each frame.
  const float wobble = static_cast<float>(frame % 60) * 0.25f;

  // Panels: a rounded body with a vertical two-colour gradient and a thin outline.
  StrokeSettings outline;
  outline.width = 2.0f;
  outline.line_join = LineJoin::Round;
  for (int i = 0; i < counts.panels; ++i) {
    const uint32_t n = static_cast<uint32_t>(i);
    // Eight panels to a row: panel 9 is in column 1 of row 1, at x = 270 and y = 240 plus the
    // wobble. The steps of 230 and 200 exceed the largest panel, 220 by 170, so panels do not
    // overlap.
    const float x = 40.0f + static_cast<float>(i % 8) * 230.0f;
    const float y = 40.0f + static_cast<float>(i / 8) * 200.0f + wobble;
    const float w = 180.0f + 40.0f * unit(n, 1), h = 120.0f + 50.0f * unit(n, 2);
    Path panel;
    panel.rounded_rect({x, y}, {w, h}, 12.0f);
    // Saved for each panel so that its global alpha does not carry over to later drawing.
    canvas.save();
    canvas.set_global_alpha(0.85f + 0.15f * unit(n, 3));
    canvas.fill_path(panel, Paint::linear_gradient({x, y}, {x, y + h}, rgba(0.10f, 0.12f, 0.16f, 0.9f),
                                                   rgba(0.04f, 0.05f, 0.07f, 0.8f)));
    canvas.stroke_path(panel, Paint::color(rgba(0.9f, 0.75f, 0.3f, 0.8f)), outline);
    canvas.restore();
  }

  // Small fills: pips, dots and bar segments.
  for (int i = 0; i < counts.small_fills; ++i) {
    const uint32_t n = static_cast<uint32_t>(i);
    const float x = 20.0f + 1860.0f * unit(n, 4), y = 20.0f + 1020.0f * unit(n, 5);
    Path shape;
    if (i % 3 == 0) {
      shape.circle({x, y}, 4.0f + 6.0f * unit(n, 6));
    } else if (i % 3 == 1) {
      shape.rect({x, y}, {10.0f + 20.0f * unit(n, 7), 8.0f});
    } else {
      shape.rounded_rect({x, y}, {24.0f, 12.0f}, 4.0f);
    }
    canvas.fill_path(shape, Paint::color(rgba(unit(n, 8), unit(n, 9), 0.5f, 0.9f)));
  }

  // Polylines: traces such as a minimap route or a speed graph, round joins.
  StrokeSettings trace;
  trace.width = 3.0f;
  trace.line_join = LineJoin::Round;
  for (int i = 0; i < counts.polylines; ++i) {
    const uint32_t n = static_cast<uint32_t>(i);
    const float x0 = 60.0f + 1700.0f * unit(n, 10), y0 = 60.0f + 900.0f * unit(n, 11);
    Path line;
    line.move_to({x0, y0});
    for (int k = 1; k < counts.polyline_points; ++k) {
      // Gives each point its own hash input as long as a line has at most 64 points; beyond that,
      // the inputs run into those of the next line.
      const uint32_t m = n * 64u + static_cast<uint32_t>(k);
      line.line_to({x0 + 18.0f * static_cast<float>(k), y0 + 30.0f * (unit(m, 12) - 0.5f)});
    }
    canvas.stroke_path(line, Paint::color(rgba(0.3f, 0.9f, 0.6f, 0.9f)), trace);
  }

  // Image blits: portraits and icons, unrotated and without anti-aliasing.
  for (int i = 0; i < counts.image_blits && !assets.images.empty(); ++i) {
    const float x = 80.0f + static_cast<float>(i % 10) * 180.0f;
    const float y = 860.0f + static_cast<float>(i / 10) * 100.0f;
    // The modulo cycles through however many images exist; the loop condition rules out an empty
    // list, which would divide by zero.
    const ImageId id = assets.images[static_cast<size_t>(i) % assets.images.size()];
    Path rect;
    rect.rect({x, y}, {96.0f, 96.0f});
    Paint paint = Paint::image_tint(id, {x, y}, {96.0f, 96.0f}, 0.0f, rgba(1, 1, 1, 1));
    paint.anti_alias = false;
    canvas.fill_path(rect, paint);
  }
  canvas.restore();
}

}  // namespace canvas
