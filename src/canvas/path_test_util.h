#pragma once
// Test helper: an open (or closed) polyline path through the given points.

#include <initializer_list>

#include "canvas/path.h"

namespace canvas::testing_util {

inline Path polyline(std::initializer_list<Coord<2>> points, bool close = false) {
  Path p;
  bool first = true;
  for (const Coord<2>& q : points) {
    if (first) {
      p.move_to(q);
    } else {
      p.line_to(q);
    }
    first = false;
  }
  if (close) p.close();
  return p;
}

}  // namespace canvas::testing_util
