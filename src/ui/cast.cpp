/*
 * Answers lookups about characters and story missions from constant tables indexed by enum value.
 * Values outside a table fall back to its first entry, while names and titles come from the story
 * module.
 */
#include "ui/cast.h"

#include "ui/theme.h"

namespace ui::cast {

namespace {

using theme::rgb;

// Row order must match the values of story::Cast, because index uses the value as the position.
constexpr std::array<Look, 9> kLooks{{
    {"reda", rgb(60, 200, 255), 1.7f},
    {"ottilie", rgb(255, 156, 58), 1.55f},
    {"dune", rgb(200, 168, 108), 1.9f},
    {"pip", rgb(140, 224, 106), 1.3f},
    {"vex", rgb(232, 72, 200), 1.7f},
    {"marrow", rgb(240, 52, 60), 2.6f},
    {"sol", rgb(255, 224, 122), 1.6f},
    {"jackal", rgb(176, 64, 48), 1.7f},
    {"squadron", rgb(200, 240, 255), 1.7f},
}};

// Repeats the keys of kLooks in the same order; a change to one table has to be made in the other.
constexpr std::array<std::string_view, 9> kKeys{"reda", "ottilie", "dune", "pip", "vex",
                                                "marrow", "sol", "jackal", "squadron"};

std::size_t index(story::Cast who) {
  const auto i = static_cast<std::size_t>(who);
  return i < kLooks.size() ? i : 0;
}

}  // namespace

const Look& look(story::Cast who) { return kLooks[index(who)]; }
// The value goes through index first, so an out-of-range one shows the first character's name,
// matching what look returns for it.
std::string_view display_name(story::Cast who) { return story::display_name(static_cast<story::Cast>(index(who))); }
const std::array<std::string_view, 9>& portrait_keys() { return kKeys; }

}  // namespace ui::cast

namespace ui::chapters {

namespace {

struct Chapter {
  std::string_view kind;
  std::string_view briefing;
};

// Rows are found by the numeric value of story::Mission, so reordering either side pairs missions
// with the wrong text.
constexpr std::array<Chapter, 12> kChapters{{
    {"Prologue", "Salvage the engine and ride to Last Pump"},
    {"On Foot", "Meet the people of Last Pump"},
    {"Beacon Run", "Light the pyres on the North Highway"},
    {"Pursuit", "Ride the East Highway"},
    {"Stunt", "Jump the Gap on the West Highway"},
    {"Escape", "Outrun the Sandwall"},
    {"Puzzle", "Find the code in the observatory"},
    {"Heist", "Stop the Jackal fuel tanker"},
    {"Duel Race", "Race Vex on the Ring Road"},
    {"Stealth", "Steal the beacon key"},
    {"Boss", "Bring down the crawler"},
    {"Finale", "Light the last beacon"},
}};

const Chapter& chapter(story::Mission m) {
  const auto i = static_cast<std::size_t>(m);
  return kChapters[i < kChapters.size() ? i : 0];
}

}  // namespace

// Passes the mission on unchanged; the fallback to the first row covers only kind and briefing.
std::string_view title(story::Mission m) { return story::title(m); }
std::string_view kind(story::Mission m) { return chapter(m).kind; }
std::string_view briefing(story::Mission m) { return chapter(m).briefing; }

}  // namespace ui::chapters
