#pragma once
// The RGBA8 drawings that the image operations take: 4 bytes per pixel, straight alpha,
// rows from top to bottom, no padding.

#include <cstddef>
#include <optional>
#include <string>

namespace dabframe::drawing {

// width x height x 4, or nothing when the product does not fit in a size.
std::optional<std::size_t> rgba_bytes(std::size_t width, std::size_t height);
// The byte count to report as needed: the product, or the largest size when it overflows.
std::size_t needed_bytes(std::size_t width, std::size_t height);
// "a {}×{} image needs {} bytes of RGBA, got {}".
std::string size_message(std::size_t width, std::size_t height, std::size_t needed, std::size_t got);

}  // namespace dabframe::drawing
