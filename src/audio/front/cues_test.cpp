// The cue rules: which event makes which cue, the distance rules and the volume law.

#include <gtest/gtest.h>

#include "audio/front/cues.h"
#include "audio/front/volume.h"

namespace cues_test {

namespace {

using namespace audio;
namespace ae = app::app_event;
namespace se = app::session_event;
namespace ev = app::mission::event;

// Wraps the mission event in the session layers that triggers takes off again.
app::AppEvent mission_event(app::mission::MissionEvent e) {
  return ae::Session{app::SessionEvent{se::Mission{std::move(e)}}};
}

// Expects exactly one cue. The check does not stop the test, so an empty result gives a default
// Cue instead of reading past the end.
cues::Cue only(const app::AppEvent& e, vector::Vector listener = {}) {
  std::vector<cues::Cue> c = cues::triggers(e, listener);
  EXPECT_EQ(c.size(), 1u);
  return c.empty() ? cues::Cue{} : c[0];
}

TEST(Cues, DistanceRules) {
  // A 3-4-5 triangle, so the distance is exactly 5000.
  const vector::Vector far{3000, 4000, 0};  // 5 km
  EXPECT_EQ(only(mission_event(ev::Lit{far})), (cues::Cue{0, 0.35f, 15}));
  // The limits belong to the far side: exactly 1500 is already 0, as are 900 and 400 below.
  EXPECT_EQ(only(mission_event(ev::Blast{{1500, 0, 0}})), (cues::Cue{0, 0.0f, 13}));
  // 1 / (1 + 100 x 0.01) = 0.5.
  EXPECT_FLOAT_EQ(only(mission_event(ev::Blast{{100, 0, 0}})).gain, 0.5f);
  EXPECT_EQ(only(mission_event(ev::RaiderDown{{900, 0, 0}})).gain, 0.0f);
  EXPECT_FLOAT_EQ(cues::hit_gain(600.0f), 0.4f);
  EXPECT_FLOAT_EQ(cues::hit_gain(0.0f), 1.0f);
  EXPECT_EQ(cues::raider_shot_gain(400.0f), 0.0f);
  // The listener counts: the same fire 5 km off heard from beside it.
  EXPECT_FLOAT_EQ(only(mission_event(ev::Lit{far}), far).gain, 1.0f);
}

TEST(Cues, GatesMirrorsAndHurt) {
  // Pitches for 1 to 7 gates passed; the sixth wraps to 0.
  const float gates[] = {2, 4, 6, 8, 10, 0, 2};
  for (std::uint64_t n = 1; n <= 7; ++n) {
    EXPECT_EQ(only(mission_event(ev::Gate{n})), (cues::Cue{gates[n - 1], 1, 18})) << n;
  }
  // 5 % 4 = 1, so one step of two semitones.
  EXPECT_EQ(only(mission_event(ev::MirrorTurned{5})).pitch, 2.0f);
  // Damage and gain: 15 / 20 = 0.75 lies inside the limits, 25 / 20 = 1.25 is cut to 1.2 and 5 /
  // 20 = 0.25 is raised to 0.5.
  const std::pair<float, float> hurt[] = {{15, 0.75f}, {25, 1.2f}, {5, 0.5f}};
  for (auto [damage, gain] : hurt) EXPECT_FLOAT_EQ(only(mission_event(ev::Hurt{damage})).gain, gain) << damage;
}

TEST(Cues, EventTable) {
  struct Row {
    app::AppEvent event;
    std::uint8_t kind;
  };
  // The hostile shot has weapon kind 0 yet expects 28, which pins that hostile is tested first.
  const Row rows[] = {
      {ae::CursorMoved{}, 0},
      {ae::Confirmed{}, 1},
      {ae::Back{}, 2},
      {ae::VolumeChanged{}, 3},
      {ae::Session{se::Bike{app::BikeEvent::BoostStarted}}, 4},
      {ae::Session{se::Bike{app::BikeEvent::Crashed}}, 7},
      {ae::Session{se::Bike{app::BikeEvent::RollStarted}}, 31},
      {ae::Session{se::Bike{app::BikeEvent::RollFinished}}, 6},
      {ae::Session{se::Mounted{}}, 11},
      {ae::Session{se::Dismounted{}}, 12},
      {mission_event(ev::Spotted{}), 17},
      {mission_event(ev::Success{}), 21},
      {mission_event(ev::Failure{"out of fuel"}), 22},
      {ae::Session{se::Weapon{app::weapons::Fired{0, false, {}, {}}}}, 26},
      {ae::Session{se::Weapon{app::weapons::Fired{2, false, {}, {}}}}, 25},
      {ae::Session{se::Weapon{app::weapons::Fired{3, false, {}, {}}}}, 27},
      {ae::Session{se::Weapon{app::weapons::Fired{0, true, {}, {}}}}, 28},
      {ae::Session{se::Weapon{app::weapons::PickedUp{1}}}, 30},
  };
  for (const Row& r : rows) EXPECT_EQ(only(r.event).kind, r.kind) << int(r.kind);
  EXPECT_TRUE(cues::triggers(mission_event(ev::Say{story::Cast::Pip, "hello"}), {}).empty());
  EXPECT_TRUE(cues::triggers(ae::ScreenEntered{app::Screen::Playing}, {}).empty());
  EXPECT_TRUE(cues::triggers(ae::Quit{}, {}).empty());
  // The success cue's last fanfare note and its chime start together.
  const cues::Kind& success = cues::kind(21);
  // Read by position, so reordering the rows of k21 breaks this check.
  EXPECT_EQ(success.rows[3].delay_ms, 420u);
  EXPECT_EQ(success.rows[4].delay_ms, 420u);
}

TEST(Volume, SliderLaw) {
  // A full slider is gain 1 but half is only a tenth, so the law is not linear; 0 and below are
  // silent.
  EXPECT_FLOAT_EQ(volume::slider_gain(1.0f), 1.0f);
  EXPECT_NEAR(volume::slider_gain(0.5f), 0.1f, 1e-7f);
  EXPECT_EQ(volume::slider_gain(0.0f), 0.0f);
  EXPECT_EQ(volume::slider_gain(-1.0f), 0.0f);
  // The order is master, music, effects: half master with full music gives 0.1.
  const volume::Volumes v = volume::Volumes::of(0.5f, 1.0f, 0.0f);
  EXPECT_NEAR(v.music, 0.1f, 1e-7f);
  EXPECT_EQ(v.effects, 0.0f);
}

}  // namespace

}  // namespace cues_test
