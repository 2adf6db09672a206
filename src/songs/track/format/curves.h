#pragma once
// Readers of curve names and curve point lists.

#include <cstddef>
#include <optional>
#include <string_view>
#include <vector>

#include "songs/song/values.h"
#include "songs/track/format/error.h"
#include "songs/track/format/values.h"

namespace track::format::sounds {

Result<song::Curve> parse_curve(std::string_view text, std::size_t line);
// The curve name of the next token, taken only when it is one.
std::optional<song::Curve> curve_token(Tokens& tokens);

}  // namespace track::format::sounds

namespace track::format {

// Comma-separated "<x> <y> [curve]" points.
Result<std::vector<song::WavePoint>> parse_wave_points(std::string_view text, std::size_t line);

}  // namespace track::format

namespace track::format::clips {

// One vertex line of a wave entry, after the previous vertex of the same wave.
Result<song::WavePoint> parse_wave_point(const std::optional<song::WavePoint>& previous, std::string_view text,
                                         std::size_t line);

}  // namespace track::format::clips
