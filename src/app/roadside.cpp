/*
 * Runs the roadside events of free roam as a state machine advanced once per tick. sites() derives
 * a fixed list of places from the roads. update() first measures the distance ridden and forgets
 * old visits, then either starts an event at a fresh site ahead or advances the running one.
 * build() turns a site into a variant holding that event's own state, and the matching branch of
 * update() settles it. An event ends in cancel(), which leaves a visit stamped with the odometer;
 * rested() and sleeping() read the visits to hold back the next start.
 */
#include "app/roadside.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "app/flame.h"
#include "app/weapons.h"
#include "common/hash.h"
#include "common/numeric.h"
#include "world/layout.h"

namespace app::roadlife {
namespace {

using world::RoadId;

constexpr float kSiteSpacing = 1500.0f;
constexpr float kKeepClear = 1000.0f;
constexpr float kRestDistance = 2500.0f;   // odometer m between two events
constexpr float kVisitLife = 5000.0f;      // odometer m a visit lasts
constexpr float kStartSpeed = 40.0f;
constexpr float kStartReach = 450.0f;
constexpr float kRoadReach = 30.0f;
constexpr float kTrialLength = 3000.0f;
// 3000 m in 20 s asks for an average of 150 m/s from gate to gate.
constexpr float kTrialPar = 20.0f;
constexpr float kGateReach = 30.0f;
// Smaller than the 5 m by which the slalom markers stand beside the road's line, so riding
// straight down that line misses them.
constexpr float kMarkerReach = 4.0f;
constexpr float kInteractReach = 3.5f;
constexpr float kLoseDistance = 1800.0f;
constexpr float kLoseTime = 75.0f;

// Height is ignored, so slopes and differences in ground level affect neither the reaches nor the
// odometer.
float flat_distance(Vector a, Vector b) {
  const float dx = a.x - b.x, dy = a.y - b.y;
  return std::sqrt(dx * dx + dy * dy);
}

// The point moved `lateral` metres along (dy, -dx) of the direction, its height kept.
Vector right_of(Vector p, Vector d, float lateral) {
  return {p.x + lateral * d.y, p.y + lateral * -d.x, p.z};
}

// The result depends on nothing but the road's position in the list (k) and the slot along it (i),
// so the sites need no storage. Reordering the world's roads would move the sites and change their
// kinds.
uint32_t site_hash(uint32_t k, uint32_t i) {
  return common::lowbias32(common::lowbias32(i + 23505u) ^ (k * 0x9e3779b9u));
}

// Indexed by activity kind, as is kAnnouncements; both must keep the order of the activity
// constants and of the Activity variant.
constexpr std::array<std::string_view, 6> kTitles{
    "Fuel cache", "Jackal ambush", "Time trial", "Slalom", "Stranded rider", "Shadow rider",
};

constexpr std::array<std::string_view, 6> kAnnouncements{
    "Fuel cache ahead: scorch the cans",
    "Jackal ambush! Get in front and burn them",
    "Time trial: ride through the gates",
    "Slalom: thread the five markers",
    "Stranded rider ahead: stop and help",
    "A Jackal rider pulls ahead: pass him and stay in front",
};

// Places the rival on its road at its station, 4 m to the right of its travel.
void place_rival(Rival& r, const world::roads::Road& road) {
  const auto at = road.point_at(r.station);
  // `right_of` works from the road's own direction, so the offset takes the sign of travel:
  // against the stations it becomes -4, which is the rival's right again.
  r.position = right_of(at.position, at.direction, 4.0f * r.direction);
  r.heading = std::atan2(r.direction * at.direction.y, r.direction * at.direction.x);
}

// The event of kind `kind` at the site, or none when it cannot run there.
std::optional<Activity> build(const world::World& world, const Site& site, const Bike& bike, float s) {
  // `s` is +1 when the bike rides with increasing stations and -1 against them; it turns "further
  // on" and "to the right" into road coordinates.
  const world::roads::Road road = world.road(site.road);
  switch (site.activity) {
    case activity::fuel_cache: {
      FuelCache cache;
      for (int i = 0; i < 3; ++i) {
        // The cans follow the rider's way. For a site at 5250 they stand at 5250, 5310 and 5370
        // with s = 1, and at 5250, 5190 and 5130 with s = -1.
        const auto at = road.point_at(site.station + 60.0f * static_cast<float>(i) * s);
        Vector p = right_of(at.position, at.direction, 2.5f * s);
        // `right_of` kept the height of the road point, so the can is set on the ground beside the
        // road here.
        p.z = world.height_at(p);
        cache.cans.push_back(actors::Beacon{p, 2.0f, 0.0f, 0.0f, false});
      }
      return cache;
    }
    case activity::ambush: {
      Ambush ambush;
      const float h = bike.heading;
      const float c = std::cos(h), sn = std::sin(h);
      for (int i = 0; i < 3; ++i) {
        // The raiders start behind the bike and not at the site: 140 m back on the right, 165 m on
        // the left and 190 m on the right.
        const float side = i == 1 ? -1.0f : 1.0f;
        const float back = 140.0f + 25.0f * static_cast<float>(i);
        actors::Raider r;
        const Vector forward{c, sn, 0.0f};
        const Vector right{sn, -c, 0.0f};
        r.position = bike.position - forward * back + right * (10.0f * side);
        r.heading = h;
        r.speed = bike.speed;
        r.burn = 0.0f;
        r.side = side;
        r.weave = 1.5f * static_cast<float>(i);
        r.ram_cooldown = 0.0f;
        r.hp = 4.0f;
        // The one on the left gets 0.6 and the two on the right 1.4, so their first shots are
        // staggered.
        r.fire_cooldown = 1.0f + 0.4f * side;
        r.kind = actors::raider_kind::chaser;
        ambush.raiders.push_back(r);
      }
      return ambush;
    }
    case activity::time_trial: {
      const float finish = site.station + kTrialLength * s;
      // Written as a negated range so that a NaN finish is refused too. A site at 2250 ridden
      // against the stations would finish at -750 and gives none.
      if (!(finish >= 0.0f && finish <= road.length())) return std::nullopt;
      return TimeTrial{site.position, road.point_at(finish).position, false, 0.0f};
    }
    case activity::slalom: {
      Slalom slalom;
      slalom.direction = s;
      for (int i = 0; i < 5; ++i) {
        const float station = site.station + 120.0f * static_cast<float>(i + 1) * s;
        const auto at = road.point_at(station);
        // The side is not multiplied by `s`: markers alternate about the road's own direction, so
        // a rider going against the stations meets the first one on the left.
        const float side = i % 2 == 0 ? 5.0f : -5.0f;
        slalom.markers.push_back(SlalomGate{right_of(at.position, at.direction, side), station, false});
      }
      return slalom;
    }
    case activity::stranded: {
      const auto at = road.point_at(site.station);
      Vector p = right_of(at.position, at.direction, 14.0f * s);
      p.z = world.height_at(p);
      return Stranded{p};
    }
    case activity::rival: {
      Rival r;
      r.direction = s;
      // Measured from the bike and not from the site, so the rival appears 40 m in front of the
      // rider.
      r.station = road.nearest(bike.position).station + 40.0f * s;
      r.speed = std::max(bike.speed, 129.5f);
      r.ahead = 0.0f;
      place_rival(r, road);
      return r;
    }
    default:
      return std::nullopt;
  }
}

// An empty list would count as finished; build() puts in three cans, and likewise three raiders
// for all_down().
bool all_lit(const FuelCache& cache) {
  return std::all_of(cache.cans.begin(), cache.cans.end(), [](const actors::Beacon& b) { return b.lit; });
}

bool all_down(const Ambush& ambush) {
  return std::all_of(ambush.raiders.begin(), ambush.raiders.end(),
                     [](const actors::Raider& r) { return r.down; });
}

}  // namespace

std::string_view title(uint8_t kind) { return kind < kTitles.size() ? kTitles[kind] : std::string_view{}; }

// `number` is the slot along the road, not a count of the sites kept, so dropping one site leaves
// the keys of the others unchanged.
std::string Site::key() const {
  std::string name;
  switch (road.tag) {
    case RoadId::Tag::North: name = "north"; break;
    case RoadId::Tag::East: name = "east"; break;
    case RoadId::Tag::South: name = "south"; break;
    case RoadId::Tag::West: name = "west"; break;
    case RoadId::Tag::Ring: name = "ring"; break;
    case RoadId::Tag::Runway: name = "runway"; break;
    case RoadId::Tag::CrashTrack: name = "crashtrack"; break;
    case RoadId::Tag::Link: name = "link" + std::to_string(road.link); break;
  }
  return "trial-" + name + "-" + std::to_string(number);
}

std::vector<Site> sites(const world::World& world) {
  std::vector<Vector> clear;
  for (const world::Place& place : world.places) clear.push_back(place.centre);
  for (const story::Mission m : story::kMissions) clear.push_back(layout::mission_start(world, m).position);

  std::vector<Site> out;
  uint32_t k = 0;
  for (const world::roads::Road road : world.roads) {
    // The index advances before the skip below. Counting only the roads that are used would change
    // the hashes of the roads after a skipped one.
    const uint32_t index = k++;
    if (road.id == RoadId::Runway || road.id == RoadId::CrashTrack) continue;
    // Only whole slots count: a 7000 m road has four, centred at 750, 2250, 3750 and 5250, so a
    // centre is at least 750 m from either end.
    const uint32_t n = common::saturating_cast<uint32_t>(std::floor(road.length() / kSiteSpacing));
    for (uint32_t i = 0; i < n; ++i) {
      const uint32_t h = site_hash(index, i);
      // The last decimal digit decides whether the slot is used; 0 to 5 keep it, about six slots
      // in ten.
      if (h % 10u > 5u) continue;
      const float station = (static_cast<float>(i) + 0.5f) * kSiteSpacing;
      const Vector position = road.point_at(station).position;
      const bool crowded = std::any_of(clear.begin(), clear.end(),
                                       [&](Vector c) { return flat_distance(position, c) < kKeepClear; });
      if (crowded) continue;
      // The kind comes from the digits above the one tested for keeping, so the two choices do not
      // share a digit. A hash of 123 is kept for its 3, and 12 % 6 gives kind 0.
      out.push_back(Site{road.id, i, station, position, static_cast<uint8_t>((h / 10u) % 6u)});
    }
  }
  return out;
}

RoadLife RoadLife::create(const world::World& world) {
  RoadLife life;
  life.sites = roadlife::sites(world);
  return life;
}

// Also ends won and lost events. With nothing running it does nothing, so calling it again adds no
// second visit.
void RoadLife::cancel() {
  if (!active) return;
  visits.push_back(Visit{active->site, odometer});
  active.reset();
}

bool RoadLife::rested() const {
  return std::none_of(visits.begin(), visits.end(),
                      [&](const Visit& v) { return odometer - v.odometer < kRestDistance; });
}

// Relies on update() having dropped expired visits. Between 2500 and 5000 m after a visit other
// sites may start while this one still may not.
bool RoadLife::sleeping(std::size_t site) const {
  return std::any_of(visits.begin(), visits.end(), [&](const Visit& v) { return v.site == site; });
}

bool RoadLife::interaction_near(Vector point) const {
  if (!active) return false;
  const auto* stranded = std::get_if<Stranded>(&active->activity);
  return stranded && flat_distance(stranded->position, point) < kInteractReach;
}

std::vector<Vector> RoadLife::gates() const {
  std::vector<Vector> out;
  if (!active) return out;
  if (const auto* trial = std::get_if<TimeTrial>(&active->activity)) {
    out = {trial->start, trial->finish};
  } else if (const auto* slalom = std::get_if<Slalom>(&active->activity)) {
    for (const SlalomGate& m : slalom->markers) {
      if (!m.passed) out.push_back(m.position);
    }
  }
  return out;
}

// Takes the first unfinished item in list order, not the nearest one.
std::optional<Vector> RoadLife::target() const {
  if (!active) return std::nullopt;
  const Activity& a = active->activity;
  if (const auto* cache = std::get_if<FuelCache>(&a)) {
    for (const actors::Beacon& can : cache->cans) {
      if (!can.lit) return can.position;
    }
  } else if (const auto* ambush = std::get_if<Ambush>(&a)) {
    for (const actors::Raider& r : ambush->raiders) {
      if (!r.down) return r.position;
    }
  } else if (const auto* trial = std::get_if<TimeTrial>(&a)) {
    return trial->started ? trial->finish : trial->start;
  } else if (const auto* slalom = std::get_if<Slalom>(&a)) {
    for (const SlalomGate& m : slalom->markers) {
      if (!m.passed) return m.position;
    }
  } else if (const auto* stranded = std::get_if<Stranded>(&a)) {
    return stranded->position;
  } else if (const auto* rival = std::get_if<Rival>(&a)) {
    return rival->position;
  }
  return std::nullopt;
}

// The order matters: the odometer moves first, then visits expire, and only then are the start
// rules checked against them. The tick that starts an event does not advance it.
std::vector<RoadEvent> RoadLife::update(const world::World& world, const Context& ctx, float dt) {
  std::vector<RoadEvent> events;
  Bike& bike = ctx.bike;

  // The first tick has no earlier position to measure from. Distance is counted before the `free`
  // test, so riding during a mission ages the visits as well.
  if (has_last) odometer += flat_distance(last, bike.position);
  last = bike.position;
  has_last = true;

  std::erase_if(visits, [&](const Visit& v) { return odometer - v.odometer >= kVisitLife; });

  if (!ctx.free) {
    cancel();
    return events;
  }

  if (!active) {
    if (!ctx.riding || !rested() || bike.speed < kStartSpeed) return events;
    const Vector forward{std::cos(bike.heading), std::sin(bike.heading), 0.0f};
    std::optional<std::size_t> candidate;
    for (std::size_t i = 0; i < sites.size(); ++i) {
      const Vector to{sites[i].position.x - bike.position.x, sites[i].position.y - bike.position.y, 0.0f};
      const float distance = flat_distance(sites[i].position, bike.position);
      // With `forward` of length 1, the product test means the site lies within 60 degrees of the
      // heading, since cos 60 is 0.5. A bike exactly on the site fails it, as 0 > 0 is false.
      if (distance < kStartReach && to.x * forward.x + to.y * forward.y > 0.5f * distance && !sleeping(i)) {
        candidate = i;
        // The first match in list order is final. If it fails the road test below, no later site
        // is tried on this tick.
        break;
      }
    }
    if (!candidate) return events;
    const Site& site = sites[*candidate];
    const auto near = world.nearest_road(bike.position);
    // Being near the site is not enough; its road must also be the nearest one. No visit is
    // recorded here, so the next tick tries again.
    if (world.road_id(near.road) != site.road || near.distance >= kRoadReach) return events;

    const world::roads::Road road = world.road(site.road);
    const Vector d = road.point_at(site.station).direction;
    const float s = d.x * forward.x + d.y * forward.y >= 0.0f ? 1.0f : -1.0f;
    std::optional<Activity> built = build(world, site, bike, s);
    if (!built) {
      // The trial would end beyond the road: skip the site.
      visits.push_back(Visit{*candidate, odometer});
      return events;
    }
    events.push_back(Started{site.activity});
    events.push_back(Notice{kAnnouncements[site.activity]});
    active = Active{std::move(*built), *candidate, 0.0f};
    return events;
  }

  // Refers into `active`, so it must not be used once cancel() has reset it.
  Active& run = *active;
  const Site& site = sites[run.site];
  run.elapsed += dt;
  const Flame flame = ctx.riding ? Flame::of(bike) : Flame::off(bike);
  bool done = false;    // won, or lost by its own rule
  // Second point for the distance test at the end; the trial and the rival move it to where their
  // rider is expected.
  Vector anchor = site.position;

  if (auto* cache = std::get_if<FuelCache>(&run.activity)) {
    for (actors::Beacon& can : cache->cans) {
      if (!can.lit && can.update(flame, dt)) events.push_back(CanBurned{can.position});
    }
    if (all_lit(*cache)) {
      events.push_back(Notice{"Fuel cache burned: engine cooled"});
      events.push_back(Reward{std::nullopt, weapons::kNoGun, 0, 1, true});
      done = true;
    }
  } else if (auto* ambush = std::get_if<Ambush>(&run.activity)) {
    // Taken before the raiders are updated, so one fresh ram holds back the entire group on this
    // tick.
    const bool recent = std::any_of(ambush->raiders.begin(), ambush->raiders.end(),
                                    [](const actors::Raider& r) { return r.ram_cooldown > 1.3f; });
    bool rammed = false;
    for (actors::Raider& r : ambush->raiders) {
      if (r.update(bike, std::nullopt, flame, dt)) events.push_back(RaiderDown{r.position});
      // The call to `ram` stands last so that it is not reached once another raider has rammed;
      // the others keep their cooldown untouched.
      if (ctx.riding && !recent && !rammed && r.ram(bike) > 0.0f) {
        rammed = true;
        bike.speed *= 0.85f;
        events.push_back(Rammed{});
      }
    }
    if (all_down(*ambush)) {
      events.push_back(Notice{"Ambush beaten: ammo crate"});
      events.push_back(Reward{std::nullopt, weapons::code(weapons::WeaponKind::Cannon), 12, 2, false});
      done = true;
    }
  } else if (auto* trial = std::get_if<TimeTrial>(&run.activity)) {
    // Lets a rider be far from the start as long as the finish is near.
    anchor = trial->finish;
    if (!trial->started) {
      if (flat_distance(bike.position, trial->start) < kGateReach) {
        trial->started = true;
        trial->time = 0.0f;
        events.push_back(Gate{0});
        events.push_back(Notice{"Trial: GO"});
      }
    } else {
      // Timing begins on the tick after the start gate, and a time of exactly 20 s still counts as
      // under par.
      trial->time += dt;
      if (flat_distance(bike.position, trial->finish) < kGateReach) {
        const bool under = trial->time <= kTrialPar;
        events.push_back(Gate{1});
        events.push_back(Notice{under ? "Trial under par!" : "Trial over par"});
        events.push_back(Reward{TrialTime{site.key(), trial->time}, weapons::kNoGun, 0, under ? 1u : 0u, false});
        done = true;
      }
    }
  } else if (auto* slalom = std::get_if<Slalom>(&run.activity)) {
    const world::roads::Road road = world.road(site.road);
    // Multiplying both stations by the direction makes "past the marker" one comparison. Going
    // against the stations with a marker at 1380, a bike at 1400 gives -1400 < -1380, not yet
    // there, and at 1379 it is past.
    const float at = road.nearest(bike.position).station * slalom->direction;
    for (std::size_t i = 0; i < slalom->markers.size() && !done; ++i) {
      SlalomGate& m = slalom->markers[i];
      if (m.passed || at < m.station * slalom->direction) continue;
      // Judged on the first tick past the marker, so metres overshot along the road count towards
      // the 4 m as well.
      if (flat_distance(bike.position, m.position) > kMarkerReach) {
        events.push_back(MarkerMissed{});
        events.push_back(Notice{"Slalom marker missed"});
        events.push_back(Lost{activity::slalom});
        done = true;
      } else {
        m.passed = true;
        events.push_back(Gate{i});
      }
    }
    if (!done && std::all_of(slalom->markers.begin(), slalom->markers.end(),
                             [](const SlalomGate& g) { return g.passed; })) {
      events.push_back(Notice{"Slalom clean: engine cooled"});
      events.push_back(Reward{std::nullopt, weapons::kNoGun, 0, 2, true});
      done = true;
    }
  } else if (auto* stranded = std::get_if<Stranded>(&run.activity)) {
    if (!ctx.riding && ctx.interact && flat_distance(ctx.walker, stranded->position) < kInteractReach) {
      for (const story::Line& line : story::stranded_rider()) events.push_back(Say{line});
      events.push_back(Notice{"Rider helped: word reaches Last Pump"});
      events.push_back(Reward{std::nullopt, weapons::kNoGun, 0, 3, false});
      done = true;
    }
  } else if (auto* rival = std::get_if<Rival>(&run.activity)) {
    const world::roads::Road road = world.road(site.road);
    const float rider = road.nearest(bike.position).station;
    const float lead = (rider - rival->station) * rival->direction;
    const float target = lead > 0.0f ? 195.0f : 185.0f;
    // Closes half of the speed gap every 2 s whatever the tick length: from 129.5 towards 185 the
    // rival reaches 157.25 after 2 s.
    rival->speed += (target - rival->speed) * (1.0f - std::exp2(-dt / 2.0f));
    rival->station += rival->speed * rival->direction * dt;
    place_rival(*rival, road);
    anchor = rival->position;
    // Uses the rival's station after its move. A lead of 10 m or less resets the count, so the 20
    // s must be unbroken.
    if ((rider - rival->station) * rival->direction > 10.0f) {
      rival->ahead += dt;
    } else {
      rival->ahead = 0.0f;
    }
    if (rival->ahead >= 20.0f) {
      events.push_back(Notice{"The Jackal drops back: you own this road"});
      events.push_back(Reward{std::nullopt, weapons::code(weapons::WeaponKind::Burst), 8, 3, false});
      done = true;
    }
  }

  // Settled before the loss test, so an event won on the tick its time runs out is still won.
  if (done) {
    cancel();
    return events;
  }
  // Both distances must be exceeded; for kinds that leave `anchor` at the site the two tests are
  // the same.
  const bool far = flat_distance(bike.position, anchor) > kLoseDistance &&
                   flat_distance(bike.position, site.position) > kLoseDistance;
  if (far || run.elapsed > kLoseTime) {
    // Read before cancel(), which destroys the variant that `run` refers to.
    const uint8_t kind = static_cast<uint8_t>(run.activity.index());
    events.push_back(Lost{kind});
    events.push_back(Notice{"Roadside event lost"});
    cancel();
  }
  return events;
}

}  // namespace app::roadlife
