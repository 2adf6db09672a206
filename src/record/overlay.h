#pragma once
// The recording badge at the window's top, beside the HUD's top-left panel: a dark rounded box with a blinking
// red dot and "REC m:ss" while a video records, "Rendering video…" with a steady dot while
// stopped clips are still being written. Drawn after the frame was copied for the video.

#include <cstdint>
#include <optional>
#include <string>

#include "canvas/ids.h"
#include "gpu/gpu.h"

namespace layers {
class Canvas;
}

namespace record::overlay {

struct Badge {
  enum class Kind : uint8_t { Recording, Finishing };
  Kind kind = Kind::Recording;
  float seconds = 0;  // elapsed recording time
};

// "REC 1:15" from whole seconds (saturated), or "Rendering video…".
std::string text(const Badge& badge);
// Always while finishing; while recording, in the first half of every second.
bool dot_shown(const Badge& badge);
// max(height / 1080, 0.5).
float scale(uint32_t height);

// The badge's box in pixels of a width x height window for a text `text_width` wide: at the
// top, right of the widest panel the HUD puts in the top-left corner, inside the window
// when it fits.
struct Box {
  float x = 0, y = 0, w = 0, h = 0;
};
Box box(uint32_t width, uint32_t height, float text_width);

class Overlay {
 public:
  // Registers the badge's extra-bold face in the canvas's text context; none when it
  // cannot, and then no badge is drawn.
  static std::optional<Overlay> create(layers::Canvas& canvas);

  // Draws onto the texture and submits; nothing for an empty texture.
  void draw(layers::Canvas& canvas, const gpu::Queue& queue, const gpu::Texture& texture,
            const Badge& badge) const;

  canvas::FontId font{};
};

}  // namespace record::overlay
