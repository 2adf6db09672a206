/*
 * Checks app::Save from its text form up to the files on disk: parsing, writing, the data folder,
 * the story's progress rules, and loading and storing. The parsing and progress tests work in
 * memory, mostly from tables, and often compare whole Save values so that a field changed by
 * accident also shows. The file tests work in a fresh scratch folder and look at both the bytes
 * and the folder's listing, which reveals leftover temporaries and backups. Renames are passed in
 * as a function, so a test can make one fail, and warnings go to a string stream so that their
 * text can be compared. A few tests change process-wide state, namely environment variables, the
 * file size limit and a signal handler, and put it back after use.
 */
#include "app/save.h"
#include "common/test_dir.h"
#include "common/test_guard.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <limits>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "common/test_temporaries.h"

namespace app {
// Failure messages show a Save as its file text.
void PrintTo(const Save& s, std::ostream* os) { *os << "\n" << s.to_text(); }
}  // namespace app

namespace save_test {

namespace {

namespace fs = std::filesystem;
using app::BestTime;
using app::Save;
using story::Mission;
namespace storage = app::save::storage;

constexpr float kInf = std::numeric_limits<float>::infinity();
// NaN is unequal to itself, so a Save that holds one cannot be compared with EXPECT_EQ; the tests
// ask std::isnan instead.
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// ---------------------------------------------------------------------------------------
// Reading the text

struct ParseCase {
  // Shown when the case fails, since the text itself may hold bytes that do not print.
  const char* what;
  std::string text;
  std::function<void(Save&)> expect;  // the change from the defaults
};

// Each case starts from a default Save, applies its one change and compares all fields, so a line
// that is rejected must also leave the other settings alone.
TEST(SaveParse, Table) {
  const auto same = [](Save&) {};
  const std::vector<ParseCase> cases = {
      {"empty file", "", same},
      {"blank lines", "\n\n   \n\t\r\n \x0b\x0c\n", same},
      {"one word lines", "completed\nmaster\nrider\ndone\nbest\n", same},
      {"unknown and miscased keys", "Completed 3\nMASTER 0.1\nvolume 0.2\nFullscreen true\n", same},
      {"completed", "completed 7\n", [](Save& s) { s.completed = 7; }},
      {"byte-order mark", "\xef\xbb\xbf" "completed 5\nmaster 0.5\r\nrider sol\n",
       [](Save& s) {
         // The mark stands directly before the key: were it not dropped, the first word would be
         // an unknown key and completed would stay 0. The carriage return after 0.5 counts as
         // white space.
         s.completed = 5;
         s.master = 0.5f;
         s.rider = "sol";
       }},
      {"byte-order mark only at the start", "rider sol\n\xef\xbb\xbf" "completed 5\n",
       [](Save& s) { s.rider = "sol"; }},
      {"second byte-order mark", "\xef\xbb\xbf\xef\xbb\xbf" "completed 5\n", same},
      {"completed capped", "completed 99\n", [](Save& s) { s.completed = 12; }},
      {"completed plus", "completed +5\n", [](Save& s) { s.completed = 5; }},
      {"completed minus", "completed 3\ncompleted -1\n", [](Save& s) { s.completed = 0; }},
      {"completed word", "completed 3\ncompleted three\n", [](Save& s) { s.completed = 0; }},
      {"completed overflow", "completed 18446744073709551616\n", [](Save& s) { s.completed = 0; }},
      {"completed huge but in range", "completed 18446744073709551615\n",
       [](Save& s) { s.completed = 12; }},
      {"completed plus alone", "completed 2\ncompleted +\n", [](Save& s) { s.completed = 0; }},
      {"completed double plus", "completed ++5\n", [](Save& s) { s.completed = 0; }},
      {"completed decimal", "completed 5.0\n", [](Save& s) { s.completed = 0; }},
      {"later lines win", "completed 3\nrider a\ncompleted 4\nrider b\n",
       [](Save& s) {
         // For a key with a single value the last line counts, unlike done and best, whose lines
         // add up.
         s.completed = 4;
         s.rider = "b";
       }},
      {"master word keeps the value", "master 0.5\nmaster loud\n",
       [](Save& s) { s.master = 0.5f; }},
      {"master word keeps the default", "master loud\n", same},
      {"music exponent", "music 1e-1\n", [](Save& s) { s.music = 0.1f; }},
      {"float forms", "master +0.25\nmusic .5\neffects 0.\n",
       [](Save& s) {
         // A leading plus, a missing whole part and a missing fraction are all accepted.
         s.master = 0.25f;
         s.music = 0.5f;
         s.effects = 0.0f;
       }},
      {"float junk keeps the value", "master 0x1p-1\nmusic 1e\neffects nan(1)\n", same},
      {"float trailing junk", "master 0.5f\nmusic 1,5\n", same},
      // Volumes are clamped into 0..1 as they are read; NaN gives the default.
      {"master too loud", "master 5\n", [](Save& s) { s.master = 1.0f; }},
      {"music negative", "music -2\n", [](Save& s) { s.music = 0.0f; }},
      {"infinite volumes", "master inf\nmusic -inf\neffects Infinity\n",
       [](Save& s) {
         // An infinity is clamped like any other value out of range, while NaN has no nearest end
         // and so falls back to the default.
         s.master = 1.0f;
         s.music = 0.0f;
         s.effects = 1.0f;
       }},
      {"NaN volumes", "master 0.1\nmaster NaN\nmusic nan\neffects -NaN\n", same},
      {"beyond f32", "master 1e50\nmusic -1e50\neffects 1e-50\n",
       [](Save& s) {
         // 1e50 is past the largest float, about 3.4e38, yet still counts as a number: master ends
         // at 1 and does not keep its default 0.8. 1e-50 is too small for a float and ends at 0.
         s.master = 1.0f;
         s.music = 0.0f;
         s.effects = 0.0f;
       }},
      {"beyond f32 far", "master 1e999999999999\nmusic 0.00000e999999999999\n",
       [](Save& s) {
         // A zero stays zero whatever its exponent, so music must not be taken for an overflow and
         // end at 1.
         s.master = 1.0f;
         s.music = 0.0f;
       }},
      {"fullscreen true", "fullscreen true\n", [](Save& s) { s.fullscreen = true; }},
      {"fullscreen True", "fullscreen True\n", same},
      {"fullscreen yes", "fullscreen yes\n", same},
      {"fullscreen 1", "fullscreen 1\n", same},
      {"fullscreen reset", "fullscreen true\nfullscreen no\n", same},
      {"camera inversion", "invert_camera_x true\ninvert_camera_y true\n",
       [](Save& s) {
         s.invert_camera_x = true;
         s.invert_camera_y = true;
       }},
      {"rider", "rider vex\n", [](Save& s) { s.rider = "vex"; }},
      {"rider first word", "rider night owl\n", [](Save& s) { s.rider = "night"; }},
      {"rider UTF-8", "rider \xc3\x98rn\n", [](Save& s) { s.rider = "\xc3\x98rn"; }},
      {"done repeats and junk", "done crash-site crash-site nowhere last-pump\n",
       [](Save& s) {
         // Each word is judged on its own: the repeat and the unknown key are skipped, and
         // last-pump after them is still read.
         s.done = {Mission::CrashSite, Mission::LastPump};
       }},
      {"done lines add up", "done vex\ndone the-gap vex\ndone Vex\n",
       [](Save& s) {
         // The list carries on across lines without repeats, so vex keeps its first place. Keys
         // are case-sensitive, which is why Vex adds nothing.
         s.done = {Mission::VexDuel, Mission::TheGap};
       }},
      {"done only junk", "done nothing here\n", same},
      {"renown", "renown 7\n", [](Save& s) { s.renown = 7; }},
      {"renown plus", "renown +3\n", [](Save& s) { s.renown = 3; }},
      {"renown max", "renown 4294967295\n", [](Save& s) { s.renown = 4294967295u; }},
      {"renown overflow", "renown 4294967296\n", same},
      {"renown minus", "renown 5\nrenown -1\n", same},
      {"best", "best trial-north-3 41.5\n",
       [](Save& s) {
         s.best = {{"trial-north-3", 41.5f}};
       }},
      {"best without time", "best trial-north-3\n", same},
      {"best bad time", "best trial-north-3 fast\nbest trial-x 12s\n", same},
      {"best extra words", "best a 2 b\n",
       [](Save& s) {
         // Words after the time are ignored, whereas a time with junk attached, such as 12s above,
         // drops the line.
         s.best = {{"a", 2.0f}};
       }},
      {"best repeated key", "best a 3\nbest a 2\n",
       [](Save& s) {
         // Repeated keys are both kept in file order. The progress rules then use the first one,
         // even when a later one is faster.
         s.best = {{"a", 3.0f}, {"a", 2.0f}};
       }},
      {"best times are not clamped", "best a 1e3\nbest b -inf\n",
       [](Save& s) {
         s.best = {{"a", 1000.0f}, {"b", -kInf}};
       }},
      {"CRLF and no final line feed", "completed 3\r\nrider vex\r\nrenown 2",
       [](Save& s) {
         // The last line counts although no line feed ends it.
         s.completed = 3;
         s.rider = "vex";
         s.renown = 2;
       }},
      {"loose white space", "   master \t  0.25   \n", [](Save& s) { s.master = 0.25f; }},
      {"Unicode white space",
       "rider\xc2\xa0vex\ncompleted\xe3\x80\x80"
       "3\nrenown\xe2\x80\x83"
       "9\n",
       [](Save& s) {
         // U+00A0, U+3000 and U+2003 separate words just as a space does. The literals are split
         // before the digits because a hex escape takes in every hex digit that follows it.
         s.rider = "vex";
         s.completed = 3;
         s.renown = 9;
       }},
      {"no-break joiner is no space",
       "rider a\xe2\x81\xa0"
       "b\n",
       [](Save& s) {
         // U+2060 is not white space, so it stays inside the word. The literal is split because b
         // is a hex digit too.
         s.rider =
             "a\xe2\x81\xa0"
             "b";
       }},
  };
  for (const ParseCase& c : cases) {
    Save expected;
    c.expect(expected);
    EXPECT_EQ(Save::parse(c.text), expected) << c.what;
  }
}

TEST(SaveParse, NegativeZeroVolumeStaysZero) {
  const Save s = Save::parse("master -0\n");
  // Negative zero compares equal to zero, so either sign passes here; the default 0.8 would not.
  EXPECT_EQ(s.master, 0.0f);
}

// ---------------------------------------------------------------------------------------
// Writing the text

TEST(SaveText, Defaults) {
  EXPECT_EQ(Save::defaults(), Save{});
  // There are no done, renown and best lines, since these are left out while they have nothing to
  // tell; the test of every field shows them written.
  EXPECT_EQ(Save::defaults().to_text(),
            "completed 0\n"
            "master 0.8\n"
            "music 0.7\n"
            "effects 0.9\n"
            "fullscreen false\n"
            "invert_camera_x false\n"
            "invert_camera_y false\n"
            "rider reda\n");
}

// A Save whose fields all differ from their defaults, so that a field lost on the way out or in
// shows. The values are awkward on purpose: a third needs eight digits to read back as the same
// float, 1e-5 is often printed with an exponent, and the repeated trial key must survive as two
// entries.
Save every_field_set() {
  Save s;
  s.done = {Mission::TheGap, Mission::VexDuel, Mission::CrashSite};
  s.rider = "\xc3\x98rn-2";
  s.best = {{"trial-north-3", 41.25f}, {"trial-link7-0", 0.1f}, {"trial-north-3", 1e-5f}};
  s.completed = 2;
  s.master = 1.0f;
  s.music = 0.0f;
  s.effects = 1.0f / 3.0f;
  s.renown = 4294967295u;
  s.fullscreen = true;
  s.invert_camera_x = true;
  s.invert_camera_y = true;
  return s;
}

TEST(SaveText, EveryField) {
  // Fixes the order of the lines as well as the number format: just enough digits to read back the
  // same float, and no exponent, so 1e-5 is written as 0.00001.
  EXPECT_EQ(every_field_set().to_text(),
            "completed 2\n"
            "master 1\n"
            "music 0\n"
            "effects 0.33333334\n"
            "fullscreen true\n"
            "invert_camera_x true\n"
            "invert_camera_y true\n"
            "rider \xc3\x98rn-2\n"
            "done the-gap vex crash-site\n"
            "renown 4294967295\n"
            "best trial-north-3 41.25\n"
            "best trial-link7-0 0.1\n"
            "best trial-north-3 0.00001\n");
}

TEST(SaveText, RoundTrip) {
  EXPECT_EQ(Save::parse(Save::defaults().to_text()), Save::defaults());
  EXPECT_EQ(Save::parse(every_field_set().to_text()), every_field_set());
  // Every mission key, and each flag alone.
  Save all;
  for (Mission m : story::kMissions) all.done.push_back(m);
  all.completed = 12;
  EXPECT_EQ(Save::parse(all.to_text()), all);
  // With all three flags true, two keys mixed up between writer and reader would go unnoticed;
  // setting one at a time shows it.
  for (int flag = 0; flag < 3; ++flag) {
    Save s;
    (flag == 0 ? s.fullscreen : flag == 1 ? s.invert_camera_x : s.invert_camera_y) = true;
    EXPECT_EQ(Save::parse(s.to_text()), s) << flag;
  }
}

TEST(SaveText, TimesRoundTripInPlainDecimals) {
  // Covers both zeros, the largest float, the smallest normal and subnormal ones, and 16777217,
  // which no float can hold: the literal is already rounded to 16777216 before the test begins.
  const float values[] = {0.0f,  -0.0f,       1.0f,          0.1f,   123456.79f,
                          1e-5f, 1.5e16f,     3.4028235e38f, 1e-45f, 1.17549435e-38f,
                          -2.5f, 16777217.0f, kInf,          -kInf};
  for (float v : values) {
    Save s;
    s.best = {{"t", v}};
    const std::string text = s.to_text();
    // The search starts 7 characters after the start of "best t ", at the number itself, so the
    // letter e in the keys does not count and any e found would be an exponent.
    EXPECT_EQ(text.find('e', text.find("best t ") + 7), std::string::npos) << text;
    const Save back = Save::parse(text);
    ASSERT_EQ(back.best.size(), 1u) << text;
    // The sign needs its own check because -0 and 0 compare equal.
    EXPECT_EQ(std::signbit(back.best[0].seconds), std::signbit(v)) << text;
    EXPECT_EQ(back.best[0].seconds, v) << text;
  }
  Save nan;
  nan.best = {{"t", kNaN}};
  // A NaN time is written and read back as it is; only the volumes replace it with a default.
  EXPECT_NE(nan.to_text().find("best t NaN\n"), std::string::npos);
  EXPECT_TRUE(std::isnan(Save::parse(nan.to_text()).best.at(0).seconds));
}

TEST(SaveText, EmptyRiderReadsBackAsTheDefault) {
  Save s;
  s.rider = "";
  const std::string text = s.to_text();
  // The line is then a key without a value, which the parser skips, so an empty rider is the one
  // value here that does not survive a round trip.
  EXPECT_NE(text.find("\nrider \n"), std::string::npos);
  EXPECT_EQ(Save::parse(text).rider, "reda");
}

// ---------------------------------------------------------------------------------------
// The data folder

TEST(SavePath, DataFolderFromTheEnvironment) {
  const struct {
    const char* xdg;
    const char* home;
    fs::path folder;
  } cases[] = {
      {"/data", "/home/r", "/data/dovr-racing"},
      {"", "/home/r", "dovr-racing"},  // set but empty still counts
      {nullptr, "/home/r", "/home/r/.local/share/dovr-racing"},
      {nullptr, "", ".local/share/dovr-racing"},
      {nullptr, nullptr, "./dovr-racing"},
  };
  for (const auto& c : cases) {
    // Paths are compared part by part, so "./dovr-racing" and "dovr-racing" differ. That is how
    // the table tells an unset variable, which gives the current folder, from one that is set but
    // empty.
    EXPECT_EQ(app::save::data_folder_from(c.xdg, c.home), c.folder)
        << (c.xdg ? c.xdg : "(unset)") << " " << (c.home ? c.home : "(unset)");
  }
}

// Sets or clears the two variables for one test and puts them back after it.
class Environment : public testing::Test {
 protected:
  void SetUp() override {
    for (const char* name : {"XDG_DATA_HOME", "HOME"}) {
      const char* v = std::getenv(name);
      // The value is copied into a string because the pointer from getenv may not outlive the next
      // setenv or unsetenv.
      saved_.push_back({name, v ? std::optional<std::string>(v) : std::nullopt});
    }
  }
  // Runs even when an assertion ends the test early, so later tests in this process see the
  // variables as they were.
  void TearDown() override {
    for (const auto& [name, value] : saved_) {
      if (value) {
        setenv(name.c_str(), value->c_str(), 1);
      } else {
        // Setting an empty value instead would not restore the old state, since a set but empty
        // XDG_DATA_HOME still counts.
        unsetenv(name.c_str());
      }
    }
  }
  // An empty optional marks a variable that was not set.
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

// Takes the variables away one by one to walk through the fallbacks. The variables must be looked
// up on each call, as one process expects three different answers here.
TEST_F(Environment, SavePathFollowsTheVariables) {
  setenv("XDG_DATA_HOME", "/xdg", 1);
  setenv("HOME", "/home/r", 1);
  EXPECT_EQ(Save::path(), fs::path("/xdg/dovr-racing/save.txt"));
  unsetenv("XDG_DATA_HOME");
  EXPECT_EQ(Save::path(), fs::path("/home/r/.local/share/dovr-racing/save.txt"));
  unsetenv("HOME");
  EXPECT_EQ(Save::path(), fs::path("./dovr-racing/save.txt"));
  EXPECT_EQ(app::save::data_folder(), fs::path("./dovr-racing"));
}

// ---------------------------------------------------------------------------------------
// Progress rules

Save with(std::size_t completed, std::vector<Mission> done = {}) {
  // Sets the fields directly, past the rules of complete(), so a test can start from any state,
  // including one where the list holds a mission beyond the prefix.
  Save s;
  s.completed = completed;
  s.done = std::move(done);
  return s;
}

TEST(SaveProgress, IsDoneByPrefixOrList) {
  // The prefix of 2 covers the crash site and the last pump; the gap lies beyond it and is done
  // only through the list.
  const Save s = with(2, {Mission::TheGap, Mission::CrashSite});
  EXPECT_TRUE(s.is_done(Mission::CrashSite));
  EXPECT_TRUE(s.is_done(Mission::LastPump));
  EXPECT_FALSE(s.is_done(Mission::FirstLight));
  EXPECT_TRUE(s.is_done(Mission::TheGap));
  EXPECT_TRUE(with(12).finished_story());
  EXPECT_FALSE(with(11).finished_story());
  // The last beacon in the list is enough by itself, though none of the missions before it is
  // done.
  EXPECT_TRUE(with(0, {Mission::LastBeacon}).finished_story());
}

TEST(SaveProgress, OpenMissions) {
  using M = Mission;
  // The rows also show the story indexes at work. A prefix of 8 covers the fuel line at index 7,
  // which leaves Vex at index 8 open and already opens the den, since one side mission is enough.
  const struct {
    const char* what;
    Save save;
    std::vector<Mission> open;
  } cases[] = {
      {"new game", with(0), {M::CrashSite}},
      {"after the crash site", with(1), {M::LastPump}},
      {"the town's three jobs", with(2), {M::FirstLight, M::JackalTail, M::TheGap}},
      {"out of order", with(2, {M::TheGap}), {M::FirstLight, M::JackalTail, M::Sandwall}},
      {"side missions open", with(7), {M::FuelLine, M::VexDuel}},
      {"den after the fuel line", with(8), {M::VexDuel, M::DenOfJackals}},
      {"den after Vex alone", with(7, {M::VexDuel}), {M::FuelLine, M::DenOfJackals}},
      {"side missions close after the den",
       with(7, {M::VexDuel, M::DenOfJackals}),
       {M::Bonegrinder}},
      {"last beacon needs first light too",
       with(2, {M::JackalTail, M::TheGap, M::Sandwall, M::OldSol, M::FuelLine, M::DenOfJackals,
                M::Bonegrinder}),
       {M::FirstLight}},
      {"last beacon", with(11), {M::LastBeacon}},
      {"all done", with(12), {}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.save.open_missions(), c.open) << c.what;
    // front() must not be called on an empty list, so the finished story is checked separately.
    if (c.open.empty()) {
      EXPECT_EQ(c.save.next_mission(), std::nullopt) << c.what;
    } else {
      EXPECT_EQ(c.save.next_mission(), c.open.front()) << c.what;
    }
    // Holds the three rules together for each mission in each state: the chapter list shows what
    // is done or available and nothing else.
    for (Mission m : story::kMissions) {
      EXPECT_EQ(c.save.unlocked(m), c.save.is_done(m) || c.save.available(m));
    }
  }
}

TEST(SaveProgress, DenWaitsForASideMission) {
  Save s = with(7);  // up to Old Sol
  EXPECT_FALSE(s.available(Mission::DenOfJackals));
  // Either side mission would do; Vex is still undone when the den opens.
  s.complete(Mission::FuelLine);
  EXPECT_TRUE(s.available(Mission::DenOfJackals));
}

TEST(SaveProgress, SideMissionsCloseForGoodAfterTheDen) {
  Save s = with(7, {Mission::VexDuel});
  s.complete(Mission::DenOfJackals);
  EXPECT_TRUE(s.is_done(Mission::DenOfJackals));
  EXPECT_FALSE(s.unlocked(Mission::FuelLine));  // never played: gone from the chapters
  EXPECT_TRUE(s.unlocked(Mission::VexDuel));    // done before: stays listed
  EXPECT_FALSE(s.available(Mission::VexDuel));
  // The whole value is compared because recording the fuel line would change more than the list:
  // with Vex and the den already in it, completed would jump from 7 to 10.
  const Save before = s;
  s.complete(Mission::FuelLine);
  EXPECT_EQ(s, before);
  EXPECT_FALSE(s.is_done(Mission::FuelLine));
}

TEST(SaveProgress, CompleteRaisesTheDonePrefix) {
  Save s = with(1);
  s.complete(Mission::LastPump);
  // The mission is listed as well as counted: completed moves from 1 to 2, and the entry stays in
  // done although the prefix now covers it.
  EXPECT_EQ(s.completed, 2u);
  EXPECT_EQ(s.done, std::vector<Mission>{Mission::LastPump});

  // The gap, at index 4, waits in the list. First light at index 2 raises completed to 3; the
  // jackal tail fills index 3, and as index 4 is already done the prefix moves on to 5 in one
  // step.
  s = with(2, {Mission::TheGap});
  s.complete(Mission::FirstLight);
  EXPECT_EQ(s.completed, 3u);
  s.complete(Mission::JackalTail);
  EXPECT_EQ(s.completed, 5u);
  EXPECT_EQ(s.done,
            (std::vector<Mission>{Mission::TheGap, Mission::FirstLight, Mission::JackalTail}));

  s.complete(Mission::TheGap);  // already done: no repeat
  EXPECT_EQ(s.done.size(), 3u);
  s = with(3);
  s.complete(Mission::CrashSite);  // done by the prefix: not listed
  EXPECT_TRUE(s.done.empty());
}

TEST(SaveProgress, PlayingTheWholeStory) {
  using M = Mission;
  Save s;
  // One full way through the story that leaves out the fuel line and plays the gap ahead of its
  // story order. Each mission must be available at the moment it is completed.
  for (Mission m : {M::CrashSite, M::LastPump, M::TheGap, M::FirstLight, M::JackalTail, M::Sandwall,
                    M::OldSol, M::VexDuel, M::DenOfJackals, M::Bonegrinder, M::LastBeacon}) {
    ASSERT_TRUE(s.available(m)) << story::name(m);
    s.complete(m);
  }
  EXPECT_TRUE(s.finished_story());
  // The prefix stops at the first gap, index 7, however much is done after it, so completed alone
  // cannot tell whether the story is finished.
  EXPECT_EQ(s.completed, 7u);  // the fuel line was never played
  // The fuel line is not done, yet it is not open either, because the den has closed it.
  EXPECT_TRUE(s.open_missions().empty());
  // Vex is done, the fuel line is not, and the renown of 0 is below the 5 that the third flag
  // needs.
  EXPECT_EQ(s.route(), (story::Route{true, false, false}));
}

TEST(SaveProgress, RecordTime) {
  Save s;
  EXPECT_TRUE(s.record_time("a", 30.0f));
  EXPECT_FALSE(s.record_time("a", 30.0f));  // equal
  EXPECT_FALSE(s.record_time("a", 31.0f));  // slower
  // NaN must not replace a real time: no later time would compare as faster than it.
  EXPECT_FALSE(s.record_time("a", kNaN));
  EXPECT_EQ(s.best, (std::vector<BestTime>{{"a", 30.0f}}));
  EXPECT_TRUE(s.record_time("a", 29.5f));
  EXPECT_TRUE(s.record_time("b", 50.0f));
  // A better time changes its entry in place, so "a" stays ahead of "b".
  EXPECT_EQ(s.best, (std::vector<BestTime>{{"a", 29.5f}, {"b", 50.0f}}));
  EXPECT_EQ(s.best_time("b"), 50.0f);
  EXPECT_EQ(s.best_time("c"), std::nullopt);

  // With a repeated key the first entry is the one compared and changed.
  s = Save::parse("best a 3\nbest a 2\n");
  EXPECT_EQ(s.best_time("a"), 3.0f);
  EXPECT_FALSE(s.record_time("a", 3.0f));
  EXPECT_TRUE(s.record_time("a", 2.5f));
  // The second entry keeps its 2.0 although that is faster than the new 2.5, since entries after
  // the first are not looked at.
  EXPECT_EQ(s.best, (std::vector<BestTime>{{"a", 2.5f}, {"a", 2.0f}}));
}

TEST(SaveProgress, Route) {
  EXPECT_EQ(with(0).route(), (story::Route{false, false, false}));
  // A prefix of 9 covers indexes 7 and 8, the fuel line and Vex, so both flags are set with an
  // empty list.
  EXPECT_EQ(with(9).route(), (story::Route{true, true, false}));
  Save s = with(0, {Mission::FuelLine});
  s.renown = 4;
  EXPECT_EQ(s.route(), (story::Route{false, true, false}));
  // The third flag turns on between 4 and 5.
  s.renown = 5;
  EXPECT_EQ(s.route(), (story::Route{false, true, true}));
}

// ---------------------------------------------------------------------------------------
// Files

// A fresh folder for one test, removed after it.
class SaveFiles : public testing::Test {
 protected:
  void SetUp() override { dir_ = scratch_.path(); }
  // Replaces the whole file, in binary mode so that bytes which are not text arrive unchanged. The
  // temporary stream closes at the end of the statement, so the bytes can be read right after the
  // call.
  static void put(const fs::path& p, std::string_view bytes) {
    std::ofstream(p, std::ios::binary) << bytes;
  }
  // Gives an empty string when the file cannot be opened, so comparing with known content also
  // shows that the file is there.
  static std::string bytes_of(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }
  // Sorted because a directory iterator promises no order. It lists only the top level, so files
  // inside subfolders need their own check.
  std::vector<std::string> names() const {
    std::vector<std::string> out;
    for (const fs::directory_entry& e : fs::directory_iterator(dir_))
      out.push_back(e.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
  }
  common::testing::TestDir scratch_{"dovr-save"};
  fs::path dir_;
};

TEST_F(SaveFiles, LoadReadsTheFile) {
  put(dir_ / "save.txt", "completed 3\nrider \xc3\x98rn\n");
  Save expected;
  expected.completed = 3;
  expected.rider = "\xc3\x98rn";
  EXPECT_EQ(Save::load_from(dir_ / "save.txt"), expected);
}

// A save that an editor wrote with a byte-order mark keeps its progress through a store.
TEST_F(SaveFiles, ByteOrderMarkSaveKeepsItsProgress) {
  const fs::path path = dir_ / "save.txt";
  put(path, "\xef\xbb\xbf" "completed 5\nmaster 0.5\nrider sol\n");
  const Save loaded = Save::load_from(path);
  EXPECT_EQ(loaded.completed, 5u);
  EXPECT_EQ(loaded.master, 0.5f);
  EXPECT_EQ(loaded.rider, "sol");
  std::ostringstream warnings;
  // The result is an error code that is false on success, hence ASSERT_FALSE for a store that must
  // work.
  ASSERT_FALSE(loaded.store_to(path, warnings, common::rename_file));
  EXPECT_EQ(warnings.str(), "");
  // The 12 bytes are "completed 5" and its line feed: the new file starts with the key, so the
  // mark is not written back.
  EXPECT_EQ(bytes_of(path).substr(0, 12), "completed 5\n");
  EXPECT_EQ(Save::load_from(path), loaded);
  EXPECT_EQ(names(), std::vector<std::string>{"save.txt"});  // no .bak, no temporary
}

TEST_F(SaveFiles, UnreadableFilesLoadAsDefaults) {
  EXPECT_EQ(Save::load_from(dir_ / "missing.txt"), Save::defaults());
  EXPECT_EQ(Save::load_from(dir_), Save::defaults());  // a folder
  // read() reports the failure that load_from() turns into defaults.
  EXPECT_TRUE(storage::read(dir_ / "missing.txt").error);
  EXPECT_TRUE(storage::read(dir_).error);
  const char* bad_utf8[] = {
      "completed 3\nrider \xff\n",      // no UTF-8 byte
      "completed 3\n\xc0\x80",          // overlong NUL
      "completed 3\n\xed\xa0\x80",      // surrogate
      "completed 3\n\xf4\x90\x80\x80",  // above U+10FFFF
      "completed 3\n\xe2\x82",          // cut short
      "completed 3\n\x80",              // lone continuation
  };
  for (const char* bytes : bad_utf8) {
    put(dir_ / "save.txt", bytes);
    // Each text begins with a valid "completed 3" line, and even that must not count: a single bad
    // sequence rejects the whole file.
    EXPECT_EQ(Save::load_from(dir_ / "save.txt"), Save::defaults()) << bytes;
    EXPECT_EQ(storage::read(dir_ / "save.txt").error, std::errc::illegal_byte_sequence);
  }
  put(dir_ / "save.txt", "rider \xf0\x9f\x8f\x8d\xef\xb8\x8f\n");  // four- and three-byte forms
  EXPECT_EQ(Save::load_from(dir_ / "save.txt").rider, "\xf0\x9f\x8f\x8d\xef\xb8\x8f");
}

TEST_F(SaveFiles, StoreCreatesTheFoldersAndReplacesTheFile) {
  const fs::path path = dir_ / "a" / "b" / "save.txt";
  std::ostringstream warnings;
  Save s = every_field_set();
  ASSERT_FALSE(s.store_to(path, warnings, common::rename_file));
  EXPECT_EQ(bytes_of(path), s.to_text());
  EXPECT_EQ(Save::load_from(path), s);

  s.completed = 5;
  ASSERT_FALSE(s.store_to(path));
  EXPECT_EQ(Save::load_from(path), s);
  EXPECT_EQ(warnings.str(), "");
  EXPECT_EQ(common::testing::names_in(dir_ / "a" / "b"), std::set<std::string>{"save.txt"});  // no temporary, no .bak

  // write() creates the missing parent folder itself, without going through a Save.
  EXPECT_FALSE(storage::write(dir_ / "c" / "other.txt", "x\n"));
  EXPECT_EQ(storage::read(dir_ / "c" / "other.txt").text, "x\n");
}

TEST_F(SaveFiles, StoreReportsAFolderThatCannotBeMade) {
  // A plain file stands where the parent folder would have to be, so creating the folders fails.
  put(dir_ / "file", "not a folder\n");
  EXPECT_TRUE(Save::defaults().store_to(dir_ / "file" / "save.txt"));
  EXPECT_TRUE(storage::write(dir_ / "file" / "save.txt", "x"));
  EXPECT_EQ(bytes_of(dir_ / "file"), "not a folder\n");
}

TEST_F(SaveFiles, FailedRenameLeavesTheOldSaveByteIdentical) {
  const fs::path path = dir_ / "save.txt";
  // The CRLF ending and the unknown line have no place in a Save, so if the file were parsed and
  // written again its bytes would differ.
  const std::string old = "completed 4\r\nrider vex\nsome line we do not know\n";
  put(path, old);
  int renames = 0;
  const auto failing = [&](const fs::path&, const fs::path&) {
    ++renames;
    return std::make_error_code(std::errc::no_space_on_device);
  };
  std::ostringstream warnings;
  EXPECT_EQ(every_field_set().store_to(path, warnings, failing), std::errc::no_space_on_device);
  // The single call is the attempt to put the new text in place; a save that reads well is not
  // moved aside first.
  EXPECT_EQ(renames, 1);
  EXPECT_EQ(bytes_of(path), old);
  EXPECT_EQ(names(), std::vector<std::string>{"save.txt"});  // no temporary file left

  // The same guarantee one level down, for the function that does the atomic write.
  EXPECT_EQ(common::write_file_atomically(path, "new", failing), std::errc::no_space_on_device);
  EXPECT_EQ(bytes_of(path), old);
  EXPECT_EQ(names(), std::vector<std::string>{"save.txt"});
}

TEST_F(SaveFiles, FailedWritesLeaveTheOldFileAsItWas) {
  // The temporary cannot be written whole: the file size limit cuts it short. A folder named
  // like a temporary of a writer that is gone is no temporary and stays.
  const fs::path path = dir_ / "save.txt";
  put(path, "completed 4\n");
  const fs::path lookalike = common::testing::temporary_of(path, common::testing::gone_pid());
  fs::create_directory(lookalike);
  put(lookalike / "keep", "");
  rlimit old_limit{};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old_limit), 0);
  // Writing past the limit raises SIGXFSZ, which by default ends the process. While it is ignored,
  // the write fails with an error that store_to can return.
  const auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
  rlimit small = old_limit;
  // Only the soft limit is lowered, as an ordinary process may raise it again up to the hard one.
  // Four bytes are fewer than even the first line of the text.
  small.rlim_cur = 4;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  const std::error_code cut = every_field_set().store_to(path);
  // Limit and handler go back before the checks, so that nothing the test program writes itself is
  // cut at 4 bytes.
  setrlimit(RLIMIT_FSIZE, &old_limit);
  std::signal(SIGXFSZ, old_handler);
  EXPECT_EQ(cut, std::errc::file_too_large);
  EXPECT_EQ(bytes_of(path), "completed 4\n");
  EXPECT_TRUE(fs::exists(lookalike / "keep"));
  EXPECT_EQ(names(), (std::vector<std::string>{"save.txt", lookalike.filename().string()}));

  // The file system's rename fails: the target is a folder that is not empty.
  const fs::path folder = dir_ / "taken";
  fs::create_directory(folder);
  put(folder / "inside", "x");
  // The folder is neither replaced nor moved aside as a backup, as its content and the listing
  // below show.
  EXPECT_TRUE(Save::defaults().store_to(folder));
  EXPECT_EQ(bytes_of(folder / "inside"), "x");
  EXPECT_EQ(names(), (std::vector<std::string>{"save.txt", lookalike.filename().string(), "taken"}));
}

TEST_F(SaveFiles, UnreadableSaveIsKeptAsBackupBeforeItIsReplaced) {
  const fs::path path = dir_ / "save.txt";
  const std::string old = "completed 9\nrider \xe9t\xe9\nrenown 40\n";  // Latin-1, not UTF-8
  put(path, old);
  EXPECT_EQ(Save::load_from(path), Save::defaults());

  std::ostringstream warnings;
  Save s;
  s.completed = 1;
  ASSERT_FALSE(s.store_to(path, warnings, common::rename_file));
  EXPECT_EQ(bytes_of(dir_ / "save.txt.bak"), old);
  EXPECT_EQ(Save::load_from(path), s);
  const std::string warning = warnings.str();
  // rfind with position 0 can match only at the start, so this asks whether the warning begins
  // with that prefix.
  EXPECT_EQ(warning.rfind("Warning: ", 0), 0u) << warning;
  EXPECT_NE(warning.find((dir_ / "save.txt.bak").string()), std::string::npos) << warning;
  EXPECT_EQ(std::count(warning.begin(), warning.end(), '\n'), 1);
  EXPECT_EQ(warning.back(), '\n');

  // The new file reads: later stores keep the backup as it is and say nothing.
  s.completed = 2;
  std::ostringstream again;
  ASSERT_FALSE(s.store_to(path, again, common::rename_file));
  EXPECT_EQ(again.str(), "");
  EXPECT_EQ(bytes_of(dir_ / "save.txt.bak"), old);
  EXPECT_EQ(names(), (std::vector<std::string>{"save.txt", "save.txt.bak"}));
}

TEST_F(SaveFiles, UnreadableSaveStaysInPlaceWhenTheNewOneCannotBe) {
  const fs::path path = dir_ / "save.txt";
  put(path, "\xff\xfe");
  std::vector<std::pair<fs::path, fs::path>> calls;
  const auto temp_fails = [&](const fs::path& from, const fs::path& to) {
    calls.push_back({from, to});
    // Fails just the rename that puts the new text in place. The one that brings the backup back
    // has the same target but the backup as its source, and is really carried out.
    if (to == path && from != dir_ / "save.txt.bak") return std::make_error_code(std::errc::io_error);
    return common::rename_file(from, to);
  };
  std::ostringstream warnings;
  EXPECT_EQ(Save::defaults().store_to(path, warnings, temp_fails), std::errc::io_error);
  // Aside only once the new text is written out, and back again when it cannot go in.
  const fs::path backup = dir_ / "save.txt.bak";
  // There are two calls, not three, because the move aside does not go through the function passed
  // in.
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0].first.parent_path(), dir_);  // the new text's temporary
  EXPECT_EQ(calls[0].second, path);
  EXPECT_EQ(calls[1], std::make_pair(backup, path));
  EXPECT_EQ(bytes_of(path), "\xff\xfe");
  EXPECT_EQ(names(), std::vector<std::string>{"save.txt"});
  // No warning is due, since the unreadable save is back under its own name.
  EXPECT_EQ(warnings.str(), "");
}

// A backup already there, the player's own or an earlier broken save's, is never replaced: each
// broken save goes to the next free name, which the warning gives.
TEST_F(SaveFiles, UnreadableSavesTakeTheNextFreeBackupName) {
  const fs::path path = dir_ / "save.txt";
  put(dir_ / "save.txt.bak", "completed 7\n");  // kept by hand before an edit
  // With the plain name and number 2 taken, the free names are 1 and then 3, so the second round
  // has to step over a gap that the first one filled.
  put(dir_ / "save.txt.2.bak", "completed 5\n");
  const struct {
    std::string broken;
    std::string kept_as;
  } rounds[] = {{"completed 8\n\xff", "save.txt.1.bak"}, {"rider \xe9\n", "save.txt.3.bak"}};
  for (const auto& r : rounds) {
    SCOPED_TRACE(r.kept_as);
    // The round before left a readable save here, so it must be broken again to cause another
    // backup.
    put(path, r.broken);
    std::ostringstream warnings;
    ASSERT_FALSE(Save::defaults().store_to(path, warnings, common::rename_file));
    EXPECT_EQ(warnings.str(), "Warning: " + path.string() + " could not be read; kept it as " +
                                  (dir_ / r.kept_as).string() + "\n");
    EXPECT_EQ(bytes_of(dir_ / r.kept_as), r.broken);
    EXPECT_EQ(bytes_of(path), Save::defaults().to_text());
  }
  EXPECT_EQ(bytes_of(dir_ / "save.txt.bak"), "completed 7\n");
  EXPECT_EQ(bytes_of(dir_ / "save.txt.2.bak"), "completed 5\n");
  EXPECT_EQ(names(), (std::vector<std::string>{"save.txt", "save.txt.1.bak", "save.txt.2.bak", "save.txt.3.bak",
                                               "save.txt.bak"}));

  // A link to a device is kept the same way, beside the player's backups.
  const fs::path device_link = dir_ / "other.txt";
  put(dir_ / "other.txt.bak", "mine");
  // The device is no regular file, so the link counts as a save that cannot be read.
  fs::create_symlink("/dev/null", device_link);
  std::ostringstream warnings;
  ASSERT_FALSE(Save::defaults().store_to(device_link, warnings, common::rename_file));
  EXPECT_EQ(bytes_of(dir_ / "other.txt.bak"), "mine");
  // The link itself was renamed, and it still points to the device.
  EXPECT_EQ(fs::read_symlink(dir_ / "other.txt.1.bak"), "/dev/null");
  EXPECT_EQ(warnings.str(), "Warning: " + device_link.string() + " could not be read; kept it as " +
                                (dir_ / "other.txt.1.bak").string() + "\n");
  EXPECT_EQ(bytes_of(device_link), Save::defaults().to_text());
}

// A save that is a FIFO, a link to a device or a file over the cap: the defaults and one
// warning, never a block (a hang guard ends the test if a read waits).
TEST_F(SaveFiles, SpecialAndHugeSavesLoadAsDefaultsWithAWarning) {
  // Opening a FIFO for reading normally waits for a writer, and /dev/zero never ends, so a plain
  // read of either would not return.
  ASSERT_EQ(::mkfifo((dir_ / "fifo").c_str(), 0600), 0);
  fs::create_symlink("/dev/zero", dir_ / "zero");
  const fs::path huge = dir_ / "huge";
  put(huge, "completed 5\n");
  // Growing the file fills it with zero bytes up to one past the cap, 16777217 in all, which is
  // the number the message must give.
  fs::resize_file(huge, storage::kMaxBytes + 1);
  const std::string prefix = "Warning: save not read, starting from the defaults: ";
  const struct {
    fs::path path;
    std::string reason;
    std::errc error;
  } cases[] = {
      {dir_ / "fifo", (dir_ / "fifo").string() + " is not a regular file", std::errc::invalid_argument},
      {dir_ / "zero", (dir_ / "zero").string() + " is not a regular file", std::errc::invalid_argument},
      {huge, huge.string() + " is 16777217 bytes, more than the 16777216 this file may have",
       std::errc::file_too_large},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path.string());
    std::ostringstream warnings;
    // The lambda limits the guard to the two reads; it is gone before the results are checked.
    const storage::ReadResult read = [&] {
      const common::testing::HangGuard guard("loading the save " + c.path.string(), std::chrono::seconds(60));
      EXPECT_EQ(Save::load_from(c.path, warnings), Save::defaults());
      return storage::read(c.path);
    }();
    EXPECT_EQ(warnings.str(), prefix + c.reason + "\n");
    EXPECT_EQ(read.error, c.error);
    EXPECT_EQ(read.refused, c.reason);
  }
  // At the cap the file is read.
  fs::resize_file(huge, storage::kMaxBytes);
  std::ostringstream quiet;
  EXPECT_EQ(Save::load_from(huge, quiet).completed, 5u);
  EXPECT_EQ(quiet.str(), "");
  // Missing and badly encoded saves stay silent.
  put(dir_ / "latin1", "rider \xe9\n");
  EXPECT_EQ(Save::load_from(dir_ / "missing", quiet), Save::defaults());
  EXPECT_EQ(Save::load_from(dir_ / "latin1", quiet), Save::defaults());
  EXPECT_EQ(quiet.str(), "");
}

// The game never writes into a FIFO or a device: a link to one is moved aside and replaced,
// a FIFO named itself is refused and stays.
TEST_F(SaveFiles, StoreNeverWritesIntoAFifoOrADevice) {
  const fs::path fifo = dir_ / "fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  std::ostringstream warnings;
  const std::error_code refused = [&] {
    const common::testing::HangGuard guard("storing the save to a FIFO", std::chrono::seconds(60));
    return Save::defaults().store_to(fifo, warnings, common::rename_file);
  }();
  EXPECT_EQ(refused.message(), "not a regular file");
  EXPECT_TRUE(fs::is_fifo(fifo));
  EXPECT_EQ(names(), std::vector<std::string>{"fifo"});
  // Nothing was moved aside, so there is no backup to name.
  EXPECT_EQ(warnings.str(), "");

  const fs::path fifo_link = dir_ / "fifo-save";
  const fs::path zero_link = dir_ / "zero-save";
  fs::create_symlink(fifo, fifo_link);
  fs::create_symlink("/dev/zero", zero_link);
  for (const fs::path& link : {fifo_link, zero_link}) {
    SCOPED_TRACE(link.string());
    // Read before the store, because afterwards the link has another name.
    const fs::path target = fs::read_symlink(link);
    std::ostringstream moved;
    {
      const common::testing::HangGuard guard("storing the save through " + link.string(), std::chrono::seconds(60));
      ASSERT_FALSE(Save::defaults().store_to(link, moved, common::rename_file));
    }
    fs::path backup = link;
    // Appends to the file name itself, where / would start a new path component.
    backup += ".bak";
    EXPECT_TRUE(fs::is_symlink(backup));
    EXPECT_EQ(fs::read_symlink(backup), target);
    // symlink_status does not follow links, so this holds only if a plain file has taken the
    // link's place.
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(link)));
    EXPECT_EQ(bytes_of(link), Save::defaults().to_text());
    EXPECT_EQ(moved.str(), "Warning: " + link.string() + " could not be read; kept it as " +
                               backup.string() + "\n");
  }
  // Only the link was moved; the FIFO behind it is still one.
  EXPECT_TRUE(fs::is_fifo(fifo));
}

// A save that is a link to a file: the file is replaced, the link stays and the file keeps
// its mode; a temporary left by a killed run is removed, one of a writer still running stays.
TEST_F(SaveFiles, StoreThroughALinkReplacesItsFile) {
  fs::create_directory(dir_ / "elsewhere");
  const fs::path real = dir_ / "elsewhere" / "save.txt";
  put(real, "completed 3\n");
  // Read and write for the owner alone is narrower than what new files usually get, so a mode that
  // was not carried over would show.
  fs::permissions(real, fs::perms::owner_read | fs::perms::owner_write);
  put(common::testing::temporary_of(real, common::testing::gone_pid()), "left by a killed run");
  // This test's own process id stands for a writer that is still running.
  const fs::path running = common::testing::temporary_of(real, ::getpid());
  put(running, "still being written");
  const fs::path link = dir_ / "save.txt";
  // The link and its file lie in different folders, so the listings below show on which side
  // temporaries and backups would have been left.
  fs::create_symlink(real, link);
  Save s;
  s.completed = 4;
  std::ostringstream warnings;
  ASSERT_FALSE(s.store_to(link, warnings, common::rename_file));
  EXPECT_EQ(warnings.str(), "");
  ASSERT_TRUE(fs::is_symlink(link));
  EXPECT_EQ(fs::read_symlink(link), real);
  EXPECT_EQ(bytes_of(real), s.to_text());
  EXPECT_EQ(fs::status(real).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
  // The temporary of the process that is gone has been cleared away by the store; the one with a
  // live process id is still there.
  EXPECT_EQ(common::testing::names_in(dir_ / "elsewhere"),
            (std::set<std::string>{"save.txt", running.filename().string()}));
  EXPECT_EQ(names(), (std::vector<std::string>{"elsewhere", "save.txt"}));
}

}  // namespace

}  // namespace save_test
