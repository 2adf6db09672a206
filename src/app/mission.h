#pragma once
// One story mission while it is played: the run record with its per-mission state, the
// events a tick raises and the goals the HUD, the scene and the bot show or chase.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "app/actors.h"
#include "app/bike.h"
#include "app/flame.h"
#include "math/vector.h"
#include "world/story.h"
#include "world/world.h"

namespace app::mission {

using vector::Vector;

// A standing character of a mission.
struct Npc {
  Vector position;
  float heading = 0;  // radians
  story::Cast cast = story::Cast::Reda;
  bool talked = false;

  friend bool operator==(const Npc&, const Npc&) = default;
};

// A turnable mirror of the observatory.
struct Mirror {
  Vector position;
  uint8_t step = 0;  // facing, one of 8 steps of 45 degrees

  friend bool operator==(const Mirror&, const Mirror&) = default;
};

// A fuel valve on the crawler's deck.
struct Valve {
  Vector position;
  bool open = false;

  friend bool operator==(const Valve&, const Valve&) = default;
};

// The state of each mission while it runs, named after its mission.
namespace states {
struct CrashSite {
  Vector wreck;
  Vector frame;       // the bike frame spot
  uint8_t phase = 0;  // 0 walk to the wreck, 1 fit the engine, 2 ride to Last Pump
};
struct LastPump {
  std::vector<Npc> npcs;
};
struct FirstLight {
  std::vector<actors::Beacon> pyres;
  float sundown = 0;  // s left
};
struct JackalTail {
  std::vector<actors::Raider> raiders;
  uint64_t burned = 0;   // raiders downed
  uint64_t spawned = 0;  // raiders spawned so far
  float wave_timer = 0;
  bool convoy = false;
};
struct TheGap {
  bool launched = false;
  bool landed = false;
};
struct Sandwall {
  float wall_x = 0;      // the sand wall's x coordinate
  float wall_speed = 0;  // m/s
};
struct OldSol {
  std::vector<Mirror> mirrors;
  bool beam_reached = false;
  bool looked = false;
};
struct FuelLine {
  std::vector<actors::Raider> escorts;
  actors::RoadRunner tanker;
  float heat = 0;  // 0..1
  bool destroyed = false;
  uint8_t hint = 0;  // 0..2
};
struct VexDuel {
  uint64_t gates = 0;      // gates the rider has passed
  uint64_t vex_gates = 0;  // gates Vex has passed
  actors::RoadRunner vex;
  bool vex_finished = false;
};
struct DenOfJackals {
  std::vector<actors::Searchlight> searchlights;
  float alert = 0;  // 0..1
  bool key_stolen = false;
};
struct Bonegrinder {
  actors::Crawler crawler;
  std::vector<actors::Raider> raiders;
};
struct LastBeacon {
  std::vector<Valve> valves;
  actors::Beacon beacon;
  float countdown = 0;  // s
  Vector crawler_at;
  uint8_t phase = 0;  // 0 open the valves, 1 get clear, 2 light the beacon
};
}  // namespace states

// The state of the running mission: one alternative per mission, in story order, so the
// alternative's index is the mission's story index.
struct Actors {
  using CrashSite = states::CrashSite;
  using LastPump = states::LastPump;
  using FirstLight = states::FirstLight;
  using JackalTail = states::JackalTail;
  using TheGap = states::TheGap;
  using Sandwall = states::Sandwall;
  using OldSol = states::OldSol;
  using FuelLine = states::FuelLine;
  using VexDuel = states::VexDuel;
  using DenOfJackals = states::DenOfJackals;
  using Bonegrinder = states::Bonegrinder;
  using LastBeacon = states::LastBeacon;

  std::variant<CrashSite, LastPump, FirstLight, JackalTail, TheGap, Sandwall, OldSol, FuelLine,
               VexDuel, DenOfJackals, Bonegrinder, LastBeacon>
      state;

  // The mission whose state this is.
  story::Mission mission() const;
  // The Jackal tail's raiders, the fuel line's escorts, Bonegrinder's raiders; else empty.
  std::span<const actors::Raider> raiders() const;
};

// What a tick raised.
namespace event {
struct Say {
  story::Cast cast = story::Cast::Reda;  // the speaker; tags 0..8
  std::string text;
  friend bool operator==(const Say&, const Say&) = default;
};
struct Notice {
  std::string text;
  friend bool operator==(const Notice&, const Notice&) = default;
};
struct RaiderDown {
  Vector at;
  friend bool operator==(const RaiderDown&, const RaiderDown&) = default;
};
struct Lit {
  Vector at;  // the pyre or beacon
  friend bool operator==(const Lit&, const Lit&) = default;
};
struct Blast {
  Vector at;
  friend bool operator==(const Blast&, const Blast&) = default;
};
struct Hurt {
  float damage = 0;
  friend bool operator==(const Hurt&, const Hurt&) = default;
};
struct Spotted {
  friend bool operator==(const Spotted&, const Spotted&) = default;
};
struct Gate {
  uint64_t passed = 0;  // gates passed so far, 1..8
  friend bool operator==(const Gate&, const Gate&) = default;
};
struct MirrorTurned {
  uint64_t index = 0;
  friend bool operator==(const MirrorTurned&, const MirrorTurned&) = default;
};
struct Success {
  friend bool operator==(const Success&, const Success&) = default;
};
struct Failure {
  std::string reason;
  friend bool operator==(const Failure&, const Failure&) = default;
};
}  // namespace event

using MissionEvent =
    std::variant<event::Say, event::Notice, event::RaiderDown, event::Lit, event::Blast,
                 event::Hurt, event::Spotted, event::Gate, event::MirrorTurned, event::Success,
                 event::Failure>;

// The event's tag: the speaker's cast for Say (0..8), else 9 Notice .. 18 Failure.
uint8_t tag(const MissionEvent& e);

// A goal for the HUD; the alternative's index is the tag.
namespace objective {
struct Point {
  Vector target;
  std::string label;
  friend bool operator==(const Point&, const Point&) = default;
};
// A place where the interact key does something.
struct Interact {
  Vector target;
  std::string label;
  friend bool operator==(const Interact&, const Interact&) = default;
};
struct Counter {
  uint64_t done = 0;
  uint64_t total = 0;
  std::string label;
  friend bool operator==(const Counter&, const Counter&) = default;
};
struct Countdown {
  float seconds = 0;
  std::string label;
  friend bool operator==(const Countdown&, const Countdown&) = default;
};
struct Wall {
  float x = 0;  // a world x coordinate
  std::string label;
  friend bool operator==(const Wall&, const Wall&) = default;
};
struct Gauge {
  float value = 0;  // 0..1
  std::string label;
  friend bool operator==(const Gauge&, const Gauge&) = default;
};
struct Depot {
  Vector target;
  float remaining = 0;  // m
  friend bool operator==(const Depot&, const Depot&) = default;
};
struct Race {
  bool ahead = false;
  uint64_t gates = 0;
  uint64_t total = 0;
  friend bool operator==(const Race&, const Race&) = default;
};
}  // namespace objective

using Objective = std::variant<objective::Point, objective::Interact, objective::Counter,
                               objective::Countdown, objective::Wall, objective::Gauge,
                               objective::Depot, objective::Race>;

enum class RunStatus : uint8_t { Failed = 0, Succeeded = 1, Running = 2 };

// What the app reads from the save for a run.
struct Options {
  bool vex_done = false;   // the Vex duel is done
  bool fuel_done = false;  // the fuel line mission is done
  bool renowned = false;   // renown above 4
};

// Mount requests of a step.
namespace mount {
inline constexpr uint8_t ride = 0;       // put the rider on the bike now
inline constexpr uint8_t unchanged = 2;  // leave riding or walking as it is
}  // namespace mount

// The result of one update.
struct RunStep {
  std::vector<MissionEvent> events;  // in the order raised
  uint8_t mount = mount::unchanged;
};

inline constexpr uint8_t kNoGrant = 255;

// One running mission.
struct Run {
  Actors actors;
  uint8_t grant_kind = kNoGrant;  // a weapon kind for the rider; taken by the session
  uint32_t grant_rounds = 0;
  float health = 100.0f;  // only ever falls
  float elapsed = 0;      // s since the start
  bool vex_done = false;
  bool fuel_done = false;
  bool renowned = false;
  RunStatus status = RunStatus::Running;
  story::Mission mission = story::Mission::CrashSite;

  // A fresh run; two missions add props to `world` (the session's own copy).
  static Run create(story::Mission mission, Options options, world::World& world);

  // One tick of game time; `interact` is true on the tick the interact key went down.
  RunStep update(world::World& world, Bike& bike, Vector walker_position, bool on_foot,
                 bool interact, float dt);

  // The goals of the mission in its current state.
  std::vector<Objective> objectives(const world::World& world) const;
};

// Steps every raider; the damage dealt to the rider on this tick (at most one ram).
float update_raiders(std::vector<actors::Raider>& raiders, Bike& bike,
                     std::optional<actors::Pose> escort_target, const Flame& flame, bool on_foot,
                     float dt, std::vector<MissionEvent>& events, uint64_t& burned);

// The sunbeam of the observatory from the sun point over the mirrors.
struct BeamPath {
  std::vector<Vector> points;
  bool reached = false;  // it ends at the lens
};
BeamPath beam_path(const world::World& world, std::span<const Mirror> mirrors);

}  // namespace app::mission
