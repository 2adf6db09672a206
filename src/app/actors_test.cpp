#include "app/actors.h"

#include <cmath>
#include <numbers>
#include <vector>

#include <gtest/gtest.h>

namespace actors_test {

namespace {

using app::Bike;
using app::Flame;
using app::actors::Beacon;
using app::actors::Crawler;
using app::actors::Pose;
using app::actors::Raider;
using app::actors::RoadRunner;
using app::actors::Searchlight;
using vector::Vector;
using world::RoadId;
using world::World;
namespace raider_kind = app::actors::raider_kind;

constexpr float kPi = std::numbers::pi_v<float>;
constexpr float kTick = 1.0f / 60.0f;

// A bike at the origin heading +x at `speed`.
Bike riding(float speed, float heading = 0) {
  Bike b = Bike::create({0, 0, 0}, heading);
  b.speed = speed;
  return b;
}

Raider raider(Vector position, uint8_t kind = raider_kind::chaser) {
  Raider r;
  r.position = position;
  r.side = 1;
  r.hp = 4;
  r.kind = kind;
  return r;
}

// A flame from `origin` along `direction` (unit) with this length and width.
Flame flame(Vector origin, Vector direction, float length, float width) {
  Flame f;
  f.origin = origin;
  f.direction = direction;
  f.length = length;
  f.width = width;
  return f;
}

const Flame kNoFlame{};

TEST(Raider, FlankerFallingBehindBecomesAChaser) {
  const Bike bike = riding(100);
  const struct {
    float x;  // along the bike's heading
    bool flank_after;
    float weave_after;
  } cases[] = {
      {-6, false, 0},     // more than 5 m behind: weave cycle restarts
      {-4, true, 2 + kTick},
      {10, true, 2 + kTick},
      {-200, true, 2},    // far: weave does not run, and the test is only made near
  };
  for (const auto& c : cases) {
    Raider r = raider({c.x, 3, 0});
    r.flank = true;
    r.weave = 2;
    r.speed = 100;
    r.update(bike, std::nullopt, kNoFlame, kTick);
    EXPECT_EQ(r.flank, c.flank_after) << c.x;
    EXPECT_FLOAT_EQ(r.weave, c.weave_after) << c.x;
  }
}

TEST(Raider, DesiredSpeedCapsByRole) {
  // A long step makes the speed reach the desired value outright.
  const float dt = 60;
  const struct {
    const char* what;
    uint8_t kind;
    bool flank;
    float bike_speed;
    Vector at;
    float want;
  } cases[] = {
      {"chaser far behind", raider_kind::chaser, false, 300, {-100, 0, 0}, 240},
      {"flanker", raider_kind::chaser, true, 300, {-4, 0, 0}, 195},
      {"convoy far behind", raider_kind::convoy, false, 300, {-100, 0, 0}, 330},
      {"escort near", raider_kind::escort, false, 300, {-100, 0, 0}, 240},
      // base max(0, 40) = 40, the aim 14 m behind: 40 + 0.8 * (-14 - 10) = 20.8
      {"slow bike", raider_kind::chaser, false, 0, {10, -11, 0}, 20.8f},
      // well ahead of its aim: clamp(-60) leaves nothing
      {"far ahead", raider_kind::chaser, false, 10, {120, 0, 0}, 0},
  };
  for (const auto& c : cases) {
    Raider r = raider(c.at, c.kind);
    r.flank = c.flank;
    r.update(riding(c.bike_speed), std::nullopt, kNoFlame, dt);
    EXPECT_NEAR(r.speed, c.want, 1e-3f) << c.what;
  }
}

TEST(Raider, FarEscortAndDrifterAimOnTheirOwn) {
  const Bike bike = riding(0);
  // An escort 500 m away heads for 30 m behind and 14 m right of its target at 150 m/s.
  Raider escort = raider({1000, 0, 0}, raider_kind::escort);
  escort.side = -1;
  const Pose tanker{{1000, 100, 0}, kPi / 2};  // heading +y: its right is +x
  // The aim is (1000 - 14, 70); its part along the bike's heading (+x) is -14.
  escort.update(bike, tanker, kNoFlame, 60);
  EXPECT_NEAR(escort.speed, 150 - 0.8f * 14, 1e-3f);
  // Without a target it chases the bike like any raider.
  Raider lost = raider({1000, 0, 0}, raider_kind::escort);
  lost.update(bike, std::nullopt, kNoFlame, 60);
  EXPECT_NEAR(lost.speed, 0, 1e-3f);  // 40 + clamp(0.8 * -1014, -60, 90) = -20 -> 0

  // A drifter beyond 600 m keeps going its own way (the lead along the bike's heading,
  // here the same, does not turn it).
  const Bike along = riding(0, 1.0f);
  Raider drifter = raider({0, 700, 0}, raider_kind::drifter);
  drifter.heading = 1.0f;
  drifter.update(along, std::nullopt, kNoFlame, kTick);
  EXPECT_NEAR(drifter.heading, 1.0f, 1e-5f);
  // Base 50 plus 0.8 of the 100 m to its aim.
  EXPECT_NEAR(drifter.speed, 130 * (1 - std::exp2(-kTick)), 1e-3f);
  Raider close = raider({0, 500, 0}, raider_kind::drifter);
  close.heading = 1.0f;
  close.update(along, std::nullopt, kNoFlame, kTick);
  EXPECT_GT(std::fabs(close.heading - 1.0f), 0.01f);  // within 600 m it turns toward the bike
}

TEST(Raider, TurnsAtMostTheTurnRate) {
  for (const float speed : {20.0f, 100.0f, 200.0f}) {
    Raider r = raider({0, -50, 0});
    r.heading = kPi;  // facing away from the bike's course
    r.speed = speed;
    r.update(riding(speed), std::nullopt, kNoFlame, kTick);
    const float rate = std::fmin(160.0f / std::fmax(r.speed, 1.0f), 1.8f);
    EXPECT_NEAR(std::fabs(r.heading - kPi), rate * kTick, 1e-5f) << speed;
  }
}

TEST(Raider, DownedShotAndBurned) {
  const Bike bike = riding(50);
  Raider coasting = raider({0, 50, 7});
  coasting.down = true;
  coasting.speed = 80;
  coasting.heading = kPi / 2;
  EXPECT_FALSE(coasting.update(bike, std::nullopt, kNoFlame, 0.6f));
  EXPECT_FLOAT_EQ(coasting.speed, 40);
  EXPECT_NEAR(coasting.position.y, 50 + 40 * 0.6f, 1e-4f);
  EXPECT_EQ(coasting.position.z, 7);

  Raider hit = raider({0, 50, 0});
  hit.shot = true;
  EXPECT_TRUE(hit.update(bike, std::nullopt, kNoFlame, kTick));
  EXPECT_TRUE(hit.down);
  EXPECT_EQ(hit.burn, 1.0f);
  EXPECT_FALSE(hit.update(bike, std::nullopt, kNoFlame, kTick));

  // Sitting in a flame that burns along its path it is downed once the burn reaches 1.
  const Flame hot = flame({-1000, 0, 1}, {1, 0, 0}, 3000, 1.3f);  // reaches 140 m wide
  Raider burning = raider({0, 0, 0});
  burning.heading = 0;
  burning.speed = 40;
  int ticks = 0;
  while (!burning.update(riding(40), std::nullopt, hot, kTick)) {
    ASSERT_LT(++ticks, 600);
    ASSERT_FALSE(burning.down);
  }
  EXPECT_TRUE(burning.down);
  EXPECT_GE(burning.burn, 1.0f);

  Raider cooling = raider({0, 100, 0});
  cooling.burn = 0.5f;
  cooling.update(bike, std::nullopt, kNoFlame, 1.0f);
  EXPECT_FLOAT_EQ(cooling.burn, 0.15f);
}

TEST(Raider, RamNeedsReachFrontAndReadiness) {
  const struct {
    const char* what;
    Vector at;
    float cooldown;
    bool down;
    float crash_timer;
    bool rolling;
    float damage;
  } cases[] = {
      {"beside", {0, 3, 0}, 0, false, 0, false, 12},
      {"ahead", {4.4f, 0, 0}, 0, false, 0, false, 12},
      {"1 m behind", {-1, 0, 0}, 0, false, 0, false, 12},
      {"1.01 m behind", {-1.01f, 0, 0}, 0, false, 0, false, 0},
      {"4.5 m away", {0, 4.5f, 0}, 0, false, 0, false, 0},
      {"cooling down", {0, 3, 0}, 0.01f, false, 0, false, 0},
      {"downed", {0, 3, 0}, 0, true, 0, false, 0},
      {"bike crashed", {0, 3, 0}, 0, false, 1, false, 0},
      {"bike rolling", {0, 3, 0}, 0, false, 0, true, 0},
  };
  for (const auto& c : cases) {
    Bike bike = riding(100);
    bike.crash_timer = c.crash_timer;
    bike.rolling = c.rolling;
    Raider r = raider(c.at);
    r.speed = 100;
    r.weave = 2;
    r.ram_cooldown = c.cooldown;
    r.down = c.down;
    EXPECT_EQ(r.ram(bike), c.damage) << c.what;
    if (c.damage > 0) {
      EXPECT_FLOAT_EQ(r.speed, 70) << c.what;
      EXPECT_EQ(r.weave, 0) << c.what;
      EXPECT_EQ(r.ram_cooldown, 2.5f) << c.what;
      EXPECT_EQ(r.ram(bike), 0) << "again: " << c.what;
    } else {
      EXPECT_EQ(r.speed, 100) << c.what;
    }
  }
}

TEST(Crawler, SpeedDropsPerBurnedTreadAndStopsWhenDestroyed) {
  Crawler c = Crawler::create({100, 200, 3}, 900);
  EXPECT_EQ(c.position, (Vector{1000, 200, 3}));
  EXPECT_FLOAT_EQ(c.heading, kPi / 2);
  EXPECT_EQ(c.mine_timer, 2.2f);
  const float speeds[5] = {34, 26.52f, 19.04f, 11.56f, 4.08f};
  for (int n = 0; n <= 4; ++n) {
    for (int i = 0; i < 4; ++i) c.treads[i] = i < n ? 1.0f : 0.0f;
    EXPECT_NEAR(c.speed(), speeds[n], 1e-4f) << n;
    EXPECT_EQ(c.treads_burned(), static_cast<std::size_t>(n));
    EXPECT_EQ(c.destroyed(), n == 4);
  }

  c.treads = {1, 1, 1, 0};
  c.update(kNoFlame, 1.0f);
  EXPECT_FLOAT_EQ(c.orbit, 11.56f / 900);
  EXPECT_NEAR(c.position.x, 100 + 900 * std::cos(c.orbit), 1e-3f);
  EXPECT_FLOAT_EQ(c.heading, c.orbit + kPi / 2);

  c.treads = {1, 1, 1, 1};
  const Crawler before = c;
  EXPECT_TRUE(c.update(kNoFlame, 5.0f).empty());
  EXPECT_EQ(c.orbit, before.orbit);
  EXPECT_EQ(c.position, before.position);
  EXPECT_EQ(c.mines.size(), before.mines.size());
}

TEST(Crawler, TreadsAndBodyInItsOwnFrame) {
  const Crawler c = Crawler::create({0, 0, 0}, 900);  // at (900, 0) heading +y: left is -x
  const Vector want[5] = {{884, 16, 2.5f}, {916, 16, 2.5f}, {884, -16, 2.5f}, {916, -16, 2.5f}, {900, 0, 2.5f}};
  for (std::size_t i = 0; i < 5; ++i) {
    const Vector t = c.tread_position(i);
    EXPECT_NEAR(t.x, want[i].x, 1e-3f) << i;
    EXPECT_NEAR(t.y, want[i].y, 1e-3f) << i;
    EXPECT_EQ(t.z, 2.5f) << i;
  }
  EXPECT_EQ(c.tread_position(99), c.tread_position(4));

  const struct {
    Vector p;
    bool hit;
  } cases[] = {
      {{900, 0, 0}, true},
      {{900, 23.3f, 0}, true},   // along 23.3 < 22 + 1.4
      {{900, 23.5f, 0}, false},
      {{886.7f, 0, 0}, true},    // 13.3 to the left < 12 + 1.4
      {{886.5f, 0, 0}, false},
      {{913.3f, -23.3f, 0}, true},
  };
  for (const auto& k : cases) EXPECT_EQ(c.body_hit(k.p, 1.4f), k.hit) << k.p;

  // Shoved out sideways to 15.4 m from the centre line, on its own side.
  const struct {
    Vector p;
    float x;
  } shoves[] = {{{895, 10, 4}, 884.6f}, {{905, -10, 4}, 915.4f}, {{900, 5, 4}, 915.4f}};
  for (const auto& k : shoves) {
    const Vector out = c.shove_out(k.p, 1.4f);
    EXPECT_NEAR(out.x, k.x, 1e-3f) << k.p;
    EXPECT_NEAR(out.y, k.p.y, 1e-3f) << k.p;
    EXPECT_EQ(out.z, k.p.z);
  }
}

TEST(Crawler, DropsMinePairsAndKeepsSixty) {
  Crawler c = Crawler::create({0, 0, 5}, 900);
  c.update(kNoFlame, 2.0f);
  EXPECT_TRUE(c.mines.empty());
  c.update(kNoFlame, 0.25f);  // the timer runs out at 2.2 s
  ASSERT_EQ(c.mines.size(), 2u);
  EXPECT_FLOAT_EQ(c.mine_timer, 2.2f);
  const float h = c.heading;
  const Vector back{c.position.x - 26 * std::cos(h), c.position.y - 26 * std::sin(h), 5};
  EXPECT_NEAR(c.mines[0].x, back.x - 9 * std::sin(h), 1e-3f);  // left first
  EXPECT_NEAR(c.mines[0].y, back.y + 9 * std::cos(h), 1e-3f);
  EXPECT_NEAR(c.mines[1].x, back.x + 9 * std::sin(h), 1e-3f);
  EXPECT_NEAR(c.mines[1].y, back.y - 9 * std::cos(h), 1e-3f);
  EXPECT_EQ(c.mines[0].z, 5);

  c.mines.clear();
  for (int i = 0; i < 60; ++i) c.mines.push_back({static_cast<float>(i), -5000, 0});
  c.mine_timer = 0.01f;
  c.update(kNoFlame, kTick);
  ASSERT_EQ(c.mines.size(), 60u);
  EXPECT_EQ(c.mines[0].x, 2);  // the two oldest went
  EXPECT_EQ(c.mines[57].x, 59);

  // mine_hit: the oldest mine closer than margin + 3.
  c.mines = {{0, 3, 0}};
  EXPECT_FALSE(c.mine_hit({0, 0, 7}, 0.0f));  // exactly margin + 3 is not closer
  c.mines = {{10, 0, 0}, {0, 4.4f, 0}, {0, 4.3f, 0}, {0, 1, 0}};
  EXPECT_TRUE(c.mine_hit({0, 0, 0}, 1.4f));
  ASSERT_EQ(c.mines.size(), 3u);
  EXPECT_EQ(c.mines[1].y, 4.4f);  // not closer than 4.4: kept
  EXPECT_EQ(c.mines[2].y, 1);     // the 4.3 m mine, the older of the two close ones, went
  EXPECT_TRUE(c.mine_hit({0, 0, 0}, 1.4f));
  EXPECT_FALSE(c.mine_hit({0, 0, 0}, 1.4f));
}

TEST(Crawler, FlameBurnsTreadsThrough) {
  Crawler c = Crawler::create({0, 0, 0}, 900);
  // A wide flame along the crawler's left treads (x = 884), pointing +y.
  const Flame hot = flame({884, -40, 2.5f}, {0, 1, 0}, 200, 1.3f);
  const auto burned = c.update(hot, 2.0f);
  EXPECT_EQ(burned, (std::vector<uint64_t>{0, 2}));
  EXPECT_GE(c.treads[0], 1.0f);
  EXPECT_GE(c.treads[2], 1.0f);
  EXPECT_EQ(c.treads[1], 0.0f);
  EXPECT_EQ(c.treads[3], 0.0f);
  EXPECT_TRUE(c.update(hot, kTick).empty());  // reported once
  EXPECT_EQ(c.treads_burned(), 2u);

  // Heat drains at 0.01 per second, not below 0; burned treads stay burned.
  c.treads[1] = 0.5f;
  c.treads[3] = 0.005f;
  c.update(kNoFlame, 1.0f);
  EXPECT_FLOAT_EQ(c.treads[1], 0.49f);
  EXPECT_EQ(c.treads[3], 0.0f);
  EXPECT_GE(c.treads[0], 1.0f);
}

TEST(Searchlight, RangeConeSweepAndSightLine) {
  World w;
  const Searchlight fixed{{0, 0, 0}, 0, 0, 7, 0};
  const struct {
    Vector p;
    bool seen;
  } cases[] = {
      {{0.05f, 0, 0}, false}, {{0.1f, 0, 0}, true},   {{48, 0, 0}, true},
      {{48.1f, 0, 0}, false}, {{0, 0, 0}, false},      {{-20, 0, 0}, false},
      {{20 * std::cos(0.31f), 20 * std::sin(0.31f), 3}, true},
      {{20 * std::cos(0.33f), 20 * std::sin(0.33f), 3}, false},
      {{20 * std::cos(-0.31f), 20 * std::sin(-0.31f), 0}, true},
  };
  for (const auto& c : cases) EXPECT_EQ(fixed.sees(c.p, 0, w), c.seen) << c.p;

  // Too close or too far is never seen, whatever the beam points at.
  const Searchlight sweeping{{0, 0, 0}, 0, 3.2f, 5, 0};
  for (float t = 0; t < 5; t += 0.05f) {
    EXPECT_FALSE(sweeping.sees({0.05f, 0, 0}, t, w));
    EXPECT_FALSE(sweeping.sees({60, 0, 0}, t, w));
  }

  // The sweep: base + swing sin(2 pi t / period + phase).
  const Searchlight swing{{0, 0, 0}, 0.5f, 1.0f, 4, 0};
  const Vector at_1_5{20 * std::cos(1.5f), 20 * std::sin(1.5f), 0};
  EXPECT_TRUE(swing.sees(at_1_5, 1.0f, w));   // bearing 1.5
  EXPECT_FALSE(swing.sees(at_1_5, 3.0f, w));  // bearing -0.5
  // Bearings wrap: a beam at 3.1 sees a point at -3.1.
  const Searchlight west{{0, 0, 0}, 3.1f, 0, 6, 0};
  EXPECT_TRUE(west.sees({20 * std::cos(-3.1f), 20 * std::sin(-3.1f), 0}, 0, w));

  w.props.push_back({10, 0, 0, 2, 4, 0, world::PropKind::Block});
  EXPECT_FALSE(fixed.sees({30, 0, 0}, 0, w));
  EXPECT_TRUE(fixed.sees({5, 0, 0}, 0, w));
}

TEST(Beacon, NeedsAWideEnoughFlame) {
  // A flame from the bike's exhaust at 150 m/s (width 0.84) or boosting at 200 (1.3).
  const Flame plain = flame({0, 0, 1.1f}, {-1, 0, -0.0f}, 46.5f, 0.8375f);
  const Flame boosted = flame({0, 0, 1.1f}, {-1, 0, -0.0f}, 81, 1.3f);
  const Vector spot{-10, 0, 0};

  Beacon runway{spot, 6.0f, 0.5f, 1.2f, false};
  for (int i = 0; i < 600; ++i) ASSERT_FALSE(runway.update(plain, kTick));
  EXPECT_EQ(runway.heat, 0.0f);  // drained at 0.2 per second from 0.5
  runway.heat = 0.5f;
  runway.update(plain, 1.0f);
  EXPECT_FLOAT_EQ(runway.heat, 0.3f);

  int ticks = 0;
  while (!runway.update(boosted, kTick)) ASSERT_LT(++ticks, 60);
  EXPECT_TRUE(runway.lit);
  EXPECT_FALSE(runway.update(boosted, kTick));
  EXPECT_FALSE(runway.update(kNoFlame, 10.0f));
  EXPECT_TRUE(runway.lit);

  Beacon pyre{spot, 4.0f, 0, 0, false};
  const float sample = plain.heat_at({-10, 0, 1.5f}, 4.0f);
  ASSERT_GT(sample, 0.0f);
  EXPECT_FALSE(pyre.update(plain, kTick));
  EXPECT_FLOAT_EQ(pyre.heat, 12 * sample * kTick);
}

TEST(RoadRunner, DrivesAlongAndStopsAtTheEnd) {
  World w;
  w.roads.push_back(world::roads::new_line(RoadId::South, "", {{0, 0, 2}, {0, 1000, 2}}, 10));
  const auto road = w.road(RoadId::South);

  RoadRunner r = RoadRunner::create(road, 100, 5);  // heading +y: right is +x
  EXPECT_EQ(r.position, (Vector{5, 100, 2}));
  EXPECT_FLOAT_EQ(r.heading, kPi / 2);
  EXPECT_EQ(r.speed, 0);
  EXPECT_EQ(r.station, 100);

  r.advance(road, 150, 6, 6);  // one half-life: half way to 150
  EXPECT_FLOAT_EQ(r.speed, 75);
  EXPECT_FLOAT_EQ(r.station, 100 + 75 * 6);
  EXPECT_NEAR(r.position.y, r.station, 1e-3f);
  EXPECT_EQ(r.position.x, 5);

  r.advance(road, 150, 6, 60);
  EXPECT_EQ(r.station, 1000);
  EXPECT_EQ(r.position.y, 1000);
  const float speed = r.speed;
  r.advance(road, speed, 6, 1);  // at the end it keeps its speed and stays put
  EXPECT_EQ(r.station, 1000);
  EXPECT_EQ(r.speed, speed);

  const World empty;
  const RoadRunner lost = RoadRunner::create(empty.road(RoadId::Ring), 300, 5);
  EXPECT_EQ(lost.position, (Vector{0, -5, 0}));
  EXPECT_EQ(lost.heading, 0.0f);
}

}  // namespace

}  // namespace actors_test
