/*
 * Checks the roadside events by driving RoadLife::update() with hand-placed bikes on the real
 * world map. Helpers put a bike or a site at a station of a road, and ride() performs one tick and
 * returns its events. Most cases take place on a stretch of the North road that quiet() searches
 * out, so that no neighbouring road disturbs the nearest-road test. The tests cover site
 * generation, the start rules, each event kind from start to reward or loss, travel against the
 * stations, and the ageing of visits. Time passes only through the `dt` handed in, so the limits
 * can be hit exactly.
 */
#include "app/roadside.h"

#include <array>
#include <cmath>
#include <string>
#include <variant>
#include <vector>

#include <gtest/gtest.h>

#include "app/bike.h"
#include "world/layout.h"
#include "world/story.h"
#include "world/world.h"

namespace roadside_test {

namespace {

namespace rl = app::roadlife;
using app::Bike;
using app::RoadEvent;
using app::RoadLife;
using vector::Vector;
using world::RoadId;
using world::World;

// Built once on first use and shared by the tests; it is const, so no test can disturb the next.
const World& dovr() {
  static const World w = World::dovr();
  return w;
}

float flat(Vector a, Vector b) { return std::hypot(a.x - b.x, a.y - b.y); }

// The road point at the station, moved `lateral` m along (dy, -dx).
Vector on_road(RoadId id, float station, float lateral = 0.0f) {
  // Performs the same arithmetic as `right_of` in the code under test, which lets some positions
  // be compared for exact equality.
  const auto at = dovr().road(id).point_at(station);
  return {at.position.x + lateral * at.direction.y, at.position.y - lateral * at.direction.x, at.position.z};
}

// A bike on the road at the station, heading along s (+1 with the stations, -1 against).
Bike rider(RoadId id, float station, float s, float speed, float lateral = 0.0f) {
  const auto at = dovr().road(id).point_at(station);
  // Multiplying both parts of the direction by -1 turns the heading half a circle. `lateral` stays
  // relative to the road's direction and does not flip with it.
  Bike bike = Bike::create(on_road(id, station, lateral), std::atan2(s * at.direction.y, s * at.direction.x));
  bike.speed = speed;
  return bike;
}

// `number` and `station` need not agree as they do in generated sites: the number goes into the
// key, the station into the placement.
rl::Site site_at(RoadId id, uint32_t number, float station, uint8_t kind) {
  return rl::Site{id, number, station, on_road(id, station), kind};
}

// A road life with just these sites.
RoadLife life_with(std::vector<rl::Site> sites) {
  // Starts with no visits and no last position, so it counts as rested and the first tick adds
  // nothing to the odometer.
  RoadLife life;
  life.sites = std::move(sites);
  return life;
}

// The plain tick: riding, free, no press, with the walker at the bike.
std::vector<RoadEvent> ride(RoadLife& life, Bike& bike, float dt = 1.0f / 60.0f) {
  return life.update(dovr(), rl::Context{bike, bike.position, true, true, false}, dt);
}

// Picks out the events of one type in their order, so a test can ignore whatever else the tick
// reported.
template <class T>
std::vector<T> all_of(const std::vector<RoadEvent>& events) {
  std::vector<T> out;
  for (const RoadEvent& e : events) {
    if (const T* t = std::get_if<T>(&e)) out.push_back(*t);
  }
  return out;
}

// A quiet stretch of the North highway: for 4 km from here, the nearest road of every
// point within 35 m of the road is the highway itself; 0 when there is none.
bool quiet_from(float from) {
  // The span opens 500 m early because the tests approach their site from up to 451 m before it.
  // At 50 m steps and three offsets this probes 243 points.
  for (float s = from - 500.0f; s <= from + 3500.0f; s += 50.0f) {
    for (float lateral : {-35.0f, 0.0f, 35.0f}) {
      const auto near = dovr().nearest_road(on_road(RoadId::North, s, lateral));
      if (dovr().road_id(near.road) != RoadId::North) return false;
    }
  }
  return true;
}

float quiet() {
  // The search runs once and its result is kept. The loop bound keeps the probed span inside the
  // road, and the stations it tries are multiples of 250.
  static const float station = [] {
    const float length = dovr().road(RoadId::North).length();
    for (float s = 1000.0f; s + 4000.0f < length; s += 250.0f) {
      if (quiet_from(s)) return s;
    }
    return 0.0f;
  }();
  return station;
}

// If the map ever loses its quiet stretch, this failure explains the others, which would then be
// working from station 0.
TEST(RoadLifeFixture, NorthHasAQuietStretch) { EXPECT_GT(quiet(), 0.0f); }

// ---- sites ----

TEST(RoadLifeSites, FollowTheSpacingAndKeepClearOfPlacesAndStarts) {
  const World& w = dovr();
  const std::vector<rl::Site> sites = rl::sites(w);
  ASSERT_FALSE(sites.empty());
  std::vector<Vector> clear;
  for (const auto& p : w.places) clear.push_back(p.centre);
  for (auto m : story::kMissions) clear.push_back(layout::mission_start(w, m).position);
  std::array<int, 6> kinds{};
  for (const rl::Site& site : sites) {
    EXPECT_NE(site.road, RoadId::Runway);
    EXPECT_NE(site.road, RoadId::CrashTrack);
    ASSERT_LT(site.activity, 6);
    ++kinds[site.activity];
    // Exact equality holds because the test repeats the generator's own expression: slot 3 gives
    // 3.5 * 1500 = 5250.
    EXPECT_EQ(site.station, (static_cast<float>(site.number) + 0.5f) * 1500.0f);
    // Half a slot must still fit behind the last centre, which shows that only whole slots are
    // used.
    EXPECT_LE(site.station + 750.0f, w.road(site.road).length());
    EXPECT_EQ(site.position, w.road(site.road).point_at(site.station).position);
    for (Vector c : clear) EXPECT_GE(flat(site.position, c), 1000.0f);
  }
  // Holds for this map and this hash; a change to either can leave a kind without a site.
  for (int count : kinds) EXPECT_GT(count, 0);
  // Fixed: the same list on every call.
  const std::vector<rl::Site> again = rl::sites(w);
  ASSERT_EQ(again.size(), sites.size());
  for (std::size_t i = 0; i < sites.size(); ++i) {
    EXPECT_EQ(again[i].position, sites[i].position);
    EXPECT_EQ(again[i].activity, sites[i].activity);
  }
  EXPECT_EQ(RoadLife::create(w).sites.size(), sites.size());
}

TEST(RoadLifeSites, KeyNamesTheRoadAndNumber) {
  struct Case {
    RoadId road;
    uint32_t number;
    const char* key;
  };
  // The roads that sites() skips are included, since key() names them all the same.
  const Case cases[] = {
      {RoadId::North, 0, "trial-north-0"},     {RoadId::East, 7, "trial-east-7"},
      {RoadId::South, 12, "trial-south-12"},   {RoadId::West, 1, "trial-west-1"},
      {RoadId::Ring, 3, "trial-ring-3"},       {RoadId::Runway, 0, "trial-runway-0"},
      {RoadId::CrashTrack, 2, "trial-crashtrack-2"}, {RoadId::Link(3), 4, "trial-link3-4"},
      {RoadId::Link(17), 0, "trial-link17-0"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ((rl::Site{c.road, c.number, 0.0f, {}, 2}.key()), c.key);
  }
}

TEST(RoadLifeSites, Titles) {
  EXPECT_EQ(rl::title(rl::activity::fuel_cache), "Fuel cache");
  EXPECT_EQ(rl::title(rl::activity::rival), "Shadow rider");
  // 6 is the first value past the known kinds.
  EXPECT_EQ(rl::title(6), "");
}

// ---- the time trial, gate to gate ----

// Rides the trial with hand-placed bike states: to the start gate, then `ticks` ticks of
// 0.5 s evenly to the finish gate.
struct TrialRun {
  // Initialised before the constructor body runs, so the site is in place for the first tick.
  RoadLife life = life_with({site_at(RoadId::North, 4, quiet(), rl::activity::time_trial)});
  std::vector<RoadEvent> start, go, finish;
  std::vector<std::vector<RoadEvent>> between;

  explicit TrialRun(int ticks) {
    // 300 m before the site is inside the 450 m start reach and far outside the 30 m gate, so the
    // first tick announces the trial without starting the clock.
    Bike bike = rider(RoadId::North, quiet() - 300.0f, 1.0f, 150.0f);
    start = ride(life, bike, 0.5f);
    // Still 70 m short of the gate's reach; this tick must report nothing.
    bike.position = on_road(RoadId::North, quiet() - 100.0f);
    between.push_back(ride(life, bike, 0.5f));
    // 29 m from the start is just inside the gate.
    bike.position = on_road(RoadId::North, quiet() - 29.0f);
    go = ride(life, bike, 0.5f);
    // The ride ends 29 m short of the finish, again just inside its gate. With 40 ticks the steps
    // are 75 m, so the tick before the last is 104 m away and cannot trigger it.
    const float first = quiet() - 29.0f, last = quiet() + 3000.0f - 29.0f;
    for (int i = 1; i <= ticks; ++i) {
      bike.position = on_road(RoadId::North, first + (last - first) * static_cast<float>(i) / ticks);
      (i < ticks ? between.emplace_back() : finish) = ride(life, bike, 0.5f);
    }
  }
};

TEST(RoadLifeTrial, RidesFromStartGateToFinishGate) {
  TrialRun run(40);
  RoadLife& life = run.life;
  EXPECT_EQ(run.start, (std::vector<RoadEvent>{rl::Started{2}, rl::Notice{"Time trial: ride through the gates"}}));
  for (const auto& events : run.between) EXPECT_TRUE(events.empty());
  EXPECT_EQ(run.go, (std::vector<RoadEvent>{rl::Gate{0}, rl::Notice{"Trial: GO"}}));
  // 40 ticks of 0.5 s after the start gate: exactly par, which is under par.
  EXPECT_EQ(run.finish,
            (std::vector<RoadEvent>{rl::Gate{1}, rl::Notice{"Trial under par!"},
                                    rl::Reward{rl::TrialTime{"trial-north-4", 20.0f}, 255, 0, 1, false}}));
  EXPECT_FALSE(life.active);
  EXPECT_TRUE(life.sleeping(0));
  EXPECT_FALSE(life.rested());
  EXPECT_TRUE(life.gates().empty());
  EXPECT_FALSE(life.target());
  // Sums the hops from 300 m before the start to 29 m before the finish, 3271 m; the first tick
  // counts nothing. Hops are straight lines, hence the tolerance.
  EXPECT_NEAR(life.odometer, 300.0f + 3000.0f - 29.0f, 1.0f);
}

TEST(RoadLifeTrial, GatesAndTargetFollowTheRun) {
  RoadLife life = life_with({site_at(RoadId::North, 4, quiet(), rl::activity::time_trial)});
  Bike bike = rider(RoadId::North, quiet() - 300.0f, 1.0f, 150.0f);
  ride(life, bike);
  const Vector start = on_road(RoadId::North, quiet()), finish = on_road(RoadId::North, quiet() + 3000.0f);
  EXPECT_EQ(life.gates(), (std::vector<Vector>{start, finish}));
  EXPECT_EQ(life.target(), start);
  // 20 m past the start is still within its gate; the reach counts in both directions.
  bike.position = on_road(RoadId::North, quiet() + 20.0f);
  ride(life, bike);
  EXPECT_EQ(life.target(), finish);
  // Both gates stay listed after the start; only the target moves on.
  EXPECT_EQ(life.gates().size(), 2u);
}

TEST(RoadLifeTrial, OverParEarnsNoRenownButKeepsTheTime) {
  // One tick more than par: 41 * 0.5 s = 20.5 s. Halves are exact in binary, so the time can be
  // compared for equality.
  TrialRun run(41);
  const auto rewards = all_of<rl::Reward>(run.finish);
  ASSERT_EQ(rewards.size(), 1u);
  EXPECT_EQ(rewards[0].renown, 0u);
  ASSERT_TRUE(rewards[0].trial);
  EXPECT_EQ(rewards[0].trial->time, 20.5f);
  EXPECT_EQ(all_of<rl::Notice>(run.finish), (std::vector<rl::Notice>{{"Trial over par"}}));
}

TEST(RoadLifeTrial, AgainstTheStationsTheFinishLiesBehindTheSite) {
  // The site lies 3000 m into the stretch, so riding back puts the finish at its beginning.
  RoadLife life = life_with({site_at(RoadId::North, 4, quiet() + 3000.0f, rl::activity::time_trial)});
  Bike bike = rider(RoadId::North, quiet() + 3300.0f, -1.0f, 150.0f);
  ride(life, bike);
  ASSERT_TRUE(life.active);
  EXPECT_EQ(std::get<rl::TimeTrial>(life.active->activity).finish, on_road(RoadId::North, quiet()));
}

TEST(RoadLifeTrial, FinishBeyondTheRoadEndSkipsTheSiteUntilItsVisitExpires) {
  const float end = dovr().road(RoadId::North).length();
  // The finish would lie 2000 m beyond the end of the road.
  const float station = end - 1000.0f;
  RoadLife life = life_with({site_at(RoadId::North, 9, station, rl::activity::time_trial)});
  // This place is outside the quiet stretch, so the nearest road is checked first; otherwise the
  // empty result below could come from the road test instead of the skip.
  ASSERT_EQ(dovr().road_id(dovr().nearest_road(on_road(RoadId::North, station - 300.0f)).road), RoadId::North);
  Bike bike = rider(RoadId::North, station - 300.0f, 1.0f, 150.0f);
  EXPECT_TRUE(ride(life, bike).empty());
  EXPECT_FALSE(life.active);
  EXPECT_EQ(life.visits, (std::vector<rl::Visit>{{0, 0.0f}}));
  // Still fenced off after a long ride, until 5000 m have passed.
  life.odometer = 4000.0f;
  // Without a last position the next tick adds no distance, so the odometer stays exactly as set.
  life.has_last = false;
  EXPECT_TRUE(ride(life, bike).empty());
  EXPECT_TRUE(life.sleeping(0));
  life.odometer = 5000.0f;
  life.has_last = false;
  EXPECT_TRUE(ride(life, bike).empty());  // the visit drops, the skip repeats
  // The old visit expires at an age of exactly 5000 m, and the same tick tries the site again and
  // stamps a new one.
  EXPECT_EQ(life.visits, (std::vector<rl::Visit>{{0, 5000.0f}}));
}

// ---- starting ----

TEST(RoadLifeStart, RefusedWhenSlowTiredBehindOffRoadOrNotFree) {
  // A stranded rider can be built at any station, so the outcome depends on the start rules alone.
  const rl::Site site = site_at(RoadId::North, 4, quiet(), rl::activity::stranded);
  struct Case {
    const char* name;
    float station, s, speed, lateral, odometer;
    bool riding, free, starts;
  };
  // The rows sit close to the limits where they can: a speed of 40 starts and 39.9 does not, 2500
  // m is rested and 2499 m is not, 29 m counts as on the road and 31 m does not. A refused row
  // breaks one rule.
  const Case cases[] = {
      {"plain", quiet() - 300.0f, 1, 40.0f, 0, 3000, true, true, true},
      {"slow", quiet() - 300.0f, 1, 39.9f, 0, 3000, true, true, false},
      {"too far", quiet() - 451.0f, 1, 80.0f, 0, 3000, true, true, false},
      {"behind", quiet() + 300.0f, 1, 80.0f, 0, 3000, true, true, false},
      {"facing back", quiet() + 300.0f, -1, 80.0f, 0, 3000, true, true, true},
      {"29 m off the road", quiet() - 300.0f, 1, 80.0f, 29.0f, 3000, true, true, true},
      {"31 m off the road", quiet() - 300.0f, 1, 80.0f, 31.0f, 3000, true, true, false},
      {"on foot", quiet() - 300.0f, 1, 80.0f, 0, 3000, false, true, false},
      {"not free", quiet() - 300.0f, 1, 80.0f, 0, 3000, true, false, false},
      {"2499 m since the last", quiet() - 300.0f, 1, 80.0f, 0, 2499.0f, true, true, false},
      {"2500 m since the last", quiet() - 300.0f, 1, 80.0f, 0, 2500.0f, true, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A second site, visited at odometer 0, stands for the last event.
    RoadLife life = life_with({site, site_at(RoadId::South, 1, 2250.0f, rl::activity::slalom)});
    life.visits.push_back({1, 0.0f});
    // The visit was made at 0, so this value is also its age.
    life.odometer = c.odometer;
    Bike bike = rider(RoadId::North, c.station, c.s, c.speed, c.lateral);
    const auto events = life.update(dovr(), rl::Context{bike, bike.position, c.riding, c.free, false}, 0.1f);
    EXPECT_EQ(life.active.has_value(), c.starts);
    EXPECT_EQ(all_of<rl::Started>(events).size(), c.starts ? 1u : 0u);
  }
}

TEST(RoadLifeStart, OnlyTheFirstFreshSiteAheadIsConsidered) {
  const rl::Site good = site_at(RoadId::North, 4, quiet(), rl::activity::stranded);
  rl::Site elsewhere = good;
  // Both sites share one position, so the scan meets this one first merely by list order.
  elsewhere.road = RoadId::East;  // lies ahead, but the bike is not on its road
  Bike bike = rider(RoadId::North, quiet() - 300.0f, 1.0f, 80.0f);

  RoadLife blocked = life_with({elsewhere, good});
  // The scan settles on the first site and gives up when its road does not match; `good` is not
  // tried.
  EXPECT_TRUE(ride(blocked, bike).empty());
  EXPECT_FALSE(blocked.active);

  RoadLife visited = life_with({elsewhere, good});
  // Its age is 0 - (-2500) = 2500 m, enough for rested() but short of the 5000 m at which a visit
  // is dropped.
  visited.visits.push_back({0, -2500.0f});  // old enough not to tire, still sleeping
  visited.odometer = 0.0f;
  const auto events = ride(visited, bike);
  ASSERT_TRUE(visited.active);
  EXPECT_EQ(visited.active->site, 1u);
  EXPECT_EQ(events.front(), RoadEvent{rl::Started{rl::activity::stranded}});
}

TEST(RoadLifeStart, EveryKindAnnouncesItself) {
  const char* announcements[] = {
      "Fuel cache ahead: scorch the cans",
      "Jackal ambush! Get in front and burn them",
      "Time trial: ride through the gates",
      "Slalom: thread the five markers",
      "Stranded rider ahead: stop and help",
      "A Jackal rider pulls ahead: pass him and stay in front",
  };
  for (uint8_t kind = 0; kind < 6; ++kind) {
    RoadLife life = life_with({site_at(RoadId::North, 4, quiet(), kind)});
    Bike bike = rider(RoadId::North, quiet() - 300.0f, 1.0f, 80.0f);
    EXPECT_EQ(ride(life, bike), (std::vector<RoadEvent>{rl::Started{kind}, rl::Notice{announcements[kind]}}));
    ASSERT_TRUE(life.active);
    // Ties the order of the variant to the kind constants; the loss report takes its kind from
    // this index.
    EXPECT_EQ(life.active->activity.index(), kind);
    // The tick that starts an event does not count towards its time.
    EXPECT_EQ(life.active->elapsed, 0.0f);
  }
}

// ---- the events ----

struct RoadLifeEvent : ::testing::Test {
  RoadLife life;
  Bike bike = rider(RoadId::North, quiet() - 300.0f, 1.0f, 100.0f);

  void begin(uint8_t kind) {
    life = life_with({site_at(RoadId::North, 4, quiet(), kind)});
    ride(life, bike);
    ASSERT_TRUE(life.active);
  }
  template <class T>
  T& the() { return std::get<T>(life.active->activity); }
};

TEST_F(RoadLifeEvent, FuelCacheBurnsCanByCanAndCools) {
  begin(rl::activity::fuel_cache);
  // A copy, because the event and its cans are destroyed when the last one burns.
  const auto cans = the<rl::FuelCache>().cans;
  ASSERT_EQ(cans.size(), 3u);
  for (int i = 0; i < 3; ++i) {
    const Vector p = on_road(RoadId::North, quiet() + 60.0f * i, 2.5f);
    // The height is left out: cans stand on the ground, while `on_road` gives the height of the
    // road.
    EXPECT_FLOAT_EQ(cans[i].position.x, p.x);
    EXPECT_FLOAT_EQ(cans[i].position.y, p.y);
    EXPECT_EQ(cans[i].radius, 2.0f);
    EXPECT_FALSE(cans[i].lit);
  }
  EXPECT_EQ(life.target(), cans[0].position);
  std::vector<RoadEvent> events;
  for (int i = 0; i < 3; ++i) {
    // Ride just past the can so the flame licks it.
    const Vector ahead = on_road(RoadId::North, quiet() + 60.0f * i + 8.0f, 2.5f);
    bike.position = {ahead.x, ahead.y, bike.position.z};
    // Allows up to 2 s at 60 ticks per second for the can to light, and stops early if the event
    // ends.
    for (int t = 0; t < 120 && life.active; ++t) {
      events = ride(life, bike);
      if (!all_of<rl::CanBurned>(events).empty()) break;
    }
    // `events` holds just the last tick, so this also shows that no other can burned with it.
    EXPECT_EQ(all_of<rl::CanBurned>(events), (std::vector<rl::CanBurned>{{cans[i].position}})) << i;
    if (i < 2) {
      EXPECT_EQ(life.target(), cans[i + 1].position);
    }
  }
  // 255 stands for no weapon. The reward comes on the tick of the third can, because the finish is
  // tested after the cans are updated.
  EXPECT_EQ(all_of<rl::Reward>(events), (std::vector<rl::Reward>{{std::nullopt, 255, 0, 1, true}}));
  EXPECT_EQ(all_of<rl::Notice>(events), (std::vector<rl::Notice>{{"Fuel cache burned: engine cooled"}}));
  EXPECT_FALSE(life.active);
}

TEST_F(RoadLifeEvent, AmbushRaidersStartBehindAndRamOneAtATime) {
  const Bike start = bike;
  begin(rl::activity::ambush);
  const auto& raiders = the<rl::Ambush>().raiders;
  ASSERT_EQ(raiders.size(), 3u);
  const float c = std::cos(start.heading), s = std::sin(start.heading);
  for (int i = 0; i < 3; ++i) {
    // Gives 140, 165 and 190 m back, with the middle raider on the left.
    const float side = i == 1 ? -1.0f : 1.0f, back = 140.0f + 25.0f * i;
    EXPECT_NEAR(raiders[i].position.x, start.position.x - back * c + 10.0f * side * s, 1e-2f);
    EXPECT_NEAR(raiders[i].position.y, start.position.y - back * s - 10.0f * side * c, 1e-2f);
    EXPECT_EQ(raiders[i].speed, 100.0f);
    EXPECT_EQ(raiders[i].weave, 1.5f * i);
    EXPECT_EQ(raiders[i].fire_cooldown, 1.0f + 0.4f * side);
    EXPECT_EQ(raiders[i].hp, 4.0f);
  }
  // Two raiders alongside: one ram only, and then none while the first is fresh.
  auto& list = the<rl::Ambush>().raiders;
  for (int i = 0; i < 2; ++i) {
    // Places both within ramming range, 1 m in front of the bike and standing still, so that
    // either one could ram.
    list[i].position = bike.position + Vector{c, s, 0.0f} * 1.0f;
    list[i].heading = bike.heading;
    list[i].speed = 0.0f;
  }
  auto events = ride(life, bike);
  EXPECT_EQ(all_of<rl::Rammed>(events).size(), 1u);
  // One ram leaves 85; a second on the same tick would leave 72.25.
  EXPECT_FLOAT_EQ(bike.speed, 100.0f * 0.85f);
  // 2.5 is above the 1.3 that marks a fresh ram, which blocks the group on the next tick. The
  // other raider still has 0 because its `ram` was never reached.
  EXPECT_EQ(list[0].ram_cooldown, 2.5f);
  EXPECT_EQ(list[1].ram_cooldown, 0.0f);
  events = ride(life, bike);
  EXPECT_TRUE(all_of<rl::Rammed>(events).empty());
  // On foot nobody rams.
  list[0].ram_cooldown = 0.0f;
  list[1].ram_cooldown = 0.0f;
  events = life.update(dovr(), rl::Context{bike, bike.position, false, true, false}, 1.0f / 60.0f);
  EXPECT_TRUE(all_of<rl::Rammed>(events).empty());
}

TEST_F(RoadLifeEvent, AmbushBeatenWhenEveryRaiderIsDown) {
  begin(rl::activity::ambush);
  auto& list = the<rl::Ambush>().raiders;
  // Takes the raider down on the next update without having to aim the flame.
  list[1].shot = true;
  auto events = ride(life, bike);
  EXPECT_EQ(all_of<rl::RaiderDown>(events).size(), 1u);
  // The target is the first raider still up; one that is down later in the list does not matter.
  EXPECT_EQ(life.target(), list[0].position);
  list[0].shot = true;
  list[2].shot = true;
  events = ride(life, bike);
  EXPECT_EQ(all_of<rl::RaiderDown>(events).size(), 2u);
  // The crate is weapon 0 with 12 rounds and 2 renown, and the engine is not cooled.
  EXPECT_EQ(all_of<rl::Reward>(events), (std::vector<rl::Reward>{{std::nullopt, 0, 12, 2, false}}));
  EXPECT_EQ(all_of<rl::Notice>(events), (std::vector<rl::Notice>{{"Ambush beaten: ammo crate"}}));
  EXPECT_FALSE(life.active);
}

// The bike 1 m past marker i, on its side of the road (or on the other side).
Vector past_marker(int i, bool wrong_side = false) {
  // On the wrong side the bike is 10 m across from the marker, well over the 4 m allowed; on the
  // right side it is off by the 1 m overshoot.
  const float side = (i % 2 == 0 ? 5.0f : -5.0f) * (wrong_side ? -1.0f : 1.0f);
  return on_road(RoadId::North, quiet() + 120.0f * (i + 1) + 1.0f, side);
}

TEST_F(RoadLifeEvent, SlalomCleanRun) {
  begin(rl::activity::slalom);
  // A copy, because the markers vanish with the event after the fifth.
  const auto markers = the<rl::Slalom>().markers;
  ASSERT_EQ(markers.size(), 5u);
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(markers[i].station, quiet() + 120.0f * (i + 1));
    EXPECT_EQ(markers[i].position, on_road(RoadId::North, markers[i].station, i % 2 == 0 ? 5.0f : -5.0f));
  }
  std::vector<RoadEvent> events;
  for (int i = 0; i < 5; ++i) {
    // The bike jumps from marker to marker; what counts is where it is on the first tick past
    // each.
    bike.position = past_marker(i);
    events = ride(life, bike);
    EXPECT_EQ(events.front(), RoadEvent{rl::Gate{static_cast<uint64_t>(i)}});
    if (i == 1) {
      // Two passed: three left, in order.
      EXPECT_EQ(life.gates(), (std::vector<Vector>{markers[2].position, markers[3].position, markers[4].position}));
      EXPECT_EQ(life.target(), markers[2].position);
    }
  }
  // The last gate and the win arrive together, since completion is tested after the loop over the
  // markers.
  EXPECT_EQ(events, (std::vector<RoadEvent>{rl::Gate{4}, rl::Notice{"Slalom clean: engine cooled"},
                                            rl::Reward{std::nullopt, 255, 0, 2, true}}));
  EXPECT_FALSE(life.active);
}

TEST_F(RoadLifeEvent, SlalomMarkerMissedLosesIt) {
  begin(rl::activity::slalom);
  bike.position = past_marker(0);
  ride(life, bike);
  bike.position = past_marker(1, true);
  // A miss ends the event at once: no gate is reported, and the loss comes from the slalom's own
  // rule without the general "lost" notice.
  EXPECT_EQ(ride(life, bike), (std::vector<RoadEvent>{rl::MarkerMissed{}, rl::Notice{"Slalom marker missed"},
                                                       rl::Lost{rl::activity::slalom}}));
  EXPECT_FALSE(life.active);
  EXPECT_TRUE(life.sleeping(0));
}

TEST_F(RoadLifeEvent, SlalomSkippingAheadMissesTheMarkerBetween) {
  begin(rl::activity::slalom);
  bike.position = past_marker(1);  // marker 0 is reached too, 120 m back
  const auto events = ride(life, bike);
  EXPECT_EQ(all_of<rl::Lost>(events), (std::vector<rl::Lost>{{rl::activity::slalom}}));
  // Marker 1 is within reach, but the loop stops at the miss of marker 0 and does not get to it.
  EXPECT_TRUE(all_of<rl::Gate>(events).empty());
}

TEST_F(RoadLifeEvent, StrandedRiderNeedsTheWalkerAndAPress) {
  begin(rl::activity::stranded);
  // Copied, as the last update below ends the event.
  const Vector at = the<rl::Stranded>().position;
  const Vector expect = on_road(RoadId::North, quiet(), 14.0f);
  EXPECT_FLOAT_EQ(at.x, expect.x);
  EXPECT_FLOAT_EQ(at.y, expect.y);
  EXPECT_EQ(life.target(), at);
  EXPECT_TRUE(life.interaction_near(at + Vector{3.4f, 0.0f, 0.0f}));
  EXPECT_FALSE(life.interaction_near(at + Vector{3.5f, 0.0f, 0.0f}));
  bike.speed = 0.0f;
  // The parked bike is kept apart from the walker, so the reach is clearly measured from the
  // walker.
  bike.position = at + Vector{0.0f, 6.0f, 0.0f};
  const Vector near = at + Vector{3.0f, 0.0f, 0.0f};
  // Riding, or too far, or no press: nothing.
  EXPECT_TRUE(life.update(dovr(), rl::Context{bike, near, true, true, true}, 0.1f).empty());
  EXPECT_TRUE(life.update(dovr(), rl::Context{bike, at + Vector{3.6f, 0, 0}, false, true, true}, 0.1f).empty());
  EXPECT_TRUE(life.update(dovr(), rl::Context{bike, near, false, true, false}, 0.1f).empty());
  const auto lines = story::stranded_rider();
  ASSERT_EQ(lines.size(), 2u);
  // The two lines come before the notice and the reward, in the order the story gives them.
  EXPECT_EQ(life.update(dovr(), rl::Context{bike, near, false, true, true}, 0.1f),
            (std::vector<RoadEvent>{rl::Say{lines[0]}, rl::Say{lines[1]},
                                    rl::Notice{"Rider helped: word reaches Last Pump"},
                                    rl::Reward{std::nullopt, 255, 0, 3, false}}));
  EXPECT_FALSE(life.active);
}

TEST_F(RoadLifeEvent, RivalMustBeHeldBehindForTwentySeconds) {
  begin(rl::activity::rival);
  const rl::Rival start = the<rl::Rival>();
  // The rival starts 40 m in front of the bike, at 260 m before the site.
  EXPECT_EQ(start.station, quiet() - 300.0f + 40.0f);
  // The bike does 100, so the lower bound of 129.5 applies.
  EXPECT_EQ(start.speed, 129.5f);
  EXPECT_EQ(start.ahead, 0.0f);
  const Vector expect = on_road(RoadId::North, start.station, 4.0f);
  EXPECT_FLOAT_EQ(start.position.x, expect.x);
  EXPECT_FLOAT_EQ(start.position.y, expect.y);
  const Vector d = dovr().road(RoadId::North).point_at(start.station).direction;
  EXPECT_FLOAT_EQ(start.heading, std::atan2(d.y, d.x));

  std::vector<RoadEvent> events;
  auto lead_by = [&](float metres) {
    const rl::Rival& r = the<rl::Rival>();
    // Where the rival will be after this tick, plus the lead.
    bike.position = on_road(RoadId::North, r.station + 195.0f * 0.5f + metres);
    events = ride(life, bike, 0.5f);
  };
  for (int i = 0; i < 10; ++i) lead_by(100.0f);
  // Ten ticks of 0.5 s; the lead held on each of them.
  EXPECT_EQ(the<rl::Rival>().ahead, 5.0f);
  EXPECT_GT(the<rl::Rival>().speed, 129.5f);
  // The bike is put 47.5 m ahead of the rival's old station, but the rival then covers about 92.6
  // m and ends about 45 m in front.
  lead_by(-50.0f);  // falls behind: the count starts again
  EXPECT_EQ(the<rl::Rival>().ahead, 0.0f);
  // 39 ticks make 19.5 s, one short of the limit; the tick after them reaches 20 s and wins.
  for (int i = 0; i < 39; ++i) lead_by(100.0f);
  ASSERT_TRUE(life.active);
  EXPECT_EQ(the<rl::Rival>().ahead, 19.5f);
  lead_by(100.0f);
  EXPECT_EQ(events, (std::vector<RoadEvent>{rl::Notice{"The Jackal drops back: you own this road"},
                                            rl::Reward{std::nullopt, 2, 8, 3, false}}));
  EXPECT_FALSE(life.active);
}

// Riding against the stations, "right" is the rider's right: the road's left; the slalom
// markers keep their sides of the road's own direction.
TEST(RoadLifeAgainstTheStations, PlacesFlipWithTheTravelDirection) {
  // Far enough into the quiet stretch for both sides: the bike starts at 1800 m in and the last
  // marker lies at 900 m.
  const float at = quiet() + 1500.0f;
  auto begin = [&](uint8_t kind) {
    RoadLife life = life_with({site_at(RoadId::North, 4, at, kind)});
    Bike bike = rider(RoadId::North, at + 300.0f, -1.0f, 100.0f);
    ride(life, bike);
    EXPECT_TRUE(life.active);
    return life;
  };
  auto near = [](Vector a, Vector b) { return flat(a, b) < 1e-2f; };
  {
    const RoadLife life = begin(rl::activity::fuel_cache);
    const auto& cans = std::get<rl::FuelCache>(life.active->activity).cans;
    // Travel against the stations flips both the order along the road and the side, giving a
    // lateral of -2.5.
    for (int i = 0; i < 3; ++i) EXPECT_TRUE(near(cans[i].position, on_road(RoadId::North, at - 60.0f * i, -2.5f)));
  }
  {
    const RoadLife life = begin(rl::activity::stranded);
    EXPECT_TRUE(near(std::get<rl::Stranded>(life.active->activity).position, on_road(RoadId::North, at, -14.0f)));
  }
  {
    const RoadLife life = begin(rl::activity::rival);
    const auto& r = std::get<rl::Rival>(life.active->activity);
    EXPECT_EQ(r.direction, -1.0f);
    // "In front" now means a smaller station: 300 - 40 leaves it 260 m above the site.
    EXPECT_NEAR(r.station, at + 300.0f - 40.0f, 1e-2f);
    EXPECT_TRUE(near(r.position, on_road(RoadId::North, r.station, -4.0f)));
    const Vector d = dovr().road(RoadId::North).point_at(r.station).direction;
    EXPECT_FLOAT_EQ(r.heading, std::atan2(-d.y, -d.x));
  }
  {
    RoadLife life = begin(rl::activity::slalom);
    const auto markers = std::get<rl::Slalom>(life.active->activity).markers;
    for (int i = 0; i < 5; ++i) {
      EXPECT_EQ(markers[i].station, at - 120.0f * (i + 1));
      // The stations run backwards but the sides stay +5 and -5, unlike the cans and the stranded
      // rider.
      EXPECT_TRUE(near(markers[i].position, on_road(RoadId::North, markers[i].station, i % 2 == 0 ? 5.0f : -5.0f)));
    }
    // Short of marker 0 nothing happens; 1 m past it the gate counts.
    Bike bike = rider(RoadId::North, at - 119.0f, -1.0f, 100.0f, 5.0f);
    EXPECT_TRUE(ride(life, bike).empty());
    bike.position = on_road(RoadId::North, at - 121.0f, 5.0f);
    EXPECT_EQ(ride(life, bike), (std::vector<RoadEvent>{rl::Gate{0}}));
  }
}

TEST_F(RoadLifeEvent, LostWhenFarFromSiteAndAnchorOrTooLong) {
  // Far from the site but near the trial's finish is not lost.
  begin(rl::activity::time_trial);
  // 2000 m from the site exceeds the 1800 m limit, but the finish is only 1000 m away, and both
  // must be far.
  bike.position = on_road(RoadId::North, quiet() + 2000.0f);
  EXPECT_TRUE(ride(life, bike).empty());
  // Now 1900 m from the site and 4900 m from the finish.
  bike.position = on_road(RoadId::North, quiet() - 1900.0f);
  EXPECT_EQ(ride(life, bike), (std::vector<RoadEvent>{rl::Lost{rl::activity::time_trial}, rl::Notice{"Roadside event lost"}}));
  EXPECT_TRUE(life.sleeping(0));

  // Back to the approach, since begin() needs a bike within reach and leaves its position alone.
  bike = rider(RoadId::North, quiet() - 300.0f, 1.0f, 100.0f);
  begin(rl::activity::stranded);
  bike.speed = 0.0f;
  // The bike stays 300 m from the site, so time alone can end the event. The tick in begin() does
  // not count, and the limit itself is still allowed: 75 s passes and 75.25 s loses.
  for (int i = 0; i < 74; ++i) EXPECT_TRUE(ride(life, bike, 1.0f).empty());
  EXPECT_TRUE(ride(life, bike, 1.0f).empty());  // 75 s: not yet
  EXPECT_EQ(all_of<rl::Lost>(ride(life, bike, 0.25f)), (std::vector<rl::Lost>{{rl::activity::stranded}}));
  EXPECT_FALSE(life.active);
}

TEST_F(RoadLifeEvent, NotFreeCancelsSilently) {
  begin(rl::activity::slalom);
  const float before = life.odometer;
  bike.position = on_road(RoadId::North, quiet() - 200.0f);
  EXPECT_TRUE(life.update(dovr(), rl::Context{bike, bike.position, true, false, false}, 0.1f).empty());
  EXPECT_FALSE(life.active);
  ASSERT_EQ(life.visits.size(), 1u);
  EXPECT_EQ(life.visits[0].site, 0u);
  // The hop of 100 m is added before the cancel on the same tick, so the visit carries the new
  // reading.
  EXPECT_NEAR(life.visits[0].odometer, before + 100.0f, 0.01f);
  EXPECT_TRUE(life.gates().empty());
}

// ---- odometer and visits ----

TEST(RoadLifeVisits, AgeWithTheOdometer) {
  RoadLife life = life_with({site_at(RoadId::North, 4, quiet(), rl::activity::slalom)});
  Bike bike = rider(RoadId::North, quiet() - 300.0f, 1.0f, 80.0f);
  ride(life, bike);
  EXPECT_EQ(life.odometer, 0.0f);  // no last position yet
  life.cancel();
  EXPECT_EQ(life.visits, (std::vector<rl::Visit>{{0, 0.0f}}));
  life.cancel();  // nothing running: no second visit
  EXPECT_EQ(life.visits.size(), 1u);

  // A hop of (30, 40) counts 50 m, height ignored.
  bike.position += Vector{30.0f, 40.0f, 7.0f};
  // At rest the bike cannot start a new event, so the ticks below do nothing but age the visit.
  bike.speed = 0.0f;
  ride(life, bike);
  EXPECT_FLOAT_EQ(life.odometer, 50.0f);
  EXPECT_FALSE(life.rested());

  // The visit was stamped at 0. At 2500 m the life is rested again while the site itself still
  // sleeps.
  life.odometer = 2500.0f;
  life.has_last = false;
  ride(life, bike);
  EXPECT_TRUE(life.rested());
  EXPECT_TRUE(life.sleeping(0));
  // The bike does not move from here on, so the readings set by hand are exact: 4999 keeps the
  // visit and 5000 drops it.
  life.odometer = 4999.0f;
  ride(life, bike);
  EXPECT_TRUE(life.sleeping(0));
  life.odometer = 5000.0f;
  ride(life, bike);
  EXPECT_FALSE(life.sleeping(0));
  EXPECT_TRUE(life.visits.empty());
}

}  // namespace

}  // namespace roadside_test
