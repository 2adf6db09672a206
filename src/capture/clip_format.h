#pragma once
// The clip format every part of the clip library shares, and the pacing that decides which
// ticks of a running game become video frames. Time is counted in ticks; every tick rate
// divides 90000, the timescale of the video track.

#include <cstdint>
#include <optional>

#include "capture/clip_error.h"

namespace reelcap {

struct Format {
  uint32_t width = 0;            // pixels
  uint32_t height = 0;           // pixels
  uint32_t tick_rate = 0;        // ticks per second
  uint32_t ticks_per_frame = 0;  // ticks from one video frame to the next
  uint32_t audio_rate = 0;       // Hz per channel; the audio is always stereo
  uint32_t video_bitrate = 0;    // bits per second
  uint32_t audio_bitrate = 0;    // bits per second

  // The first failed check as Error::Invalid: the size (even, 2..65534), the tick rate
  // (divides 90000), ticks per frame (divides the tick rate), the audio rate (a multiple
  // of the tick rate), the bit rates (nonzero).
  std::optional<Error> validate() const;
  // A copy with ticks_per_frame = tick_rate / fps, validated; fps must divide the tick rate.
  Result<Format> with_fps(uint32_t fps) const;
  // ceil(ticks / ticks_per_frame), ticks_per_frame taken as at least 1.
  uint64_t expected_frames(uint64_t ticks) const;

  friend bool operator==(const Format&, const Format&) = default;
};

// Which ticks since the start of a recording take a frame: the ticks on the grid of
// ticks_per_frame. A frame that was due but not taken stays due; a late frame never
// shifts the grid.
struct FramePacer {
  uint64_t ticks_per_frame = 1;  // never 0
  uint64_t next_frame = 0;       // index of the next frame to take

  static FramePacer make(const Format& format);
  bool due(uint64_t elapsed) const { return elapsed / ticks_per_frame >= next_frame; }
  // After a frame was really taken at `elapsed`.
  void advance(uint64_t elapsed) { next_frame = elapsed / ticks_per_frame + 1; }
};

}  // namespace reelcap
