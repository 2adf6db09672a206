/*
 * Stands in for a GPU backend by counting what it is handed and keeping the latest command list.
 */
#include "canvas/void_renderer.h"

namespace canvas {

RenderResult Void::render(const RenderOutput&, ImageStore&, std::span<const Vertex> vertices,
                          std::vector<Command> commands) {
  ++counts_.frames;
  // Counted before the list is moved into last_commands_ below.
  counts_.commands += commands.size();
  counts_.vertices += vertices.size();
  last_commands_ = std::move(commands);
  return {};
}

Result<std::unique_ptr<RendererImage>> Void::alloc_image(const ImageInfo&) {
  ++counts_.images_alive;
  return std::make_unique<RendererImage>();
}

Status Void::update_image(RendererImage&, const ImageSource&, uint32_t, uint32_t) {
  ++counts_.updates;
  return ok_status();
}

// The count is unsigned, so each deletion must match an earlier alloc_image() or it would wrap.
void Void::delete_image(std::unique_ptr<RendererImage>, ImageId) { --counts_.images_alive; }

Result<RgbaImage> Void::screenshot() {
  return ErrorKind(ErrorKind::Unsupported, "the void renderer draws nothing to capture");
}

}  // namespace canvas
