#pragma once
// `dovr-songs sound`: renders one sound of a song document to a WAV file or plays it on
// the output device.

#include <iosfwd>
#include <span>
#include <string>

namespace audio::tool {

int sound(std::span<const std::string> args, std::ostream& out, std::ostream& err);

}  // namespace audio::tool
