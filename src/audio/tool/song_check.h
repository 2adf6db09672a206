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
// refusal of its preparation, "{path}: line {n}: {what}" (see track::tool::refusal_text),
// or "{arg}: the song renders no frames" for a song whose mix would hold none.
std::optional<std::string> prepared_refusal(const track::SongProgram& program, std::string_view arg,
                                            std::string_view song);

// Each song of each ARG refused as `render` refuses it, but for a song of no layers, which
// a file of sounds holds: that one passes.
int check(std::span<const std::string> args, std::ostream& out, std::ostream& err);

}  // namespace audio::tool
