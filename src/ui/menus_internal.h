#pragma once
// Helpers the screen drawers share inside the module.

#include <cstddef>
#include <string>
#include <string_view>

#include "ui/kit.h"

namespace ui::menus {

// ASCII letters upper-cased; every other byte kept.
std::string upper(std::string_view text);
// The row as drawn: scaled about its centre by the frame's snap when focused.
kit::Rect drawn_row(const kit::Frame& frame, const kit::Rect& r, bool focused);
// The style with its size stepped down by whole units (to 16 at least) until the text
// measures no wider than `room`.
kit::TextStyle fitted(canvas::Canvas& canvas, const kit::Frame& frame, std::string_view text,
                      kit::TextStyle style, float room);
// Row i of a column of n rows centred on c.
kit::Rect column_row(kit::Point c, std::size_t n, std::size_t i);

}  // namespace ui::menus
