#include "capture/clip_frame.h"

#include <algorithm>
#include <cmath>

#include "capture/stillcap.h"

namespace reelcap::frame {

std::vector<uint8_t> unpad_rows(std::span<const uint8_t> data, uint32_t width, uint32_t height) {
  std::vector<uint8_t> out;
  if (width == 0) return out;
  const uint64_t row = uint64_t{width} * 4;
  const uint64_t stride = stillcap::padded_row_bytes(width);
  const uint64_t size = data.size();
  // Never more than the data can fill, whatever the height claims (and without forming
  // row * height, which can pass 2^64).
  out.reserve(static_cast<std::size_t>(height <= size / row ? row * height : size));
  for (uint64_t y = 0, at = 0; y < height && at < size; ++y, at += stride) {
    if (size - at < row) break;  // a short piece, and the last one
    out.insert(out.end(), data.begin() + static_cast<std::ptrdiff_t>(at),
               data.begin() + static_cast<std::ptrdiff_t>(at + row));
  }
  return out;
}

std::array<float, 4> letterbox(std::array<uint32_t, 2> outer, std::array<uint32_t, 2> inner) {
  const auto side = [](uint32_t v) { return static_cast<float>(std::max(v, 1u)); };
  const float ow = side(outer[0]);
  const float oh = side(outer[1]);
  const float iw = side(inner[0]);
  const float ih = side(inner[1]);
  const float scale = std::min(ow / iw, oh / ih);
  const float w = std::max(std::round(iw * scale), 1.0f);
  const float h = std::max(std::round(ih * scale), 1.0f);
  const float x = std::floor((ow - w) * 0.5f);
  const float y = std::floor((oh - h) * 0.5f);
  return {x, y, w, h};
}

}  // namespace reelcap::frame
