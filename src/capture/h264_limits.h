#pragma once
// The picture sizes the H.264 encoder takes: its 4:2:0 pictures need even sides (the clip
// format refuses odd ones), OpenH264 refuses a side below 16 pixels, and the encoder itself
// a picture beyond 3840x2160 landscape or 2160x3840 portrait.

#include <algorithm>
#include <cstdint>

namespace reelcap {

inline constexpr uint32_t kH264MinSide = 16;
inline constexpr uint32_t kH264MaxLongSide = 3840;
inline constexpr uint32_t kH264MaxShortSide = 2160;

// The longer side within kH264MaxLongSide and the shorter within kH264MaxShortSide.
constexpr bool h264_within_max(uint32_t width, uint32_t height) {
  return std::max(width, height) <= kH264MaxLongSide &&
         std::min(width, height) <= kH264MaxShortSide;
}

// Both sides even and at least kH264MinSide, and the picture within the maximum.
constexpr bool h264_size_fits(uint32_t width, uint32_t height) {
  return width % 2 == 0 && height % 2 == 0 && std::min(width, height) >= kH264MinSide &&
         h264_within_max(width, height);
}

}  // namespace reelcap
