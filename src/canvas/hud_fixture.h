#pragma once
// A HUD-like frame for benchmarks: rounded panels with gradient bodies and outlines, small
// fills, polylines stroked with round joins and image blits, drawn on the 1920x1080
// virtual canvas the user interface uses.

#include <cstdint>
#include <vector>

#include "canvas/ids.h"

namespace canvas {

class Canvas;

struct HudCounts {
  int panels = 40;
  int small_fills = 150;
  int polylines = 60;
  int polyline_points = 8;
  int image_blits = 20;
};

struct HudAssets {
  std::vector<ImageId> images;
};

// Makes the images the frame blits (four 64x64 RGBA pictures); once per canvas.
HudAssets make_hud_assets(Canvas& canvas);

// Records one frame for a target of `width` x `height` pixels: the size and transform
// reset, the virtual scale min(width / 1920, height / 1080), then the drawing. The layout
// depends only on the counts and the frame number, never on a random generator.
void record_hud_frame(Canvas& canvas, const HudAssets& assets, uint32_t width, uint32_t height,
                      uint32_t frame = 0, const HudCounts& counts = {});

}  // namespace canvas
