#pragma once
// The roadside events of free roam: fuel caches, Jackal ambushes, time trials, slaloms,
// stranded riders and the shadow rider. `RoadLife` holds the fixed event sites along the
// roads, the sites used recently, the odometer and the one running event, and reports
// what happened on each tick as `RoadEvent`s; the session applies the rewards.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "app/actors.h"
#include "app/bike.h"
#include "math/vector.h"
#include "world/story.h"
#include "world/world.h"

namespace app::roadlife {

using vector::Vector;

// Activity kinds.
namespace activity {
inline constexpr uint8_t fuel_cache = 0;
inline constexpr uint8_t ambush = 1;
inline constexpr uint8_t time_trial = 2;
inline constexpr uint8_t slalom = 3;
inline constexpr uint8_t stranded = 4;
inline constexpr uint8_t rival = 5;
}  // namespace activity

// The HUD title of an activity kind ("Fuel cache", ...); empty for an unknown kind.
std::string_view title(uint8_t kind);

// Where an event may start.
struct Site {
  world::RoadId road;
  uint32_t number = 0;    // the site's index along its road
  float station = 0;      // m
  Vector position;        // the road point at the station
  uint8_t activity = 0;   // an activity kind

  // The save's key for the best time: "trial-north-3", "trial-link3-4", ...
  std::string key() const;
};

// The world's event sites, in road order.
std::vector<Site> sites(const world::World& world);

struct FuelCache {
  std::vector<actors::Beacon> cans;
};

struct Ambush {
  std::vector<actors::Raider> raiders;
};

struct TimeTrial {
  Vector start;
  Vector finish;
  bool started = false;
  float time = 0;  // s since the start gate
};

struct SlalomGate {
  Vector position;
  float station = 0;
  bool passed = false;
};

struct Slalom {
  float direction = 1;  // +1 along increasing stations, -1 against
  std::vector<SlalomGate> markers;
};

struct Stranded {
  Vector position;
};

// The shadow rider.
struct Rival {
  float station = 0;
  float direction = 1;
  float speed = 0;
  Vector position;
  float heading = 0;
  float ahead = 0;  // s the rider has been clearly in front
};

// The alternative's index is the activity kind.
using Activity = std::variant<FuelCache, Ambush, TimeTrial, Slalom, Stranded, Rival>;

// The running event.
struct Active {
  Activity activity;
  std::size_t site = 0;  // index in RoadLife::sites
  float elapsed = 0;     // s
};

// A site used recently.
struct Visit {
  std::size_t site = 0;
  float odometer = 0;  // the odometer reading when it was used

  friend bool operator==(const Visit&, const Visit&) = default;
};

// Events.
struct Started {
  uint8_t kind = 0;
  friend bool operator==(const Started&, const Started&) = default;
};
struct Notice {
  std::string_view text;
  friend bool operator==(const Notice&, const Notice&) = default;
};
struct RaiderDown {
  Vector position;
  friend bool operator==(const RaiderDown&, const RaiderDown&) = default;
};
struct CanBurned {
  Vector position;
  friend bool operator==(const CanBurned&, const CanBurned&) = default;
};
// The trial's start 0 and finish 1, or the slalom marker's index.
struct Gate {
  uint64_t index = 0;
  friend bool operator==(const Gate&, const Gate&) = default;
};
struct Rammed {
  friend bool operator==(const Rammed&, const Rammed&) = default;
};
struct MarkerMissed {
  friend bool operator==(const MarkerMissed&, const MarkerMissed&) = default;
};
struct Say {
  story::Line line;
  friend bool operator==(const Say&, const Say&) = default;
};
struct TrialTime {
  std::string key;
  float time = 0;  // s
  friend bool operator==(const TrialTime&, const TrialTime&) = default;
};
struct Reward {
  std::optional<TrialTime> trial;
  uint8_t weapon = 255;  // a weapon kind, 255 none
  uint32_t rounds = 0;
  uint32_t renown = 0;
  bool cool = false;     // the engine is cooled
  friend bool operator==(const Reward&, const Reward&) = default;
};
struct Lost {
  uint8_t kind = 0;
  friend bool operator==(const Lost&, const Lost&) = default;
};

// The alternative's index is the event's tag.
using RoadEvent =
    std::variant<Started, Notice, RaiderDown, CanBurned, Gate, Rammed, MarkerMissed, Say, Reward, Lost>;

// What one tick hands the road life.
struct Context {
  Bike& bike;             // an ambush ram slows it
  Vector walker;          // the rider on foot
  bool riding = true;
  bool free = true;       // no mission, playing, no dialogue queued
  bool interact = false;  // interact pressed on foot this tick
};

struct RoadLife {
  std::vector<Site> sites;
  std::vector<Visit> visits;
  bool has_last = false;
  Vector last;  // the bike's position at the previous tick
  std::optional<Active> active;
  float odometer = 0;  // m

  // The world's sites, nothing visited or running.
  static RoadLife create(const world::World& world);

  std::vector<RoadEvent> update(const world::World& world, const Context& ctx, float dt);
  // Ends the running event silently; its site becomes a visit.
  void cancel();
  // No visit is less than 2500 m old.
  bool rested() const;
  // The site is among the visits.
  bool sleeping(std::size_t site) const;
  // The running event is a stranded rider less than 3.5 m from the point.
  bool interaction_near(Vector point) const;
  // A trial's two gates, or the slalom markers not yet passed; empty otherwise.
  std::vector<Vector> gates() const;
  // Where the HUD points; none when idle or all done.
  std::optional<Vector> target() const;
};

}  // namespace app::roadlife

namespace app {
using roadlife::RoadEvent;
using roadlife::RoadLife;
}  // namespace app
