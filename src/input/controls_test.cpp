/*
 * Checks Controls through its public methods, with keys and mouse buttons fed by direct calls and
 * gamepads simulated by a FakeGamepads backend. Each test plays frames by hand: events go in,
 * update() takes the gamepad ones, queries are compared with expected values, and end_frame()
 * moves on. PadFixture keeps a raw pointer to the fake so that a test can still act on it once
 * Controls owns it. Analog values and held buttons follow the fake at once, while connections and
 * edges need an update().
 */
#include "input/controls.h"

#include <cmath>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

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

// The fields are held, pressed and released, in that order. kDown is the frame of a press, kUp
// that of a release, and kHeld covers the frames between.
constexpr ButtonState kIdle{false, false, false};
constexpr ButtonState kDown{true, true, false};
constexpr ButtonState kHeld{true, false, false};
constexpr ButtonState kUp{false, false, true};

// Controls over a synthetic gamepad library; `pads` stays owned by `controls`.
struct PadFixture : ::testing::Test {
  PadFixture() {
    auto fake = std::make_unique<FakeGamepads>();
    // Taken before the move: ownership changes hands but the object stays where it is, so the
    // pointer is valid for as long as controls keeps this backend.
    pads = fake.get();
    controls = Controls::with_backend(std::move(fake));
  }
  // One frame's start after the previous frame's end.
  void next_frame() {
    // The old edges go first, so events sent to the fake before this call show up as edges of the
    // new frame, along with any that were waiting.
    controls.end_frame();
    controls.update();
  }
  // A connected gamepad with the given id, seen by Controls.
  void plug(GamepadId id) {
    // Connecting alone changes nothing in Controls; update() creates the state that gives the
    // gamepad its slot.
    pads->connect(id);
    controls.update();
  }

  FakeGamepads* pads = nullptr;
  // Begins without a backend because the default constructor would start the platform's gamepad
  // library. The fixture's constructor then assigns over it.
  Controls controls = Controls::without_gamepad();
};

TEST(ControlsKeys, EdgesLiveForOneFrame) {
  Controls c = Controls::without_gamepad();
  // Resolves the source anew on each call, so the same expression can be checked after every
  // event.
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
  // The first press and the release show in this frame and the second press waits for the next.
  // held already reads the final state, down.
  EXPECT_EQ(c.resolve_button(bindkit::ButtonSource::Key{Key::KeyS}), (ButtonState{true, true, true}));
}

// Key events as (key, down) pairs.
using KeyEvents = std::vector<std::pair<Key, bool>>;

TEST(ControlsKeys, EveryPressOfASlowTickReachesALaterTick) {
  // A complete tap within one tick shows both edges while held is already false.
  constexpr ButtonState kTap{false, true, true};
  constexpr ButtonState kTapHeld{true, true, true};
  constexpr Key S = Key::KeyS;
  constexpr Key E = Key::Enter;
  struct Case {
    const char* what;
    KeyEvents before;  // an earlier tick
    KeyEvents events;  // all within one tick
    std::vector<std::pair<ButtonState, ButtonState>> ticks;  // S and Enter in each tick from then on
  };
  // In the row of three taps, tick 0 shows the first tap and tick 1 the second, both with held
  // true because the last event was a press. Tick 2 shows the third press, which has no release,
  // and tick 3 only held. In the row with a waiting press, Enter is tapped once but shows in tick
  // 1, since it came after the second S press and the order between keys is kept.
  const Case cases[] = {
      {"a tap counts once", {}, {{S, true}, {S, false}}, {{kTap, kIdle}, {kIdle, kIdle}}},
      {"two taps count twice",
       {},
       {{S, true}, {S, false}, {S, true}, {S, false}},
       {{kTap, kIdle}, {kTap, kIdle}, {kIdle, kIdle}}},
      {"three taps, the last one held",
       {},
       {{S, true}, {S, false}, {S, true}, {S, false}, {S, true}},
       {{kTapHeld, kIdle}, {kTapHeld, kIdle}, {kDown, kIdle}, {kHeld, kIdle}}},
      {"auto-repeat adds no press", {}, {{S, true}, {S, true}, {S, true}}, {{kDown, kIdle}, {kHeld, kIdle}}},
      {"a key after a waiting press waits behind it",
       {},
       {{S, true}, {S, false}, {S, true}, {S, false}, {E, true}, {E, false}},
       {{kTap, kIdle}, {kTap, kTap}, {kIdle, kIdle}}},
      {"a key before the second press keeps its tick",
       {},
       {{S, true}, {E, true}, {S, false}, {S, true}},
       {{kTapHeld, kDown}, {kDown, kHeld}, {kHeld, kHeld}}},
      {"a held key let go and pressed twice",
       {{S, true}},
       {{S, false}, {S, true}, {S, false}, {S, true}},
       {{kTapHeld, kIdle}, {kTapHeld, kIdle}, {kHeld, kIdle}}},
  };
  for (const Case& c : cases) {
    Controls controls = Controls::without_gamepad();
    for (const auto& [key, down] : c.before) controls.handle_key(key, down);
    // Uses up the press edge of the earlier events, so the row begins with the key merely held.
    controls.end_frame();
    for (const auto& [key, down] : c.events) controls.handle_key(key, down);
    const auto state = [&](Key k) { return controls.resolve_button(bindkit::ButtonSource::Key{k}); };
    for (std::size_t tick = 0; tick < c.ticks.size(); ++tick) {
      // Has nothing to drain without a backend; it is called to follow the normal frame order.
      controls.update();
      EXPECT_EQ(state(S), c.ticks[tick].first) << c.what << ", tick " << tick;
      EXPECT_EQ(state(E), c.ticks[tick].second) << c.what << ", tick " << tick;
      controls.end_frame();
    }
  }
}

TEST(ControlsKeys, WaitingPressesAreBoundedAndForgottenWithEveryKey) {
  // Far more taps in one tick than may wait: the first and the waiting ones count, the rest
  // go with their releases, so every press shown has its release.
  Controls c = Controls::without_gamepad();
  const auto s = [&] { return c.resolve_button(bindkit::ButtonSource::Key{Key::KeyS}); };
  for (int i = 0; i < 1000; ++i) {
    c.handle_key(Key::KeyS, true);
    c.handle_key(Key::KeyS, false);
  }
  c.handle_key(Key::KeyS, true);  // dropped too, but held
  // held comes from the held set, which does not depend on room in the queue.
  EXPECT_TRUE(s().held);
  int presses = 0;
  int releases = 0;
  const auto count = [&] {
    // Each flag adds 0 or 1. Both must be read before end_frame(), which replaces this tick's
    // edges with the next waiting ones.
    presses += s().pressed;
    releases += s().released;
    c.end_frame();
  };
  count();
  c.handle_key(Key::KeyS, false);  // goes with its press though the queue has room now
  EXPECT_FALSE(s().held);
  // Stops at the first tick without an edge; the limit of 1000 keeps a queue that never drains
  // from hanging the test.
  for (int tick = 0; tick < 1000 && (s().pressed || s().released); ++tick) count();
  // The 1 is the tap shown in the first tick. A waiting tap takes two entries, its press and its
  // release, so the queue holds half as many taps as entries.
  const int kept = 1 + int(bindkit::TickEdges<Key>::MAX_WAITING / 2);
  EXPECT_EQ(presses, kept);
  EXPECT_EQ(releases, kept);
  c.handle_key(Key::KeyS, true);  // counted again once the queue has room
  EXPECT_EQ(s(), kDown);

  // The release shows in this tick, which leaves the following press waiting. If release_all()
  // kept it, end_frame() would bring it in and the last check would see a press.
  c.handle_key(Key::KeyS, false);
  c.handle_key(Key::KeyS, true);
  c.release_all();
  c.end_frame();
  EXPECT_EQ(s(), kIdle);
}

TEST(ControlsKeys, MouseButtonsFollowTheKeyRules) {
  Controls c = Controls::without_gamepad();
  const bindkit::MouseButton left{0};
  const bindkit::ButtonSource source = bindkit::ButtonSource::Mouse{left};
  c.handle_mouse_button(left, true);
  // A second press without a release changes nothing, as the button is already in the held set.
  c.handle_mouse_button(left, true);
  EXPECT_EQ(c.resolve_button(source), kDown);
  c.end_frame();
  EXPECT_EQ(c.resolve_button(source), kHeld);
  c.handle_mouse_button(left, false);
  EXPECT_EQ(c.resolve_button(source), kUp);
  c.end_frame();
  // The button is no longer held, so this release adds no edge.
  c.handle_mouse_button(left, false);
  EXPECT_EQ(c.resolve_button(source), kIdle);
}

TEST_F(PadFixture, AxialDeadZone) {
  plug(1);
  // The dead zone is 0.15 and its edge still reads 0. A raw 0.575 gives 0.425 / 0.85 = 0.5, and
  // the trigger's 0.3 gives 0.15 / 0.85, about 0.176. LeftY keeps its sign here, unlike in
  // gamepad_stick().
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
    // Returns the axis to rest so that the next case starts from a neutral gamepad.
    pads->set_value(1, c.axis, 0.0f);
  }
}

TEST_F(PadFixture, RadialDeadZoneAndDownwardY) {
  plug(1);
  // The zone applies to the length, not to each axis: (0, -0.575) has length 0.575, which rescales
  // to 0.5, and the sign of y flips. The corner (1, 1) rescales to a length of about 1.487 before
  // it is cut to 1.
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
  // The centre value meets neither bound, so the direction leaves the held set and gives a
  // release.
  pads->move_dpad(1, EventAxis::DPadX, 0.0f);
  next_frame();
  EXPECT_EQ(dpad(GamepadButton::DPadLeft), kUp);

  // Both bounds count as held; y up is DPadUp.
  pads->move_dpad(1, EventAxis::DPadX, 0.5f);
  pads->move_dpad(1, EventAxis::DPadY, -0.5f);
  next_frame();
  EXPECT_EQ(dpad(GamepadButton::DPadRight), kDown);
  EXPECT_EQ(dpad(GamepadButton::DPadDown), kDown);
  // One event goes from -0.5 straight to 1, so a single frame shows the release of one direction
  // and the press of its opposite.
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

TEST_F(PadFixture, EveryButtonPressOfASlowTickReachesALaterTick) {
  constexpr ButtonState kTap{false, true, true};
  constexpr ButtonState kTapHeld{true, true, true};
  plug(1);
  const auto south = [&] { return controls.gamepad_button(0, GamepadButton::South); };
  const auto down = [&] { return controls.gamepad_button(0, GamepadButton::DPadDown); };

  // Buttons and d-pad axes, two taps each within one tick.
  for (int i = 0; i < 2; ++i) {
    pads->press(1, GamepadButton::South);
    pads->release(1, GamepadButton::South);
    pads->move_dpad(1, EventAxis::DPadY, -1.0f);
    pads->move_dpad(1, EventAxis::DPadY, 0.0f);
  }
  // The first frame shows the first tap, the second frame the one that waited, and the third
  // nothing. Buttons and d-pad axes give the same result because both record into the same
  // TickEdges.
  for (const ButtonState expected : {kTap, kTap, kIdle}) {
    next_frame();
    EXPECT_EQ(south(), expected);
    EXPECT_EQ(down(), expected);
  }

  // A tap, then the button held: held shows at once, the second press a tick later.
  pads->press(1, GamepadButton::South);
  pads->release(1, GamepadButton::South);
  pads->press(1, GamepadButton::South);
  for (const ButtonState expected : {kTapHeld, kDown, kHeld}) {
    next_frame();
    EXPECT_EQ(south(), expected);
  }
}

TEST_F(PadFixture, ButtonEventsReachOnlyKnownGamepads) {
  pads->press(1, GamepadButton::South);  // before its connection: no state yet
  pads->connect(1);
  controls.update();
  // The press event was dropped because it came before the connection, so there is no press edge.
  // The backend still reports the button down, hence held alone.
  EXPECT_EQ(controls.gamepad_button(0, GamepadButton::South), kHeld);

  pads->press(1, GamepadButton::East);
  pads->press(7, GamepadButton::East);  // a gamepad Controls does not know
  next_frame();
  EXPECT_EQ(controls.gamepad_button(0, GamepadButton::East), kDown);
  // A button event does not create a state, so the press from id 7 leaves the list at one gamepad.
  ASSERT_EQ(controls.gamepads().size(), 1u);

  pads->release(1, GamepadButton::East);
  next_frame();
  EXPECT_EQ(controls.gamepad_button(0, GamepadButton::East), kUp);
  EXPECT_EQ(controls.gamepad_button(1, GamepadButton::East), kIdle);  // slot beyond the list

  pads->press(1, GamepadButton::West);
  pads->press(1, GamepadButton::North);
  next_frame();
  EXPECT_EQ(controls.gamepad_button_axis(0, GamepadButton::West, GamepadButton::North), 0.0f);
  // With both buttons down the pair read 0. Now only North is down, which gives 1 as the positive
  // button and -1 as the negative one.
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
  // Id 5 is already known from the backend's list, so its connection event adds no second entry
  // and it keeps slot 0.
  pads->connect(5);
  controls.update();
  ASSERT_EQ(controls.gamepads().size(), 2u);
  EXPECT_EQ(controls.gamepads()[1].id, 6u);

  pads->set_value(6, GamepadAxis::LeftX, 1.0f);
  EXPECT_EQ(controls.gamepad_axis(1, GamepadAxis::LeftX), 1.0f);
  // Removing slot 0 shifts the rest down, so the same gamepad is then read through a different
  // slot number.
  pads->disconnect(5);
  controls.update();
  ASSERT_EQ(controls.gamepads().size(), 1u);
  EXPECT_EQ(controls.gamepads()[0].id, 6u);
  EXPECT_EQ(controls.gamepad_axis(0, GamepadAxis::LeftX), 1.0f);  // moved down to slot 0

  // Connected and gone within one drain: no state remains.
  pads->connect(8);
  pads->disconnect(8);
  // The events are applied before the backend's own list is checked, and id 8 is no longer on that
  // list, so it is not added back.
  controls.update();
  EXPECT_EQ(controls.gamepads().size(), 1u);
}

TEST_F(PadFixture, AGamepadTheLibraryNoLongerReportsIsIdle) {
  plug(1);
  pads->press(1, GamepadButton::South);
  pads->set_value(1, GamepadAxis::LeftX, 1.0f);
  // Takes the press event, so that its edge is recorded before the gamepad goes away.
  controls.update();
  pads->detach(1);  // its disconnection not yet taken
  // held needs a live gamepad and turns false at once, while the press edge is stored in the
  // slot's state and remains for this frame.
  EXPECT_EQ(controls.gamepad_button(0, GamepadButton::South), (ButtonState{false, true, false}));
  EXPECT_EQ(controls.gamepad_axis(0, GamepadAxis::LeftX), 0.0f);
  EXPECT_EQ(controls.gamepad_stick(0, false), (Vec2{0.0f, 0.0f}));
  // South was pressed, yet the pair reads 0 because live_pad() no longer gives an id for the slot.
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
  // Returns before any effect is built, so the call is allowed without a backend and the list of
  // effects stays empty.
  c.rumble(0, std::chrono::seconds(1), 1.0f, 1.0f);
  EXPECT_EQ(c.rumble_effects(), 0u);
}

TEST(ControlsStartup, FailuresLeaveNoGamepadContext) {
  // The exception must not reach the caller. Its own text is left out of the message, as the
  // expected output shows.
  const auto throws = []() -> GamepadStartup { throw std::runtime_error("inside the library"); };
  testing::internal::CaptureStderr();
  Controls a = Controls::with_starter(throws, 0.2f);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "gamepad support is unavailable: the gamepad library failed abruptly during start-up\n");
  EXPECT_FALSE(a.has_gamepad_context());
  // The requested dead zone is kept although start-up failed.
  EXPECT_EQ(a.dead_zone(), 0.2f);

  // A null backend marks the failure, and the error text is appended to the message.
  const auto fails = []() { return GamepadStartup{nullptr, "no devices here"}; };
  testing::internal::CaptureStderr();
  Controls b = Controls::with_starter(fails, 0.15f);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "gamepad support is unavailable: the gamepad library failed to initialise: no devices here\n");
  EXPECT_FALSE(b.has_gamepad_context());

  // A start that yields a backend must print nothing.
  const auto starts = []() { return GamepadStartup{std::make_unique<FakeGamepads>(), {}}; };
  testing::internal::CaptureStderr();
  Controls c = Controls::with_starter(starts, 0.15f);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_TRUE(c.has_gamepad_context());
}

TEST(ClampMagnitude, ScalesOnlyBeyondOne) {
  // Length 1 is the bound itself and must come back unchanged, since only a greater length is
  // scaled.
  EXPECT_EQ(bindkit::clamp_magnitude({0.6f, 0.8f}), (Vec2{0.6f, 0.8f}));
  EXPECT_EQ(bindkit::clamp_magnitude({0.5f, -0.5f}), (Vec2{0.5f, -0.5f}));
  // Length 5, so both parts are divided by 5 and the direction stays the same.
  EXPECT_EQ(bindkit::clamp_magnitude({3.0f, -4.0f}), (Vec2{0.6f, -0.8f}));
  // Length 0 does not exceed 1, so the zero vector is returned without a division.
  EXPECT_EQ(bindkit::clamp_magnitude({0.0f, 0.0f}), (Vec2{0.0f, 0.0f}));
}

}  // namespace

}  // namespace controls_test
