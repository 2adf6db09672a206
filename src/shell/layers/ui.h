#pragma once
// The 2D canvas over its GPU renderer and the user interface, as the frame and the game
// use them.

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "app/app.h"
#include "gpu/gpu.h"
#include "shell/layers/draw.h"
#include "ui/caption.h"

namespace layers {

// A font registered in the canvas's text context.
using FontId = std::size_t;

class Canvas {
 public:
  virtual ~Canvas() = default;
  // Pixels and device pixel ratio, before each 2D layer.
  virtual void set_size(uint32_t width, uint32_t height, float device_pixel_ratio) = 0;
  // The transform of the current drawing state becomes the identity.
  virtual void reset_transform() = 0;
  // Registers a face in the text context; the error text when the bytes are no font.
  virtual gpu::Result<FontId> add_font_mem(std::span<const std::byte> bytes) = 0;
  // GPU work that draws the recorded commands over the texture's content; empties the
  // command list. None when there is nothing to submit.
  virtual std::optional<gpu::CommandBuffer> flush_to_output(const gpu::Texture& target) = 0;
};

// The canvas with a default text context and one default drawing state over a GPU
// renderer sharing the device and queue; the error text when it cannot be built.
using CanvasFactory = std::function<gpu::Result<std::unique_ptr<Canvas>>(
    const gpu::Device& device, const gpu::Queue& queue)>;

// Two f32: a window position or size in pixels.
using Point = std::array<float, 2>;

class Ui {
 public:
  virtual ~Ui() = default;

  // The whole 2D UI of the app's screen.
  virtual void draw(Canvas& canvas, const app::App& app, const frame::View& view, Point size) = 0;
  // The flame-tuning panel when its menu is open; drawn after draw().
  virtual void draw_flame_tuning(Canvas& canvas, Point size) = 0;
  virtual void update(const app::App& app, float dt) = 0;
  // A left press on the flame-tuning panel: whether a row was hit.
  virtual bool flame_tuning_press(Point cursor, Point window) = 0;
  // Moves the dragged row's value to the cursor.
  virtual void flame_tuning_drag(Point cursor, Point window) = 0;
  // The bytes of the loud (bold) face; the recording badge uses it too.
  virtual std::span<const std::byte> loud_face() const = 0;
  // Drops the rider key's portrait; the next frame that needs it renders it anew.
  virtual void forget_portrait(const std::string& rider) { (void)rider; }

  // Written by the game, the frame and the headless tools, read by the drawing.
  bool pad_glyphs = false;  // the last device was a gamepad
  float lesson_time = 0;    // s the lesson card has been eligible
  bool throttle_used = false;
  bool steer_used = false;
  bool lesson_dismissed = false;
  uint8_t verdict = 2;     // the verdict band: 0 success, 1 failure, 2 none
  float verdict_time = 0;  // s since the band appeared
  std::optional<story::Mission> tracked_mission;  // the story mission whose run is followed
  float mission_time = 0;  // s of that run
  float cursor_time = 1;   // s since the last cursor move, confirmation or volume change
  bool hud_hidden = false;    // the recording hides the riding HUD
  bool speaker_tags = false;  // recorded dialogue shows speaker tags
  uint8_t title_mode = 0;     // 0 full, 1 without menu and hints, 2 backdrop only
  std::optional<ui::Caption> caption;
  float screen_time = 0;  // s on the current screen
};

// Builds the UI and registers its two fonts in the canvas's text context; the error text
// when either font fails.
using UiFactory = std::function<gpu::Result<std::unique_ptr<Ui>>(Canvas& canvas)>;

}  // namespace layers
