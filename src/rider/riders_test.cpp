/*
 * Checks the way from game state to lit pixels: which actors a state yields, how the layer loads,
 * caches, turns and freezes their figures, how refused files give way to reda, and what a draw
 * leaves in the target. Layers from layer() load inside update(), so a figure can be examined
 * right after the call. Tests that write rider files use the DataHome fixture and its put() and
 * riders(). Warnings are compared as exact stderr text, which pins their number and order too. The
 * two files made to be costly are met in a child process, so that time and peak memory can be
 * measured for them alone.
 */
#include "rider/riders.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <ctime>
#include <filesystem>
#include <functional>
#include <iterator>
#include <numbers>
#include <sstream>
#include <string>
#include <variant>
#include <vector>

#include "common/test_child.h"
#include "gpu/testing.h"
#include "rider/builtin.h"
#include "rider/test_support.h"
#include "splats/render/gpu_fixture.h"
#include "splats/render/capacity.h"
#include "vsplat/decode.h"
#include "world/layout.h"
#include "world/test_world.h"

namespace rider {
namespace riders_test {
namespace {

using story::Cast;
using story::Mission;
using testing::DataHome;

constexpr float kDt = 1.0f / 60;
constexpr float kPi = std::numbers::pi_v<float>;

// An empty rider leaves the save key empty, which the actor list reads as reda.
app::App fresh_app(std::string rider = "") {
  app::Save save = app::Save::defaults();
  save.rider = std::move(rider);
  app::App app = app::App::create(std::move(save), std::nullopt, world::built_for_tests().clone());
  // The bike at the origin, the camera near it.
  app.session.bike.position = {0, 0, 0};
  app.session.bike.heading = 0;
  // Close enough to the origin that the draw range does not hide the player in tests that leave
  // the camera alone.
  app.session.camera.eye = {-11, 0, 4};
  app.session.camera.target = {0, 0, 1};
  return app;
}

app::App in_mission(Mission mission) {
  app::App app = fresh_app();
  app::AppEvents events;
  app.start_mission(mission, events);
  return app;
}

Riders layer() {
  auto clips = source::clip_library();
  // No renderer is passed, so tests that only update need no GPU device; the first draw would make
  // one.
  return Riders(std::move(*clips), std::nullopt, gpu::TextureFormat::Rgba8Unorm);
}

TEST(RiderActors, ThePlayerOnTheBike) {
  app::App app = fresh_app();
  app.session.bike.lean = 0.2f;
  std::vector<Actor> list = actors(app);
  ASSERT_EQ(list.size(), 1u);
  const Actor& a = list[0];
  EXPECT_EQ(a.key, "rider:reda");  // the empty save key means reda
  EXPECT_EQ(a.rider, "reda");
  EXPECT_EQ(a.clip, "crouch");
  EXPECT_EQ(a.anchor, std::optional<Vector>(kSaddle));
  EXPECT_EQ(a.lean, 0.25f);
  EXPECT_EQ(a.tilt, 0.2f);
  EXPECT_EQ(a.height, 1.7f);

  // Both states are set together to show that they act on different fields: the boost raises the
  // lean from 0.25 to 0.55, the crash timer changes the clip.
  app.session.bike.boosting = true;
  app.session.bike.crash_timer = 0.5f;
  list = actors(app);
  EXPECT_EQ(list[0].lean, 0.55f);
  EXPECT_EQ(list[0].clip, "hurt");

  // The save key goes into the actor key with its capitals kept.
  app.save.rider = "Ada";
  EXPECT_EQ(actors(app)[0].key, "rider:Ada");
}

TEST(RiderActors, FallenBikeHidesThePlayer) {
  app::App app = fresh_app();
  // The limit itself still counts as not fallen; only a bike below -100 takes the player off the
  // list.
  app.session.bike.position.z = -100.0f;
  EXPECT_EQ(actors(app).size(), 1u);
  app.session.bike.position.z = -100.5f;
  EXPECT_TRUE(actors(app).empty());
}

TEST(RiderActors, WalkingClipsBySpeed) {
  app::App app = fresh_app();
  app.session.on_foot = true;
  app.session.walker.position = {3, 4, 0};
  app.session.walker.heading = 1;
  // The speeds sit on both sides of each threshold: exactly 0.5 is still idle and exactly 8.5 is
  // still a walk.
  const struct {
    float speed;
    const char* clip;
  } cases[] = {{0, "idle"}, {0.5f, "idle"}, {0.6f, "walk"}, {8.5f, "walk"}, {8.6f, "run"}};
  for (const auto& c : cases) {
    app.session.walker.speed = c.speed;
    const Actor a = actors(app).at(0);
    EXPECT_EQ(a.clip, c.clip) << c.speed;
    // On foot there is no saddle to pin the figure to, and no riding lean either.
    EXPECT_FALSE(a.anchor);
    EXPECT_EQ(a.lean, 0.0f);
    EXPECT_EQ(a.position, (Vector{3, 4, 0}));
    EXPECT_EQ(a.heading, 1.0f);
  }
}

TEST(RiderActors, NearCharactersFaceThePlayer) {
  const app::App app = fresh_app();  // the player at the origin
  // One character on each side of the 16 m limit: at 15.9 m pip turns to the player, at exactly 16
  // m ottilie keeps the heading 1.0 she was given.
  const app::mission::Npc npcs[] = {
      {{15.9f, 0, 0}, 1.0f, Cast::Pip},
      {{16.0f, 0, 0}, 1.0f, Cast::Ottilie},
  };
  const std::vector<Actor> list = mission_actors(npcs, app.session.world, app);
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0].key, "cast:pip");
  // From (15.9, 0) to the origin the direction is atan2(0, -15.9), which is pi.
  EXPECT_FLOAT_EQ(list[0].heading, kPi);
  EXPECT_EQ(list[0].height, 1.3f);
  EXPECT_EQ(list[0].clip, "idle");
  EXPECT_EQ(list[1].heading, 1.0f);
  // The height comes from the terrain under the character, not from the z of 0 in the table above.
  EXPECT_EQ(list[1].position.z, app.session.world.height_at({16, 0, 0}));
}

TEST(RiderActors, CastActorRows) {
  // Whether an anchor is given decides between the two kinds: the rider on a saddle gets the lean
  // of 0.25, the standing one below gets 0.
  const Actor rider = cast_actor(Cast::Vex, {1, 2, 3}, 0.5f, kSaddle, "crouch");
  EXPECT_EQ(rider.key, "cast:vex");
  EXPECT_EQ(rider.lean, 0.25f);
  const Actor standing = cast_actor(Cast::Squadron, {1, 2, 3}, 0.5f, std::nullopt, "idle");
  EXPECT_EQ(standing.key, "cast:squadron");
  EXPECT_EQ(standing.lean, 0.0f);
  EXPECT_EQ(standing.tilt, 0.0f);
  EXPECT_EQ(roster().size(), 9u);
  EXPECT_EQ(cast_actor(Cast::Marrow, {}, 0, std::nullopt, "win").height, 2.6f);
}

TEST(RiderActors, MissionCast) {
  {
    const app::App app = in_mission(Mission::OldSol);
    const std::vector<Actor> list = actors(app);
    ASSERT_EQ(list.size(), 2u);
    // Sol stands at a fixed offset from the observatory; his z is then taken from the ground at
    // that spot.
    const Vector spot = layout::observatory(app.session.world) + Vector{8, -6, 0};
    EXPECT_EQ(list[1].key, "cast:sol");
    EXPECT_EQ(list[1].position.x, spot.x);
    EXPECT_EQ(list[1].position.z, app.session.world.height_at(spot));
    EXPECT_EQ(list[1].height, 1.6f);
  }
  {
    const app::App app = in_mission(Mission::LastPump);
    const auto& town = std::get<app::mission::Actors::LastPump>(app.session.run->actors.state);
    const std::vector<Actor> list = actors(app);
    ASSERT_EQ(list.size(), 1 + town.npcs.size());
    // The cast value doubles as the index into roster(), so the order of the two has to agree.
    EXPECT_EQ(list[1].key, "cast:" + std::string(roster()[static_cast<std::size_t>(town.npcs[0].cast)].key));
  }
  {
    app::App app = in_mission(Mission::LastBeacon);
    auto& last = std::get<app::mission::Actors::LastBeacon>(app.session.run->actors.state);
    const Vector p = last.crawler_at;
    // The phase is set by hand to walk through the scene: idle beside the crawler in phase 0,
    // cheering and facing the player in phase 1, gone in phase 2.
    last.phase = 0;
    EXPECT_EQ(actors(app).back().position, (Vector{p.x + 26, p.y + 8, p.z}));
    EXPECT_EQ(actors(app).back().clip, "idle");
    last.phase = 1;
    const Actor up = actors(app).back();
    EXPECT_EQ(up.clip, "win");
    const Vector player = player_position(app);
    // Exact equality works because the same atan2 of the same differences is computed on both
    // sides.
    EXPECT_EQ(up.heading, std::atan2(player.y - up.position.y, player.x - up.position.x));
    last.phase = 2;
    // Only the player can be left. Whether that gives one actor or none depends on where the
    // mission puts the bike, so the fallen limit is applied here as well.
    EXPECT_EQ(actors(app).size(), app.session.bike.position.z < kFallenBelow ? 0u : 1u);
  }
  {
    const app::App app = in_mission(Mission::Bonegrinder);
    const auto& boss = std::get<app::mission::Actors::Bonegrinder>(app.session.run->actors.state);
    const Actor marrow = actors(app).back();
    EXPECT_EQ(marrow.key, "cast:marrow");
    // Marrow rides on the crawler: its height plus 23, and its heading instead of one towards the
    // player.
    EXPECT_EQ(marrow.position.z, boss.crawler.position.z + 23);
    EXPECT_EQ(marrow.heading, boss.crawler.heading);
  }
  {
    const app::App app = in_mission(Mission::VexDuel);
    const Actor vex = actors(app).back();
    EXPECT_EQ(vex.key, "cast:vex");
    EXPECT_EQ(vex.anchor, std::optional<Vector>(kSaddle));
    EXPECT_EQ(vex.clip, "crouch");
  }
  // A mission that adds no cast leaves the player alone on the list.
  EXPECT_EQ(actors(in_mission(Mission::TheGap)).size(), 1u);
}

TEST(RiderActors, StrandedRiderIsDune) {
  app::App app = fresh_app();
  app.session.road_life.active = app::roadlife::Active{app::roadlife::Stranded{{5, 0, 0}}, 0, 0};
  const std::vector<Actor> list = actors(app);
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[1].key, "cast:dune");
  EXPECT_FLOAT_EQ(list[1].heading, kPi);  // the player is 5 m away
}

TEST(RiderActors, Frozen) {
  app::App app = fresh_app();
  EXPECT_FALSE(frozen(app));
  app.screen = app::Screen::Paused;
  EXPECT_TRUE(frozen(app));
  app.screen = app::Screen::Settings;
  // Settings freeze the world only when opened from the pause screen; opened from the title they
  // do not.
  app.previous = app::Screen::Paused;
  EXPECT_TRUE(frozen(app));
  app.previous = app::Screen::Title;
  EXPECT_FALSE(frozen(app));
}

TEST(RiderLayer, DrawRangeIgnoresHeight) {
  Riders riders = layer();
  app::App app = fresh_app();
  // In space the eye is about 762 m away, the root of 700² + 300², but on the ground exactly 700
  // m. The actor is kept, which shows both that height is ignored and that the limit is inclusive.
  app.session.camera.eye = {700, 0, 300};
  riders.update(app, kDt);
  EXPECT_EQ(riders.placements().size(), 1u);
  app.session.camera.eye = {700.1f, 0, 0};
  riders.update(app, kDt);
  EXPECT_TRUE(riders.placements().empty());
}

TEST(RiderLayer, HeadingTurnsByHalfLifeTheShortWay) {
  Riders riders = layer();
  app::App app = fresh_app();
  app.session.bike.heading = 0.5f;
  riders.update(app, kDt);
  EXPECT_EQ(*riders.figure("rider:reda")->heading, 0.5f);  // the first placement at once

  app.session.bike.heading = 0.5f + kPi / 2;
  riders.update(app, kDt);
  // One tick of 1/60 s is a ninth of the half-life, so about 7.4 % of the quarter turn is made,
  // roughly 0.116 rad.
  const float step = (kPi / 2) * (1 - std::exp2(-1.0f / 9));
  EXPECT_NEAR(*riders.figure("rider:reda")->heading, 0.5f + step, 1e-6f);

  // A new layer, because the cached figure would go on from its present heading instead of
  // starting at 0.
  Riders other = layer();
  app.session.bike.heading = 0;
  other.update(app, kDt);
  // Three quarters of a turn to the left is a quarter to the right, so the step has the same size
  // and a negative sign.
  app.session.bike.heading = 3 * kPi / 2;
  other.update(app, kDt);
  EXPECT_NEAR(*other.figure("rider:reda")->heading, -step, 1e-6f);
}

TEST(RiderLayer, PausedFiguresKeepPoseAndHeading) {
  Riders riders = layer();
  app::App app = fresh_app();
  for (int i = 0; i < 5; ++i) riders.update(app, kDt);
  // The reference holds through the later updates, as the figure stays in its map node and is
  // changed in place.
  figure::Figure& figure = *riders.figure("rider:reda");
  const std::vector<matrix::Matrix4> pose = figure.matrices();
  const float heading = *figure.heading;

  app.screen = app::Screen::Paused;
  // A heading that would turn the figure if the pause did not hold it.
  app.session.bike.heading = 2;
  for (int i = 0; i < 5; ++i) riders.update(app, kDt);
  EXPECT_EQ(riders.placements().size(), 1u);
  EXPECT_EQ(figure.matrices(), pose);
  EXPECT_EQ(*figure.heading, heading);

  // A figure first met while paused gets one pose.
  app.session.on_foot = true;
  // A new rider key means a new actor key, so a figure is loaded during the pause. It has no
  // matrices yet and is advanced by 0 s once to get some.
  app.save.rider = "pip";
  riders.update(app, kDt);
  ASSERT_NE(riders.figure("rider:pip"), nullptr);
  EXPECT_FALSE(riders.figure("rider:pip")->matrices().empty());
}

TEST_F(DataHome, BrokenRiderWarnsOnceAndShowsReda) {
  put("sol.vsplat", "garbage garbage garbage");
  Riders riders = layer();
  app::App app = in_mission(Mission::OldSol);
  const Vector observatory = layout::observatory(app.session.world);
  // Bike, walker and camera all go to the observatory, so the player is in range on foot or
  // riding, and sol is only 10 m away.
  app.session.bike.position = observatory;
  app.session.walker.position = observatory;
  app.session.camera.eye = observatory;
  ::testing::internal::CaptureStderr();
  for (int i = 0; i < 3; ++i) riders.update(app, kDt);
  // The changed save key gives the player a new actor key, hence one further warning, while sol
  // stays silent.
  app.save.rider = "nobody";
  for (int i = 0; i < 3; ++i) riders.update(app, kDt);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "Warning: rider sol unavailable: decoding the splat: not a VIGGCHAR bundle\n"
            "Warning: rider nobody unavailable: no rider called nobody\n");
  ASSERT_EQ(riders.placements().size(), 2u);
  // The placement keeps the key that was asked for, although the figure under it is reda's.
  EXPECT_EQ(riders.placements()[0].key, "rider:nobody");
  EXPECT_EQ(riders.placements()[1].key, "cast:sol");
  // The stand-in is reda: her cape's bones came with her.
  EXPECT_EQ(riders.figure("cast:sol")->skeleton().size(), riders.figure("rider:reda")->skeleton().size());
}

// The scene of Old Sol: the player and sol by the observatory.
app::App at_old_sol() {
  app::App app = in_mission(Mission::OldSol);
  const Vector observatory = layout::observatory(app.session.world);
  app.session.bike.position = observatory;
  app.session.walker.position = observatory;
  app.session.camera.eye = observatory;
  return app;
}

std::size_t builtin_skeleton_size(std::string_view key) {
  // Loaded with the built-in rig, since the rig can add bones to those in the splat file.
  return source::Source::load(builtin::find(key)->bytes, builtin::find(key)->rig)->skeleton.size();
}

// Files in the riders folder that must not be shown, nor block: one warning each, then the
// built-in reda stands in.
TEST_F(DataHome, RefusedRiderFilesWarnOnceAndShowReda) {
  // Each case writes sol's file in its own way and names the reason expected in the warning.
  struct Case {
    std::string what;
    std::function<void(const std::filesystem::path&)> make;
    std::string reason;  // after "Warning: rider sol unavailable: "
  };
  const std::filesystem::path sol = riders() / "sol.vsplat";
  // The table is extended by the shared lists below, so a file added to one of them is tried here
  // as well.
  std::vector<Case> cases = {
      {"bone 65535", [this](const auto&) { put("sol.vsplat", testing::reda_with_bone_65535()); },
       "not rigged: splat 0 names bone 65535, the skeleton has 86 bones"},
      {"infinite bounds", [this](const auto&) { put("sol.vsplat", testing::reda_with_bounds(-1e39, 1e39)); },
       "the splat has a position that is not finite"},
      {"a header of 100 MiB", [](const auto& p) { vsplat::testing::write_bracket_header(p, 100u << 20); },
       "decoding the splat: malformed header: 104857600 B, more than the 1048576 B a header may have"},
  };
  for (const vsplat::testing::NonFinite& f : vsplat::testing::non_finite_files()) {
    // The bytes are copied into the closure, because f is gone by the time the case runs.
    cases.push_back({f.what, [this, bytes = f.bytes](const auto&) { put("sol.vsplat", bytes); }, f.text});
  }
  for (const vsplat::testing::Undrawable& f : vsplat::testing::undrawable_files()) {
    cases.push_back({f.what, [this, bytes = f.bytes](const auto&) { put("sol.vsplat", bytes); }, f.text});
  }
  for (const testing::RefusedFile& refused : testing::refused_files()) {
    cases.push_back({refused.what, refused.make, refused.reason(sol)});
  }
  std::filesystem::create_directories(riders());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    c.make(sol);
    Riders riders = layer();
    const app::App app = at_old_sol();
    ::testing::internal::CaptureStderr();
    {
      // A file that blocks the reader would otherwise stall the whole run; the guard's text names
      // the case.
      common::testing::HangGuard guard("three updates past sol's file, " + c.what);
      for (int i = 0; i < 3; ++i) riders.update(app, kDt);
    }
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "Warning: rider sol unavailable: " + c.reason + "\n");
    ASSERT_EQ(riders.placements().size(), 2u);
    EXPECT_EQ(riders.placements()[1].key, "cast:sol");
    EXPECT_EQ(riders.figure("cast:sol")->skeleton().size(), builtin_skeleton_size("reda"));
    // Clears the path so that the next case can make its own kind of file there.
    std::filesystem::remove(sol);
  }
}

// Three updates of the riders layer with the player's rider `key`, in a child process whose
// peak memory is its own: the figure shown, the processor time they took, what the peak grew by
// while they ran (the child's start being this process's copy) and what they warned. The
// layer and its GPU set-up come first; only the updates that meet the file are measured.
struct UpdateRun {
  // Stays 0 when no figure was shown, which no expected skeleton size matches.
  std::size_t bones = 0;
  double seconds = 0;
  std::uint64_t grown = 0;
  std::string warnings;
};

// Parent and child share only a text: the child writes three numbers on one line and then the
// captured warnings, and the parent reads them back in that order.
UpdateRun measure_updates(const std::string& key) {
  const common::testing::ChildRun run = common::testing::run_in_child([&](std::string& text) {
    Riders riders = layer();
    app::App app = fresh_app(key);
    app.session.on_foot = true;
    // Taken after the layer and the app exist. A peak never falls, so the later difference is just
    // what the updates added on top of the set-up.
    const std::uint64_t before = common::testing::peak_resident_bytes();
    ::testing::internal::CaptureStderr();
    const double start = common::testing::cpu_seconds();
    for (int i = 0; i < 3; ++i) riders.update(app, kDt);
    const double seconds = common::testing::cpu_seconds() - start;
    const std::string warnings = ::testing::internal::GetCapturedStderr();
    const std::uint64_t grown = common::testing::peak_resident_bytes() - before;
    const figure::Figure* shown = riders.figure("rider:" + key);
    std::ostringstream report;
    report << (shown ? shown->skeleton().size() : 0) << ' ' << seconds << ' ' << grown << '\n' << warnings;
    text = report.str();
    return 0;
  });
  EXPECT_TRUE(run.exited && run.status == 0) << run.status;
  UpdateRun result;
  std::istringstream lines(run.text);
  lines >> result.bones >> result.seconds >> result.grown;
  // Reading the last number stops before the newline. Skipping that one character makes the
  // warnings start exactly where the child began them.
  lines.ignore(1);
  // The stream buffer iterators keep white space, so the line ends in the warnings survive for the
  // exact comparison.
  result.warnings.assign(std::istreambuf_iterator<char>(lines), {});
  return result;
}

// The player's rider with a header of 100 MiB of "[": one warning within 15 s of CPU and
// under 400 MB, then reda stands in.
TEST_F(DataHome, HugeHeaderIsRefusedSoonAndInLittleMemory) {
  std::filesystem::create_directories(riders());
  // 100 << 20 is 104857600, the size the warning has to name.
  vsplat::testing::write_bracket_header(riders() / "big.vsplat", 100u << 20);
  const UpdateRun run = measure_updates("big");
  EXPECT_EQ(run.warnings,
            "Warning: rider big unavailable: decoding the splat: malformed header: 104857600 B, more than the "
            "1048576 B a header may have\n");
  // The bone count shows that the built-in reda was loaded after the refusal.
  EXPECT_EQ(run.bones, builtin_skeleton_size("reda"));
#if !defined(__SANITIZE_ADDRESS__)
  // The sanitizers' own time and memory: only the result is checked there.
  EXPECT_LT(run.seconds, 15.0);
  EXPECT_LT(run.grown, 400u << 20);
#endif
  // Recorded in the test report even when the limits hold, so a slow growth can be followed.
  RecordProperty("grown_kb", std::to_string(run.grown / 1024));
  RecordProperty("ms", std::to_string(static_cast<long>(run.seconds * 1000)));
}

// The player's rider with more splats than the renderer holds: 20,000,000 splats in 120 MB
// give one warning, within 20 s of CPU and 2 GB, and reda stands in; the file never reaches the
// renderer. Under the sanitizers one splat past the limit, and no figures.
TEST_F(DataHome, TooManySplatsWarnOnceAndShowReda) {
#if defined(__SANITIZE_ADDRESS__)
  // The smallest count that must be refused, which keeps the slower sanitizer run short.
  const std::uint64_t n = splats::render::most_splats() + 1;
#else
  const std::uint64_t n = 20'000'000;
#endif
  std::filesystem::create_directories(riders());
  vsplat::testing::write_many_splats(riders() / "many.vsplat", n);
  const UpdateRun run = measure_updates("many");
  EXPECT_EQ(run.warnings, "Warning: rider many unavailable: the rider has " + std::to_string(n) +
                              " splats, more than the 2097152 the renderer can draw\n");
  EXPECT_EQ(run.bones, builtin_skeleton_size("reda"));
#if !defined(__SANITIZE_ADDRESS__)
  EXPECT_LT(run.seconds, 20.0);
  // The 64-bit type is needed: 2 << 30 is 2147483648, one more than a 32-bit int can hold.
  EXPECT_LT(run.grown, std::uint64_t{2} << 30);
#endif
  RecordProperty("grown_kb", std::to_string(run.grown / 1024));
  RecordProperty("ms", std::to_string(static_cast<long>(run.seconds * 1000)));
}

TEST_F(DataHome, RigThatIsAFifoIsLeftOut) {
  put("sol.vsplat", builtin::find("pip")->bytes);
  // Opening a FIFO for reading waits for a writer, and none ever comes here, so a loader that
  // simply opened the rig would hang.
  ASSERT_EQ(mkfifo((riders() / "sol.rig").c_str(), 0600), 0);
  Riders riders = layer();
  const app::App app = at_old_sol();
  ::testing::internal::CaptureStderr();
  {
    common::testing::HangGuard guard("an update past a rig that is a FIFO");
    riders.update(app, kDt);
  }
  // Unlike a bad splat file, a rig of this kind costs no warning; the rider is loaded without it.
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
  // pip's file without pip's tail.
  const std::size_t bones = vsplat::decode::decode(builtin::find("pip")->bytes)->skeleton.size();
  EXPECT_EQ(riders.figure("cast:sol")->skeleton().size(), bones);
  // With its rig pip has more bones, so the smaller number shows that the rig was really left out.
  EXPECT_LT(riders.figure("cast:sol")->skeleton().size(), builtin_skeleton_size("pip"));
}

// The fallback is the built-in reda, never the riders folder's: the player, jackal and
// squadron all show her although the user's reda is broken.
TEST_F(DataHome, BrokenUserRedaGivesTheBuiltInReda) {
  put("reda.vsplat", "garbage garbage garbage");
  Riders riders = layer();
  app::App app = in_mission(Mission::LastPump);
  auto& town = std::get<app::mission::Actors::LastPump>(app.session.run->actors.state);
  // The mission's own characters are replaced by two for whom no rider file exists, placed near
  // the player so that they are in range.
  town.npcs = {{{5, 0, 0}, 0, Cast::Jackal}, {{0, 5, 0}, 0, Cast::Squadron}};
  app.session.bike.position = {0, 0, 0};
  app.session.camera.eye = {-11, 0, 4};
  ::testing::internal::CaptureStderr();
  // The second update adds nothing to stderr. The warnings come in the order of the actors, the
  // player first.
  riders.update(app, kDt);
  riders.update(app, kDt);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "Warning: rider reda unavailable: decoding the splat: not a VIGGCHAR bundle\n"
            "Warning: rider jackal unavailable: no rider called jackal\n"
            "Warning: rider squadron unavailable: no rider called squadron\n");
  std::vector<std::string> keys;
  for (const Placement& p : riders.placements()) keys.push_back(p.key);
  EXPECT_EQ(keys, (std::vector<std::string>{"rider:reda", "cast:jackal", "cast:squadron"}));
  for (const std::string& key : keys) {
    EXPECT_EQ(riders.figure(key)->skeleton().size(), builtin_skeleton_size("reda")) << key;
    // A key counts as failed only when the fallback could not be loaded either.
    EXPECT_FALSE(riders.failed(key)) << key;
  }
}

// A rider installed anew under a key shows once its key is forgotten: the one that failed
// and stood in as reda, then one replaced by another; other actors keep their figures.
TEST_F(DataHome, AForgottenRiderLoadsItsNewFile) {
  // Measured without a rig, as the files written here come without one.
  auto height_of = [](std::string_view key) {
    return source::Source::load(builtin::find(key)->bytes, std::nullopt)->height;
  };
  put("okr.vsplat", "garbage garbage garbage");
  Riders riders = layer();
  app::App app = at_old_sol();
  app.save.rider = "okr";
  ::testing::internal::CaptureStderr();
  riders.update(app, kDt);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "Warning: rider okr unavailable: decoding the splat: not a VIGGCHAR bundle\n");
  ASSERT_NE(riders.figure("rider:okr"), nullptr);
  EXPECT_EQ(riders.figure("rider:okr")->skeleton().size(), builtin_skeleton_size("reda"));
  // Kept to compare the address later: forgetting okr must neither drop nor rebuild the figure of
  // another actor.
  const figure::Figure* sol = riders.figure("cast:sol");
  ASSERT_NE(sol, nullptr);

  struct Step {
    std::string_view file;  // the built-in rider written as okr.vsplat
  };
  for (const Step step : {Step{"pip"}, Step{"dune"}}) {
    put("okr.vsplat", builtin::find(step.file)->bytes);
    riders.update(app, kDt);
    EXPECT_NE(riders.figure("rider:okr")->height(), height_of(step.file)) << "cached until forgotten";
    riders.forget("okr");
    EXPECT_EQ(riders.figure("rider:okr"), nullptr) << step.file;
    ::testing::internal::CaptureStderr();
    riders.update(app, kDt);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
    ASSERT_NE(riders.figure("rider:okr"), nullptr) << step.file;
    EXPECT_EQ(riders.figure("rider:okr")->height(), height_of(step.file)) << step.file;
    EXPECT_EQ(riders.figure("cast:sol"), sol) << "another rider's figure stays";
    ASSERT_EQ(riders.placements().size(), 2u);
  }
}

TEST_F(DataHome, WarningsArePrintable) {
  Riders riders = layer();
  // Holds an escape character and the two UTF-8 bytes of the control character U+0085. Both must
  // vanish from the warning, while the printable "[2J" between them stays.
  const app::App app = fresh_app("no\x1b[2Jbody\xc2\x85");
  ::testing::internal::CaptureStderr();
  riders.update(app, kDt);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "Warning: rider no[2Jbody unavailable: no rider called no[2Jbody\n");
  // The odd key still gets its placement, with reda standing in.
  ASSERT_EQ(riders.placements().size(), 1u);
}

TEST(RiderLayer, WithoutClipsNobodyIsShown) {
  // Built directly and not through create(), which is where missing clips are reported; update()
  // itself says nothing about them.
  Riders riders(std::nullopt, std::nullopt, gpu::TextureFormat::Rgba8Unorm);
  const app::App app = fresh_app();
  ::testing::internal::CaptureStderr();
  riders.update(app, kDt);
  riders.update(app, kDt);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
  EXPECT_TRUE(riders.placements().empty());
}

TEST(RiderLayer, PlacementCentreAndSaddle) {
  Riders riders = layer();
  app::App app = fresh_app();
  app.session.bike.position = {10, 20, 1};
  app.session.camera.eye = {0, 20, 4};
  riders.update(app, kDt);
  const Placement& p = riders.placements().at(0);
  // Half of reda's height of 1.7 is 0.85, added to the bike's z of 1.
  EXPECT_EQ(p.centre, (Vector{10, 20, 1 + 0.85f}));
  // The pelvis sits on the saddle, 0.35 m ahead of and 1.32 m above the bike.
  const figure::Figure& f = *riders.figure("rider:reda");
  const std::size_t pelvis = *f.skeleton().index_of("pelvis");
  // The pose is taken in model space, so the placement's matrix has to bring it to the saddle in
  // the world.
  const Vector at = f.skeleton().model_poses(f.locals())[pelvis].translation;
  const auto world = matrix::project(p.model, at);
  EXPECT_NEAR(world[0], 10.35f, 1e-4f);
  EXPECT_NEAR(world[1], 20.0f, 1e-4f);
  EXPECT_NEAR(world[2], 2.32f, 1e-4f);
}

TEST(RiderLayer, DrawOrderFarthestFirstStable) {
  frame::View view;
  view.eye = {0, 0, 0};
  view.target = {1, 0, 0};
  const std::vector<Placement> placements = {
      {"rider:reda", {}, {5, 0, 0}},  {"cast:a", {}, {9, 0, 0}}, {"cast:b", {}, {5, 3, 0}},
      {"cast:c", {}, {-2, 0, 0}},
  };
  // The depths are 5, 9, 5 and -2. The two fives keep their list order although one lies 3 m to
  // the side, and the placement behind the eye comes last.
  EXPECT_EQ(draw_order(placements, view), (std::vector<std::size_t>{1, 0, 2, 3}));
  EXPECT_EQ(view_depth(view, {5, 3, 7}), 5.0f);
}

TEST_F(DataHome, AvailableListsShippedThenUserKeys) {
  EXPECT_EQ(Riders::available(), std::vector<std::string>{"reda"});
  // The content is not a rider at all: listing goes by file name and does not decode. This key is
  // shipped as well, so it appears once.
  put("reda.vsplat", "x");
  put("Ada.vsplat", "x");
  put("zed.vsplat", "x");
  EXPECT_EQ(Riders::available(), (std::vector<std::string>{"reda", "Ada", "zed"}));
}

class RiderLayerGpu : public splats::render::scenes::HeadlessGpu {
 protected:
  static constexpr uint32_t kSize = 96;

  gpu::Texture texture(gpu::TextureFormat format) {
    // CopySrc is there so that the colour can be read back after the draw.
    return gpu_.device.create_texture({.size = {kSize, kSize, 1},
                                       .format = format,
                                       .usage = gpu::TextureUsage::RenderAttachment | gpu::TextureUsage::CopySrc});
  }

  // Clears to black and far depth, draws the layer, and counts the pixels it lit.
  std::size_t lit(Riders& riders, gpu::TextureFormat format, const frame::View& view) {
    const gpu::Texture color = texture(format);
    const gpu::Texture depth = texture(gpu::TextureFormat::Depth32Float);
    const gpu::CommandEncoder encoder = gpu_.device.create_command_encoder();
    gpu::RenderPassDescriptor clear{.color_attachments = {{.view = color.create_view(), .clear_value = {0, 0, 0, 1}}}};
    clear.depth_stencil_attachment = gpu::RenderPassDepthStencilAttachment{
        .view = depth.create_view(), .depth_ops = gpu::DepthOperations{.clear_value = 1}};
    // The clear is a pass of its own, since draw() works on a target that already holds the
    // frame's colour and depth.
    encoder.begin_render_pass(clear).end();
    riders.draw(gpu_.device, gpu_.queue, encoder, {color.create_view(), depth.create_view(), format}, view);
    // Clear and draw are recorded in one encoder, and nothing reaches the texture before this
    // submit.
    gpu_.queue.submit(encoder.finish());
    const auto bytes = gpu::testing::read_texture(gpu_.device, color);
    std::size_t n = 0;
    for (std::size_t i = 0; i + 3 < bytes.size(); i += 4) {
      // Alpha is left out because the clear already sets it to 1. The first three bytes are the
      // colour in both formats used, only in a different order.
      n += bytes[i] != std::byte{0} || bytes[i + 1] != std::byte{0} || bytes[i + 2] != std::byte{0};
    }
    return n;
  }
};

TEST_F(RiderLayerGpu, DrawsThePlacedFiguresAndUploadsAgainForANewFormat) {
  Riders riders = layer();
  app::App app = fresh_app();
  app.session.on_foot = true;
  app.session.walker.position = {0, 0, 0};
  riders.update(app, kDt);
  frame::View view;
  view.eye = {4, 0, 1};
  view.target = {0, 0, 0.9f};
  view.size = {kSize, kSize};
  // Has to describe the same camera as eye and target above: the matrix projects the splats, while
  // the sorting uses the other two.
  view.view_projection = matrix::Matrix4::perspective(0.8f, 1, 0.1f, 100) *
                         matrix::Matrix4::look_at({4, 0, 1}, {0, 0, 0.9f}, {0, 0, 1});
  EXPECT_GT(lit(riders, gpu::TextureFormat::Rgba8Unorm, view), 200u);
  // The changed format makes draw() build a new renderer and release the characters of the old
  // one, so lit pixels here mean that the upload was repeated.
  EXPECT_GT(lit(riders, gpu::TextureFormat::Bgra8Unorm, view), 200u);

  Riders empty(std::nullopt, std::nullopt, gpu::TextureFormat::Rgba8Unorm);
  empty.update(app, kDt);
  // With no placements no pass is recorded, and the target keeps its clear colour.
  EXPECT_EQ(lit(empty, gpu::TextureFormat::Rgba8Unorm, view), 0u);
}

}  // namespace
}  // namespace riders_test
}  // namespace rider
