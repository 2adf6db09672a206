/*
 * Tests the preset tables and the Controls behaviour around them: reading standard input,
 * detecting chords, tracking pointers and sending rumble. The fixture hands Controls a fake
 * gamepad library and keeps a raw pointer to it, so a test scripts the device on one side and
 * checks the result on the other. Gamepad events reach Controls when update() runs, while keys,
 * mouse buttons and pointers are passed to it directly. The index parser and the slot's edge sets
 * are tested here as well, without the fixture.
 */
#include <chrono>
#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "input/bindings.h"
#include "input/controls.h"
#include "input/fake_gamepads.h"
#include "input/format.h"
#include "input/gamepad_slot.h"

namespace presets_test {

namespace {

using namespace std::chrono_literals;
using bindkit::AxisSource;
using bindkit::ButtonSource;
using bindkit::ButtonState;
using bindkit::Controls;
using bindkit::FakeGamepads;
using bindkit::GamepadAxis;
using bindkit::GamepadButton;
using bindkit::GamepadStick;
using bindkit::StandardAction;
using bindkit::StandardBindings;
using bindkit::StickSource;
using bindkit::Vec2;
using bindkit::key::Key;
using B = GamepadButton;

// One over the square root of two: each component of a diagonal of length 1.
constexpr float kDiagonal = 0.70710677f;

struct PresetFixture : ::testing::Test {
  PresetFixture() {
    auto fake = std::make_unique<FakeGamepads>();
    // Taken before the move, which leaves fake null. The object itself stays at the same address,
    // so pads remains usable while controls owns the backend.
    pads = fake.get();
    controls = Controls::with_backend(std::move(fake));
  }
  // Ends the frame before updating, so the old edges are gone and those from the newly taken
  // events belong to the new frame.
  void next_frame() {
    controls.end_frame();
    controls.update();
  }
  // Takes a gamepad id, not a slot. Slots follow the order of connection, so the first pad plugged
  // in is slot 0 whatever its id.
  void plug(bindkit::GamepadId id) {
    pads->connect(id);
    controls.update();
  }

  FakeGamepads* pads = nullptr;
  // A placeholder until the constructor body assigns the instance that uses the fake.
  Controls controls = Controls::without_gamepad();
};

// Each action's single list, or empty.
std::vector<StickSource> sticks(const StandardBindings& b) {
  // Uses find() because the map is const, and turns a missing action into an empty list, so a
  // comparison fails cleanly instead of throwing.
  const auto it = b.sticks.find(StandardAction::Stick);
  return it == b.sticks.end() ? std::vector<StickSource>{} : it->second;
}
std::vector<AxisSource> axes(const StandardBindings& b) {
  const auto it = b.axes.find(StandardAction::Axis);
  return it == b.axes.end() ? std::vector<AxisSource>{} : it->second;
}
std::vector<ButtonSource> buttons(const StandardBindings& b) {
  const auto it = b.buttons.find(StandardAction::Button);
  return it == b.buttons.end() ? std::vector<ButtonSource>{} : it->second;
}

// Compares whole source lists, so an extra or missing source fails as much as a wrong key.
TEST(Presets, KeyboardLayouts) {
  const auto presets = StandardBindings::keyboard_presets();
  const struct {
    std::array<Key, 7> keys;  // up, down, left, right, negative, positive, button
  } expected[] = {
      {{Key::KeyW, Key::KeyS, Key::KeyA, Key::KeyD, Key::KeyQ, Key::KeyE, Key::Space}},
      {{Key::KeyI, Key::KeyK, Key::KeyJ, Key::KeyL, Key::KeyU, Key::KeyO, Key::KeyP}},
      {{Key::ArrowUp, Key::ArrowDown, Key::ArrowLeft, Key::ArrowRight, Key::PageDown, Key::PageUp, Key::Enter}},
  };
  // Runs over the presets, so expected needs a row for each of them, in the same order.
  for (std::size_t i = 0; i < presets.size(); ++i) {
    const auto& k = expected[i].keys;
    SCOPED_TRACE(i);
    EXPECT_EQ(sticks(presets[i]), (std::vector<StickSource>{StickSource::Keys{k[0], k[1], k[2], k[3]}}));
    EXPECT_EQ(axes(presets[i]), (std::vector<AxisSource>{AxisSource::Keys{k[4], k[5]}}));
    EXPECT_EQ(buttons(presets[i]), (std::vector<ButtonSource>{ButtonSource::Key{k[6]}}));
  }
  // Ties each named layout to its position in the array, using a different action for each.
  EXPECT_EQ(sticks(StandardBindings::wasd()), sticks(presets[0]));
  EXPECT_EQ(axes(StandardBindings::ijkl()), axes(presets[1]));
  EXPECT_EQ(buttons(StandardBindings::arrows()), buttons(presets[2]));
}

TEST(Presets, GamepadLayouts) {
  // A slot other than 0 shows that the argument reaches every source.
  const StandardBindings pad = StandardBindings::gamepad(2);
  EXPECT_EQ(sticks(pad), (std::vector<StickSource>{StickSource::PadStick{2, GamepadStick::Left},
                                                    StickSource::PadButtons{2, B::DPadUp, B::DPadDown, B::DPadLeft,
                                                                            B::DPadRight}}));
  EXPECT_EQ(axes(pad), (std::vector<AxisSource>{AxisSource::PadButtons{2, B::LeftBumper, B::RightBumper}}));
  EXPECT_EQ(buttons(pad), (std::vector<ButtonSource>{ButtonSource::PadButton{2, B::South}}));

  const auto halves = StandardBindings::gamepad_halves(1);
  // List order counts in these comparisons: the analog stick comes before the buttons.
  EXPECT_EQ(sticks(halves[0]), (std::vector<StickSource>{StickSource::PadStick{1, GamepadStick::Left},
                                                          StickSource::PadButtons{1, B::DPadUp, B::DPadDown,
                                                                                  B::DPadLeft, B::DPadRight}}));
  // B::LeftStick is a button here, used as the negative end of the axis; it is separate from
  // GamepadStick::Left above.
  EXPECT_EQ(axes(halves[0]), (std::vector<AxisSource>{AxisSource::PadButtons{1, B::LeftStick, B::LeftTrigger}}));
  EXPECT_EQ(buttons(halves[0]), (std::vector<ButtonSource>{ButtonSource::PadButton{1, B::LeftBumper}}));
  EXPECT_EQ(sticks(halves[1]),
            (std::vector<StickSource>{StickSource::PadStick{1, GamepadStick::Right},
                                      StickSource::PadButtons{1, B::North, B::South, B::West, B::East}}));
  EXPECT_EQ(axes(halves[1]), (std::vector<AxisSource>{AxisSource::PadButtons{1, B::RightStick, B::RightTrigger}}));
  EXPECT_EQ(buttons(halves[1]), (std::vector<ButtonSource>{ButtonSource::PadButton{1, B::RightBumper}}));
}

TEST_F(PresetFixture, StandardReadsTheWasdTable) {
  const StandardBindings wasd = StandardBindings::wasd();
  // Up and right together give (1, -1), which is scaled to length 1. Up is negative y.
  controls.handle_key(Key::KeyW, true);
  controls.handle_key(Key::KeyD, true);
  controls.handle_key(Key::KeyQ, true);
  controls.handle_key(Key::Space, true);
  const bindkit::StandardInput in = controls.standard(wasd);
  EXPECT_NEAR(in.stick.x, kDiagonal, 1e-6f);
  EXPECT_NEAR(in.stick.y, -kDiagonal, 1e-6f);
  // KeyQ is the negative end of the axis and KeyE, the positive one, is not held.
  EXPECT_EQ(in.axis, -1.0f);
  EXPECT_EQ(in.button, (ButtonState{true, true, false}));
}

TEST_F(PresetFixture, StandardReadsTheGamepadTable) {
  const StandardBindings pad = StandardBindings::gamepad(0);
  // Id 4 becomes slot 0, the slot the table was built for.
  plug(4);
  pads->press(4, B::RightBumper);
  pads->press(4, B::South);
  pads->press(4, B::DPadRight);
  // The axis reads 1 when pushed up, while the resulting stick has y at -1, so the sign is flipped
  // on the way. This value is stored at once; the presses above wait in the queue for
  // next_frame().
  pads->set_value(4, GamepadAxis::LeftY, 1.0f);
  next_frame();
  const bindkit::StandardInput in = controls.standard(pad);
  EXPECT_NEAR(in.stick.x, kDiagonal, 1e-6f);  // d-pad right plus stick up, clamped
  EXPECT_NEAR(in.stick.y, -kDiagonal, 1e-6f);
  EXPECT_EQ(in.axis, 1.0f);
  EXPECT_EQ(in.button, (ButtonState{true, true, false}));
}

TEST_F(PresetFixture, DetectChord) {
  EXPECT_FALSE(controls.detect_chord());

  // Both parts down in the same frame: nothing from the keys.
  controls.handle_key(Key::ControlLeft, true);
  // Neither key was held before this frame, so neither can serve as the modifier.
  controls.handle_key(Key::KeyS, true);
  EXPECT_FALSE(controls.detect_chord());

  // Ctrl held since an earlier frame, S now.
  controls.release_all();
  controls.handle_key(Key::ControlLeft, true);
  // Moves Ctrl's press into an earlier frame, which turns it from a new press into a held key.
  next_frame();
  controls.handle_key(Key::KeyS, true);
  EXPECT_EQ(controls.detect_chord(), ButtonSource(ButtonSource::KeyChord{Key::ControlLeft, Key::KeyS}));

  // The lowest held key that was not pressed now is the modifier.
  controls.handle_key(Key::KeyS, false);
  // Shift is pressed before the frame change, so it and Ctrl are both candidates when A goes down.
  // ControlLeft is 56 and ShiftLeft 61, so Ctrl wins.
  controls.handle_key(Key::ShiftLeft, true);
  next_frame();
  controls.handle_key(Key::KeyA, true);
  EXPECT_EQ(controls.detect_chord(), ButtonSource(ButtonSource::KeyChord{Key::ControlLeft, Key::KeyA}));

  // Gamepads: a button held since before is the modifier of the pressed one.
  controls.release_all();
  // Id 1 takes slot 0 and id 2 takes slot 1, so the expected chord names slot 1 for presses made
  // on id 2.
  plug(1);
  plug(2);
  pads->press(2, B::RightBumper);
  // Without this frame change the bumper would count as newly pressed, like the buttons that
  // follow.
  next_frame();
  pads->press(1, B::North);  // slot 0 has a press but nothing else held
  // East is queued before South, yet South is expected in the chord, so order of arrival does not
  // decide between two new presses.
  pads->press(2, B::East);
  pads->press(2, B::South);
  next_frame();
  EXPECT_EQ(controls.detect_chord(), ButtonSource(ButtonSource::PadChord{1, B::RightBumper, B::South}));

  // A key press with no modifier falls through to the gamepads.
  controls.handle_key(Key::KeyX, true);
  EXPECT_EQ(controls.detect_chord(), ButtonSource(ButtonSource::PadChord{1, B::RightBumper, B::South}));
}

TEST_F(PresetFixture, ReleaseAllForgetsWithoutEdges) {
  const ButtonSource w = ButtonSource::Key{Key::KeyW};
  const ButtonSource click = ButtonSource::Mouse{bindkit::MouseButton{0}};
  controls.handle_key(Key::KeyW, true);
  controls.handle_mouse_button(bindkit::MouseButton{0}, true);
  controls.handle_pointer(7, {3.0f, 4.0f});
  // A second position for the same pointer is a move, and the removal below must report this later
  // one.
  controls.handle_pointer(7, {5.0f, 6.0f});
  controls.release_all();
  // Held keys and mouse buttons return to the default state, without reporting a release.
  EXPECT_EQ(controls.resolve_button(w), (ButtonState{}));
  EXPECT_EQ(controls.resolve_button(click), (ButtonState{}));
  EXPECT_TRUE(controls.pointers().empty());
  // The pointer arrived in this same frame, so its arrival is withdrawn, while its removal is
  // still reported.
  EXPECT_TRUE(controls.pointers_added().empty());
  EXPECT_EQ(controls.pointers_removed(), (std::map<uint64_t, Vec2>{{7, {5.0f, 6.0f}}}));
  controls.end_frame();
  EXPECT_TRUE(controls.pointers_removed().empty());
}

TEST_F(PresetFixture, Pointers) {
  controls.handle_pointer(1, {1.0f, 2.0f});
  controls.handle_pointer(2, {0.0f, 0.0f});
  EXPECT_EQ(controls.pointers_added(), (std::set<uint64_t>{1, 2}));
  controls.end_frame();
  EXPECT_TRUE(controls.pointers_added().empty());
  // The end of a frame clears the record of arrivals but not the pointers themselves.
  EXPECT_EQ(controls.pointer(1), (Vec2{1.0f, 2.0f}));

  controls.handle_pointer(1, {8.0f, 9.0f});  // a move adds no edge
  EXPECT_TRUE(controls.pointers_added().empty());
  controls.release_pointer(1);
  // Must leave no trace: the removals checked below hold pointer 1 alone.
  controls.release_pointer(3);  // never active
  EXPECT_FALSE(controls.pointer(1));
  // A removal carries the last known position, here that of the move.
  EXPECT_EQ(controls.pointers_removed(), (std::map<uint64_t, Vec2>{{1, {8.0f, 9.0f}}}));

  // Returning in the frame of its removal cancels the removal and counts as a new arrival.
  controls.handle_pointer(1, {4.0f, 4.0f});  // back within the frame
  EXPECT_TRUE(controls.pointers_removed().empty());
  EXPECT_EQ(controls.pointers_added(), (std::set<uint64_t>{1}));
  // Releasing it again withdraws that arrival, so a pointer is never listed as added once it has
  // gone.
  controls.release_pointer(1);
  EXPECT_TRUE(controls.pointers_added().empty());
  EXPECT_EQ(controls.pointers(), (std::map<uint64_t, Vec2>{{2, {0.0f, 0.0f}}}));
}

// One tick covers 50 ms, and a started tick counts in full: 50 ms gives 1, 51 ms gives 2 and 120
// ms gives 3. Time is first cut to whole milliseconds, and a negative duration gives 0.
TEST_F(PresetFixture, RumbleTicksAndMagnitudes) {
  plug(3);
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // Magnitudes are clamped to 0 to 1, scaled by 65535 and cut, not rounded: 0.5 gives 32767.5 and
  // so 32767. NaN counts as 0.
  const struct {
    std::chrono::nanoseconds duration;
    float strong, weak;
    uint32_t ticks;
    uint16_t strong16, weak16;
  } cases[] = {
      {120ms, 1.5f, -0.2f, 3, 65535, 0},
      {0ms, 1.0f, 0.5f, 0, 65535, 32767},
      {999'999ns, 0.25f, 0.0f, 0, 16383, 0},  // below one whole millisecond
      {1ms, 0.0f, 1.0f, 1, 0, 65535},
      {50ms, nan, 0.75f, 1, 0, 49151},
      {51ms, 0.1f, 0.1f, 2, 6553, 6553},
      {1s + 251'500'000ns, 1.0f, 1.0f, 26, 65535, 65535},
      {-5ms, 1.0f, 1.0f, 0, 65535, 65535},
  };
  for (const auto& c : cases) {
    // The fake keeps adding to this log, so it is emptied to leave one request for each case.
    pads->rumble_requests.clear();
    controls.rumble(0, c.duration, c.strong, c.weak);
    ASSERT_EQ(pads->rumble_requests.size(), 1u);
    const bindkit::RumbleRequest& r = pads->rumble_requests[0];
    // The request carries the gamepad's id, 3, although the call named slot 0.
    EXPECT_EQ(r.gamepad, 3u);
    EXPECT_EQ(r.ticks, c.ticks) << c.duration.count();
    EXPECT_EQ(r.strong, c.strong16) << c.strong;
    EXPECT_EQ(r.weak, c.weak16) << c.weak;
  }

  pads->rumble_requests.clear();
  controls.rumble(1, 1s, 1.0f, 1.0f);  // slot beyond the list
  EXPECT_TRUE(pads->rumble_requests.empty());
}

TEST_F(PresetFixture, RumbleQueueKeepsTheNewest32) {
  plug(3);
  // Serials run from 0 to 39. With room for 32, the eight oldest, 0 to 7, have to go.
  for (int i = 0; i < 40; ++i) controls.rumble(0, 100ms, 1.0f, 1.0f);
  EXPECT_EQ(controls.rumble_effects(), 32u);
  EXPECT_EQ(pads->dropped_effects, (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7}));

  // Set before the call, because an effect takes the flag when it is built.
  pads->rumble_play_fails = true;  // dropped at once, silently
  testing::internal::CaptureStderr();
  controls.rumble(0, 100ms, 1.0f, 1.0f);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  // Still 32: the failed effect was not kept, and no older one was pushed out for it.
  EXPECT_EQ(controls.rumble_effects(), 32u);
  // Serial 40 was handed out because this effect was built and failed only when played.
  EXPECT_EQ(pads->dropped_effects.back(), 40);

  // The build error is tested first, so the play flag, which is still set, has no influence here.
  // No effect comes into being, and a message is printed.
  pads->rumble_build_error = "no force feedback";
  testing::internal::CaptureStderr();
  controls.rumble(0, 100ms, 1.0f, 1.0f);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "Failed to play rumble effect: no force feedback\n");
  EXPECT_EQ(controls.rumble_effects(), 32u);
}

TEST(FormatIndex, AcceptsPlainDecimals) {
  const struct {
    const char* text;
    // Leading zeros are accepted. The last entry is the largest value of a 64-bit size_t.
    std::size_t value;
  } good[] = {{"12", 12}, {"+7", 7}, {"0", 0}, {"007", 7}, {"18446744073709551615", 18446744073709551615u}};
  for (const auto& c : good) {
    const auto r = bindkit::format::parse_index(c.text, "slot");
    ASSERT_TRUE(r.ok()) << c.text;
    EXPECT_EQ(r.value(), c.value) << c.text;
  }
  // Covers missing digits, a minus, a second sign, spaces and letters. The two long numbers test
  // overflow: the first is one above the maximum, and the second already fails at its twentieth
  // digit.
  for (const char* text : {"", "+", "-", "-3", "1x", "++1", " 1", "1 ", "0x10", "18446744073709551616",
                           "99999999999999999999"}) {
    const auto r = bindkit::format::parse_index(text, "pad[slot]");
    ASSERT_FALSE(r.ok()) << '"' << text << '"';
    // The error names the element passed in, not the text that failed to parse.
    EXPECT_EQ(r.error(), bindkit::ParseSourceError("pad[slot]"));
  }
  EXPECT_EQ(bindkit::ParseSourceError("x1").message(), "not a device element: `x1`");
}

TEST(GamepadSlot, ClearEdgesEmptiesBothSets) {
  bindkit::GamepadSlot slot;
  // A new slot starts with both sets empty, so the later checks show the effect of clear_edges().
  EXPECT_TRUE(slot.pressed.empty() && slot.released.empty());
  slot.pressed.insert(B::Start);
  slot.released.insert(B::West);
  slot.clear_edges();
  EXPECT_TRUE(slot.pressed.empty());
  EXPECT_TRUE(slot.released.empty());
}

}  // namespace

}  // namespace presets_test
