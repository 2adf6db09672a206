/*
 * Drives the menus mostly through whole ticks and select, then compares the emitted events as
 * short texts, along with the screen, the cursor and the save. Helpers build an app on a copy of
 * the test world and can place it on any screen without playing up to it. Some tests call confirm,
 * back, adjust or enter directly to reach states that the lists don't offer. Tests on the
 * MenuSaveFile fixture give the app a real file and read it back, which shows that a change was
 * stored and not only held in memory.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <limits>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "app/app.h"
#include "common/test_dir.h"
#include "world/story.h"
#include "world/test_world.h"

namespace menu_test {

namespace {

namespace fs = std::filesystem;
namespace ev = app::app_event;
using app::App;
using app::AppEvents;
using app::Item;
using app::ItemKind;
using app::MenuAction;
using app::Save;
using app::Screen;
using story::Mission;

constexpr float kDt = app::kTickSeconds;
// Stands in for a damaged volume; it compares unequal to itself, so the tests look at it with
// isnan.
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

App make_app(Save save = {}, std::optional<fs::path> path = std::nullopt) {
  // The test world is cloned for each app, so one test's app can't alter the world that the next
  // one starts from.
  return App::create(std::move(save), std::move(path), world::built_for_tests().clone());
}

// A save with the given missions completed, in order.
Save with_done(std::initializer_list<Mission> missions) {
  Save s;
  // The missions go in one at a time in the order given, so the save passes through the same
  // states as in play; which missions are open afterwards depends on this.
  for (Mission m : missions) s.complete(m);
  return s;
}

const char* screen_name(Screen s) {
  switch (s) {
    case Screen::Title: return "Title";
    case Screen::Chapters: return "Chapters";
    case Screen::Hangar: return "Hangar";
    case Screen::Settings: return "Settings";
    case Screen::Credits: return "Credits";
    case Screen::Playing: return "Playing";
    case Screen::Paused: return "Paused";
    case Screen::Failed: return "Failed";
    case Screen::Ending: return "Ending";
  }
  // Reached only by a value outside the enumeration; a new screen needs its own case above or its
  // events will read "?".
  return "?";
}

// The events as short texts, so that failures read well.
std::vector<std::string> names(const AppEvents& events) {
  std::vector<std::string> out;
  for (const app::AppEvent& e : events) {
    // An event holds one alternative, so at most one of the tests below sets the text. A kind
    // without a branch here stays an empty string, which shows up as a mismatch in the expected
    // list.
    std::string n;
    if (std::holds_alternative<ev::Session>(e)) n = "Session";
    if (std::holds_alternative<ev::CursorMoved>(e)) n = "CursorMoved";
    if (std::holds_alternative<ev::Confirmed>(e)) n = "Confirmed";
    if (std::holds_alternative<ev::Back>(e)) n = "Back";
    if (const auto* s = std::get_if<ev::ScreenEntered>(&e)) {
      n = std::string("ScreenEntered(") + screen_name(s->screen) + ")";
    }
    if (const auto* m = std::get_if<ev::MissionStarted>(&e)) {
      n = "MissionStarted(" + std::string(story::name(m->mission)) + ")";
    }
    if (std::holds_alternative<ev::MissionDone>(e)) n = "MissionDone";
    if (std::holds_alternative<ev::MissionFailed>(e)) n = "MissionFailed";
    if (std::holds_alternative<ev::StoryFinished>(e)) n = "StoryFinished";
    if (std::holds_alternative<ev::VolumeChanged>(e)) n = "VolumeChanged";
    if (const auto* f = std::get_if<ev::FullscreenChanged>(&e)) {
      n = std::string("FullscreenChanged(") + (f->fullscreen ? "true" : "false") + ")";
    }
    if (const auto* r = std::get_if<ev::RiderChosen>(&e)) n = "RiderChosen(" + r->key + ")";
    if (const auto* r = std::get_if<ev::ImportRider>(&e)) {
      n = "ImportRider(" + r->file.string() + ", " + r->key + ")";
    }
    if (const auto* r = std::get_if<ev::GenerateRider>(&e)) {
      n = "GenerateRider(" + r->image.string() + ", " + r->key + ")";
    }
    if (std::holds_alternative<ev::Quit>(e)) n = "Quit";
    out.push_back(n);
  }
  return out;
}

std::vector<std::string> labels(const App& a) {
  std::vector<std::string> out;
  for (const Item& i : a.items()) out.push_back(i.label(a));
  return out;
}

AppEvents tick(App& a, std::vector<MenuAction> actions) {
  // A full update with neutral riding input, so these tests also cover how the app hands actions
  // on to the menus. The actions are worked off in order within the one tick.
  return a.update(actions, app::RideInput::neutral(), kDt);
}

// A menu screen entered directly, as the menus would leave it.
void show(App& a, Screen s, Screen previous = Screen::Title) {
  // The fields are set by hand, without a screen change, so no event is emitted and the rest of
  // the app stays as it was. Tests that need a running mission must set it up themselves.
  a.screen = s;
  a.previous = previous;
  a.cursor = 0;
}

std::size_t position_of(const App& a, Item item) {
  const std::vector<Item> list = a.items();
  for (std::size_t i = 0; i < list.size(); ++i) {
    if (list[i] == item) return i;
  }
  // The failure is recorded, yet the test runs on with position 0, so later checks in the same
  // test may fail as a result.
  ADD_FAILURE() << "item not listed";
  return 0;
}

// A fresh folder with the path of a save file in it, removed after the test.
class MenuSaveFile : public testing::Test {
 protected:
  void SetUp() override { dir_ = scratch_.path(); }
  fs::path file() const { return dir_ / "save.txt"; }
  Save stored() const {
    // Without this check, a store that never happened could go unnoticed if the loaded save
    // happened to match the expected values.
    EXPECT_TRUE(fs::exists(file()));
    return Save::load_from(file());
  }

  common::testing::TestDir scratch_{"dovr-menu"};
  fs::path dir_;
};

// ---------------------------------------------------------------------------------------
// Items and labels

TEST(Menu, ItemsCompareByKindAndPayload) {
  EXPECT_EQ(Item::chapter(3), Item::chapter(3));
  EXPECT_NE(Item::chapter(3), Item::chapter(4));
  // The same number under different kinds must differ; select would otherwise confirm a rider in
  // place of a chapter.
  EXPECT_NE(Item::chapter(0), Item::rider(0));
  EXPECT_NE(Item::form_row(1), Item::form_row(2));
  EXPECT_EQ(Item(ItemKind::Back), Item(ItemKind::Back));
  // The two ends of the numbering are pinned. Adding a kind in the middle moves Back off 25 and
  // fails here.
  EXPECT_EQ(Item(ItemKind::Back).tag(), 25);
  EXPECT_EQ(Item(ItemKind::Continue).tag(), 0);
}

TEST(Menu, TitleWithNothingDoneStartsWithNewGame) {
  // With Crash Site not done there is no Continue, so the cursor's start at 0 falls on New Game.
  const App a = make_app();
  EXPECT_EQ(a.screen, Screen::Title);
  EXPECT_EQ(labels(a), (std::vector<std::string>{"New Game", "Chapters", "Free Roam", "Hangar",
                                                 "Settings", "Credits", "Quit"}));
  EXPECT_EQ(a.focused(), Item(ItemKind::NewGame));
}

TEST(Menu, TitleOffersContinueOnceCrashSiteIsDone) {
  const App a = make_app(with_done({Mission::CrashSite}));
  const std::vector<Item> items = a.items();
  // The seven fixed entries and Continue. The assert stops the test before items is indexed below.
  ASSERT_EQ(items.size(), 8u);
  EXPECT_EQ(items[0], Item(ItemKind::Continue));
  EXPECT_EQ(items[1], Item(ItemKind::NewGame));
  EXPECT_EQ(items[0].label(a), "Continue: Last Pump");
}

TEST(Menu, ContinueIsGoneOnceLastBeaconIsDone) {
  Save s;
  // Progress is given by the count alone, with the done list left empty; the twelve missions still
  // count as done.
  s.completed = 12;
  const App a = make_app(s);
  EXPECT_EQ(a.items().front(), Item(ItemKind::NewGame));
  // Without an open mission the label has no title.
  EXPECT_EQ(Item(ItemKind::Continue).label(a), "Continue");
}

TEST(Menu, ContinueStartsTheFirstOpenMission) {
  App a = make_app(with_done({Mission::CrashSite}));
  // Continue is at the cursor's starting position 0, so a single Confirm reaches it. The screen
  // change is reported before the start of the mission.
  const AppEvents events = tick(a, {MenuAction::Confirm});
  EXPECT_EQ(names(events), (std::vector<std::string>{"Confirmed", "ScreenEntered(Playing)",
                                                     "MissionStarted(LastPump)"}));
  EXPECT_EQ(a.screen, Screen::Playing);
  EXPECT_TRUE(a.mission_session);
  ASSERT_TRUE(a.session.run.has_value());
  EXPECT_EQ(a.session.run->mission, Mission::LastPump);
}

TEST(Menu, ConfirmingContinueWithNothingOpenOnlyConfirms) {
  Save s;
  s.completed = 12;
  App a = make_app(s);
  AppEvents events;
  // confirm is called directly because the title no longer lists Continue, and select would return
  // before reaching it.
  a.confirm(ItemKind::Continue, events);
  EXPECT_EQ(names(events), std::vector<std::string>{"Confirmed"});
  EXPECT_EQ(a.screen, Screen::Title);
}

TEST(Menu, ChapterLabels) {
  const App a = make_app();
  EXPECT_EQ(Item::chapter(0).label(a), "01  Crash Site");
  EXPECT_EQ(Item::chapter(9).label(a), "10  Den of Jackals");
  EXPECT_EQ(Item::chapter(11).label(a), "12  Last Beacon");
  // Twelve missions have the indices 0 to 11, so 12 is the first one out of range and gives an
  // empty label.
  EXPECT_EQ(Item::chapter(12).label(a), "");
}

TEST(Menu, FixedLabels) {
  App a = make_app();
  EXPECT_EQ(Item(ItemKind::Import).label(a), "Import Viggle character");
  EXPECT_EQ(Item(ItemKind::Generate).label(a), "Generate with Viggle  (30 credits)");
  EXPECT_EQ(Item(ItemKind::Resume).label(a), "Resume");
  EXPECT_EQ(Item(ItemKind::Restart).label(a), "Restart mission");
  EXPECT_EQ(Item(ItemKind::QuitToTitle).label(a), "Quit to title");
  EXPECT_EQ(Item(ItemKind::RideToNext).label(a), "Ride to next mission");
  EXPECT_EQ(Item(ItemKind::Retry).label(a), "Retry");
  EXPECT_EQ(Item(ItemKind::Back).label(a), "Back");
  EXPECT_EQ(Item::rider(0).label(a), "reda");
  // Only one rider is present by default, so index 1 is already past the list.
  EXPECT_EQ(Item::rider(1).label(a), "");
  EXPECT_EQ(Item(ItemKind::Marker).label(a), "");  // no marker
}

TEST(Menu, DefaultSettingsLabels) {
  App a = make_app();
  show(a, Screen::Settings);
  EXPECT_EQ(labels(a),
            (std::vector<std::string>{"Master volume  80%", "Music  70%", "Effects  90%",
                                      "Fullscreen  off", "Invert camera X  off",
                                      "Invert camera Y  off", "Back"}));
  a.save.fullscreen = true;
  a.save.invert_camera_y = true;
  a.save.music = 0.456f;
  EXPECT_EQ(Item(ItemKind::Fullscreen).label(a), "Fullscreen  on");
  EXPECT_EQ(Item(ItemKind::InvertY).label(a), "Invert camera Y  on");
  // 0.456 is 45.6 per cent; the label rounds to the nearest whole number and doesn't cut off.
  EXPECT_EQ(Item(ItemKind::Music).label(a), "Music  46%");
}

TEST(Menu, MarkerLabelNamesTheMissionAndTheOpenCount) {
  App a = make_app(with_done({Mission::CrashSite, Mission::LastPump}));
  // The marker is set by hand to the last of the three open missions, which shows that the label
  // takes its title from the marker and not from the first open one. The count includes the marked
  // mission.
  a.marker = Mission::TheGap;
  // First Light, Jackal Tail and The Gap are open.
  EXPECT_EQ(Item(ItemKind::Marker).label(a), "Marker: The Gap  (3 open)");
}

TEST(Menu, HangarListAndRowLabels) {
  App a = make_app();
  a.riders = {"reda", "kit"};
  a.form.name = "Zed";
  show(a, Screen::Hangar);
  // Rows 0, 1 and 2 are the file, the picture and the name. Import sits right after the file row
  // and Generate after the other two, so each button follows the rows it uses.
  EXPECT_EQ(a.items(),
            (std::vector<Item>{Item::rider(0), Item::rider(1), Item::form_row(0),
                               ItemKind::Import, Item::form_row(1), Item::form_row(2),
                               ItemKind::Generate, ItemKind::Back}));
  // The first check ties the label to the form's own text for the same clock; the next one pins
  // that text.
  EXPECT_EQ(Item::form_row(2).label(a), a.form.row_label(2, a.clock));
  EXPECT_EQ(Item::form_row(2).label(a), "Name: Zed");
  EXPECT_EQ(Item::form_row(0).label(a), "File: ");
}

TEST(Menu, OtherScreenLists) {
  App a = make_app();
  show(a, Screen::Credits);
  EXPECT_EQ(a.items(), std::vector<Item>{ItemKind::Back});
  show(a, Screen::Ending);
  EXPECT_EQ(a.items(), std::vector<Item>{ItemKind::Back});
  show(a, Screen::Failed);
  EXPECT_EQ(a.items(), (std::vector<Item>{ItemKind::Retry, ItemKind::QuitToTitle}));
  show(a, Screen::Playing);
  // With no entries, even cursor 0 is past the end, so nothing is focused.
  EXPECT_TRUE(a.items().empty());
  EXPECT_EQ(a.focused(), std::nullopt);
}

TEST(Menu, PausedListFollowsMarkerRunAndMissionSession) {
  App a = make_app(with_done({Mission::CrashSite, Mission::LastPump}));
  show(a, Screen::Paused, Screen::Playing);
  // Three states decide the list: the marker, the travel and the mission session. The test starts
  // with all three off and then changes them step by step, so each added or dropped entry has one
  // cause.
  a.mission_session = false;
  EXPECT_EQ(a.items(), (std::vector<Item>{ItemKind::Resume, ItemKind::Settings,
                                          ItemKind::QuitToTitle}));
  // A marker with three open missions: the marker choice and the ride.
  a.marker = Mission::FirstLight;
  EXPECT_EQ(a.items(),
            (std::vector<Item>{ItemKind::Resume, ItemKind::Marker, ItemKind::RideToNext,
                               ItemKind::Settings, ItemKind::QuitToTitle}));
  // Travelling: neither.
  a.travel = app::FastTravel{};
  EXPECT_EQ(a.items(), (std::vector<Item>{ItemKind::Resume, ItemKind::Settings,
                                          ItemKind::QuitToTitle}));
  a.travel.reset();
  // Only the session flag is set and no mission run is started. Restart therefore appears beside
  // the marker entries, which a running mission would hide.
  a.mission_session = true;
  EXPECT_EQ(a.items(), (std::vector<Item>{ItemKind::Resume, ItemKind::Marker,
                                          ItemKind::RideToNext, ItemKind::Restart,
                                          ItemKind::Settings, ItemKind::QuitToTitle}));
}

TEST(Menu, PausedListWithOneOpenMissionHasNoMarkerChoice) {
  Save s;
  // Eleven done leaves one open mission, so the list keeps the ride but drops the choice of
  // marker.
  s.completed = 11;  // only Last Beacon is open
  App a = make_app(s);
  show(a, Screen::Paused, Screen::Playing);
  a.marker = Mission::LastBeacon;
  EXPECT_EQ(a.items(), (std::vector<Item>{ItemKind::Resume, ItemKind::RideToNext,
                                          ItemKind::Settings, ItemKind::QuitToTitle}));
}

TEST(Menu, FocusedIsNoneWithTheCursorPastTheList) {
  App a = make_app();
  // The title has seven entries here: 6 is the last position and 7 the first one past it.
  a.cursor = 6;
  EXPECT_EQ(a.focused(), Item(ItemKind::Quit));
  a.cursor = 7;
  EXPECT_EQ(a.focused(), std::nullopt);
}

// ---------------------------------------------------------------------------------------
// Cursor

TEST(Menu, CursorWrapsBothWays) {
  App a = make_app();
  // From 0 a step up gives (0 + 7 - 1) % 7 = 6, the last entry, and the step down leads back to 0.
  EXPECT_EQ(names(tick(a, {MenuAction::Previous})), std::vector<std::string>{"CursorMoved"});
  EXPECT_EQ(a.cursor, 6u);
  EXPECT_EQ(a.focused(), Item(ItemKind::Quit));
  EXPECT_EQ(names(tick(a, {MenuAction::Next})), std::vector<std::string>{"CursorMoved"});
  EXPECT_EQ(a.cursor, 0u);
  EXPECT_EQ(names(tick(a, {MenuAction::Next, MenuAction::Next})),
            (std::vector<std::string>{"CursorMoved", "CursorMoved"}));
  EXPECT_EQ(a.cursor, 2u);
}

TEST(Menu, EachActionSeesTheStateTheLastOneLeft) {
  // Four steps go from New Game at 0 to Settings at 4. Confirming opens it with the cursor back at
  // 0, the next step reaches Music, and Right takes it from 70 to 80 per cent. If the list were
  // read once per tick, the last steps would act on title entries.
  App a = make_app();
  // Down to Settings, into it, down to Music, step it.
  const AppEvents events =
      tick(a, {MenuAction::Next, MenuAction::Next, MenuAction::Next, MenuAction::Next,
               MenuAction::Confirm, MenuAction::Next, MenuAction::Right});
  EXPECT_EQ(a.screen, Screen::Settings);
  EXPECT_EQ(a.cursor, 1u);
  EXPECT_FLOAT_EQ(a.save.music, 0.8f);
  EXPECT_EQ(names(events).back(), "VolumeChanged");
}

TEST(Menu, ActionsOnPlayingAreIgnoredByTheMenuRules) {
  App a = make_app();
  show(a, Screen::Playing);
  AppEvents events;
  // No list while playing: the select finds nothing.
  EXPECT_TRUE(a.select(ItemKind::Resume).empty());
  // back is called directly, without a tick, to look at its Playing case alone: it reports Back
  // and leaves the screen.
  a.back(events);
  EXPECT_EQ(names(events), std::vector<std::string>{"Back"});
  EXPECT_EQ(a.screen, Screen::Playing);
}

// ---------------------------------------------------------------------------------------
// Settings

TEST_F(MenuSaveFile, MasterAtFullSteppedRightStaysAndStillStores) {
  Save s;
  s.master = 1.0f;
  App a = make_app(s, file());
  show(a, Screen::Settings);
  // 100 + 10 is clamped to 100 again. The event and the store don't depend on whether the value
  // changed, so the file exists after this tick.
  EXPECT_EQ(names(tick(a, {MenuAction::Right})), std::vector<std::string>{"VolumeChanged"});
  EXPECT_EQ(a.save.master, 1.0f);
  EXPECT_EQ(stored().master, 1.0f);
  EXPECT_EQ(Item(ItemKind::Master).label(a), "Master volume  100%");
}

TEST_F(MenuSaveFile, ConfirmingAVolumeStepsItUp) {
  App a = make_app({}, file());
  show(a, Screen::Settings);
  a.cursor = 2;  // Effects
  // Confirming counts as a step to the right, so 90 becomes 100 per cent, and the Confirmed event
  // comes before the change. Two steps left then give 80.
  EXPECT_EQ(names(tick(a, {MenuAction::Confirm})),
            (std::vector<std::string>{"Confirmed", "VolumeChanged"}));
  EXPECT_FLOAT_EQ(a.save.effects, 1.0f);
  EXPECT_FLOAT_EQ(stored().effects, 1.0f);
  tick(a, {MenuAction::Left, MenuAction::Left});
  EXPECT_EQ(Item(ItemKind::Effects).label(a), "Effects  80%");
}

TEST_F(MenuSaveFile, VolumeStepsKeepWholePerCent) {
  // Two Left steps from 80%: 0.8f - 0.1f - 0.1f would be 0.59999996f.
  App a = make_app({}, file());
  show(a, Screen::Settings);
  tick(a, {MenuAction::Left, MenuAction::Left});
  // An exact comparison on purpose: EXPECT_FLOAT_EQ allows a few units in the last place and would
  // accept 0.59999996f.
  EXPECT_EQ(a.save.master, 0.6f);
  EXPECT_EQ(Item(ItemKind::Master).label(a), "Master volume  60%");
  std::ifstream in(file());
  std::string line, master;
  while (std::getline(in, line)) {
    // The file is searched as text, because loading it would turn a longer form of the number into
    // the same float and hide it.
    if (line.rfind("master ", 0) == 0) master = line;
  }
  EXPECT_EQ(master, "master 0.6");

  // Any start, any steps: the value is the float nearest to a whole per cent, clamped.
  const struct {
    float start;
    std::vector<MenuAction> steps;
    float expected;
  } cases[] = {
      {0.7f, std::vector<MenuAction>(3, MenuAction::Left), 0.4f},
      {0.9f, {MenuAction::Left, MenuAction::Left, MenuAction::Right}, 0.8f},
      {0.1f, {MenuAction::Left, MenuAction::Left}, 0.0f},
      {0.3f, std::vector<MenuAction>(9, MenuAction::Right), 1.0f},
      {0.555f, {MenuAction::Right}, 0.66f},       // an odd value from the save lands on whole per cent
      {0.333333f, {MenuAction::Left}, 0.23f},
      {1.7f, {MenuAction::Left}, 1.0f},          // out of range: clamped at its first step
      {-0.5f, {MenuAction::Right}, 0.0f},
  };
  // The cursor stays on Master at 0 throughout, so each step acts on it. Two traces: 0.333333 is
  // 33.3333, less 10 is 23.3333, rounded to 23; 1.7 is 170, less 10 is 160, clamped to 100.
  for (const auto& c : cases) {
    a.save.master = c.start;
    for (const MenuAction step : c.steps) tick(a, {step});
    EXPECT_EQ(a.save.master, c.expected) << c.start << " after " << c.steps.size() << " steps";
  }
  // All the way down and up again, each value read back from the save as written.
  a.save.master = 0.95f;
  // 95 + 10 is clamped to 100, the start of the way down. Each pass checks first and steps after,
  // so the step at k = 0 stays at 0 and the second loop begins there.
  tick(a, {MenuAction::Right});
  for (int k = 100; k >= 0; k -= 10) {
    EXPECT_EQ(a.save.master, static_cast<float>(k) / 100) << k;
    EXPECT_EQ(stored().master, a.save.master) << k;
    tick(a, {MenuAction::Left});
  }
  for (int k = 0; k <= 100; k += 10) {
    EXPECT_EQ(a.save.master, static_cast<float>(k) / 100) << k;
    EXPECT_EQ(Item(ItemKind::Master).label(a), "Master volume  " + std::to_string(k) + "%");
    tick(a, {MenuAction::Right});
  }
}

TEST(Menu, VolumeStepClampsAndMendsBadValues) {
  App a = make_app();
  AppEvents events;
  a.save.master = 0.0f;
  // adjust is called directly, so neither the screen nor the cursor matters, and bad values can be
  // placed in the save first.
  a.adjust(ItemKind::Master, -1.0f, events);
  EXPECT_EQ(a.save.master, 0.0f);
  a.save.music = 1.7f;  // out of range: clamped at its first step
  a.adjust(ItemKind::Music, -1.0f, events);
  // The step is added before the clamp: 170 - 10 = 160 still lies above the range and ends at 100
  // per cent, not at 90.
  EXPECT_EQ(a.save.music, 1.0f);
  a.save.effects = -0.5f;
  a.adjust(ItemKind::Effects, 1.0f, events);
  EXPECT_EQ(a.save.effects, 0.0f);
  a.save.master = kNaN;  // never stays NaN
  a.adjust(ItemKind::Master, 1.0f, events);
  // Only the range is checked here, not the exact value that replaces the NaN.
  EXPECT_FALSE(std::isnan(a.save.master));
  EXPECT_GE(a.save.master, 0.0f);
  EXPECT_LE(a.save.master, 1.0f);
  // One event for each of the four steps, including those whose result was clamped.
  EXPECT_EQ(names(events), std::vector<std::string>(4, "VolumeChanged"));
}

TEST(Menu, VolumeStepsDownToZero) {
  App a = make_app();
  show(a, Screen::Settings);
  // Eight steps of 10 take the default 80 per cent to 0. A ninth must then stay exactly at 0 and
  // not slip below.
  for (int i = 0; i < 8; ++i) tick(a, {MenuAction::Left});
  EXPECT_EQ(Item(ItemKind::Master).label(a), "Master volume  0%");
  EXPECT_GE(a.save.master, 0.0f);
  tick(a, {MenuAction::Left});
  EXPECT_EQ(a.save.master, 0.0f);
}

TEST_F(MenuSaveFile, InversionTogglesStoreWithoutAnEvent) {
  App a = make_app({}, file());
  show(a, Screen::Settings);
  a.cursor = 4;  // Invert camera X
  // An inversion returns no event at all, so the file is the only sign outside the app that the
  // setting changed.
  EXPECT_TRUE(tick(a, {MenuAction::Right}).empty());
  EXPECT_TRUE(a.save.invert_camera_x);
  EXPECT_TRUE(stored().invert_camera_x);
  a.cursor = 5;  // Invert camera Y, by Left: a toggle either way
  EXPECT_TRUE(tick(a, {MenuAction::Left}).empty());
  EXPECT_TRUE(a.save.invert_camera_y);
  EXPECT_TRUE(stored().invert_camera_y);
  // Confirm flips the switch back; the single event comes from the confirm and not from the
  // setting.
  EXPECT_EQ(names(tick(a, {MenuAction::Confirm})), std::vector<std::string>{"Confirmed"});
  EXPECT_FALSE(a.save.invert_camera_y);
  EXPECT_FALSE(stored().invert_camera_y);
}

TEST_F(MenuSaveFile, FullscreenToggleEmitsTheNewValue) {
  App a = make_app({}, file());
  show(a, Screen::Settings);
  a.cursor = 3;
  // The event carries the value after the flip. Confirm then flips it again, since a switch
  // ignores the direction of the step.
  EXPECT_EQ(names(tick(a, {MenuAction::Right})),
            std::vector<std::string>{"FullscreenChanged(true)"});
  EXPECT_TRUE(stored().fullscreen);
  EXPECT_EQ(names(tick(a, {MenuAction::Confirm})),
            (std::vector<std::string>{"Confirmed", "FullscreenChanged(false)"}));
  EXPECT_FALSE(stored().fullscreen);
  EXPECT_EQ(Item(ItemKind::Fullscreen).label(a), "Fullscreen  off");
}

TEST(Menu, AdjustingAnEntryWithoutAnAdjustDoesNothing) {
  App a = make_app();
  const Save before = a.save;
  // The cursor is on New Game, which has no adjust rule, so both actions fall through. Comparing
  // the whole save shows that no field was touched on the way.
  EXPECT_TRUE(tick(a, {MenuAction::Left, MenuAction::Right}).empty());  // on New Game
  EXPECT_EQ(a.save, before);
  EXPECT_EQ(a.screen, Screen::Title);
}

// ---------------------------------------------------------------------------------------
// Title entries

TEST_F(MenuSaveFile, NewGameKeepsRenownBestTimesAndSettings) {
  Save s = with_done({Mission::CrashSite, Mission::LastPump, Mission::JackalTail});
  // Renown, a best time, a volume and the rider get values that differ from the defaults, so that
  // a reset of the whole save would be noticed below.
  s.renown = 7;
  s.record_time("slalom-1", 42.5f);
  s.master = 0.3f;
  s.rider = "kit";
  App a = make_app(s, file());
  const AppEvents events = a.select(ItemKind::NewGame);
  EXPECT_EQ(names(events), (std::vector<std::string>{"Confirmed", "ScreenEntered(Playing)",
                                                     "MissionStarted(CrashSite)"}));
  EXPECT_EQ(a.save.completed, 0u);
  EXPECT_TRUE(a.save.done.empty());
  EXPECT_EQ(a.save.renown, 7u);
  EXPECT_EQ(a.save.best_time("slalom-1"), 42.5f);
  EXPECT_EQ(a.save.rider, "kit");
  EXPECT_EQ(a.save.master, 0.3f);
  // The same checks on the file: the cleared progress must be stored when the new game begins, not
  // only once a mission ends.
  const Save back = stored();
  EXPECT_EQ(back.completed, 0u);
  EXPECT_TRUE(back.done.empty());
  EXPECT_EQ(back.renown, 7u);
  EXPECT_EQ(back.best_time("slalom-1"), 42.5f);
  EXPECT_EQ(back.rider, "kit");
  EXPECT_EQ(a.screen, Screen::Playing);
  ASSERT_TRUE(a.session.run.has_value());
  EXPECT_EQ(a.session.run->mission, Mission::CrashSite);
}

TEST(Menu, TitleEntriesChangeScreens) {
  App a = make_app();
  EXPECT_EQ(names(a.select(ItemKind::Settings)),
            (std::vector<std::string>{"Confirmed", "ScreenEntered(Settings)"}));
  EXPECT_EQ(a.screen, Screen::Settings);
  // previous is what the Back from Settings in the next lines relies on to reach the title.
  EXPECT_EQ(a.previous, Screen::Title);
  EXPECT_EQ(a.cursor, 0u);
  tick(a, {MenuAction::Back});
  EXPECT_EQ(names(a.select(ItemKind::Credits)),
            (std::vector<std::string>{"Confirmed", "ScreenEntered(Credits)"}));
  // Back is the only entry on the credits, so Confirm acts on it. That reports Confirmed, then
  // Back as if the key had been pressed, then the screen.
  EXPECT_EQ(names(tick(a, {MenuAction::Confirm})),
            (std::vector<std::string>{"Confirmed", "Back", "ScreenEntered(Title)"}));
  EXPECT_EQ(a.screen, Screen::Title);
  EXPECT_EQ(names(a.select(ItemKind::Quit)), (std::vector<std::string>{"Confirmed", "Quit"}));
  // Quit only emits an event; the app itself stays on the title.
  EXPECT_EQ(a.screen, Screen::Title);
}

TEST(Menu, FreeRoamStartsPlaying) {
  App a = make_app(with_done({Mission::CrashSite}));
  EXPECT_EQ(names(a.select(ItemKind::FreeRoam)),
            (std::vector<std::string>{"Confirmed", "ScreenEntered(Playing)"}));
  EXPECT_EQ(a.screen, Screen::Playing);
  // Free roam has neither a mission session nor a run, so the pause menu that follows it offers no
  // Restart.
  EXPECT_FALSE(a.mission_session);
  EXPECT_FALSE(a.session.run.has_value());
}

// ---------------------------------------------------------------------------------------
// Chapters

TEST(Menu, ChapterListShowsTheUnlockedMissionsAndStartsOne) {
  App a = make_app(with_done({Mission::CrashSite}));
  EXPECT_EQ(names(a.select(ItemKind::Chapters)),
            (std::vector<std::string>{"Confirmed", "ScreenEntered(Chapters)"}));
  EXPECT_EQ(labels(a), (std::vector<std::string>{"01  Crash Site", "02  Last Pump", "Back"}));
  // Entering Chapters places the cursor on the next mission: Crash Site is done and at 0, so it
  // goes to 1.
  EXPECT_EQ(a.cursor, 1u);  // Last Pump, the first open mission
  EXPECT_EQ(names(a.select(Item::chapter(0))),
            (std::vector<std::string>{"Confirmed", "ScreenEntered(Playing)",
                                      "MissionStarted(CrashSite)"}));
  // The mission was started from the chapter list, and the change to Playing records that screen.
  EXPECT_EQ(a.previous, Screen::Chapters);
}

TEST(Menu, ChapterCursorSkipsASideMissionClosedUnplayed) {
  // Vex's duel was never played and closed with the Den of Jackals: not listed.
  const Save s = with_done({Mission::CrashSite, Mission::LastPump, Mission::FirstLight,
                            Mission::JackalTail, Mission::TheGap, Mission::Sandwall,
                            Mission::OldSol, Mission::FuelLine, Mission::DenOfJackals});
  // Both asserts check the premise in the save's rules first, so that a change there isn't
  // mistaken for an error in the cursor.
  ASSERT_FALSE(s.unlocked(Mission::VexDuel));
  ASSERT_EQ(s.next_mission(), Mission::Bonegrinder);
  App a = make_app(s);
  AppEvents events;
  a.enter(Screen::Chapters, events);
  EXPECT_EQ(names(events), std::vector<std::string>{"ScreenEntered(Chapters)"});
  EXPECT_EQ(a.items().size(), 11u);  // ten chapters and Back
  // Bonegrinder has mission index 10, but the closed duel before it is not listed, so it stands at
  // position 9. Its label still counts by index and reads 11.
  EXPECT_EQ(a.cursor, 9u);
  EXPECT_EQ(a.focused(), Item::chapter(story::index(Mission::Bonegrinder)));
  EXPECT_EQ(a.focused()->label(a), "11  Bonegrinder");
}

TEST(Menu, ChapterCursorIsZeroWithNothingOpen) {
  Save s;
  s.completed = 12;
  App a = make_app(s);
  AppEvents events;
  a.enter(Screen::Chapters, events);
  // Twelve chapters and Back. Finished missions stay listed so that they can be played again.
  EXPECT_EQ(a.items().size(), 13u);
  // With no next mission there is nothing to look for, and the cursor falls back to the first
  // entry.
  EXPECT_EQ(a.cursor, 0u);
}

TEST(Menu, BackFromChaptersHangarCreditsFailedGoesToTheTitle) {
  for (Screen s : {Screen::Chapters, Screen::Hangar, Screen::Credits, Screen::Failed}) {
    // A new app for each screen, so the previous screen checked below can only come from this
    // pass.
    App a = make_app();
    show(a, s);
    EXPECT_EQ(names(tick(a, {MenuAction::Back})),
              (std::vector<std::string>{"Back", "ScreenEntered(Title)"}))
        << screen_name(s);
    EXPECT_EQ(a.screen, Screen::Title);
    EXPECT_EQ(a.previous, s);
  }
}

// The title's hint strip reads "Esc Quit": Back there quits as the Quit item does, and
// leaves the screen, the cursor and the save as they are.
TEST_F(MenuSaveFile, BackOnTheTitleQuits) {
  Save s;
  s.rider = "kit";
  App a = make_app(s, file());
  // A cursor away from 0 would show a screen change or reset that the events alone might not
  // reveal.
  a.cursor = 3;
  EXPECT_EQ(names(tick(a, {MenuAction::Back})), (std::vector<std::string>{"Back", "Quit"}));
  EXPECT_EQ(names(tick(a, {MenuAction::Pause})), (std::vector<std::string>{"Back", "Quit"}));
  EXPECT_EQ(a.screen, Screen::Title);
  EXPECT_EQ(a.cursor, 3u);
  EXPECT_EQ(a.save.rider, "kit");
  // Quitting this way stores nothing, so the file was never created.
  EXPECT_FALSE(fs::exists(file()));
}

// ---------------------------------------------------------------------------------------
// Hangar

TEST_F(MenuSaveFile, HangarCursorStartsOnTheChosenRiderAndChoosingStores) {
  Save s;
  s.rider = "zed";
  App a = make_app(s, file());
  a.riders = {"reda", "kit", "zed"};
  EXPECT_EQ(names(a.select(ItemKind::Hangar)),
            (std::vector<std::string>{"Confirmed", "ScreenEntered(Hangar)"}));
  // Riders stand first in the list, so the third rider is at cursor 2.
  EXPECT_EQ(a.cursor, 2u);
  EXPECT_EQ(names(a.select(Item::rider(1))),
            (std::vector<std::string>{"Confirmed", "RiderChosen(kit)"}));
  EXPECT_EQ(a.save.rider, "kit");
  EXPECT_EQ(stored().rider, "kit");
  // select moves the cursor to the rider it confirms, and choosing one leaves the Hangar open.
  EXPECT_EQ(a.cursor, 1u);
  EXPECT_EQ(a.screen, Screen::Hangar);
  // A rider index past the list chooses nothing.
  AppEvents events;
  // Index 3 is one past the three riders. The list can't contain such an item, so it goes to
  // confirm directly.
  a.confirm(Item::rider(3), events);
  EXPECT_EQ(names(events), std::vector<std::string>{"Confirmed"});
  EXPECT_EQ(a.save.rider, "kit");
}

TEST(Menu, HangarCursorIsZeroForAnUnlistedRider) {
  Save s;
  // The saved rider is not among those loaded. The cursor goes to the first one, and entering the
  // screen doesn't choose it.
  s.rider = "gone";
  App a = make_app(s);
  a.riders = {"reda", "kit"};
  AppEvents events;
  a.enter(Screen::Hangar, events);
  EXPECT_EQ(a.cursor, 0u);
}

TEST(Menu, TypingInAFormRowHoldsTheMenu) {
  App a = make_app();
  AppEvents events;
  a.enter(Screen::Hangar, events);
  // The position is looked up because it depends on how many riders stand before the form rows.
  const std::size_t name_row = position_of(a, Item::form_row(2));
  EXPECT_EQ(names(a.select(Item::form_row(2))), std::vector<std::string>{"Confirmed"});
  EXPECT_EQ(a.form.focus, std::optional<uint8_t>(2));
  EXPECT_EQ(a.cursor, name_row);
  a.form.type_text("Kit");
  // Every action but confirm and back is ignored while typing.
  EXPECT_TRUE(tick(a, {MenuAction::Next, MenuAction::Previous, MenuAction::Left,
                       MenuAction::Right, MenuAction::Pause, MenuAction::RideToNext})
                  .empty());
  EXPECT_EQ(a.cursor, name_row);
  EXPECT_EQ(a.form.focus, std::optional<uint8_t>(2));
  EXPECT_EQ(a.form.name, "Kit");
  // Confirm only ends the typing; the next action is a menu action again.
  EXPECT_EQ(names(tick(a, {MenuAction::Confirm, MenuAction::Next})),
            std::vector<std::string>{"CursorMoved"});
  EXPECT_EQ(a.form.focus, std::nullopt);
  // The entry after the name row is Generate.
  EXPECT_EQ(a.cursor, name_row + 1);
  EXPECT_EQ(a.screen, Screen::Hangar);
  // Back likewise only ends the typing.
  a.select(Item::form_row(0));
  EXPECT_TRUE(tick(a, {MenuAction::Back}).empty());
  EXPECT_EQ(a.form.focus, std::nullopt);
  EXPECT_EQ(a.screen, Screen::Hangar);
}

TEST(Menu, FocusedRowLabelBlinks) {
  App a = make_app();
  show(a, Screen::Hangar);
  a.form.file = "x.vsplat";
  a.form.focus = 0;
  // The typing mark blinks with the app's clock: it shows at 0.25 s and is gone at 0.75 s. Only
  // the row that has the focus carries it.
  a.clock = 0.25f;
  EXPECT_EQ(Item::form_row(0).label(a), "File: x.vsplat_");
  a.clock = 0.75f;
  EXPECT_EQ(Item::form_row(0).label(a), "File: x.vsplat");
}

TEST(Menu, ImportAndGenerateNeedAFilledRowAndNoRequestRunning) {
  App a = make_app();
  show(a, Screen::Hangar);
  // All rows are empty. The entries are still listed and report Confirmed, but no request follows.
  EXPECT_EQ(names(a.select(ItemKind::Import)), std::vector<std::string>{"Confirmed"});
  EXPECT_EQ(names(a.select(ItemKind::Generate)), std::vector<std::string>{"Confirmed"});
  // The spaces at both ends are dropped from the path, while the one inside the name is kept. The
  // rider's key comes from the file name, in lower case with a hyphen: my-rider.
  a.form.file = "  /tmp/My Rider.vsplat ";
  a.form.picture = "/tmp/photo.png";
  a.form.name = "Dune Runner";
  EXPECT_EQ(names(a.select(ItemKind::Import)),
            (std::vector<std::string>{"Confirmed", "ImportRider(/tmp/My Rider.vsplat, my-rider)"}));
  // Here the key comes from the name row, not from the picture's file name.
  EXPECT_EQ(names(a.select(ItemKind::Generate)),
            (std::vector<std::string>{"Confirmed", "GenerateRider(/tmp/photo.png, dune-runner)"}));
  // The rows stay filled, so only the running request can hold both entries back. This keeps a
  // second request from starting beside the first.
  a.form.status = app::FormStatus::Working{};
  EXPECT_EQ(names(a.select(ItemKind::Import)), std::vector<std::string>{"Confirmed"});
  EXPECT_EQ(names(a.select(ItemKind::Generate)), std::vector<std::string>{"Confirmed"});
}

// ---------------------------------------------------------------------------------------
// Pause, settings from the pause menu, failure and the ending

TEST(Menu, BackFromSettingsReturnsWhereItWasOpened) {
  App a = make_app();
  a.select(ItemKind::Settings);
  EXPECT_EQ(names(tick(a, {MenuAction::Back})),
            (std::vector<std::string>{"Back", "ScreenEntered(Title)"}));
  EXPECT_EQ(a.screen, Screen::Title);

  // The same steps again, now with the pause menu as the place Settings was opened from.
  show(a, Screen::Paused, Screen::Playing);
  EXPECT_EQ(names(a.select(ItemKind::Settings)),
            (std::vector<std::string>{"Confirmed", "ScreenEntered(Settings)"}));
  EXPECT_EQ(a.previous, Screen::Paused);
  EXPECT_EQ(names(tick(a, {MenuAction::Back})),
            (std::vector<std::string>{"Back", "ScreenEntered(Paused)"}));
  EXPECT_EQ(a.screen, Screen::Paused);
  // After the return, previous names Settings. Back on the pause menu doesn't look at it and
  // resumes the game in any case.
  EXPECT_EQ(a.previous, Screen::Settings);
}

TEST(Menu, PauseOrBackResumesFromThePauseMenu) {
  for (MenuAction action : {MenuAction::Pause, MenuAction::Back}) {
    App a = make_app();
    show(a, Screen::Paused, Screen::Playing);
    // Pause and Back share one rule in the menus, so the Pause action that leaves the pause menu
    // also reports Back.
    EXPECT_EQ(names(tick(a, {action})),
              (std::vector<std::string>{"Back", "ScreenEntered(Playing)"}));
    EXPECT_EQ(a.screen, Screen::Playing);
  }
  App a = make_app();
  show(a, Screen::Paused, Screen::Playing);
  EXPECT_EQ(names(a.select(ItemKind::Resume)),
            (std::vector<std::string>{"Confirmed", "ScreenEntered(Playing)"}));
}

TEST(Menu, ActionsAfterResumingInTheSameTickAreIgnored) {
  App a = make_app();
  show(a, Screen::Paused, Screen::Playing);
  // Confirm acts on Resume at cursor 0. The Pause after it must not open the pause menu again, and
  // Next must not move a cursor, so neither leaves an event.
  EXPECT_EQ(names(tick(a, {MenuAction::Confirm, MenuAction::Pause, MenuAction::Next})),
            (std::vector<std::string>{"Confirmed", "ScreenEntered(Playing)"}));
  EXPECT_EQ(a.screen, Screen::Playing);
  EXPECT_EQ(a.cursor, 0u);
}

TEST(Menu, QuitToTitleFromThePauseMenu) {
  App a = make_app();
  show(a, Screen::Paused, Screen::Playing);
  EXPECT_EQ(names(a.select(ItemKind::QuitToTitle)),
            (std::vector<std::string>{"Confirmed", "ScreenEntered(Title)"}));
  EXPECT_EQ(a.screen, Screen::Title);
  // Leaving for the title records the pause menu as the previous screen; Settings opened from the
  // title afterwards sets it anew.
  EXPECT_EQ(a.previous, Screen::Paused);
}

TEST(Menu, RideToNextWithoutAMarkerStillResumes) {
  App a = make_app();
  show(a, Screen::Paused, Screen::Playing);
  ASSERT_FALSE(a.marker.has_value());
  // Not offered, and the shortcut does nothing.
  EXPECT_TRUE(tick(a, {MenuAction::RideToNext}).empty());
  EXPECT_EQ(a.screen, Screen::Paused);
  AppEvents events;
  a.confirm(ItemKind::RideToNext, events);
  EXPECT_EQ(names(events), (std::vector<std::string>{"Confirmed", "ScreenEntered(Playing)"}));
  EXPECT_EQ(a.screen, Screen::Playing);
  // Confirming resumes the game, but without a marker no ride begins.
  EXPECT_FALSE(a.travel.has_value());
}

TEST(Menu, RideToNextWithAMarkerStartsTheFade) {
  App a = make_app(with_done({Mission::CrashSite, Mission::LastPump}));
  show(a, Screen::Paused, Screen::Playing);
  a.marker = Mission::JackalTail;
  EXPECT_EQ(names(tick(a, {MenuAction::RideToNext})),
            (std::vector<std::string>{"Confirmed", "ScreenEntered(Playing)"}));
  EXPECT_EQ(a.screen, Screen::Playing);
  // The assert guards the reads of travel below.
  ASSERT_TRUE(a.travel.has_value());
  EXPECT_EQ(a.travel->target, Mission::JackalTail);
  EXPECT_FALSE(a.travel->arriving);
  // The ride began within this tick and still stands at 0, so its time starts to count with a
  // later update.
  EXPECT_EQ(a.travel->elapsed, 0.0f);
}

TEST(Menu, RideToNextShortcutOnlyOnThePauseMenu) {
  App a = make_app(with_done({Mission::CrashSite}));
  // A marker is set and nothing is running, so the screen is the only condition that is not met.
  a.marker = Mission::LastPump;
  EXPECT_TRUE(tick(a, {MenuAction::RideToNext}).empty());  // on the title
  EXPECT_EQ(a.screen, Screen::Title);
  EXPECT_FALSE(a.travel.has_value());
}

TEST(Menu, MarkerStepCyclesThroughTheOpenMissions) {
  App a = make_app(with_done({Mission::CrashSite, Mission::LastPump}));
  show(a, Screen::Paused, Screen::Playing);
  a.marker = Mission::FirstLight;
  // The marker entry is looked up, since its place depends on which other entries the pause menu
  // shows.
  a.cursor = position_of(a, ItemKind::Marker);
  // The three open missions stand in the order First Light, Jackal Tail, The Gap. Right walks
  // through them and wraps, Left goes from the first to the last.
  EXPECT_TRUE(tick(a, {MenuAction::Right}).empty());  // no event
  EXPECT_EQ(a.marker, Mission::JackalTail);
  tick(a, {MenuAction::Right});
  EXPECT_EQ(a.marker, Mission::TheGap);
  tick(a, {MenuAction::Right});
  EXPECT_EQ(a.marker, Mission::FirstLight);
  tick(a, {MenuAction::Left});
  EXPECT_EQ(a.marker, Mission::TheGap);
  // Confirm is a step to the right: from the last mission it wraps to the first. The pause menu
  // stays open.
  EXPECT_EQ(names(tick(a, {MenuAction::Confirm})), std::vector<std::string>{"Confirmed"});
  EXPECT_EQ(a.marker, Mission::FirstLight);
  EXPECT_EQ(a.screen, Screen::Paused);
}

TEST(Menu, MarkerStepRules) {
  App a = make_app(with_done({Mission::CrashSite, Mission::LastPump}));
  // A marker that is not open counts as the first: a step right gives the second.
  a.marker = Mission::Sandwall;
  a.cycle_marker(1.0f);
  EXPECT_EQ(a.marker, Mission::JackalTail);
  a.marker.reset();
  a.cycle_marker(-1.0f);
  // No marker also counts as position 0, so a step left takes n - 1 = 2 steps forward, to the
  // third mission.
  EXPECT_EQ(a.marker, Mission::TheGap);
  // Nothing moves while travelling.
  a.travel = app::FastTravel{};
  a.cycle_marker(1.0f);
  EXPECT_EQ(a.marker, Mission::TheGap);
  a.travel.reset();
  // Nothing moves with nothing open.
  a.save.completed = 12;
  a.cycle_marker(1.0f);
  EXPECT_EQ(a.marker, Mission::TheGap);
}

TEST(Menu, MarkerStepDoesNothingWhileAMissionRuns) {
  App a = make_app(with_done({Mission::CrashSite, Mission::LastPump}));
  a.select(Item(ItemKind::Continue));  // First Light runs
  // The premise of the test: without a running mission the step would move the marker.
  ASSERT_TRUE(a.mission_running());
  a.marker = Mission::FirstLight;
  a.cycle_marker(1.0f);
  EXPECT_EQ(a.marker, Mission::FirstLight);
}

TEST(Menu, RetryAndRestartStartTheRunsMissionAgain) {
  App a = make_app(with_done({Mission::CrashSite}));
  a.select(ItemKind::Continue);  // Last Pump
  // Only the screen is set to Failed; the run of Last Pump stays in the session, and Retry takes
  // its mission from there.
  show(a, Screen::Failed, Screen::Playing);
  EXPECT_EQ(names(a.select(ItemKind::Retry)),
            (std::vector<std::string>{"Confirmed", "ScreenEntered(Playing)",
                                      "MissionStarted(LastPump)"}));
  show(a, Screen::Paused, Screen::Playing);
  // The mission session is still on after the retry, which is why the pause menu lists Restart.
  EXPECT_EQ(names(a.select(ItemKind::Restart)),
            (std::vector<std::string>{"Confirmed", "ScreenEntered(Playing)",
                                      "MissionStarted(LastPump)"}));
  // Without a run neither does anything but confirm.
  a.session.run.reset();
  show(a, Screen::Failed, Screen::Playing);
  EXPECT_EQ(names(a.select(ItemKind::Retry)), std::vector<std::string>{"Confirmed"});
  // With no run there is no mission to start, so the screen stays on Failed.
  EXPECT_EQ(a.screen, Screen::Failed);
}

TEST(Menu, BackFromTheEndingStartsFreeRoam) {
  Save s;
  s.completed = 12;
  App a = make_app(s);
  show(a, Screen::Ending, Screen::Playing);
  a.mission_session = true;
  // Back is the only entry of the ending. Confirming it goes on to free roam and not to the title,
  // and the mission session set above is ended.
  EXPECT_EQ(names(tick(a, {MenuAction::Confirm})),
            (std::vector<std::string>{"Confirmed", "Back", "ScreenEntered(Playing)"}));
  EXPECT_EQ(a.screen, Screen::Playing);
  EXPECT_FALSE(a.mission_session);
  EXPECT_FALSE(a.session.run.has_value());
}

// ---------------------------------------------------------------------------------------
// select

TEST(Menu, SelectWithAnAbsentItemLeavesTheCursor) {
  App a = make_app();
  a.cursor = 3;
  // The three items are missing for different reasons: another screen's entry, an entry whose
  // condition isn't met, and a chapter outside its list. Each must be refused without an event.
  EXPECT_TRUE(a.select(ItemKind::Resume).empty());
  EXPECT_TRUE(a.select(ItemKind::Continue).empty());  // nothing done yet
  EXPECT_TRUE(a.select(Item::chapter(0)).empty());    // not on the title
  EXPECT_EQ(a.cursor, 3u);
  EXPECT_EQ(a.screen, Screen::Title);
}

TEST(Menu, SelectMatchesThePayload) {
  App a = make_app(with_done({Mission::CrashSite}));
  AppEvents events;
  a.enter(Screen::Chapters, events);
  a.cursor = 0;
  // The list does hold chapters, so a match by kind alone would start one of them here.
  EXPECT_TRUE(a.select(Item::chapter(2)).empty());  // First Light is locked
  EXPECT_EQ(a.cursor, 0u);
  EXPECT_EQ(names(a.select(ItemKind::Back)),
            (std::vector<std::string>{"Confirmed", "Back", "ScreenEntered(Title)"}));
}

TEST(Menu, SelectMovesTheCursorBeforeConfirming) {
  App a = make_app();
  show(a, Screen::Settings);
  a.select(ItemKind::InvertY);
  // The cursor started at 0 and ends on the entry that was selected, as it would after moving
  // there step by step.
  EXPECT_EQ(a.cursor, 5u);
  EXPECT_TRUE(a.save.invert_camera_y);
}

}  // namespace

}  // namespace menu_test
