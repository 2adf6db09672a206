#pragma once
// Frame helpers of the clip library: the row padding of a GPU read-back, and letterboxing.

#include <array>
#include <cstdint>
#include <span>
#include <vector>

namespace reelcap::frame {

// The rows of a read-back whose rows are padded to the 256-byte copy alignment, without
// the padding: `height` rows of width * 4 bytes. A short last piece of data gives no row,
// and so does a zero width. Sizes are computed in 64 bits.
std::vector<uint8_t> unpad_rows(std::span<const uint8_t> data, uint32_t width, uint32_t height);

// The rectangle {x, y, w, h} that shows an `inner` image as large as possible inside
// `outer`, centred, keeping its aspect ratio; a side of 0 counts as 1.
std::array<float, 4> letterbox(std::array<uint32_t, 2> outer, std::array<uint32_t, 2> inner);

}  // namespace reelcap::frame
