#pragma once
// The window events that the application loop hands to the game. Keys carry SDL's codes;
// the game's own key table maps them.

#include <cstdint>
#include <string>
#include <variant>

namespace loopkit {

// SDL's window id.
using WindowId = uint32_t;

struct CloseRequested {};

// The new size of the drawable area in pixels; 0 x 0 for a minimised window.
struct Resized {
  uint32_t width = 0;
  uint32_t height = 0;
};

struct Focused {
  bool focused = false;
};

// The Shift, Ctrl, Alt and GUI bits of SDL_Keymod (KMOD_LSHIFT ... KMOD_RGUI).
using Modifiers = uint16_t;

struct KeyEvent {
  int32_t scancode = 0;  // SDL_Scancode: the physical key; 0 (unknown) when not identified
  int32_t keycode = 0;   // SDL_Keycode: the logical key under the current layout
  Modifiers modifiers = 0;  // held after this key went down or up
  bool pressed = false;
  bool repeat = false;
};

// Text typed into the window (UTF-8).
struct TextInput {
  std::string text;
};

// The held modifiers changed; sent after the key event that changed them.
struct ModifiersChanged {
  Modifiers modifiers = 0;
};

struct DroppedFile {
  std::string path;
};

// The pointer's position in pixels from the window's top left.
struct CursorMoved {
  double x = 0;
  double y = 0;
};

enum class MouseButton { Left, Right, Middle, Back, Forward, Other };

struct MouseInput {
  MouseButton button = MouseButton::Left;
  bool pressed = false;
};

// Scroll amounts: x to the right, y away from the user.
struct MouseWheel {
  float x = 0;
  float y = 0;
};

struct RedrawRequested {};

using WindowEvent = std::variant<CloseRequested, Resized, Focused, KeyEvent, TextInput,
                                 ModifiersChanged, DroppedFile, CursorMoved, MouseInput,
                                 MouseWheel, RedrawRequested>;

// Keys and typed text: what is ignored for a moment after the window gains focus.
inline bool is_keyboard_input(const WindowEvent& event) {
  return std::holds_alternative<KeyEvent>(event) || std::holds_alternative<TextInput>(event);
}

}  // namespace loopkit
