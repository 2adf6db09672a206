#pragma once
// The portrait cache: a rider key maps to an optional canvas image, rendered and uploaded
// on first request. A failed render is remembered and never tried again.

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "canvas/ids.h"
#include "ui/kit.h"

namespace canvas {
class Canvas;
}

namespace ui {

// An RGBA picture, 8 bits a channel, row-major.
struct PortraitPixels {
  std::vector<uint8_t> pixels;
  uint32_t width = 0;
  uint32_t height = 0;
};

// Renders the head shot of the rider with that key at size x size pixels; none when the
// rider cannot be rendered.
using PortraitRenderer = std::function<std::optional<PortraitPixels>(std::string_view key, uint32_t size)>;

inline constexpr uint32_t kPortraitSize = 256;

class Portraits {
 public:
  // Without a renderer every portrait is none.
  explicit Portraits(PortraitRenderer renderer = {}) : renderer_(std::move(renderer)) {}

  // Renders, uploads and caches the key's portrait unless the key is cached already.
  void load(canvas::Canvas& canvas, std::string_view key);
  // Loads the first key not yet cached; at most one per call.
  void warm_one(canvas::Canvas& canvas, std::span<const std::string_view> keys);
  bool is_cached(std::string_view key) const;
  std::optional<canvas::ImageId> image(std::string_view key) const;

 private:
  PortraitRenderer renderer_;
  std::unordered_map<std::string, std::optional<canvas::ImageId>> images_;
};

namespace portraits {

// The picture as a canvas image; none when its whole-pixel count is not width x height or
// the canvas refuses it.
std::optional<canvas::ImageId> upload(canvas::Canvas& canvas, const PortraitPixels& picture);
// Fills the square of side s centred on c with the image stretched over it.
void draw(canvas::Canvas& canvas, canvas::ImageId image, kit::Point c, float s);

}  // namespace portraits

}  // namespace ui
