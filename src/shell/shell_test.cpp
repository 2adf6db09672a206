/*
 * Exercises the main loop from tick timing to real windows. The timing and window-event tests
 * drive AppState by hand with a fake clock and a fake loop; resumed has to come first, because it
 * creates the windows and starts the tick time. The SDL translation, GPU setup and window fitting
 * are tested by direct calls. The last group goes through loopkit::run with a real event loop,
 * where WindowCheck inspects its window and then closes it through SDL's queue. Cases that need a
 * screen skip themselves when there is none.
 */
#include <SDL2/SDL.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "shell/loop.h"
#include "shell/sdl_events.h"
#include "shell/window.h"

namespace shell_test {

namespace {

using namespace std::chrono_literals;
using loopkit::AppState;
using loopkit::Duration;
using loopkit::Instant;
using loopkit::WindowEvent;
using loopkit::WindowId;

// ---- Fakes ------------------------------------------------------------------------------

// Time moves only when the test or a sleep moves it.
class FakeClock final : public loopkit::Clock {
 public:
  Instant now() override { return now_; }
  // Returns at once and moves the time by exactly the requested amount, so tests can compare
  // sleeps and ticks to the nanosecond.
  void sleep_for(Duration d) override {
    sleeps.push_back(d);
    now_ += d;
  }
  void advance(Duration d) { now_ += d; }
  // The 1000 s offset makes a tick time left at its zero value differ from the real start.
  Instant start() const { return Instant{} + 1000s; }

  std::vector<Duration> sleeps;

 private:
  // start() reads no member, so it can be called while the object is still being built.
  Instant now_ = start();
};

// Exit only sets a flag and stops nothing, so a test can keep calling AppState afterwards and look
// at the recorded redraws.
class FakeLoop final : public loopkit::ActiveEventLoop {
 public:
  void exit() override { exit_requested = true; }
  bool exiting() const override { return exit_requested; }
  void request_redraw(WindowId id) override { redraws.push_back(id); }

  bool exit_requested = false;
  std::vector<WindowId> redraws;
};

// Records what reaches it; an update can take time, a close removes the window and ends
// the loop as the game does.
class RecordingGame final : public loopkit::Update, public loopkit::WindowInput {
 public:
  // Without a clock an update takes no time. The clock is not owned and must outlive the game.
  explicit RecordingGame(FakeClock* clock = nullptr) : clock_(clock) {}

  void update(float timestep) override {
    timesteps.push_back(timestep);
    // Moving the clock inside the update is how a test imitates work that uses up part of the
    // interval.
    if (clock_) clock_->advance(work);
  }
  void input(WindowId id, const WindowEvent& event, loopkit::ActiveEventLoop& loop,
             loopkit::AppData&, loopkit::Windows& windows) override {
    // Recorded before the close is handled, so the close itself is also found in events.
    events.push_back({id, event});
    if (std::holds_alternative<loopkit::CloseRequested>(event)) {
      // Removes just the window that was closed, but ends the loop even if others remain.
      windows.remove(id);
      loop.exit();
    }
  }

  struct Seen {
    WindowId id;
    WindowEvent event;
  };
  std::vector<float> timesteps;
  std::vector<Seen> events;
  // Read on every update, so a test can change the cost between two ticks.
  Duration work = 0ns;

 private:
  FakeClock* clock_;
};

// A window's GPU bundle on the recording backend, without a system window.
loopkit::WindowData fake_window(WindowId id, uint32_t width = 640, uint32_t height = 360) {
  // The steps depend on each other: the surface picks the adapter, the adapter gives the device
  // and the default configuration, and only then can the surface be configured. A null window is
  // enough for the fake backend.
  const gpu::Instance instance = gpu::Instance::create({.backend = gpu::Backend::Fake});
  loopkit::WindowData w;
  w.id = id;
  w.surface = instance.create_surface(nullptr).value();
  const gpu::Adapter adapter = instance.request_adapter({.compatible_surface = &w.surface}).value();
  w.device = adapter.request_device().value();
  w.queue = w.device.queue();
  w.config = w.surface.default_configuration(adapter, width, height).value();
  w.surface.configure(w.device, w.config);
  return w;
}

// Each call builds new windows with new devices, which lets a test notice a second creation. The
// calls pointer is kept in the returned function, so the counter must outlive it.
loopkit::WindowFactory factory_of(std::vector<WindowId> ids, int* calls = nullptr) {
  return [ids, calls](loopkit::ActiveEventLoop&) -> std::optional<loopkit::Windows> {
    if (calls) ++*calls;
    loopkit::Windows windows;
    for (WindowId id : ids) windows.insert(fake_window(id));
    return windows;
  };
}

// Sets an environment variable for the scope and restores the old value.
class ScopedEnv {
 public:
  // A null value removes the variable for the scope. The name is kept as a pointer, so it has to
  // stay valid until the destructor runs; string literals do.
  ScopedEnv(const char* name, const char* value) : name_(name) {
    // Copied into a string because the pointer from getenv may no longer be valid once the
    // variable is changed.
    if (const char* old = std::getenv(name)) old_ = old;
    if (value) {
      setenv(name, value, 1);
    } else {
      unsetenv(name);
    }
  }
  ~ScopedEnv() {
    // A variable that did not exist before is removed again and not left as an empty string.
    if (old_) {
      setenv(name_, old_->c_str(), 1);
    } else {
      unsetenv(name_);
    }
  }

 private:
  const char* name_;
  std::optional<std::string> old_;
};

// ---- Tick timing ------------------------------------------------------------------------

TEST(LoopTiming, TheIntervalIsWholeNanosecondsOfOneSecondOverTheRate) {
  // Integer division drops the remainder: 1'000'000'000 / 60 gives 16'666'666 ns. A rate above one
  // tick per nanosecond gives an interval of 0.
  const struct {
    uint64_t rate;
    Duration interval;
  } cases[] = {
      {1, 1'000'000'000ns}, {60, 16'666'666ns}, {144, 6'944'444ns},
      {1'000'000'000, 1ns}, {1'000'000'001, 0ns},
  };
  for (const auto& c : cases) EXPECT_EQ(loopkit::tick_interval(c.rate), c.interval) << c.rate;
  EXPECT_EQ(loopkit::timestep_seconds(16'666'666ns), 0.016666666f);
  EXPECT_EQ(loopkit::timestep_seconds(2'500'000'000ns), 2.5f);
  EXPECT_EQ(loopkit::timestep_seconds(0ns), 0.0f);
}

// Members are built in the order they are declared. The clock and the game must stay above state,
// which is constructed from them.
class LoopTick : public ::testing::Test {
 protected:
  FakeClock clock;
  FakeLoop loop;
  RecordingGame game{&clock};
  AppState state{game, game, loopkit::tick_interval(60), factory_of({7}), clock};
};

// The sleep fills the rest of the interval: 16'666'666 ns less 5 ms of work leaves 11'666'666 ns.
TEST_F(LoopTick, EachTickSleepsWhatIsLeftOfTheIntervalAfterTheUpdate) {
  state.resumed(loop);
  game.work = 5ms;
  state.about_to_wait(loop);
  ASSERT_EQ(clock.sleeps, std::vector<Duration>{11'666'666ns});
  EXPECT_EQ(clock.now(), clock.start() + 16'666'666ns);
  // The tick time is taken after the sleep, so the next interval starts where this one ended.
  EXPECT_EQ(state.last_tick(), clock.now());

  // Rendering between ticks counts toward the interval.
  game.work = 0ns;
  // These 10 ms pass between two ticks and not inside the update, yet they shorten the next sleep
  // to 6'666'666 ns.
  clock.advance(10ms);
  state.about_to_wait(loop);
  EXPECT_EQ(clock.sleeps.back(), 6'666'666ns);
  // The game receives the fixed step whatever the real work took.
  EXPECT_EQ(game.timesteps, (std::vector<float>{0.016666666f, 0.016666666f}));
}

TEST_F(LoopTick, ALateTickIsNotCaughtUp) {
  state.resumed(loop);
  state.about_to_wait(loop);
  // Drops the sleep of the first, ordinary tick, so that the list shows just what happens after
  // the stall.
  clock.sleeps.clear();

  clock.advance(250ms);  // a stall of fifteen intervals
  state.about_to_wait(loop);
  EXPECT_TRUE(clock.sleeps.empty());
  // The late tick becomes the new starting point. If the old schedule were kept, the following
  // ticks would run without sleeping until they had caught up.
  EXPECT_EQ(state.last_tick(), clock.now());
  state.about_to_wait(loop);
  // The tick after the late one waits a full interval again.
  EXPECT_EQ(clock.sleeps, std::vector<Duration>{16'666'666ns});
  // One update per pass, each of one fixed step.
  EXPECT_EQ(game.timesteps, std::vector<float>(3, 0.016666666f));
}

TEST_F(LoopTick, EveryTickAsksEachWindowForARedraw) {
  AppState two{game, game, loopkit::tick_interval(60), factory_of({3, 9}), clock};
  two.resumed(loop);
  two.about_to_wait(loop);
  EXPECT_EQ(loop.redraws, (std::vector<WindowId>{3, 9}));
  // The game removes window 3 on this event, so the next tick has to go by the windows that still
  // exist. The fake loop ignores the exit that comes with it.
  two.window_event(loop, 3, loopkit::CloseRequested{});
  loop.redraws.clear();
  two.about_to_wait(loop);
  EXPECT_EQ(loop.redraws, std::vector<WindowId>{9});
}

// Until resumed has created the windows, ticks and events are dropped. Even a focus event then
// starts no key-ignore time.
TEST_F(LoopTick, NothingHappensBeforeTheFirstResumeAndASecondResumeChangesNothing) {
  int calls = 0;
  AppState fresh{game, game, loopkit::tick_interval(60), factory_of({1}, &calls), clock};
  fresh.about_to_wait(loop);
  fresh.window_event(loop, 1, loopkit::Focused{true});
  EXPECT_TRUE(game.timesteps.empty());
  EXPECT_TRUE(game.events.empty());
  EXPECT_TRUE(loop.redraws.empty());
  EXPECT_FALSE(fresh.key_ignore_deadline());

  clock.advance(1s);
  fresh.resumed(loop);
  EXPECT_EQ(fresh.last_tick(), clock.now());
  ASSERT_TRUE(fresh.windows());
  // A copy of the device is kept for the comparison below, since rebuilt windows would come with a
  // different one.
  const gpu::Device device = fresh.windows()->find(1)->data.device;
  clock.advance(1s);
  fresh.resumed(loop);
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(fresh.windows()->find(1)->data.device, device);
  // The second resume came when the clock stood at 2 s, but the tick time stays at the first
  // resume, 1 s after the start.
  EXPECT_EQ(fresh.last_tick(), clock.start() + 1s);
  EXPECT_EQ(fresh.status(), 0);
  EXPECT_FALSE(loop.exit_requested);
}

// An empty optional from the factory means that no window could be made. The loop is asked to
// exit, the status becomes 1, and a further tick must not run the game.
TEST_F(LoopTick, AWindowFactoryThatFailsEndsTheLoopWithStatusOne) {
  AppState failing{game, game, loopkit::tick_interval(60),
                   [](loopkit::ActiveEventLoop&) { return std::optional<loopkit::Windows>(); }, clock};
  failing.resumed(loop);
  EXPECT_TRUE(loop.exit_requested);
  EXPECT_EQ(failing.status(), 1);
  failing.about_to_wait(loop);
  EXPECT_TRUE(game.timesteps.empty());
}

// ---- Window events ----------------------------------------------------------------------

TEST_F(LoopTick, KeysAreDroppedForFiftyMillisecondsAfterFocus) {
  state.resumed(loop);
  // Three kinds of event are compared: key and text are held back after a focus gain, while the
  // cursor passes at any time.
  const loopkit::KeyEvent key{.scancode = SDL_SCANCODE_W, .keycode = SDLK_w, .pressed = true};
  const loopkit::TextInput text{"w"};
  const loopkit::CursorMoved cursor{4, 5};
  struct Step {
    Duration at;  // after focus was gained
    WindowEvent event;
    bool delivered;
  };
  // The end of the ignore time is exact: one nanosecond before 50 ms a key is dropped, and at 50
  // ms it is delivered.
  const std::vector<Step> steps = {
      {30ms, key, false},       {30ms, text, false},    {30ms, cursor, true},
      {49'999'999ns, key, false}, {50ms, key, true},      {60ms, key, true},
      {60ms, text, true},
  };
  for (const Step& s : steps) {
    // A new clock, game and app for every step put the focus gain at time zero and keep the steps
    // independent.
    FakeClock at;
    RecordingGame seen;
    AppState fresh{seen, seen, loopkit::tick_interval(60), factory_of({7}), at};
    fresh.resumed(loop);
    fresh.window_event(loop, 7, loopkit::Focused{true});
    at.advance(s.at);
    fresh.window_event(loop, 7, s.event);
    // The focus event itself is always recorded, so a delivered step makes two events and a
    // dropped one leaves one.
    EXPECT_EQ(seen.events.size(), s.delivered ? 2u : 1u)
        << "event " << s.event.index() << " at " << s.at.count() << " ns";
  }
}

TEST_F(LoopTick, LosingFocusEndsTheKeyIgnoreTime) {
  state.resumed(loop);
  state.window_event(loop, 7, loopkit::Focused{true});
  EXPECT_EQ(state.key_ignore_deadline(), clock.now() + 50ms);
  clock.advance(10ms);
  state.window_event(loop, 7, loopkit::Focused{false});
  EXPECT_FALSE(state.key_ignore_deadline());
  clock.advance(10ms);
  // This key comes 20 ms after the focus gain, inside the 50 ms, and is delivered because losing
  // focus cleared the deadline.
  state.window_event(loop, 7, loopkit::KeyEvent{.scancode = SDL_SCANCODE_A, .pressed = true});
  ASSERT_EQ(game.events.size(), 3u);  // both focus changes reach the game too
  EXPECT_TRUE(std::holds_alternative<loopkit::KeyEvent>(game.events[2].event));
}

TEST_F(LoopTick, AResizeReconfiguresTheSurfaceToAtLeastOnePixel) {
  state.resumed(loop);
  // The reference stays usable through the loop because no window is added or removed meanwhile.
  const loopkit::WindowData& w = state.windows()->find(7)->data;
  const struct {
    uint32_t width, height, configured_width, configured_height;
  } cases[] = {{0, 0, 1, 1}, {800, 0, 800, 1}, {1280, 720, 1280, 720}};
  for (const auto& c : cases) {
    // Clearing the trace first makes the count below cover this resize alone.
    w.device.trace().clear();
    // A minimised window can report 0 x 0, and the surface is then configured as 1 x 1, since a
    // surface needs at least one pixel each way.
    state.window_event(loop, 7, loopkit::Resized{c.width, c.height});
    EXPECT_EQ(w.config.width, c.configured_width);
    EXPECT_EQ(w.config.height, c.configured_height);
    const auto configured = w.device.trace().of(gpu::CallKind::ConfigureSurface);
    ASSERT_EQ(configured.size(), 1u);
    // For this kind of call the trace keeps the width in its size field.
    EXPECT_EQ(configured[0].size, c.configured_width);
    EXPECT_EQ(configured[0].height, c.configured_height);
  }
  ASSERT_EQ(game.events.size(), 3u);
  EXPECT_EQ(std::get<loopkit::Resized>(game.events[0].event).width, 0u);  // the game sees the real size
}

TEST_F(LoopTick, EventsForAnUnknownWindowStillReachTheGame) {
  state.resumed(loop);
  // Window 99 is not in the list, so there is no surface to configure, but the event is still
  // passed on. Window 7 must keep its width of 640.
  state.window_event(loop, 99, loopkit::Resized{10, 10});
  ASSERT_EQ(game.events.size(), 1u);
  EXPECT_EQ(game.events[0].id, 99u);
  EXPECT_EQ(state.windows()->find(7)->data.config.width, 640u);
}

// Inserted as 4, 2, 4, the ids come back once each in ascending order, and the later 300 x 200
// window has taken the place of the first. The result of remove says whether there was something
// to remove.
TEST(LoopWindows, InsertReplacesAWindowWithTheSameId) {
  loopkit::Windows windows;
  windows.insert(fake_window(4, 100, 100));
  windows.insert(fake_window(2, 100, 100));
  windows.insert(fake_window(4, 300, 200));
  EXPECT_EQ(windows.ids(), (std::vector<WindowId>{2, 4}));
  EXPECT_EQ(windows.find(4)->data.config.width, 300u);
  EXPECT_TRUE(windows.remove(4));
  EXPECT_FALSE(windows.remove(4));
  EXPECT_EQ(windows.find(4), nullptr);
}

// ---- SDL events -------------------------------------------------------------------------

SDL_Event key_event(Uint32 type, SDL_Scancode scancode, SDL_Keycode sym, Uint16 mod, Uint8 repeat = 0) {
  SDL_Event e{};
  e.type = type;
  e.key.windowID = 5;
  // The translator reads pressed from this field and not from the event type, so both have to
  // agree, as they do in real SDL events.
  e.key.state = type == SDL_KEYDOWN ? SDL_PRESSED : SDL_RELEASED;
  e.key.repeat = repeat;
  e.key.keysym.scancode = scancode;
  e.key.keysym.sym = sym;
  e.key.keysym.mod = mod;
  return e;
}

SDL_Event window_event(Uint8 what, Sint32 data1 = 0, Sint32 data2 = 0) {
  SDL_Event e{};
  e.type = SDL_WINDOWEVENT;
  e.window.windowID = 5;
  e.window.event = what;
  // For a size change these two values are the width and the height.
  e.window.data1 = data1;
  e.window.data2 = data2;
  return e;
}

TEST(LoopEvents, KeysCarrySdlCodesAndModifierChangesFollowTheKey) {
  loopkit::SdlTranslator t;
  // Num Lock is set here on purpose: it must show neither in the key event nor in the modifier
  // change.
  auto out = t.translate(key_event(SDL_KEYDOWN, SDL_SCANCODE_LCTRL, SDLK_LCTRL, KMOD_LCTRL | KMOD_NUM));
  ASSERT_EQ(out.size(), 2u);
  EXPECT_EQ(out[0].id, 5u);
  const auto& key = std::get<loopkit::KeyEvent>(out[0].event);
  EXPECT_EQ(key.scancode, SDL_SCANCODE_LCTRL);
  EXPECT_EQ(key.keycode, SDLK_LCTRL);
  EXPECT_EQ(key.modifiers, KMOD_LCTRL);  // lock keys are not modifiers
  EXPECT_TRUE(key.pressed);
  EXPECT_EQ(std::get<loopkit::ModifiersChanged>(out[1].event).modifiers, KMOD_LCTRL);

  // The translator still remembers Ctrl from the call before, so the same state yields the key
  // event alone.
  out = t.translate(key_event(SDL_KEYDOWN, SDL_SCANCODE_S, SDLK_s, KMOD_LCTRL, 1));
  ASSERT_EQ(out.size(), 1u) << "same modifiers: no change";
  EXPECT_TRUE(std::get<loopkit::KeyEvent>(out[0].event).repeat);

  // On release SDL already reports the state without Ctrl, so the change to 0 follows the key
  // event at once.
  out = t.translate(key_event(SDL_KEYUP, SDL_SCANCODE_LCTRL, SDLK_LCTRL, KMOD_NONE));
  ASSERT_EQ(out.size(), 2u);
  EXPECT_FALSE(std::get<loopkit::KeyEvent>(out[0].event).pressed);
  EXPECT_EQ(std::get<loopkit::ModifiersChanged>(out[1].event).modifiers, 0);
}

TEST(LoopEvents, WindowEventsBecomeTheirOwnKinds) {
  loopkit::SdlTranslator t;
  const struct {
    SDL_Event sdl;
    // The index is the position in the WindowEvent variant, so reordering its alternatives changes
    // these numbers. Gaining and losing focus share one kind and differ in the flag, which is
    // checked further down.
    std::size_t kind;  // index in WindowEvent
  } cases[] = {
      {window_event(SDL_WINDOWEVENT_CLOSE), 0},
      {window_event(SDL_WINDOWEVENT_SIZE_CHANGED, 1280, 720), 1},
      {window_event(SDL_WINDOWEVENT_FOCUS_GAINED), 2},
      {window_event(SDL_WINDOWEVENT_FOCUS_LOST), 2},
      {window_event(SDL_WINDOWEVENT_EXPOSED), 10},
  };
  for (const auto& c : cases) {
    auto out = t.translate(c.sdl);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].id, 5u);
    EXPECT_EQ(out[0].event.index(), c.kind);
  }
  // The negative height has to arrive as 0 and not wrap to a huge unsigned number.
  auto resized = t.translate(window_event(SDL_WINDOWEVENT_SIZE_CHANGED, 1280, -3));
  EXPECT_EQ(std::get<loopkit::Resized>(resized[0].event).width, 1280u);
  EXPECT_EQ(std::get<loopkit::Resized>(resized[0].event).height, 0u);
  EXPECT_FALSE(std::get<loopkit::Focused>(t.translate(window_event(SDL_WINDOWEVENT_FOCUS_LOST))[0].event).focused);
  // A move has no counterpart among the window events, so the result is empty.
  EXPECT_TRUE(t.translate(window_event(SDL_WINDOWEVENT_MOVED, 3, 4)).empty());
}

TEST(LoopEvents, TextDropsAndMouseUse) {
  loopkit::SdlTranslator t;
  SDL_Event text{};
  text.type = SDL_TEXTINPUT;
  text.text.windowID = 5;
  // A two-byte UTF-8 character, which must come through byte for byte.
  SDL_strlcpy(text.text.text, "\xC3\xA9", sizeof text.text.text);
  EXPECT_EQ(std::get<loopkit::TextInput>(t.translate(text)[0].event).text, "\xC3\xA9");

  SDL_Event drop{};
  drop.type = SDL_DROPFILE;
  drop.drop.windowID = 5;
  // The translator releases this string with SDL_free, so it has to come from SDL's allocator; a
  // literal would not do.
  drop.drop.file = SDL_strdup("/home/rider/photo.png");
  EXPECT_EQ(std::get<loopkit::DroppedFile>(t.translate(drop)[0].event).path, "/home/rider/photo.png");

  SDL_Event motion{};
  motion.type = SDL_MOUSEMOTION;
  motion.motion.windowID = 5;
  motion.motion.x = 12;
  motion.motion.y = 34;
  const auto cursor = std::get<loopkit::CursorMoved>(t.translate(motion)[0].event);
  EXPECT_EQ(cursor.x, 12.0);
  EXPECT_EQ(cursor.y, 34.0);

  const struct {
    Uint8 sdl;
    loopkit::MouseButton button;
  } buttons[] = {{SDL_BUTTON_LEFT, loopkit::MouseButton::Left},
                 {SDL_BUTTON_RIGHT, loopkit::MouseButton::Right},
                 {SDL_BUTTON_MIDDLE, loopkit::MouseButton::Middle},
                 {SDL_BUTTON_X1, loopkit::MouseButton::Back},
                 {SDL_BUTTON_X2, loopkit::MouseButton::Forward},
                 {9, loopkit::MouseButton::Other}};
  // Button 9 has no name of its own and must come out as Other instead of being lost.
  for (const auto& b : buttons) {
    SDL_Event press{};
    press.type = SDL_MOUSEBUTTONDOWN;
    press.button.windowID = 5;
    press.button.button = b.sdl;
    press.button.state = SDL_PRESSED;
    const auto input = std::get<loopkit::MouseInput>(t.translate(press)[0].event);
    EXPECT_EQ(input.button, b.button);
    EXPECT_TRUE(input.pressed);
  }

  SDL_Event wheel{};
  wheel.type = SDL_MOUSEWHEEL;
  wheel.wheel.windowID = 5;
  wheel.wheel.preciseX = 0.5f;
  wheel.wheel.preciseY = 2.0f;
  // With the flipped direction both axes change sign: 0.5 and 2.0 arrive as -0.5 and -2.0.
  wheel.wheel.direction = SDL_MOUSEWHEEL_FLIPPED;
  const auto scrolled = std::get<loopkit::MouseWheel>(t.translate(wheel)[0].event);
  EXPECT_EQ(scrolled.x, -0.5f);
  EXPECT_EQ(scrolled.y, -2.0f);
}

// ---- GPU bring-up -----------------------------------------------------------------------

TEST(LoopGpu, TheFirstLinearFormatOfTheSurfaceIsUsed) {
  using F = gpu::TextureFormat;
  // Only the format may be replaced. The size of 10 x 20 is there to show that the other values
  // are carried over.
  const gpu::SurfaceConfiguration defaults{.format = F::Rgba8UnormSrgb, .width = 10, .height = 20};
  // The surface's own order decides between several linear formats, so the second row gives
  // Bgra8Unorm although Rgba8Unorm is offered too.
  const struct {
    std::vector<F> formats;
    F chosen;
  } cases[] = {
      {{F::Rgba8UnormSrgb, F::Rgba8Unorm}, F::Rgba8Unorm},
      {{F::Bgra8UnormSrgb, F::Bgra8Unorm, F::Rgba8Unorm}, F::Bgra8Unorm},
      {{F::Bgra8UnormSrgb, F::Rgba8UnormSrgb}, F::Rgba8UnormSrgb},  // all sRGB: the default stays
      {{F::Rgba8Unorm}, F::Rgba8Unorm},
  };
  for (const auto& c : cases) {
    auto config = loopkit::linear_configuration(defaults, c.formats);
    ASSERT_TRUE(config) << config.error();
    EXPECT_EQ(config->format, c.chosen);
    EXPECT_EQ(config->width, 10u);
    EXPECT_EQ(config->height, 20u);
  }
  // Without a default configuration the result is an error, even though a linear format is on
  // offer.
  auto none = loopkit::linear_configuration(std::nullopt, {F::Rgba8Unorm});
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error(), "surface is not supported by the adapter");
}

TEST(LoopGpu, TheBundleFollowsTheEnvironmentAndTheWindowSize) {
  ScopedEnv backend("DOVR_GPU_BACKEND", "fake");
  ScopedEnv adapter("DOVR_GPU_ADAPTER", nullptr);
  // The width of 0 is raised to 1, as in a resize, while the height of 900 passes unchanged. The
  // fake backend accepts a null window.
  auto data = loopkit::gpu_bundle(nullptr, 3, 0, 900);
  ASSERT_TRUE(data) << data.error();
  EXPECT_EQ(data->id, 3u);
  EXPECT_EQ(data->device.backend(), gpu::Backend::Fake);
  EXPECT_EQ(data->queue, data->device.queue());
  EXPECT_EQ(data->config.width, 1u);
  EXPECT_EQ(data->config.height, 900u);
  EXPECT_FALSE(gpu::is_srgb(data->config.format));
  EXPECT_EQ(data->config.usage, gpu::TextureUsage::RenderAttachment | gpu::TextureUsage::CopySrc);
  EXPECT_EQ(data->config.desired_maximum_frame_latency, 2u);
  EXPECT_TRUE(data->config.view_formats.empty());
  // The bundle arrives with its surface already configured, and configured just once.
  EXPECT_EQ(data->device.trace().count(gpu::CallKind::ConfigureSurface), 1u);
}

// "KE ADA" matches because it is part of "fake adapter" once case is ignored.
TEST(LoopGpu, TheAdapterNameMatchesInAnyCaseAndAsAnyPart) {
  ScopedEnv backend("DOVR_GPU_BACKEND", "fake");
  for (const char* name : {"fake adapter", "KE ADA", "Adapter"}) {
    // Restored at the end of every turn, so one name cannot leak into the next.
    ScopedEnv adapter("DOVR_GPU_ADAPTER", name);
    auto data = loopkit::gpu_bundle(nullptr, 1, 64, 64);
    EXPECT_TRUE(data) << name << ": " << data.error();
  }
  ScopedEnv adapter("DOVR_GPU_ADAPTER", "radeon");
  auto data = loopkit::gpu_bundle(nullptr, 1, 64, 64);
  ASSERT_FALSE(data);
  // Checks only the start of the message, because what follows depends on the adapters found.
  EXPECT_EQ(data.error().rfind("no compatible GPU adapter found: ", 0), 0u) << data.error();
}

// The size is the largest whole multiple of 16 x 9 that fits, up to the size asked for. For 1366 x
// 768 the width allows 85 steps and the height 85, giving 1360 x 765. For 1366 x 728 the height
// allows only 80, giving 1280 x 720.
TEST(LoopWindowSize, TheWindowFitsTheUsableAreaAtItsAspect) {
  const struct {
    uint32_t usable_w, usable_h;
    uint32_t w, h;
  } cases[] = {
      {1920, 1080, 1600, 900},  // room: the window as asked
      {1600, 900, 1600, 900},   // exactly room
      {1280, 720, 1280, 720},
      {1280, 1024, 1280, 720},  // narrow: the width decides
      {1366, 728, 1280, 720},   // a taskbar takes some height: the height decides
      {1366, 768, 1360, 765},   // whole multiples of 16:9
      {1599, 4000, 1584, 891},
      {10, 10, 16, 9},          // never below one step of the aspect
  };
  for (const auto& c : cases) {
    const loopkit::WindowSize got = loopkit::fit_window({1600, 900}, c.usable_w, c.usable_h);
    EXPECT_EQ(got.width, c.w) << c.usable_w << "x" << c.usable_h;
    EXPECT_EQ(got.height, c.h) << c.usable_w << "x" << c.usable_h;
    // Multiplying crosswise compares the aspect in whole numbers, without any rounding.
    EXPECT_EQ(got.width * 9, got.height * 16) << c.usable_w << "x" << c.usable_h;
  }
  // A width of 0 has no aspect to keep, so the height of 900 comes back as it was, although it
  // exceeds the area.
  EXPECT_EQ(loopkit::fit_window({0, 900}, 100, 100).height, 900u) << "nothing to scale";
}

// ---- The loop with SDL ------------------------------------------------------------------

// Plays the game's part in a real window: checks it, then closes it through SDL's queue.
class WindowCheck final : public loopkit::Update, public loopkit::WindowInput {
 public:
  void update(float timestep) override { timesteps.push_back(timestep); }
  void input(WindowId id, const WindowEvent& event, loopkit::ActiveEventLoop& loop,
             loopkit::AppData&, loopkit::Windows& windows) override {
    // The flag limits the inspection to the first redraw. Later redraws before the close arrives
    // are not counted, so redraws ends at 1.
    if (std::holds_alternative<loopkit::RedrawRequested>(event) && !close_sent) {
      ++redraws;
      const loopkit::Windows::Entry* entry = windows.find(id);
      if (!entry) return;
      SDL_Window* w = entry->data.window.get();
      title = SDL_GetWindowTitle(w);
      SDL_GetWindowSize(w, &width, &height);
      SDL_GetWindowPosition(w, &x, &y);
      // The drawable size is in pixels and can differ from the window size on a scaled display.
      SDL_GL_GetDrawableSize(w, &drawable_w, &drawable_h);
      // This flag consists of several bits and includes the ordinary fullscreen bit, so all of
      // them must be compared; a non-zero test would accept ordinary fullscreen as well.
      fullscreen_desktop = (SDL_GetWindowFlags(w) & SDL_WINDOW_FULLSCREEN_DESKTOP) == SDL_WINDOW_FULLSCREEN_DESKTOP;
      config = entry->data.config;
      kept_device = entry->data.device;
      // Gives the test a GPU object that is still alive after the window's entry has been removed.
      kept_texture = kept_device.create_texture({.label = "kept",
                                                 .size = {16, 16, 1},
                                                 .usage = gpu::TextureUsage::RenderAttachment});
      // The surface may have no texture to give; the check then goes on without presenting.
      if (auto texture = entry->data.surface.current_texture()) texture->present();
      SDL_Event close{};
      close.type = SDL_WINDOWEVENT;
      close.window.event = SDL_WINDOWEVENT_CLOSE;
      close.window.windowID = id;
      // Queued and not handled here, so the close takes the same way through the translator and
      // the loop as one made by the user.
      SDL_PushEvent(&close);
      close_sent = true;
    }
    if (std::holds_alternative<loopkit::CloseRequested>(event)) {
      // Keeps whether the entry was still there to remove, which the test checks after the loop
      // has ended.
      closed = windows.remove(id);
      loop.exit();
    }
  }

  std::vector<float> timesteps;
  int redraws = 0;
  bool close_sent = false;
  bool closed = false;
  bool fullscreen_desktop = false;
  std::string title;
  int width = 0;
  int height = 0;
  int x = 0, y = 0;
  int drawable_w = 0, drawable_h = 0;
  gpu::SurfaceConfiguration config;
  // GPU objects of the window that outlive its entry, as the game's frame does.
  gpu::Device kept_device;
  // Declared after the device and therefore destroyed before it.
  gpu::Texture kept_texture;
};

// An empty DISPLAY counts as no display.
bool have_display() {
  const char* display = std::getenv("DISPLAY");
  return display && *display;
}

TEST(LoopWindow, OpensDovrDirovaAt1600x900AndClosesCleanly) {
  if (!have_display()) GTEST_SKIP() << "no DISPLAY (the xvfb-run test runs this case)";
  // Both variables are unset so that settings of the calling shell cannot change which GPU the
  // test uses.
  ScopedEnv adapter("DOVR_GPU_ADAPTER", nullptr);
  ScopedEnv backend("DOVR_GPU_BACKEND", nullptr);
  // Created before the game and so destroyed after it, which keeps SDL running while the game
  // still holds GPU objects.
  auto event_loop = loopkit::EventLoop::create();
  ASSERT_TRUE(event_loop) << event_loop.error();
  WindowCheck game;
  // The loop reports its errors on stderr, so the output is captured for the checks and for the
  // failure messages.
  testing::internal::CaptureStderr();
  const int status = loopkit::run(game, *event_loop, 60, false);
  const std::string errors = testing::internal::GetCapturedStderr();
  EXPECT_EQ(status, 0) << errors;
  EXPECT_EQ(errors.find("Error:"), std::string::npos) << errors;
  EXPECT_EQ(game.title, "Dovr Dirova");
  EXPECT_EQ(game.width, 1600);
  EXPECT_EQ(game.height, 900);
  EXPECT_EQ(game.config.width, 1600u);
  EXPECT_EQ(game.config.height, 900u);
  EXPECT_FALSE(gpu::is_srgb(game.config.format));
  EXPECT_EQ(game.redraws, 1);
  EXPECT_TRUE(game.closed);
  ASSERT_FALSE(game.timesteps.empty());
  for (float t : game.timesteps) EXPECT_EQ(t, 0.016666666f);
  // Released after the window's entry is gone but while the event loop lives: their GL
  // context still finds its window.
  EXPECT_EQ(game.kept_device.error_count(), 0u);
  // The texture goes first and its device second.
  game.kept_texture = {};
  game.kept_device = {};
}

TEST(LoopWindow, FullscreenCoversTheMonitorWithoutBorders) {
  if (!have_display()) GTEST_SKIP() << "no DISPLAY (the xvfb-run test runs this case)";
  ScopedEnv adapter("DOVR_GPU_ADAPTER", nullptr);
  ScopedEnv backend("DOVR_GPU_BACKEND", nullptr);
  auto event_loop = loopkit::EventLoop::create();
  ASSERT_TRUE(event_loop) << event_loop.error();
  SDL_DisplayMode desktop{};
  // Asks SDL for the display mode, which works only after the event loop has started SDL's video
  // part.
  ASSERT_EQ(SDL_GetDesktopDisplayMode(0, &desktop), 0) << SDL_GetError();
  WindowCheck game;
  EXPECT_EQ(loopkit::run(game, *event_loop, 60, true), 0);
  EXPECT_TRUE(game.fullscreen_desktop);
  EXPECT_EQ(game.width, desktop.w);
  EXPECT_EQ(game.height, desktop.h);
  EXPECT_EQ(game.config.width, static_cast<uint32_t>(desktop.w));
  EXPECT_EQ(game.config.height, static_cast<uint32_t>(desktop.h));
}

// Under a screen smaller than the window the game asks for (the xvfb-run test at 1280x720).
bool small_screen(SDL_Rect* usable) {
  if (!have_display()) return false;
  if (SDL_GetDisplayUsableBounds(0, usable) != 0) return false;
  return usable->w < 1600 || usable->h < 900;
}

TEST(LoopSmallScreen, TheWindowFitsTheScreenAndIsDrawnAtItsSize) {
  ScopedEnv adapter("DOVR_GPU_ADAPTER", nullptr);
  ScopedEnv backend("DOVR_GPU_BACKEND", nullptr);
  auto event_loop = loopkit::EventLoop::create();
  ASSERT_TRUE(event_loop) << event_loop.error();
  SDL_Rect usable{};
  if (!small_screen(&usable)) GTEST_SKIP() << "needs a screen under 1600x900 (the xvfb-run test runs this case)";
  // Both runs use the same event loop, so run has to leave it fit for another window.
  for (const bool fullscreen : {false, true}) {
    WindowCheck game;
    EXPECT_EQ(loopkit::run(game, *event_loop, 60, fullscreen), 0) << fullscreen;
    EXPECT_LE(game.width, usable.w) << fullscreen;
    EXPECT_LE(game.height, usable.h) << fullscreen;
    EXPECT_GE(game.x, usable.x) << fullscreen;
    EXPECT_GE(game.y, usable.y) << fullscreen;
    EXPECT_LE(game.x + game.width, usable.x + usable.w) << fullscreen;
    EXPECT_LE(game.y + game.height, usable.y + usable.h) << fullscreen;
    if (!fullscreen) {
      EXPECT_EQ(game.width * 9, game.height * 16) << "16:9";
      EXPECT_TRUE(game.width == usable.w || game.height == usable.h) << "as large as fits";
    }
    // The surface must follow the drawable pixels, which are not always the window's own units.
    EXPECT_EQ(game.config.width, static_cast<uint32_t>(game.drawable_w)) << fullscreen;
    EXPECT_EQ(game.config.height, static_cast<uint32_t>(game.drawable_h)) << fullscreen;
  }
}

TEST(LoopWindow, AGpuThatCannotBeFoundIsReportedAndEndsWithStatusOne) {
  if (!have_display()) GTEST_SKIP() << "no DISPLAY (the xvfb-run test runs this case)";
  // A name that matches no adapter makes the GPU setup fail after the window itself has been made.
  ScopedEnv adapter("DOVR_GPU_ADAPTER", "no-such-gpu-here");
  auto event_loop = loopkit::EventLoop::create();
  ASSERT_TRUE(event_loop) << event_loop.error();
  WindowCheck game;
  testing::internal::CaptureStderr();
  const int status = loopkit::run(game, *event_loop, 60, false);
  const std::string errors = testing::internal::GetCapturedStderr();
  EXPECT_EQ(status, 1);
  EXPECT_EQ(errors.rfind("Error: creating the window: no compatible GPU adapter found: ", 0), 0u) << errors;
  // The failure comes before the first tick, so the game has seen neither an update nor a redraw.
  EXPECT_TRUE(game.timesteps.empty());
  EXPECT_EQ(game.redraws, 0);
}

TEST(LoopHeadless, AWindowThatCannotBeMadeIsReportedAndEndsWithStatusOne) {
  // SDL's dummy video driver has no OpenGL, so the window itself fails.
  ScopedEnv driver("SDL_VIDEODRIVER", "dummy");
  // The driver variable has to be set before this call, because SDL reads it when its video part
  // starts.
  auto event_loop = loopkit::EventLoop::create();
  ASSERT_TRUE(event_loop) << event_loop.error();
  WindowCheck game;
  testing::internal::CaptureStderr();
  const int status = loopkit::run(game, *event_loop, 60, true);
  const std::string errors = testing::internal::GetCapturedStderr();
  EXPECT_EQ(status, 1);
  EXPECT_EQ(errors.rfind("Error: creating the window: ", 0), 0u) << errors;
  // The first newline is also the last character, so the report is exactly one line.
  EXPECT_EQ(errors.find('\n'), errors.size() - 1) << "one line: " << errors;
  EXPECT_TRUE(game.timesteps.empty());
}

// A rate of 0 would mean dividing by zero for the interval, so run refuses it with status 1 and a
// message that names the minimum.
TEST(LoopHeadless, ARateOfZeroIsRefused) {
  ScopedEnv driver("SDL_VIDEODRIVER", "dummy");
  auto event_loop = loopkit::EventLoop::create();
  ASSERT_TRUE(event_loop) << event_loop.error();
  WindowCheck game;
  testing::internal::CaptureStderr();
  EXPECT_EQ(loopkit::run(game, *event_loop, 0, false), 1);
  EXPECT_NE(testing::internal::GetCapturedStderr().find("at least 1"), std::string::npos);
}

}  // namespace

}  // namespace shell_test
