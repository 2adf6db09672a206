/*
 * Turns one SDL event into zero, one or two window events, each tagged with the window it belongs
 * to. The translator remembers the last modifier state between calls, so events must be passed in
 * the order SDL delivered them. It also takes over the string of a drop event and frees it.
 */
#include "shell/sdl_events.h"

#include <SDL2/SDL_keyboard.h>
#include <SDL2/SDL_mouse.h>
#include <SDL2/SDL_stdinc.h>

#include <algorithm>

#include "common/sdllib.h"

namespace loopkit {

Modifiers held_modifiers(uint16_t sdl_modifiers) {
  // Lock keys such as Num Lock are masked out, so they never count as a modifier change. The left
  // and right bits stay apart.
  return static_cast<Modifiers>(sdl_modifiers & (KMOD_SHIFT | KMOD_CTRL | KMOD_ALT | KMOD_GUI));
}

namespace {

// A plain cast would turn -3 into 4294967293, so negative sizes become 0 first.
uint32_t pixels(Sint32 v) { return static_cast<uint32_t>(std::max<Sint32>(v, 0)); }

MouseButton button(Uint8 sdl_button) {
  switch (sdl_button) {
    case SDL_BUTTON_LEFT: return MouseButton::Left;
    case SDL_BUTTON_RIGHT: return MouseButton::Right;
    case SDL_BUTTON_MIDDLE: return MouseButton::Middle;
    case SDL_BUTTON_X1: return MouseButton::Back;
    case SDL_BUTTON_X2: return MouseButton::Forward;
    default: return MouseButton::Other;
  }
}

}  // namespace

std::vector<SdlTranslator::Out> SdlTranslator::translate(const SDL_Event& e) {
  std::vector<Out> out;
  switch (e.type) {
    case SDL_WINDOWEVENT: {
      const WindowId id = e.window.windowID;
      switch (e.window.event) {
        case SDL_WINDOWEVENT_CLOSE: out.push_back({id, CloseRequested{}}); break;
        case SDL_WINDOWEVENT_SIZE_CHANGED:
          out.push_back({id, Resized{pixels(e.window.data1), pixels(e.window.data2)}});
          break;
        case SDL_WINDOWEVENT_FOCUS_GAINED: out.push_back({id, Focused{true}}); break;
        case SDL_WINDOWEVENT_FOCUS_LOST: out.push_back({id, Focused{false}}); break;
        case SDL_WINDOWEVENT_EXPOSED: out.push_back({id, RedrawRequested{}}); break;
        default: break;
      }
      break;
    }
    case SDL_KEYDOWN:
    case SDL_KEYUP: {
      const WindowId id = e.key.windowID;
      const Modifiers held = held_modifiers(e.key.keysym.mod);
      out.push_back({id, KeyEvent{.scancode = e.key.keysym.scancode,
                                  .keycode = e.key.keysym.sym,
                                  .modifiers = held,
                                  .pressed = e.key.state == SDL_PRESSED,
                                  .repeat = e.key.repeat != 0}});
      // The key event goes out before the change it caused. The remembered state is shared by all
      // windows.
      if (held != modifiers_) {
        modifiers_ = held;
        out.push_back({id, ModifiersChanged{held}});
      }
      break;
    }
    case SDL_TEXTINPUT: out.push_back({e.text.windowID, TextInput{e.text.text}}); break;
    case SDL_DROPFILE:
      if (e.drop.file) out.push_back({e.drop.windowID, DroppedFile{e.drop.file}});
      // SDL leaves this string to the receiver. It is freed after the event is built, so the same
      // SDL event must not be translated twice.
      sdllib::sdl().SDL_free(e.drop.file);
      break;
    // Dropped text gives no window event, but its string still has to be freed.
    case SDL_DROPTEXT: sdllib::sdl().SDL_free(e.drop.file); break;
    case SDL_MOUSEMOTION:
      out.push_back({e.motion.windowID, CursorMoved{double(e.motion.x), double(e.motion.y)}});
      break;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP:
      out.push_back({e.button.windowID,
                     MouseInput{button(e.button.button), e.button.state == SDL_PRESSED}});
      break;
    case SDL_MOUSEWHEEL: {
      // A flipped wheel reports reversed values, so multiplying by -1 restores the usual
      // direction.
      const float flip = e.wheel.direction == SDL_MOUSEWHEEL_FLIPPED ? -1.0f : 1.0f;
      out.push_back({e.wheel.windowID, MouseWheel{e.wheel.preciseX * flip, e.wheel.preciseY * flip}});
      break;
    }
    default: break;
  }
  return out;
}

}  // namespace loopkit
