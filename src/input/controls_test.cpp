#include "input/controls.h"

#include <cmath>
#include <memory>
#include <stdexcept>
#include <string>

#include <gtest/gtest.h>

#include "input/fake_gamepads.h"

namespace controls_test {

namespace {

using bindkit::ButtonState;
using bindkit::Controls;
using bindkit::EventAxis;
using bindkit::FakeGamepads;
using bindkit::GamepadAxis;
using bindkit::GamepadButton;
using bindkit::GamepadId;
using bindkit::GamepadStartup;
using bindkit::Vec2;
using bindkit::key::Key;

constexpr ButtonState kIdle{false, false, false};
constexpr ButtonState kDown{true, true, false};
constexpr ButtonState kHeld{true, false, false};
constexpr ButtonState kUp{false, false, true};

// Controls over a synthetic gamepad library; `pads` stays owned by `controls`.
struct PadFixture : ::testing::Test {
  PadFixture() {
    auto fake = std::make_unique<FakeGamepads>();
    pads = fake.get();
    controls = Controls::with_backend(std::move(fake));
  }
  // One frame's start after the previous frame's end.
  void next_frame() {
    controls.end_frame();
    controls.update();
  }
  // A connected gamepad with the given id, seen by Controls.
  void plug(GamepadId id) {
    pads->connect(id);
    controls.update();
  }

  FakeGamepads* pads = nullptr;
  Controls controls = Controls::without_gamepad();
};

TEST(ControlsKeys, EdgesLiveForOneFrame) {
  Controls c = Controls::without_gamepad();
  const auto w = [&] { return c.resolve_button(bindkit::ButtonSource::Key{Key::KeyW}); };

  c.handle_key(Key::KeyW, true);
  EXPECT_EQ(w(), kDown);
  c.end_frame();
  c.handle_key(Key::KeyW, true);  // auto-repeat
  EXPECT_EQ(w(), kHeld);
  c.end_frame();
  EXPECT_EQ(w(), kHeld);
  c.handle_key(Key::KeyW, false);
  EXPECT_EQ(w(), kUp);
  c.end_frame();
  EXPECT_EQ(w(), kIdle);

  c.handle_key(Key::KeyA, false);  // release without a press
  EXPECT_EQ(c.resolve_button(bindkit::ButtonSource::Key{Key::KeyA}), kIdle);

  // Down, up and down again within one frame.
  c.handle_key(Key::KeyS, true);
  c.handle_key(Key::KeyS, false);
  c.handle_key(Key::KeyS, true);
  EXPECT_EQ(c.resolve_button(bindkit::ButtonSource::Key{Key::KeyS}), (ButtonState{true, true, true}));
}

TEST(ControlsKeys, MouseButtonsFollowTheKeyRules) {
  Controls c = Controls::without_gamepad();
  const bindkit::MouseButton left{0};
  const bindkit::ButtonSource source = bindkit::ButtonSource::Mouse{left};
  c.handle_mouse_button(left, true);
  c.handle_mouse_button(left, true);
  EXPECT_EQ(c.resolve_button(source), kDown);
  c.end_frame();
  EXPECT_EQ(c.resolve_button(source), kHeld);
  c.handle_mouse_button(left, false);
  EXPECT_EQ(c.resolve_button(source), kUp);
  c.end_frame();
  c.handle_mouse_button(left, false);
  EXPECT_EQ(c.resolve_button(source), kIdle);
}

TEST_F(PadFixture, AxialDeadZone) {
  plug(1);
  const struct {
    GamepadAxis axis;
    float raw;
    float expected;
  } cases[] = {
      {GamepadAxis::LeftX, 0.15f, 0.0f},          {GamepadAxis::LeftX, 0.1f, 0.0f},
      {GamepadAxis::LeftX, -0.15f, 0.0f},         {GamepadAxis::LeftX, 0.575f, 0.5f},
      {GamepadAxis::LeftX, -0.575f, -0.5f},       {GamepadAxis::LeftX, -1.0f, -1.0f},
      {GamepadAxis::LeftY, 1.0f, 1.0f},           {GamepadAxis::RightY, -0.575f, -0.5f},
      {GamepadAxis::RightTrigger, 0.3f, 0.15f / 0.85f}, {GamepadAxis::LeftTrigger, 1.0f, 1.0f},
  };
  for (const auto& c : cases) {
    pads->set_value(1, c.axis, c.raw);
    EXPECT_NEAR(controls.gamepad_axis(0, c.axis), c.expected, 1e-6f) << bindkit::name(c.axis) << ' ' << c.raw;
    pads->set_value(1, c.axis, 0.0f);
  }
}

TEST_F(PadFixture, RadialDeadZoneAndDownwardY) {
  plug(1);
  const struct {
    float x, y;  // library values, y up
    Vec2 expected;
  } cases[] = {
      {0.1f, 0.1f, {0.0f, 0.0f}},                // length about 0.141, inside the zone
      {1.0f, 0.0f, {1.0f, 0.0f}},
      {0.0f, 1.0f, {0.0f, -1.0f}},               // up reads y = -1
      {0.0f, -0.575f, {0.0f, 0.5f}},
      {1.0f, 1.0f, {0.70710677f, -0.70710677f}},  // clamped to length 1
  };
  for (const auto& c : cases) {
    pads->set_value(1, GamepadAxis::RightX, c.x);
    pads->set_value(1, GamepadAxis::RightY, c.y);
    const Vec2 v = controls.gamepad_stick(0, true);
    EXPECT_NEAR(v.x, c.expected.x, 1e-6f) << c.x << ", " << c.y;
    EXPECT_NEAR(v.y, c.expected.y, 1e-6f) << c.x << ", " << c.y;
    EXPECT_EQ(controls.gamepad_stick(0, false), (Vec2{0.0f, 0.0f}));  // the other stick rests
  }
}

TEST_F(PadFixture, DPadAxesMakeButtonEdges) {
  plug(1);
  const auto dpad = [&](GamepadButton b) { return controls.gamepad_button(0, b); };

  pads->move_dpad(1, EventAxis::DPadX, -1.0f);
  next_frame();
  EXPECT_EQ(dpad(GamepadButton::DPadLeft), kDown);
  EXPECT_EQ(dpad(GamepadButton::DPadRight), kIdle);
  next_frame();
  EXPECT_EQ(dpad(GamepadButton::DPadLeft), kHeld);  // the held set outlives the frame
  pads->move_dpad(1, EventAxis::DPadX, 0.0f);
  next_frame();
  EXPECT_EQ(dpad(GamepadButton::DPadLeft), kUp);

  // Both bounds count as held; y up is DPadUp.
  pads->move_dpad(1, EventAxis::DPadX, 0.5f);
  pads->move_dpad(1, EventAxis::DPadY, -0.5f);
  next_frame();
  EXPECT_EQ(dpad(GamepadButton::DPadRight), kDown);
  EXPECT_EQ(dpad(GamepadButton::DPadDown), kDown);
  pads->move_dpad(1, EventAxis::DPadY, 1.0f);
  next_frame();
  EXPECT_EQ(dpad(GamepadButton::DPadDown), kUp);
  EXPECT_EQ(dpad(GamepadButton::DPadUp), kDown);
  EXPECT_EQ(dpad(GamepadButton::DPadRight), kHeld);

  // Just inside the bounds nothing is held.
  pads->move_dpad(1, EventAxis::DPadX, 0.49f);
  next_frame();
  EXPECT_EQ(dpad(GamepadButton::DPadRight), kUp);

  // The pair reading counts only buttons the library reports down.
  EXPECT_EQ(controls.gamepad_button_axis(0, GamepadButton::DPadDown, GamepadButton::DPadUp), 0.0f);
}

TEST_F(PadFixture, ButtonEventsReachOnlyKnownGamepads) {
  pads->press(1, GamepadButton::South);  // before its connection: no state yet
  pads->connect(1);
  controls.update();
  EXPECT_EQ(controls.gamepad_button(0, GamepadButton::South), kHeld);

  pads->press(1, GamepadButton::East);
  pads->press(7, GamepadButton::East);  // a gamepad Controls does not know
  next_frame();
  EXPECT_EQ(controls.gamepad_button(0, GamepadButton::East), kDown);
  ASSERT_EQ(controls.gamepads().size(), 1u);

  pads->release(1, GamepadButton::East);
  next_frame();
  EXPECT_EQ(controls.gamepad_button(0, GamepadButton::East), kUp);
  EXPECT_EQ(controls.gamepad_button(1, GamepadButton::East), kIdle);  // slot beyond the list

  pads->press(1, GamepadButton::West);
  pads->press(1, GamepadButton::North);
  next_frame();
  EXPECT_EQ(controls.gamepad_button_axis(0, GamepadButton::West, GamepadButton::North), 0.0f);
  pads->release(1, GamepadButton::West);
  next_frame();
  EXPECT_EQ(controls.gamepad_button_axis(0, GamepadButton::West, GamepadButton::North), 1.0f);
  EXPECT_EQ(controls.gamepad_button_axis(0, GamepadButton::North, GamepadButton::West), -1.0f);
}

TEST_F(PadFixture, ConnectionsAndSlots) {
  pads->attach(5);  // there before the library started
  controls.update();
  ASSERT_EQ(controls.gamepads().size(), 1u);
  EXPECT_EQ(controls.gamepads()[0].id, 5u);

  pads->connect(6);
  pads->connect(6);  // a repeated connection adds nothing
  pads->connect(5);
  controls.update();
  ASSERT_EQ(controls.gamepads().size(), 2u);
  EXPECT_EQ(controls.gamepads()[1].id, 6u);

  pads->set_value(6, GamepadAxis::LeftX, 1.0f);
  EXPECT_EQ(controls.gamepad_axis(1, GamepadAxis::LeftX), 1.0f);
  pads->disconnect(5);
  controls.update();
  ASSERT_EQ(controls.gamepads().size(), 1u);
  EXPECT_EQ(controls.gamepads()[0].id, 6u);
  EXPECT_EQ(controls.gamepad_axis(0, GamepadAxis::LeftX), 1.0f);  // moved down to slot 0

  // Connected and gone within one drain: no state remains.
  pads->connect(8);
  pads->disconnect(8);
  controls.update();
  EXPECT_EQ(controls.gamepads().size(), 1u);
}

TEST_F(PadFixture, AGamepadTheLibraryNoLongerReportsIsIdle) {
  plug(1);
  pads->press(1, GamepadButton::South);
  pads->set_value(1, GamepadAxis::LeftX, 1.0f);
  controls.update();
  pads->detach(1);  // its disconnection not yet taken
  EXPECT_EQ(controls.gamepad_button(0, GamepadButton::South), (ButtonState{false, true, false}));
  EXPECT_EQ(controls.gamepad_axis(0, GamepadAxis::LeftX), 0.0f);
  EXPECT_EQ(controls.gamepad_stick(0, false), (Vec2{0.0f, 0.0f}));
  EXPECT_EQ(controls.gamepad_button_axis(0, GamepadButton::North, GamepadButton::South), 0.0f);
}

TEST(ControlsWithoutGamepads, EveryGamepadQueryIsIdle) {
  Controls c = Controls::without_gamepad();
  EXPECT_FALSE(c.has_gamepad_context());
  EXPECT_EQ(c.dead_zone(), 0.15f);
  c.update();
  EXPECT_TRUE(c.gamepads().empty());
  EXPECT_EQ(c.gamepad_button(0, GamepadButton::South), kIdle);
  EXPECT_EQ(c.gamepad_axis(0, GamepadAxis::LeftTrigger), 0.0f);
  EXPECT_EQ(c.gamepad_stick(0, true), (Vec2{0.0f, 0.0f}));
  EXPECT_EQ(c.gamepad_button_axis(0, GamepadButton::West, GamepadButton::East), 0.0f);
  EXPECT_FALSE(c.detect_stick());
  EXPECT_FALSE(c.detect_axis());
  c.rumble(0, std::chrono::seconds(1), 1.0f, 1.0f);
  EXPECT_EQ(c.rumble_effects(), 0u);
}

TEST(ControlsStartup, FailuresLeaveNoGamepadContext) {
  const auto throws = []() -> GamepadStartup { throw std::runtime_error("inside the library"); };
  testing::internal::CaptureStderr();
  Controls a = Controls::with_starter(throws, 0.2f);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "gamepad support is unavailable: the gamepad library failed abruptly during start-up\n");
  EXPECT_FALSE(a.has_gamepad_context());
  EXPECT_EQ(a.dead_zone(), 0.2f);

  const auto fails = []() { return GamepadStartup{nullptr, "no devices here"}; };
  testing::internal::CaptureStderr();
  Controls b = Controls::with_starter(fails, 0.15f);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "gamepad support is unavailable: the gamepad library failed to initialise: no devices here\n");
  EXPECT_FALSE(b.has_gamepad_context());

  const auto starts = []() { return GamepadStartup{std::make_unique<FakeGamepads>(), {}}; };
  testing::internal::CaptureStderr();
  Controls c = Controls::with_starter(starts, 0.15f);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_TRUE(c.has_gamepad_context());
}

TEST(ClampMagnitude, ScalesOnlyBeyondOne) {
  EXPECT_EQ(bindkit::clamp_magnitude({0.6f, 0.8f}), (Vec2{0.6f, 0.8f}));
  EXPECT_EQ(bindkit::clamp_magnitude({0.5f, -0.5f}), (Vec2{0.5f, -0.5f}));
  EXPECT_EQ(bindkit::clamp_magnitude({3.0f, -4.0f}), (Vec2{0.6f, -0.8f}));
  EXPECT_EQ(bindkit::clamp_magnitude({0.0f, 0.0f}), (Vec2{0.0f, 0.0f}));
}

}  // namespace

}  // namespace controls_test
