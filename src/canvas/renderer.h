#pragma once
// The interface between the canvas and a backend that draws its recorded frames and
// holds the GPU side of its images. A backend draws either into a texture and returns
// the GPU work (the GPU renderer) or at once into the bound framebuffer (OpenGL).

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "canvas/command.h"
#include "canvas/error.h"
#include "canvas/geometry.h"
#include "canvas/image.h"

namespace gpu {
class Texture;
class CommandBuffer;
}  // namespace gpu

namespace canvas {

// A backend's texture of one image; each backend derives its own.
class RendererImage {
 public:
  virtual ~RendererImage() = default;
};

// What a flush draws into. Renderers that draw into the bound framebuffer ignore it.
struct RenderOutput {
  const gpu::Texture* texture = nullptr;
};

// What a flush gives back: the recorded GPU work to submit, for renderers that return it;
// empty when there was nothing to draw or the renderer drew at once.
struct RenderResult {
  std::shared_ptr<gpu::CommandBuffer> command_buffer;
};

class Renderer {
 public:
  virtual ~Renderer() = default;

  // Draws the commands in order with the frame's vertices into `output`.
  virtual RenderResult render(const RenderOutput& output, ImageStore& images,
                              std::span<const Vertex> vertices,
                              std::vector<Command> commands) = 0;
  virtual Result<std::unique_ptr<RendererImage>> alloc_image(const ImageInfo& info) = 0;
  // Writes the source with its top-left corner at (x, y); the store has checked the id.
  virtual Status update_image(RendererImage& image, const ImageSource& source, uint32_t x,
                              uint32_t y) = 0;
  virtual void delete_image(std::unique_ptr<RendererImage> image, ImageId id) = 0;
  // The largest supported width or height of an image.
  virtual uint32_t max_image_size() const = 0;
  // Backends that keep their own view size take it here; the canvas does not call it.
  virtual void set_size(uint32_t /*width*/, uint32_t /*height*/, float /*dpr*/) {}
  // The last frame as RGBA8, rows from the top; an Unsupported error where there is none.
  virtual Result<RgbaImage> screenshot() {
    return ErrorKind(ErrorKind::Unsupported, "screenshot");
  }
};

}  // namespace canvas
