/*
 * Checks App's rules by putting it straight into the state in question and stepping it tick by
 * tick, without a window or real input. A test builds an App on a clone of the test world, writes
 * its fields (session phase, marker, banner, rider position), calls update with the fixed step,
 * then compares the returned events and the fields left behind. Most set-up goes through
 * start_free_roam or start_mission first, since these bring up the Playing screen on which the
 * session advances. Event lists are compared in order, so the order in which App reports things is
 * part of what is tested.
 */
#include "app/app.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <variant>

#include "common/test_dir.h"
#include "world/layout.h"
#include "world/test_world.h"

namespace app {
namespace app_test {
namespace {

using story::Mission;

// Tick counts below convert to seconds through this step: 30 ticks are 0.5 s, 48 are 0.8 s.
constexpr float kDt = kTickSeconds;

// Without a save path nothing reaches the disk; the tests of store set one themselves. The cloned
// world lets a test change it without touching the shared one.
App fresh_app(Save save = Save::defaults()) {
  return App::create(std::move(save), std::nullopt, world::built_for_tests().clone());
}

// Missions are completed in the order listed, on top of the default save.
Save with_done(std::initializer_list<Mission> missions) {
  Save save = Save::defaults();
  for (const Mission m : missions) save.complete(m);
  return save;
}

// The events after the tick's session events.
AppEvents app_only(const AppEvents& events) {
  AppEvents out;
  for (const AppEvent& e : events) {
    // Session events are dropped wherever they stand and the rest keep their order, so a test can
    // compare a whole list without knowing what the session reported in that tick.
    if (!std::holds_alternative<app_event::Session>(e)) out.push_back(e);
  }
  return out;
}

// Puts the rider on the bike, standing still at a point of the live world.
void park_bike_at(App& app, Vector at, float speed = 0.0f) {
  // The caller's z is replaced by the ground height, so positions can be given with z 0.
  at.z = app.session.world.height_at(at);
  app.session.bike = Bike::create(at, 0.0f);
  app.session.bike.speed = speed;
  app.session.on_foot = false;
}

// Counterpart of park_bike_at for a rider on foot; the bike stays wherever it was.
void stand_walker_at(App& app, Vector at) {
  at.z = app.session.world.height_at(at);
  app.session.walker = Walker{at, 0.0f, 0.0f};
  app.session.on_foot = true;
}

// Finishes the running mission: the debrief is over at the next tick.
void finish_run(App& app) {
  // Needs a running mission. Phase 2 counts as done once no dialogue is left, so the lines are
  // cleared as well; phase 3, used in the failure test, is the failed counterpart.
  app.session.dialogue.clear();
  app.session.phase = 2;
}

TEST(App, StartsOnTheTitleInFreeRoam) {
  App app = fresh_app();
  EXPECT_EQ(app.screen, Screen::Title);
  EXPECT_EQ(app.previous, Screen::Title);
  EXPECT_EQ(app.riders, std::vector<std::string>{"reda"});
  EXPECT_FALSE(app.session.run);
  EXPECT_FALSE(app.marker);
  EXPECT_FALSE(app.mission_session);
  EXPECT_EQ(app.travel_darkness(), 0.0f);
  // With no marker set there is no next start to point at.
  EXPECT_FALSE(app.next_start_position());
}

TEST(App, PauseAloneInATickFreezesTheSession) {
  App app = fresh_app();
  AppEvents events;
  app.start_free_roam(events);
  RideInput ride;
  ride.throttle = 1;
  // Half a second of throttle gets the bike moving, so a session that still ran during the pause
  // would change its position.
  for (int i = 0; i < 30; ++i) app.update({}, ride, kDt);
  const Vector before = app.session.bike.position;
  const float session_clock = app.session.clock;

  // Pause stands between two other actions on purpose: the single event expected below shows that
  // neither Next nor Confirm has any effect in that tick, even though one comes before it.
  events = app.update({MenuAction::Next, MenuAction::Pause, MenuAction::Confirm}, ride, kDt);
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0], AppEvent{app_event::ScreenEntered{Screen::Paused}});
  EXPECT_EQ(app.screen, Screen::Paused);
  EXPECT_EQ(app.previous, Screen::Playing);
  EXPECT_EQ(app.cursor, 0u);
  // Exact equality, because the pausing tick must not step the session at all.
  EXPECT_EQ(app.session.clock, session_clock);
  EXPECT_EQ(app.session.bike.position, before);
}

TEST(App, PausedClocks) {
  App app = fresh_app();
  AppEvents events;
  app.start_free_roam(events);
  app.update({MenuAction::Pause}, {}, kDt);
  const float play = app.play_clock;
  for (int i = 0; i < 10; ++i) app.update({}, {}, kDt);
  EXPECT_EQ(app.play_clock, play);
  // The screen clock restarts when Paused is entered, so it holds the 10 later ticks (about 0.167
  // s), while the app's clock also counts the pausing tick, giving 11 (about 0.183 s).
  EXPECT_NEAR(app.screen_clock, 10 * kDt, 1e-5);
  EXPECT_NEAR(app.clock, 11 * kDt, 1e-5);

  // Settings opened from the pause menu keeps the play clock stopped.
  app.change_to(Screen::Settings, events);
  app.update({}, {}, kDt);
  EXPECT_EQ(app.play_clock, play);
  // From the title it does not.
  app.change_to(Screen::Title, events);
  // The same Settings screen as before, now reached from the title: the screen it was opened from
  // decides whether the play clock runs.
  app.change_to(Screen::Settings, events);
  app.update({}, {}, kDt);
  EXPECT_GT(app.play_clock, play);
}

TEST(App, CompletingAMissionShowsTheBannerAndKeepsRiding) {
  App app = fresh_app();
  AppEvents events;
  app.start_mission(Mission::CrashSite, events);
  // The screen change is reported before the mission start.
  EXPECT_EQ(events, (AppEvents{app_event::ScreenEntered{Screen::Playing},
                               app_event::MissionStarted{Mission::CrashSite}}));
  EXPECT_TRUE(app.mission_session);
  finish_run(app);
  // Set after finish_run and expected back unchanged in the banner: the finishing tick must not
  // add its own 1/60 s to the run's time. Health is scaled by 100, so 75 becomes 0.75.
  app.session.run->elapsed = 42.0f;
  app.session.run->health = 75.0f;

  events = app_only(app.update({}, {}, kDt));
  EXPECT_EQ(events, AppEvents{app_event::MissionDone{Mission::CrashSite}});
  EXPECT_TRUE(app.save.is_done(Mission::CrashSite));
  ASSERT_TRUE(app.summary);
  EXPECT_EQ(app.summary->mission, Mission::CrashSite);
  EXPECT_EQ(app.summary->elapsed, 42.0f);
  EXPECT_EQ(app.summary->health, 0.75f);
  EXPECT_EQ(app.marker, Mission::LastPump);
  EXPECT_FALSE(app.mission_session);
  EXPECT_FALSE(app.session.run);
  // Completion returns the session to free roam: no run, no dialogue, and phase 1.
  EXPECT_EQ(app.session.phase, 1);
  EXPECT_TRUE(app.session.dialogue.empty());
  EXPECT_EQ(app.screen, Screen::Playing);
  ASSERT_TRUE(app.next_start_position());
  EXPECT_EQ(*app.next_start_position(),
            layout::mission_start(app.session.world, Mission::LastPump).position);
}

TEST(App, LastBeaconEndsTheStoryInOrder) {
  Save save = Save::defaults();
  for (const Mission m : story::kMissions) {
    // All the others are done beforehand, so completing this one finishes the story.
    if (m != Mission::LastBeacon) save.complete(m);
  }
  App app = fresh_app(save);
  AppEvents events;
  app.start_mission(Mission::LastBeacon, events);
  finish_run(app);

  events = app.update({}, {}, kDt);
  // Guards the n - 3 below, which would wrap around for a shorter list.
  ASSERT_GE(events.size(), 3u);
  const std::size_t n = events.size();
  // Counted from the end because session events of the same tick may come first.
  EXPECT_EQ(events[n - 3], AppEvent{app_event::MissionDone{Mission::LastBeacon}});
  EXPECT_EQ(events[n - 2], AppEvent{app_event::StoryFinished{}});
  EXPECT_EQ(events[n - 1], AppEvent{app_event::ScreenEntered{Screen::Ending}});
  EXPECT_EQ(app.screen, Screen::Ending);
  EXPECT_EQ(app.previous, Screen::Playing);
  // The ending's lines are picked by the route that the save works out from the story so far.
  EXPECT_EQ(app.ending.size(), story::ending(app.save.route()).size());
  EXPECT_FALSE(app.ending.empty());
  EXPECT_TRUE(app.save.finished_story());
}

TEST(App, FailureKeepsTheRunForRetry) {
  App app = fresh_app();
  AppEvents events;
  app.start_mission(Mission::CrashSite, events);
  app.session.dialogue.clear();
  // Phase 3 with no dialogue left is read as a failed mission at the next tick.
  app.session.phase = 3;
  events = app_only(app.update({}, {}, kDt));
  EXPECT_EQ(events, (AppEvents{app_event::MissionFailed{Mission::CrashSite},
                               app_event::ScreenEntered{Screen::Failed}}));
  EXPECT_EQ(app.screen, Screen::Failed);
  // Unlike completion, failure leaves both the run and mission_session in place, so the mission to
  // retry is still known.
  ASSERT_TRUE(app.session.run);
  EXPECT_EQ(app.session.run->mission, Mission::CrashSite);
  EXPECT_TRUE(app.mission_session);
}

// After Crash Site and Last Pump the next mission is ridden.
struct RidingStart {
  App app;
  Mission next;
  Vector start;
};

RidingStart riding_start() {
  RidingStart r{fresh_app(with_done({Mission::CrashSite, Mission::LastPump})), {}, {}};
  AppEvents events;
  r.app.start_free_roam(events);
  // Dereferencing is fine here because two completed missions leave others open.
  r.next = *r.app.save.next_mission();
  r.app.marker = r.next;
  r.start = layout::mission_start(r.app.session.world, r.next).position;
  return r;
}

TEST(App, RidingThroughAStartAt40DoesNotStartIt) {
  RidingStart r = riding_start();
  // The speed limit concerns missions begun on the bike, so the test makes no sense if the next
  // one is a foot mission.
  ASSERT_FALSE(story::on_foot(r.next));
  RideInput flat_out;
  flat_out.throttle = 1;
  flat_out.boost = true;
  // Starts above the limit of 40 with throttle and boost held, so that the bike is still at 40 or
  // more after the tick; the assertion below confirms this before the missing start is judged.
  park_bike_at(r.app, r.start, 45.0f);
  app_only(r.app.update({}, flat_out, kDt));
  ASSERT_GE(std::fabs(r.app.session.bike.speed), 40.0f);
  EXPECT_FALSE(r.app.session.run);

  // The same spot at 30, below the limit, starts the mission at once.
  park_bike_at(r.app, r.start, 30.0f);
  const AppEvents events = app_only(r.app.update({}, {}, kDt));
  EXPECT_EQ(events, AppEvents{app_event::MissionStarted{r.next}});
  ASSERT_TRUE(r.app.session.run);
  EXPECT_EQ(r.app.session.run->mission, r.next);
  EXPECT_TRUE(r.app.mission_session);
  EXPECT_FALSE(r.app.marker);
  // Phase 0 with lines waiting is the briefing, which follows an automatic start too.
  EXPECT_EQ(r.app.session.phase, 0);
  EXPECT_FALSE(r.app.session.dialogue.empty());
  EXPECT_EQ(r.app.screen, Screen::Playing);
}

TEST(App, OnFootOnlyFootMissionsStart) {
  RidingStart r = riding_start();
  stand_walker_at(r.app, Vector{r.start.x + 30.0f, r.start.y, 0.0f});
  r.app.update({}, {}, kDt);
  EXPECT_FALSE(r.app.session.run) << "a riding mission must not start on foot";

  App app = fresh_app(with_done({Mission::CrashSite}));
  AppEvents events;
  app.start_free_roam(events);
  app.marker = Mission::LastPump;
  const Vector pump = layout::mission_start(app.session.world, Mission::LastPump).position;
  // Distances of 21 and 19 bracket the reach on foot: the first must leave the session without a
  // run, the second must start one.
  stand_walker_at(app, Vector{pump.x + 21.0f, pump.y, 0.0f});
  app.update({}, {}, kDt);
  EXPECT_FALSE(app.session.run);
  stand_walker_at(app, Vector{pump.x + 19.0f, pump.y, 0.0f});
  app.update({}, {}, kDt);
  ASSERT_TRUE(app.session.run);
  EXPECT_EQ(app.session.run->mission, Mission::LastPump);
}

TEST(App, StartInPlaceGetsOffTheBikeForAFootMission) {
  App app = fresh_app(with_done({Mission::CrashSite}));
  AppEvents events;
  app.start_free_roam(events);
  const Vector pump = layout::mission_start(app.session.world, Mission::LastPump).position;
  park_bike_at(app, pump);
  // A heading other than 0 makes both the sine and the cosine part of the walker's offset count.
  app.session.bike.heading = 0.5f;
  events.clear();
  app.start_in_place(Mission::LastPump, events);
  // No ScreenEntered here, as the game is already on the Playing screen.
  EXPECT_EQ(events, AppEvents{app_event::MissionStarted{Mission::LastPump}});
  EXPECT_TRUE(app.session.on_foot);
  const Vector& bike = app.session.bike.position;
  // The walker is set down 2.5 to the bike's right, which is (sin h, -cos h) for heading h. At 0.5
  // that is about +1.20 in x and -2.19 in y.
  EXPECT_NEAR(app.session.walker.position.x, bike.x + 2.5f * std::sin(0.5f), 1e-4);
  EXPECT_NEAR(app.session.walker.position.y, bike.y - 2.5f * std::cos(0.5f), 1e-4);
  EXPECT_EQ(app.session.walker.heading, 0.5f);
  EXPECT_EQ(app.screen, Screen::Playing);
}

TEST(App, AutomaticStartWaitsForTheBanner) {
  App app = fresh_app(with_done({Mission::CrashSite}));
  AppEvents events;
  app.start_free_roam(events);
  app.marker = Mission::LastPump;
  app.summary = MissionSummary{.elapsed = 1, .health = 1, .age = 0, .mission = Mission::CrashSite};
  const Vector pump = layout::mission_start(app.session.world, Mission::LastPump).position;
  // The rider stands on the start from the first tick, so the banner alone holds the start back.
  stand_walker_at(app, pump);
  int ticks = 0;
  // The cap of 120 ticks, 2 s, ends the loop if the mission does not start; the assertion after it
  // then fails.
  while (!app.session.run && ticks < 120) {
    app.update({}, {}, kDt);
    ++ticks;
  }
  ASSERT_TRUE(app.session.run);
  // The banner passes 0.8 s on the 49th tick.
  EXPECT_EQ(ticks, 49);
  EXPECT_FALSE(app.summary) << "a start clears the banner";
}

TEST(App, RideToNextShortcutAndTheFade) {
  App app = fresh_app(with_done({Mission::CrashSite}));
  AppEvents events;
  app.start_free_roam(events);
  app.marker = Mission::LastPump;
  // Far from the town, where free roam begins inside Last Pump's reach.
  park_bike_at(app, layout::mission_start(app.session.world, Mission::CrashSite).position);

  // Without a banner the shortcut does nothing.
  app.update({MenuAction::RideToNext}, {}, kDt);
  EXPECT_FALSE(app.travel);

  app.summary = MissionSummary{.elapsed = 1, .health = 1, .age = 0, .mission = Mission::CrashSite};
  RideInput ride;
  // Interact would normally get the rider off the bike. Pressed in the same tick as the shortcut
  // it must be ignored, hence the check for Dismounted below.
  ride.interact_key = true;
  events = app.update({MenuAction::RideToNext}, ride, kDt);
  for (const AppEvent& e : events) {
    EXPECT_NE(e, AppEvent{app_event::Session{session_event::Dismounted{}}});
  }
  ASSERT_TRUE(app.travel);
  EXPECT_FALSE(app.travel->arriving);
  EXPECT_EQ(app.travel->target, Mission::LastPump);
  EXPECT_FALSE(app.fast_travel_target()) << "no target while travelling";

  int ticks = 0;
  bool started = false;
  while (!started && ticks < 60) {
    for (const AppEvent& e : app.update({}, {}, kDt)) {
      started |= e == AppEvent{app_event::MissionStarted{Mission::LastPump}};
    }
    ++ticks;
    if (!started) {
      EXPECT_LE(app.travel_darkness(), 1.0f);
    }
  }
  ASSERT_TRUE(started);
  // Fading out takes 0.5 s, or 30 ticks; one tick either way allows for rounding in the summed
  // time.
  EXPECT_GE(ticks, 29);
  EXPECT_LE(ticks, 31);
  // The arrival happens at full darkness, so the jump to the start is hidden, and travel stays set
  // for the fade back in.
  EXPECT_EQ(app.travel_darkness(), 1.0f);
  ASSERT_TRUE(app.travel);
  EXPECT_TRUE(app.travel->arriving);
  EXPECT_FALSE(app.summary);
  ASSERT_TRUE(app.session.run);
  EXPECT_TRUE(app.session.on_foot);
  const auto pose = layout::mission_start(app.session.world, Mission::LastPump);
  EXPECT_NEAR(app.session.walker.position.x, pose.position.x, 0.5f);
  EXPECT_NEAR(app.session.walker.position.y, pose.position.y, 0.5f);

  // 31 ticks cover the 0.5 s fade in with one to spare.
  for (int i = 0; i < 31 && app.travel; ++i) app.update({}, {}, kDt);
  EXPECT_FALSE(app.travel);
  EXPECT_EQ(app.travel_darkness(), 0.0f);
}

TEST(App, MarkerQueries) {
  App app = fresh_app(with_done({Mission::CrashSite, Mission::LastPump}));
  EXPECT_FALSE(app.fast_travel_target());
  app.marker = app.save.next_mission();
  EXPECT_EQ(app.fast_travel_target(), app.marker);
  EXPECT_EQ(app.marker_choice_possible(), app.save.open_missions().size() > 1);
  AppEvents events;
  app.start_mission(*app.marker, events);
  // Starting a mission clears the marker, which leaves begin_fast_travel without a target, so it
  // does nothing.
  EXPECT_FALSE(app.marker);
  app.begin_fast_travel();
  EXPECT_FALSE(app.travel);
}

TEST(App, StoreWithoutAPathDoesNothing) {
  App app = fresh_app();
  testing::internal::CaptureStderr();
  app.store();
  // A missing path is not a failure, so nothing is printed.
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

TEST(App, StoreWritesTheSaveAndReportsAFailure) {
  const common::testing::TestDir scratch("dovr-app-store");
  const std::filesystem::path& dir = scratch.path();
  App app = fresh_app(with_done({Mission::CrashSite}));
  app.save_path = dir / "save.txt";
  app.store();
  EXPECT_EQ(Save::load_from(*app.save_path), app.save);

  // A parent that is a file cannot hold the save.
  std::ofstream(dir / "file") << "x";
  app.save_path = dir / "file" / "save.txt";
  testing::internal::CaptureStderr();
  app.store();
  const std::string err = testing::internal::GetCapturedStderr();
  // rfind with position 0 tests for a prefix. The reason after it is left open, since its wording
  // depends on the system.
  EXPECT_EQ(err.rfind("Error: saving " + app.save_path->string() + ": ", 0), 0u) << err;
  EXPECT_EQ(err.back(), '\n');
  EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1);
}

TEST(App, AFullscreenOverrideStaysInMemoryUntilThePlayerSetsFullscreen) {
  const common::testing::TestDir scratch("dovr-app-fullscreen");
  const std::filesystem::path& dir = scratch.path();
  const struct {
    bool in_file;
    int toggles;  // fullscreen switched in Settings after the start
    // shown is the setting in memory after the toggles, stored the one read back from the file.
    bool shown, stored;
  } cases[] = {
      {false, 0, true, false},
      {true, 0, true, true},
      {false, 1, false, false},
      {false, 2, true, true},
      {true, 1, false, false},
  };
  for (const auto& c : cases) {
    Save save = Save::defaults();
    save.fullscreen = c.in_file;
    App app = fresh_app(save);
    app.save_path = dir / "save.txt";
    app.fullscreen_for_this_run();
    app.fullscreen_for_this_run();  // twice still remembers the file's value
    AppEvents events;
    // The first toggle ends the override. For {false, 2} the setting goes from the override's true
    // to false and back to true, and true is stored; with no toggles the file keeps its own false.
    for (int i = 0; i < c.toggles; ++i) app.adjust(ItemKind::Fullscreen, 1.0f, events);
    app.store();
    const std::string name = std::to_string(c.in_file) + " " + std::to_string(c.toggles);
    EXPECT_EQ(app.save.fullscreen, c.shown) << name;
    const Save stored = Save::load_from(*app.save_path);
    EXPECT_EQ(stored.fullscreen, c.stored) << name;
    Save rest = stored;
    // Evens out the one field allowed to differ, so the comparison covers everything else in the
    // save.
    rest.fullscreen = app.save.fullscreen;
    EXPECT_EQ(rest, app.save) << name << ": the other settings as in memory";
  }
}

TEST(App, FreeRoamSetsTheBridgeFromTheSave) {
  App app = fresh_app(with_done({Mission::CrashSite, Mission::LastPump, Mission::FirstLight,
                                 Mission::JackalTail, Mission::TheGap}));
  AppEvents events;
  app.start_free_roam(events);
  EXPECT_TRUE(app.session.world.bridge);
  EXPECT_EQ(events, AppEvents{app_event::ScreenEntered{Screen::Playing}});
  EXPECT_FALSE(app.mission_session);
  App plain = fresh_app();
  plain.start_free_roam(events);
  // The control case: with no missions done, free roam leaves the bridge out.
  EXPECT_FALSE(plain.session.world.bridge);
}

}  // namespace
}  // namespace app_test
}  // namespace app
