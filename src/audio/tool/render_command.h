#pragma once
// `dovr-songs render`: renders a song of a song document to a stereo WAV file.

#include <iosfwd>
#include <span>
#include <string>

namespace audio::tool {

int render(std::span<const std::string> args, std::ostream& out, std::ostream& err);

}  // namespace audio::tool
