/*
 * Checks the flame tuning menu from the outside: the tests drive it with keys, menu actions,
 * presses, drags and holds, then read the result back through `current`, `panel` and `take_toast`.
 * Where no public call reaches a field, they read or plant it with `with_state`. All of this works
 * on the one process-wide `TUNING`, so the menu tests are built on a fixture that puts it back to
 * its initial state. The saving tests also change the process's working directory and its
 * open-file limit, and must restore both. The riding tests run on an app of their own and look at
 * the bike and the camera.
 */
#include "fx/tuning.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "app/app.h"
#include "common/test_temporaries.h"
#include "common/test_dir.h"
#include "world/test_world.h"

namespace fx::tuning {
namespace tuning_test {
namespace {

// Replaces the whole shared state before and after a test. Without it an open menu, a held
// direction or changed strands would leak into the next test of the same process.
class TuningMenu : public ::testing::Test {
 protected:
  void SetUp() override { with_state([](Tuning& t) { t = {}; }); }
  void TearDown() override { with_state([](Tuning& t) { t = {}; }); }
};

TEST(Rows, SetSnapsAndClampsEachField) {
  struct Case {
    Row row;
    float value;
    float expected;
  };
  // Covers values between steps, beyond both ends, and NaN. With a step of 0.02, 0.345 is 17.25
  // steps and goes to 17, which is 0.34; with 0.05, 2.03 is 40.6 steps and goes to 41, which is
  // 2.05. The half in 41.5 goes up, and NaN gives the row's minimum.
  const std::vector<Case> cases = {
      {Row::StrandLength, 0.345f, 0.34f}, {Row::StrandLength, 5.2f, 5.0f},
      {Row::StrandLength, 0.0f, 0.3f},    {Row::Strands, 0.0f, 1.0f},
      {Row::Strands, 250.0f, 100.0f},     {Row::Strands, 41.5f, 42.0f},
      {Row::Segments, 3.4f, 3.0f},        {Row::Segments, 9.0f, 8.0f},
      {Row::MotionSpeed, 0.0f, 0.1f},     {Row::MotionSpeed, 7.26f, 7.3f},
      {Row::StrandOffset, 2.03f, 2.05f},  {Row::StrandOffset, -1.0f, 0.0f},
      {Row::Stability, 0.334f, 0.33f},    {Row::Stability, NAN, 0.0f},
  };
  const StrandSettings d{};
  for (const Case& c : cases) {
    const StrandSettings s = set(c.row, d, c.value);
    const float got = c.row == Row::Strands    ? static_cast<float>(s.strands)
                      : c.row == Row::Segments ? static_cast<float>(s.segments)
                      : c.row == Row::StrandLength ? s.length
                      : c.row == Row::StrandOffset ? s.offset
                      : c.row == Row::Stability    ? s.stability
                                                   : s.motion;
    EXPECT_NEAR(got, c.expected, 1e-5f) << static_cast<int>(c.row) << " " << c.value;
    // Only the row's own field moves.
    StrandSettings others = s;
    // Setting the same field to 0 on both sides removes the one allowed difference, so the
    // equality below compares the other five fields.
    others = set(c.row, others, 0);
    StrandSettings base = set(c.row, d, 0);
    EXPECT_EQ(others, base);
  }
  // 7 would be a legal number for several value rows, so an action row that wrote to a field would
  // show here.
  EXPECT_EQ(set(Row::Reset, d, 7), d);
  EXPECT_EQ(set(Row::Save, d, 7), d);
}

TEST(Rows, ValueTextAndRatioOfTheDefaults) {
  const StrandSettings d{};
  const std::vector<std::string> texts = {"60", "\u00d73.00", "4.00", "6", "0.75", "\u00d75.00", "", ""};
  // A ratio is (value - min) / (max - min): 60 strands in 1 to 100 give 59/99, and length 3 in 0.3
  // to 5 gives 2.7/4.7. The two action rows give 0.
  const std::vector<float> ratios = {59.0f / 99, 2.7f / 4.7f, 4.0f / 6, 5.0f / 7, 0.75f, 4.9f / 19.9f, 0, 0};
  for (std::size_t i = 0; i < kRows; ++i) {
    const auto row = static_cast<Row>(i);
    EXPECT_EQ(value_text(row, d), texts[i]) << i;
    EXPECT_NEAR(ratio(row, d), ratios[i], 1e-6f) << i;
  }
  EXPECT_EQ(value_text(Row::StrandLength, set(Row::StrandLength, d, 0.3f)), "\u00d70.30");
}

TEST(StrandSettings, ClampedSnapsToStepsAndRanges) {
  struct Case {
    StrandSettings given;
    StrandSettings expected;
  };
  // The braces follow the field order of the struct, with segments second, which is not the screen
  // order of the rows. `SIZE_MAX` and 1e30 check that huge input ends at the maximum instead of
  // wrapping, and NaN ends at the minimum.
  const std::vector<Case> cases = {
      {{0, 0, 0.0f, -1.0f, -0.5f, 0.0f}, {1, 1, 0.3f, 0.0f, 0.0f, 0.1f}},
      {{1000, 9, 9.0f, 7.0f, 1.5f, 25.0f}, {100, 8, 5.0f, 6.0f, 1.0f, 20.0f}},
      {{SIZE_MAX, SIZE_MAX, 1e30f, 1e30f, 1e30f, 1e30f}, {100, 8, 5.0f, 6.0f, 1.0f, 20.0f}},
      {{42, 3, NAN, NAN, NAN, NAN}, {42, 3, 0.3f, 0.0f, 0.0f, 0.1f}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(StrandSettings::clamped(c.given), c.expected);
  }
  // Values between steps go to the nearest step.
  const StrandSettings s = StrandSettings::clamped({60, 6, 1.011f, 2.03f, 0.334f, 3.04f});
  EXPECT_NEAR(s.length, 1.02f, 1e-5f);
  EXPECT_NEAR(s.offset, 2.05f, 1e-5f);
  EXPECT_NEAR(s.stability, 0.33f, 1e-5f);
  EXPECT_NEAR(s.motion, 3.0f, 1e-5f);
  // The defaults stay (within f32 rounding of their steps).
  const StrandSettings d = StrandSettings::clamped({});
  EXPECT_EQ(d.strands, 60u);
  EXPECT_EQ(d.segments, 6u);
  EXPECT_NEAR(d.length, 3.0f, 1e-5f);
  EXPECT_NEAR(d.offset, 4.0f, 1e-5f);
  EXPECT_NEAR(d.stability, 0.75f, 1e-5f);
  EXPECT_NEAR(d.motion, 5.0f, 1e-5f);
}

TEST_F(TuningMenu, PanelOnlyWhileOpen) {
  EXPECT_FALSE(panel());
  toggle();  // not enabled: nothing
  EXPECT_FALSE(is_open());
  enable();
  // `enable` opens the menu as well, so a panel exists without a toggle.
  ASSERT_TRUE(panel());
  EXPECT_EQ(panel()->selected, Row::Strands);
  toggle();
  EXPECT_FALSE(panel());
  toggle();
  EXPECT_TRUE(is_open());
  close();
  EXPECT_FALSE(is_open());
  // Closing hides the panel but leaves the menu enabled, so a later toggle can open it again.
  EXPECT_TRUE(enabled());
}

TEST_F(TuningMenu, PressSelectsAndDragsFollowTheRow) {
  press(Row::Stability, 0.5f);  // closed: ignored
  EXPECT_EQ(current(), StrandSettings{});
  enable();
  // The toast is planted so that its clearing by the press can be seen.
  with_state([](Tuning& t) { t.toast = "Saved"; });
  press(Row::Stability, 0.5f);
  EXPECT_TRUE(dragging());
  EXPECT_EQ(panel()->selected, Row::Stability);
  EXPECT_NEAR(current().stability, 0.5f, 1e-6f);
  EXPECT_EQ(panel()->toast, "");
  with_state([](Tuning& t) { t.toast = "Saved"; });
  // Fractions beyond 0 to 1 happen when the mouse leaves the bar; they must stop at the ends of
  // the range.
  drag(2.0f);
  EXPECT_NEAR(current().stability, 1.0f, 1e-6f);
  drag(-1.0f);
  EXPECT_NEAR(current().stability, 0.0f, 1e-6f);
  EXPECT_EQ(panel()->toast, "Saved");  // drags keep the toast
  // A press on another row takes over the drag without a release between, so the next `drag` moves
  // the strands and no longer the stability.
  press(Row::Strands, 1.0f);
  EXPECT_EQ(current().strands, 100u);
  drag(0.0f);
  EXPECT_EQ(current().strands, 1u);
  release();
  // After the release this would set 100 strands if the row were still held.
  drag(1.0f);
  EXPECT_EQ(current().strands, 1u);
  // An action row is selected and acts, without a drag.
  press(Row::Reset, 0.5f);
  EXPECT_FALSE(dragging());
  EXPECT_EQ(panel()->selected, Row::Reset);
  EXPECT_EQ(current(), StrandSettings{});
  EXPECT_EQ(panel()->toast, "Defaults restored");
}

TEST_F(TuningMenu, CloseOrToggleEndsADrag) {
  for (const bool by_toggle : {false, true}) {
    // gtest calls `SetUp` once per test, not per loop pass, so the second pass resets the state by
    // hand.
    SetUp();
    enable();
    press(Row::Segments, 0.0f);
    if (by_toggle) {
      toggle();
    } else {
      close();
    }
    // Segments stand at 1 from the press. A drag that survived the closing would take them to 8
    // here.
    drag(1.0f);
    EXPECT_EQ(current().segments, 1u);
    EXPECT_FALSE(dragging());
  }
}

TEST_F(TuningMenu, ConfigureStoresTheClampedSettings) {
  configure({500, 0, 0.345f, 4.0f, 0.75f, 5.0f});
  const StrandSettings s = current();
  EXPECT_EQ(s.strands, 100u);
  EXPECT_EQ(s.segments, 1u);
  EXPECT_NEAR(s.length, 0.34f, 1e-6f);
}

TEST_F(TuningMenu, NavigateMovesTheSelectionAndStepsTheValues) {
  using app::MenuAction;
  navigate(MenuAction::Next);  // closed: ignored
  EXPECT_EQ(with_state([](Tuning& t) { return t.selected; }), Row::Strands);
  enable();
  // The selection stops at the first row and does not wrap round to Save.
  navigate(MenuAction::Previous);
  EXPECT_EQ(panel()->selected, Row::Strands);
  with_state([](Tuning& t) { t.toast = "Saved"; });
  navigate(MenuAction::Right);
  EXPECT_EQ(current().strands, 61u);
  EXPECT_EQ(panel()->toast, "");
  navigate(MenuAction::Next);
  with_state([](Tuning& t) { t.coarse = true; });
  navigate(MenuAction::Left);
  // Shift makes one Left worth five steps: 3.00 - 5 x 0.02 = 2.90.
  EXPECT_NEAR(current().length, 2.9f, 1e-5f);  // five steps of 0.02
  with_state([](Tuning& t) { t.coarse = false; });
  // Ten moves are more than the rows left below, which shows that the selection stops at Save.
  for (int i = 0; i < 10; ++i) navigate(MenuAction::Next);
  EXPECT_EQ(panel()->selected, Row::Save);
  // Left and right do nothing on an action row; the toast stays.
  with_state([](Tuning& t) { t.toast = "Saved"; });
  navigate(MenuAction::Previous);
  navigate(MenuAction::Right);
  EXPECT_EQ(panel()->toast, "Saved");
  navigate(MenuAction::Confirm);  // Reset
  EXPECT_EQ(current(), StrandSettings{});
  EXPECT_EQ(panel()->toast, "Defaults restored");
  EXPECT_FALSE(take_toast());  // Reset leaves the notice alone
}

TEST_F(TuningMenu, KeysAreTakenOnlyByAnEnabledMenu) {
  // 3 differs from the default 60, so a reset by a key that should be ignored would be noticed.
  with_state([](Tuning& t) { t.settings.strands = 3; });
  for (const Key key : {Key::F3, Key::ShiftLeft, Key::Digit0, Key::F8}) {
    EXPECT_FALSE(handle_key(key, true));
  }
  EXPECT_FALSE(is_open());
  EXPECT_FALSE(with_state([](Tuning& t) { return t.coarse; }));
  EXPECT_EQ(current().strands, 3u);

  enable();
  // Shift is never taken, but sets the coarse flag open or closed.
  for (const bool open : {true, false}) {
    // The flag is written directly, so both states are tested without going through F3. The last
    // pass leaves the menu closed, which the checks after the loop rely on.
    with_state([&](Tuning& t) { t.open = open; });
    for (const Key shift : {Key::ShiftLeft, Key::ShiftRight}) {
      EXPECT_FALSE(handle_key(shift, true));
      EXPECT_TRUE(with_state([](Tuning& t) { return t.coarse; }));
      EXPECT_FALSE(handle_key(shift, false));
      EXPECT_FALSE(with_state([](Tuning& t) { return t.coarse; }));
    }
  }
  // Closed, 0 is the game's.
  EXPECT_FALSE(handle_key(Key::Digit0, true));
  EXPECT_EQ(current().strands, 3u);
  // F3 toggles on the press; both edges are taken.
  EXPECT_TRUE(handle_key(Key::F3, true));
  EXPECT_TRUE(is_open());
  EXPECT_TRUE(handle_key(Key::F3, false));
  EXPECT_TRUE(is_open());
  EXPECT_FALSE(handle_key(Key::Other, true));
  for (const Key zero : {Key::Digit0, Key::Numpad0}) {
    with_state([](Tuning& t) { t.settings.strands = 3; });
    // The release of 0 is neither taken nor acted on, unlike that of F3, which is taken without
    // effect.
    EXPECT_FALSE(handle_key(zero, false));
    EXPECT_EQ(current().strands, 3u);
    EXPECT_TRUE(handle_key(zero, true));
    EXPECT_EQ(current(), StrandSettings{});
  }
}

TEST_F(TuningMenu, HeldDirectionsRepeatAfterADelayAndSpeedUp) {
  constexpr float dt = 1.0f / 60;
  enable();
  with_state([](Tuning& t) { t.settings.strands = 1; });
  // The first single step comes from navigate; hold alone waits 0.35 s.
  float held = 0;
  // The first call in a new direction only starts the count at zero, so its `dt` is not added to
  // `held`.
  hold(1, dt);
  for (; held < 0.3f; held += dt) hold(1, dt);
  EXPECT_EQ(current().strands, 1u);
  // Half a tick is taken off the bound so that rounding in the summed `held` cannot add or drop a
  // tick around 2.0 s.
  for (; held < 2.0f - dt / 2; held += dt) hold(1, dt);
  EXPECT_EQ(current().strands, 100u);
  // Back at 1, the hold goes on.
  const auto [before, fraction, time] = with_state([](Tuning& t) {
    // Only the strands go back. The time and the carried fraction stay, so the next call continues
    // at full speed, the 0.35 s wait and the 1.5 s of speeding up being over.
    t.settings.strands = 1;
    return std::tuple{t.settings.strands, t.hold_fraction, t.hold_time};
  });
  EXPECT_NEAR(time, 2.0f, 1e-3f);
  // 99 steps x 1.2 of the range per second.
  hold(1, 0.25f);
  // 0.25 s at 118.8 steps per second is 29.7 steps, plus the fraction carried so far. Whole steps
  // are applied and the rest is kept for the next tick, so no time is lost to rounding.
  const float acc = 0.25f * 118.8f + fraction;
  EXPECT_EQ(current().strands - before, static_cast<std::size_t>(std::floor(acc)));
  EXPECT_NEAR(with_state([](Tuning& t) { return t.hold_fraction; }), acc - std::floor(acc), 1e-3f);

  // Another direction starts the wait again; so does a closed menu.
  const std::size_t now = current().strands;
  // The two calls add up to 0.34 s, just short of the 0.35 s wait, so nothing may move yet.
  hold(-1, 0.3f);
  hold(-1, 0.04f);
  EXPECT_EQ(current().strands, now);
  close();
  for (int i = 0; i < 200; ++i) hold(-1, dt);
  EXPECT_EQ(current().strands, now);
  EXPECT_EQ(with_state([](Tuning& t) { return t.held_direction; }), 0);
}

TEST_F(TuningMenu, HoldingCoarseOnAnActionRowOrAtTheEndChangesNothingElse) {
  enable();
  with_state([](Tuning& t) {
    t.selected = Row::Save;
    t.toast = "Saved";
  });
  // Four seconds are well past the wait. Holding a direction on Save must not run the action, nor
  // clear the toast as a value step does.
  for (int i = 0; i < 240; ++i) hold(1, 1.0f / 60);
  EXPECT_EQ(current(), StrandSettings{});
  EXPECT_EQ(panel()->toast, "Saved");
  with_state([](Tuning& t) {
    t.selected = Row::Stability;
    t.coarse = true;
  });
  // This call sets the direction going; the next one then brings a step count far beyond the
  // range, which must end at 1.0 without overflow.
  hold(1, 0.1f);
  hold(1, 1e9f);  // a huge tick runs to the end of the range and stops
  EXPECT_NEAR(current().stability, 1.0f, 1e-6f);
}

// A fresh scratch folder that is the working directory while the test runs.
class Saving : public TuningMenu {
 protected:
  // The base reset comes first, since it would undo `enable`. The old folder has to be read before
  // the switch, as `current_path` holds for the whole process.
  void SetUp() override {
    TuningMenu::SetUp();
    dir_ = scratch_.path();
    old_ = std::filesystem::current_path();
    std::filesystem::current_path(dir_);
    enable();
  }
  void TearDown() override {
    std::filesystem::current_path(old_);
    TuningMenu::TearDown();
  }
  // Read as binary, so the line end is compared byte for byte.
  static std::string text(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }
  // The order of a directory listing is unspecified, so comparing this vector is sound for a
  // single name; tests with more names compare sets.
  std::vector<std::string> names() const {
    std::vector<std::string> out;
    for (const auto& e : std::filesystem::directory_iterator(dir_)) out.push_back(e.path().filename());
    return out;
  }
  common::testing::TestDir scratch_{"dovr-flame"};
  std::filesystem::path dir_, old_;
};

// The options come in the order of the menu rows, length and offset before segments, and the
// fractional values have two decimals.
constexpr const char* kDefaultsLine =
    "--strands 60 --strand-length 3.00 --strand-offset 4.00 --strand-segments 6 "
    "--strand-stability 0.75 --strand-motion 5.00\n";

TEST_F(Saving, F8WritesTheDefaultsLineAndPrintsIt) {
  ::testing::internal::CaptureStdout();
  EXPECT_TRUE(handle_key(Key::F8, true));
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), kDefaultsLine);
  EXPECT_EQ(text("flame-strands.txt"), kDefaultsLine);
  EXPECT_EQ(names(), std::vector<std::string>{"flame-strands.txt"});
  EXPECT_EQ(panel()->toast, "Saved flame-strands.txt");
  EXPECT_EQ(take_toast(), "Flame values saved to " + (dir_ / "flame-strands.txt").string());
  EXPECT_FALSE(take_toast());
}

TEST_F(Saving, ConfiguredValuesAreSavedSnappedAndClampedOverTheOldFile) {
  // The old line is longer than the new one, so a save that overwrote without cutting the file
  // would leave a tail behind.
  std::ofstream("flame-strands.txt") << "--strands 2 and a much longer old line than the new one\n";
  // The values become 100, 1, 0.34, 2.05, 1.00 and 0.10, in field order; the line below lists them
  // in option order.
  configure({250, 0, 0.345f, 2.03f, 1.5f, 0.0f});
  ::testing::internal::CaptureStdout();
  press(Row::Save, 0.5f);
  const std::string line =
      "--strands 100 --strand-length 0.34 --strand-offset 2.05 --strand-segments 1 "
      "--strand-stability 1.00 --strand-motion 0.10\n";
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), line);
  EXPECT_EQ(text("flame-strands.txt"), line);
  EXPECT_FALSE(dragging());
}

TEST_F(Saving, AFailedSaveKeepsTheOldFileWholeAndSaysWhy) {
  // The temporary file cannot be made: no file may be opened.
  std::ofstream("flame-strands.txt") << "old\n";
  // And a folder in the file's place, so the rename fails.
  const std::filesystem::path other = dir_ / "other";
  // The folder has content, so a rename cannot replace it with a file.
  std::filesystem::create_directories(other / "flame-strands.txt" / "keep");
  for (const std::filesystem::path& folder : {dir_, other}) {
    std::filesystem::current_path(folder);
    with_state([](Tuning& t) { t.toast.clear(); });
    ::testing::internal::CaptureStdout();
    navigate(app::MenuAction::Previous);
    with_state([](Tuning& t) { t.selected = Row::Save; });
    rlimit old_limit{};
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &old_limit), 0);
    if (folder == dir_) {
      // `dup` returns the lowest free descriptor number. With the limit set to that number a new
      // open fails, while descriptors already open keep working.
      const int lowest_free = ::dup(0);
      ::close(lowest_free);
      rlimit none = old_limit;
      none.rlim_cur = static_cast<rlim_t>(lowest_free);
      ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &none), 0);
    }
    navigate(app::MenuAction::Confirm);
    // The limit is restored before the captured output is read back, since that needs files again.
    setrlimit(RLIMIT_NOFILE, &old_limit);
    // The line is printed even when the file cannot be written, so the values are not lost.
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), kDefaultsLine);
    EXPECT_EQ(panel()->toast, "Saving failed");
    const std::optional<std::string> notice = take_toast();
    ASSERT_TRUE(notice);
    const std::string start = "Saving " + (folder / "flame-strands.txt").string() + " failed: ";
    EXPECT_EQ(notice->substr(0, start.size()), start) << *notice;
    // Something must follow the prefix: the reason for the failure.
    EXPECT_GT(notice->size(), start.size());
    EXPECT_EQ(current(), StrandSettings{});
  }
  EXPECT_EQ(text(dir_ / "flame-strands.txt"), "old\n");
  EXPECT_TRUE(std::filesystem::is_directory(other / "flame-strands.txt" / "keep"));
  // No temporary left in either folder.
  EXPECT_EQ(common::testing::names_in(dir_), (std::set<std::string>{"flame-strands.txt", "other"}));
  EXPECT_EQ(common::testing::names_in(other), std::set<std::string>{"flame-strands.txt"});
}

class Riding : public TuningMenu {
 protected:
  app::App app_ = app::App::create(app::Save::defaults(), std::nullopt, world::built_for_tests().clone());
};

TEST_F(Riding, TheRideStartsAlongTheNorthRoadAtFullSpeed) {
  stage_ride(app_);
  const world::roads::Road road = app_.session.world.road(world::RoadId::North);
  EXPECT_EQ(app_.screen, app::Screen::Playing);
  // The bike is put at 400 m and then driven for 120 ticks, so it must be further along by now.
  EXPECT_GT(road.nearest(app_.session.bike.position).station, 400.0f);
  EXPECT_EQ(app_.session.bike.heat, 0.0f);
}

TEST_F(Riding, NearTheRoadsEndTheBikeGoesBackTo400Metres) {
  stage_ride(app_);
  const world::roads::Road road = app_.session.world.road(world::RoadId::North);
  // Keeps both points measured back from the end, at 700 m and 590 m, on the road.
  ASSERT_GT(road.length(), 1000.0f);
  const auto start = road.point_at(400.0f);
  app::Bike& bike = app_.session.bike;

  // Far from the end and closed: only the heat and the speed change.
  const auto middle = road.point_at(road.length() - 700.0f);
  // 700 m from the end is outside the 600 m zone. The offset of 3 and the heading 1.0 make it
  // visible if the bike were put back onto the road.
  bike.position = middle.position + vector::Vector{0, 3, 0};
  bike.heading = 1.0f;
  bike.speed = 100;
  bike.heat = 0.9f;
  keep_riding(app_);
  EXPECT_EQ(bike.speed, 250.0f);
  EXPECT_EQ(bike.heat, 0.0f);
  EXPECT_EQ(bike.position, middle.position + vector::Vector(0, 3, 0));
  EXPECT_EQ(bike.heading, 1.0f);
  // 250 is a floor, not a fixed speed: a faster bike keeps its 300.
  bike.speed = 300;
  keep_riding(app_);
  EXPECT_EQ(bike.speed, 300.0f);

  // Open: the bike is put onto the road, facing along it.
  enable();
  keep_riding(app_);
  // Taken from the offset position the bike had before the call, since that is what it was moved
  // from.
  const auto q = road.nearest(middle.position + vector::Vector{0, 3, 0});
  EXPECT_EQ(bike.position, q.position);
  EXPECT_FLOAT_EQ(bike.heading, std::atan2(q.direction.y, q.direction.x));

  // Within 600 m of the end: back at 400 m in the same tick.
  bike.position = road.point_at(road.length() - 590.0f).position;
  // A yaw unlike the road's direction, so the check below shows that the camera is turned together
  // with the bike.
  app_.session.camera.yaw = 0.3f;
  keep_riding(app_);
  EXPECT_EQ(bike.position, start.position);
  const float heading = std::atan2(start.direction.y, start.direction.x);
  EXPECT_FLOAT_EQ(bike.heading, heading);
  EXPECT_FLOAT_EQ(app_.session.camera.yaw, heading);
}

}  // namespace
}  // namespace tuning_test
}  // namespace fx::tuning
