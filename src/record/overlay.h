#pragma once
// The recording badge in the window's top-left corner: a dark rounded box with a blinking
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
