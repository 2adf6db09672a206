#pragma once
// Reading a written MP4 clip back: what its tracks hold, and whether it is the take it
// should be. Only read, never changed.

#include <cstdint>
#include <filesystem>
#include <utility>

#include "capture/clip_error.h"

namespace reelcap::encode {

struct Inspection {
  uint32_t width = 0;  // of the H.264 video track
  uint32_t height = 0;
  uint64_t audio_tracks = 0;  // AAC tracks
  double audio_seconds = 0;   // the longest AAC track
  double seconds = 0;         // the movie
  uint32_t frames = 0;        // samples of the H.264 video track
};

// The tracks of the file, read as MP4 whatever its name. Errors: Io "Open {}", Inspect
// "Open {}: {}" for a path that is no regular file or a file over 4 GiB, "Parse {}: {}" and
// "No H.264 video track".
Result<Inspection> inspect(const std::filesystem::path& path);

// inspect, then the size, exactly one AAC track and at least one second, each an Inspect
// error when it fails.
Result<Inspection> verify(const std::filesystem::path& path, std::pair<uint32_t, uint32_t> size);

}  // namespace reelcap::encode
