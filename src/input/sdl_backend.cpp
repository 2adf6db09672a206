/*
 * Turns SDL2 keyboard and game-controller data into the library's own keys, buttons, axes and
 * events. The keyboard half is stateless: one scancode list is expanded at compile time into two
 * lookup arrays, one per direction. The gamepad half is stateful: SDL calls an event watch that
 * copies controller events into a locked queue, and each drain pumps SDL, takes that queue over
 * and translates it event by event, opening and closing controllers on the way. Queries about
 * buttons and sticks ask SDL directly, while trigger presses come from state the translation
 * keeps, so they advance as events are drained. SDL must be loaded and its controller subsystem
 * started before the backend object exists.
 */
#include "input/sdl_backend.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

#include "common/sdllib.h"

namespace bindkit {

namespace sdl {

namespace {

using key::Key;

// One row of the list below. Several rows may share a key, and then their order matters, because
// make_tables keeps the first scancode as the way back.
struct ScancodeKey {
  SDL_Scancode code;
  Key key;
};

// The one table from SDL scancodes to keys. A key's first entry is the scancode it turns
// back into; later entries are other scancodes for the same position.
constexpr ScancodeKey kScancodes[] = {
    {SDL_SCANCODE_GRAVE, Key::Backquote},
    {SDL_SCANCODE_BACKSLASH, Key::Backslash},
    {SDL_SCANCODE_NONUSHASH, Key::Backslash},
    {SDL_SCANCODE_LEFTBRACKET, Key::BracketLeft},
    {SDL_SCANCODE_RIGHTBRACKET, Key::BracketRight},
    {SDL_SCANCODE_COMMA, Key::Comma},
    {SDL_SCANCODE_0, Key::Digit0},
    {SDL_SCANCODE_1, Key::Digit1},
    {SDL_SCANCODE_2, Key::Digit2},
    {SDL_SCANCODE_3, Key::Digit3},
    {SDL_SCANCODE_4, Key::Digit4},
    {SDL_SCANCODE_5, Key::Digit5},
    {SDL_SCANCODE_6, Key::Digit6},
    {SDL_SCANCODE_7, Key::Digit7},
    {SDL_SCANCODE_8, Key::Digit8},
    {SDL_SCANCODE_9, Key::Digit9},
    {SDL_SCANCODE_EQUALS, Key::Equal},
    {SDL_SCANCODE_NONUSBACKSLASH, Key::IntlBackslash},
    {SDL_SCANCODE_INTERNATIONAL1, Key::IntlRo},
    {SDL_SCANCODE_INTERNATIONAL3, Key::IntlYen},
    {SDL_SCANCODE_A, Key::KeyA},
    {SDL_SCANCODE_B, Key::KeyB},
    {SDL_SCANCODE_C, Key::KeyC},
    {SDL_SCANCODE_D, Key::KeyD},
    {SDL_SCANCODE_E, Key::KeyE},
    {SDL_SCANCODE_F, Key::KeyF},
    {SDL_SCANCODE_G, Key::KeyG},
    {SDL_SCANCODE_H, Key::KeyH},
    {SDL_SCANCODE_I, Key::KeyI},
    {SDL_SCANCODE_J, Key::KeyJ},
    {SDL_SCANCODE_K, Key::KeyK},
    {SDL_SCANCODE_L, Key::KeyL},
    {SDL_SCANCODE_M, Key::KeyM},
    {SDL_SCANCODE_N, Key::KeyN},
    {SDL_SCANCODE_O, Key::KeyO},
    {SDL_SCANCODE_P, Key::KeyP},
    {SDL_SCANCODE_Q, Key::KeyQ},
    {SDL_SCANCODE_R, Key::KeyR},
    {SDL_SCANCODE_S, Key::KeyS},
    {SDL_SCANCODE_T, Key::KeyT},
    {SDL_SCANCODE_U, Key::KeyU},
    {SDL_SCANCODE_V, Key::KeyV},
    {SDL_SCANCODE_W, Key::KeyW},
    {SDL_SCANCODE_X, Key::KeyX},
    {SDL_SCANCODE_Y, Key::KeyY},
    {SDL_SCANCODE_Z, Key::KeyZ},
    {SDL_SCANCODE_MINUS, Key::Minus},
    {SDL_SCANCODE_PERIOD, Key::Period},
    {SDL_SCANCODE_APOSTROPHE, Key::Quote},
    {SDL_SCANCODE_SEMICOLON, Key::Semicolon},
    {SDL_SCANCODE_SLASH, Key::Slash},
    {SDL_SCANCODE_LALT, Key::AltLeft},
    {SDL_SCANCODE_RALT, Key::AltRight},
    {SDL_SCANCODE_BACKSPACE, Key::Backspace},
    {SDL_SCANCODE_CAPSLOCK, Key::CapsLock},
    {SDL_SCANCODE_APPLICATION, Key::ContextMenu},
    {SDL_SCANCODE_MENU, Key::ContextMenu},
    {SDL_SCANCODE_LCTRL, Key::ControlLeft},
    {SDL_SCANCODE_RCTRL, Key::ControlRight},
    {SDL_SCANCODE_RETURN, Key::Enter},
    {SDL_SCANCODE_RETURN2, Key::Enter},
    {SDL_SCANCODE_LGUI, Key::SuperLeft},
    {SDL_SCANCODE_RGUI, Key::SuperRight},
    {SDL_SCANCODE_LSHIFT, Key::ShiftLeft},
    {SDL_SCANCODE_RSHIFT, Key::ShiftRight},
    {SDL_SCANCODE_SPACE, Key::Space},
    {SDL_SCANCODE_TAB, Key::Tab},
    {SDL_SCANCODE_INTERNATIONAL4, Key::Convert},
    {SDL_SCANCODE_INTERNATIONAL2, Key::KanaMode},
    {SDL_SCANCODE_LANG1, Key::Lang1},
    {SDL_SCANCODE_LANG2, Key::Lang2},
    {SDL_SCANCODE_LANG3, Key::Lang3},
    {SDL_SCANCODE_LANG4, Key::Lang4},
    {SDL_SCANCODE_LANG5, Key::Lang5},
    {SDL_SCANCODE_INTERNATIONAL5, Key::NonConvert},
    {SDL_SCANCODE_DELETE, Key::Delete},
    {SDL_SCANCODE_END, Key::End},
    {SDL_SCANCODE_HELP, Key::Help},
    {SDL_SCANCODE_HOME, Key::Home},
    {SDL_SCANCODE_INSERT, Key::Insert},
    {SDL_SCANCODE_PAGEDOWN, Key::PageDown},
    {SDL_SCANCODE_PAGEUP, Key::PageUp},
    {SDL_SCANCODE_DOWN, Key::ArrowDown},
    {SDL_SCANCODE_LEFT, Key::ArrowLeft},
    {SDL_SCANCODE_RIGHT, Key::ArrowRight},
    {SDL_SCANCODE_UP, Key::ArrowUp},
    {SDL_SCANCODE_NUMLOCKCLEAR, Key::NumLock},
    {SDL_SCANCODE_KP_0, Key::Numpad0},
    {SDL_SCANCODE_KP_1, Key::Numpad1},
    {SDL_SCANCODE_KP_2, Key::Numpad2},
    {SDL_SCANCODE_KP_3, Key::Numpad3},
    {SDL_SCANCODE_KP_4, Key::Numpad4},
    {SDL_SCANCODE_KP_5, Key::Numpad5},
    {SDL_SCANCODE_KP_6, Key::Numpad6},
    {SDL_SCANCODE_KP_7, Key::Numpad7},
    {SDL_SCANCODE_KP_8, Key::Numpad8},
    {SDL_SCANCODE_KP_9, Key::Numpad9},
    {SDL_SCANCODE_KP_PLUS, Key::NumpadAdd},
    {SDL_SCANCODE_KP_BACKSPACE, Key::NumpadBackspace},
    {SDL_SCANCODE_KP_CLEAR, Key::NumpadClear},
    {SDL_SCANCODE_KP_CLEARENTRY, Key::NumpadClearEntry},
    {SDL_SCANCODE_KP_COMMA, Key::NumpadComma},
    {SDL_SCANCODE_KP_PERIOD, Key::NumpadDecimal},
    {SDL_SCANCODE_KP_DECIMAL, Key::NumpadDecimal},
    {SDL_SCANCODE_KP_DIVIDE, Key::NumpadDivide},
    {SDL_SCANCODE_KP_ENTER, Key::NumpadEnter},
    {SDL_SCANCODE_KP_EQUALS, Key::NumpadEqual},
    {SDL_SCANCODE_KP_EQUALSAS400, Key::NumpadEqual},
    {SDL_SCANCODE_KP_HASH, Key::NumpadHash},
    {SDL_SCANCODE_KP_MEMADD, Key::NumpadMemoryAdd},
    {SDL_SCANCODE_KP_MEMCLEAR, Key::NumpadMemoryClear},
    {SDL_SCANCODE_KP_MEMRECALL, Key::NumpadMemoryRecall},
    {SDL_SCANCODE_KP_MEMSTORE, Key::NumpadMemoryStore},
    {SDL_SCANCODE_KP_MEMSUBTRACT, Key::NumpadMemorySubtract},
    {SDL_SCANCODE_KP_MULTIPLY, Key::NumpadMultiply},
    {SDL_SCANCODE_KP_LEFTPAREN, Key::NumpadParenLeft},
    {SDL_SCANCODE_KP_RIGHTPAREN, Key::NumpadParenRight},
    {SDL_SCANCODE_KP_MINUS, Key::NumpadSubtract},
    {SDL_SCANCODE_ESCAPE, Key::Escape},
    {SDL_SCANCODE_PRINTSCREEN, Key::PrintScreen},
    {SDL_SCANCODE_SCROLLLOCK, Key::ScrollLock},
    {SDL_SCANCODE_PAUSE, Key::Pause},
    {SDL_SCANCODE_AC_BACK, Key::BrowserBack},
    {SDL_SCANCODE_AC_BOOKMARKS, Key::BrowserFavorites},
    {SDL_SCANCODE_AC_FORWARD, Key::BrowserForward},
    {SDL_SCANCODE_AC_HOME, Key::BrowserHome},
    {SDL_SCANCODE_AC_REFRESH, Key::BrowserRefresh},
    {SDL_SCANCODE_AC_SEARCH, Key::BrowserSearch},
    {SDL_SCANCODE_AC_STOP, Key::BrowserStop},
    {SDL_SCANCODE_EJECT, Key::Eject},
    {SDL_SCANCODE_APP1, Key::LaunchApp1},
    {SDL_SCANCODE_COMPUTER, Key::LaunchApp1},
    {SDL_SCANCODE_APP2, Key::LaunchApp2},
    {SDL_SCANCODE_CALCULATOR, Key::LaunchApp2},
    {SDL_SCANCODE_MAIL, Key::LaunchMail},
    {SDL_SCANCODE_AUDIOPLAY, Key::MediaPlayPause},
    {SDL_SCANCODE_MEDIASELECT, Key::MediaSelect},
    {SDL_SCANCODE_AUDIOSTOP, Key::MediaStop},
    {SDL_SCANCODE_AUDIONEXT, Key::MediaTrackNext},
    {SDL_SCANCODE_AUDIOPREV, Key::MediaTrackPrevious},
    {SDL_SCANCODE_POWER, Key::Power},
    {SDL_SCANCODE_SLEEP, Key::Sleep},
    {SDL_SCANCODE_VOLUMEDOWN, Key::AudioVolumeDown},
    {SDL_SCANCODE_MUTE, Key::AudioVolumeMute},
    {SDL_SCANCODE_AUDIOMUTE, Key::AudioVolumeMute},
    {SDL_SCANCODE_VOLUMEUP, Key::AudioVolumeUp},
    {SDL_SCANCODE_CANCEL, Key::Abort},
    {SDL_SCANCODE_AGAIN, Key::Again},
    {SDL_SCANCODE_COPY, Key::Copy},
    {SDL_SCANCODE_CUT, Key::Cut},
    {SDL_SCANCODE_FIND, Key::Find},
    {SDL_SCANCODE_EXECUTE, Key::Open},
    {SDL_SCANCODE_PASTE, Key::Paste},
    {SDL_SCANCODE_CRSEL, Key::Props},
    {SDL_SCANCODE_SELECT, Key::Select},
    {SDL_SCANCODE_UNDO, Key::Undo},
    {SDL_SCANCODE_F1, Key::F1},
    {SDL_SCANCODE_F2, Key::F2},
    {SDL_SCANCODE_F3, Key::F3},
    {SDL_SCANCODE_F4, Key::F4},
    {SDL_SCANCODE_F5, Key::F5},
    {SDL_SCANCODE_F6, Key::F6},
    {SDL_SCANCODE_F7, Key::F7},
    {SDL_SCANCODE_F8, Key::F8},
    {SDL_SCANCODE_F9, Key::F9},
    {SDL_SCANCODE_F10, Key::F10},
    {SDL_SCANCODE_F11, Key::F11},
    {SDL_SCANCODE_F12, Key::F12},
    {SDL_SCANCODE_F13, Key::F13},
    {SDL_SCANCODE_F14, Key::F14},
    {SDL_SCANCODE_F15, Key::F15},
    {SDL_SCANCODE_F16, Key::F16},
    {SDL_SCANCODE_F17, Key::F17},
    {SDL_SCANCODE_F18, Key::F18},
    {SDL_SCANCODE_F19, Key::F19},
    {SDL_SCANCODE_F20, Key::F20},
    {SDL_SCANCODE_F21, Key::F21},
    {SDL_SCANCODE_F22, Key::F22},
    {SDL_SCANCODE_F23, Key::F23},
    {SDL_SCANCODE_F24, Key::F24},
};

// Both arrays rely on zero-initialisation: Key::Unknown is the first enumerator and
// SDL_SCANCODE_UNKNOWN is 0, so an untouched slot already reads as "no match".
struct Tables {
  std::array<Key, SDL_NUM_SCANCODES> key_of{};                // Unknown where unlisted
  std::array<SDL_Scancode, key::COUNT> scancode_of{};         // SDL_SCANCODE_UNKNOWN where unlisted
};

// Fills both directions in one pass over kScancodes. For Backslash, the BACKSLASH row and then the
// NONUSHASH row both set key_of to Key::Backslash, but scancode_of keeps BACKSLASH from the first
// row. Swapping such rows would change what to_scancode returns.
constexpr Tables make_tables() {
  Tables t;
  for (const ScancodeKey& e : kScancodes) {
    t.key_of[e.code] = e.key;
    SDL_Scancode& back = t.scancode_of[static_cast<std::size_t>(e.key)];
    // An unset slot is the sign that this is the key's first row; without the test the last row
    // would win.
    if (back == SDL_SCANCODE_UNKNOWN) back = e.code;
  }
  return t;
}

// Being constexpr, the tables need no start-up code, and a row that indexed past either array
// would fail to compile.
constexpr Tables kTables = make_tables();

}  // namespace

// Takes a plain integer, so both ends of the range are checked before it becomes an index; a
// negative value would otherwise turn into a huge std::size_t.
Key key_from_scancode(int32_t scancode) {
  if (scancode < 0 || scancode >= SDL_NUM_SCANCODES) return Key::Unknown;
  return kTables.key_of[static_cast<std::size_t>(scancode)];
}

std::string UnknownKey::message() const { return "Key::" + std::string(key::name(key)) + " has no SDL scancode"; }

// Gives back a scancode that key_from_scancode maps to the same key. The other round trip may
// differ: SDL_SCANCODE_RETURN2 becomes Key::Enter, which comes back as SDL_SCANCODE_RETURN. Keys
// with no row, such as Fn or F25, give the error.
Result<SDL_Scancode, UnknownKey> to_scancode(Key key) {
  const std::size_t i = static_cast<uint8_t>(key);
  // A Key is one byte, so a cast can produce 195 to 255, beyond the last enumerator; the bound is
  // tested first to keep the array read inside the table.
  if (i >= key::COUNT || kTables.scancode_of[i] == SDL_SCANCODE_UNKNOWN) return UnknownKey{key};
  return kTables.scancode_of[i];
}

namespace {

// The analog triggers act as buttons with a little hysteresis.
constexpr float kTriggerPress = 0.75f;
// Must stay below kTriggerPress. Between the two values a trigger keeps its last state, so small
// jitter around one threshold does not produce a run of presses and releases.
constexpr float kTriggerRelease = 0.65f;

// Used for events; sdl_button is its inverse, used for polling. A button added to one needs the
// matching case in the other, or its events and its polled state will disagree.
std::optional<GamepadButton> button_of(uint8_t button) {
  switch (button) {
    case SDL_CONTROLLER_BUTTON_A: return GamepadButton::South;
    case SDL_CONTROLLER_BUTTON_B: return GamepadButton::East;
    case SDL_CONTROLLER_BUTTON_X: return GamepadButton::West;
    case SDL_CONTROLLER_BUTTON_Y: return GamepadButton::North;
    case SDL_CONTROLLER_BUTTON_LEFTSHOULDER: return GamepadButton::LeftBumper;
    case SDL_CONTROLLER_BUTTON_RIGHTSHOULDER: return GamepadButton::RightBumper;
    case SDL_CONTROLLER_BUTTON_DPAD_UP: return GamepadButton::DPadUp;
    case SDL_CONTROLLER_BUTTON_DPAD_DOWN: return GamepadButton::DPadDown;
    case SDL_CONTROLLER_BUTTON_DPAD_LEFT: return GamepadButton::DPadLeft;
    case SDL_CONTROLLER_BUTTON_DPAD_RIGHT: return GamepadButton::DPadRight;
    case SDL_CONTROLLER_BUTTON_START: return GamepadButton::Start;
    case SDL_CONTROLLER_BUTTON_BACK: return GamepadButton::Select;
    case SDL_CONTROLLER_BUTTON_LEFTSTICK: return GamepadButton::LeftStick;
    case SDL_CONTROLLER_BUTTON_RIGHTSTICK: return GamepadButton::RightStick;
    default: return std::nullopt;  // guide, misc, paddles, touchpad
  }
}

// The controller button of every GamepadButton but the triggers.
SDL_GameControllerButton sdl_button(GamepadButton button) {
  switch (button) {
    case GamepadButton::South: return SDL_CONTROLLER_BUTTON_A;
    case GamepadButton::East: return SDL_CONTROLLER_BUTTON_B;
    case GamepadButton::West: return SDL_CONTROLLER_BUTTON_X;
    case GamepadButton::North: return SDL_CONTROLLER_BUTTON_Y;
    case GamepadButton::LeftBumper: return SDL_CONTROLLER_BUTTON_LEFTSHOULDER;
    case GamepadButton::RightBumper: return SDL_CONTROLLER_BUTTON_RIGHTSHOULDER;
    case GamepadButton::DPadUp: return SDL_CONTROLLER_BUTTON_DPAD_UP;
    case GamepadButton::DPadDown: return SDL_CONTROLLER_BUTTON_DPAD_DOWN;
    case GamepadButton::DPadLeft: return SDL_CONTROLLER_BUTTON_DPAD_LEFT;
    case GamepadButton::DPadRight: return SDL_CONTROLLER_BUTTON_DPAD_RIGHT;
    case GamepadButton::Start: return SDL_CONTROLLER_BUTTON_START;
    case GamepadButton::Select: return SDL_CONTROLLER_BUTTON_BACK;
    case GamepadButton::LeftStick: return SDL_CONTROLLER_BUTTON_LEFTSTICK;
    case GamepadButton::RightStick: return SDL_CONTROLLER_BUTTON_RIGHTSTICK;
    // The triggers end up here, since SDL reports them as axes; pressed() answers for them before
    // it calls this function.
    default: return SDL_CONTROLLER_BUTTON_INVALID;
  }
}

// The switch has no default, so a compiler can warn when a new GamepadAxis is left out. The return
// after it serves values that are no enumerator.
SDL_GameControllerAxis sdl_axis(GamepadAxis axis) {
  switch (axis) {
    case GamepadAxis::LeftX: return SDL_CONTROLLER_AXIS_LEFTX;
    case GamepadAxis::LeftY: return SDL_CONTROLLER_AXIS_LEFTY;
    case GamepadAxis::RightX: return SDL_CONTROLLER_AXIS_RIGHTX;
    case GamepadAxis::RightY: return SDL_CONTROLLER_AXIS_RIGHTY;
    case GamepadAxis::LeftTrigger: return SDL_CONTROLLER_AXIS_TRIGGERLEFT;
    case GamepadAxis::RightTrigger: return SDL_CONTROLLER_AXIS_TRIGGERRIGHT;
  }
  return SDL_CONTROLLER_AXIS_INVALID;
}

// SDL's stick range -32768..32767 as -1..1 (y down), its trigger range 0..32767 as 0..1.
float unit(int16_t raw) { return std::clamp(static_cast<float>(raw) / 32767.0f, -1.0f, 1.0f); }

// Sets the two fields shared by the events built here and leaves the rest at their defaults; the
// caller adds button, axis or value as the kind needs.
GamepadEvent make(GamepadEvent::Kind kind, GamepadId id) {
  GamepadEvent e;
  e.kind = kind;
  e.id = id;
  return e;
}

// A rumble request bound to one controller. It borrows the handle, which the backend's Pad entry
// opens and closes, and holds its own copy of the request, so play() can be called repeatedly.
class SdlEffect final : public RumbleEffect {
 public:
  SdlEffect(SDL_GameController* controller, const RumbleRequest& request)
      : controller_(controller), request_(request) {}

  bool play() override {
    if (request_.ticks == 0) return true;  // nothing to play; SDL would take 0 ms as "forever"
    // A tick is 50 ms, so 20 ticks run for 1000 ms. The product is formed in 64 bits and then
    // capped at the 32-bit limit SDL accepts; in 32 bits a long request could wrap round to a
    // short one.
    const uint64_t ms = static_cast<uint64_t>(request_.ticks) * 50;
    const auto duration = static_cast<uint32_t>(std::min<uint64_t>(ms, UINT32_MAX));
    // SDL returns 0 on success. The call replaces a rumble already running on the controller,
    // whereas the zero-tick return above leaves it alone.
    return sdllib::sdl().SDL_GameControllerRumble(controller_, request_.strong, request_.weak, duration) == 0;
  }

 private:
  SDL_GameController* controller_;
  RumbleRequest request_;
};

// Owns the open controllers and the event watch. The watch may run on another thread and shares
// just watched_ with the rest; pads_, taken_ and pumped_ have no lock, so the public methods
// belong on a single thread.
class SdlGamepads final : public GamepadBackend {
 public:
  SdlGamepads() {
    // Registered before the devices are listed, so a controller plugged in during the loop is
    // still reported. If the loop has opened it too, open() recognises the id and adds no second
    // entry.
    sdllib::sdl().SDL_AddEventWatch(&SdlGamepads::watch, this);
    // These controllers go straight into pads_ without a Connected event from this loop; they show
    // up through gamepads().
    for (int i = 0; i < sdllib::sdl().SDL_NumJoysticks(); ++i) open(i);
  }

  ~SdlGamepads() override {
    // The watch goes first, because it writes to members of this object. The controllers are
    // closed next, while the subsystem is still running, and the last call balances the
    // SDL_InitSubSystem in start_gamepads.
    sdllib::sdl().SDL_DelEventWatch(&SdlGamepads::watch, this);
    for (const Pad& pad : pads_) sdllib::sdl().SDL_GameControllerClose(pad.controller);
    sdllib::sdl().SDL_QuitSubSystem(SDL_INIT_GAMECONTROLLER);
  }

  SdlGamepads(const SdlGamepads&) = delete;
  SdlGamepads& operator=(const SdlGamepads&) = delete;

  // Returns one event per call and nullopt once at the end of a drain. With two events waiting,
  // the first call pumps and returns one, the second returns the other, the third returns nullopt,
  // and the fourth pumps again.
  std::optional<GamepadEvent> next_event() override {
    if (taken_.empty()) {
      // The batch pumped earlier in this drain is used up. Stopping here rather than pumping again
      // keeps a steady stream of input from holding the caller's loop; later events wait for the
      // next drain.
      if (pumped_) {
        pumped_ = false;
        return std::nullopt;
      }
      pumped_ = true;
      // Must run before the lock is taken: pumping calls watch() on this same thread, and watch()
      // locks mutex_, which is not recursive.
      sdllib::sdl().SDL_PumpEvents();
      // Both bounds are inclusive, hence the - 1 to stop short of the touch events. Dropping these
      // is harmless to the drain, since watch() has already copied the controller events it needs.
      sdllib::sdl().SDL_FlushEvents(SDL_JOYAXISMOTION, SDL_FINGERDOWN - 1);
      const std::lock_guard lock(mutex_);
      // taken_ is empty here, so the swap also empties watched_. The lock is held for the swap
      // alone, and translation runs without blocking the watch.
      taken_.swap(watched_);
    }
    // The pump brought nothing, so the drain ends at once and the flag is reset for the next one.
    if (taken_.empty()) {
      pumped_ = false;
      return std::nullopt;
    }
    const SDL_Event event = taken_.front();
    taken_.pop_front();
    // An event that is of no use becomes a default GamepadEvent rather than nullopt, so it does
    // not end the drain early.
    return translate(event);
  }

  // A controller stays in pads_ until its removal event is translated, so SDL is asked about each
  // one to leave out those already unplugged.
  std::vector<GamepadId> gamepads() const override {
    std::vector<GamepadId> ids;
    for (const Pad& pad : pads_)
      if (sdllib::sdl().SDL_GameControllerGetAttached(pad.controller)) ids.push_back(pad.id);
    return ids;
  }

  bool connected(GamepadId id) const override { return live(id) != nullptr; }

  bool pressed(GamepadId id, GamepadButton button) const override {
    const Pad* pad = live(id);
    if (!pad) return false;
    // The trigger state comes from axis_event, with its hysteresis, and so matches the
    // ButtonPressed and ButtonReleased events drained so far. Other buttons show SDL's current
    // state.
    if (button == GamepadButton::LeftTrigger) return pad->trigger_down[0];
    if (button == GamepadButton::RightTrigger) return pad->trigger_down[1];
    return sdllib::sdl().SDL_GameControllerGetButton(pad->controller, sdl_button(button)) == 1;
  }

  // Uses the same signs and ranges as axis_event, so polled values and AxisChanged values agree.
  // No dead zone is applied here, and a gamepad that is not connected reads 0.
  float value(GamepadId id, GamepadAxis axis) const override {
    const Pad* pad = live(id);
    if (!pad) return 0.0f;
    const float v = unit(sdllib::sdl().SDL_GameControllerGetAxis(pad->controller, sdl_axis(axis)));
    switch (axis) {
      case GamepadAxis::LeftY:
      case GamepadAxis::RightY: return -v;  // up positive
      case GamepadAxis::LeftTrigger:
      case GamepadAxis::RightTrigger: return std::max(v, 0.0f);
      default: return v;
    }
  }

  // Yields either an effect ready to play or a text saying why there is none; nothing rumbles
  // until play() is called.
  RumbleBuild rumble_effect(const RumbleRequest& request) override {
    const Pad* pad = live(request.gamepad);
    if (!pad) return std::string("the gamepad is not connected");
    if (!sdllib::sdl().SDL_GameControllerHasRumble(pad->controller)) return std::string("the gamepad has no rumble motors");
    return std::make_unique<SdlEffect>(pad->controller, request);
  }

 private:
  // One open controller. The struct has no destructor, so copies made as the vector grows do not
  // close the handle; whoever removes an entry must call SDL_GameControllerClose.
  struct Pad {
    GamepadId id;
    SDL_GameController* controller;
    bool trigger_down[2] = {false, false};  // left, right
  };

  // Copies the controller events as SDL queues them; may run on any thread.
  static int SDLCALL watch(void* self, SDL_Event* event) {
    // SDL passes every event it queues through here, so the other types are dropped before the
    // lock is taken. The five kept types hold plain values and no pointers, so a copy stays valid
    // after SDL's own event is gone.
    switch (event->type) {
      case SDL_CONTROLLERAXISMOTION:
      case SDL_CONTROLLERBUTTONDOWN:
      case SDL_CONTROLLERBUTTONUP:
      case SDL_CONTROLLERDEVICEADDED:
      case SDL_CONTROLLERDEVICEREMOVED: {
        auto* backend = static_cast<SdlGamepads*>(self);
        const std::lock_guard lock(backend->mutex_);
        backend->watched_.push_back(*event);
        break;
      }
      default:
        break;
    }
    // SDL ignores the result of an event watch; the event stays in its queue either way.
    return 0;
  }

  // Finds a pad even after it has been unplugged, so that events queued before its removal are
  // still translated. The pointer goes into pads_ and is good until an entry is added or erased.
  Pad* find(GamepadId id) {
    for (Pad& pad : pads_)
      if (pad.id == id) return &pad;
    return nullptr;
  }
  // The stricter lookup for queries: the pad must be listed and SDL must still report it as
  // attached.
  const Pad* live(GamepadId id) const {
    for (const Pad& pad : pads_)
      if (pad.id == id) return sdllib::sdl().SDL_GameControllerGetAttached(pad.controller) ? &pad : nullptr;
    return nullptr;
  }

  // Opens the controller at a device index; its id, or nothing when it is no controller.
  std::optional<GamepadId> open(int index) {
    if (!sdllib::sdl().SDL_IsGameController(index)) return std::nullopt;
    // A device index shifts as controllers come and go, while the instance id stays fixed for as
    // long as the device is connected, so the latter serves as the GamepadId.
    const SDL_JoystickID instance = sdllib::sdl().SDL_JoystickGetDeviceInstanceID(index);
    if (instance < 0) return std::nullopt;
    const auto id = static_cast<GamepadId>(instance);
    // The controller may have been opened already, by the constructor for instance. Opening it
    // again would add a duplicate entry and a second SDL reference to close.
    if (find(id)) return id;
    SDL_GameController* controller = sdllib::sdl().SDL_GameControllerOpen(index);
    if (!controller) return std::nullopt;
    pads_.push_back(Pad{id, controller});
    return id;
  }

  GamepadEvent translate(const SDL_Event& event) {
    using Kind = GamepadEvent::Kind;
    switch (event.type) {
      case SDL_CONTROLLERDEVICEADDED: {
        // For an added device, `which` is a device index; in the removal, button and axis events
        // it is an instance id. Mixing them up would address the wrong controller.
        const std::optional<GamepadId> id = open(event.cdevice.which);
        return id ? make(Kind::Connected, *id) : GamepadEvent{};
      }
      case SDL_CONTROLLERDEVICEREMOVED: {
        const auto id = static_cast<GamepadId>(event.cdevice.which);
        const auto it = std::find_if(pads_.begin(), pads_.end(), [&](const Pad& p) { return p.id == id; });
        if (it != pads_.end()) {
          sdllib::sdl().SDL_GameControllerClose(it->controller);
          pads_.erase(it);
        }
        // Reported whether or not the id was found in pads_.
        return make(Kind::Disconnected, id);
      }
      case SDL_CONTROLLERBUTTONDOWN:
      case SDL_CONTROLLERBUTTONUP: {
        const auto id = static_cast<GamepadId>(event.cbutton.which);
        const std::optional<GamepadButton> button = button_of(event.cbutton.button);
        // Drops input from controllers that are not open and buttons that have no GamepadButton.
        if (!find(id) || !button) return {};
        GamepadEvent e = make(event.type == SDL_CONTROLLERBUTTONDOWN ? Kind::ButtonPressed : Kind::ButtonReleased, id);
        e.button = *button;
        return e;
      }
      case SDL_CONTROLLERAXISMOTION:
        return axis_event(event.caxis);
      default:
        return {};
    }
  }

  // Turns one motion into one event. Sticks give AxisChanged, with y negated so that up is
  // positive. A trigger gives AxisChanged too, except when it crosses a threshold, where the
  // button event takes its place.
  GamepadEvent axis_event(const SDL_ControllerAxisEvent& motion) {
    using Kind = GamepadEvent::Kind;
    const auto id = static_cast<GamepadId>(motion.which);
    Pad* pad = find(id);
    if (!pad) return {};
    const float v = unit(motion.value);
    GamepadEvent e = make(Kind::AxisChanged, id);
    e.value = v;
    switch (motion.axis) {
      case SDL_CONTROLLER_AXIS_LEFTX: e.axis = EventAxis::LeftX; return e;
      case SDL_CONTROLLER_AXIS_LEFTY: e.axis = EventAxis::LeftY; e.value = -v; return e;
      case SDL_CONTROLLER_AXIS_RIGHTX: e.axis = EventAxis::RightX; return e;
      case SDL_CONTROLLER_AXIS_RIGHTY: e.axis = EventAxis::RightY; e.value = -v; return e;
      case SDL_CONTROLLER_AXIS_TRIGGERLEFT:
      case SDL_CONTROLLER_AXIS_TRIGGERRIGHT: {
        const bool right = motion.axis == SDL_CONTROLLER_AXIS_TRIGGERRIGHT;
        // A reference into the pad, so the assignments below are what pressed() later reads.
        bool& down = pad->trigger_down[right ? 1 : 0];
        const GamepadButton button = right ? GamepadButton::RightTrigger : GamepadButton::LeftTrigger;
        e.value = std::max(v, 0.0f);
        // Raw 24576 is about 0.75002 and presses; falling to 21299, about 0.65001, still counts as
        // down and reports the axis; 21298, about 0.64998, releases.
        if (!down && e.value >= kTriggerPress) {
          down = true;
          // Replaces the whole event, so the axis value set above is not carried in a button
          // event.
          e = make(Kind::ButtonPressed, id);
          e.button = button;
        } else if (down && e.value <= kTriggerRelease) {
          down = false;
          e = make(Kind::ButtonReleased, id);
          e.button = button;
        } else {
          e.axis = right ? EventAxis::RightTrigger : EventAxis::LeftTrigger;
        }
        return e;
      }
      default:
        return {};
    }
  }

  std::vector<Pad> pads_;  // opening order
  std::mutex mutex_;
  std::deque<SDL_Event> watched_;  // guarded by mutex_
  // The batch being handed out by next_event; filled only when empty, so events keep their order.
  std::deque<SDL_Event> taken_;
  // True from the pump until the nullopt that ends the same drain.
  bool pumped_ = false;
};

}  // namespace

GamepadStartup start_gamepads() {
  std::string why;
  // Comes first because the SDL calls below go through the loaded library; on failure the text
  // filled in by the loader becomes the error.
  if (!sdllib::load(&why)) return {nullptr, why};
  // Face buttons by position (South is the bottom one), not by label; the environment may
  // still say otherwise.
  sdllib::sdl().SDL_SetHintWithPriority(SDL_HINT_GAMECONTROLLER_USE_BUTTON_LABELS, "0", SDL_HINT_DEFAULT);
  // The backend is built only after this succeeds, so the SDL_QuitSubSystem in its destructor has
  // one matching start.
  if (sdllib::sdl().SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER) != 0) return {nullptr, sdllib::sdl().SDL_GetError()};
  return {std::make_unique<SdlGamepads>(), {}};
}

}  // namespace sdl

// Connects the library's platform-neutral entry point to SDL, so its callers need not name the
// backend.
GamepadStartup start_platform_gamepads() { return sdl::start_gamepads(); }

}  // namespace bindkit
