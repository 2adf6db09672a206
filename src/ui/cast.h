#pragma once
// The speaking characters as the interface shows them, and the chapter table of the
// twelve story missions.

#include <array>
#include <cstdint>
#include <string_view>

#include "world/story.h"

namespace ui::cast {

struct Look {
  std::string_view key;  // the rider key of the portrait
  uint32_t color;        // the cast colour
  float head_height;     // m
};

const Look& look(story::Cast who);
// "Reda Kestrel", "Old Sol", ...
std::string_view display_name(story::Cast who);
// The portrait keys in cast order.
const std::array<std::string_view, 9>& portrait_keys();

}  // namespace ui::cast

namespace ui::chapters {

std::string_view title(story::Mission m);
std::string_view kind(story::Mission m);
std::string_view briefing(story::Mission m);

}  // namespace ui::chapters
