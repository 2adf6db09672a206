/*
 * Builds the capture keys' help text from one constant table, key by key and then binding by
 * binding, and words the two screenshot reports.
 */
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
  // KeyS becomes "S"; F12 lacks the prefix and stays whole.
  if (name.starts_with("Key")) name.remove_prefix(3);
  return std::string(name);
}

std::string Binding::keys_label() const {
  std::string out;
  if (key) out = key_name(*key);
  if (ctrl_key) {
    // With a plain key before it the text reads "F12 or Ctrl+S"; with no plain key `out` is still
    // empty, so it starts at "Ctrl+R".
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

}  // namespace record
