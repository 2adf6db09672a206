#pragma once
// The frame's canvas layer: the 2D canvas over its GPU renderer, built once per render
// target; the UI draws on the canvas it holds.

#include <cstddef>
#include <optional>
#include <span>

#include "canvas/canvas.h"
#include "gpu/gpu.h"
#include "shell/layers/ui.h"

namespace game {

class CanvasLayer final : public layers::Canvas {
 public:
  explicit CanvasLayer(canvas::Canvas canvas) : canvas_(std::move(canvas)) {}

  void set_size(uint32_t width, uint32_t height, float device_pixel_ratio) override;
  void reset_transform() override;
  // Registers the face in the canvas's text context; "canvas error" for bytes that hold
  // no font.
  gpu::Result<layers::FontId> add_font_mem(std::span<const std::byte> bytes) override;
  std::optional<gpu::CommandBuffer> flush_to_output(const gpu::Texture& target) override;

  canvas::Canvas& canvas() { return canvas_; }

 private:
  canvas::Canvas canvas_;
};

// The layer's font id of a canvas font: the slot version above the slot index.
layers::FontId pack_font_id(canvas::FontId id);
canvas::FontId unpack_font_id(layers::FontId id);

// Builds a CanvasLayer over a GPU renderer on the device and queue.
layers::CanvasFactory canvas_layer_factory();

}  // namespace game
