/*
 * Checks a clip format and derives frame timing from it, so that ticks convert to track time and
 * audio samples by whole-number division. with_fps() runs the same checks on its copy, while frame
 * counting and pacing also accept a step of 0.
 */
#include "capture/clip_format.h"

#include <fmt/format.h>

namespace reelcap {

namespace {

constexpr uint32_t kVideoTimescale = 90000;

// 65534 is the largest even value that fits in 16 bits, the width in which the video track takes
// each side.
bool valid_side(uint32_t side) { return side % 2 == 0 && side >= 2 && side <= 65534; }

}  // namespace

std::optional<Error> Format::validate() const {
  if (!valid_side(width) || !valid_side(height)) {
    return Error::invalid(
        fmt::format("Video size {}x{} must be even and between 2 and 65535", width, height));
  }
  if (tick_rate == 0 || kVideoTimescale % tick_rate != 0) {
    return Error::invalid(fmt::format("Tick rate {} must be a divisor of 90000", tick_rate));
  }
  if (ticks_per_frame == 0 || tick_rate % ticks_per_frame != 0) {
    return Error::invalid(fmt::format("Ticks per frame {} must be a divisor of the tick rate {}",
                                      ticks_per_frame, tick_rate));
  }
  if (audio_rate == 0 || audio_rate % tick_rate != 0) {
    return Error::invalid(fmt::format("Audio rate {} must be a multiple of the tick rate {}",
                                      audio_rate, tick_rate));
  }
  if (video_bitrate == 0 || audio_bitrate == 0) return Error::invalid("Bitrates must be nonzero");
  return std::nullopt;
}

Result<Format> Format::with_fps(uint32_t fps) const {
  if (fps == 0 || tick_rate % fps != 0) {
    return Error::invalid(
        fmt::format("Frame rate {} must divide the tick rate {}", fps, tick_rate));
  }
  Format out = *this;
  out.ticks_per_frame = tick_rate / fps;
  if (auto error = out.validate()) return *std::move(error);
  return out;
}

uint64_t Format::expected_frames(uint64_t ticks) const {
  const uint64_t per = ticks_per_frame == 0 ? 1 : ticks_per_frame;
  // Rounds up without adding to `ticks` first, which could wrap: 5 ticks at 2 per frame give 2 + 1
  // = 3.
  return ticks / per + (ticks % per != 0 ? 1 : 0);
}

FramePacer FramePacer::make(const Format& format) {
  // A step of 0 becomes 1 because due() and advance() divide by it.
  return {.ticks_per_frame = format.ticks_per_frame == 0 ? 1u : format.ticks_per_frame,
          .next_frame = 0};
}

}  // namespace reelcap
