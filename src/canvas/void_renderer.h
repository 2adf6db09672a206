#pragma once
// A renderer that draws nothing: the backend of CPU-only tests and benchmarks. Images
// are accepted and forgotten; a screenshot is an error.

#include "canvas/renderer.h"

namespace canvas {

class Void : public Renderer {
 public:
  // What the void renderer saw, for tests.
  struct Counts {
    uint64_t frames = 0;         // render calls
    uint64_t commands = 0;       // commands over all frames
    uint64_t vertices = 0;       // vertices over all frames
    uint64_t images_alive = 0;   // allocated and not yet deleted
    uint64_t updates = 0;        // image uploads
  };

  explicit Void(uint32_t max_image_size = 16384) : max_image_size_(max_image_size) {}

  RenderResult render(const RenderOutput& output, ImageStore& images,
                      std::span<const Vertex> vertices, std::vector<Command> commands) override;
  Result<std::unique_ptr<RendererImage>> alloc_image(const ImageInfo& info) override;
  Status update_image(RendererImage& image, const ImageSource& source, uint32_t x,
                      uint32_t y) override;
  void delete_image(std::unique_ptr<RendererImage> image, ImageId id) override;
  uint32_t max_image_size() const override { return max_image_size_; }
  Result<RgbaImage> screenshot() override;

  const Counts& counts() const { return counts_; }
  // The command list of the last frame, kept for inspection.
  const std::vector<Command>& last_commands() const { return last_commands_; }

 private:
  uint32_t max_image_size_;
  Counts counts_{};
  std::vector<Command> last_commands_;
};

}  // namespace canvas
