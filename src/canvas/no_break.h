#pragma once
// Stretches of text a line never breaks inside: a number with its unit ("150 m/s",
// "22 m", "80 %") or with a multiplication sign ("×3", "3 ×").

#include <cstddef>
#include <string_view>
#include <vector>

namespace canvas {

struct NoBreakSpan {
  size_t begin = 0, end = 0;  // byte offsets, [begin, end)
  friend bool operator==(const NoBreakSpan&, const NoBreakSpan&) = default;
};

// The spans in `text`, ascending and apart. A number is ASCII digits, with '.' or ','
// between digits; one space (plain, no-break, narrow, thin, hair or a word joiner) may
// stand between it and its unit or sign. Units are the usual short ones of distance, time,
// speed, mass, temperature, size and rate, also joined by '/' ("km/h") and ending in '²'
// or '³', and only when no letter or digit follows them.
std::vector<NoBreakSpan> no_break_spans(std::string_view text);

}  // namespace canvas
