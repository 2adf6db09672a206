#pragma once
// `dovr-songs check`: the song library's check of each song, then the preparation that
// `render` makes of it before its synthesis, refused alike by both commands.

#include <iosfwd>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "songs/track/graph/program.h"

namespace audio::tool {

// What `render` refuses of the song once the song library has let it through: the first
// refusal of its preparation, "{path}: line {n}: {what}" (see track::tool::refusal_text).
std::optional<std::string> prepared_refusal(const track::SongProgram& program, std::string_view arg,
                                            std::string_view song);

int check(std::span<const std::string> args, std::ostream& out, std::ostream& err);

}  // namespace audio::tool
