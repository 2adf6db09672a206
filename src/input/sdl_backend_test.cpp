/*
 * Checks the SDL scancode table in both directions, then drives the game-controller backend with
 * virtual SDL joysticks, so no hardware is needed. In the controller test, input starts as raw
 * joystick state set by the fixture, passes through SDL's controller layer and the backend, and is
 * read back through Controls. A raw change shows up only after the next frame step, so each check
 * follows the pattern set, step, query. Pads are tracked by SDL instance id, because their slot in
 * Controls can move.
 */
#include "input/sdl_backend.h"

#include <SDL.h>

#include <chrono>
#include <cstdlib>
#include <optional>
#include <set>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "input/controls.h"

namespace sdl_backend_test {

namespace {

using namespace std::chrono_literals;
using bindkit::ButtonState;
using bindkit::Controls;
using bindkit::GamepadAxis;
using bindkit::GamepadButton;
using bindkit::Vec2;
using bindkit::key::Key;
namespace key = bindkit::key;
namespace sdl = bindkit::sdl;

// Walks the whole Key enum by number, so a newly added key must either get a scancode or be listed
// in the unmapped set.
TEST(SdlScancodes, EveryKeyWithAScancodeRoundTrips) {
  // The W3C codes that SDL has no scancode for.
  const std::set<Key> unmapped = {
      Key::Unknown, Key::NumpadStar, Key::Fn,      Key::FnLock,   Key::WakeUp,   Key::Meta,
      Key::Hyper,   Key::Turbo,      Key::Resume,  Key::Suspend,  Key::Hiragana, Key::Katakana,
      Key::F25,     Key::F26,        Key::F27,     Key::F28,      Key::F29,      Key::F30,
      Key::F31,     Key::F32,        Key::F33,     Key::F34,      Key::F35,
  };
  // Collects each scancode handed out; a failed insert means that two keys share one, which would
  // make the reverse lookup ambiguous.
  std::set<int> scancodes;
  for (std::size_t i = 0; i < key::COUNT; ++i) {
    const auto k = static_cast<Key>(i);
    const auto code = sdl::to_scancode(k);
    if (unmapped.contains(k)) {
      ASSERT_FALSE(code.ok()) << k;
      EXPECT_EQ(code.error(), sdl::UnknownKey{k});
      continue;
    }
    ASSERT_TRUE(code.ok()) << k;
    EXPECT_TRUE(scancodes.insert(code.value()).second) << k << " shares scancode " << code.value();
    EXPECT_EQ(sdl::key_from_scancode(code.value()), k) << k;
  }
  // Each mapped key must have added exactly one distinct scancode.
  EXPECT_EQ(scancodes.size(), key::COUNT - unmapped.size());
}

// Pins single table entries, which the round trip cannot do: two swapped keys would still
// round-trip.
TEST(SdlScancodes, PhysicalPositions) {
  const struct {
    // A plain int, so that the cases can hold values outside the SDL_Scancode range, such as -1
    // and SDL_NUM_SCANCODES, the first value past the end.
    int code;
    Key key;
  } cases[] = {
      {SDL_SCANCODE_SPACE, Key::Space},         {SDL_SCANCODE_W, Key::KeyW},
      {SDL_SCANCODE_0, Key::Digit0},            {SDL_SCANCODE_1, Key::Digit1},
      {SDL_SCANCODE_GRAVE, Key::Backquote},     {SDL_SCANCODE_NONUSHASH, Key::Backslash},
      {SDL_SCANCODE_LCTRL, Key::ControlLeft},   {SDL_SCANCODE_RGUI, Key::SuperRight},
      {SDL_SCANCODE_RETURN, Key::Enter},        {SDL_SCANCODE_KP_ENTER, Key::NumpadEnter},
      {SDL_SCANCODE_KP_PERIOD, Key::NumpadDecimal}, {SDL_SCANCODE_UP, Key::ArrowUp},
      {SDL_SCANCODE_F24, Key::F24},             {SDL_SCANCODE_KP_00, Key::Unknown},
      {SDL_SCANCODE_UNKNOWN, Key::Unknown},     {-1, Key::Unknown},
      {SDL_NUM_SCANCODES, Key::Unknown},        {100000, Key::Unknown},
  };
  for (const auto& c : cases) EXPECT_EQ(sdl::key_from_scancode(c.code), c.key) << c.code;

  // Fixes the numeric value of Key::Space, so inserting or reordering keys ahead of it in the enum
  // fails here.
  EXPECT_EQ(static_cast<int>(sdl::key_from_scancode(SDL_SCANCODE_SPACE)), 63);
  EXPECT_EQ(sdl::to_scancode(Key::Space).value(), SDL_SCANCODE_SPACE);
  EXPECT_EQ(sdl::to_scancode(Key::Unknown).error().message(), "Key::Unknown has no SDL scancode");
}

// SDL calls this for a rumble on a virtual pad; userdata is the fixture's rumbles_ vector, set in
// attach. SDLCALL must match the calling convention of the descriptor's callback, and 0 reports
// success to SDL.
int SDLCALL record_rumble(void* userdata, Uint16 low, Uint16 high) {
  static_cast<std::vector<std::pair<Uint16, Uint16>>*>(userdata)->emplace_back(low, high);
  return 0;
}

// Virtual SDL game controllers driven through the platform backend.
class SdlGamepadFixture : public ::testing::Test {
 protected:
  // The instance id stays with a device while it is connected, whereas its device index can shift
  // when others leave. The handle is this fixture's own, used to feed the virtual inputs and
  // closed in detach.
  struct Pad {
    SDL_JoystickID id = -1;
    SDL_Joystick* joystick = nullptr;
  };

  void SetUp() override {
    // The dummy drivers are chosen before SDL starts, so that the test needs neither a display nor
    // a sound device.
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    if (SDL_InitSubSystem(SDL_INIT_JOYSTICK) != 0)
      GTEST_SKIP() << "SDL's joystick subsystem does not start: " << SDL_GetError();
    // Reached only when the subsystem started. GoogleTest runs TearDown after a skip too, and this
    // flag keeps it from quitting a subsystem that never came up.
    joysticks_up_ = true;
  }

  void TearDown() override {
    // Controls goes first, while the devices and SDL still exist; then the pads, then SDL itself.
    controls_.reset();
    while (!pads_.empty()) detach(pads_.back());
    if (joysticks_up_) SDL_QuitSubSystem(SDL_INIT_JOYSTICK);
    SDL_Quit();
  }

  // Plugs in a virtual controller, opens it and records it in pads_ for TearDown. Called before
  // Controls is built, it gives a pad present at start-up; called later, a hot-plugged one.
  Pad attach() {
    SDL_VirtualJoystickDesc desc{};
    desc.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
    desc.type = SDL_JOYSTICK_TYPE_GAMECONTROLLER;
    desc.naxes = SDL_CONTROLLER_AXIS_MAX;
    desc.nbuttons = SDL_CONTROLLER_BUTTON_MAX;
    // One bit for each axis: with SDL's six axes, (1 << 6) - 1 is 63, all six bits set. With no
    // gaps in either mask, the setters can pass controller enum values as raw joystick indices.
    desc.axis_mask = (1u << SDL_CONTROLLER_AXIS_MAX) - 1;
    desc.button_mask = (1u << SDL_CONTROLLER_BUTTON_MAX) - 1;
    desc.name = "dovr virtual pad";
    // SDL keeps this pointer for as long as the device exists, so the pad must be detached before
    // the fixture is destroyed.
    desc.userdata = &rumbles_;
    desc.Rumble = &record_rumble;
    const int index = SDL_JoystickAttachVirtualEx(&desc);
    EXPECT_GE(index, 0) << SDL_GetError();
    EXPECT_TRUE(SDL_IsGameController(index));
    Pad pad;
    // The index is good only until the set of devices changes, so the lasting id is read from it
    // at once.
    pad.id = SDL_JoystickGetDeviceInstanceID(index);
    pad.joystick = SDL_JoystickOpen(index);
    EXPECT_NE(pad.joystick, nullptr) << SDL_GetError();
    pads_.push_back(pad);
    // Triggers at rest.
    set_axis(pad, SDL_CONTROLLER_AXIS_TRIGGERLEFT, -32768);
    // -32768 is the released end of a raw trigger and 32767 the fully pulled end; an axis left at
    // 0 would count as half pulled.
    set_axis(pad, SDL_CONTROLLER_AXIS_TRIGGERRIGHT, -32768);
    return pad;
  }

  // Takes the pad by value, since TearDown passes pads_.back() and the erase below removes that
  // very element. SDL detaches by device index, so the current index is looked up from the id.
  void detach(Pad pad) {
    SDL_JoystickClose(pad.joystick);
    for (int i = 0; i < SDL_NumJoysticks(); ++i)
      if (SDL_JoystickGetDeviceInstanceID(i) == pad.id) SDL_JoystickDetachVirtual(i);
    std::erase_if(pads_, [&](const Pad& p) { return p.id == pad.id; });
  }

  // Changes only the raw joystick state; Controls sees it after next_frame. A failed ASSERT leaves
  // this helper but not the calling test.
  static void set_button(const Pad& pad, SDL_GameControllerButton button, bool down) {
    ASSERT_EQ(SDL_JoystickSetVirtualButton(pad.joystick, button, down ? 1 : 0), 0) << SDL_GetError();
  }
  static void set_axis(const Pad& pad, SDL_GameControllerAxis axis, Sint16 value) {
    ASSERT_EQ(SDL_JoystickSetVirtualAxis(pad.joystick, axis, value), 0) << SDL_GetError();
  }

  // Valid only once the test has filled controls_.
  Controls& controls() { return *controls_; }
  // Closes the current frame before reading new input, so that an edge seen in one frame is gone
  // in the next.
  void next_frame() {
    controls_->end_frame();
    controls_->update();
  }
  // Finds the pad's current slot by its id, or nullopt when Controls does not list it. Look it up
  // again after a pad is unplugged, as later slots move down.
  std::optional<std::size_t> slot_of(const Pad& pad) const {
    const auto& states = controls_->gamepads();
    for (std::size_t i = 0; i < states.size(); ++i)
      if (states[i].id == static_cast<bindkit::GamepadId>(pad.id)) return i;
    return std::nullopt;
  }

  std::optional<Controls> controls_;
  std::vector<Pad> pads_;
  std::vector<std::pair<Uint16, Uint16>> rumbles_;
  bool joysticks_up_ = false;
};

TEST_F(SdlGamepadFixture, VirtualControllerThroughTheRealBackend) {
  const Pad first = attach();
  // Built after attach on purpose: this covers the controller that is already present when the
  // backend starts.
  controls_.emplace(Controls::with_deadzone(0.15f));
  ASSERT_TRUE(controls().has_gamepad_context());
  controls().update();
  const std::optional<std::size_t> slot = slot_of(first);
  ASSERT_TRUE(slot) << "a controller present at start-up is picked up by the first update";
  const std::size_t s = *slot;

  // Buttons: edges for one frame, held while down.
  set_button(first, SDL_CONTROLLER_BUTTON_A, true);
  next_frame();
  // The flags are held, pressed, released: down and newly pressed here, then only held one frame
  // later.
  EXPECT_EQ(controls().gamepad_button(s, GamepadButton::South), (ButtonState{true, true, false}));
  next_frame();
  EXPECT_EQ(controls().gamepad_button(s, GamepadButton::South), (ButtonState{true, false, false}));
  set_button(first, SDL_CONTROLLER_BUTTON_A, false);
  set_button(first, SDL_CONTROLLER_BUTTON_DPAD_LEFT, true);
  // Both changes above land in this one frame, so A's release and the d-pad's press are seen
  // together.
  next_frame();
  EXPECT_EQ(controls().gamepad_button(s, GamepadButton::South), (ButtonState{false, false, true}));
  EXPECT_EQ(controls().gamepad_button(s, GamepadButton::DPadLeft), (ButtonState{true, true, false}));
  // Left is the negative button, so the axis is 0 - 1 = -1.
  EXPECT_EQ(controls().gamepad_button_axis(s, GamepadButton::DPadLeft, GamepadButton::DPadRight), -1.0f);
  set_button(first, SDL_CONTROLLER_BUTTON_DPAD_LEFT, false);
  set_button(first, SDL_CONTROLLER_BUTTON_BACK, true);
  next_frame();
  EXPECT_EQ(controls().gamepad_button(s, GamepadButton::Select), (ButtonState{true, true, false}));
  set_button(first, SDL_CONTROLLER_BUTTON_BACK, false);
  next_frame();

  // The guide button has no GamepadButton.
  set_button(first, SDL_CONTROLLER_BUTTON_GUIDE, true);
  next_frame();
  // With the guide button as the only new press, nothing may be detected.
  EXPECT_FALSE(controls().detect_pressed());
  set_button(first, SDL_CONTROLLER_BUTTON_GUIDE, false);

  // Sticks: SDL's y grows downwards; the library's axes read up as positive.
  set_axis(first, SDL_CONTROLLER_AXIS_LEFTY, -32768);
  set_axis(first, SDL_CONTROLLER_AXIS_RIGHTX, 32767);
  next_frame();
  // The same push gives opposite signs: the axis counts up as positive, while the stick value
  // keeps y downwards.
  EXPECT_EQ(controls().gamepad_axis(s, GamepadAxis::LeftY), 1.0f);
  EXPECT_EQ(controls().gamepad_stick(s, false), (Vec2{0.0f, -1.0f}));
  EXPECT_EQ(controls().gamepad_axis(s, GamepadAxis::RightX), 1.0f);
  EXPECT_EQ(controls().gamepad_stick(s, true), (Vec2{1.0f, 0.0f}));
  set_axis(first, SDL_CONTROLLER_AXIS_LEFTY, 0);
  set_axis(first, SDL_CONTROLLER_AXIS_RIGHTX, 0);
  next_frame();
  EXPECT_EQ(controls().gamepad_stick(s, false), (Vec2{0.0f, 0.0f}));

  // Triggers read 0 to 1 and act as buttons once pushed well in.
  EXPECT_EQ(controls().gamepad_axis(s, GamepadAxis::RightTrigger), 0.0f);
  set_axis(first, SDL_CONTROLLER_AXIS_TRIGGERRIGHT, 32767);
  next_frame();
  EXPECT_EQ(controls().gamepad_axis(s, GamepadAxis::RightTrigger), 1.0f);
  EXPECT_EQ(controls().gamepad_button(s, GamepadButton::RightTrigger), (ButtonState{true, true, false}));
  // The trigger is the only axis away from rest, so it must be the one detected.
  EXPECT_EQ(controls().detect_axis(),
            bindkit::AxisSource(bindkit::AxisSource::PadAxis{s, GamepadAxis::RightTrigger}));
  set_axis(first, SDL_CONTROLLER_AXIS_TRIGGERRIGHT, -32768);
  next_frame();
  EXPECT_EQ(controls().gamepad_button(s, GamepadButton::RightTrigger), (ButtonState{false, false, true}));
  EXPECT_EQ(controls().gamepad_axis(s, GamepadAxis::RightTrigger), 0.0f);

  // Hot-plug: a second controller joins behind the first.
  const Pad second = attach();
  controls().update();
  const std::optional<std::size_t> second_slot = slot_of(second);
  ASSERT_TRUE(second_slot);
  // The newcomer is added at the end, leaving the first pad's slot unchanged.
  EXPECT_EQ(*second_slot, s + 1);

  // Rumble reaches the controller with clamped magnitudes.
  controls().rumble(*second_slot, 120ms, 1.5f, -0.2f);
  ASSERT_FALSE(rumbles_.empty());
  // 1.5 is clamped to 1 and becomes 65535, the largest Uint16; -0.2 is clamped to 0.
  EXPECT_EQ(rumbles_.back(), (std::pair<Uint16, Uint16>{65535, 0}));
  EXPECT_EQ(controls().rumble_effects(), 1u);

  // Unplugging the first moves the second down one slot.
  detach(first);
  next_frame();
  EXPECT_FALSE(slot_of(first));
  EXPECT_EQ(slot_of(second), s);
  set_button(second, SDL_CONTROLLER_BUTTON_Y, true);
  next_frame();
  // Slot s now reads the second pad, so its input has followed it to the new slot.
  EXPECT_EQ(controls().gamepad_button(s, GamepadButton::North), (ButtonState{true, true, false}));
}

}  // namespace

}  // namespace sdl_backend_test
