#include "record/live.h"

#include <array>
#include <filesystem>
#include <utility>
#include <variant>

#include "record/shots.h"

namespace record {

namespace keys {

namespace {

using bindkit::key::Key;

constexpr std::array<Binding, 2> kBindings{{
    {"screenshot", Key::F12, Key::KeyS, false},
    {"record video", std::nullopt, Key::KeyR, true},
}};

}  // namespace

std::span<const Binding> bindings() { return kBindings; }

std::string key_name(bindkit::key::Key key) {
  std::string_view name = bindkit::key::name(key);
  if (name.starts_with("Key")) name.remove_prefix(3);
  return std::string(name);
}

std::string Binding::keys_label() const {
  std::string out;
  if (key) out = key_name(*key);
  if (ctrl_key) {
    if (!out.empty()) out += " or ";
    out += "Ctrl+" + key_name(*ctrl_key);
  }
  return out;
}

std::string keys_help() {
  std::string out;
  for (const Binding& binding : kBindings) {
    if (!out.empty()) out += ", ";
    out += binding.keys_label() + " " + std::string(binding.label);
  }
  return out;
}

}  // namespace keys

layers::Report screenshot_saved(const std::string& path) {
  return {layers::Report::Kind::ScreenshotSaved, "Saved to " + path};
}

layers::Report screenshot_failed(std::string_view message) {
  return {layers::Report::Kind::ScreenshotFailed,
          "Screenshot failed: " + std::string(message)};
}

layers::KeyAnswer LiveCapture::process_key(bindkit::key::Key key, bool pressed, bool repeat) {
  using bindkit::key::Key;
  if (key == Key::ControlLeft) {
    left_ctrl = pressed;
    return layers::KeyAnswer::NotHandled;
  }
  if (key == Key::ControlRight) {
    right_ctrl = pressed;
    return layers::KeyAnswer::NotHandled;
  }
  if (!pressed) return layers::KeyAnswer::NotHandled;

  const bool ctrl = left_ctrl || right_ctrl;
  const keys::Binding* selected = nullptr;
  for (const keys::Binding& binding : keys::bindings()) {
    if (binding.key == key || (ctrl && binding.ctrl_key == key)) {
      selected = &binding;
      break;
    }
  }
  if (!selected) return ctrl ? layers::KeyAnswer::Swallowed : layers::KeyAnswer::NotHandled;
  if (repeat || selected->toggle) return layers::KeyAnswer::Swallowed;
  pending_screenshot = true;
  return layers::KeyAnswer::Screenshot;
}

void LiveCapture::update() { ++tick; }

void LiveCapture::after_frame(const gpu::Device&, const gpu::Queue&, const gpu::Texture&,
                              gpu::TextureFormat) {}

void LiveCapture::record_audio(layers::Audio*) {}

layers::Report LiveCapture::screenshot(const gpu::Device& device, const gpu::Queue& queue,
                                       frame::Frame& frame, uint32_t width, uint32_t height,
                                       const app::App& app) {
  auto saved = shots::capture(device, queue, frame, {width, height}, app);
  if (auto* error = std::get_if<std::string>(&saved)) return screenshot_failed(*error);
  return screenshot_saved(std::get<std::filesystem::path>(saved).string());
}

void LiveCapture::draw_badge(std::size_t, layers::Canvas&, const gpu::Queue&, const gpu::Texture&,
                             layers::BadgeState, float) {}

}  // namespace record
