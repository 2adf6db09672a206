#pragma once
// The trailer caption: a kicker and a line.

#include <string>
#include <string_view>

namespace ui {

struct Caption {
  std::string kicker;
  std::string line;

  // Split at the first "|", both parts trimmed; without a bar the kicker is empty.
  static Caption parse(std::string_view text);

  friend bool operator==(const Caption&, const Caption&) = default;
};

}  // namespace ui
