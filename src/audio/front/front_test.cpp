// The sound front on a capture device driven by hand, and on the offline effect mix.

#include <gtest/gtest.h>

#include <cmath>
#include <latch>
#include <numbers>

#include "audio/track/player/voices.h"
#include "audio/front/audio.h"
#include "world/test_world.h"

namespace front_test {

namespace {

using namespace audio;
namespace ae = app::app_event;
namespace se = app::session_event;
namespace ev = app::mission::event;
constexpr float kDt = app::kTickSeconds;

app::App fresh_app() { return app::App::create(app::Save{}, std::nullopt, world::built_for_tests().clone()); }

// A short program that repeats inside the mixer, ready at once.
datafile::Result<track::SongProgram> small_program(std::uint8_t) {
  static const std::pair<std::string, std::string> src{"small.track", R"(# Songs

## small
@tempo 120
@length 4
@jump small
@layer l

# Layers

## l
@loop 4
tone 0 0 1

# Sounds

## tone
sine 1
@volume 0.3
)"};
  return track::SongProgram::from_sources("small.track", std::span(&src, 1));
}

// A live front whose device is pulled by hand. The raw device pointer is taken before ownership
// moves into the sound system, so it is good only as long as front keeps that system.
struct Live {
  system::CaptureDevice* device = nullptr;
  Audio front = Audio::silent();
  explicit Live(const app::App& app, music::ProgramSource programs = small_program) {
    auto d = std::make_unique<system::CaptureDevice>();
    device = d.get();
    front = Audio::on(Speaker::live(std::move(*SoundSystem::with_device(std::move(d)))), app, std::move(programs));
  }
  music::Jukebox& jukebox() { return front.output()->jukebox(); }
  // One game tick followed by 800 frames of device output, so the mixer advances along with the
  // game.
  void tick(const app::App& app) {
    front.update(app, kDt);
    device->pull(800);
  }
};

TEST(Music, ProgramTable) {
  struct Row {
    app::Screen screen;
    app::Screen previous;
    std::optional<story::Mission> mission;
    bool failure;
    std::uint8_t program;
  };
  using S = app::Screen;
  using M = story::Mission;
  const Row rows[] = {
      {S::Title, S::Title, std::nullopt, false, 0},        {S::Hangar, S::Title, std::nullopt, false, 0},
      {S::Playing, S::Title, M::Sandwall, false, 4},       {S::Playing, S::Title, M::Bonegrinder, false, 3},
      {S::Paused, S::Playing, M::LastBeacon, false, 6},    {S::Playing, S::Title, std::nullopt, false, 1},
      {S::Failed, S::Playing, std::nullopt, true, 0},      {S::Failed, S::Playing, std::nullopt, false, 1},
      {S::Credits, S::Title, std::nullopt, false, 7},      {S::Ending, S::Playing, std::nullopt, false, 7},
      {S::Settings, S::Paused, M::Bonegrinder, false, 3},  {S::Settings, S::Title, M::Bonegrinder, false, 0},
      {S::Playing, S::Title, M::OldSol, false, 5},         {S::Playing, S::Title, M::FuelLine, false, 2},
  };
  // The mission is started first and the screen set afterwards, so the row's own screen and
  // previous screen are what choose_program sees.
  for (const Row& r : rows) {
    app::App a = fresh_app();
    app::AppEvents events;
    if (r.mission) a.start_mission(*r.mission, events);
    a.screen = r.screen;
    a.previous = r.previous;
    if (r.failure) a.session.failure = "the raiders got away";
    EXPECT_EQ(music::choose_program(a), r.program) << int(r.screen) << " " << int(r.program);
  }
}

TEST(Music, FadesInOverOnePointSixSecondsWithAtMostTwoChannels) {
  app::App a = fresh_app();
  Live live(a);
  const float gain = live.front.output()->volumes().music;
  // Starting music takes two ticks: this one hands the program to a worker, settle waits for the
  // render, and the next tick makes the channel current.
  live.tick(a);
  ASSERT_TRUE(live.jukebox().starting());
  live.jukebox().settle();
  live.tick(a);
  ASSERT_TRUE(live.jukebox().current());
  // At 60 ticks a second 1.6 s is 96 ticks: the one that started the channel, these 94 and the one
  // after the check. The volume must therefore still be short of full here and reach it on the
  // next tick.
  for (int i = 0; i < 94; ++i) live.tick(a);
  EXPECT_LT(live.jukebox().current()->player.master_volume(), gain);
  live.tick(a);
  EXPECT_NEAR(live.jukebox().current()->player.master_volume(), gain, 1e-6f);
  EXPECT_EQ(live.jukebox().previous(), std::nullopt);

  // Two switches within the fade: the first program goes at the second switch.
  const app::Screen screens[] = {app::Screen::Credits, app::Screen::Playing, app::Screen::Title};
  // Twenty ticks are a third of a second, well inside the fade, so each switch arrives while the
  // last one is still under way.
  for (app::Screen s : screens) {
    a.screen = s;
    for (int i = 0; i < 20; ++i) {
      live.tick(a);
      live.jukebox().settle();
      EXPECT_LE(live.jukebox().channels(), 2);
    }
  }
  // The title is program 0 and free riding without a mission is 1. The credits' program 7 has been
  // dropped to keep to two channels.
  EXPECT_EQ(live.jukebox().program(), 0);
  EXPECT_EQ(live.jukebox().previous()->index, 1);
}

TEST(Music, SwitchNeverWaitsForTheRender) {
  app::App a = fresh_app();
  // Declared before live, so it is destroyed after the front whose worker may be waiting on it.
  std::latch gate(1);
  Live live(a, [&gate](std::uint8_t i) {
    // Only the credits program is held; the title renders at once.
    if (i == 7) gate.wait();
    return small_program(i);
  });
  live.tick(a);
  live.jukebox().settle();
  live.tick(a);
  ASSERT_TRUE(live.jukebox().current());
  a.screen = app::Screen::Credits;
  live.tick(a);  // returns while the ending program is held
  EXPECT_TRUE(live.jukebox().starting());
  EXPECT_EQ(live.jukebox().progress(), 0.0f);
  ASSERT_TRUE(live.jukebox().previous());
  // The title keeps sounding at full while the new channel is not in.
  for (int i = 0; i < 10; ++i) live.tick(a);
  EXPECT_EQ(live.jukebox().progress(), 0.0f);
  EXPECT_NEAR(live.jukebox().previous()->player.master_volume(), live.front.output()->volumes().music, 1e-6f);
  // A switch while the held one is still starting drops it and keeps the title.
  a.screen = app::Screen::Hangar;
  live.tick(a);
  EXPECT_EQ(live.jukebox().previous()->index, 0);
  // Opened before settle, so that no render is still held at the latch when the test waits.
  gate.count_down();
  live.jukebox().settle();
  live.tick(a);
  ASSERT_TRUE(live.jukebox().current());
  EXPECT_EQ(live.jukebox().current()->index, 0);
}

// The offline mix after a line of `bytes` bytes said by Reda, from a fixed seed.
std::vector<float> blips(std::size_t bytes) {
  app::App a = fresh_app();
  Audio front = Audio::offline_effects(a);
  voices::ONESHOT_SEED = 100;
  if (bytes > 0) front.react(ae::Session{se::Mission{ev::Say{story::Cast::Reda, std::string(bytes, 'a')}}}, a);
  return front.pull_offline(22050);
}

// Gives a frame, not a sample: the two channels are interleaved, so the index is halved. Equal
// mixes give the full frame count. Both must have the same length.
std::size_t first_difference(const std::vector<float>& x, const std::vector<float>& y) {
  for (std::size_t i = 0; i < x.size(); ++i) {
    if (x[i] != y[i]) return i / 2;
  }
  return x.size() / 2;
}

TEST(Front, TalkBlipsEverySixtyFiveMilliseconds) {
  // The lengths sit on the edges of the 28-byte steps and give 0, 2, 3, 4 and 5 blips.
  const std::vector<float> none = blips(0), two = blips(27), three = blips(28), four = blips(56), five = blips(100);
  // The first blip has no delay, so the mixes part within the first frames.
  EXPECT_LE(first_difference(none, two), 2u);
  // Blip 0 alone, as the cue row plays it, matches the line until blip 1 starts.
  app::App a = fresh_app();
  Audio front = Audio::offline_effects(a);
  voices::ONESHOT_SEED = 100;
  front.output()->play_layer(CueLayer{"blip", 55, 0, 0, 1}, 0, 1);
  const std::vector<float> one = front.pull_offline(22050);
  // Neighbouring mixes differ by one added blip, so the first difference marks where that blip
  // starts.
  const std::size_t at[] = {first_difference(one, two), first_difference(two, three), first_difference(three, four),
                            first_difference(four, five)};
  // Frames at 44100 Hz, rounded down: 0.065 x 44100 = 2866.5 gives 2866.
  const std::size_t want[] = {2866, 5733, 8599, 11466};  // 65, 130, 195 and 260 ms
  for (int i = 0; i < 4; ++i) {
    EXPECT_GE(at[i], want[i]) << i;
    EXPECT_LE(at[i], want[i] + 2) << i;
  }
  // 400 / 28 is 14 but is capped at 3, so the line gets the same 3 + 2 blips as 100 bytes; 22050
  // means no difference at all.
  EXPECT_EQ(first_difference(five, blips(400)), 22050u);  // never more than five
}

TEST(Front, CooldownsAndGainGate) {
  app::App a = fresh_app();
  Audio front = Audio::offline_effects(a);
  Output& out = *front.output();
  // Puts the listener on the bike, so the distances passed to at below are measured from where
  // react hears them.
  a.session.on_foot = false;
  const vector::Vector p = a.session.bike.position;
  auto at = [&](float dx) { return vector::Vector{p.x + dx, p.y, p.z}; };
  // The engine loops are already playing, so later counts are taken relative to them.
  const std::size_t base = out.speaker().mix()->playing();
  front.react(ae::CursorMoved{}, a);
  front.react(ae::CursorMoved{}, a);
  // The cursor cue has one row and a 0.03 s cooldown, so the second event adds nothing.
  EXPECT_EQ(out.speaker().mix()->playing(), base + 1);
  front.react(ae::Confirmed{}, a);
  front.react(ae::Confirmed{}, a);
  // The confirm cue has two rows and no cooldown, so two events add four sounds to the one before.
  EXPECT_EQ(out.speaker().mix()->playing(), base + 5);
  // A raider shot 400 m away plays nothing yet blocks the next for 0.05 s.
  const app::AppEvent far_shot = ae::Session{se::Weapon{app::weapons::Fired{0, true, at(400), {}}}};
  const app::AppEvent near_shot = ae::Session{se::Weapon{app::weapons::Fired{0, true, at(1), {}}}};
  front.react(far_shot, a);
  EXPECT_EQ(out.speaker().mix()->playing(), base + 5);
  EXPECT_FLOAT_EQ(out.cooldown(28), 0.05f);
  front.react(near_shot, a);
  EXPECT_EQ(out.speaker().mix()->playing(), base + 5);
  // Longer than the 0.05 s cooldown, so the next near shot is let through.
  front.update(a, 0.06f);
  front.react(near_shot, a);
  EXPECT_EQ(out.speaker().mix()->playing(), base + 6);
  // A blast 1500 m away is silent.
  front.react(ae::Session{se::Mission{ev::Blast{at(1500)}}}, a);
  EXPECT_EQ(out.speaker().mix()->playing(), base + 6);
}

// 600 ticks of riding with the throttle open and a boost, through the offline front.
std::vector<float> ride() {
  voices::ONESHOT_SEED = 7;
  app::App a = fresh_app();
  Audio front = Audio::offline_effects(a);
  app::AppEvents start;
  a.start_free_roam(start);
  for (const app::AppEvent& e : start) front.react(e, a);
  std::vector<float> samples;
  for (int t = 0; t < 600; ++t) {
    app::RideInput in;
    in.throttle = 1;
    // Boosts for ticks 120 to 199, two seconds into the ride at 60 ticks a second.
    in.boost = t >= 120 && t < 200;
    in.move_x = t % 180 < 90 ? 0.3f : -0.3f;
    // Reacts to the tick's events before updating the front.
    for (const app::AppEvent& e : a.update({}, in, kDt)) front.react(e, a);
    front.update(a, kDt);
    // 735 frames are one sixtieth of a second at 44100 Hz.
    const std::vector<float> tick = front.pull_offline(735);
    samples.insert(samples.end(), tick.begin(), tick.end());
  }
  // The offline speaker has no system, so Output::update never reached the jukebox.
  EXPECT_EQ(front.output()->jukebox().program(), music::kNoProgram);
  EXPECT_EQ(front.output()->jukebox().channels(), 0);
  return samples;
}

TEST(Front, OfflineRideIsTheSameTwice) {
  const std::vector<float> first = ride();
  // 600 ticks of 735 stereo frames make 882000 values.
  ASSERT_EQ(first.size(), 600u * 735u * 2u);
  float energy = 0;
  for (float s : first) energy += s * s;
  EXPECT_GT(energy, 1.0f);  // the engine loops sound
  // Compares floats exactly: with the same seed and input the whole chain must repeat bit for bit
  // in value.
  EXPECT_EQ(first, ride());
}

TEST(Front, SilentAndLiveFrontsPullZeros) {
  app::App a = fresh_app();
  Audio muted = Audio::create(a, true);
  EXPECT_TRUE(muted.is_silent());
  // Four frames are eight interleaved values.
  EXPECT_EQ(muted.pull_offline(4), std::vector<float>(8, 0.0f));
  EXPECT_FALSE(muted.capture());
  Live live(a);
  // This front has an output but no offline mix, so it takes the zero path as well.
  EXPECT_EQ(live.front.pull_offline(3), std::vector<float>(6, 0.0f));
  EXPECT_TRUE(live.front.capture());
}

}  // namespace

}  // namespace front_test
