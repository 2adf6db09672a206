#pragma once
// The campaign's fixed data: the twelve missions in story order, the speaking cast, the
// dialogue line record with its constant tables, and the ending branch.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "common/function_ref.h"

namespace story {

// The missions; the value is the story index.
enum class Mission : uint8_t {
  CrashSite,
  LastPump,
  FirstLight,
  JackalTail,
  TheGap,
  Sandwall,
  OldSol,
  FuelLine,
  VexDuel,
  DenOfJackals,
  Bonegrinder,
  LastBeacon,
};

inline constexpr std::size_t kMissionCount = 12;

// Every mission in story order.
inline constexpr std::array<Mission, kMissionCount> kMissions{
    Mission::CrashSite, Mission::LastPump,     Mission::FirstLight,  Mission::JackalTail,
    Mission::TheGap,    Mission::Sandwall,     Mission::OldSol,      Mission::FuelLine,
    Mission::VexDuel,   Mission::DenOfJackals, Mission::Bonegrinder, Mission::LastBeacon,
};

// The story index 0..11.
constexpr std::size_t index(Mission m) { return static_cast<std::size_t>(m); }
// The mission at a story index; none from 12 on.
std::optional<Mission> from_index(std::size_t i);
// The mission whose save key is exactly `key` (case-sensitive).
std::optional<Mission> from_key(std::string_view key);
// The mission with the next index; none after LastBeacon.
std::optional<Mission> next(Mission m);
// Whether `other` is a prerequisite of m, directly or through a chain of prerequisites.
bool after(Mission m, Mission other);

// The text form ("CrashSite").
std::string_view name(Mission m);
// What the save file stores ("crash-site").
std::string_view key(Mission m);
// What the menus show ("Crash Site").
std::string_view title(Mission m);
// Whether the mission starts with the rider off the bike.
bool on_foot(Mission m);
// How close (m) the rider must come to the start point for the mission to begin by itself.
float start_reach(Mission m);
// The missions that must be done first, in table order.
std::span<const Mission> prerequisites(Mission m);

// The speaking characters. Reda Kestrel is the player.
enum class Cast : uint8_t {
  Reda,
  Ottilie,
  Dune,
  Pip,
  Vex,
  Marrow,
  Sol,
  Jackal,
  Squadron,
};

// The text form ("Reda").
std::string_view name(Cast c);
// What the screens show ("Reda Kestrel").
std::string_view display_name(Cast c);

// One spoken line; a plain value copied into dialogue queues.
struct Line {
  std::string_view text;
  Cast speaker = Cast::Reda;

  friend bool operator==(const Line&, const Line&) = default;
};

// The ending branch chosen from what the player did.
struct Route {
  bool vex_done = false;   // Vex's duel is done
  bool fuel_done = false;  // the fuel line mission is done
  bool renowned = false;   // renown above 4

  // vex_done and fuel_done from the question; renowned stays false.
  static Route from_done(common::FunctionRef<bool(Mission)> is_done);

  friend bool operator==(const Route&, const Route&) = default;
};

// The lines spoken when a mission starts. Den of Jackals chooses by vex_done; Bonegrinder
// by fuel_done first, then vex_done; the other missions have one briefing.
std::span<const Line> briefing(Mission m, bool vex_done, bool fuel_done);
// The lines queued when a mission's run succeeds; Den of Jackals chooses by the run's vex_done.
std::span<const Line> closing(Mission m, bool vex_done);
// The ending lines of the route: 3, or 4 when Vex's duel is done and the fuel line is not.
std::span<const Line> ending(const Route& route);

// What one townsperson of Last Pump says when talked to.
struct Talk {
  Cast cast;
  std::span<const Line> lines;
};
// Ottilie, Dune and Pip, in that order.
std::span<const Talk> townsfolk_talks();
// The lines of the townsperson `c`; empty for anyone else.
std::span<const Line> townsfolk_talk(Cast c);
// Old Sol's line when the sunbeam reaches the lens.
const Line& sunbeam_at_lens();
// The two lines of the roadside stranded rider.
std::span<const Line> stranded_rider();

}  // namespace story
