// Scenario staging on the shipped world: tick counts, name rules, error texts and the
// poses a few scenarios leave behind.

#include "record/stage.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <bit>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <limits>
#include <numbers>
#include <sstream>
#include <string>
#include <vector>

#include "common/test_dir.h"
#include "fx/tuning.h"
#include "world/layout.h"

namespace stage_test {

namespace {

using app::App;
using story::Cast;
using story::Mission;
using vector::Vector;
namespace ms = app::mission;

// Builds the world on the first call and keeps it for the rest of the process, so the tests pay
// for it once. Callers see it as const and hand a clone to an app, which takes its world by value.
const world::World& shipped() {
  static const world::World world = world::World::dovr();
  return world;
}

// Goes through the overload that takes a ready world; the one-argument stage() would build the
// world again for each name.
shots::Staged staged(std::string_view name) { return shots::stage(name, shipped().clone()); }

// A staged model reads as "(staged)", so a test that expects an error fails with readable text,
// and the result can be streamed into an assertion message whichever alternative is held.
std::string error_of(const shots::Staged& s) {
  if (const auto* text = std::get_if<std::string>(&s)) return *text;
  return "(staged)";
}

// The ticks an app has run since it was built, from its clock; -1 when the clock is not a
// whole number of steps.
long ticks_run(const App& a) {
  // Replays the clock's own f32 additions from zero instead of dividing by kStep: repeated
  // rounding makes the sum drift away from n * kStep, and the match below is exact.
  float clock = 0;
  for (long n = 0; n < 100000; ++n) {
    if (clock == a.clock) return n;
    // The sum only grows, so once it has passed the clock no later count can match. The loop bound
    // of 100000 steps, about 27 minutes of play, ends the search for larger clocks and for NaN,
    // which fails both comparisons.
    if (clock > a.clock) return -1;
    clock += shots::kStep;
  }
  return -1;
}

// Writes the bit pattern as an integer, so two values match only when they are the same f32 to the
// last bit: 0.0 and -0.0 differ, and a NaN equals itself. The trailing space keeps neighbouring
// numbers from running together.
void put(std::ostringstream& out, float v) { out << std::bit_cast<uint32_t>(v) << ' '; }
void put(std::ostringstream& out, Vector v) {
  put(out, v.x);
  put(out, v.y);
  put(out, v.z);
}

// Every field staging writes or drives, bit for bit.
std::string fingerprint(const App& a) {
  const app::Session& s = a.session;
  std::ostringstream out;
  put(out, s.bike.position);
  put(out, s.bike.heading);
  put(out, s.bike.speed);
  put(out, s.bike.heat);
  out << s.bike.overheated << s.on_foot << '|';
  put(out, s.walker.position);
  put(out, s.walker.heading);
  put(out, s.walker.speed);
  put(out, s.camera.eye);
  put(out, s.camera.target);
  put(out, s.camera.yaw);
  // Text, speaker and a closing bar per line, so a different order, speaker or queue length
  // changes the result.
  for (const app::DialogueLine& line : s.dialogue) {
    out << line.text << '/' << static_cast<int>(line.speaker) << '|';
  }
  put(out, s.line_clock);
  out << s.line_revealed << ' ' << static_cast<int>(a.screen) << ' ' << a.cursor << ' ';
  put(out, a.screen_clock);
  // A session without a run is written as -1. The casts to int also make a narrow integer such as
  // the gun kind print as a number and not as a character.
  out << static_cast<int>(s.phase) << ' ' << (s.run ? static_cast<int>(s.run->mission) : -1)
      << ' ' << static_cast<int>(s.weapons.gun) << ' ' << s.weapons.rounds << ' '
      << s.weapons.burst_left << ' ';
  put(out, s.weapons.cooldown);
  return out.str();
}

// Leaves z out, so ground height and the camera's height do not count towards the distance.
float flat_distance(Vector a, Vector b) { return std::hypot(a.x - b.x, a.y - b.y); }

// The f32 step is slightly longer than 1/60 s, so 1.0f / kStep lands just under 60 and truncates
// to 59, while 0.2f / kStep rounds to exactly 12. Positive infinity saturates at the largest
// uint32_t; in C++ casting an out-of-range float to an integer is undefined, so it cannot be left
// to the cast.
TEST(StageTicks, TruncatedF32Quotient) {
  const struct {
    float seconds;
    uint32_t ticks;
  } cases[] = {
      {0.2f, 12},   {0.5f, 29},   {0.8f, 48},   {0.9f, 53},   {1.0f, 59},
      {1.2f, 72},   {1.5f, 89},   {2.0f, 119},  {2.5f, 149},  {3.0f, 179},
      {4.0f, 239},  {5.0f, 299},  {0.0f, 0},    {-1.0f, 0},   {-0.0f, 0},
      {std::numeric_limits<float>::quiet_NaN(), 0},
      {-std::numeric_limits<float>::infinity(), 0},
      {std::numeric_limits<float>::infinity(), std::numeric_limits<uint32_t>::max()},
  };
  for (const auto& c : cases) EXPECT_EQ(shots::ticks(c.seconds), c.ticks) << c.seconds;
}

// The two spellings are separate rules. "vex" matches as a title; "vex-duel" is no title but
// becomes the enumerator name "vexduel" once its dash is dropped. "vex-" fails both ways, because
// it is not a title and "vex" alone is not an enumerator name. Capitals and spaces are not
// converted, so "Crash-Site" and "old sol" find nothing.
TEST(StageMissionByName, TitlesThenEnumeratorNames) {
  const struct {
    std::string_view name;
    std::optional<Mission> mission;
  } cases[] = {
      {"crash-site", Mission::CrashSite},   {"crashsite", Mission::CrashSite},
      {"Crash-Site", std::nullopt},         {"CrashSite", std::nullopt},
      {"vex", Mission::VexDuel},            {"vexduel", Mission::VexDuel},
      {"vex-duel", Mission::VexDuel},       {"vex-", std::nullopt},
      {"den-of-jackals", Mission::DenOfJackals}, {"d-e-n-of-jackals", Mission::DenOfJackals},
      {"sand-wall", Mission::Sandwall},     {"last-beacon", Mission::LastBeacon},
      {"the-gap", Mission::TheGap},         {"old sol", std::nullopt},
      {"", std::nullopt},                   {"-", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(shots::mission_by_name(c.name), c.mission) << c.name;
}

// Pins which check answers first as well as the wording. A name that could change a path is
// refused before its prefix is looked at: "trailer-brief-.." gives the general text, not "unknown
// mission ..". A roll count too long for an integer is still quoted digit by digit, without its
// plus sign. The NUL case passes explicit lengths (8, and 17 + 8 = 25), since a plain literal
// would end at the NUL.
TEST(StageFailures, TextsWordForWord) {
  const struct {
    std::string name;
    std::string error;
  } cases[] = {
      {"nowhere", "unknown scenario nowhere"},
      {"Crash-Site", "unknown scenario Crash-Site"},
      {"cast-town-3", "unknown scenario cast-town-3"},
      {"Title", "unknown scenario Title"},
      {"junction", "unknown scenario junction"},
      {"trailer-dance", "unknown trailer shot dance"},
      {"trailer-", "unknown trailer shot "},
      {"trailer-say-bob", "unknown trailer line shot bob"},
      {"trailer-say", "unknown trailer line shot "},
      {"trailer-brief-atlantis", "unknown mission atlantis"},
      {"trailer-brief", "unknown mission "},
      {"junction-x", "junction scenario is junction-<node>-<rider|high|low>[-<road>]"},
      {"junction-", "junction scenario is junction-<node>-<rider|high|low>[-<road>]"},
      {"junction--3", "junction scenario is junction-<node>-<rider|high|low>[-<road>]"},
      {"junction-99999999999999999999",
       "junction scenario is junction-<node>-<rider|high|low>[-<road>]"},
      {"junction-999999", "no such node"},
      {"junction-3-rider-99", "no such road at the node"},
      {"junction-3-side", "unknown junction view side"},
      {"trailer-talk-9", "no such townsperson"},
      // A roll count past ten minutes of play is a typo that would never end.
      {"roll-36001", "roll count 36001 is above 36000"},
      {"roll-+999999999999", "roll count 999999999999 is above 36000"},
      {"roll-99999999999999999999999", "roll count 99999999999999999999999 is above 36000"},
      // Names that could point outside a folder.
      {"ride-../../etc", "unknown scenario ride-../../etc"},
      {"foot-a/b", "unknown scenario foot-a/b"},
      {"boost-a\\b", "unknown scenario boost-a\\b"},
      {std::string("ride-a\0b", 8), std::string("unknown scenario ride-a\0b", 25)},
      {"..", "unknown scenario .."},
      {"ride-..", "unknown scenario ride-.."},
      {"trailer-brief-..", "unknown scenario trailer-brief-.."},
      {"trailer-brief-/x", "unknown scenario trailer-brief-/x"},
  };
  for (const auto& c : cases) EXPECT_EQ(error_of(staged(c.name)), c.error) << c.name;
}

// One app is taken through several missions in turn, each start_mission replacing the run before
// it, so the expectations depend on the order of the calls.
TEST(StageFailures, SpeakerSpots) {
  App a = App::create(app::Save::defaults(), std::nullopt, shipped().clone());
  // Captures the app by reference, so a call looks at whichever mission is running at that moment.
  const auto spot = [&](Cast who) {
    const auto s = shots::cast::speaker_spot(a, who);
    return std::holds_alternative<std::string>(s) ? std::get<std::string>(s) : "(spot)";
  };
  // Has to come before the first start_mission, while the session still has no run.
  EXPECT_EQ(spot(Cast::Reda), "no mission run");
  app::AppEvents events;
  a.start_mission(Mission::LastPump, events);
  EXPECT_EQ(spot(Cast::Vex), "Vex is not in town");
  EXPECT_EQ(spot(Cast::Ottilie), "(spot)");
  a.start_mission(Mission::JackalTail, events);
  EXPECT_EQ(spot(Cast::Squadron), "no spot for Squadron");
  a.start_mission(Mission::OldSol, events);
  // std::get throws if the answer is an error text, so a missing spot fails the test here and not
  // in the comparisons below.
  const auto sol = std::get<shots::cast::Spot>(shots::cast::speaker_spot(a, Cast::Sol));
  EXPECT_EQ(sol.position, (layout::observatory(a.session.world) + Vector{8, -6, 0}));
  EXPECT_EQ(sol.heading, 2.4f);
  a.start_mission(Mission::VexDuel, events);
  // During the duel, asking for Reda gives the pose of Vex's rider.
  const auto vex = std::get<shots::cast::Spot>(shots::cast::speaker_spot(a, Cast::Reda));
  // Fetched after start_mission, because the state holds a different alternative for each mission;
  // a reference taken from an earlier run must not be used here.
  const auto& duel = std::get<ms::Actors::VexDuel>(a.session.run->actors.state);
  EXPECT_EQ(vex.position, duel.vex.position);
  EXPECT_EQ(vex.heading, duel.vex.heading);
  a.start_mission(Mission::LastBeacon, events);
  const auto marrow = std::get<shots::cast::Spot>(shots::cast::speaker_spot(a, Cast::Marrow));
  const auto& last = std::get<ms::Actors::LastBeacon>(a.session.run->actors.state);
  EXPECT_EQ(marrow.position, (last.crawler_at + Vector{26, 8, 0}));
  EXPECT_EQ(marrow.heading, std::numbers::pi_v<float>);
}

TEST(StageDrivers, SkipDialogueClearsBriefingAndRadioLines) {
  App a = App::create(app::Save::defaults(), std::nullopt, shipped().clone());
  app::AppEvents events;
  a.start_mission(Mission::JackalTail, events);
  // Counted before skipping, since skip_dialogue empties the queue and the expected tick count is
  // derived from this number.
  const std::size_t briefing = a.session.dialogue.size();
  ASSERT_GT(briefing, 0u);
  shots::skip_dialogue(a);
  EXPECT_TRUE(a.session.dialogue.empty());
  // One skip tick and one idle tick per line: a briefing of 3 lines would cost 6 ticks.
  EXPECT_EQ(ticks_run(a), static_cast<long>(2 * briefing));

  // A line over the radio while riding goes on the next pair of ticks.
  ASSERT_EQ(a.session.phase, 1);
  ASSERT_FALSE(a.session.on_foot);
  a.session.dialogue.emplace_back("Keep going.", Cast::Ottilie);
  shots::skip_dialogue(a);
  EXPECT_TRUE(a.session.dialogue.empty());
  EXPECT_EQ(ticks_run(a), static_cast<long>(2 * briefing + 2));

  // Nothing queued: no ticks.
  shots::skip_dialogue(a);
  EXPECT_EQ(ticks_run(a), static_cast<long>(2 * briefing + 2));
}

TEST(StageDrivers, SettleHoldsSpeedAndCoolsBeforeEachTick) {
  App a = App::create(app::Save::defaults(), std::nullopt, shipped().clone());
  (void)a.select(app::Item(app::ItemKind::FreeRoam));
  // Starts the bike hot, so the low heat checked afterwards can only come from the reset and not
  // from a cool start.
  a.session.bike.heat = 0.9f;
  // Half a second is 29 ticks and not 30, because ticks() truncates.
  shots::settle_at_speed(a, 240.0f, 0.5f, true);
  EXPECT_EQ(ticks_run(a), 29);
  EXPECT_TRUE(a.session.bike.boosting);
  // One boosted tick of heat at most.
  EXPECT_LT(a.session.bike.heat, 0.01f);
  // The speed is written before the tick, so what remains is the change made by the last tick
  // alone; the 4 m/s leaves room for it.
  EXPECT_NEAR(a.session.bike.speed, 240.0f, 4.0f);
}

TEST(StageScenarios, TitleIsTheModelAsBuilt) {
  app::Save save = app::Save::defaults();
  // Scenarios are staged on a save with six missions completed, so the app used for comparison
  // needs the same count or the saves would differ.
  save.completed = 6;
  const App fresh = App::create(save, std::nullopt, shipped().clone());
  for (const char* name : {"title", "trailer-title"}) {
    const shots::Staged s = staged(name);
    ASSERT_TRUE(std::holds_alternative<App>(s)) << error_of(s);
    const App& a = std::get<App>(s);
    EXPECT_EQ(a.screen, app::Screen::Title) << name;
    EXPECT_EQ(ticks_run(a), 0) << name;
    EXPECT_FALSE(a.save_path.has_value()) << name;
    // The save and the rider list are compared on their own because the fingerprint does not cover
    // them.
    EXPECT_EQ(a.save, fresh.save) << name;
    EXPECT_EQ(a.riders, fresh.riders) << name;
    EXPECT_EQ(fingerprint(a), fingerprint(fresh)) << name;
  }
}

TEST(StageScenarios, SameNameSameModel) {
  // The three names take different routes: a convoy mission, a shot with queued lines, and a view
  // that writes the camera directly. Both stagings get their own clone of the world, so a
  // difference would come from staging itself.
  for (const char* name : {"weapons", "trailer-say-vex", "junction-3-low-1"}) {
    const shots::Staged first = staged(name);
    const shots::Staged second = staged(name);
    ASSERT_TRUE(std::holds_alternative<App>(first)) << name << ": " << error_of(first);
    ASSERT_TRUE(std::holds_alternative<App>(second)) << name;
    EXPECT_EQ(fingerprint(std::get<App>(first)), fingerprint(std::get<App>(second))) << name;
  }
}

// The key is whatever follows the dash, taken as written: "ride-" stores an empty key, while
// "foot" without a dash falls back to "reda". It is not checked against the rider list, which
// holds just "reda" even when "vex" or "dune" is stored.
TEST(StageScenarios, RiderKeyFromTheName) {
  const struct {
    const char* name;
    const char* rider;
    bool on_foot;
  } cases[] = {
      {"ride-vex", "vex", false}, {"ride-", "", false},     {"boost-pip", "pip", false},
      {"foot", "reda", true},     {"foot-dune", "dune", true},
  };
  for (const auto& c : cases) {
    const shots::Staged s = staged(c.name);
    ASSERT_TRUE(std::holds_alternative<App>(s)) << c.name << ": " << error_of(s);
    const App& a = std::get<App>(s);
    EXPECT_EQ(a.save.rider, c.rider) << c.name;
    EXPECT_EQ(a.save.completed, 6u) << c.name;
    EXPECT_EQ(a.screen, app::Screen::Playing) << c.name;
    EXPECT_EQ(a.session.on_foot, c.on_foot) << c.name;
    EXPECT_EQ(a.riders, std::vector<std::string>{"reda"}) << c.name;
  }
}

TEST(StageScenarios, RiderListFromTheRidersFolder) {
  const common::testing::TestDir scratch("dovr-stage-riders");
  const std::filesystem::path& home = scratch.path();
  std::filesystem::create_directories(home / "dovr-racing" / "riders");
  // The temporary stream is destroyed at the end of this statement, which closes the file before
  // staging lists the folder. One byte of content is enough, as the list goes by the file name.
  std::ofstream(home / "dovr-racing" / "riders" / "Ada.vsplat") << "x";
  setenv("XDG_DATA_HOME", home.c_str(), 1);
  const shots::Staged s = staged("hangar");
  // Cleared before the assertions, because a failing ASSERT returns from the test at once and
  // would leave the variable set for the tests after it.
  unsetenv("XDG_DATA_HOME");
  ASSERT_TRUE(std::holds_alternative<App>(s)) << error_of(s);
  EXPECT_EQ(std::get<App>(s).riders, (std::vector<std::string>{"reda", "Ada"}));
}

// A roll scenario runs 120 ticks plus the count in its name: "roll-3" gives 123 and "roll-+5"
// gives 125. When the ending is no usable count (empty, a lone plus, a minus sign, letters) the
// count is 7, hence 127.
TEST(StageScenarios, RideAndRollTickCounts) {
  const struct {
    const char* name;
    long ticks;
    bool rolled;
  } cases[] = {
      {"ride", 119, false},   {"roll-3", 123, true}, {"roll-", 127, true},
      {"roll-+", 127, true},  {"roll--5", 127, true}, {"roll-x", 127, true},
      {"roll-+5", 125, true},
  };
  for (const auto& c : cases) {
    const shots::Staged s = staged(c.name);
    ASSERT_TRUE(std::holds_alternative<App>(s)) << c.name << ": " << error_of(s);
    const App& a = std::get<App>(s);
    EXPECT_EQ(ticks_run(a), c.ticks) << c.name;
    const app::Bike& bike = a.session.bike;
    // Either sign of a roll is accepted, the flag or a clock above zero, because the counts stop
    // the model at different moments.
    EXPECT_EQ(bike.rolling || bike.roll_clock > 0.0f, c.rolled) << c.name;
    if (c.rolled) {
      EXPECT_EQ(bike.roll_side, 0) << c.name;
    }
  }
}

// Text that does not give a finite f32 falls back to the shot's default, 80 for pace and 200 for
// trailer-boost; "1e40" belongs here because it overflows f32. "3e38" still fits, so it is a
// number and is clamped to 300. Boost is off at exactly 200 and on at 250 and above.
TEST(StageScenarios, PaceAndTrailerBoostSpeeds) {
  const struct {
    const char* name;
    float speed;
    bool boost;
  } cases[] = {
      {"pace-250", 250, true},          {"pace-200", 200, false},
      {"pace-abc", 80, false},          {"pace-nan", 80, false},
      {"pace-inf", 80, false},          {"pace-1e40", 80, false},
      {"pace-+120.5", 120.5f, false},   {"trailer-boost", 200, false},
      {"trailer-boost-inf", 200, false}, {"trailer-boost-NaN", 200, false},
      {"trailer-boost-260", 260, true},
      // Paces the bike cannot hold are clamped to its range: 0 .. 300 m/s.
      {"pace-1e30", 300, true},         {"pace-3e38", 300, true},
      {"pace-100000", 300, true},       {"pace-300.5", 300, true},
      {"pace--40", 0, false},           {"trailer-boost-1e30", 300, true},
      {"trailer-boost--5", 0, false},
  };
  const world::roads::Road north = shipped().road(world::RoadId::North);
  for (const auto& c : cases) {
    const shots::Staged s = staged(c.name);
    ASSERT_TRUE(std::holds_alternative<App>(s)) << c.name << ": " << error_of(s);
    const app::Session& session = std::get<App>(s).session;
    const app::Bike& bike = session.bike;
    EXPECT_NEAR(bike.speed, c.speed, 4.0f) << c.name;
    EXPECT_EQ(bike.boosting, c.boost) << c.name;
    // Still in the world: at most 2.5 s at top speed from where it started, the camera behind.
    const Vector start = north.point_at(c.name[0] == 'p' ? 400.0f : 600.0f).position;
    // 2.5 s at 300 m/s is 750 m, plus 10 m of slack. A pace that escaped the clamp, such as 1e30,
    // would land far beyond this.
    EXPECT_LT(flat_distance(bike.position, start), 2.5f * 300 + 10) << c.name;
    EXPECT_LT(flat_distance(session.camera.eye, bike.position), 100.0f) << c.name;
  }
}

TEST(StageScenarios, ConvoyAheadOfTheBike) {
  shots::Staged s = staged("weapons");
  ASSERT_TRUE(std::holds_alternative<App>(s)) << error_of(s);
  App& a = std::get<App>(s);
  // Refers to the state inside the staged app, so the riders added below are the ones
  // bring_convoy_within_range will move.
  auto& tail = std::get<ms::Actors::JackalTail>(a.session.run->actors.state);
  ASSERT_TRUE(tail.convoy);
  // A third convoy rider and a chaser between them: only the convoy is moved, in order.
  app::actors::Raider chaser;
  chaser.position = {1, 2, 3};
  chaser.kind = app::actors::raider_kind::chaser;
  const auto first = std::find_if(tail.raiders.begin(), tail.raiders.end(), [](const auto& r) {
    return r.kind == app::actors::raider_kind::convoy;
  });
  ASSERT_NE(first, tail.raiders.end());
  // Copied out before the push_back calls, since growing the vector may invalidate the iterator.
  app::actors::Raider third = *first;
  tail.raiders.push_back(chaser);
  tail.raiders.push_back(third);

  app::Bike& bike = a.session.bike;
  // A heading off both axes, so that mixing up sine and cosine or the two axes shows up in the
  // distances below.
  bike.heading = 0.7f;
  shots::bring_convoy_within_range(a);

  const float h = bike.heading;
  // Counts convoy riders only. The chaser sits between two of them, so the index in the vector
  // would give the last rider the wrong distance and side.
  int k = 0;
  for (const app::actors::Raider& r : tail.raiders) {
    if (r.kind != app::actors::raider_kind::convoy) {
      continue;
    }
    const float dx = r.position.x - bike.position.x;
    const float dy = r.position.y - bike.position.y;
    // Projects the offset onto the heading (cos h, sin h); the next line uses the direction to its
    // left (-sin h, cos h). For the second rider, k = 1, this must give 64 m ahead and -3 m, which
    // is to the right.
    const float ahead = dx * std::cos(h) + dy * std::sin(h);
    const float left = -dx * std::sin(h) + dy * std::cos(h);
    EXPECT_NEAR(ahead, 50.0f + 14.0f * static_cast<float>(k), 1e-3f) << k;
    EXPECT_NEAR(left, k % 2 == 0 ? 3.0f : -3.0f, 1e-3f) << k;
    EXPECT_EQ(r.position.z, bike.position.z) << k;
    EXPECT_EQ(r.heading, h) << k;
    EXPECT_EQ(r.speed, bike.speed) << k;
    ++k;
  }
  // One rider was added by the test, so at least two must have come with the scenario.
  EXPECT_GE(k, 3);
  // The chaser was pushed second to last and must still have the exact position it was given.
  EXPECT_EQ(tail.raiders[tail.raiders.size() - 2].position, (Vector{1, 2, 3}));
}

// Without an ending the shot uses kind 0, the same as "trailer-gun-laser".
TEST(StageScenarios, TrailerGunKinds) {
  const struct {
    const char* name;
    uint8_t kind;
  } cases[] = {{"trailer-gun-laser", 0}, {"trailer-gun-homing", 3}, {"trailer-gun", 0}};
  for (const auto& c : cases) {
    const shots::Staged s = staged(c.name);
    ASSERT_TRUE(std::holds_alternative<App>(s)) << c.name << ": " << error_of(s);
    const app::weapons::Weapons& w = std::get<App>(s).session.weapons;
    EXPECT_EQ(w.gun, c.kind) << c.name;
    EXPECT_GE(w.rounds, 400u) << c.name;
    EXPECT_LE(w.cooldown, 0.2f) << c.name;
  }
}

TEST(StageScenarios, MenuScreens) {
  {
    const shots::Staged s = staged("hangar-generate");
    ASSERT_TRUE(std::holds_alternative<App>(s)) << error_of(s);
    const App& a = std::get<App>(s);
    EXPECT_EQ(a.screen, app::Screen::Hangar);
    EXPECT_EQ(a.form.file, "/home/me/characters/desert-hero.vsplat");
    EXPECT_EQ(a.form.picture, "/home/me/pictures/me.png");
    EXPECT_EQ(a.form.name, "Dust");
    EXPECT_EQ(a.form.status, (app::FormStatus::Working{true, 42}));
    // The form's own focus index and the item that focused() reports are checked separately, as
    // both have to point at row 2.
    EXPECT_EQ(a.form.focus, std::optional<uint8_t>(2));
    EXPECT_EQ(a.focused(), std::optional<app::Item>(app::Item::form_row(2)));
  }
  {
    const shots::Staged s = staged("hangar-import");
    ASSERT_TRUE(std::holds_alternative<App>(s)) << error_of(s);
    const App& a = std::get<App>(s);
    EXPECT_EQ(a.focused(), std::optional<app::Item>(app::Item::form_row(0)));
    EXPECT_FALSE(a.form.status.is_working());
  }
  {
    const shots::Staged s = staged("ending-roll");
    ASSERT_TRUE(std::holds_alternative<App>(s)) << error_of(s);
    const App& a = std::get<App>(s);
    EXPECT_EQ(a.screen, app::Screen::Ending);
    EXPECT_EQ(a.screen_clock, 14.0f);
    // Must stop the test when the count is wrong, because the indexing below is unchecked.
    ASSERT_EQ(a.ending.size(), 3u);
    EXPECT_EQ(a.ending[0].speaker, Cast::Squadron);
    EXPECT_EQ(a.ending[1], (story::Line{"Next time, I win.", Cast::Vex}));
    EXPECT_EQ(a.ending[2].speaker, Cast::Reda);
  }
}

// A bare mission name leaves that mission running. A failed run stays in the session behind the
// Failed screen, whereas a completed one is gone: "results-complete" is back in play with no run,
// and what remains is the done flag and the summary.
TEST(StageScenarios, ScreensAndMissions) {
  const struct {
    const char* name;
    std::optional<Mission> running;
    app::Screen screen;
  } cases[] = {
      {"crashsite", Mission::CrashSite, app::Screen::Playing},
      {"vex-duel", Mission::VexDuel, app::Screen::Playing},
      {"results", Mission::FirstLight, app::Screen::Failed},
      {"results-complete", std::nullopt, app::Screen::Playing},
      {"pause", std::nullopt, app::Screen::Paused},
      {"chapters", std::nullopt, app::Screen::Chapters},
  };
  for (const auto& c : cases) {
    const shots::Staged s = staged(c.name);
    ASSERT_TRUE(std::holds_alternative<App>(s)) << c.name << ": " << error_of(s);
    const App& a = std::get<App>(s);
    EXPECT_EQ(a.screen, c.screen) << c.name;
    EXPECT_EQ(a.session.run ? std::optional(a.session.run->mission) : std::nullopt, c.running)
        << c.name;
    if (a.screen == app::Screen::Failed) {
      EXPECT_EQ(a.session.failure, std::optional<std::string>("The sun went down"));
    }
    if (std::string_view(c.name) == "results-complete") {
      EXPECT_TRUE(a.save.is_done(Mission::JackalTail));
      EXPECT_TRUE(a.summary.has_value());
      // EXPECT_TRUE does not leave the test, so the summary is tested again before it is
      // dereferenced.
      if (a.summary) {
        EXPECT_GE(a.summary->age, 0.3f) << "the card's slide is over";
        EXPECT_LT(a.summary->age, 0.8f) << "the banner may not be skipped yet";
      }
    }
  }
}

TEST(StageScenarios, JunctionViews) {
  const world::World& world = shipped();
  const std::vector<std::size_t> roads = world.graph.roads_at(3);
  // "junction-+3-low-1" asks for the road at index 1, so the node needs two roads at least.
  ASSERT_GE(roads.size(), 2u);
  const Vector n = world.graph.nodes[3];
  // Where the bike stands and which way it faces for road i at node 3.
  const auto pose = [&](std::size_t i) {
    const world::roads::Road road = world.road_at(roads[i]);
    const float s = road.nearest(n).station;
    // Takes the longer side of the road. With the node at station 30 on a 200 m road, 170 m lie
    // ahead, so the bike stands at station 75 and the direction is reversed to face the node; with
    // the node at 150 it stands at 105 and keeps the direction.
    const bool ahead = road.length() - s > s;
    const auto p = road.point_at(ahead ? std::max(0.0f, s + 45.0f) : std::max(0.0f, s - 45.0f));
    return std::pair{p.position, p.direction * (ahead ? -1.0f : 1.0f)};
  };

  // The names also cover number reading: a plus sign is accepted, and a road that is not a number
  // ("x") falls back to the first road, while a number out of range is an error.
  for (const auto& [name, i, view] :
       {std::tuple{"junction-3", 0, "rider"}, std::tuple{"junction-+3-low-1", 1, "low"},
        std::tuple{"junction-3-high-x", 0, "high"}}) {
    const shots::Staged s = staged(name);
    ASSERT_TRUE(std::holds_alternative<App>(s)) << name << ": " << error_of(s);
    const App& a = std::get<App>(s);
    EXPECT_EQ(ticks_run(a), 59) << name;
    const auto [at, f] = pose(static_cast<std::size_t>(i));
    EXPECT_LT(flat_distance(a.session.bike.position, at), 0.5f) << name;
    const std::string_view v = view;
    // The rider view keeps the camera off the fixed aim point 1 m above the node, which the low
    // and high views share.
    if (v == "rider") {
      EXPECT_NE(a.session.camera.target, (n + Vector{0, 0, 1})) << name;
      continue;
    }
    EXPECT_EQ(a.session.camera.target, (n + Vector{0, 0, 1})) << name;
    // The facing points from the bike to the node, so subracting it moves the eye back over the
    // bike. The low eye is 55 m from the node, 10 m behind the bike's 45 m, and 4 m up; the high
    // eye is 70 m back and 110 m up.
    const Vector eye = v == "low" ? n - f * 55.0f + Vector{0, 0, 4} : n - f * 70.0f + Vector{0, 0, 110};
    EXPECT_EQ(a.session.camera.eye, eye) << name;
  }
}

TEST(StageScenarios, LineShotsQueueTheirLines) {
  const struct {
    const char* name;
    Cast speaker;
    std::size_t lines;
    float height;
    float distance;
  } cases[] = {
      {"trailer-say-reda", Cast::Reda, 3, 1.7f, 2.3f},
      {"trailer-say-ottilie-beacons", Cast::Ottilie, 4, 1.55f, 2.3f},
      {"trailer-say-vex", Cast::Vex, 4, 1.7f, 3.2f},
  };
  for (const auto& c : cases) {
    const shots::Staged s = staged(c.name);
    ASSERT_TRUE(std::holds_alternative<App>(s)) << c.name << ": " << error_of(s);
    const app::Session& session = std::get<App>(s).session;
    if (c.speaker == Cast::Reda) {
      const Vector wreck = layout::crash_wreck(session.world);
      EXPECT_NEAR(flat_distance(session.walker.position, wreck), 7.0f, 0.05f);
    }
    // Needs to be an ASSERT: front() on an empty queue is undefined.
    ASSERT_EQ(session.dialogue.size(), c.lines) << c.name;
    EXPECT_EQ(session.dialogue.front().speaker, c.speaker) << c.name;
    // The clock at zero and the line not yet revealed mean the first line starts from its
    // beginning when the shot does.
    EXPECT_EQ(session.line_clock, 0.0f) << c.name;
    EXPECT_FALSE(session.line_revealed) << c.name;
    EXPECT_TRUE(session.on_foot) << c.name;
    const Vector eye = session.camera.eye;
    const Vector target = session.camera.target;
    // The camera distance scales with the speaker's height: 2.3 * 1.7 = 3.91 m for Reda and 3.2 *
    // 1.7 = 5.44 m for Vex. The eye sits 0.4 heights above the target, 0.68 m for both.
    EXPECT_NEAR(flat_distance(eye, target), c.distance * c.height, 1e-3f) << c.name;
    EXPECT_NEAR(eye.z - target.z, 0.4f * c.height, 1e-3f) << c.name;
  }
}

TEST(StageScenarios, FinaleAndTownShots) {
  {
    const shots::Staged s = staged("trailer-beacon");
    ASSERT_TRUE(std::holds_alternative<App>(s)) << error_of(s);
    const app::Session& session = std::get<App>(s).session;
    const auto& last = std::get<ms::Actors::LastBeacon>(session.run->actors.state);
    EXPECT_EQ(last.phase, 2);
    EXPECT_FALSE(session.on_foot);
    ASSERT_EQ(session.dialogue.size(), 1u);
    EXPECT_EQ(session.dialogue.front(),
              (app::DialogueLine{"Kestrel, we see your line! Beautiful. Coming in to land.",
                                 Cast::Squadron}));
  }
  {
    // Talking to the first townsperson starts her lines.
    const shots::Staged s = staged("trailer-talk");
    ASSERT_TRUE(std::holds_alternative<App>(s)) << error_of(s);
    const app::Session& session = std::get<App>(s).session;
    ASSERT_FALSE(session.dialogue.empty());
    EXPECT_EQ(session.dialogue.front().speaker, Cast::Ottilie);
  }
  {
    // The walker 5 m out along the spot's facing, turned back past the figure.
    const shots::Staged s = staged("cast-town-1");
    ASSERT_TRUE(std::holds_alternative<App>(s)) << error_of(s);
    const app::Session& session = std::get<App>(s).session;
    // The number in the name counts from zero, so "cast-town-1" is the second entry in the list.
    const ms::Npc& dune = std::get<ms::Actors::LastPump>(session.run->actors.state).npcs[1];
    // Half a radian, about 29 degrees, to the left of the figure's heading, so the walker stands
    // off to one side and not straight in front.
    const float f = dune.heading + 0.5f;
    const Vector expected = dune.position + Vector{5 * std::cos(f), 5 * std::sin(f), 0};
    EXPECT_LT(flat_distance(session.walker.position, expected), 0.05f);
    EXPECT_TRUE(session.on_foot);
  }
  {
    const shots::Staged s = staged("cast-vex");
    ASSERT_TRUE(std::holds_alternative<App>(s)) << error_of(s);
    const app::Session& session = std::get<App>(s).session;
    const auto& duel = std::get<ms::Actors::VexDuel>(session.run->actors.state);
    EXPECT_EQ(session.camera.target, (duel.vex.position + Vector{0, 0, 1}));
  }
}

TEST(StageScenarios, FlameTuningRide) {
  const shots::Staged s = staged("flame-tuning");
  ASSERT_TRUE(std::holds_alternative<App>(s)) << error_of(s);
  const App& a = std::get<App>(s);
  EXPECT_EQ(a.screen, app::Screen::Playing);
  // One tick more than the 119 that a two-second drive takes.
  EXPECT_EQ(ticks_run(a), 120);
  // The call takes no app, so this state lives outside the staged model: staging the scenario has
  // an effect beyond the value it returns.
  EXPECT_TRUE(fx::tuning::is_open());
  const auto road = a.session.world.road(world::RoadId::North);
  // The bike must still be close to the north road at more than 200 m/s, so the ride follows the
  // road instead of leaving it.
  EXPECT_LT(road.nearest(a.session.bike.position).distance, 10.0f);
  EXPECT_GT(a.session.bike.speed, 200.0f);
}

}  // namespace

}  // namespace stage_test
