/*
 * Puts the 2D canvas behind the shell's canvas interface. The factory builds a canvas over a GPU
 * renderer and wraps it, and errors of the canvas library leave here as text in a `gpu::Error`.
 * Font ids cross the boundary packed into one integer.
 */
#include "shell/canvas_layer.h"

#include <memory>
#include <utility>

#include "canvas/gpu_renderer.h"

namespace game {

void CanvasLayer::set_size(uint32_t width, uint32_t height, float device_pixel_ratio) {
  canvas_.set_size(width, height, device_pixel_ratio);
}

void CanvasLayer::reset_transform() { canvas_.reset_transform(); }

gpu::Result<layers::FontId> CanvasLayer::add_font_mem(std::span<const std::byte> bytes) {
  const auto data = std::span(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
  canvas::Result<canvas::FontId> id = canvas_.add_font_mem(data);
  if (!id) return gpu::Error{canvas::ErrorKind::text()};
  return pack_font_id(id.value());
}

static_assert(sizeof(layers::FontId) >= 8, "a font id packs two 32-bit halves");

// The version is widened before the shift, as shifting a 32-bit value by 32 is undefined. Version
// 3 with index 5 gives 3 * 2^32 + 5 = 12884901893.
layers::FontId pack_font_id(canvas::FontId id) {
  return layers::FontId{id.key.version} << 32 | id.key.index;
}

canvas::FontId unpack_font_id(layers::FontId id) {
  return canvas::FontId{{static_cast<uint32_t>(id), static_cast<uint32_t>(id >> 32)}};
}

std::optional<gpu::CommandBuffer> CanvasLayer::flush_to_output(const gpu::Texture& target) {
  canvas::RenderResult result = canvas_.flush_to_output({&target});
  // Both an absent result and an empty buffer inside it become none, so the caller submits
  // nothing.
  if (!result.command_buffer || !*result.command_buffer) return std::nullopt;
  return std::move(*result.command_buffer);
}

layers::CanvasFactory canvas_layer_factory() {
  return [](const gpu::Device& device,
            const gpu::Queue& queue) -> gpu::Result<std::unique_ptr<layers::Canvas>> {
    auto made = canvas::Canvas::make(std::make_unique<canvas::GpuRenderer>(device, queue));
    if (!made.ok()) {
      const std::string& detail = made.error().message();
      return gpu::Error{detail.empty() ? canvas::ErrorKind::text() : detail};
    }
    return std::unique_ptr<layers::Canvas>(std::make_unique<CanvasLayer>(std::move(made).value()));
  };
}

}  // namespace game
