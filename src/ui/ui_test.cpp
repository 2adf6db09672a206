// The UI state: caption parsing, fonts, clocks, lesson and verdict bookkeeping, and the
// screen dispatch on a recording canvas.
#include <gtest/gtest.h>

#include "ui/ui.h"
#include "ui/ui_test_support.h"

namespace ui {
namespace ui_test {
namespace {

using app::Screen;
using story::Mission;
using testing::fresh_app;
using testing::Recording;

// One app tick in seconds, the step the tests here hand to every update.
constexpr float kDt = app::kTickSeconds;

// Turns seconds into whole ticks. The added 0.5 rounds to the nearest count, so a quotient that
// floating point leaves just under a whole number does not lose a tick.
void run(Ui& ui, const app::App& app, float seconds) {
  for (int i = 0, n = static_cast<int>(seconds / kDt + 0.5f); i < n; ++i) ui.update(app, kDt);
}

TEST(Caption, SplitsAtTheFirstBarAndTrims) {
  struct Case {
    const char* text;
    const char* kicker;
    const char* line;
  };
  // Only the first bar splits, so "a | b | c" keeps "b | c" as its line. Text without a bar goes
  // wholly to the line and leaves the kicker empty.
  for (const Case c : {Case{"  Chapter one |  The Gap  ", "Chapter one", "The Gap"},
                       Case{"  no bar here ", "", "no bar here"},
                       Case{"a | b | c", "a", "b | c"}, Case{"", "", ""}, Case{"|", "", ""}}) {
    EXPECT_EQ(Caption::parse(c.text), (Caption{c.kicker, c.line})) << c.text;
  }
}

// Each bad face is paired with a good one, so a failure can only come from the slot under test.
TEST(UiFonts, BothFacesRegisterAndABadFaceFails) {
  Recording rec;
  EXPECT_NE(rec.ui.fonts[0], rec.ui.fonts[1]);
  const uint8_t junk[] = {1, 2, 3, 4, 5, 6, 7, 8};
  EXPECT_FALSE(Ui::make(rec.canvas, regular_face(), junk).ok());
  EXPECT_FALSE(Ui::make(rec.canvas, junk, loud_face()).ok());
}

// ui refers into rec, so rec has to stay declared before it.
class UiClocks : public ::testing::Test {
 protected:
  Recording rec;
  app::App app = fresh_app();
  Ui& ui = rec.ui;

  // The story mission runs and the app shows the ride.
  void ride(Mission m) {
    app::AppEvents events;
    app.start_mission(m, events);
    app.screen = Screen::Playing;
  }
};

// A new Ui has seen no screen, so it takes over the app's clock of 5 s instead of starting at
// zero. A later change of screen restarts the three clocks.
TEST_F(UiClocks, TheFirstUpdateAdoptsTheScreenTimeAndAChangeRestartsIt) {
  app.screen_clock = 5;
  ui.update(app, kDt);
  EXPECT_FLOAT_EQ(ui.screen_time, 5);
  EXPECT_GE(ui.wipe_time, 0.42f) << "no wipe for a staged screen";
  app.screen = Screen::Chapters;
  ui.update(app, kDt);
  EXPECT_EQ(ui.screen_time, 0);
  EXPECT_EQ(ui.cursor_time, 0);
  EXPECT_EQ(ui.wipe_time, 0);
  // Gives cursor_time a tick to leave zero, so that the zero checked below comes from the cursor's
  // move. It is also the first of the two ticks in screen_time.
  ui.update(app, kDt);
  app.cursor = 3;
  ui.update(app, kDt);
  EXPECT_EQ(ui.cursor_time, 0);
  EXPECT_FLOAT_EQ(ui.screen_time, 2 * kDt);
}

TEST_F(UiClocks, PauseFreezesOnlyTheMissionAndVerdictClocks) {
  ride(Mission::FirstLight);
  run(ui, app, 1);
  ui.verdict = kVerdictSuccess;
  ui.update(app, kDt);
  const float mission = ui.mission_time, verdict = ui.verdict_time, clock = ui.clock;
  // Without this, clocks that had never run would pass the equality checks below.
  ASSERT_GT(mission, 0.9f);
  // Settings counts as a pause only when it was opened from Paused. The two rounds of 0.5 s add
  // about 1 s to the UI clock, which keeps running.
  for (const auto& [screen, previous] : {std::pair{Screen::Paused, Screen::Playing},
                                        std::pair{Screen::Settings, Screen::Paused}}) {
    app.screen = screen;
    app.previous = previous;
    run(ui, app, 0.5f);
    EXPECT_EQ(ui.mission_time, mission);
    EXPECT_EQ(ui.verdict_time, verdict);
  }
  EXPECT_GT(ui.clock, clock + 0.9f);
  app.screen = Screen::Settings;
  app.previous = Screen::Title;
  ui.update(app, kDt);
  EXPECT_GT(ui.mission_time, mission) << "settings from the title do not pause";
}

TEST_F(UiClocks, ARestartedRunClearsTheVerdict) {
  ride(Mission::FirstLight);
  app.session.clock = 10;
  ui.update(app, kDt);
  ui.verdict = kVerdictFailure;
  // The mission stays the same, so the run clock falling from 10 to 0 is the only sign of a
  // restart. The same update then counts its own tick, which leaves mission_time at kDt and not at
  // 0.
  app.session.clock = 0;
  ui.update(app, kDt);
  EXPECT_EQ(ui.verdict, kVerdictNone);
  EXPECT_FLOAT_EQ(ui.mission_time, kDt);
}

TEST_F(UiClocks, VerdictFollowsTheMissionPhase) {
  ride(Mission::FirstLight);
  app.session.phase = 1;
  ui.update(app, kDt);
  EXPECT_EQ(ui.verdict, kVerdictNone);
  app.session.phase = 3;
  ui.update(app, kDt);
  EXPECT_EQ(ui.verdict, kVerdictFailure);
  // Phase 4 arrives while the failure from phase 3 still stands, and the first verdict has to
  // hold.
  app.session.phase = 4;
  ui.update(app, kDt);
  EXPECT_EQ(ui.verdict, kVerdictFailure) << "a failure is not overturned by the phase";
}

struct LessonCase {
  const char* name;
  bool story;  // the first story mission instead of free roam
  bool both_used;
  // Seconds from the first update until the card appears and until it goes.
  float shown_after, gone_after;
};

// Takes the parameter interface alone, because UiClocks already brings the Test base and
// TestWithParam would add a second one.
class UiLesson : public UiClocks, public ::testing::WithParamInterface<LessonCase> {};

TEST_P(UiLesson, CardShowsAndGoesOnTime) {
  const LessonCase c = GetParam();
  if (c.story) {
    app::AppEvents events;
    app.start_mission(Mission::CrashSite, events);
    app.session.dialogue.clear();
    app.session.on_foot = false;
  }
  app.screen = Screen::Playing;
  app.session.phase = 1;
  ui.throttle_used = ui.steer_used = c.both_used;
  ui.update(app, kDt);
  // Starts at one tick because an update has already run. The -1 marks "never happened" and fails
  // the checks below, as no expected time is near it. The 20 s cap leaves room for the longest
  // case, 3.6 + 12 = 15.6 s.
  float t = kDt, shown = -1, gone = -1;
  for (; t < 20 && gone < 0; t += kDt) {
    const bool visible = ui.lesson_visible(app);
    if (visible && shown < 0) shown = t;
    if (!visible && shown >= 0) gone = t;
    ui.update(app, kDt);
  }
  EXPECT_NEAR(shown, c.shown_after, 2 * kDt) << c.name;
  EXPECT_NEAR(gone, c.gone_after, 2 * kDt) << c.name;
}

// Cases are named by index, since a test name may not hold the spaces and commas of the case
// names.
INSTANTIATE_TEST_SUITE_P(
    Cases, UiLesson,
    ::testing::Values(LessonCase{"free roam", false, false, 0, 12},
                      LessonCase{"free roam, throttled and steered", false, true, 0, 2.5f},
                      LessonCase{"first story mission", true, false, 3.6f, 3.6f + 12}),
    [](const auto& info) { return std::to_string(info.index); });

// The smaller quotient wins: 3840x1080 gives min(2, 1) = 1, so the extra width becomes more
// virtual canvas, 3840 units, and not larger drawing. 640x360 gives 1/3 on both sides.
TEST(UiScale, TheVirtualCanvasGrowsAlongTheLongerSide) {
  EXPECT_FLOAT_EQ(virtual_scale(1920, 1080), 1);
  EXPECT_FLOAT_EQ(virtual_scale(3840, 1080), 1);  // W 3840
  EXPECT_FLOAT_EQ(virtual_scale(1920, 2160), 1);  // H 2160
  EXPECT_FLOAT_EQ(virtual_scale(640, 360), 1.0f / 3);
  EXPECT_FLOAT_EQ(3840 / virtual_scale(3840, 1080), 3840);
}

TEST_F(UiClocks, EveryScreenDrawsAndAnEmptyTargetDrawsNothing) {
  const frame::View view;
  const std::size_t empty = rec.canvas.commands().size();
  // A zero width and a height below one pixel must both leave the command list untouched.
  ui.draw(rec.canvas, app, view, {0, 1080});
  ui.draw(rec.canvas, app, view, {1920, 0.5f});
  EXPECT_EQ(rec.canvas.commands().size(), empty);
  for (const Screen screen : {Screen::Title, Screen::Chapters, Screen::Hangar, Screen::Settings,
                              Screen::Credits, Screen::Playing, Screen::Paused, Screen::Failed,
                              Screen::Ending}) {
    app.screen = screen;
    const std::size_t before = rec.canvas.commands().size();
    ui.draw(rec.canvas, app, view, {3840, 1080});
    // Playing is the one screen allowed to record nothing here, but it still has to leave the
    // state stack as it found it.
    if (screen != Screen::Playing) {
      EXPECT_GT(rec.canvas.commands().size(), before) << int(screen);
    }
    EXPECT_EQ(rec.canvas.states().size(), 1u) << "the state stack is balanced";
  }
}

// Three menu frames cache three of the four portraits. The fourth, "pip", must then stay out of
// the cache through a riding frame.
TEST_F(UiClocks, PortraitsWarmOnePerMenuFrame) {
  const frame::View view;
  for (int i = 0; i < 3; ++i) ui.draw(rec.canvas, app, view, {640, 360});
  int cached = 0;
  for (const char* key : {"reda", "ottilie", "dune", "pip"}) cached += ui.portraits.is_cached(key);
  EXPECT_EQ(cached, 3);
  app.screen = Screen::Playing;
  ui.draw(rec.canvas, app, view, {640, 360});
  EXPECT_FALSE(ui.portraits.is_cached("pip")) << "no warm-up while riding";
}

}  // namespace
}  // namespace ui_test
}  // namespace ui
