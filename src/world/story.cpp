/*
 * Holds the story's fixed data, meaning the mission facts, spoken lines and cast names, and
 * answers lookups over it. Mission facts sit in one table indexed by mission, which the small
 * accessors read and the prerequisite walk follows from row to row. Dialogue lookups pick a
 * constant array by mission or cast member, and a few also depend on whether the VexDuel and
 * FuelLine missions are done. That progress comes in from the caller as flags or a Route, since
 * nothing here remembers it. The tables are compile-time constants, so the returned views stay
 * valid for the whole run and calls need no particular order.
 */
#include "world/story.h"

namespace story {
namespace {

using M = Mission;
using C = Cast;

// One row of the mission table. It owns nothing: the text fields view string literals and the
// prerequisite span views one of the constant arrays below, so rows are cheap to read by
// reference.
struct MissionInfo {
  std::string_view name;
  // The text from_key matches, so it has to be unique among the rows. It can't be derived from the
  // other fields: VexDuel has the key "vex", not "vex-duel".
  std::string_view key;
  std::string_view title;
  bool on_foot;
  float start_reach;
  // Direct prerequisites only. Earlier missions are reached by following the rows, as after()
  // does, so listing them here again would be redundant. An empty span means the mission waits for
  // nothing.
  std::span<const Mission> prerequisites;
};

// The prerequisite lists are named arrays because a span only points at its elements. At namespace
// scope they live as long as the table that refers to them.
constexpr Mission kAfterCrashSite[] = {M::CrashSite};
constexpr Mission kAfterLastPump[] = {M::LastPump};
constexpr Mission kAfterTheGap[] = {M::TheGap};
constexpr Mission kAfterSandwall[] = {M::Sandwall};
constexpr Mission kAfterJackalTail[] = {M::JackalTail};
constexpr Mission kAfterFirstLight[] = {M::FirstLight};
constexpr Mission kAfterOldSol[] = {M::OldSol};
constexpr Mission kAfterDen[] = {M::DenOfJackals};
// The one list with two entries, where the branch through FirstLight meets the long one through
// Bonegrinder. JackalTail, FuelLine and VexDuel lie on neither path, so the last mission can be
// reached without them, which is why some dialogue has variants.
constexpr Mission kBeforeLastBeacon[] = {M::Bonegrinder, M::FirstLight};

// Rows are found by position, so their order must match index(Mission). Swapping two rows would
// compile and silently give both missions the wrong facts. Surplus rows fail to compile, but a
// missing one would leave an empty row at the end. Each on-foot mission has a start reach of 20
// and each other one 60; the two columns are independent, so a change to one needs a look at the
// other.
constexpr MissionInfo kInfo[kMissionCount] = {
    {"CrashSite", "crash-site", "Crash Site", true, 20.0f, {}},
    {"LastPump", "last-pump", "Last Pump", true, 20.0f, kAfterCrashSite},
    {"FirstLight", "first-light", "First Light", false, 60.0f, kAfterLastPump},
    {"JackalTail", "jackal-tail", "Jackal Tail", false, 60.0f, kAfterLastPump},
    {"TheGap", "the-gap", "The Gap", false, 60.0f, kAfterLastPump},
    {"Sandwall", "sandwall", "Sandwall", false, 60.0f, kAfterTheGap},
    {"OldSol", "old-sol", "Old Sol", true, 20.0f, kAfterSandwall},
    {"FuelLine", "fuel-line", "Fuel Line", false, 60.0f, kAfterJackalTail},
    {"VexDuel", "vex", "Vex", false, 60.0f, kAfterFirstLight},
    {"DenOfJackals", "den-of-jackals", "Den of Jackals", true, 20.0f, kAfterOldSol},
    {"Bonegrinder", "bonegrinder", "Bonegrinder", false, 60.0f, kAfterDen},
    {"LastBeacon", "last-beacon", "Last Beacon", true, 20.0f, kBeforeLastBeacon},
};

// Reads the row without a bounds check, so m must be a real mission. Numbers from outside should
// go through from_index first.
const MissionInfo& info(Mission m) { return kInfo[index(m)]; }

// Indexed by the numeric value of Cast, as is the display table below. The array takes its length
// from the list, so the compiler won't notice a forgotten entry: a new cast member needs one in
// both tables, at the same position.
constexpr std::string_view kCastNames[] = {
    "Reda", "Ottilie", "Dune", "Pip", "Vex", "Marrow", "Sol", "Jackal", "Squadron",
};
// Differs from the short names for Reda, Sol and Squadron only; the other entries repeat them so
// that both tables keep the same indexing.
constexpr std::string_view kDisplayNames[] = {
    "Reda Kestrel", "Ottilie",         "Dune", "Pip", "Vex", "Marrow", "Old Sol",
    "Jackal",       "Squadron Leader",
};

// Our own lines: every line of the tables below that is not fixed wording. Kept together
// so the writing reads (and changes) in one place; the tables fix who says them and when.
namespace written {
// Briefings.
constexpr std::string_view crash_site_2 =
    "The ship's gone. Its engine is still glowing out in the sand.";
constexpr std::string_view crash_site_3 =
    "And an old bike frame by the rocks. Engine plus frame... that rides.";
constexpr std::string_view last_pump_2 = "Welcome to Last Pump. Park it before it melts my pumps.";
constexpr std::string_view last_pump_3 =
    "Go meet the town. Out here we like to know who we're feeding.";
constexpr std::string_view first_light_3 = "So I ride past and set them on fire? I can do that.";
constexpr std::string_view jackal_tail_2 = "Let them chase. Nobody catches a rocket.";
constexpr std::string_view the_gap_3 = "Fly? Now you're speaking my language.";
constexpr std::string_view old_sol_2 =
    "You want your beacon code? The sky keeps it. Let us ask the sun.";
constexpr std::string_view vex_duel_3 = "And if you win?";
constexpr std::string_view vex_duel_4 = "Then the engine's mine, and you walk home.";
constexpr std::string_view den_2 =
    "Walk in quiet, find Marrow's den in the middle, and keep to the dark.";
constexpr std::string_view bonegrinder_vex_2 =
    "His crawler rolls on four treads, bird. Burn them all and he's nothing.";
constexpr std::string_view last_beacon_3 = "Three valves. Then one big light for the Squadron.";
// Closings.
constexpr std::string_view last_pump_done_2 =
    "Find me when you're ready. I know where the old pyres stand.";
constexpr std::string_view first_light_done_2 =
    "They're alive! Hold on, Squadron. I'll light the whole desert.";
constexpr std::string_view jackal_tail_done_2 =
    "Which means Marrow knows your name now. Ride careful.";
constexpr std::string_view old_sol_done_2 =
    "Marrow's riders guard it. Mind the wind, and mind them more.";
constexpr std::string_view fuel_line_done_2 =
    "No tanker, no fuel. The Jackals will be walking for a while.";
constexpr std::string_view vex_duel_done_2 =
    "A deal's a deal. Come to the camp and I'll show you where the key is.";
constexpr std::string_view den_vex_done_2 = "Then ride, bird! Marrow is waking his crawler.";
constexpr std::string_view den_done_2 =
    "Call it what you like, just get out of there. Something big is moving.";
constexpr std::string_view last_beacon_done_2 =
    "Look at them come down. Last Pump never had visitors like these.";
constexpr std::string_view last_beacon_done_3 =
    "Kestrel to Squadron. Welcome to the desert. Mind the sand.";
// Roadside.
constexpr std::string_view stranded_2 = "Sit tight. I'll get word to Last Pump.";
}  // namespace written

// Shared by all three Bonegrinder briefings, so the hint on how to fight reads the same whichever
// variant is played.
constexpr std::string_view kBonegrinderTreads =
    "Ride ahead of each tread, slow and steady. Mind the mines it drops.";
// Opens the two Bonegrinder briefings used while FuelLine is not done. The third has Marrow
// complain about the burned fuel instead.
constexpr std::string_view kStoleFromJackals =
    "Little bird. You stole from the Jackals. Bonegrinder will grind you down.";

// Briefings.
constexpr Line kCrashSiteBriefing[] = {
    {"Kestrel to Squadron. Anyone? ...Nothing but static and sand.", C::Reda},
    {written::crash_site_2, C::Reda},
    {written::crash_site_3, C::Reda},
};
constexpr Line kLastPumpBriefing[] = {
    {"You rode in on THAT? With a starship engine bolted to it?", C::Ottilie},
    {written::last_pump_2, C::Ottilie},
    {written::last_pump_3, C::Ottilie},
};
constexpr Line kFirstLightBriefing[] = {
    {"The old highways have beacon pyres. Light them and your friends upstairs see a line.",
     C::Ottilie},
    {"Four pyres up the North Highway. Your exhaust is hotter than any torch.", C::Ottilie},
    {written::first_light_3, C::Reda},
    {"Close enough to scorch them. And be back before sundown.", C::Ottilie},
};
constexpr Line kJackalTailBriefing[] = {
    {"Jackal riders on the East Highway. They saw your flame last night.", C::Dune},
    {written::jackal_tail_2, C::Reda},
    {"Then stay in FRONT, flyboy. Burn five and they'll think twice.", C::Dune},
};
constexpr Line kTheGapBriefing[] = {
    {"The West Highway breaks at the Gap. The bridge fell a century ago.", C::Ottilie},
    {"There's a ramp on our side. Hit it above one-fifty and you'll fly.", C::Ottilie},
    {written::the_gap_3, C::Reda},
};
constexpr Line kSandwallBriefing[] = {
    {"Made it. Wait. What is that brown wall behind me?", C::Reda},
    {"Sandwall! It eats bikes. Ride west, to the observatory. Don't stop!", C::Ottilie},
};
constexpr Line kOldSolBriefing[] = {
    {"A bird on a burning bike. The stars do send strange mail.", C::Sol},
    {written::old_sol_2, C::Sol},
    {"Three mirrors. Each must hand the sunbeam to the next. Turn them.", C::Sol},
};
// Neighbouring string literals join into one, so this is three lines of dialogue, not four. The
// space before the closing quote keeps "drive" and "into" apart.
constexpr Line kFuelLineBriefing[] = {
    {"Big Jackal tanker on the South Highway! It carries all their fuel!", C::Pip},
    {"Overtake it. Your flame burns what is behind you, so stay just ahead and let it drive "
     "into the fire.",
     C::Ottilie},
    {"Burn it before the depot at the road's end. Its escorts shoot, keep moving.", C::Ottilie},
};
constexpr Line kVexDuelBriefing[] = {
    {"So you're the bird. Marrow wants your engine. I want a race.", C::Vex},
    {"One lap of the Ring. Win, and I tell you where the beacon key is.", C::Vex},
    {written::vex_duel_3, C::Reda},
    {written::vex_duel_4, C::Vex},
};
constexpr Line kDenBriefingWithVex[] = {
    {"The key's in Marrow's den, in the middle of the camp.", C::Vex},
    {"Leave that rocket outside. They'll hear it from a mile. Stay out of the lights.", C::Vex},
};
constexpr Line kDenBriefing[] = {
    {"No fuel came in since the tanker blew. Half the camp is asleep, the other half is "
     "thirsty.",
     C::Ottilie},
    {written::den_2, C::Ottilie},
};
constexpr Line kBonegrinderBriefingNoFuel[] = {
    {"Little bird. You burned my fuel. I'll grind you down myself.", C::Marrow},
    {"No fuel, no riders: he's alone on that thing. Burn all four treads!", C::Ottilie},
    {kBonegrinderTreads, C::Ottilie},
};
constexpr Line kBonegrinderBriefingWithVex[] = {
    {kStoleFromJackals, C::Marrow},
    {written::bonegrinder_vex_2, C::Vex},
    {kBonegrinderTreads, C::Ottilie},
};
constexpr Line kBonegrinderBriefing[] = {
    {kStoleFromJackals, C::Marrow},
    {"The crawler runs on four treads. Burn them all!", C::Ottilie},
    {kBonegrinderTreads, C::Ottilie},
};
constexpr Line kLastBeaconBriefing[] = {
    {"You think fire scares me? I was born in it.", C::Marrow},
    {"Reda! Open the three fuel valves on the deck and get clear!", C::Ottilie},
    {written::last_beacon_3, C::Reda},
};

// Closings.
constexpr Line kCrashSiteClosing[] = {
    {"Smoke on the horizon. A town. Let's see if they like birds.", C::Reda},
};
constexpr Line kLastPumpClosing[] = {
    {"Right. You want off this rock, you'll need the beacons.", C::Ottilie},
    {written::last_pump_done_2, C::Ottilie},
};
constexpr Line kFirstLightClosing[] = {
    {"...Kestrel? ...faint signal... north... keep... lighting...", C::Squadron},
    {written::first_light_done_2, C::Reda},
};
constexpr Line kJackalTailClosing[] = {
    {"Five Jackals toasted. They'll be talking about you in every camp.", C::Dune},
    {written::jackal_tail_done_2, C::Ottilie},
};
constexpr Line kTheGapClosing[] = {
    {"You cleared it! Our crew will drop a cable bridge for the bikes.", C::Ottilie},
};
constexpr Line kSandwallClosing[] = {
    {"Observatory. Somebody lives up there.", C::Reda},
};
constexpr Line kOldSolClosing[] = {
    {"There. The code. The last beacons stand on Jackal ground.", C::Sol},
    {written::old_sol_done_2, C::Sol},
};
constexpr Line kFuelLineClosing[] = {
    {"KABOOM! That was the best thing I ever saw!", C::Pip},
    {written::fuel_line_done_2, C::Ottilie},
};
constexpr Line kVexDuelClosing[] = {
    {"...Fine. You're fast. Faster than me, and nobody is.", C::Vex},
    {written::vex_duel_done_2, C::Vex},
};
constexpr Line kDenClosingWithVex[] = {
    {"Got the key. Now everyone in the desert knows I was here.", C::Reda},
    {written::den_vex_done_2, C::Vex},
};
constexpr Line kDenClosing[] = {
    {"Got the key. Nobody told me how, so I'm calling that talent.", C::Reda},
    {written::den_done_2, C::Ottilie},
};
constexpr Line kBonegrinderClosing[] = {
    {"My crawler! You... come up here and face me!", C::Marrow},
};
constexpr Line kLastBeaconClosing[] = {
    {"Kestrel, we see your line! Beautiful. Coming in to land.", C::Squadron},
    {written::last_beacon_done_2, C::Ottilie},
    {written::last_beacon_done_3, C::Reda},
};

// Endings.
constexpr std::string_view kSquadronSafe =
    "Squadron is down and safe. Kestrel, you lit up a whole continent.";
constexpr Line kEndingWithoutVex[] = {
    {kSquadronSafe, C::Squadron},
    {"No fuel, no warlord. The Jackals scattered into the dunes.", C::Dune},
    {"And the one who never raced me? Somewhere out there, riding alone.", C::Reda},
};
// Named for the fuel the Jackals still have: this is the ending for VexDuel done and FuelLine not
// done.
constexpr Line kEndingVexWithFuel[] = {
    {kSquadronSafe, C::Squadron},
    {"Marrow's gone. The Jackals ride for me now, and we still have fuel.", C::Vex},
    {"Then the roads stay dangerous. Just faster.", C::Ottilie},
    {"Come back for a rematch, bird. I'll be waiting.", C::Vex},
};
constexpr Line kEndingVexNoFuel[] = {
    {kSquadronSafe, C::Squadron},
    {"Next time, I win.", C::Vex},
    {"Next time, try riding in front of me.", C::Reda},
};

// Other tables.
constexpr Line kOttilieTalk[] = {
    {"That engine is gorgeous. Don't let the Jackals see it.", C::Ottilie},
    {"Half throttle gets you nowhere out here. The desert rewards patience.", C::Ottilie},
};
constexpr Line kDuneTalk[] = {
    {"Water's free, fuel isn't. Marrow's Jackals took the pumps.", C::Dune},
    {"Roads are fast, sand is slow. Never forget it.", C::Dune},
};
constexpr Line kPipTalk[] = {
    {"Are you a real pilot? Can you do a flip? Can I touch the flame?", C::Pip},
    {"No, sometimes, and absolutely not.", C::Reda},
};
// Both townsfolk lookups read this table. Each entry refers to one of the arrays above, and
// townsfolk_talk returns the first match, so a second entry for the same cast member would never
// be found by it.
constexpr Talk kTownsfolkTalks[] = {
    {C::Ottilie, kOttilieTalk},
    {C::Dune, kDuneTalk},
    {C::Pip, kPipTalk},
};
constexpr Line kSunbeamAtLens = {"The beam reaches the lens. Come, look through the telescope.",
                                 C::Sol};
constexpr Line kStrandedRider[] = {
    {"Axle snapped two hours ago. I thought the Jackals would find me first.", C::Dune},
    {written::stranded_2, C::Reda},
};

}  // namespace

// The checked way from a number to a mission; an index at or past the end gives no value.
std::optional<Mission> from_index(std::size_t i) {
  if (i >= kMissionCount) return std::nullopt;
  return kMissions[i];
}

// Compares whole keys, case included, so "old-sol" finds OldSol while "Old Sol", its title, finds
// nothing.
std::optional<Mission> from_key(std::string_view key) {
  for (Mission m : kMissions) {
    if (info(m).key == key) return m;
  }
  return std::nullopt;
}

// Follows list order, not the prerequisites, so the result may not be open to the player yet.
// After the last mission the index equals the mission count, and from_index turns that into no
// value.
std::optional<Mission> next(Mission m) { return from_index(index(m) + 1); }

// True when other must be done before m, directly or through a chain. OldSol is after LastPump
// because it needs Sandwall, which needs TheGap, which needs LastPump. A mission is not after
// itself.
bool after(Mission m, Mission other) {
  for (Mission p : info(m).prerequisites) {
    // The recursion ends at CrashSite, which has no prerequisites. It keeps no record of visited
    // missions, so a cycle in the table would recurse without end.
    if (p == other || after(p, other)) return true;
  }
  return false;
}

std::string_view name(Mission m) { return info(m).name; }
std::string_view key(Mission m) { return info(m).key; }
std::string_view title(Mission m) { return info(m).title; }
bool on_foot(Mission m) { return info(m).on_foot; }
float start_reach(Mission m) { return info(m).start_reach; }
std::span<const Mission> prerequisites(Mission m) { return info(m).prerequisites; }

// The value indexes the array unchecked, so c must be one of the declared cast members.
std::string_view name(Cast c) { return kCastNames[static_cast<std::size_t>(c)]; }
std::string_view display_name(Cast c) { return kDisplayNames[static_cast<std::size_t>(c)]; }

// Asks is_done about the two missions that change the dialogue and keeps only the answers. The
// callback isn't stored, so it need only live for this call, and later progress needs a new Route.
Route Route::from_done(common::FunctionRef<bool(Mission)> is_done) {
  Route r;
  r.vex_done = is_done(Mission::VexDuel);
  r.fuel_done = is_done(Mission::FuelLine);
  return r;
}

// The flags matter for DenOfJackals and Bonegrinder alone; the other missions ignore them.
std::span<const Line> briefing(Mission m, bool vex_done, bool fuel_done) {
  switch (m) {
    case M::CrashSite:
      return kCrashSiteBriefing;
    case M::LastPump:
      return kLastPumpBriefing;
    case M::FirstLight:
      return kFirstLightBriefing;
    case M::JackalTail:
      return kJackalTailBriefing;
    case M::TheGap:
      return kTheGapBriefing;
    case M::Sandwall:
      return kSandwallBriefing;
    case M::OldSol:
      return kOldSolBriefing;
    case M::FuelLine:
      return kFuelLineBriefing;
    case M::VexDuel:
      return kVexDuelBriefing;
    case M::DenOfJackals:
      // The explicit span gives both branches a common type, so the two arrays may differ in
      // length.
      return vex_done ? std::span<const Line>(kDenBriefingWithVex) : kDenBriefing;
    case M::Bonegrinder:
      // FuelLine is tested first and wins: with both missions done, the no-fuel briefing plays and
      // Vex's variant is skipped.
      if (fuel_done) return kBonegrinderBriefingNoFuel;
      if (vex_done) return kBonegrinderBriefingWithVex;
      return kBonegrinderBriefing;
    case M::LastBeacon:
      return kLastBeaconBriefing;
  }
  // Reached only by a value that is no listed mission. With no default case in the switch,
  // compilers that warn about unhandled enumerators can point out a newly added mission.
  return {};
}

// Takes no fuel flag because no closing depends on it; only DenOfJackals has two versions.
std::span<const Line> closing(Mission m, bool vex_done) {
  switch (m) {
    case M::CrashSite:
      return kCrashSiteClosing;
    case M::LastPump:
      return kLastPumpClosing;
    case M::FirstLight:
      return kFirstLightClosing;
    case M::JackalTail:
      return kJackalTailClosing;
    case M::TheGap:
      return kTheGapClosing;
    case M::Sandwall:
      return kSandwallClosing;
    case M::OldSol:
      return kOldSolClosing;
    case M::FuelLine:
      return kFuelLineClosing;
    case M::VexDuel:
      return kVexDuelClosing;
    case M::DenOfJackals:
      return vex_done ? std::span<const Line>(kDenClosingWithVex) : kDenClosing;
    case M::Bonegrinder:
      return kBonegrinderClosing;
    case M::LastBeacon:
      return kLastBeaconClosing;
  }
  return {};
}

// Three endings cover four combinations. Without VexDuel the fuel flag is not looked at, so it
// matters only once Vex has been beaten.
std::span<const Line> ending(const Route& route) {
  if (!route.vex_done) return kEndingWithoutVex;
  if (!route.fuel_done) return kEndingVexWithFuel;
  return kEndingVexNoFuel;
}

std::span<const Talk> townsfolk_talks() { return kTownsfolkTalks; }

// Gives an empty span for cast members without small talk, such as Vex, so callers should be ready
// for no lines.
std::span<const Line> townsfolk_talk(Cast c) {
  for (const Talk& t : kTownsfolkTalks) {
    if (t.cast == c) return t.lines;
  }
  return {};
}

// The reference is to a constant with static lifetime, so callers may keep it.
const Line& sunbeam_at_lens() { return kSunbeamAtLens; }

std::span<const Line> stranded_rider() { return kStrandedRider; }

}  // namespace story
