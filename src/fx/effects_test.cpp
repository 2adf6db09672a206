/*
 * Drives a headless Effects with mission events, screen changes and fixed 1/60 s ticks, then reads
 * back its particles, pyres, clock and generator state, or the draw data that prepare builds. The
 * tests share small helpers that make a riding App, wrap a mission event and start a mission. An
 * App is passed in with each call, so a test changes the screen, the mission actors or on_foot
 * between calls to steer the effects. Several checks compare exact particle counts, so a change to
 * an emitter's numbers means new expected values here.
 */
#include "fx/effects.h"

#include <gtest/gtest.h>

#include "world/test_world.h"

namespace effects_test {

namespace {

using app::App;
using fx::Effects;
namespace states = app::mission::states;

// on_foot is cleared explicitly because both the strands and the subject in the prepared data
// depend on it.
App riding_app() {
  App app = App::create(app::Save::defaults(), std::nullopt, world::built_for_tests().clone());
  app.screen = app::Screen::Playing;
  app.session.bike.position = {100, 200, 0.5f};
  app.session.bike.heading = 0;
  app.session.bike.speed = 250;
  app.session.on_foot = false;
  return app;
}

app::AppEvent mission_event(app::mission::MissionEvent e) {
  return app::app_event::Session{app::session_event::Mission{std::move(e)}};
}

// Replaces the whole run, so a reference taken into the old run's actors must not be used after a
// second call.
void start(App& app, story::Mission mission) {
  app.session.run = app::mission::Run::create(mission, {}, app.session.world);
}

TEST(Effects, AClearEmptiesEverythingButKeepsTheGenerator) {
  App app = riding_app();
  Effects fx = Effects::headless({});
  fx.react(mission_event(app::mission::event::Lit{{0, 0, 0}}), app);
  for (int i = 0; i < 3; ++i) fx.update(app, 1.0f / 60);
  ASSERT_FALSE(fx.particles.list.empty());
  ASSERT_EQ(fx.pyres.size(), 1u);
  const uint32_t rng = fx.rng.state;
  const float clock = fx.clock;
  // Each pass lights a pyre again first, so both the title screen and a mission start have
  // something to clear.
  for (const app::AppEvent& e : {app::AppEvent{app::app_event::ScreenEntered{app::Screen::Title}},
                                 app::AppEvent{app::app_event::MissionStarted{story::Mission::TheGap}}}) {
    fx.react(mission_event(app::mission::event::Lit{{0, 0, 0}}), app);
    fx.react(e, app);
    EXPECT_TRUE(fx.particles.list.empty());
    EXPECT_EQ(fx.particles.spawned, 0u);
    EXPECT_TRUE(fx.pyres.empty());
    // The generator carries on from where it was instead of returning to its seed, so effects
    // after a clear do not repeat the earlier ones.
    EXPECT_NE(fx.rng.state, fx::kSeed);
  }
  EXPECT_NE(fx.rng.state, rng);
  EXPECT_EQ(fx.clock, clock);
  // Another screen clears nothing.
  fx.react(mission_event(app::mission::event::Lit{{0, 0, 0}}), app);
  fx.react(app::app_event::ScreenEntered{app::Screen::Chapters}, app);
  EXPECT_EQ(fx.pyres.size(), 1u);
}

TEST(Effects, PauseFreezesTheTick) {
  App app = riding_app();
  Effects fx = Effects::headless({});
  fx.update(app, 1.0f / 60);
  const auto count = fx.particles.list.size();
  const float phase = fx.strand_phase;
  // Settings opened from the pause screen must freeze the tick as well, which is why previous is
  // set along with screen.
  for (auto [screen, previous] : {std::pair{app::Screen::Paused, app::Screen::Playing},
                                  {app::Screen::Settings, app::Screen::Paused}}) {
    app.screen = screen;
    app.previous = previous;
    fx.update(app, 1.0f / 60);
    EXPECT_EQ(fx.particles.list.size(), count);
    EXPECT_EQ(fx.strand_phase, phase);
    EXPECT_FLOAT_EQ(fx.clock, 1.0f / 60);
  }
  // The single running tick moved the phase by 5/60, so the equalities above compare against a
  // value that had really advanced.
  EXPECT_FLOAT_EQ(phase, 5.0f / 60);
}

TEST(Effects, ALitBeaconKeepsOnePyre) {
  App app = riding_app();
  start(app, story::Mission::FirstLight);
  auto& pyres = std::get<states::FirstLight>(app.session.run->actors.state).pyres;
  ASSERT_GE(pyres.size(), 2u);
  // Only the mission's lit flag is set here and no event is sent, so update itself has to find the
  // beacon and light it once over five ticks.
  pyres[1].lit = true;
  Effects fx = Effects::headless({});
  for (int i = 0; i < 5; ++i) fx.update(app, 1.0f / 60);
  ASSERT_EQ(fx.pyres.size(), 1u);
  EXPECT_EQ(fx.pyres[0].position, pyres[1].position);
  const auto before = fx.particles.spawned;
  // The event lands 0.5 from the burning pyre: its burst of 141 particles still spawns, but no
  // second pyre is added.
  fx.react(mission_event(app::mission::event::Lit{pyres[1].position + vector::Vector{0.5f, 0, 0}}), app);
  EXPECT_EQ(fx.pyres.size(), 1u);
  EXPECT_EQ(fx.particles.spawned - before, 141u);
  // The merge distance includes its limit: 1.0 away joins the existing pyre, while 1.01 away makes
  // a new one.
  fx.ignite(pyres[1].position + vector::Vector{1.0f, 0, 0});
  EXPECT_EQ(fx.pyres.size(), 1u);
  fx.ignite(pyres[1].position + vector::Vector{1.01f, 0, 0});
  EXPECT_EQ(fx.pyres.size(), 2u);

  const fx::Prepared p = fx.prepare({}, app);
  ASSERT_EQ(p.volumes.size(), 2u);
  EXPECT_EQ(p.volumes[0].motion[1], 0.0f);
  // The second volume's motion differs from the first by 13.1, which keeps two fires from moving
  // in step.
  EXPECT_EQ(p.volumes[1].motion[1], 13.1f);
  EXPECT_EQ(p.volumes[0].origin[3], 0.0f);
}

TEST(Effects, BlastScaleFollowsTheDistanceToTheBike) {
  App app = riding_app();
  // The two distances sit on either side of the limit at 3.0, which itself belongs to the larger
  // blast. A count of 0 selects the other expectation below.
  for (auto [distance, n] : {std::pair{2.9f, 158u}, {3.0f, 0u}}) {
    // A new Effects for each distance keeps the first blast's particles out of the second count.
    Effects fx = Effects::headless({});
    fx.react(mission_event(app::mission::event::Blast{app.session.bike.position +
                                                      vector::Vector{distance, 0, 0}}),
             app);
    if (n) {
      EXPECT_EQ(fx.particles.list.size(), n);
    } else {
      // Scale 1.8: 47 + 1 + 23 + 2 + 108 + 32 + 32 + 21.
      EXPECT_EQ(fx.particles.list.size(), 266u);
    }
  }
}

TEST(Effects, RaidersCarryPointsWithinSixMetres) {
  App app = riding_app();
  start(app, story::Mission::JackalTail);
  auto& raiders = std::get<states::JackalTail>(app.session.run->actors.state).raiders;
  raiders.clear();
  app::actors::Raider r;
  r.position = {0, 0, 0};
  r.heading = 0;
  r.speed = 30;
  raiders.push_back(r);
  Effects fx = Effects::headless({});
  // The limit is exclusive: exactly 6 away carries nothing, while 5.9 away takes the raider's full
  // velocity, 30 along x at heading 0.
  EXPECT_EQ(fx.carry_near(app.session, {6, 0, 0}), (vector::Vector{}));
  EXPECT_EQ(fx.carry_near(app.session, {5.9f, 0, 0}), (vector::Vector{30, 0, 0}));
  start(app, story::Mission::TheGap);
  EXPECT_EQ(fx.carry_near(app.session, {0, 0, 0}), (vector::Vector{}));
}

TEST(Effects, OnFootThereAreNoStrandsAndNoSubject) {
  App app = riding_app();
  Effects fx = Effects::headless({});
  frame::View view;
  view.eye = {80, 200, 3};
  view.target = {100, 200, 1};
  view.size = {320, 180};
  const fx::Prepared riding = fx.prepare(view, app);
  // No tick has run and no particle was pushed, so these sprites come from prepare alone.
  EXPECT_EQ(riding.sprites.sprites.size(), 1382u);
  EXPECT_EQ(riding.globals.subject[3], 2.6f);
  app.session.on_foot = true;
  const fx::Prepared walking = fx.prepare(view, app);
  EXPECT_TRUE(walking.sprites.sprites.empty());
  EXPECT_EQ(walking.globals.subject[3], 0.0f);
  EXPECT_EQ(walking.globals.right[3], 9000.0f);
  EXPECT_EQ(walking.globals.screen[3], 4.0f);
}

TEST(Effects, TheSameTicksGiveTheSameParticles) {
  App app = riding_app();
  Effects a = Effects::headless({});
  Effects b = Effects::headless({});
  for (int i = 0; i < 30; ++i) {
    a.update(app, 1.0f / 60);
    b.update(app, 1.0f / 60);
  }
  // Half a second of ticks must leave a fair number of particles, or the equalities below would
  // prove little.
  EXPECT_GT(a.particles.list.size(), 50u);
  EXPECT_EQ(a.rng.state, b.rng.state);
  EXPECT_EQ(a.particles.spawned, b.particles.spawned);
}

}  // namespace

}  // namespace effects_test
