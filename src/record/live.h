#pragma once
// The capture hot keys with their labels, and the reports of in-game screenshots.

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


}  // namespace record
