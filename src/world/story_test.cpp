/*
 * Pins the campaign's fixed data to literal values written out here, so a changed word, order or
 * number in the story tables fails a test. The mission and cast tests walk rows in enum order and
 * compare each column, then probe lookups with near misses and the one-past-the-end index. The
 * dialogue tests share one list of tables, built by calling the story functions with chosen flags,
 * and check speakers, opening lines and line format. Later tests check whole lines, which flags
 * select which table, and which missions a route asks about. The tests share no mutable state and
 * can run in any order.
 */
#include "world/story.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace story_test {

namespace {

using story::Cast;
using story::Line;
using story::Mission;
using story::Route;

// Keeps order and repeats, so comparing the result with an expected list also checks how many
// lines there are.
std::vector<Cast> speakers(std::span<const Line> lines) {
  std::vector<Cast> out;
  for (const Line& l : lines) out.push_back(l.speaker);
  return out;
}

TEST(StoryMissions, KeysMatchExactly) {
  // Round trip: each key must lead back to its own mission, which also proves that no two missions
  // share a key.
  for (Mission m : story::kMissions) {
    EXPECT_EQ(story::from_key(story::key(m)), m) << story::name(m);
    EXPECT_EQ(story::from_index(story::index(m)), m);
  }
  // This key is shorter than the mission's name, so it cannot be derived from the name by a rule
  // such as splitting at capitals.
  EXPECT_EQ(story::from_key("vex"), Mission::VexDuel);
  EXPECT_EQ(story::from_key("den-of-jackals"), Mission::DenOfJackals);
  // Near misses: wrong case, a space at either end, a wrong separator, the empty string, and the
  // name or title form used as a key. Lookup must neither trim nor fold case.
  for (const char* bad : {"Crash-site", "CRASH-SITE", " crash-site", "crash-site ", "crash site",
                          "crash_site", "", "VexDuel", "vex-duel", "Vex"}) {
    EXPECT_EQ(story::from_key(bad), std::nullopt) << '"' << bad << '"';
  }
  // The valid indices are 0 to 11, so 12 is the first one that must give nothing.
  EXPECT_EQ(story::from_index(12), std::nullopt);
}

// The rows must stay in story order, because the loop numbers them as it goes. A new mission needs
// its own row, since the loop walks these rows and not the mission list.
TEST(StoryMissions, TableColumns) {
  const struct {
    Mission m;
    const char* name;
    const char* title;
    bool on_foot;
    // In these rows the reach goes with the bike: 20 m for missions begun on foot, 60 m for those
    // begun riding.
    float reach;
  } cases[] = {
      {Mission::CrashSite, "CrashSite", "Crash Site", true, 20},
      {Mission::LastPump, "LastPump", "Last Pump", true, 20},
      {Mission::FirstLight, "FirstLight", "First Light", false, 60},
      {Mission::JackalTail, "JackalTail", "Jackal Tail", false, 60},
      {Mission::TheGap, "TheGap", "The Gap", false, 60},
      {Mission::Sandwall, "Sandwall", "Sandwall", false, 60},
      {Mission::OldSol, "OldSol", "Old Sol", true, 20},
      {Mission::FuelLine, "FuelLine", "Fuel Line", false, 60},
      {Mission::VexDuel, "VexDuel", "Vex", false, 60},
      {Mission::DenOfJackals, "DenOfJackals", "Den of Jackals", true, 20},
      {Mission::Bonegrinder, "Bonegrinder", "Bonegrinder", false, 60},
      {Mission::LastBeacon, "LastBeacon", "Last Beacon", true, 20},
  };
  std::size_t i = 0;
  for (const auto& c : cases) {
    // The counter ties row position to enum value: the first row must have index 0 and the twelfth
    // index 11. Reordering the enumerators fails here.
    EXPECT_EQ(story::index(c.m), i++);
    EXPECT_EQ(story::name(c.m), c.name);
    EXPECT_EQ(story::title(c.m), c.title);
    EXPECT_EQ(story::on_foot(c.m), c.on_foot) << c.name;
    EXPECT_EQ(story::start_reach(c.m), c.reach) << c.name;
  }
}

TEST(StoryMissions, NextEndsAtTheLastBeacon) {
  for (Mission m : story::kMissions) {
    // The last mission is split off because it has no successor, so there is no value to
    // dereference in the other branch.
    if (m == Mission::LastBeacon) {
      EXPECT_EQ(story::next(m), std::nullopt);
    } else {
      EXPECT_EQ(story::index(*story::next(m)), story::index(m) + 1);
    }
  }
}

// Each row asks whether `m` comes after `other`. The false rows matter as much as the true ones: a
// later story index alone does not make a mission a successor, as LastBeacon and FuelLine show.
TEST(StoryMissions, AfterFollowsChainsOfPrerequisites) {
  const struct {
    Mission m, other;
    bool after;
  } cases[] = {
      {Mission::LastBeacon, Mission::CrashSite, true},
      {Mission::LastBeacon, Mission::FuelLine, false},
      {Mission::LastBeacon, Mission::VexDuel, false},
      {Mission::LastBeacon, Mission::FirstLight, true},  // its second prerequisite
      {Mission::LastBeacon, Mission::TheGap, true},      // through Bonegrinder ... Sandwall
      {Mission::Sandwall, Mission::TheGap, true},
      {Mission::FirstLight, Mission::TheGap, false},
      {Mission::VexDuel, Mission::FirstLight, true},
      {Mission::FuelLine, Mission::JackalTail, true},
      {Mission::DenOfJackals, Mission::JackalTail, false},  // the side-mission rule is the save's
      {Mission::LastPump, Mission::CrashSite, true},
      {Mission::CrashSite, Mission::CrashSite, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(story::after(c.m, c.other), c.after)
        << story::name(c.m) << " after " << story::name(c.other);
  }
  // CrashSite has nothing before it, so it is after no mission. No mission may be after itself
  // either, which would happen if the prerequisites formed a cycle.
  for (Mission m : story::kMissions) {
    EXPECT_FALSE(story::after(Mission::CrashSite, m));
    EXPECT_FALSE(story::after(m, m)) << story::name(m);
  }
}

// The text form and the shown name are separate columns. They differ only for Reda, Sol and
// Squadron, so those rows catch a mix-up of the two functions.
TEST(StoryCast, Names) {
  const struct {
    Cast c;
    const char* name;
    const char* display;
  } cases[] = {
      {Cast::Reda, "Reda", "Reda Kestrel"},
      {Cast::Ottilie, "Ottilie", "Ottilie"},
      {Cast::Dune, "Dune", "Dune"},
      {Cast::Pip, "Pip", "Pip"},
      {Cast::Vex, "Vex", "Vex"},
      {Cast::Marrow, "Marrow", "Marrow"},
      {Cast::Sol, "Sol", "Old Sol"},
      {Cast::Jackal, "Jackal", "Jackal"},
      {Cast::Squadron, "Squadron", "Squadron Leader"},
  };
  uint8_t value = 0;
  for (const auto& c : cases) {
    // Pins the numeric values 0 to 8, so a character inserted in the middle of the enum shifts the
    // later ones and fails.
    EXPECT_EQ(static_cast<uint8_t>(c.c), value++);
    EXPECT_EQ(story::name(c.c), c.name);
    EXPECT_EQ(story::display_name(c.c), c.display);
  }
}

// Every narrative table: who speaks, in which order, and the fixed first line.
struct TableCase {
  // A label printed on failure; it tells apart rows that come from the same function with
  // different flags.
  const char* what;
  // A view into the story's own tables; the test case does not own the lines.
  std::span<const Line> lines;
  std::vector<Cast> speakers;
  std::string first;
};

using C = Cast;

// One row for each table that can be selected, so a new briefing, closing or ending added here is
// covered by both the speaker test and the format test. Where flags choose the text, each choice
// has its own row.
std::vector<TableCase> narrative_tables() {
  using M = Mission;
  // Both flags default to false, so a row that passes only the mission gets the briefing for a
  // player who has done neither side mission.
  const auto b = [](M m, bool vex = false, bool fuel = false) {
    return story::briefing(m, vex, fuel);
  };
  const auto d = [](M m, bool vex = false) { return story::closing(m, vex); };
  // Renown is held at false here; its lack of effect on the ending is checked in a test of its
  // own.
  const auto e = [](bool vex, bool fuel) { return story::ending(Route{vex, fuel, false}); };
  return {
      {"briefing CrashSite",
       b(M::CrashSite),
       {C::Reda, C::Reda, C::Reda},
       "Kestrel to Squadron. Anyone? ...Nothing but static and sand."},
      {"briefing LastPump",
       b(M::LastPump),
       {C::Ottilie, C::Ottilie, C::Ottilie},
       "You rode in on THAT? With a starship engine bolted to it?"},
      {"briefing FirstLight",
       b(M::FirstLight),
       {C::Ottilie, C::Ottilie, C::Reda, C::Ottilie},
       "The old highways have beacon pyres. Light them and your friends upstairs see a line."},
      {"briefing JackalTail",
       b(M::JackalTail),
       {C::Dune, C::Reda, C::Dune},
       "Jackal riders on the East Highway. They saw your flame last night."},
      {"briefing TheGap",
       b(M::TheGap),
       {C::Ottilie, C::Ottilie, C::Reda},
       "The West Highway breaks at the Gap. The bridge fell a century ago."},
      {"briefing Sandwall",
       b(M::Sandwall),
       {C::Reda, C::Ottilie},
       "Made it. Wait. What is that brown wall behind me?"},
      {"briefing OldSol",
       b(M::OldSol),
       {C::Sol, C::Sol, C::Sol},
       "A bird on a burning bike. The stars do send strange mail."},
      {"briefing FuelLine",
       b(M::FuelLine),
       {C::Pip, C::Ottilie, C::Ottilie},
       "Big Jackal tanker on the South Highway! It carries all their fuel!"},
      {"briefing VexDuel",
       b(M::VexDuel),
       {C::Vex, C::Vex, C::Reda, C::Vex},
       "So you're the bird. Marrow wants your engine. I want a race."},
      {"briefing Den with Vex",
       b(M::DenOfJackals, true, false),
       {C::Vex, C::Vex},
       "The key's in Marrow's den, in the middle of the camp."},
      {"briefing Den",
       b(M::DenOfJackals, false, true),
       {C::Ottilie, C::Ottilie},
       "No fuel came in since the tanker blew. Half the camp is asleep, the other half is "
       "thirsty."},
      {"briefing Bonegrinder fuel",
       b(M::Bonegrinder, false, true),
       {C::Marrow, C::Ottilie, C::Ottilie},
       "Little bird. You burned my fuel. I'll grind you down myself."},
      {"briefing Bonegrinder vex",
       b(M::Bonegrinder, true, false),
       {C::Marrow, C::Vex, C::Ottilie},
       "Little bird. You stole from the Jackals. Bonegrinder will grind you down."},
      {"briefing Bonegrinder",
       b(M::Bonegrinder),
       {C::Marrow, C::Ottilie, C::Ottilie},
       "Little bird. You stole from the Jackals. Bonegrinder will grind you down."},
      {"briefing LastBeacon",
       b(M::LastBeacon),
       {C::Marrow, C::Ottilie, C::Reda},
       "You think fire scares me? I was born in it."},
      {"closing CrashSite",
       d(M::CrashSite),
       {C::Reda},
       "Smoke on the horizon. A town. Let's see if they like birds."},
      {"closing LastPump",
       d(M::LastPump),
       {C::Ottilie, C::Ottilie},
       "Right. You want off this rock, you'll need the beacons."},
      {"closing FirstLight",
       d(M::FirstLight),
       {C::Squadron, C::Reda},
       "...Kestrel? ...faint signal... north... keep... lighting..."},
      {"closing JackalTail",
       d(M::JackalTail),
       {C::Dune, C::Ottilie},
       "Five Jackals toasted. They'll be talking about you in every camp."},
      {"closing TheGap",
       d(M::TheGap),
       {C::Ottilie},
       "You cleared it! Our crew will drop a cable bridge for the bikes."},
      {"closing Sandwall", d(M::Sandwall), {C::Reda}, "Observatory. Somebody lives up there."},
      {"closing OldSol",
       d(M::OldSol),
       {C::Sol, C::Sol},
       "There. The code. The last beacons stand on Jackal ground."},
      {"closing FuelLine",
       d(M::FuelLine),
       {C::Pip, C::Ottilie},
       "KABOOM! That was the best thing I ever saw!"},
      {"closing VexDuel",
       d(M::VexDuel),
       {C::Vex, C::Vex},
       "...Fine. You're fast. Faster than me, and nobody is."},
      {"closing Den with Vex",
       d(M::DenOfJackals, true),
       {C::Reda, C::Vex},
       "Got the key. Now everyone in the desert knows I was here."},
      {"closing Den",
       d(M::DenOfJackals, false),
       {C::Reda, C::Ottilie},
       "Got the key. Nobody told me how, so I'm calling that talent."},
      {"closing Bonegrinder",
       d(M::Bonegrinder),
       {C::Marrow},
       "My crawler! You... come up here and face me!"},
      {"closing LastBeacon",
       d(M::LastBeacon),
       {C::Squadron, C::Ottilie, C::Reda},
       "Kestrel, we see your line! Beautiful. Coming in to land."},
      {"ending without Vex",
       e(false, false),
       {C::Squadron, C::Dune, C::Reda},
       "Squadron is down and safe. Kestrel, you lit up a whole continent."},
      {"ending without Vex, fuel done",
       e(false, true),
       {C::Squadron, C::Dune, C::Reda},
       "Squadron is down and safe. Kestrel, you lit up a whole continent."},
      {"ending Vex, fuel left",
       e(true, false),
       {C::Squadron, C::Vex, C::Ottilie, C::Vex},
       "Squadron is down and safe. Kestrel, you lit up a whole continent."},
      {"ending Vex and fuel",
       e(true, true),
       {C::Squadron, C::Vex, C::Reda},
       "Squadron is down and safe. Kestrel, you lit up a whole continent."},
      {"stranded rider",
       story::stranded_rider(),
       {C::Dune, C::Reda},
       "Axle snapped two hours ago. I thought the Jackals would find me first."},
  };
}

TEST(StoryLines, SpeakersOrderAndFirstLines) {
  for (const TableCase& c : narrative_tables()) {
    // Compares whole lists, so a missing, extra or swapped line fails even when the opening text
    // is right.
    EXPECT_EQ(speakers(c.lines), c.speakers) << c.what;
    // This must stop the test, not just record a failure, because the next check reads element 0
    // and an empty span has none.
    ASSERT_FALSE(c.lines.empty()) << c.what;
    EXPECT_EQ(c.lines[0].text, c.first) << c.what;
  }
}

TEST(StoryLines, EveryLineIsAShortRadioLine) {
  for (const TableCase& c : narrative_tables()) {
    for (const Line& l : c.lines) {
      EXPECT_FALSE(l.text.empty()) << c.what;
      // The limit counts bytes, and exactly 100 still passes. A character outside ASCII takes more
      // than one byte in UTF-8 and uses up the limit faster.
      EXPECT_LE(l.text.size(), 100u) << c.what << ": " << l.text;
      EXPECT_EQ(l.text.find('\n'), std::string_view::npos) << c.what;
      // A trailing space would not be seen in the game text, so it is looked for here.
      EXPECT_NE(l.text.back(), ' ') << c.what;
    }
  }
}

// These lines tell the player how a mission works, such as the speed for the ramp or the number of
// treads, so their full text is fixed. Rewording one means changing it here as well.
TEST(StoryLines, RuleLinesAreQuotedWhole) {
  using M = Mission;
  const struct {
    std::span<const Line> lines;
    // Zero-based position within the briefing: 1 is the second line spoken.
    std::size_t at;
    const char* text;
  } cases[] = {
      {story::briefing(M::FirstLight, false, false), 1,
       "Four pyres up the North Highway. Your exhaust is hotter than any torch."},
      {story::briefing(M::FirstLight, false, false), 3,
       "Close enough to scorch them. And be back before sundown."},
      {story::briefing(M::JackalTail, false, false), 2,
       "Then stay in FRONT, flyboy. Burn five and they'll think twice."},
      {story::briefing(M::TheGap, false, false), 1,
       "There's a ramp on our side. Hit it above one-fifty and you'll fly."},
      {story::briefing(M::Sandwall, false, false), 1,
       "Sandwall! It eats bikes. Ride west, to the observatory. Don't stop!"},
      {story::briefing(M::OldSol, false, false), 2,
       "Three mirrors. Each must hand the sunbeam to the next. Turn them."},
      {story::briefing(M::FuelLine, false, false), 1,
       "Overtake it. Your flame burns what is behind you, so stay just ahead and let it drive into "
       "the fire."},
      {story::briefing(M::FuelLine, false, false), 2,
       "Burn it before the depot at the road's end. Its escorts shoot, keep moving."},
      {story::briefing(M::VexDuel, false, false), 1,
       "One lap of the Ring. Win, and I tell you where the beacon key is."},
      {story::briefing(M::DenOfJackals, true, false), 1,
       "Leave that rocket outside. They'll hear it from a mile. Stay out of the lights."},
      {story::briefing(M::Bonegrinder, false, false), 1,
       "The crawler runs on four treads. Burn them all!"},
      {story::briefing(M::Bonegrinder, false, true), 1,
       "No fuel, no riders: he's alone on that thing. Burn all four treads!"},
      {story::briefing(M::LastBeacon, false, false), 1,
       "Reda! Open the three fuel valves on the deck and get clear!"},
  };
  for (const auto& c : cases) {
    // Checked before indexing, because a span does not check its bounds. A briefing that has
    // become too short ends the test here.
    ASSERT_LT(c.at, c.lines.size());
    EXPECT_EQ(c.lines[c.at].text, c.text);
  }
  // All four flag combinations must end in the same third line, although the lines before it vary.
  for (bool vex : {false, true}) {
    for (bool fuel : {false, true}) {
      EXPECT_EQ(story::briefing(M::Bonegrinder, vex, fuel)[2].text,
                "Ride ahead of each tread, slow and steady. Mind the mines it drops.");
    }
  }
  // Compares text and speaker together. The parentheses around the expected value are needed
  // because the preprocessor would otherwise split the macro argument at the comma inside the
  // braces.
  EXPECT_EQ(story::sunbeam_at_lens(),
            (Line{"The beam reaches the lens. Come, look through the telescope.", Cast::Sol}));
}

TEST(StoryLines, BriefingChoices) {
  using M = Mission;
  // Den of Jackals: Vex's briefing exactly when her duel is done; the fuel line is no matter.
  EXPECT_EQ(story::briefing(M::DenOfJackals, false, true)[0].speaker, Cast::Ottilie);
  // With the row above, shows that the fuel flag changes nothing while the duel is not done.
  EXPECT_EQ(story::briefing(M::DenOfJackals, false, false)[0].speaker, Cast::Ottilie);
  EXPECT_EQ(story::briefing(M::DenOfJackals, true, true)[0].speaker, Cast::Vex);
  // Bonegrinder: fuel_done wins over vex_done.
  const std::span<const Line> burned = story::briefing(M::Bonegrinder, false, true);
  // With both side missions done, the second line must equal the one from the fuel-only briefing.
  // If the duel were tested first, Vex would be speaking here, as in the next check.
  EXPECT_EQ(story::briefing(M::Bonegrinder, true, true)[1], burned[1]);
  EXPECT_EQ(story::briefing(M::Bonegrinder, true, false)[1].speaker, Cast::Vex);
  // Missions with one briefing ignore the options.
  for (Mission m : story::kMissions) {
    // These two missions choose by flag and are covered above, so they are left out of the check
    // that flags have no effect.
    if (m == M::DenOfJackals || m == M::Bonegrinder) continue;
    for (bool vex : {false, true}) {
      for (bool fuel : {false, true}) {
        // Comparing data pointers asks for the very same table, which is stricter than equal text:
        // a second copy of the lines would fail.
        EXPECT_EQ(story::briefing(m, vex, fuel).data(), story::briefing(m, false, false).data());
      }
      // Outside the inner loop because a closing takes no fuel flag.
      EXPECT_EQ(story::closing(m, vex).data(), story::closing(m, false).data());
    }
  }
}

TEST(StoryLines, EndingsByRoute) {
  // Renown never chooses the text.
  for (bool renowned : {false, true}) {
    // The braces fill vex_done, fuel_done and renowned in that order.
    EXPECT_EQ(story::ending({false, false, renowned}).size(), 3u);
    // Without the duel, finishing the fuel line must give the same table, not just an equal one.
    EXPECT_EQ(story::ending({false, true, renowned}).data(),
              story::ending({false, false, false}).data());
    // The only ending with a fourth line: the duel is done and the fuel line is not.
    EXPECT_EQ(story::ending({true, false, renowned}).size(), 4u);
    // With both done, Vex's line is the second of the ending.
    EXPECT_EQ(story::ending({true, true, renowned})[1].text, "Next time, I win.");
  }
}

TEST(StoryLines, TownsfolkTalks) {
  const std::span<const story::Talk> talks = story::townsfolk_talks();
  // Stops the test unless there are exactly three entries, since the next checks index them
  // directly.
  ASSERT_EQ(talks.size(), 3u);
  EXPECT_EQ(talks[0].cast, Cast::Ottilie);
  EXPECT_EQ(talks[1].cast, Cast::Dune);
  EXPECT_EQ(talks[2].cast, Cast::Pip);
  // The talks of all three townsfolk joined in order. The last line is spoken by Reda, so a talk
  // may hold a speaker other than the person addressed.
  const std::vector<Line> all = {
      {"That engine is gorgeous. Don't let the Jackals see it.", Cast::Ottilie},
      {"Half throttle gets you nowhere out here. The desert rewards patience.", Cast::Ottilie},
      {"Water's free, fuel isn't. Marrow's Jackals took the pumps.", Cast::Dune},
      {"Roads are fast, sand is slow. Never forget it.", Cast::Dune},
      {"Are you a real pilot? Can you do a flip? Can I touch the flame?", Cast::Pip},
      {"No, sometimes, and absolutely not.", Cast::Reda},
  };
  std::vector<Line> spoken;
  // Fetches by person rather than by position, so the lookup is tested apart from the list order
  // checked above.
  for (Cast c : {Cast::Ottilie, Cast::Dune, Cast::Pip}) {
    for (const Line& l : story::townsfolk_talk(c)) spoken.push_back(l);
  }
  EXPECT_EQ(spoken, all);
  EXPECT_TRUE(story::townsfolk_talk(Cast::Vex).empty());
  // Reda has a line inside the talks but is not a townsperson, so looking her up must still give
  // nothing.
  EXPECT_TRUE(story::townsfolk_talk(Cast::Reda).empty());
}

TEST(StoryRoute, FromDoneAsksForTheTwoSideMissions) {
  // Records the missions asked about. A set ignores order and repeats, so from_done may ask in
  // either order.
  std::set<Mission> asked;
  const Route r = Route::from_done([&](Mission m) {
    asked.insert(m);
    // Answering yes to one mission only shows that the two flags are not swapped: only fuel_done
    // may become true.
    return m == Mission::FuelLine;
  });
  EXPECT_EQ(r, (Route{false, true, false}));
  EXPECT_EQ(asked, (std::set<Mission>{Mission::FuelLine, Mission::VexDuel}));
  // Even when every mission counts as done, renowned stays false, because from_done does not work
  // it out.
  EXPECT_EQ(Route::from_done([](Mission) { return true; }), (Route{true, true, false}));
}

}  // namespace

}  // namespace story_test
