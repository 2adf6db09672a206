#pragma once
// Decoding an audio file (WAV, Ogg Vorbis, FLAC, MP3, AAC in MP4) to mono f32 at
// 44100 Hz.

#include <string>
#include <vector>

#include "audio/track/player/error.h"

namespace audio::decode {

// The file at `path` (opened as a plain file, never as a URL), decoded whole.
Result<std::vector<float>> decode_file(const std::string& path);

}  // namespace audio::decode
