#pragma once
// Changing a recording's length without changing its pitch (waveform-similarity
// overlap-add).

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace audio::stretch {

// The output frame count stretch() makes of `frames` frames.
std::uint64_t output_frames(std::size_t frames, float factor);
// `samples` interleaved with `channels` channels; window and search in frames.
std::vector<float> stretch(std::span<const float> samples, std::size_t count, std::size_t channels, float factor,
                           std::size_t window, std::size_t search);

}  // namespace audio::stretch
