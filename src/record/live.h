#pragma once
// The running game's capture state: the capture hot keys with their labels, and the
// in-game screenshot that the shell takes at the next redraw and reports as a notice.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "capture/live.h"
#include "input/key.h"

namespace record {

namespace keys {

// One capture action and its keys: alone, and together with either Ctrl key.
struct Binding {
  std::string_view label;
  std::optional<bindkit::key::Key> key;
  std::optional<bindkit::key::Key> ctrl_key;
  bool toggle = false;  // switches the video recording; otherwise a screenshot

  // "F12 or Ctrl+S": the present keys joined by " or ".
  std::string keys_label() const;
};

// Screenshot (F12, Ctrl+S), then record video (Ctrl+R).
std::span<const Binding> bindings();

// The key's name with a leading "Key" removed: "S", "F12", "Digit1".
std::string key_name(bindkit::key::Key key);

// "F12 or Ctrl+S screenshot, Ctrl+R record video".
std::string keys_help();

}  // namespace keys

// "Saved to {path}" or "Screenshot failed: {message}".
layers::Report screenshot_saved(const std::string& path);
layers::Report screenshot_failed(std::string_view message);

class LiveCapture final : public layers::Capture {
 public:
  // Ctrl flags first; then, on a press, the bindings. The video binding is used up
  // without effect while the game records no video.
  layers::KeyAnswer process_key(bindkit::key::Key key, bool pressed, bool repeat) override;
  void update() override;
  void after_frame(const gpu::Device& device, const gpu::Queue& queue,
                   const gpu::Texture& texture, gpu::TextureFormat format) override;
  void record_audio(layers::Audio* audio) override;
  layers::Report screenshot(const gpu::Device& device, const gpu::Queue& queue,
                            frame::Frame& frame, uint32_t width, uint32_t height,
                            const app::App& app) override;
  void draw_badge(std::size_t font, layers::Canvas& canvas, const gpu::Queue& queue,
                  const gpu::Texture& target, layers::BadgeState state, float seconds) override;

  uint64_t tick = 0;  // game ticks counted by update
};

}  // namespace record
