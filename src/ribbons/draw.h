#pragma once
// A batch of outline samples that the ribbon and glyph helpers append to.

#include <vector>

#include "ribbons/point.h"

namespace wispgen::draw {

struct Batch {
  std::vector<Point> points;

  void append(Point p) { points.push_back(p); }
  // Four ray tips around a centre: +x, +y, -x, -y at `scale`.
  void rays(Point centre, float scale);
  // 24 points along a two-turn spiral growing out from the centre to `scale`.
  void swirl(Point centre, float scale);
};

}  // namespace wispgen::draw
