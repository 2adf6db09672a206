/*
 * Checks the weapon rules on small hand-made states, usually by calling Weapons::update for one or
 * more ticks and reading the events, the weapons state and the raiders it changed. Between ticks
 * nothing moves the bikes or raiders, so only shots travel, even where a raider has a speed; that
 * speed still counts in leading and hit tests. Only the test of the pickup spots needs a built
 * world, the others set positions directly.
 */
#include "app/weapons.h"

#include <cmath>
#include <numbers>
#include <variant>
#include <vector>

#include <gtest/gtest.h>

#include "world/test_world.h"

namespace weapons_test {

namespace {

using app::Bike;
using app::actors::Raider;
using app::weapons::Fired;
using app::weapons::Hit;
using app::weapons::kNoGun;
using app::weapons::PickedUp;
using app::weapons::Pickup;
using app::weapons::Projectile;
using app::weapons::WeaponEvent;
using app::weapons::WeaponKind;
using app::weapons::Weapons;
using vector::Vector;
using world::RoadId;
using world::World;
namespace weapons = app::weapons;
namespace raider_kind = app::actors::raider_kind;

// The tick counts expected below, such as 5 and 10 for a burst, depend on this step.
constexpr float kTick = 1.0f / 60.0f;
constexpr uint8_t kCannon = weapons::code(WeaponKind::Cannon);
constexpr uint8_t kSpread = weapons::code(WeaponKind::Spread);
constexpr uint8_t kBurst = weapons::code(WeaponKind::Burst);
constexpr uint8_t kRockets = weapons::code(WeaponKind::Rockets);

const World& dovr() { return world::built_for_tests(); }

// A bike at the origin heading +x.
Bike bike_at(Vector p = {}, float heading = 0, float speed = 0) {
  Bike b = Bike::create(p, heading);
  b.speed = speed;
  return b;
}

// Four hit points equal the damage of one cannon hit, and the positive side makes the cannon's
// knock add to the heading.
Raider raider(Vector p, float heading = 0, float speed = 0) {
  Raider r;
  r.position = p;
  r.heading = heading;
  r.speed = speed;
  r.side = 1;
  r.hp = 4;
  r.fire_cooldown = 100;  // holds its fire unless a test says otherwise
  return r;
}

// A gun-less weapons state without pickups.
Weapons bare() { return Weapons{}; }

// The event type cannot be deduced from the argument, so callers name it, as in
// count<Hit>(events).
template <class E>
int count(const std::vector<WeaponEvent>& events) {
  int n = 0;
  for (const WeaponEvent& e : events) n += std::holds_alternative<E>(e) ? 1 : 0;
  return n;
}

TEST(WeaponsPickups, NineSpotsBesideTheHighwaysAndAtTheDen) {
  const World& w = dovr();
  const auto spots = weapons::pickup_spots(w);
  // Stops the test on a wrong count, since the checks below index up to spots[8].
  ASSERT_EQ(spots.size(), 9u);
  const struct {
    RoadId road;
    float station;
    uint8_t kind;
  } roadside[8] = {
      {RoadId::North, 6800, kCannon}, {RoadId::North, 10500, kSpread}, {RoadId::East, 3000, kBurst},
      {RoadId::East, 8000, kCannon},  {RoadId::South, 3500, kSpread},  {RoadId::South, 9000, kBurst},
      {RoadId::West, 4500, kBurst},   {RoadId::West, 12000, kSpread},
  };
  // Compares by index, so the order of the spots is pinned along with their places and kinds.
  for (int i = 0; i < 8; ++i) {
    EXPECT_EQ(spots[i], (Pickup{w.road(roadside[i].road).point_at(roadside[i].station).position, 0,
                                roadside[i].kind}))
        << i;
  }
  const Vector den = w.place(world::place_kind::jackal_den, 0).centre;
  EXPECT_EQ(spots[8], (Pickup{{den.x - 260, den.y + 25, den.z}, 0, kRockets}));

  const Weapons fresh = Weapons::create(w);
  EXPECT_EQ(fresh.pickups, spots);
  EXPECT_TRUE(fresh.shots.empty());
  EXPECT_EQ(fresh.gun, kNoGun);
  EXPECT_EQ(fresh.rounds, 0u);
}

TEST(WeaponsPickups, CollectingAddsOrReplacesAndTheSpotRespawns) {
  const Bike bike = bike_at();
  Weapons w = bare();
  // Starts with another gun, a long cooldown and a pending follow-up, so that replacing the gun
  // has something to reset in each field.
  w.gun = kCannon;
  w.rounds = 3;
  w.cooldown = 0.8f;
  w.burst_left = 1;
  w.pickups = {{{3, 0, 0}, 0, kBurst}, {{6.9f, 0, 0}, 0, kBurst}, {{7, 0, 0}, 0, kSpread}};

  auto step = w.update(bike, true, false, {}, kTick);
  // Both Burst spots within 7 m: the first replaces the cannon, the second adds to it.
  ASSERT_EQ(step.events.size(), 2u);
  EXPECT_EQ(step.events[0], WeaponEvent(PickedUp{kBurst}));
  EXPECT_EQ(step.events[1], WeaponEvent(PickedUp{kBurst}));
  EXPECT_EQ(w.gun, kBurst);
  // Two pickups of 16 rounds each; the cannon's 3 rounds are lost with the gun.
  EXPECT_EQ(w.rounds, 32u);
  EXPECT_EQ(w.burst_left, 0u);
  // The pickup cuts 0.8 s to 0.2 s first, then the same tick is taken off.
  EXPECT_FLOAT_EQ(w.cooldown, 0.2f - kTick);
  EXPECT_EQ(w.pickups[0].respawn, 60);
  EXPECT_EQ(w.pickups[2].respawn, 0);  // exactly 7 m away: not collected

  // Empty for 60 s, then there again.
  int ticks = 1;
  while (count<PickedUp>(w.update(bike, true, false, {}, kTick).events) == 0) ASSERT_LT(++ticks, 4000);
  EXPECT_NEAR(ticks * kTick, 60.0f, 0.1f);
  EXPECT_EQ(w.rounds, 64u);

  // Not armed, or crashed: nothing is collected, the timers still run.
  for (const bool crashed : {false, true}) {
    Weapons u = bare();
    u.pickups = {{{3, 0, 0}, 0, kCannon}, {{50, 0, 0}, 5, kCannon}};
    Bike b = bike;
    b.crash_timer = crashed ? 1.0f : 0.0f;
    EXPECT_TRUE(u.update(b, crashed, false, {}, 1.0f).events.empty());
    EXPECT_EQ(u.gun, kNoGun);
    EXPECT_EQ(u.pickups[1].respawn, 4);
  }
}

TEST(WeaponsFire, SpreadUsesOneRoundForFiveShots) {
  // The bike moves, turns off the axis and stands above zero, so a missing velocity, heading or
  // height term would show.
  const Bike bike = bike_at({10, 20, 1}, 0.5f, 100);
  Weapons w = bare();
  w.gun = kSpread;
  w.rounds = 8;
  const auto step = w.update(bike, true, true, {}, kTick);
  ASSERT_EQ(step.events.size(), 1u);
  const Fired fired = std::get<Fired>(step.events[0]);
  EXPECT_EQ(fired.kind, kSpread);
  EXPECT_FALSE(fired.hostile);
  EXPECT_EQ(fired.origin, (Vector{10, 20, 1.0f + 1.2f}));
  EXPECT_NEAR(fired.direction.x, std::cos(0.5f), 1e-6f);
  EXPECT_NEAR(fired.direction.y, std::sin(0.5f), 1e-6f);
  EXPECT_EQ(w.rounds, 7u);
  EXPECT_FLOAT_EQ(w.cooldown, 0.8f);
  ASSERT_EQ(w.shots.size(), 5u);
  const float angles[5] = {-0.06f, -0.03f, 0, 0.03f, 0.06f};
  const Vector bv = bike.velocity();
  for (int i = 0; i < 5; ++i) {
    const Projectile& p = w.shots[i];
    // Shots inherit the bike's velocity; taking it off leaves the gun's own 320 m/s and the fan
    // angle.
    const Vector v = p.velocity - bv;
    EXPECT_NEAR(std::atan2(v.y, v.x), 0.5f + angles[i], 1e-5f) << i;
    EXPECT_NEAR(std::hypot(v.x, v.y), 320, 1e-2f) << i;
    EXPECT_EQ(p.damage, 1);
    EXPECT_EQ(p.lifetime, 0.3f);
    EXPECT_FLOAT_EQ(p.age, kTick);  // the shots fly on the tick they are fired
  }

  // Held fire waits for the interval.
  int pulls = 1;
  // The 60 further ticks last 1 s, enough for the pull at 0.8 s but not for one at 1.6 s.
  for (int i = 0; i < 60; ++i) pulls += count<Fired>(w.update(bike, true, true, {}, kTick).events);
  EXPECT_EQ(pulls, 2);  // at 0 and 0.8 s
}

TEST(WeaponsFire, LastRoundDropsTheGunButTheBurstFlies) {
  const Bike bike = bike_at();
  Weapons w = bare();
  w.gun = kBurst;
  w.rounds = 1;
  auto step = w.update(bike, true, true, {}, kTick);
  EXPECT_EQ(count<Fired>(step.events), 1);
  EXPECT_EQ(w.gun, kNoGun);
  EXPECT_EQ(w.rounds, 0u);
  EXPECT_EQ(w.burst_left, 2u);

  std::vector<int> fired_at;
  for (int i = 1; i <= 20; ++i) {
    if (count<Fired>(w.update(bike, true, true, {}, kTick).events) > 0) fired_at.push_back(i);
  }
  // Four ticks are 0.067 s, just short of the 0.07 s gap, so the fifth fires. The clock restarts
  // at the full gap, which makes the next shot take five ticks again.
  EXPECT_EQ(fired_at, (std::vector<int>{5, 10}));  // 0.07 s apart
  EXPECT_EQ(w.burst_left, 0u);

  // Getting off (not armed) drops the follow-up shots.
  Weapons v = bare();
  v.gun = kBurst;
  v.rounds = 5;
  v.update(bike, true, true, {}, kTick);
  v.update(bike, false, true, {}, kTick);
  EXPECT_EQ(v.burst_left, 0u);
}

TEST(WeaponsSights, DistanceAndCone) {
  const Bike bike = bike_at({5, 5, 0}, 0);
  // Each limit is tried from both sides: 259 and 260 m, 1 and 0.99 m, 0.11 and 0.125 rad around
  // the 0.12 rad cone. The point 40 m up must still be seen, so height must not count in the
  // distance.
  const struct {
    Vector p;
    bool seen;
  } cases[] = {
      {{5 + 259, 5, 0}, true},
      {{5 + 260, 5, 0}, false},
      {{5 + 1, 5, 0}, true},
      {{5 + 0.99f, 5, 0}, false},
      {{5 + 100 * std::cos(0.11f), 5 + 100 * std::sin(0.11f), 40}, true},
      {{5 + 100 * std::cos(0.125f), 5 - 100 * std::sin(0.125f), 0}, false},
      {{5 - 100, 5, 0}, false},
  };
  for (const auto& c : cases) EXPECT_EQ(weapons::in_sights(bike, c.p), c.seen) << c.p;
}

TEST(WeaponsAim, LeadsTheNearestLiveTargetInSights) {
  const Bike bike = bike_at({}, 0, 0);
  std::vector<Raider> targets = {
      raider({-50, 0, 0}),                      // behind
      raider({150, 0, 0}, 0, 0),                // in sights, farther
      raider({100, 3, 0}, std::numbers::pi_v<float> / 2, 50),  // nearest, moving +y
      raider({60, 0, 0}),                       // nearer, but down
  };
  targets[3].down = true;
  const Vector dir = Weapons::aim(bike, targets, kCannon);
  // The flight time is about 0.238 s, in which the target gains 11.9 m along +y, so the expected
  // aim is at (100, 14.9).
  const float t = std::hypot(100.0f, 3.0f) / 420.0f;
  const float x = 100, y = 3 + 50 * t;
  EXPECT_NEAR(dir.x, x / std::hypot(x, y), 1e-5f);
  EXPECT_NEAR(dir.y, y / std::hypot(x, y), 1e-5f);
  EXPECT_EQ(dir.z, 0);

  // The only raider lies about 0.57 rad off the heading, well outside the cone, so the shot goes
  // straight ahead.
  const std::vector<Raider> none = {raider({0, 100, 0})};
  EXPECT_EQ(Weapons::aim(bike_at({}, 1.0f), none, kCannon), (Vector{std::cos(1.0f), std::sin(1.0f), 0}));
}

TEST(WeaponsHits, CannonKnocksAndDownsARaider) {
  const Bike bike = bike_at({}, 0, 0);
  std::vector<Raider> targets = {raider({30, 0, 0}, 0.2f, 100)};
  // A cannon shot straight along +x at a raider that drives away at 100 m/s.
  Weapons w = bare();
  w.launch(bike, kCannon, {1, 0, 0});
  std::vector<WeaponEvent> events;
  // The shot starts at x = 1.5 and covers 7 m a tick, so its fourth tick ends at 29.5, within 2.2
  // m of the raider at 30. Ten ticks leave room to spare.
  for (int i = 0; i < 10 && events.empty(); ++i) {
    auto step = w.update(bike, true, false, targets, kTick);
    for (auto& e : step.events) {
      if (std::holds_alternative<Hit>(e)) events.push_back(e);
    }
  }
  ASSERT_EQ(events.size(), 1u);
  const Hit hit = std::get<Hit>(events[0]);
  EXPECT_FALSE(hit.hostile);
  EXPECT_TRUE(hit.killed);
  EXPECT_EQ(hit.position, targets[0].position);
  // Exactly zero hit points must count as a kill.
  EXPECT_EQ(targets[0].hp, 0);
  EXPECT_TRUE(targets[0].shot);
  EXPECT_FLOAT_EQ(targets[0].speed, 55);
  EXPECT_FLOAT_EQ(targets[0].heading, 0.2f + 0.35f);
  EXPECT_TRUE(w.shots.empty());

  // A shot that passes through a target between two ticks still hits: a Burst shot
  // covers 8 m a tick.
  std::vector<Raider> one = {raider({5.5f, 0, 0}, std::numbers::pi_v<float>, 0)};
  one[0].side = -1;
  Weapons v = bare();
  v.launch(bike, kBurst, {1, 0, 0});
  const auto step = v.update(bike, true, false, one, kTick);
  ASSERT_EQ(count<Hit>(step.events), 1);
  EXPECT_FALSE(std::get<Hit>(step.events[0]).killed);
  EXPECT_EQ(one[0].hp, 3);
  EXPECT_EQ(one[0].heading, std::numbers::pi_v<float>);  // only a cannon knocks
}

TEST(WeaponsReturnFire, RangeCooldownsAndTheRoll) {
  const struct {
    float distance;
    bool fires;
  } cases[] = {{1.9f, false}, {2, true}, {45, true}, {45.01f, false}, {46, false}};
  for (const auto& c : cases) {
    std::vector<Raider> targets = {raider({c.distance, 0, 0}, 3.0f)};
    // Ready to fire, so distance alone decides. Out of range the cooldown has to stay at 0 and not
    // start anew.
    targets[0].fire_cooldown = 0;
    Weapons w = bare();
    const auto step = w.update(bike_at(), true, false, targets, kTick);
    EXPECT_EQ(count<Fired>(step.events), c.fires ? 1 : 0) << c.distance;
    EXPECT_EQ(targets[0].fire_cooldown, c.fires ? 3.5f : 0.0f) << c.distance;
  }

  // Flankers and convoy riders fire faster; downed raiders and unarmed riders draw no fire.
  std::vector<Raider> mixed = {raider({20, 0, 0}), raider({20, 5, 0}), raider({20, -5, 0}), raider({20, 9, 0})};
  mixed[0].flank = true;
  mixed[1].kind = raider_kind::convoy;
  mixed[3].down = true;
  // Less than one tick, so each live raider becomes ready within this update. The downed one is
  // skipped before its countdown and keeps 0.01.
  for (Raider& r : mixed) r.fire_cooldown = 0.01f;
  Weapons w = bare();
  auto step = w.update(bike_at(), true, false, mixed, kTick);
  EXPECT_EQ(count<Fired>(step.events), 3);
  EXPECT_EQ(mixed[0].fire_cooldown, 1.6f);
  EXPECT_EQ(mixed[1].fire_cooldown, 1.6f);
  EXPECT_EQ(mixed[2].fire_cooldown, 3.5f);
  EXPECT_EQ(mixed[3].fire_cooldown, 0.01f);
  // Events follow the order of the raiders, and shots are reported before any hits, so index 2
  // belongs to the third raider.
  const Fired f = std::get<Fired>(step.events[2]);
  EXPECT_TRUE(f.hostile);
  EXPECT_EQ(f.kind, kBurst);
  EXPECT_EQ(f.origin, (Vector{20, -5, 1.2f}));
  EXPECT_NEAR(std::hypot(f.direction.x, f.direction.y), 1, 1e-5f);
  Weapons idle = bare();
  std::vector<Raider> ready = {raider({20, 0, 0})};
  ready[0].fire_cooldown = 0;
  EXPECT_TRUE(idle.update(bike_at(), false, false, ready, kTick).events.empty());

  // A raider's shot at a standing bike hits, unless the bike is rolling.
  for (const bool rolling : {false, true}) {
    Bike bike = bike_at();
    bike.rolling = rolling;
    // At 260 m/s the shot needs about seven ticks for the 30 m, and its scatter of at most 1.5 m
    // stays inside the rider's 2 m radius. The 30 ticks last 0.5 s, less than the 3.5 s cooldown,
    // so exactly one shot is fired.
    std::vector<Raider> shooter = {raider({30, 0, 0}, std::numbers::pi_v<float>)};
    shooter[0].fire_cooldown = 0;
    Weapons u = bare();
    float damage = 0;
    int hits = 0;
    for (int i = 0; i < 30; ++i) {
      const auto s = u.update(bike, true, false, shooter, kTick);
      damage += s.damage;
      hits += count<Hit>(s.events);
    }
    EXPECT_EQ(hits, rolling ? 0 : 1) << rolling;
    EXPECT_EQ(damage, rolling ? 0.0f : 2.0f) << rolling;
  }
}

TEST(WeaponsShots, ExpiredShotsGoByMovingTheLastIntoTheirPlace) {
  Weapons w = bare();
  const auto shot = [](float x, float age) {
    return Projectile{{x, 1000, 0}, {0, 0, 0}, age, 1.0f, 1.0f, kCannon, false};
  };
  // One tick takes the first two past their lifetime of 1 s. Working from the back, shot 4
  // replaces shot 2, then shot 3 replaces shot 1, which leaves 3 before 4.
  w.shots = {shot(1, 0.99f), shot(2, 0.995f), shot(3, 0), shot(4, 0)};
  w.update(bike_at(), true, false, {}, kTick);
  ASSERT_EQ(w.shots.size(), 2u);
  EXPECT_EQ(w.shots[0].position.x, 3);
  EXPECT_EQ(w.shots[1].position.x, 4);
}

TEST(WeaponsShots, RocketsHomeAtThreeRadiansASecond) {
  const Bike bike = bike_at();
  // A target 30 degrees to the left, 100 m away; another behind the rocket is ignored.
  std::vector<Raider> targets = {raider({-50, 0, 0}), raider({100 * std::cos(0.5236f), 100 * std::sin(0.5236f), 0})};
  Weapons w = bare();
  w.launch(bike, kRockets, {1, 0, 0});
  ASSERT_EQ(w.shots.size(), 1u);
  // The limit for 0.1 s is 0.3 rad, less than the angle to the target, so the rocket turns by the
  // full limit. The raider behind is nearer, but lies outside the homing cone.
  w.update(bike, true, false, targets, 0.1f);
  const Vector v = w.shots[0].velocity;
  EXPECT_NEAR(std::atan2(v.y, v.x), 0.3f, 1e-5f);
  EXPECT_NEAR(std::hypot(v.x, v.y), 160, 1e-3f);
  EXPECT_EQ(w.shots[0].lifetime, 4.0f);

  // A rocket turns no farther than the target's bearing.
  Weapons close = bare();
  std::vector<Raider> ahead = {raider({100 * std::cos(0.1f), 100 * std::sin(0.1f), 0})};
  close.launch(bike, kRockets, {1, 0, 0});
  close.update(bike, true, false, ahead, 0.1f);
  // The tolerance is wider here because the bearing is taken from the rocket, 1.5 m ahead of the
  // bike, and comes to about 0.1015 rad instead of 0.1.
  EXPECT_NEAR(std::atan2(close.shots[0].velocity.y, close.shots[0].velocity.x), 0.1f, 2e-3f);
}

}  // namespace

}  // namespace weapons_test
