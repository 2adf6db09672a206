// Set-piece placement: transforms, tints, beacon flames, bikes on their axles, the duel's
// gates, searchlight beams, crawlers, the observatory, markers and the player's bike.

#include "scene/placement.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <string>
#include <vector>

#include "app/mission.h"
#include "app/session.h"
#include "scene/world_renderer.h"
#include "world/layout.h"
#include "world/test_world.h"

namespace scene {
namespace placement_test {
namespace {

using matrix::Column;
using matrix::Matrix4;
using vector::Vector;

constexpr float kPi = std::numbers::pi_v<float>;

// Returns an empty list for a missing key, so tests can check a size of 0 without `at` throwing.
std::vector<lit::Instance> of(const Batches& batches, const Model& key) {
  const auto found = batches.models.find(key);
  return found == batches.models.end() ? std::vector<lit::Instance>{} : found->second;
}
// The same lookup for glows, which live in a separate map.
std::vector<lit::Instance> of(const Batches& batches, Glow key) {
  const auto found = batches.glows.find(key);
  return found == batches.glows.end() ? std::vector<lit::Instance>{} : found->second;
}

// m p for a point.
Column apply(const matrix::Columns& m, const Vector& p) {
  // The matrix is stored by columns, so m[3] is the translation and is added in full because a
  // point has w = 1.
  Column r{};
  for (int i = 0; i < 4; ++i) r[i] = m[0][i] * p.x + m[1][i] * p.y + m[2][i] * p.z + m[3][i];
  return r;
}

// Rotations keep lengths, so the length of a transformed axis column is the scale applied to that
// axis. The fourth entry is ignored.
float length3(const Column& c) { return std::sqrt(c[0] * c[0] + c[1] * c[1] + c[2] * c[2]); }

// An `eps` of 0 demands exact equality. Tests use it where the value should pass through without
// any rounding.
void expect_near(const Column& got, const Column& want, float eps, const std::string& what) {
  for (int i = 0; i < 4; ++i) EXPECT_NEAR(got[i], want[i], eps) << what << " [" << i << "]";
}
void expect_tint(const Tint& got, const Tint& want, const std::string& what) {
  for (int i = 0; i < 4; ++i) EXPECT_NEAR(got[i], want[i], 1e-6f) << what << " [" << i << "]";
}

// Needed by tests that ask for roads, gates or terrain. The player tests do without it, since
// `player_bike` reads just the bike and the on-foot flag.
app::Session session_on_the_world() {
  app::Session session;
  session.world = world::built_for_tests();
  return session;
}

// Puts a hand-made state straight into a run, so a test controls each field. Placement picks its
// branch by the state's type; `mission` is set to match so that the run stays consistent.
template <class State>
app::mission::Run run_with(State state, story::Mission mission) {
  app::mission::Run run;
  run.mission = mission;
  run.actors.state = std::move(state);
  return run;
}

// ---- Transforms ---------------------------------------------------------------------------

TEST(PlacementTransforms, RollAboutXHasItsColumns) {
  // Zero, the wreck's tip angle, a mid value, a negative angle and a quarter turn. The comparison
  // is exact, so the matrix has to hold the very cosine and sine computed here.
  for (const float a : {0.0f, 0.08f, 0.7f, -1.2f, kPi / 2}) {
    const float c = std::cos(a), s = std::sin(a);
    const Matrix4 m = mesh::rotation_about_x(a);
    const std::string at = "angle " + std::to_string(a);
    expect_near(m.cols[0], {1, 0, 0, 0}, 0, at);
    expect_near(m.cols[1], {0, c, s, 0}, 0, at);
    expect_near(m.cols[2], {0, -s, c, 0}, 0, at);
    expect_near(m.cols[3], {0, 0, 0, 1}, 0, at);
  }
  // A positive angle lifts +y toward +z.
  EXPECT_GT(apply(mesh::rotation_about_x(0.3f).cols, {0, 1, 0})[2], 0);
}

// The offset (10, -4, 2) tells the two orders apart: moving before turning would send the point to
// another place, not to (10, -3, 2).
TEST(PlacementTransforms, PlacedTurnsThenMoves) {
  const Matrix4 m = placed({10, -4, 2}, kPi / 2);
  expect_near(apply(m.cols, {1, 0, 0}), {10, -3, 2, 1}, 1e-6f, "+x turns to +y");
  expect_near(apply(m.cols, {0, 0, 1}), {10, -4, 3, 1}, 1e-6f, "+z stays up");
}

// ---- Tints -----------------------------------------------------------------------------------

TEST(PlacementTints, Table) {
  struct Case {
    std::string what;
    Tint got, want;
  };
  using namespace placement;
  // Each ramp is sampled inside its range and, where it clamps, beyond an end. Half burn on a
  // tread gives 1 + 3.4 * 0.5 = 2.7 and 0.5 squared = 0.25. The wrecked raider still has a burn of
  // 0.7, to show that the wreck colour wins.
  const std::vector<Case> cases{
      {"cold pyre", pyre_tint(0), {1, 1, 1, 0}},
      {"pyre at heat 0.5", pyre_tint(0.5f), {1.5f, 1, 0.75f, 0.15f}},
      {"pyre above heat 1", pyre_tint(3), {2, 1, 0.5f, 0.3f}},
      {"pyre below heat 0", pyre_tint(-1), {1, 1, 1, 0}},
      {"tread at burn 0.5", tread_tint(0.5f), {2.7f, 1.2f, 0.7f, 0.25f}},
      {"tread burnt out at 1", tread_tint(1), {0.3f, 0.26f, 0.24f, 0}},
      {"tread past 1", tread_tint(1.5f), {0.3f, 0.26f, 0.24f, 0}},
      {"tread below 0", tread_tint(-0.5f), {1, 1, 1, 0}},
      {"wrecked raider", rider_tint(0.7f, true), {0.25f, 0.22f, 0.2f, 0}},
      {"burning raider", rider_tint(0.5f, false), {1.75f, 1, 0.75f, 0.2f}},
      {"unhurt raider", rider_tint(0, false), {1, 1, 1, 0}},
      {"crashed bike", player_tint(0.4f), {0.5f, 0.45f, 0.42f, 0}},
      {"riding bike", player_tint(0), {1, 1, 1, 0}},
      {"hot tanker", tanker_tint(2), {2.2f, 1, 0.6f, 0.35f}},
      {"open valve", valve_tint(true), {0.6f, 1.6f, 0.6f, 0.5f}},
      {"closed valve", valve_tint(false), {1.6f, 0.5f, 0.4f, 0.4f}},
  };
  for (const Case& c : cases) expect_tint(c.got, c.want, c.what);
}

// ---- Beacons ---------------------------------------------------------------------------------

TEST(PlacementBeacon, LitFlameTurnsAndFlickers) {
  struct Case {
    float x, t, yaw, height;
  };
  // The flicker is 11 * t + x. At t = pi/22 that is pi/2, the peak of 1.12; at 3pi/22 it is 3pi/2,
  // the trough of 0.88. The third case reaches the peak through x alone at t = 0. The yaw is 0.7 *
  // t throughout.
  const std::vector<Case> cases{
      {0, 0, 0, 1},
      {0, kPi / 22, 0.7f * kPi / 22, 1.12f},
      {kPi / 2, 0, 0, 1.12f},  // its own phase from x
      {0, 3 * kPi / 22, 2.1f * kPi / 22, 0.88f},
  };
  for (const Case& c : cases) {
    Batches batches;
    // The heat of 0.2 should have no effect, as a lit pyre has a fixed tint.
    WorldRenderer::beacon(batches, {c.x, 5, 2}, 0.2f, true, c.t);
    const std::string at = "x " + std::to_string(c.x) + " t " + std::to_string(c.t);
    const auto pyres = of(batches, Model::Pyre{});
    ASSERT_EQ(pyres.size(), 1u) << at;
    expect_tint(pyres[0].tint, {1.4f, 0.7f, 0.35f, 0.3f}, at);
    expect_near(pyres[0].model[3], {c.x, 5, 2, 1}, 0, at);
    const auto flames = of(batches, Glow::FlameGlow);
    ASSERT_EQ(flames.size(), 1u) << at;
    const auto& m = flames[0].model;
    // Still of unit length: the flicker stretches the flame along z and leaves its width alone.
    expect_near(m[0], {std::cos(c.yaw), std::sin(c.yaw), 0, 0}, 1e-6f, at);
    expect_near(m[2], {0, 0, c.height, 0}, 1e-5f, at);
    // One unit above the pyre's base at z = 2.
    expect_near(m[3], {c.x, 5, 3, 1}, 0, at);
    expect_tint(flames[0].tint, {1, 0.55f, 0.15f, 0.85f}, at);
  }
}

// The time of 4 is passed to show that an unlit pyre does not use it, and the whole glow map must
// stay empty, not just the flame's list.
TEST(PlacementBeacon, UnlitPyreWarmsWithoutFlame) {
  Batches batches;
  WorldRenderer::beacon(batches, {1, 2, 3}, 0.5f, false, 4);
  const auto pyres = of(batches, Model::Pyre{});
  ASSERT_EQ(pyres.size(), 1u);
  expect_tint(pyres[0].tint, {1.5f, 1, 0.75f, 0.15f}, "unlit pyre");
  EXPECT_TRUE(batches.glows.empty());
}

// ---- Bikes -----------------------------------------------------------------------------------

TEST(PlacementBike, WheelsTurnOnTheirAxles) {
  Batches batches;
  const Tint tint{0.9f, 0.8f, 0.7f, 0.1f};
  // A quarter turn, so the bike's forward axis is +y. The front axle, 1.93 ahead, lands at y =
  // 21.93 and the rear one, 1.45 behind, at 18.55. Different angles for the wheels would expose a
  // swap.
  put_bike(batches, 1, placed({10, 20, 0}, kPi / 2), tint, 0.3f, 1.0f);
  const auto body = of(batches, Model::BikeBody{1});
  const auto front = of(batches, Model::Wheel{1, false});
  const auto rear = of(batches, Model::Wheel{1, true});
  ASSERT_EQ(body.size(), 1u);
  ASSERT_EQ(front.size(), 1u);
  ASSERT_EQ(rear.size(), 1u);
  // One body and two wheels, with no stray key of another kind.
  EXPECT_EQ(batches.models.size(), 3u);
  // Compared exactly, since the body takes the transform without further maths.
  EXPECT_EQ(body[0].model, placed({10, 20, 0}, kPi / 2).cols);
  for (const auto* i : {&body[0], &front[0], &rear[0]}) expect_tint(i->tint, tint, "bike");
  // The axles, turned with the bike: forward is +y here.
  expect_near(front[0].model[3], {10, 21.93f, 0.5f, 1}, 1e-5f, "front axle");
  expect_near(rear[0].model[3], {10, 18.55f, 0.47f, 1}, 1e-5f, "rear axle");
  // A growing angle moves the top of the wheel forward.
  expect_near(apply(front[0].model, {0, 0, 0.5f}),
              {10, 21.93f + 0.5f * std::sin(0.3f), 0.5f + 0.5f * std::cos(0.3f), 1}, 1e-5f,
              "front top");
  // The point 0.47 above the rear axle is the top of that tyre. After 1 rad it has moved forward
  // by 0.47 * sin(1) and stands 0.47 * cos(1) above the axle.
  expect_near(apply(rear[0].model, {0, 0, 0.47f}),
              {10, 18.55f + 0.47f * std::sin(1.0f), 0.47f + 0.47f * std::cos(1.0f), 1}, 1e-5f,
              "rear top");
}

// The last two cases sit on either side of the depth limit: -100.5 is left out while -100 is still
// drawn. The one on foot has a lean of 0.4 that must be ignored.
TEST(PlacementPlayer, CrashDarkensAndTheParkedBikeStandsUpright) {
  struct Case {
    std::string what;
    float crash, lean, z;
    bool on_foot;
    Tint tint;
    float drawn_lean;
    bool drawn;
  };
  const std::vector<Case> cases{
      {"riding", 0, 0.3f, 0, false, {1, 1, 1, 0}, 0.3f, true},
      {"crashed", 1.5f, -0.2f, 0, false, {0.5f, 0.45f, 0.42f, 0}, -0.2f, true},
      {"on foot", 0, 0.4f, 0, true, {1, 1, 1, 0}, 0, true},
      {"in the chasm", 0, 0, -100.5f, false, {}, 0, false},
      {"at the chasm's limit", 0, 0, -100, false, {1, 1, 1, 0}, 0, true},
  };
  for (const Case& c : cases) {
    app::Session session;
    session.bike.position = {3, 4, c.z};
    session.bike.lean = c.lean;
    session.bike.crash_timer = c.crash;
    session.on_foot = c.on_foot;
    Spins spins;
    spins.player = {0.5f, 0.25f};
    Batches batches;
    placement::player_bike(batches, session, spins);
    const auto body = of(batches, Model::BikeBody{0});
    if (!c.drawn) {
      // The whole map has to be empty, so wheels left floating without a body would fail too.
      EXPECT_TRUE(batches.models.empty()) << c.what;
      continue;
    }
    ASSERT_EQ(body.size(), 1u) << c.what;
    expect_tint(body[0].tint, c.tint, c.what);
    // With heading 0 the bike's side axis shows the lean directly: its y is the cosine and its z
    // the sine.
    expect_near(body[0].model[1], {0, std::cos(c.drawn_lean), std::sin(c.drawn_lean), 0}, 1e-6f,
                c.what);
    EXPECT_EQ(of(batches, Model::Wheel{0, true}).size(), 1u) << c.what;
  }
}

// The expected lean calls `roll_angle` itself, so what is checked is that the roll adds to the
// lean, not the shape of the roll over time.
TEST(PlacementPlayer, BarrelRollAddsToTheLean) {
  app::Session session;
  session.bike.rolling = true;
  session.bike.roll_clock = 0.2f;
  session.bike.lean = 0.1f;
  const float lean = 0.1f + session.bike.roll_angle();
  Batches batches;
  placement::player_bike(batches, session, Spins{});
  const auto body = of(batches, Model::BikeBody{0});
  ASSERT_EQ(body.size(), 1u);
  expect_near(body[0].model[1], {0, std::cos(lean), std::sin(lean), 0}, 1e-6f, "rolling");
}

// ---- Roadside events -------------------------------------------------------------------------

TEST(PlacementRoadside, AmbushRidersWithShortSpinList) {
  app::actors::Raider burning;
  burning.position = {1, 0, 0};
  burning.burn = 0.5f;
  app::actors::Raider wrecked;
  wrecked.position = {2, 0, 0};
  wrecked.down = true;
  // Full burn on a wrecked rider, so the dark tint below proves that the wreck takes precedence.
  wrecked.burn = 1;
  app::actors::Raider third;
  third.position = {3, 0, 0};
  app::Session session;
  session.road_life.active =
      app::roadlife::Active{app::roadlife::Ambush{{burning, wrecked, third}}, 0, 0};
  Spins spins;
  // One entry for three riders; the second and third have no spin of their own.
  spins.ambushers = {{1.0f, 2.0f}};
  Batches batches;
  placement::roadside(batches, session, spins);
  const auto bodies = of(batches, Model::BikeBody{2});
  const auto fronts = of(batches, Model::Wheel{2, false});
  ASSERT_EQ(bodies.size(), 3u);
  ASSERT_EQ(fronts.size(), 3u);
  expect_tint(bodies[0].tint, {1.75f, 1, 0.75f, 0.2f}, "burning");
  expect_tint(bodies[1].tint, {0.25f, 0.22f, 0.2f, 0}, "wrecked");
  expect_tint(bodies[2].tint, {1, 1, 1, 0}, "unhurt");
  // A turn about y sends the wheel's x axis to (cos, 0, -sin), here with the first rider's front
  // angle of 1 rad.
  expect_near(fronts[0].model[0], {std::cos(1.0f), 0, -std::sin(1.0f), 0}, 1e-6f, "own spin");
  // Compared exactly, as a zero angle has to leave the wheel unturned.
  expect_near(fronts[2].model[0], {1, 0, 0, 0}, 0, "beyond the spin list");
}

TEST(PlacementRoadside, FuelCacheRivalAndGates) {
  app::Session session = session_on_the_world();
  app::actors::Beacon lit;
  lit.position = {5, 5, 0};
  lit.lit = true;
  app::actors::Beacon cold;
  cold.position = {8, 5, 0};
  cold.heat = 0.5f;
  session.road_life.active = app::roadlife::Active{app::roadlife::FuelCache{{lit, cold}}, 0, 0};
  Batches batches;
  placement::roadside(batches, session, Spins{});
  EXPECT_EQ(of(batches, Model::Pyre{}).size(), 2u);
  // Two pyres but a single flame: the cold can has a mesh and no glow.
  EXPECT_EQ(of(batches, Glow::FlameGlow).size(), 1u);

  app::roadlife::Rival rival;
  rival.position = {1, 2, 0};
  rival.heading = 0.5f;
  session.road_life.active = app::roadlife::Active{rival, 0, 0};
  // Placements append, so without a reset the pieces of the previous event would be counted again.
  batches = {};
  placement::roadside(batches, session, Spins{});
  const auto bodies = of(batches, Model::BikeBody{2});
  ASSERT_EQ(bodies.size(), 1u);
  EXPECT_EQ(bodies[0].model, placed({1, 2, 0}, 0.5f).cols);

  // A time trial's two gates face along the road they stand on.
  const world::roads::Road north = session.world.road(world::RoadId::North);
  app::roadlife::TimeTrial trial;
  // Two points on the same road, 1000 apart along it, so each gate has a road direction to line up
  // with.
  trial.start = north.point_at(500).position;
  trial.finish = north.point_at(1500).position;
  session.road_life.active = app::roadlife::Active{trial, 0, 0};
  batches = {};
  placement::roadside(batches, session, Spins{});
  const auto gates = of(batches, Model::RaceGate{});
  ASSERT_EQ(gates.size(), 2u);
  const Vector dir = session.world.nearest_road(trial.start).direction;
  // The gate's x axis must point along the road. Slope is left out, hence the 0 in z.
  expect_near(gates[0].model[0], {dir.x, dir.y, 0, 0}, 1e-5f, "start gate");
  expect_tint(gates[0].tint, kWhite, "start gate");
}

// ---- Missions --------------------------------------------------------------------------------

TEST(PlacementMission, RaceGatesOncePerFrameAndOnlyTheNextGlows) {
  // The world is built once and the session copied for each case, so a run set in one case does
  // not leak into the next.
  const app::Session base = session_on_the_world();
  struct Case {
    bool duel;
    uint64_t next;
    int tinted;  // index of the glowing gate, -1 none
  };
  // Gates 3 and 0 as the next one, then 8, which lies past the last index, and finally no duel at
  // all. In that last case `next` is not handed to anything.
  for (const Case& c : std::vector<Case>{{true, 3, 3}, {true, 0, 0}, {true, 8, -1}, {false, 3, -1}}) {
    app::Session session = base;
    if (c.duel) {
      app::mission::states::VexDuel duel;
      duel.gates = c.next;
      duel.vex.position = {7, 8, 0};
      session.run = run_with(duel, story::Mission::VexDuel);
    }
    Batches batches;
    placement::set_pieces(batches, session, Spins{}, 0);
    const auto gates = of(batches, Model::RaceGate{});
    // Eight even without a run, and eight with a duel: the mission's own pieces must not add the
    // gates a second time.
    ASSERT_EQ(gates.size(), 8u) << "next " << c.next;
    for (uint64_t i = 0; i < 8; ++i) {
      const Tint want = int(i) == c.tinted ? Tint{1.6f, 1.4f, 1.2f, 1.0f} : kWhite;
      expect_tint(gates[i].tint, want, "gate " + std::to_string(i) + " next " + std::to_string(c.next));
      const Vector g = layout::race_gate(session.world, i);
      expect_near(gates[i].model[3], {g.x, g.y, g.z, 1}, 0, "gate " + std::to_string(i));
    }
    // Vex's bike, kind 1, appears with the duel and is absent without it.
    EXPECT_EQ(of(batches, Model::BikeBody{1}).size(), c.duel ? 1u : 0u);
  }
}

TEST(PlacementMission, SearchlightBeamReachesTheGroundAtItsReach) {
  // Recomputes the two constants the placement code holds as plain numbers, from a 0.32 rad
  // half-angle at a reach of 48 and a height 0.6 times the width.
  EXPECT_NEAR(48 * std::tan(0.32f), 15.906691f, 1e-4f);
  EXPECT_NEAR(0.6f * 15.906691f, 9.544015f, 1e-5f);

  app::mission::states::DenOfJackals den;
  app::actors::Searchlight light;
  // At z = 1 the lamp ends up at 13.5. A position off the ground also shows that the beam's pitch
  // uses the absolute height.
  light.position = {5, 6, 1};
  light.base = 0.3f;
  light.swing = 0.5f;
  light.period = 8;
  light.phase = 0.2f;
  den.searchlights = {light};
  app::mission::Run run = run_with(den, story::Mission::DenOfJackals);
  run.elapsed = 3;
  Batches batches;
  placement::mission_actors(batches, run, Spins{});

  // Three eighths of a sweep plus the phase: the sine of about 2.556 is 0.553, so the yaw comes to
  // roughly 0.576 rad.
  const float yaw = 0.3f + 0.5f * std::sin(2 * kPi * 3 / 8 + 0.2f);
  const auto heads = of(batches, Model::SearchlightHead{});
  ASSERT_EQ(heads.size(), 1u);
  expect_near(heads[0].model[0], {std::cos(yaw), std::sin(yaw), 0, 0}, 1e-6f, "head yaw");
  expect_near(heads[0].model[3], {5, 6, 13.5f, 1}, 0, "head");
  const auto cones = of(batches, Glow::LightCone);
  ASSERT_EQ(cones.size(), 1u);
  const auto& m = cones[0].model;
  expect_near(m[3], {5, 6, 13.5f, 1}, 0, "cone tip");
  // The three column lengths give back the beam's reach and its two half-sizes, whatever the
  // rotation.
  EXPECT_NEAR(length3(m[0]), 48, 1e-4f);
  EXPECT_NEAR(length3(m[1]), 15.906691f, 1e-4f);
  EXPECT_NEAR(length3(m[2]), 9.544015f, 1e-4f);
  // Along the beam's heading, pitched down to meet z = 0 at 48 m.
  const float horizontal = std::hypot(m[0][0], m[0][1]);
  EXPECT_NEAR(std::atan2(m[0][1], m[0][0]), yaw, 1e-5f);
  // The drop per horizontal unit times 48 must equal the lamp's height of 13.5, so the extended
  // axis meets z = 0 at that distance.
  EXPECT_NEAR(m[0][2] / horizontal * 48, -13.5f, 1e-4f);
  // The width axis stays level: the beam is yawed and pitched but not rolled.
  EXPECT_NEAR(m[1][2], 0, 1e-6f);
  expect_tint(cones[0].tint, {1, 1, 1, 0.22f}, "cone");
}

TEST(PlacementMission, CrawlerTreadsBurnAndMinesLie) {
  app::mission::states::Bonegrinder grinder;
  grinder.crawler = app::actors::Crawler::create({100, 50, 0}, 200);
  // Unburnt, half burnt, exactly at the limit and past it. The last two must look the same.
  grinder.crawler.treads = {0, 0.5f, 1, 1.2f};
  grinder.crawler.mines = {{1, 2, 0}, {3, 4, 0}};
  const app::mission::Run run = run_with(grinder, story::Mission::Bonegrinder);
  Batches batches;
  placement::mission_actors(batches, run, Spins{});
  const auto& crawler = grinder.crawler;
  const auto hull = of(batches, Model::CrawlerHull{});
  ASSERT_EQ(hull.size(), 1u);
  // Compared exactly, so the hull sits on the crawler's position and heading with no offset,
  // unlike the treads.
  EXPECT_EQ(hull[0].model, placed({crawler.position.x, crawler.position.y, crawler.position.z},
                                  crawler.heading)
                               .cols);
  const auto treads = of(batches, Model::CrawlerTread{});
  ASSERT_EQ(treads.size(), 4u);
  const std::vector<Tint> want{{1, 1, 1, 0}, {2.7f, 1.2f, 0.7f, 0.25f}, {0.3f, 0.26f, 0.24f, 0},
                               {0.3f, 0.26f, 0.24f, 0}};
  for (std::size_t i = 0; i < 4; ++i) {
    // Asks the crawler for the same point the placement uses, so the check covers the drop of 2.5
    // and the matching of tread to index, not the layout of the treads.
    const Vector q = crawler.tread_position(i);
    expect_near(treads[i].model[3], {q.x, q.y, q.z - 2.5f, 1}, 0, "tread " + std::to_string(i));
    expect_tint(treads[i].tint, want[i], "tread " + std::to_string(i));
  }
  const auto mines = of(batches, Model::Mine{});
  ASSERT_EQ(mines.size(), 2u);
  // The second mine is checked because it also shows that the mines keep their order.
  expect_near(mines[1].model[3], {3, 4, 0, 1}, 0, "mine");
}

TEST(PlacementMission, LastBeaconCrawlerUntilItBlowsUp) {
  app::mission::states::LastBeacon last;
  last.crawler_at = {10, 20, 3};
  // One open and one closed valve, so both tints appear and a swap of the two would fail.
  last.valves = {{{11, 20, 5}, true}, {{9, 20, 5}, false}};
  last.beacon.position = {0, 0, 0};
  last.beacon.lit = true;
  Batches batches;
  placement::mission_actors(batches, run_with(last, story::Mission::LastBeacon), Spins{});
  ASSERT_EQ(of(batches, Model::CrawlerDeck{}).size(), 1u);
  // Before the explosion the deck stands in for the hull; seeing both at once would mean that the
  // branches had run together.
  EXPECT_TRUE(of(batches, Model::CrawlerHull{}).empty());
  const auto valves = of(batches, Model::Valve{});
  ASSERT_EQ(valves.size(), 2u);
  expect_tint(valves[0].tint, {0.6f, 1.6f, 0.6f, 0.5f}, "open valve");
  expect_tint(valves[1].tint, {1.6f, 0.5f, 0.4f, 0.4f}, "closed valve");
  // The beacon burns beside the crawler and does not depend on its phase.
  EXPECT_EQ(of(batches, Glow::FlameGlow).size(), 1u);

  // Any phase other than 0 brings the wreck.
  last.phase = 1;
  batches = {};
  placement::mission_actors(batches, run_with(last, story::Mission::LastBeacon), Spins{});
  EXPECT_TRUE(of(batches, Model::CrawlerDeck{}).empty());
  EXPECT_TRUE(of(batches, Model::Valve{}).empty());
  const auto wreck = of(batches, Model::CrawlerHull{});
  ASSERT_EQ(wreck.size(), 1u);
  const auto& m = wreck[0].model;
  // The crawler stood at z = 3, so 4 lower is -1.
  expect_near(m[3], {10, 20, -1, 1}, 0, "sunk 4 m");
  expect_near(m[0], {std::cos(0.3f), std::sin(0.3f), 0, 0}, 1e-6f, "turned");
  // The side axis after the tip of 0.08 and then the turn of 0.3. The turn leaves z alone, so z is
  // the plain sine of the tip.
  expect_near(m[1],
              {-std::sin(0.3f) * std::cos(0.08f), std::cos(0.3f) * std::cos(0.08f), std::sin(0.08f),
               0},
              1e-6f, "tipped");
  expect_tint(wreck[0].tint, {0.4f, 0.35f, 0.32f, 0}, "wreck");
  // The pyre is still placed after the wreck replaced the deck.
  EXPECT_EQ(of(batches, Model::Pyre{}).size(), 1u);
}

TEST(PlacementMission, TankerUntilBlownUpBehindItsEscorts) {
  app::mission::states::FuelLine line;
  // Two default escorts are enough, as just their number is checked here.
  line.escorts.resize(2);
  line.tanker.position = {4, 5, 0};
  line.tanker.heading = 1.0f;
  line.heat = 0.5f;
  Batches batches;
  placement::mission_actors(batches, run_with(line, story::Mission::FuelLine), Spins{});
  EXPECT_EQ(of(batches, Model::BikeBody{2}).size(), 2u);
  const auto tanker = of(batches, Model::Tanker{});
  ASSERT_EQ(tanker.size(), 1u);
  EXPECT_EQ(tanker[0].model, placed({4, 5, 0}, 1.0f).cols);
  // Half heat gives 1 + 1.2 * 0.5 = 1.6 in red, 1 - 0.4 * 0.5 = 0.8 in blue and 0.35 * 0.5 = 0.175
  // in the fourth channel.
  expect_tint(tanker[0].tint, {1.6f, 1, 0.8f, 0.175f}, "tanker");

  line.destroyed = true;
  batches = {};
  placement::mission_actors(batches, run_with(line, story::Mission::FuelLine), Spins{});
  EXPECT_TRUE(of(batches, Model::Tanker{}).empty());
}

// ---- Observatory -----------------------------------------------------------------------------

TEST(PlacementObservatory, LayoutMirrorsOutsideTheMission) {
  const world::World& world = world::built_for_tests();
  Batches batches;
  // A null run selects the world's own mirror spots.
  WorldRenderer::observatory_pieces(batches, world, nullptr);
  const auto mirrors = of(batches, Model::Mirror{});
  const auto spots = layout::mirror_spots(world);
  ASSERT_EQ(mirrors.size(), spots.size());
  for (std::size_t i = 0; i < spots.size(); ++i) {
    // Steps are eighths of a turn, so step 1 is pi/4.
    const float yaw = spots[i].step * 2 * kPi / 8;
    const Vector p = spots[i].position;
    expect_near(mirrors[i].model[3], {p.x, p.y, p.z, 1}, 0, "mirror " + std::to_string(i));
    expect_near(mirrors[i].model[0], {std::cos(yaw), std::sin(yaw), 0, 0}, 1e-6f, "mirror");
  }
  const Vector lens = layout::lens(world);
  const auto lenses = of(batches, Model::Lens{});
  ASSERT_EQ(lenses.size(), 1u);
  // A yaw of pi/2 turns the lens's x axis to +y. The small tolerance covers the cosine of a float
  // pi/2, which is not exactly 0.
  expect_near(lenses[0].model[0], {0, 1, 0, 0}, 1e-6f, "lens faces +y");
  expect_near(lenses[0].model[3], {lens.x, lens.y, lens.z, 1}, 0, "lens");
  EXPECT_EQ(of(batches, Model::Telescope{}).size(), 1u);
  // Outside the mission there is neither a beam nor a flare.
  EXPECT_TRUE(batches.glows.empty());
}

TEST(PlacementObservatory, SunbeamSegmentsAndTheLitLens) {
  world::World world = world::built_for_tests();
  // Created the regular way and not with `run_with`, because the sunbeam needs the mission's real
  // mirrors standing in the world.
  app::mission::Run run = app::mission::Run::create(story::Mission::OldSol, {}, world);
  // A reference into the run, so setting the flag further down changes what the next call draws.
  auto& sol = std::get<app::mission::states::OldSol>(run.actors.state);
  const std::vector<Vector> path = app::mission::beam_path(world, sol.mirrors).points;
  // Guards the rest: with fewer than two points there would be no segment to look at, and size() -
  // 1 would wrap around for an empty path.
  ASSERT_GE(path.size(), 2u);
  Batches batches;
  WorldRenderer::observatory_pieces(batches, world, &run);
  EXPECT_EQ(of(batches, Model::Mirror{}).size(), sol.mirrors.size());
  const auto beams = of(batches, Glow::GlowBox);
  ASSERT_EQ(beams.size(), path.size() - 1);
  for (std::size_t k = 0; k + 1 < path.size(); ++k) {
    const Vector a = path[k], b = path[k + 1];
    const std::string at = "segment " + std::to_string(k);
    // The box starts at the path point, lifted by 2.3. The lift is the same at both ends, so it
    // does not change the segment's direction.
    expect_near(beams[k].model[3], {a.x, a.y, a.z + 2.3f, 1}, 1e-4f, at);
    // The unit box ends at x = 1: the segment's end.
    expect_near(apply(beams[k].model, {1, 0, 0}), {b.x, b.y, b.z + 2.3f, 1}, 2e-2f, at);
    // The beam's thickness stays 0.35 however long the segment is, because the length goes into
    // the x scale alone.
    EXPECT_NEAR(length3(beams[k].model[1]), 0.35f, 1e-5f) << at;
    expect_tint(beams[k].tint, {1, 0.92f, 0.6f, 0.85f}, at);
  }
  // Either outcome is accepted for the starting mirrors, provided the flare agrees with the flag.
  EXPECT_EQ(of(batches, Glow::FlameGlow).size(), sol.beam_reached ? 1u : 0u);

  // Forced without moving a mirror, to show that the flare depends on the flag alone.
  sol.beam_reached = true;
  batches = {};
  WorldRenderer::observatory_pieces(batches, world, &run);
  const auto flare = of(batches, Glow::FlameGlow);
  ASSERT_EQ(flare.size(), 1u);
  const Vector lens = layout::lens(world);
  expect_near(flare[0].model[3], {lens.x, lens.y, lens.z + 2, 1}, 0, "lens flare");
  // Scaled but not turned, so the x axis keeps its direction and has length 0.4. That sets it
  // apart from a beacon's flame, which turns.
  expect_near(flare[0].model[0], {0.4f, 0, 0, 0}, 0, "lens flare size");
}

// ---- Objective markers -----------------------------------------------------------------------

TEST(PlacementMarkers, OnlyObjectivesWithATargetPoint) {
  // Summed over the missions, so that both sorts of objective are known to have occurred.
  std::size_t with_target = 0, without = 0;
  for (const story::Mission mission :
       {story::Mission::CrashSite, story::Mission::LastPump, story::Mission::FirstLight,
        story::Mission::Sandwall, story::Mission::VexDuel, story::Mission::DenOfJackals}) {
    // A fresh copy per mission, so nothing done to one world can reach the next.
    world::World world = world::built_for_tests();
    const app::mission::Run run = app::mission::Run::create(mission, {}, world);
    std::vector<Vector> targets;
    // Collected in objective order, which is also the order in which the markers are appended; the
    // loop below pairs them by index.
    for (const auto& objective : run.objectives(world)) {
      if (const auto* p = std::get_if<app::mission::objective::Point>(&objective)) {
        targets.push_back(p->target);
      } else if (const auto* p = std::get_if<app::mission::objective::Interact>(&objective)) {
        targets.push_back(p->target);
      } else {
        ++without;
      }
    }
    with_target += targets.size();
    const float t = 0.5f;
    // At t = 0.5 the pulse is 1 + 0.08 * sin(1.5), about 1.08, and the marker has turned by 0.5 *
    // 0.5 = 0.25 rad.
    const float s = 1 + 0.08f * std::sin(3 * t);
    Batches batches;
    placement::objective_markers(batches, world, run, t);
    const auto markers = of(batches, Glow::MarkerBeam);
    ASSERT_EQ(markers.size(), targets.size()) << int(mission);
    for (std::size_t i = 0; i < targets.size(); ++i) {
      const Vector& g = targets[i];
      // The z comes from the terrain and not from the target, so a marker for a raised target
      // still stands on the ground.
      expect_near(markers[i].model[3], {g.x, g.y, world.height_at(g), 1}, 0, "marker");
      expect_near(markers[i].model[0], {s * std::cos(0.25f), s * std::sin(0.25f), 0, 0}, 1e-6f,
                  "marker turn and pulse");
      // The pulse widens the beam but must leave its height at 1.
      expect_near(markers[i].model[2], {0, 0, 1, 0}, 0, "marker height");
      expect_tint(markers[i].tint, {1, 1, 1, 0.55f}, "marker");
    }
  }
  // Without these two checks the test could pass with no marker compared, or with no targetless
  // objective ever skipped.
  EXPECT_GT(with_target, 0u);
  EXPECT_GT(without, 0u);
}

}  // namespace
}  // namespace placement_test
}  // namespace scene
