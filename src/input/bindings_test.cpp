/*
 * Checks how Controls turns a binding table and raw input into axis, stick and button readings,
 * and how it detects a source for rebinding. Input comes in two ways: keys and mouse go straight
 * to Controls, while pads change through a fake backend whose presses are picked up by update().
 * Presses, releases and mouse motion belong to one frame and are gone after end_frame(), whereas
 * held state lasts. The tests therefore depend closely on where end_frame() and update() stand
 * between the inputs.
 */
#include "input/bindings.h"

#include <cstdint>
#include <memory>

#include <gtest/gtest.h>

#include "input/controls.h"
#include "input/fake_gamepads.h"

namespace bindings_test {

namespace {

using bindkit::AxisSource;
using bindkit::Bindings;
using bindkit::ButtonSource;
using bindkit::ButtonState;
using bindkit::Controls;
using bindkit::EventAxis;
using bindkit::FakeGamepads;
using bindkit::GamepadAxis;
using bindkit::GamepadButton;
using bindkit::GamepadStick;
using bindkit::MouseButton;
using bindkit::StickSource;
using bindkit::Vec2;
using bindkit::key::Key;

// Unbound is never given a source, so it stands for an action missing from the table.
enum class Act : uint8_t { Steer, Move, Fire, Save, Unbound };

// One over the square root of two: each part of (1, 1) once it is cut back to length 1.
constexpr float kDiagonal = 0.70710677f;

// Each test gets a new Controls and an empty table. The fake backend belongs to `controls`; `pads`
// is a plain pointer to it, taken before the move, and must not be used once `controls` is
// replaced.
struct BindingFixture : ::testing::Test {
  BindingFixture() {
    auto fake = std::make_unique<FakeGamepads>();
    pads = fake.get();
    controls = Controls::with_backend(std::move(fake));
  }
  // The order matters: end_frame() drops the old presses and releases, then update() takes the
  // waiting pad events. The other way round, the new pad presses would be dropped at once.
  void next_frame() {
    controls.end_frame();
    controls.update();
  }
  // Slots follow the order of connection in these tests: id 1 is plugged first and becomes slot 0,
  // id 2 becomes slot 1.
  void plug(bindkit::GamepadId id) {
    pads->connect(id);
    controls.update();
  }
  void expect_stick(Vec2 v, Vec2 expected) {
    EXPECT_NEAR(v.x, expected.x, 1e-6f) << v;
    EXPECT_NEAR(v.y, expected.y, 1e-6f) << v;
  }

  FakeGamepads* pads = nullptr;
  Controls controls = Controls::without_gamepad();
  Bindings<Act> bindings;
};

TEST_F(BindingFixture, AxisSourcesAddAndSaturate) {
  bindings.axis(Act::Steer, AxisSource::Keys{Key::ArrowLeft, Key::ArrowRight})
      .axis(Act::Steer, AxisSource::PadAxis{0, GamepadAxis::LeftX});
  plug(1);
  controls.handle_key(Key::ArrowRight, true);
  pads->set_value(1, GamepadAxis::LeftX, 1.0f);
  EXPECT_EQ(controls.axis(bindings, Act::Steer), 1.0f);  // 1 + 1, clamped

  // The dead zone is 0.15 and the rest is rescaled: (0.575 - 0.15) / 0.85 = 0.5. The held right
  // key adds 1, so 1 - 0.5 = 0.5.
  pads->set_value(1, GamepadAxis::LeftX, -0.575f);
  EXPECT_NEAR(controls.axis(bindings, Act::Steer), 0.5f, 1e-6f);
  controls.handle_key(Key::ArrowLeft, true);
  EXPECT_NEAR(controls.axis(bindings, Act::Steer), -0.5f, 1e-6f);  // the keys cancel

  // The left key is still down, so the sum is -1 - 1 = -2, clamped to -1.
  pads->set_value(1, GamepadAxis::LeftX, -1.0f);
  controls.handle_key(Key::ArrowRight, false);
  EXPECT_EQ(controls.axis(bindings, Act::Steer), -1.0f);
}

// Stick y points down, so the up key gives -1. Opposite keys cancel before the length is limited:
// W, S and A together give a full (-1, 0), not a shortened diagonal.
TEST_F(BindingFixture, FourKeyStick) {
  bindings.stick(Act::Move, StickSource::Keys{Key::KeyW, Key::KeyS, Key::KeyA, Key::KeyD});
  const struct {
    std::initializer_list<Key> held;
    Vec2 expected;
  } cases[] = {
      {{}, {0.0f, 0.0f}},
      {{Key::KeyD}, {1.0f, 0.0f}},
      {{Key::KeyW}, {0.0f, -1.0f}},
      {{Key::KeyW, Key::KeyA}, {-kDiagonal, -kDiagonal}},
      {{Key::KeyS, Key::KeyD}, {kDiagonal, kDiagonal}},
      {{Key::KeyW, Key::KeyS}, {0.0f, 0.0f}},
      {{Key::KeyW, Key::KeyS, Key::KeyA}, {-1.0f, 0.0f}},
  };
  for (const auto& c : cases) {
    // A new Controls for each case, so that keys held in one do not carry over to the next.
    Controls keys = Controls::without_gamepad();
    for (Key k : c.held) keys.handle_key(k, true);
    expect_stick(keys.stick(bindings, Act::Move), c.expected);
  }
}

TEST_F(BindingFixture, StickSourcesAddThenClamp) {
  bindings.stick(Act::Move, StickSource::Keys{Key::KeyW, Key::KeyS, Key::KeyA, Key::KeyD})
      .stick(Act::Move, StickSource::PadStick{0, GamepadStick::Left})
      .stick(Act::Move, StickSource::PadButtons{0, GamepadButton::DPadUp, GamepadButton::DPadDown,
                                                GamepadButton::DPadLeft, GamepadButton::DPadRight});
  plug(1);
  controls.handle_key(Key::KeyD, true);
  // The pad's y axis points up and the stick result's points down, so this adds (0, -1) to the
  // key's (1, 0). The sum (1, -1) is longer than 1 and is scaled to the diagonal. The new value is
  // read without an update().
  pads->set_value(1, GamepadAxis::LeftY, 1.0f);  // up
  expect_stick(controls.stick(bindings, Act::Move), {kDiagonal, -kDiagonal});

  pads->set_value(1, GamepadAxis::LeftY, 0.0f);
  controls.handle_key(Key::KeyD, false);
  pads->press(1, GamepadButton::DPadDown);
  pads->press(1, GamepadButton::DPadLeft);
  // Button presses, unlike the axis values above, are events, so an update() has to take them
  // before the stick reads (-1, 1) and clamps it.
  next_frame();
  expect_stick(controls.stick(bindings, Act::Move), {-kDiagonal, kDiagonal});
}

TEST_F(BindingFixture, MouseStickScalesTheFrameMotion) {
  bindings.stick(Act::Move, StickSource::Mouse{});
  // The motions of a frame add up to (50, -10), and a scale of 0.01 gives (0.5, -0.1). The later
  // motion brings the sum to (300, 400), hence (3, 4), which has length 5 and is clamped to (0.6,
  // 0.8).
  controls.handle_mouse_motion({20.0f, -10.0f});
  controls.handle_mouse_motion({30.0f, 0.0f});
  expect_stick(controls.stick(bindings, Act::Move), {0.5f, -0.1f});
  controls.handle_mouse_motion({250.0f, 410.0f});
  expect_stick(controls.stick(bindings, Act::Move), {0.6f, 0.8f});  // (3, 4) clamped
  controls.end_frame();
  expect_stick(controls.stick(bindings, Act::Move), {0.0f, 0.0f});
}

// The three ButtonState values read as held, pressed this frame and released this frame. Each is
// ORed over the sources by itself, so an action can be held and released at once when one source
// lets go while another stays down.
TEST_F(BindingFixture, ButtonSourcesAreOred) {
  bindings.button(Act::Fire, ButtonSource::Key{Key::KeyF})
      .button(Act::Fire, ButtonSource::Key{Key::Enter})
      .button(Act::Fire, ButtonSource::PadButton{0, GamepadButton::North})
      .button(Act::Fire, ButtonSource::Mouse{MouseButton{1}});
  plug(1);
  controls.handle_key(Key::KeyF, true);
  next_frame();
  controls.handle_key(Key::Enter, true);  // the second while the first is held
  EXPECT_EQ(controls.button(bindings, Act::Fire), (ButtonState{true, true, false}));
  next_frame();
  controls.handle_key(Key::KeyF, false);
  EXPECT_EQ(controls.button(bindings, Act::Fire), (ButtonState{true, false, true}));
  next_frame();
  // This release falls before end_frame(), so it is forgotten by the time of the check. The pad
  // press waits for the update() after it and is the one change seen.
  controls.handle_key(Key::Enter, false);
  pads->press(1, GamepadButton::North);
  next_frame();
  EXPECT_EQ(controls.button(bindings, Act::Fire), (ButtonState{true, true, false}));
  pads->release(1, GamepadButton::North);
  // The mouse press is dropped by end_frame() but the button stays held, while the pad's release
  // arrives with update(). That gives held and released without pressed.
  controls.handle_mouse_button(MouseButton{1}, true);
  next_frame();
  EXPECT_EQ(controls.button(bindings, Act::Fire), (ButtonState{true, false, true}));
}

// The chord of left Ctrl and S, in every order of its parts.
TEST_F(BindingFixture, KeyChordInEitherOrder) {
  bindings.button(Act::Save, ButtonSource::KeyChord{Key::ControlLeft, Key::KeyS});
  // Reads the state anew at each call, so one frame can be checked before and after an input.
  const auto save = [&] { return controls.button(bindings, Act::Save); };
  const struct {
    const char* name;
    Key first, second;      // down in an earlier frame, then down now
    Key release;            // then released in the frame after
    ButtonState when_complete, after_release;
  } cases[] = {
      {"ctrl then S", Key::ControlLeft, Key::KeyS, Key::ControlLeft, {true, true, false}, {false, false, true}},
      {"S then ctrl", Key::KeyS, Key::ControlLeft, Key::ControlLeft, {true, true, false}, {false, false, true}},
      {"release S", Key::ControlLeft, Key::KeyS, Key::KeyS, {true, true, false}, {false, false, true}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The case before may leave one chord key down. Releasing it makes a release of its own, which
    // the next_frame() clears.
    controls.release_all();
    next_frame();
    controls.handle_key(c.first, true);
    EXPECT_EQ(save(), (ButtonState{}));
    next_frame();
    // The chord counts as pressed in the frame that completes it, whichever key comes last; the
    // first key's own press was a frame earlier.
    controls.handle_key(c.second, true);
    EXPECT_EQ(save(), c.when_complete);
    next_frame();
    EXPECT_EQ(save(), (ButtonState{true, false, false}));
    // Letting go of either key ends the chord, even though the other is still down.
    controls.handle_key(c.release, false);
    EXPECT_EQ(save(), c.after_release);
    next_frame();
    EXPECT_EQ(save(), (ButtonState{}));
  }

  // S alone, or S released while Ctrl was never down, is no chord.
  controls.release_all();
  next_frame();
  controls.handle_key(Key::KeyS, true);
  EXPECT_EQ(save(), (ButtonState{}));
  // The key's own release must not show as a release of the chord, which was never complete.
  controls.handle_key(Key::KeyS, false);
  EXPECT_EQ(save(), (ButtonState{}));
}

TEST_F(BindingFixture, PadChord) {
  bindings.button(Act::Save, ButtonSource::PadChord{0, GamepadButton::LeftBumper, GamepadButton::South});
  plug(1);
  pads->press(1, GamepadButton::LeftBumper);
  next_frame();
  EXPECT_EQ(controls.button(bindings, Act::Save), (ButtonState{}));
  pads->press(1, GamepadButton::South);
  next_frame();
  EXPECT_EQ(controls.button(bindings, Act::Save), (ButtonState{true, true, false}));
  // South stays down, yet the chord is released because its first button went up.
  pads->release(1, GamepadButton::LeftBumper);
  next_frame();
  EXPECT_EQ(controls.button(bindings, Act::Save), (ButtonState{false, false, true}));
}

TEST_F(BindingFixture, UnboundActionsAreIdle) {
  bindings.axis(Act::Steer, AxisSource::Keys{Key::KeyA, Key::KeyD});
  // operator[] creates the entry, so this covers a known action with no sources, beside the action
  // that has no entry at all.
  bindings.sticks[Act::Move];  // an empty list
  controls.handle_key(Key::KeyD, true);
  EXPECT_EQ(controls.axis(bindings, Act::Unbound), 0.0f);
  EXPECT_EQ(controls.stick(bindings, Act::Move), (Vec2{0.0f, 0.0f}));
  // The three maps are separate: the held KeyD drives Steer as an axis but does not reach its
  // stick or button reading.
  EXPECT_EQ(controls.stick(bindings, Act::Steer), (Vec2{0.0f, 0.0f}));  // only an axis list
  EXPECT_EQ(controls.button(bindings, Act::Steer), (ButtonState{}));
}

TEST_F(BindingFixture, DetectPressedTakesKeysThenMouseThenPadsLowestFirst) {
  plug(1);
  plug(2);
  pads->press(2, GamepadButton::North);
  pads->press(2, GamepadButton::East);
  controls.handle_mouse_button(MouseButton{3}, true);
  controls.handle_mouse_button(MouseButton{2}, true);
  controls.handle_key(Key::KeyZ, true);
  // B is pressed after Z but wins, so the choice goes by the order of the keys and not of the
  // presses.
  controls.handle_key(Key::KeyB, true);
  controls.update();
  EXPECT_EQ(controls.detect_pressed(), ButtonSource(ButtonSource::Key{Key::KeyB}));
  controls.handle_key(Key::KeyB, false);  // releases leave the frame's press in place
  EXPECT_EQ(controls.detect_pressed(), ButtonSource(ButtonSource::Key{Key::KeyB}));

  controls.end_frame();
  // Button 3 is still held from the frame before, so it must go up and down again to count as a
  // new press. Button 2 is lower but merely held, so it is passed over.
  controls.handle_mouse_button(MouseButton{3}, false);
  controls.handle_mouse_button(MouseButton{3}, true);
  controls.handle_mouse_button(MouseButton{9}, true);
  EXPECT_EQ(controls.detect_pressed(), ButtonSource(ButtonSource::Mouse{MouseButton{3}}));

  controls.end_frame();
  // West is pressed second yet comes first in the button order. North and East are still held from
  // earlier and do not count.
  pads->press(2, GamepadButton::RightStick);
  pads->press(2, GamepadButton::West);
  controls.update();
  EXPECT_EQ(controls.detect_pressed(), ButtonSource(ButtonSource::PadButton{1, GamepadButton::West}));

  controls.end_frame();
  // Z, the mouse buttons and the pad buttons are all still down; without a new press in this frame
  // nothing is detected.
  EXPECT_FALSE(controls.detect_pressed());
}

TEST_F(BindingFixture, DetectStick) {
  EXPECT_FALSE(controls.detect_stick());  // no gamepads
  plug(1);
  plug(2);
  EXPECT_FALSE(controls.detect_stick());

  // One d-pad direction is enough to offer all four d-pad buttons as a stick. The move is an
  // event, so it needs the update() in next_frame().
  pads->move_dpad(2, EventAxis::DPadY, -1.0f);
  next_frame();
  EXPECT_EQ(controls.detect_stick(),
            StickSource(StickSource::PadButtons{1, GamepadButton::DPadUp, GamepadButton::DPadDown,
                                                GamepadButton::DPadLeft, GamepadButton::DPadRight}));

  // The d-pad is still pushed, so this also shows that an analogue stick goes before the d-pad of
  // the same pad.
  pads->set_value(2, GamepadAxis::RightX, 0.6f);  // about 0.53 after the dead zone
  EXPECT_EQ(controls.detect_stick(), StickSource(StickSource::PadStick{1, GamepadStick::Right}));
  // Both sticks are now pushed equally far, and the left one is taken first. The sign does not
  // matter.
  pads->set_value(2, GamepadAxis::LeftY, -0.6f);
  EXPECT_EQ(controls.detect_stick(), StickSource(StickSource::PadStick{1, GamepadStick::Left}));
  pads->set_value(1, GamepadAxis::LeftX, 0.5f);  // about 0.41: not enough
  EXPECT_EQ(controls.detect_stick(), StickSource(StickSource::PadStick{1, GamepadStick::Left}));
  // (0.9 - 0.15) / 0.85 is about 0.88, past the half, so the lower slot wins although slot 1 is
  // still pushed.
  pads->set_value(1, GamepadAxis::LeftX, 0.9f);
  EXPECT_EQ(controls.detect_stick(), StickSource(StickSource::PadStick{0, GamepadStick::Left}));
}

TEST_F(BindingFixture, DetectAxisNeedsHalfTheTravelPastTheDeadZone) {
  plug(1);
  pads->set_value(1, GamepadAxis::RightTrigger, 0.3f);  // about 0.18
  EXPECT_FALSE(controls.detect_axis());
  // (0.8 - 0.15) / 0.85 is about 0.76, above the half that 0.3 did not reach.
  pads->set_value(1, GamepadAxis::RightTrigger, 0.8f);
  EXPECT_EQ(controls.detect_axis(), AxisSource(AxisSource::PadAxis{0, GamepadAxis::RightTrigger}));
  // About -0.53 after the dead zone: the size counts, not the sign. The trigger stays at 0.8, so
  // the larger value does not win over the order.
  pads->set_value(1, GamepadAxis::RightY, -0.6f);  // earlier in the axis order
  EXPECT_EQ(controls.detect_axis(), AxisSource(AxisSource::PadAxis{0, GamepadAxis::RightY}));
  pads->set_value(1, GamepadAxis::LeftX, 0.15f);  // at the dead zone: nothing
  EXPECT_EQ(controls.detect_axis(), AxisSource(AxisSource::PadAxis{0, GamepadAxis::RightY}));
}

}  // namespace

}  // namespace bindings_test
