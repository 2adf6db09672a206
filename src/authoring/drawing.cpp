/*
 * Works out how many bytes an RGBA image of a given size takes and words the message that compares
 * this with what was received.
 */
#include "authoring/drawing.h"

#include <limits>

#include <fmt/format.h>

namespace dabframe::drawing {

std::optional<std::size_t> rgba_bytes(std::size_t width, std::size_t height) {
  std::size_t pixels = 0, bytes = 0;
  // Both products are checked, since width x height may fit while four times that does not.
  if (__builtin_mul_overflow(width, height, &pixels) || __builtin_mul_overflow(pixels, std::size_t{4}, &bytes)) {
    return std::nullopt;
  }
  return bytes;
}

std::size_t needed_bytes(std::size_t width, std::size_t height) {
  return rgba_bytes(width, height).value_or(std::numeric_limits<std::size_t>::max());
}

std::string size_message(std::size_t width, std::size_t height, std::size_t needed, std::size_t got) {
  return fmt::format("a {}\u00d7{} image needs {} bytes of RGBA, got {}", width, height, needed, got);
}

}  // namespace dabframe::drawing
