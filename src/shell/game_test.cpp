// The game's tick and window input over fake gamepads, the fake GPU backend and recording
// stand-ins for the subsystems it drives.

#include "shell/game.h"

#include <SDL2/SDL_keyboard.h>
#include <SDL2/SDL_keycode.h>
#include <SDL2/SDL_scancode.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "common/utf8.h"
#include "input/fake_gamepads.h"
#include "world/test_world.h"

namespace game_test {

namespace {

using app::Screen;
using bindkit::key::Key;
using game::Game;
using Log = std::vector<std::string>;

// ---- Stand-ins --------------------------------------------------------------------------

class FakeLoop final : public loopkit::ActiveEventLoop {
 public:
  // Only sets a flag, so a test can tell after a call whether the game asked the loop to stop.
  void exit() override { exited = true; }
  bool exiting() const override { return exited; }
  void request_redraw(loopkit::WindowId) override {}
  bool exited = false;
};

struct Audio final : layers::Audio {
  explicit Audio(Log* log) : log(log) {}
  void react(const app::AppEvent& e, const app::App&) override {
    // Only the event's index is logged, so the expected texts tell kinds of event apart by number.
    log->push_back("audio.react " + std::to_string(e.index()));
  }
  void update(const app::App&, float) override { log->push_back("audio.update"); }
  Log* log;
};

struct Capture final : layers::Capture {
  explicit Capture(Log* log) : log(log) {}
  layers::KeyAnswer process_key(Key key, bool pressed, bool) override {
    // Recorded before the answer is chosen, so a swallowed key shows up here as well.
    keys.push_back({key, pressed});
    return hot.count(key) ? layers::KeyAnswer::Swallowed : layers::KeyAnswer::NotHandled;
  }
  void update() override {
    log->push_back("capture.update");
    // Reports wait in finished until the game's tick calls update. Clearing the list afterwards
    // hands each of them over once.
    for (auto& r : finished) report(std::move(r));
    finished.clear();
  }
  void after_frame(const gpu::Device&, const gpu::Queue&, const gpu::Texture&,
                   gpu::TextureFormat) override {
    log->push_back("capture.after_frame");
  }
  void record_audio(layers::Audio* audio) override {
    // The log tells whether the game passed a sound front or a null pointer.
    log->push_back(audio ? "capture.record_audio" : "capture.record_audio none");
  }
  layers::Report screenshot(const gpu::Device&, const gpu::Queue&, frame::Frame&, uint32_t w,
                            uint32_t h, const app::App&) override {
    log->push_back("capture.screenshot " + std::to_string(w) + "x" + std::to_string(h));
    // The report is returned and not queued here, so finding it in reports after a redraw proves
    // that the caller queued it.
    return {layers::Report::Kind::ScreenshotSaved, "shot saved"};
  }
  // A fixed font number, which the badge entries of the redraw test must repeat.
  std::optional<std::size_t> make_overlay(layers::Canvas&) override { return 3; }
  void draw_badge(std::size_t font, layers::Canvas&, const gpu::Queue&, const gpu::Texture&,
                  layers::BadgeState state, float seconds) override {
    // std::to_string writes a float with six decimals, so 1.5 seconds appear as 1.500000.
    log->push_back("capture.badge " + std::to_string(font) + " " +
                   std::to_string(int(state)) + " " + std::to_string(seconds));
  }
  struct Pressed {
    Key key;
    bool pressed;
    friend bool operator==(const Pressed&, const Pressed&) = default;
  };
  Log* log;
  std::set<Key> hot;
  std::vector<Pressed> keys;
  std::vector<layers::Report> finished;
};

struct Tuning final : layers::TuningMenu {
  explicit Tuning(Log* log) : log(log) {}
  void hold(int direction, float) override {
    // Direction 0 is not logged, which keeps the comparisons of whole logs free of entries for
    // ticks without steering.
    if (direction != 0) log->push_back("tuning.hold " + std::to_string(direction));
  }
  void navigate(app::MenuAction a) override {
    log->push_back("tuning.navigate " + std::to_string(int(a)));
  }
  bool handle_key(Key key, bool pressed) override {
    log->push_back(std::string("tuning.key ") + std::string(bindkit::key::name(key)) +
                   (pressed ? " down" : " up"));
    // With this answer the key goes on to the controls, where the tests find it held.
    return false;
  }
  void release() override { log->push_back("tuning.release"); }
  void keep_riding(app::App&) override { log->push_back("tuning.keep_riding"); }
  Log* log;
};

struct Job final : layers::GenerateJob {
  explicit Job(layers::job::Poll* next) : next(next) {}
  layers::job::Poll poll() override { return *next; }
  layers::job::Poll* next;
};

struct Riders final : layers::RiderCreation {
  std::vector<std::string> available() override { return list; }
  std::optional<std::string> import(const std::filesystem::path& path,
                                    const std::string& key) override {
    imports.push_back(path.string() + " as " + key);
    return import_error;
  }
  layers::GenerateStart start(const std::filesystem::path&, const std::string& key) override {
    // Recorded before the error is looked at, so starts counts attempts and not successes.
    starts.push_back(key);
    if (start_error) return *start_error;
    return std::make_unique<Job>(&next_poll);
  }
  // What the game finds when it reads the rider list again. A test adds a key here to make a
  // finished rider appear.
  std::vector<std::string> list{"reda", "nova"};
  std::optional<std::string> import_error;
  std::optional<std::string> start_error;
  layers::job::Poll next_poll = layers::job::Working{};
  std::vector<std::string> imports, starts;
};

struct Canvas final : layers::Canvas {
  void set_size(uint32_t, uint32_t, float) override {}
  void reset_transform() override {}
  gpu::Result<layers::FontId> add_font_mem(std::span<const std::byte> bytes) override {
    if (bytes.empty()) return gpu::Error{"not a font"};
    return layers::FontId{3};
  }
  std::optional<gpu::CommandBuffer> flush_to_output(const gpu::Texture&) override { return {}; }
};

struct Ui final : layers::Ui {
  explicit Ui(Log* log) : log(log) {}
  void draw(layers::Canvas&, const app::App&, const frame::View&, layers::Point) override {
    log->push_back("ui.draw");
  }
  void draw_flame_tuning(layers::Canvas&, layers::Point) override {}
  void update(const app::App&, float) override { log->push_back("ui.update"); }
  bool flame_tuning_press(layers::Point at, layers::Point window) override {
    // Just the x of the cursor and the width of the window are logged, each cut to a whole number:
    // a press at (40, 10) in the 320-wide window gives "ui.press 40 320".
    log->push_back("ui.press " + std::to_string(int(at[0])) + " " + std::to_string(int(window[0])));
    return true;
  }
  void flame_tuning_drag(layers::Point at, layers::Point) override {
    log->push_back("ui.drag " + std::to_string(int(at[0])));
  }
  std::span<const std::byte> loud_face() const override { return face; }
  void forget_portrait(const std::string& rider) override { log->push_back("ui.forget " + rider); }
  Log* log;
  std::vector<std::byte> face{std::byte{1}};
};

// A window's GPU bundle on the recording backend, without a system window.
loopkit::WindowData fake_window(loopkit::WindowId id) {
  const gpu::Instance instance = gpu::Instance::create({.backend = gpu::Backend::Fake});
  loopkit::WindowData w;
  w.id = id;
  // The surface has no system window behind it, hence the null pointer.
  w.surface = instance.create_surface(nullptr).value();
  const gpu::Adapter adapter = instance.request_adapter({.compatible_surface = &w.surface}).value();
  w.device = adapter.request_device().value();
  w.queue = w.device.queue();
  // This size comes back in the expected entries of the screenshot (320x180) and of the panel
  // press (320).
  w.config = w.surface.default_configuration(adapter, 320, 180).value();
  w.surface.configure(w.device, w.config);
  return w;
}

// ---- Fixture ----------------------------------------------------------------------------

class GameTest : public ::testing::Test {
 protected:
  // The tuning state does not belong to a game and outlives it, so it is put back to its defaults
  // here for the next test.
  void TearDown() override { fx::tuning::with_state([](auto& s) { s = {}; }); }

  // Builds the game; the stand-ins asked for are kept here for the test to look at.
  void make(bool with_ui = false, bool with_capture = true) {
    auto fake = std::make_unique<bindkit::FakeGamepads>();
    pads = fake.get();
    game::Services services;
    services.input = game::Input::with_controls(bindkit::Controls::with_backend(std::move(fake)));
    if (with_capture) {
      auto c = std::make_unique<Capture>(&log);
      capture = c.get();
      services.capture = std::move(c);
    }
    auto t = std::make_unique<Tuning>(&log);
    services.tuning = std::move(t);
    auto r = std::make_unique<Riders>();
    riders = r.get();
    services.riders = std::move(r);
    if (with_ui) {
      services.layers.canvas = [](const gpu::Device&, const gpu::Queue&)
          -> gpu::Result<std::unique_ptr<layers::Canvas>> {
        return std::unique_ptr<layers::Canvas>(std::make_unique<Canvas>());
      };
      services.layers.ui = [this](layers::Canvas&) -> gpu::Result<std::unique_ptr<layers::Ui>> {
        auto made = std::make_unique<Ui>(&log);
        // ui is set when the game builds its frame and not by make, so a test has to send a window
        // event before it looks at ui.
        ui = made.get();
        return std::unique_ptr<layers::Ui>(std::move(made));
      };
    }
    // Replaces the layers set above as a whole. The override is moved from, so a test that loops
    // over make fills it again each time.
    if (layers_override) services.layers = std::move(*layers_override);
    game = std::make_unique<Game>(Game::create(
        app::App::create(app::Save{}, std::nullopt, world::built_for_tests().clone()),
        std::make_unique<Audio>(&log), std::move(services)));
    // Window 1 is the one that send addresses.
    windows.insert(fake_window(1));
  }

  void send(const loopkit::WindowEvent& event) {
    game->input(1, event, loop, data, windows);
  }
  // The bindings go by the physical scancode and typing into the form by the logical keycode, so
  // tests of ride and menu keys may leave the latter unknown.
  void key(SDL_Scancode code, bool pressed, SDL_Keycode logical = SDLK_UNKNOWN) {
    send(loopkit::KeyEvent{.scancode = code, .keycode = logical, .pressed = pressed});
  }
  void tap(SDL_Scancode code, SDL_Keycode logical = SDLK_UNKNOWN) {
    key(code, true, logical);
    key(code, false, logical);
  }
  void tick() { game->update(app::kTickSeconds); }
  app::App& app() { return game->app(); }
  // The items depend on the screen and its state, so the position is looked up at the time of use.
  // An item that is not offered gives the number of items and not an error.
  std::size_t index_of(app::Item item) {
    const auto items = app().items();
    return static_cast<std::size_t>(std::find(items.begin(), items.end(), item) - items.begin());
  }
  bool holds(Key k) {
    // Asks for the physical key itself, past the binding tables, so it shows whether the key event
    // reached the controls at all.
    return game->input_state().controls.resolve_button(bindkit::ButtonSource::Key{k}).held;
  }
  bool logged(const std::string& entry) {
    return std::find(log.begin(), log.end(), entry) != log.end();
  }

  Log log;
  std::unique_ptr<Game> game;
  bindkit::FakeGamepads* pads = nullptr;
  Capture* capture = nullptr;
  Riders* riders = nullptr;
  Ui* ui = nullptr;
  std::optional<frame::Layers> layers_override;
  loopkit::Windows windows;
  FakeLoop loop;
  loopkit::AppData data;
};

// ---- Ride input -------------------------------------------------------------------------

TEST_F(GameTest, ThrottleIsTheLargerOfKeyAndTrigger) {
  struct Case {
    bool w;
    float trigger;
    float throttle;
  };
  // The first case tells the larger value apart from both a sum (1.8) and the trigger alone (0.8).
  for (const Case c : {Case{true, 0.8f, 1.0f}, Case{true, 0.0f, 1.0f}, Case{false, 0.0f, 0.0f},
                       Case{false, 1.0f, 1.0f}}) {
    // A new game for each case, since W would otherwise still be down from the one before.
    make();
    pads->connect(1);
    pads->set_value(1, bindkit::GamepadAxis::RightTrigger, c.trigger);
    if (c.w) key(SDL_SCANCODE_W, true);
    tick();
    EXPECT_EQ(game->last_ride().throttle, c.throttle) << c.w << " " << c.trigger;
  }
}

TEST_F(GameTest, RollLeftWinsWhenBothRollKeysArePressedInOneTick) {
  struct Case {
    bool q, r;
    uint8_t roll;
  };
  for (const Case c : {Case{true, true, 0}, Case{true, false, 0}, Case{false, true, 1},
                       Case{false, false, 2}}) {
    make();
    // With taps both keys are up again when the tick runs, so the roll has to come from the
    // presses and not from what is held.
    if (c.q) tap(SDL_SCANCODE_Q);
    if (c.r) tap(SDL_SCANCODE_R);
    tick();
    EXPECT_EQ(game->last_ride().roll, c.roll) << c.q << c.r;
  }
}

TEST_F(GameTest, LastDeviceFollowsTheFirstNewlyPressedSource) {
  make(true);
  // The first window event builds the frame, and with it the Ui that the checks below read.
  send(loopkit::RedrawRequested{});
  pads->connect(1);
  tick();
  EXPECT_FALSE(ui->pad_glyphs);
  pads->press(1, bindkit::GamepadButton::North);
  tick();
  EXPECT_TRUE(game->input_state().last_device_was_pad);
  EXPECT_TRUE(ui->pad_glyphs);
  tick();  // nothing new: kept
  EXPECT_TRUE(ui->pad_glyphs);
  // F is bound to the same action as the pad's North, so only the device differs between the two
  // presses.
  tap(SDL_SCANCODE_F);
  tick();
  EXPECT_FALSE(ui->pad_glyphs);
}

// ---- Menu cursor ------------------------------------------------------------------------

TEST_F(GameTest, EveryKeyPressOfASlowTickMovesTheMenuCursor) {
  make();
  ASSERT_EQ(app().screen, Screen::Title);
  // Hangar must be three steps below the first item, because three presses of Down are to land on
  // it.
  ASSERT_EQ(index_of(app::ItemKind::Hangar), 3u);
  // Down three times, with the window's auto-repeat, and Return, all before one tick.
  for (int i = 0; i < 3; ++i) {
    key(SDL_SCANCODE_DOWN, true, SDLK_DOWN);
    // Auto-repeat arrives while the key is down and must not add a move to the three real presses.
    send(loopkit::KeyEvent{.scancode = SDL_SCANCODE_DOWN, .keycode = SDLK_DOWN, .pressed = true, .repeat = true});
    key(SDL_SCANCODE_DOWN, false, SDLK_DOWN);
  }
  key(SDL_SCANCODE_RETURN, true, SDLK_RETURN);
  tick();
  // Each tick uses up one press of Down, so the cursor goes to 1, then 2, then 3, however many
  // presses came in before the first tick.
  EXPECT_EQ(app().cursor, 1u);
  EXPECT_TRUE(holds(Key::Enter));  // held at once, pressed when its turn comes
  tick();
  EXPECT_EQ(app().cursor, 2u);
  EXPECT_EQ(app().screen, Screen::Title);
  tick();  // the third Down, then Return on Hangar
  EXPECT_EQ(app().screen, Screen::Hangar);
  // The release must not confirm a second time, now on the new screen.
  key(SDL_SCANCODE_RETURN, false, SDLK_RETURN);
  tick();
  EXPECT_EQ(app().screen, Screen::Hangar);
  EXPECT_FALSE(holds(Key::Enter));
}

// ---- Typing into the rider form ---------------------------------------------------------

TEST_F(GameTest, TypedKeysReachOnlyTheCaptureKeysAndTheForm) {
  make();
  app().screen = Screen::Hangar;
  // No form row has the focus yet, so this press reaches the controls. Its release below has to
  // reach them as well, or D would stay held after the typing.
  key(SDL_SCANCODE_D, true);  // held before the typing starts
  app().form.focus = app::rider_form::NAME_ROW;
  const std::size_t cursor = app().cursor;

  key(SDL_SCANCODE_W, true, SDLK_w);
  // A typed letter arrives as two events, the key and the text. Only the text may fill the form;
  // the key must not also steer the menu.
  send(loopkit::TextInput{"w"});
  key(SDL_SCANCODE_D, false);  // a release always gets through
  key(SDL_SCANCODE_RETURN, true, SDLK_RETURN);
  tick();

  EXPECT_EQ(app().form.name, "w");
  // Return ended the typing by taking the focus off the row. It did so without confirming a menu
  // item.
  EXPECT_FALSE(app().form.focus.has_value());
  EXPECT_EQ(app().cursor, cursor);  // neither W nor Enter reached the menu
  EXPECT_FALSE(holds(Key::KeyW));
  EXPECT_FALSE(holds(Key::KeyD));
  // W and Return are missing here: while a row has the focus, key presses pass by the tuning menu
  // too.
  EXPECT_EQ(log, (Log{"tuning.key KeyD down", "tuning.key KeyD up", "capture.update",
                      "audio.update", "capture.record_audio"}));
  // The four are D down, W down, D up and Return down.
  EXPECT_EQ(capture->keys.size(), 4u);  // the capture keys see every key first
}

TEST_F(GameTest, EditingKeysWhileTyping) {
  // Without a capture the key events have to work as well, so this test leaves it out.
  make(false, false);
  app().screen = Screen::Hangar;
  app().form.focus = app::rider_form::FILE_ROW;
  send(loopkit::TextInput{"ab"});
  key(SDL_SCANCODE_BACKSPACE, true, SDLK_BACKSPACE);
  // Backspace removes the last character, so "ab" becomes "a".
  EXPECT_EQ(app().form.file, "a");
  // A key without a physical code counts only while typing.
  send(loopkit::KeyEvent{.scancode = 0, .keycode = SDLK_ESCAPE, .pressed = true});
  EXPECT_FALSE(app().form.focus.has_value());
  // Escape has taken the focus away, so this text has no row to go to and the file stays "a".
  send(loopkit::TextInput{"c"});
  EXPECT_EQ(app().form.file, "a");
}

// ---- Flame-tuning menu ------------------------------------------------------------------

TEST_F(GameTest, EscapeWithTheTuningMenuOpenClosesItWithoutPausing) {
  struct Case {
    bool enabled, open;
    Screen screen;
    bool open_after;
  };
  // Escape pauses the ride unless the tuning menu is open. In that case the press is spent on
  // closing the menu, and the same tick must not pause as well.
  for (const Case c : {Case{false, false, Screen::Paused, false},
                       Case{true, true, Screen::Playing, false},
                       Case{true, false, Screen::Paused, false}}) {
    make();
    app().screen = Screen::Playing;
    fx::tuning::with_state([&](auto& s) {
      s.enabled = c.enabled;
      s.open = c.open;
      s.dragged = 2;
    });
    tap(SDL_SCANCODE_ESCAPE, SDLK_ESCAPE);
    tick();
    EXPECT_EQ(app().screen, c.screen) << c.enabled << c.open;
    EXPECT_EQ(fx::tuning::with_state([](auto& s) { return s.open; }), c.open_after);
  }
}

TEST_F(GameTest, OpenTuningMenuTakesSteeringAndMenuKeysAndHoldsFullThrottle) {
  make();
  app().screen = Screen::Playing;
  fx::tuning::enable();
  // A message left in the tuning state has to be moved to the session's notices by the tick and
  // cleared, so that it is shown once.
  fx::tuning::with_state([](auto& s) { s.notice = "saved"; });
  // D would steer, Space would boost and Up would turn the camera if the menu were closed.
  key(SDL_SCANCODE_D, true);
  key(SDL_SCANCODE_SPACE, true);
  key(SDL_SCANCODE_UP, true);
  tick();
  const app::RideInput& ride = game->last_ride();
  EXPECT_EQ(ride.move_x, 0);
  EXPECT_FALSE(ride.boost);
  // W is not pressed: the open menu itself holds the throttle at 1.
  EXPECT_EQ(ride.throttle, 1.0f);
  EXPECT_EQ(ride.camera_y, 1.0f);  // the camera stick still works
  EXPECT_TRUE(logged("tuning.hold 1"));
  // 0 is the number of MenuAction::Previous. Up is bound to the menu and to the camera, and here
  // it serves both.
  EXPECT_TRUE(logged("tuning.navigate 0"));
  EXPECT_TRUE(logged("tuning.keep_riding"));
  ASSERT_FALSE(app().session.notices.empty());
  EXPECT_EQ(app().session.notices.back().text, "saved");
  EXPECT_FALSE(fx::tuning::with_state([](auto& s) { return s.notice.has_value(); }));
}

TEST_F(GameTest, PadSelectTogglesTheTuningMenuOnlyWhileEnabled) {
  for (const bool enabled : {false, true}) {
    make();
    fx::tuning::with_state([&](auto& s) {
      // Both rounds run in one test and TearDown comes only after the last, so the state left by
      // the first round is cleared here.
      s = {};
      s.enabled = enabled;
      // A marker for whether the toggle ran: opening the menu drops the drag to NO_ROW, while a
      // press that is ignored leaves row 1 as it is.
      s.dragged = 1;
    });
    pads->connect(1);
    pads->press(1, bindkit::GamepadButton::Select);
    tick();
    const auto state = fx::tuning::with_state([](auto& s) { return s; });
    EXPECT_EQ(state.open, enabled);
    EXPECT_EQ(state.dragged, enabled ? fx::tuning::NO_ROW : 1);
  }
}

TEST_F(GameTest, PadSelectWithANextMissionOpensTheTuningPanelWithoutTravelling) {
  make();
  (void)app().select(app::Item(app::ItemKind::FreeRoam));
  // The marker and the finished mission set up a next mission to ride to. Select is bound to that
  // trip as well, so here one press has two possible meanings.
  app().marker = story::Mission::JackalTail;
  app().summary = app::MissionSummary{.elapsed = 60, .health = 1, .age = 1,
                                      .mission = story::Mission::LastPump};
  fx::tuning::enable();
  // enable leaves the menu open, so it is closed again to give the state under test: enabled but
  // shut.
  fx::tuning::close();
  pads->connect(1);
  pads->press(1, bindkit::GamepadButton::Select);
  tick();
  EXPECT_TRUE(fx::tuning::is_open());
  // The press went to the panel alone. Starting the trip as well would carry the player away
  // behind the open menu.
  EXPECT_FALSE(app().travel.has_value());
  EXPECT_EQ(app().screen, app::Screen::Playing);
}

// ---- Window events ----------------------------------------------------------------------

TEST_F(GameTest, QuitExitsAtTheNextRedrawWithOrWithoutAFrame) {
  for (const bool frame_fails : {true, false}) {
    if (frame_fails) {
      frame::Layers failing;
      failing.canvas = [](const gpu::Device&, const gpu::Queue&)
          -> gpu::Result<std::unique_ptr<layers::Canvas>> { return gpu::Error{"no"}; };
      layers_override = std::move(failing);
    } else {
      layers_override.reset();
    }
    // make does not reset the loop, so the exit flag of the previous round has to be cleared by
    // hand.
    loop = {};
    ::testing::internal::CaptureStderr();
    make();
    app().cursor = index_of(app::ItemKind::Quit);
    tap(SDL_SCANCODE_RETURN, SDLK_RETURN);
    tick();
    ::testing::internal::GetCapturedStderr();
    EXPECT_TRUE(game->quit_requested());
    // The tick can only note the request, because update is not given the event loop. The next
    // redraw has one and calls exit.
    EXPECT_FALSE(loop.exited);
    // With a failing canvas there is no frame, and the redraw below must end the loop all the
    // same, or the player could not quit.
    EXPECT_EQ(game->frame() == nullptr, frame_fails);
    send(loopkit::RedrawRequested{});
    EXPECT_TRUE(loop.exited) << frame_fails;
  }
}

// The title's hint strip offers Escape or B as "Quit": there Escape, Backspace and the pad's
// B quit, as the Quit item does; on the other screens they go back.
TEST_F(GameTest, BackOnTheTitleQuitsAndElsewhereGoesBack) {
  enum class Press { Escape, Backspace, PadB };
  for (const Press press : {Press::Escape, Press::Backspace, Press::PadB}) {
    for (const Screen screen : {Screen::Title, Screen::Settings, Screen::Credits}) {
      SCOPED_TRACE(testing::Message() << int(press) << " " << int(screen));
      make();
      if (screen == Screen::Settings) (void)app().select(app::Item(app::ItemKind::Settings));
      if (screen == Screen::Credits) (void)app().select(app::Item(app::ItemKind::Credits));
      ASSERT_EQ(app().screen, screen);
      pads->connect(1);
      tick();
      if (press == Press::Escape) tap(SDL_SCANCODE_ESCAPE, SDLK_ESCAPE);
      if (press == Press::Backspace) tap(SDL_SCANCODE_BACKSPACE, SDLK_BACKSPACE);
      if (press == Press::PadB) pads->press(1, bindkit::GamepadButton::East);
      tick();
      EXPECT_EQ(game->quit_requested(), screen == Screen::Title);
      // Quitting leaves the title in place, and from Settings and Credits going back leads to the
      // title, so all three rounds end on the same screen.
      EXPECT_EQ(app().screen, Screen::Title);
      // Sent on the other two screens as well, to show that a redraw does not end the loop unless
      // quitting was requested.
      send(loopkit::RedrawRequested{});
      EXPECT_EQ(loop.exited, screen == Screen::Title);
      loop = {};
    }
  }
}

TEST_F(GameTest, AFrameThatFailsIsReportedOnceAndNotTriedAgain) {
  int attempts = 0;
  frame::Layers failing;
  // The canvas is made without trouble, so the failure comes from the UI that is built after it.
  failing.canvas = [](const gpu::Device&, const gpu::Queue&)
      -> gpu::Result<std::unique_ptr<layers::Canvas>> {
    return std::unique_ptr<layers::Canvas>(std::make_unique<Canvas>());
  };
  failing.ui = [&attempts](layers::Canvas&) -> gpu::Result<std::unique_ptr<layers::Ui>> {
    ++attempts;
    return gpu::Error{"bad face"};
  };
  layers_override = std::move(failing);
  make();
  ::testing::internal::CaptureStderr();
  // An event makes the game build its frame if there is none. These five and the redraw would give
  // six attempts and six error lines if the failure were not remembered.
  for (int i = 0; i < 5; ++i) send(loopkit::CursorMoved{double(i), 0});
  send(loopkit::RedrawRequested{});
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "Error: creating the UI: bad face\n");
  EXPECT_EQ(attempts, 1);
  EXPECT_EQ(game->frame(), nullptr);
}

TEST_F(GameTest, EventsForAnUnknownWindowAreIgnoredAndCloseEndsTheLoop) {
  make();
  // Window 9 was not inserted; its close request must not end the loop.
  game->input(9, loopkit::CloseRequested{}, loop, data, windows);
  EXPECT_FALSE(loop.exited);
  EXPECT_EQ(game->frame(), nullptr);  // not even the frame is built
  send(loopkit::CloseRequested{});
  EXPECT_TRUE(loop.exited);
  // Closing also takes the window out of the collection, besides ending the loop.
  EXPECT_TRUE(windows.empty());
}

TEST_F(GameTest, DroppedFileCountsOnlyOnTheHangar) {
  for (const Screen screen : {Screen::Title, Screen::Playing, Screen::Hangar}) {
    make();
    app().screen = screen;
    app().cursor = 0;
    send(loopkit::DroppedFile{"/tmp/Fox.VSPLAT"});
    const bool hangar = screen == Screen::Hangar;
    // The path goes into the form as it stands, capital letters included.
    EXPECT_EQ(app().form.file, hangar ? "/tmp/Fox.VSPLAT" : "");
    // On the hangar the cursor jumps to the file row that has just been filled; elsewhere it stays
    // at the 0 set above.
    EXPECT_EQ(app().cursor, hangar ? index_of(app::Item::form_row(app::rider_form::FILE_ROW)) : 0u);
  }
}

TEST_F(GameTest, CtrlHeldKeepsClicksFromTheTuningPanel) {
  make(true);
  send(loopkit::CursorMoved{40, 10});
  send(loopkit::ModifiersChanged{KMOD_LCTRL});
  EXPECT_TRUE(capture->left_ctrl);
  // With Ctrl down neither the press nor the release may reach the tuning panel, so both are
  // looked for below.
  send(loopkit::MouseInput{loopkit::MouseButton::Left, true});
  send(loopkit::MouseInput{loopkit::MouseButton::Left, false});
  EXPECT_FALSE(logged("ui.press 40 320"));
  EXPECT_FALSE(logged("tuning.release"));

  // The key's release may go to another window once the focus is lost. Without clearing the flag
  // here, Ctrl would seem held and clicks on the panel would stay blocked.
  send(loopkit::Focused{false});
  EXPECT_FALSE(capture->left_ctrl);
  send(loopkit::MouseInput{loopkit::MouseButton::Left, true});
  send(loopkit::MouseInput{loopkit::MouseButton::Right, false});
  send(loopkit::MouseInput{loopkit::MouseButton::Left, false});
  EXPECT_TRUE(logged("ui.press 40 320"));
  EXPECT_TRUE(logged("tuning.release"));

  capture->right_ctrl = true;
  send(loopkit::ModifiersChanged{KMOD_RCTRL});
  EXPECT_FALSE(capture->left_ctrl);  // one flag is enough
  // Shift alone means that no Ctrl key is down any more, so the flag that was set goes back to
  // false.
  send(loopkit::ModifiersChanged{KMOD_LSHIFT});
  EXPECT_FALSE(capture->right_ctrl);
}

TEST_F(GameTest, CursorDragsTheTuningRowOnlyWhileOneIsDragged) {
  make(true);
  send(loopkit::CursorMoved{12, 0});
  // The first move came while no row was dragged. The count of 1 below shows that it gave no drag
  // and that this second one did.
  fx::tuning::with_state([](auto& s) { s.dragged = 3; });
  send(loopkit::CursorMoved{25, 0});
  EXPECT_EQ(std::count_if(log.begin(), log.end(),
                          [](const std::string& e) { return e.rfind("ui.drag", 0) == 0; }),
            1);
  EXPECT_TRUE(logged("ui.drag 25"));
}

// ---- Capture ----------------------------------------------------------------------------

TEST_F(GameTest, HotKeysStopAtTheCaptureAndReportsBecomeNotices) {
  make();
  // W has a binding of its own, so if the capture's answer were ignored the key would show up as
  // held in the controls.
  capture->hot = {Key::KeyW};
  key(SDL_SCANCODE_W, true);
  EXPECT_FALSE(holds(Key::KeyW));
  // One report of success and one of failure: both become notices in their order, but only the
  // failure is printed to standard error.
  capture->finished = {{layers::Report::Kind::RecordingStarted, "Recording"},
                       {layers::Report::Kind::VideoFailed, "disk full"}};
  ::testing::internal::CaptureStderr();
  tick();
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "Error: disk full\n");
  const auto& notices = app().session.notices;
  ASSERT_EQ(notices.size(), 2u);
  EXPECT_EQ(notices[0].text, "Recording");
  EXPECT_EQ(notices[1].text, "disk full");
  // The tick that adds a notice must not age it as well.
  EXPECT_EQ(notices[1].age, 0);
  EXPECT_TRUE(capture->reports.empty());
}

TEST_F(GameTest, RedrawTakesTheScreenshotFirstThenHandsOverTheFrameAndDrawsTheBadge) {
  struct Case {
    std::optional<int64_t> frames;
    std::size_t finishing;
    std::string badge;
  };
  // 90 frames at 60 a second make 1.5 seconds, and a negative count is shown as 0. With nothing
  // recording but one file being finished the badge changes to state 1, and with neither there is
  // no badge.
  const Case cases[] = {
      {90, 0, "capture.badge 3 0 1.500000"},
      {-4, 0, "capture.badge 3 0 0.000000"},
      {std::nullopt, 1, "capture.badge 3 1 0.000000"},
      {std::nullopt, 0, ""},
  };
  for (const Case& c : cases) {
    // The log belongs to the fixture and not to the game, so it still holds the entries of the
    // case before.
    log.clear();
    make(true);
    capture->pending_screenshot = true;
    if (c.frames) capture->recording = layers::Capture::Recording{*c.frames, 0};
    capture->finishing = c.finishing;
    send(loopkit::RedrawRequested{});  // the frame is built first, then drawn
    // The order matters: the badge comes after the hand-over, so the frame that after_frame
    // receives does not carry it yet.
    Log expected{"capture.screenshot 320x180", "ui.draw", "capture.after_frame"};
    if (!c.badge.empty()) expected.push_back(c.badge);
    EXPECT_EQ(log, expected);
    EXPECT_FALSE(capture->pending_screenshot);
    ASSERT_EQ(capture->reports.size(), 1u);
    EXPECT_EQ(capture->reports[0].text, "shot saved");
    // The screenshot must not present a frame of its own: one redraw, one present.
    EXPECT_EQ(windows.find(1)->data.device.trace().count(gpu::CallKind::Present), 1u);
  }
}

// ---- Tick order and the rider flow ------------------------------------------------------

TEST_F(GameTest, ATickWithoutEventsStillRunsCaptureAudioAndFrame) {
  make(true);
  send(loopkit::RedrawRequested{});
  // Drops what the redraw logged, so that the comparison sees the tick alone.
  log.clear();
  tick();
  EXPECT_EQ(log, (Log{"capture.update", "audio.update", "capture.record_audio", "ui.update"}));
  log.clear();
  tap(SDL_SCANCODE_DOWN);
  tick();
  // The keys are logged as they arrive and everything else within the tick. The app's events reach
  // the sound front before the capture and the audio are updated.
  EXPECT_EQ(log, (Log{"tuning.key ArrowDown down", "tuning.key ArrowDown up", "audio.react 1",
                      "capture.update", "audio.update", "capture.record_audio", "ui.update"}));
  // Moving the menu cursor puts the UI's cursor_time back to 0.
  EXPECT_EQ(ui->cursor_time, 0);
}

class GameRiders : public GameTest {
 protected:
  void SetUp() override {
    make();
    app().screen = Screen::Hangar;
  }
  void confirm(app::ItemKind kind) {
    // The status is put back by hand so that the form does not stand in the way of another try.
    // Whether a second generation starts then depends on the job the game still holds.
    app().form.status = app::FormStatus::Idle{};
    app().cursor = index_of(kind);
    tap(SDL_SCANCODE_RETURN, SDLK_RETURN);
    tick();
  }
};

TEST_F(GameRiders, ImportRunsAtOnceAndChoosesTheNewRider) {
  app().form.file = "/tmp/nova.vsplat";
  confirm(app::ItemKind::Import);
  // The rider's key is made from the file name without its ending: nova.vsplat gives nova.
  EXPECT_EQ(riders->imports, (std::vector<std::string>{"/tmp/nova.vsplat as nova"}));
  EXPECT_EQ(app().riders, riders->list);
  EXPECT_EQ(app().save.rider, "nova");
  // The cursor moves to the new rider, at place 1 in the list of reda and nova.
  EXPECT_EQ(app().cursor, 1u);
  EXPECT_EQ(app().form.status, app::FormStatus(app::FormStatus::Ready{"nova"}));

  riders->import_error = "not a splat file";
  ::testing::internal::CaptureStderr();
  confirm(app::ItemKind::Import);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "Error: importing a rider: not a splat file\n");
  // The form shows the reason followed by the file's name, while standard error names the
  // operation that failed.
  EXPECT_EQ(app().form.status, app::FormStatus(app::FormStatus::Failed{"not a splat file (nova.vsplat)"}));
  // A path before the reason gives way to the file's name; standard error keeps the path.
  riders->import_error = "/tmp/nova.vsplat: Cannot allocate memory";
  ::testing::internal::CaptureStderr();
  confirm(app::ItemKind::Import);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "Error: importing a rider: /tmp/nova.vsplat: Cannot allocate memory\n");
  EXPECT_EQ(app().form.status, app::FormStatus(app::FormStatus::Failed{"Cannot allocate memory (nova.vsplat)"}));
}

TEST_F(GameRiders, OneGenerationAtATimeReportsProgressAndFinishes) {
  app().form.picture = "/tmp/me.png";
  app().form.name = "Me";
  confirm(app::ItemKind::Generate);
  EXPECT_TRUE(game->generating());
  EXPECT_EQ(app().form.status, app::FormStatus(app::FormStatus::Working{}));
  confirm(app::ItemKind::Generate);  // ignored while the first one runs
  // The name "Me" gives the key "me". A single entry proves that the second confirm started
  // nothing.
  EXPECT_EQ(riders->starts, (std::vector<std::string>{"me"}));

  riders->next_poll = layers::job::Working{40};
  tick();
  // The status now carries the reported 40 and a flag that a value is known; before the first
  // report it was a plain Working.
  EXPECT_EQ(app().form.status, app::FormStatus(app::FormStatus::Working{true, 40}));

  // The list has to hold the new key before the job finishes, because it is read again at that
  // moment and only a key found in it is chosen.
  riders->list = {"reda", "nova", "me"};
  riders->next_poll = layers::job::Finished{};
  tick();
  EXPECT_FALSE(game->generating());
  EXPECT_EQ(app().save.rider, "me");
  EXPECT_EQ(app().form.status, app::FormStatus(app::FormStatus::Ready{"me"}));
}

TEST_F(GameRiders, AFailedStartOrJobIsPrintedAndShownWithoutControlCharacters) {
  struct Case {
    bool start_fails;
    std::string message;
    std::string shown;
  };
  // The second message loses its escape character and line ends but keeps the printable "[2J". The
  // third loses two invisible characters that change the direction of text and could make a file
  // name read differently on screen.
  for (const Case& c : {Case{true, "no network", "no network"},
                        Case{false, "service \x1b[2Jrefused\r\n", "service [2Jrefused"},
                        Case{false, "exe.\xe2\x80\xae" "gnp\xe2\x81\xa6" "!", "exe.gnp!"}}) {
    riders->start_error.reset();
    if (c.start_fails) riders->start_error = c.message;
    // Also set when the start itself fails; then there is no job, so it is not polled.
    riders->next_poll = layers::job::Failed{c.message};
    app().form.picture = "/tmp/me.png";
    ::testing::internal::CaptureStderr();
    // One tick both starts the job and polls it, so a job that fails at once has already been
    // reported when this returns.
    confirm(app::ItemKind::Generate);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "Error: generating a rider: " + c.shown + "\n");
    EXPECT_FALSE(game->generating());
    EXPECT_EQ(app().form.status, app::FormStatus(app::FormStatus::Failed{c.shown}));
  }
  // An error text of 9 MiB: one bounded line on standard error; the form keeps what it shows.
  const std::string huge(9 << 20, 'e');
  riders->start_error.reset();
  riders->next_poll = layers::job::Failed{huge};
  ::testing::internal::CaptureStderr();
  confirm(app::ItemKind::Generate);
  // One character less than the limit, then the ellipsis: the shortened message is exactly
  // kShownCharacters long.
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "Error: generating a rider: " +
                                                          std::string(common::utf8::kShownCharacters - 1, 'e') +
                                                          "\u2026\n");
  // The form cuts sooner: 35 letters and the ellipsis make 36 characters.
  EXPECT_EQ(app().form.status, app::FormStatus(app::FormStatus::Failed{std::string(35, 'e') + "\u2026"}));
}

// An import or a generation may replace a rider of that key: the frame drops its portrait.
TEST_F(GameTest, AnInstalledRiderDropsWhatTheFrameCachedOfItsKey) {
  make(true);
  // The portraits are kept by the frame's UI, so the frame has to exist before the import.
  send(loopkit::RedrawRequested{});
  app().screen = Screen::Hangar;
  app().form.file = "/tmp/nova.vsplat";
  app().cursor = index_of(app::ItemKind::Import);
  // Cleared before each step, so that the search in the log cannot find an entry from an earlier
  // one.
  log.clear();
  tap(SDL_SCANCODE_RETURN, SDLK_RETURN);
  tick();
  EXPECT_TRUE(logged("ui.forget nova"));

  riders->import_error = "not a splat file";
  app().form.status = app::FormStatus::Idle{};
  app().cursor = index_of(app::ItemKind::Import);
  log.clear();
  ::testing::internal::CaptureStderr();
  tap(SDL_SCANCODE_RETURN, SDLK_RETURN);
  tick();
  ::testing::internal::GetCapturedStderr();
  EXPECT_FALSE(logged("ui.forget nova")) << "a failed import replaced nothing";

  app().form.status = app::FormStatus::Idle{};
  app().form.picture = "/tmp/me.png";
  app().cursor = index_of(app::ItemKind::Generate);
  tap(SDL_SCANCODE_RETURN, SDLK_RETURN);
  tick();
  EXPECT_FALSE(logged("ui.forget me")) << "not while it works";
  // Until the job reports that it has finished, a rider already stored under that key is still the
  // current one, so its portrait stays.
  riders->next_poll = layers::job::Finished{};
  tick();
  EXPECT_TRUE(logged("ui.forget me"));
}

TEST_F(GameRiders, AReadyKeyMissingFromTheListChangesNoChoice) {
  // The key is looked up in the list read again from disk. As "ghost" is not in it, the chosen
  // rider stays "reda", while the form still reports the key as ready.
  game->rider_ready("ghost");
  EXPECT_EQ(app().save.rider, "reda");
  EXPECT_EQ(app().riders, riders->list);
  EXPECT_EQ(app().form.status, app::FormStatus(app::FormStatus::Ready{"ghost"}));
}

}  // namespace

}  // namespace game_test
