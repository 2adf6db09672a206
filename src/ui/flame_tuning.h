#pragma once
// The flame-tuning panel's layout on the virtual canvas: its eight rows and the window's
// scale, for drawing and for turning window positions into rows and bar fractions.

#include <array>
#include <optional>
#include <utility>

#include "fx/tuning.h"
#include "ui/kit.h"

namespace ui::flame_tuning {

struct Layout {
  std::array<std::pair<fx::tuning::Row, kit::Rect>, fx::tuning::kRows> rows{};
  kit::Rect panel{48, 114, 560, 624};  // below the top-left panel's drop plate (y 109)
  // The middle lines of the three help lines at x 80, size 20: their descenders end inside.
  std::array<float, 3> help{680, 702, 724};
  float scale = 1;  // min(w / 1920, h / 1080)

  // None for a window smaller than one pixel.
  static std::optional<Layout> make(std::array<float, 2> window);
  // The fraction across the row's bar for a window x.
  float ratio(const kit::Rect& rect, float x) const;
};

}  // namespace ui::flame_tuning
