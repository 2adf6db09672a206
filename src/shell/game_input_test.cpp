/*
 * Checks the default bindings and the menu stick's latches by feeding keys and a synthetic gamepad
 * into Input and comparing the actions or the whole ride record that come out. InputFixture wraps
 * a read in an update and an end of frame, so one call of its menu or ride is one tick, and
 * waiting presses and latches move on between calls. The case tables build a new fixture for each
 * row, so no held key or latch leaks into the next one. The stick tests set the dead zone to 0 to
 * place values right at the thresholds.
 */
#include "shell/game_input.h"

#include <memory>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

#include "input/fake_gamepads.h"

namespace game_input_test {

namespace {

using app::MenuAction;
using bindkit::Controls;
using bindkit::FakeGamepads;
using bindkit::GamepadAxis;
using bindkit::GamepadButton;
using bindkit::key::Key;
using game::Input;

// An id other than 0 shows that the bindings pick the gamepad by its place among the connected
// ones, which is 0, and not by its id.
constexpr bindkit::GamepadId kPadId = 7;
// One divided by the square root of two: each part of a (1, 1) push once it is scaled to length 1.
constexpr float kDiagonal = 0.70710677f;

using Actions = std::vector<MenuAction>;

// Every field, for comparing and printing whole records.
auto fields(const app::RideInput& r) {
  // roll is widened to int so that a failure prints it as a number and not as a character. A field
  // added to RideInput must be added here too, or these comparisons will not notice it.
  return std::make_tuple(r.move_x, r.move_y, r.camera_x, r.camera_y, r.throttle, r.brake, int(r.roll), r.boost,
                         r.sprint, r.interact, r.interact_key, r.next_line, r.skip_line, r.radio_next, r.drift, r.fire);
}

app::RideInput neutral() { return app::RideInput::neutral(); }

// The game's input over a synthetic gamepad library; each read is one whole tick
// (update, read, end of frame), as the game runs it.
struct InputFixture {
  explicit InputFixture(float dead_zone = Controls::DEFAULT_DEAD_ZONE) {
    auto fake = std::make_unique<FakeGamepads>();
    // Taken before the fake moves into the controls. Moving the unique_ptr leaves the object at
    // its address, so the tests go on steering it through this pointer.
    pads = fake.get();
    input = Input::with_controls(Controls::with_backend(std::move(fake), dead_zone));
  }
  void plug() {
    pads->connect(kPadId);
    // This update has no end_frame of its own; the next menu or ride call closes the frame.
    input.controls.update();
  }
  void key(Key k, bool down = true) { input.controls.handle_key(k, down); }
  // Press and release fall between two ticks. The press must still count although the key is up
  // again when the tick reads it.
  void tap(Key k) {
    key(k);
    key(k, false);
  }
  Actions menu(bool playing = false) {
    input.controls.update();
    Actions out = input.menu(playing);
    // Ending the frame uses up the press: on the next call a key that is still down is held but no
    // longer pressed.
    input.controls.end_frame();
    return out;
  }
  app::RideInput ride() {
    input.controls.update();
    const app::RideInput out = input.ride_input();
    input.controls.end_frame();
    return out;
  }
  // The menu stick (the left stick) at (x, y), y downwards.
  void stick(float x, float y) {
    pads->set_value(kPadId, GamepadAxis::LeftX, x);
    // The gamepad library's y grows upwards and the menu's downwards, so stick(0, 0.7) sets LeftY
    // to -0.7 and reads as Next.
    pads->set_value(kPadId, GamepadAxis::LeftY, -y);
  }

  FakeGamepads* pads = nullptr;
  Input input;
};

// ---- ride input ----

struct KeyCase {
  Key key;
  app::RideInput expected;
};

// A lambda without captures converts to this function pointer. Each case names only the fields
// that differ from neutral, so comparing whole records also catches a key that feeds a field it
// should not.
app::RideInput with(void (*set)(app::RideInput&)) {
  app::RideInput r = neutral();
  set(r);
  return r;
}

TEST(GameInputRide, EachKeyFeedsItsFields) {
  // The neutral rows at the end are keys without a ride binding; the right Shift is among them
  // because only the left one sprints and drifts.
  const KeyCase cases[] = {
      {Key::KeyW, with([](app::RideInput& r) { r.move_y = 1; r.throttle = 1; })},
      {Key::KeyS, with([](app::RideInput& r) { r.move_y = -1; r.brake = 1; })},
      {Key::KeyA, with([](app::RideInput& r) { r.move_x = -1; })},
      {Key::KeyD, with([](app::RideInput& r) { r.move_x = 1; })},
      {Key::ArrowUp, with([](app::RideInput& r) { r.camera_y = 1; })},
      {Key::ArrowDown, with([](app::RideInput& r) { r.camera_y = -1; })},
      {Key::ArrowLeft, with([](app::RideInput& r) { r.camera_x = -1; })},
      {Key::ArrowRight, with([](app::RideInput& r) { r.camera_x = 1; })},
      {Key::Space, with([](app::RideInput& r) { r.boost = true; })},
      {Key::ShiftLeft, with([](app::RideInput& r) { r.sprint = true; r.drift = true; })},
      {Key::KeyE, with([](app::RideInput& r) { r.interact = true; r.interact_key = true; r.radio_next = true; })},
      {Key::Enter, with([](app::RideInput& r) { r.next_line = true; })},
      {Key::Tab, with([](app::RideInput& r) { r.skip_line = true; })},
      {Key::KeyF, with([](app::RideInput& r) { r.fire = true; })},
      {Key::KeyQ, with([](app::RideInput& r) { r.roll = 0; })},
      {Key::KeyR, with([](app::RideInput& r) { r.roll = 1; })},
      {Key::Escape, neutral()},
      {Key::KeyT, neutral()},
      {Key::ShiftRight, neutral()},
  };
  for (const KeyCase& c : cases) {
    InputFixture f;
    f.key(c.key);
    EXPECT_EQ(fields(f.ride()), fields(c.expected)) << c.key;
  }
}

struct PadCase {
  GamepadButton button;
  app::RideInput expected;
};

TEST(GameInputRide, EachPadButtonFeedsItsFields) {
  // South sets three fields at once. The RightTrigger row presses the trigger's button and sets no
  // analog value, so its throttle of 1 comes from the held button.
  const PadCase cases[] = {
      {GamepadButton::South, with([](app::RideInput& r) { r.boost = true; r.interact = true; r.next_line = true; })},
      {GamepadButton::West, with([](app::RideInput& r) { r.skip_line = true; r.drift = true; })},
      {GamepadButton::North, with([](app::RideInput& r) { r.fire = true; })},
      {GamepadButton::DPadDown, with([](app::RideInput& r) { r.radio_next = true; })},
      {GamepadButton::LeftStick, with([](app::RideInput& r) { r.sprint = true; })},
      {GamepadButton::RightTrigger, with([](app::RideInput& r) { r.throttle = 1; r.sprint = true; })},
      {GamepadButton::LeftTrigger, with([](app::RideInput& r) { r.brake = 1; })},
      {GamepadButton::LeftBumper, with([](app::RideInput& r) { r.roll = 0; })},
      {GamepadButton::RightBumper, with([](app::RideInput& r) { r.roll = 1; })},
      {GamepadButton::East, neutral()},
      {GamepadButton::Start, neutral()},
      {GamepadButton::Select, neutral()},
      {GamepadButton::DPadUp, neutral()},
  };
  for (const PadCase& c : cases) {
    InputFixture f;
    // The bindings read connected gamepads only, so without this the press below would change
    // nothing.
    f.plug();
    f.pads->press(kPadId, c.button);
    EXPECT_EQ(fields(f.ride()), fields(c.expected)) << c.button;
  }
}

TEST(GameInputRide, HeldActionsLastAndPressedActionsFireOnce) {
  InputFixture f;
  f.key(Key::Space);
  f.key(Key::KeyE);
  f.key(Key::KeyQ);
  const app::RideInput first = f.ride();
  EXPECT_TRUE(first.boost);
  EXPECT_TRUE(first.interact);
  EXPECT_EQ(first.roll, 0);

  const app::RideInput second = f.ride();  // all three still held
  EXPECT_TRUE(second.boost);
  EXPECT_FALSE(second.interact);
  EXPECT_FALSE(second.interact_key);
  EXPECT_FALSE(second.radio_next);
  // Q is still down but gives no new press, so roll falls back to 2, no roll.
  EXPECT_EQ(second.roll, 2);
}

TEST(GameInputRide, OpposingInputsCancelOrLeftWins) {
  InputFixture f;
  f.key(Key::KeyW);
  f.key(Key::KeyS);
  f.key(Key::KeyA);
  f.key(Key::KeyD);
  f.key(Key::KeyQ);
  f.key(Key::KeyR);
  const app::RideInput r = f.ride();
  // W and S cancel on the move stick, as do A and D. Throttle and brake are separate actions, so W
  // and S still give both pedals a full 1.
  EXPECT_EQ(r.move_x, 0.0f);
  EXPECT_EQ(r.move_y, 0.0f);
  EXPECT_EQ(r.throttle, 1.0f);
  EXPECT_EQ(r.brake, 1.0f);
  EXPECT_EQ(r.roll, 0);  // a left roll wins over a right one in the same tick

  f.key(Key::KeyR, false);
  f.key(Key::KeyR);
  EXPECT_EQ(f.ride().roll, 1);  // Q still held, only R pressed
}

TEST(GameInputRide, TriggersAndSticksCombineWithKeys) {
  InputFixture f;
  f.plug();
  // 0.575 past the 0.15 dead zone reads 0.5.
  f.pads->set_value(kPadId, GamepadAxis::RightTrigger, 0.575f);
  f.pads->set_value(kPadId, GamepadAxis::LeftTrigger, 0.575f);
  app::RideInput r = f.ride();
  // The range above the dead zone is stretched to 0..1: (0.575 - 0.15) / (1 - 0.15) = 0.425 / 0.85
  // = 0.5.
  EXPECT_NEAR(r.throttle, 0.5f, 1e-6f);
  EXPECT_NEAR(r.brake, 0.5f, 1e-6f);
  EXPECT_FALSE(r.sprint);  // the trigger's analog value is not its button

  f.key(Key::KeyW);
  r = f.ride();
  EXPECT_EQ(r.throttle, 1.0f);  // max, not a sum
  EXPECT_NEAR(r.brake, 0.5f, 1e-6f);

  // A key and the stick pushing the same way saturate at 1; stick up is forward.
  f.key(Key::KeyW, false);
  f.key(Key::KeyD);
  f.pads->set_value(kPadId, GamepadAxis::LeftX, 1.0f);
  f.pads->set_value(kPadId, GamepadAxis::RightY, 1.0f);
  r = f.ride();
  EXPECT_NEAR(r.move_x, 1.0f, 1e-6f);
  EXPECT_NEAR(r.move_y, 0.0f, 1e-6f);
  EXPECT_NEAR(r.camera_x, 0.0f, 1e-6f);
  // Up on the pad is positive, becomes negative in the y-down stick value, and ride_input turns it
  // back to positive.
  EXPECT_NEAR(r.camera_y, 1.0f, 1e-6f);
}

TEST(GameInputRide, DiagonalKeysAreScaledToLengthOne) {
  InputFixture f;
  f.key(Key::KeyW);
  f.key(Key::KeyA);
  f.key(Key::ArrowDown);
  f.key(Key::ArrowRight);
  const app::RideInput r = f.ride();
  // W and A together push (-1, 1), whose length is about 1.414. Scaled to length 1, each part is
  // about 0.707, so walking diagonally is no faster than walking straight.
  EXPECT_NEAR(r.move_x, -kDiagonal, 1e-6f);
  EXPECT_NEAR(r.move_y, kDiagonal, 1e-6f);
  EXPECT_NEAR(r.camera_x, kDiagonal, 1e-6f);
  EXPECT_NEAR(r.camera_y, -kDiagonal, 1e-6f);
}

TEST(GameInputRide, WithoutAGamepadPadSourcesAreIdle) {
  InputFixture f;  // nothing connected
  // The fake accepts values for an id that was not connected; neither the ride input nor the menu
  // may see them.
  f.pads->press(kPadId, GamepadButton::South);
  f.pads->set_value(kPadId, GamepadAxis::RightTrigger, 1.0f);
  f.pads->set_value(kPadId, GamepadAxis::LeftX, 1.0f);
  EXPECT_EQ(fields(f.ride()), fields(neutral()));
  EXPECT_EQ(f.menu(), Actions{});

  // The same without any gamepad library: the keys must still work. Both reads share one update
  // and no end_frame, so W is still a new press when menu looks at it.
  Input keys_only = Input::with_controls(Controls::without_gamepad());
  keys_only.controls.handle_key(Key::KeyW, true);
  keys_only.controls.update();
  EXPECT_EQ(keys_only.ride_input().throttle, 1.0f);
  EXPECT_EQ(keys_only.menu(false), Actions{MenuAction::Previous});
}

// ---- menu keys ----

struct MenuCase {
  // Exactly one of key and button is set in a row. The failure text relies on this, since it reads
  // the button whenever the key is empty.
  std::optional<Key> key;
  std::optional<GamepadButton> button;
  Actions in_menu;
  Actions playing;
};

TEST(GameInputMenu, KeysAndButtonsGiveTheirActions) {
  using enum MenuAction;
  // Escape gives an action both in a menu and in play, but a different one: Back or Pause. P and
  // Start act only in play, T and Select act the same in both, and E belongs to no menu key.
  const MenuCase cases[] = {
      {Key::ArrowUp, {}, {Previous}, {}},
      {Key::KeyW, {}, {Previous}, {}},
      {{}, GamepadButton::DPadUp, {Previous}, {}},
      {Key::ArrowDown, {}, {Next}, {}},
      {Key::KeyS, {}, {Next}, {}},
      {{}, GamepadButton::DPadDown, {Next}, {}},
      {Key::ArrowLeft, {}, {Left}, {}},
      {Key::KeyA, {}, {Left}, {}},
      {{}, GamepadButton::DPadLeft, {Left}, {}},
      {Key::ArrowRight, {}, {Right}, {}},
      {Key::KeyD, {}, {Right}, {}},
      {{}, GamepadButton::DPadRight, {Right}, {}},
      {Key::Enter, {}, {Confirm}, {}},
      {Key::Space, {}, {Confirm}, {}},
      {{}, GamepadButton::South, {Confirm}, {}},
      {Key::Escape, {}, {Back}, {Pause}},
      {Key::Backspace, {}, {Back}, {}},
      {{}, GamepadButton::East, {Back}, {}},
      {Key::KeyP, {}, {}, {Pause}},
      {{}, GamepadButton::Start, {}, {Pause}},
      {Key::KeyT, {}, {RideToNext}, {RideToNext}},
      {{}, GamepadButton::Select, {RideToNext}, {RideToNext}},
      {Key::KeyE, {}, {}, {}},
  };
  for (bool playing : {false, true}) {
    for (const MenuCase& c : cases) {
      InputFixture f;
      f.plug();
      if (c.key) f.key(*c.key);
      if (c.button) f.pads->press(kPadId, *c.button);
      const std::string what = c.key ? std::string(bindkit::key::name(*c.key))
                                     : std::string(bindkit::name(*c.button));
      EXPECT_EQ(f.menu(playing), playing ? c.playing : c.in_menu) << what << (playing ? " playing" : " in a menu");
    }
  }
}

TEST(GameInputMenu, SeveralKeysComeInFixedOrder) {
  using enum MenuAction;
  InputFixture f;
  // Pressed in another order than the expected one: the result follows menu's own list and not the
  // order of arrival.
  f.key(Key::KeyT);
  f.key(Key::Escape);
  f.key(Key::Enter);
  f.key(Key::ArrowUp);
  f.key(Key::ArrowRight);
  EXPECT_EQ(f.menu(), (Actions{Previous, Right, Confirm, Back, RideToNext}));

  // In play Escape turns into Pause and comes after RideToNext, although it was pressed first.
  InputFixture g;
  g.key(Key::Escape);
  g.key(Key::KeyT);
  EXPECT_EQ(g.menu(true), (Actions{RideToNext, Pause}));
}

TEST(GameInputMenu, HeldKeyMovesTheCursorOnce) {
  InputFixture f;
  f.key(Key::KeyW);
  EXPECT_EQ(f.menu(), Actions{MenuAction::Previous});
  f.key(Key::KeyW);  // auto-repeat
  EXPECT_EQ(f.menu(), Actions{});
  EXPECT_EQ(f.menu(), Actions{});
  // The release gives no action itself, but only after it does the next key down count as a new
  // press.
  f.key(Key::KeyW, false);
  EXPECT_EQ(f.menu(), Actions{});
  f.key(Key::KeyW);
  EXPECT_EQ(f.menu(), Actions{MenuAction::Previous});
}

TEST(GameInputMenu, EveryPressWithinOneTickMovesTheCursor) {
  using enum MenuAction;
  struct Case {
    const char* what;
    void (*deliver)(InputFixture&);  // all within one tick
    // The expected actions of one tick after another. The empty last entry shows that no press is
    // left waiting.
    std::vector<Actions> ticks;
  };
  const Case cases[] = {
      {"Down Down",
       [](InputFixture& f) {
         f.tap(Key::ArrowDown);
         f.tap(Key::ArrowDown);
       },
       {{Next}, {Next}, {}}},
      {"S S S with the last held",
       [](InputFixture& f) {
         f.tap(Key::KeyS);
         f.tap(Key::KeyS);
         f.key(Key::KeyS);
         // Three presses take three ticks. The repeat comes while S is already down, so it adds no
         // fourth.
         f.key(Key::KeyS);  // auto-repeat
       },
       {{Next}, {Next}, {Next}, {}}},
      {"Down Down Return: Return after the second Down",
       [](InputFixture& f) {
         f.tap(Key::ArrowDown);
         f.tap(Key::ArrowDown);
         // Enter must not overtake the second Down: it waits and shares that press's tick, so the
         // first tick gives Next and the second gives Next and Confirm. Otherwise it would confirm
         // the wrong item.
         f.tap(Key::Enter);
       },
       {{Next}, {Next, Confirm}, {}}},
      {"d-pad down twice",
       [](InputFixture& f) {
         // Pad buttons wait their turn as keys do, so two presses before one tick move the cursor
         // on two ticks.
         for (int i = 0; i < 2; ++i) {
           f.pads->press(kPadId, GamepadButton::DPadDown);
           f.pads->release(kPadId, GamepadButton::DPadDown);
         }
       },
       {{Next}, {Next}, {}}},
      {"a tap counts once", [](InputFixture& f) { f.tap(Key::ArrowDown); }, {{Next}, {}}},
  };
  for (const Case& c : cases) {
    InputFixture f;
    f.plug();
    c.deliver(f);
    // Nothing new is sent between these ticks; the later ones draw on presses that still wait.
    for (std::size_t tick = 0; tick < c.ticks.size(); ++tick)
      EXPECT_EQ(f.menu(), c.ticks[tick]) << c.what << ", tick " << tick;
  }
}

// ---- menu stick ----

struct StickStep {
  float x;
  float y;  // downwards
  Actions expected;
};

// Without a dead zone the stick reads exactly what the pad reports.
void run_stick(const std::vector<StickStep>& steps) {
  // One fixture serves all the steps, so the latch left by one step decides what the next one
  // gives.
  InputFixture f(0.0f);
  f.plug();
  for (std::size_t i = 0; i < steps.size(); ++i) {
    f.stick(steps[i].x, steps[i].y);
    EXPECT_EQ(f.menu(), steps[i].expected) << "step " << i << " at (" << steps[i].x << ", " << steps[i].y << ")";
  }
}

TEST(GameInputMenuStick, OnePushGivesOneAction) {
  using enum MenuAction;
  // The first 0.7 fires and latches. 0.5 is above 0.4 and keeps the latch, so the next 0.7 gives
  // nothing; 0.3 clears it and 0.7 fires again. The swing through -0.3 clears it too, so -0.9
  // fires the other way.
  run_stick({{0, 0.7f, {Next}},
             {0, 0.7f, {}},
             {0, 0.5f, {}},
             {0, 0.7f, {}},
             {0, 0.3f, {}},
             {0, 0.7f, {Next}},
             {0, -0.3f, {}},
             {0, -0.9f, {Previous}},
             {0, -0.9f, {}}});
  run_stick({{-0.7f, 0, {Left}},
             {-0.7f, 0, {}},
             {0.5f, 0, {}},  // swinging across keeps the latch while beyond 0.4
             {0.7f, 0, {}},
             {0, 0, {}},
             {0.7f, 0, {Right}}});
}

TEST(GameInputMenuStick, ThresholdsAreStrict) {
  using enum MenuAction;
  run_stick({{0, 0.6f, {}},  // not beyond 0.6
             {0.6f, 0, {}},
             {0, 0.7f, {Next}},
             {0, 0.4f, {}},  // exactly 0.4 clears the latch
             {0, 0.7f, {Next}},
             {0.7f, 0, {Right}},  // the vertical latch is cleared, the horizontal one set
             {0.4f, 0, {}},
             {0.7f, 0, {Right}}});
}

TEST(GameInputMenuStick, DiagonalGivesVerticalThenHorizontal) {
  using enum MenuAction;
  // In the third step y returns to 0 and clears its latch while x stays at -0.7 and keeps its own.
  // The fourth step therefore gives Next without a second Left.
  run_stick({{-0.7f, -0.7f, {Previous, Left}},
             {-0.7f, -0.7f, {}},
             {-0.7f, 0.0f, {}},
             {-0.7f, 0.7f, {Next}}});
  // A full diagonal is clamped to length 1 and still passes 0.6 on both axes.
  run_stick({{1.0f, 1.0f, {Next, Right}}});
}

TEST(GameInputMenuStick, KeysComeBeforeTheStick) {
  InputFixture f(0.0f);
  f.plug();
  f.key(Key::Enter);
  f.stick(0, 0.8f);
  EXPECT_EQ(f.menu(), (Actions{MenuAction::Confirm, MenuAction::Next}));
}

TEST(GameInputMenuStick, PlayingLeavesTheLatches) {
  InputFixture f(0.0f);
  f.plug();
  f.stick(0, 0.8f);
  EXPECT_EQ(f.menu(), Actions{MenuAction::Next});
  // The stick is centred before the playing tick. Had that tick read it, the latch would be
  // cleared, so the latch still being set proves that it was not read.
  f.stick(0, 0);
  EXPECT_EQ(f.menu(true), Actions{});  // the stick is not read while playing
  EXPECT_TRUE(f.input.vertical_latch);
  f.stick(0, 0.8f);
  EXPECT_EQ(f.menu(true), Actions{});
  EXPECT_EQ(f.menu(), Actions{});  // still latched from the menu tick
  // The first menu tick with the stick at rest clears the latch; only then does a push count
  // again.
  f.stick(0, 0);
  EXPECT_EQ(f.menu(), Actions{});
  f.stick(0, 0.8f);
  EXPECT_EQ(f.menu(), Actions{MenuAction::Next});
}

TEST(GameInputMenuStick, OnlyTheLeftStickDrivesTheMenu) {
  InputFixture f(0.0f);
  f.plug();
  // Down and to the right on the right stick would give Next and Right if the menu listened to it.
  f.pads->set_value(kPadId, GamepadAxis::RightY, -1.0f);
  f.pads->set_value(kPadId, GamepadAxis::RightX, 1.0f);
  EXPECT_EQ(f.menu(), Actions{});
}

TEST(GameInputCreate, StartsIdleWithTheDefaultBindings) {
  Input input = Input::create();
  EXPECT_FALSE(input.horizontal_latch);
  EXPECT_FALSE(input.vertical_latch);
  EXPECT_FALSE(input.last_device_was_pad);
  // E proves that the action table is filled, and the empty result of menu below is right because
  // E is no menu key.
  input.controls.handle_key(Key::KeyE, true);
  input.controls.update();
  EXPECT_TRUE(input.ride_input().interact_key);
  EXPECT_EQ(input.menu(true), Actions{});
}

}  // namespace

}  // namespace game_input_test
