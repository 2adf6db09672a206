#pragma once
// The per-note volume and frequency envelopes handed to a voice.

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "audio/track/player/error.h"
#include "songs/song/note.h"
#include "songs/song/tuning.h"

namespace audio::envelope {

// The points repeated n times over 0..1 (n of 0 or 1: a copy). More points than the
// length limit fail, naming `what`.
Result<std::vector<song::WavePoint>> repeat_envelope(std::span<const song::WavePoint> points, std::uint32_t n,
                                                     std::string_view what);
Result<std::vector<song::WavePoint>> volume_envelope(const song::Note& note, float scale);
Result<std::vector<song::WavePoint>> frequency_envelope(const song::Note& note, const song::Tuning& tuning,
                                                        float base_hz, float offset_steps);

}  // namespace audio::envelope
