#pragma once
// How a stroke is shaped: width, joins, caps and dashes.

#include <cstdint>
#include <span>
#include <vector>

namespace canvas {

enum class LineCap : uint8_t { Butt = 0, Round = 1, Square = 2 };
enum class LineJoin : uint8_t { Miter = 0, Round = 1, Bevel = 2 };

struct StrokeSettings {
  std::vector<float> dash;  // dash and gap lengths in user units; empty for a solid line
  float miter_limit = 10.0f;
  float width = 1.0f;  // user units
  float dash_offset = 0.0f;
  bool stencil_strokes = true;  // recorded as a StencilStroke, drawn without overlap
  LineCap line_cap_start = LineCap::Butt;
  LineCap line_cap_end = LineCap::Butt;
  LineJoin line_join = LineJoin::Miter;

  // A copy of `pattern` as the dash pattern; an empty one restores a solid line.
  StrokeSettings& with_dash(std::span<const float> pattern) {
    dash.assign(pattern.begin(), pattern.end());
    return *this;
  }
};

}  // namespace canvas
