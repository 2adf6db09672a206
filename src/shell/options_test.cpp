/*
 * Runs argument lists through the parser and compares the whole outcome: the filled options, the
 * help request or the exact error message. Most tests are tables whose rows go through parse,
 * which builds the owned strings, while describe labels the row in a failure report. Further tests
 * take parsed options on to the mode choice and the flame reach, and check the usage text by its
 * frame, line count and a few full lines. The tests share no state, so rows and tests can be added
 * or reordered freely.
 */
#include "shell/options.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace options_test {

namespace {

using game::HelpRequested;
using game::Mode;
using game::OptionError;
using game::Options;
using game::ParsedOptions;
using game::StrandSettings;

using Words = std::vector<const char*>;

// The result holds its own strings and paths, so it outlives the argument vector that
// parse_options only views through a span.
ParsedOptions parse(const Words& words) {
  const std::vector<std::string> args(words.begin(), words.end());
  return game::parse_options(args);
}

// Quotes each word so that empty words and inner spaces stay visible: {"--bench", ""} becomes
// '--bench' ''. Even an empty word adds two quotes, so the text is empty only before the first
// word and the separator is never lost.
std::string describe(const Words& words) {
  std::string text;
  for (const char* w : words) text += std::string(text.empty() ? "" : " ") + "'" + w + "'";
  return text;
}

// The literal numbers are checked besides Options{} because the whole-record comparison would
// follow a changed default in the header without failing.
TEST(OptionsParse, NoArgumentsGiveTheDefaults) {
  const ParsedOptions parsed = parse({});
  ASSERT_TRUE(std::holds_alternative<Options>(parsed));
  const Options& o = std::get<Options>(parsed);
  EXPECT_EQ(o, Options{});
  EXPECT_EQ(o.width, 1920u);
  EXPECT_EQ(o.height, 1080u);
  EXPECT_EQ(o.seconds, 5.0f);
  EXPECT_EQ(o.fps, 30u);
  EXPECT_EQ(o.ride_steps, 600u);
  EXPECT_EQ(o.strands, StrandSettings{});
  // Tests presence and not content: an option given with an empty value would count as set here.
  EXPECT_FALSE(o.save || o.record || o.shot || o.bench || o.scenario || o.caption);
  EXPECT_EQ(game::mode(o), Mode::Play);
}

TEST(OptionsParse, AcceptedCommandLines) {
  struct Case {
    std::vector<const char*> args;
    // Each row brings its own check, so it can look at just the fields its arguments touch.
    std::function<void(const Options&)> check;
  };
  const std::vector<Case> cases = {
      {{"--size", "1280x720"},
       [](const Options& o) { EXPECT_EQ(o.width, 1280u); EXPECT_EQ(o.height, 720u); }},
      {{"--size", "+1280x+720"},
       [](const Options& o) { EXPECT_EQ(o.width, 1280u); EXPECT_EQ(o.height, 720u); }},
      {{"--size", "0x4294967295"},
       [](const Options& o) { EXPECT_EQ(o.width, 0u); EXPECT_EQ(o.height, 4294967295u); }},
      // A value is taken whatever it begins with.
      {{"--save", "--mute"},
       [](const Options& o) {
         // The word --mute is used up as the file name, so it must not also switch the sound flag.
         EXPECT_EQ(o.save, std::filesystem::path("--mute"));
         EXPECT_FALSE(o.mute);
       }},
      {{"--shot", "-h", "--x"},
       [](const Options& o) {
         // A failed ASSERT in a lambda leaves only the lambda. It guards the dereferences below,
         // and the table loop then goes on.
         ASSERT_TRUE(o.shot);
         EXPECT_EQ(o.shot->scenario, "-h");
         EXPECT_EQ(o.shot->file, std::filesystem::path("--x"));
       }},
      {{"--caption", "", "--scenario", "-"},
       [](const Options& o) { EXPECT_EQ(o.caption, ""); EXPECT_EQ(o.scenario, "-"); }},
      {{"--from", "-1.5"}, [](const Options& o) { EXPECT_EQ(o.from, -1.5f); }},
      // The later value wins; a second --bench replaces the whole list.
      {{"--fps", "24", "--fps", "+60"}, [](const Options& o) { EXPECT_EQ(o.fps, 60u); }},
      {{"--bench", "ride", "boost", "--mute", "--bench", "title"},
       [](const Options& o) {
         // The list ride, boost is dropped and not extended. The --mute between the two lists
         // ended the first one and still took effect.
         EXPECT_EQ(o.bench, std::vector<std::string>{"title"});
         EXPECT_TRUE(o.mute);
       }},
      {{"--bench", "ride", "", "boost", "--mute"},
       [](const Options& o) {
         // An empty word is a list entry and does not end the list; the next option does. The
         // extra parentheses keep the commas of the braced list from splitting the macro's
         // arguments.
         EXPECT_EQ(o.bench, (std::vector<std::string>{"ride", "", "boost"}));
         EXPECT_TRUE(o.mute);
       }},
      {{"--bench", "--fullscreen"},
       [](const Options& o) {
         // Given but empty differs from not given: the optional is set while its vector has no
         // entries.
         ASSERT_TRUE(o.bench);
         EXPECT_TRUE(o.bench->empty());
         EXPECT_TRUE(o.fullscreen);
       }},
      {{"--bench"}, [](const Options& o) { EXPECT_EQ(o.bench, std::vector<std::string>{}); }},
      {{"--ride-steps", "18446744073709551615"},
       [](const Options& o) { EXPECT_EQ(o.ride_steps, 18446744073709551615u); }},
      // Strand values are kept as given; clamping comes later.
      {{"--strands", "0", "--strand-length", "9", "--strand-segments", "+12",
        "--strand-offset", "-2", "--strand-stability", "1e-1", "--strand-motion", ".5"},
       [](const Options& o) {
         EXPECT_EQ(o.strands.strands, 0u);
         // The same 9 is lowered to 5 when flame_reach uses it, so the parser must not have
         // altered it before.
         EXPECT_EQ(o.strands.length, 9.0f);
         EXPECT_EQ(o.strands.segments, 12u);
         EXPECT_EQ(o.strands.offset, -2.0f);
         EXPECT_EQ(o.strands.stability, 0.1f);
         EXPECT_EQ(o.strands.motion, 0.5f);
       }},
      {{"--record", "out", "--scenario", "ride", "--caption", "KICKER|LINE", "--seconds", "2.5",
        "--frames-png", "--no-effects", "--no-hud", "--tune-flame", "--fullscreen"},
       [](const Options& o) {
         EXPECT_EQ(o.record, std::filesystem::path("out"));
         EXPECT_EQ(o.scenario, "ride");
         EXPECT_EQ(o.caption, "KICKER|LINE");
         EXPECT_EQ(o.seconds, 2.5f);
         EXPECT_TRUE(o.frames_png && o.no_effects && o.no_hud && o.tune_flame && o.fullscreen);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(describe(c.args));
    const ParsedOptions parsed = parse(c.args);
    // Must come before std::get, which throws on the wrong alternative. The streamed text says
    // whether the row was refused or taken as help. A failure here ends the whole test, so later
    // rows do not run.
    ASSERT_TRUE(std::holds_alternative<Options>(parsed))
        << (std::holds_alternative<OptionError>(parsed) ? std::get<OptionError>(parsed).message
                                                         : "help");
    c.check(std::get<Options>(parsed));
  }
}

// Messages are compared in full and without the "Error: " prefix, which option_error_text adds.
TEST(OptionsParse, ErrorsNameTheFirstBadArgument) {
  struct Case {
    std::vector<const char*> args;
    const char* message;
  };
  // Several rows sit one past a limit: 4294967296 is one above the largest uint32_t and
  // 18446744073709551616 one above the largest uint64_t, and both must be refused instead of
  // wrapping to 0. The largest values themselves are in the accepted table. Literals such as
  // "\x9b" "1" are split because a hex escape would otherwise swallow the digits that follow it.
  const std::vector<Case> cases = {
      {{"ride"}, "unknown option ride"},
      {{"--Mute"}, "unknown option --Mute"},
      {{"-mute"}, "unknown option -mute"},
      {{""}, "unknown option "},
      {{"--help=1"}, "unknown option --help=1"},
      {{"--frob", "-h"}, "unknown option --frob"},
      {{"--bench", "ride", "-x"}, "unknown option -x"},
      {{"--shot"}, "--shot needs a scenario"},
      {{"--shot", "title"}, "--shot needs an output file"},
      {{"--record"}, "--record needs a directory"},
      {{"--scenario"}, "--scenario needs a name"},
      {{"--caption"}, "--caption needs a text"},
      {{"--save"}, "--save needs a file"},
      {{"--size"}, "--size needs WxH"},
      {{"--size", "1280X720"}, "bad size 1280X720"},
      {{"--size", "1280x"}, "bad size 1280x"},
      {{"--size", "x720"}, "bad size x720"},
      {{"--size", "1280"}, "bad size 1280"},
      {{"--size", "1280x720x2"}, "bad size 1280x720x2"},
      {{"--size", "-1280x720"}, "bad size -1280x720"},
      {{"--size", "4294967296x1"}, "bad size 4294967296x1"},
      {{"--size", " 1280x720"}, "bad size  1280x720"},
      // Echoed arguments lose their control characters and bidirectional overrides.
      {{"--size", "1x\x1b[2J"}, "bad size 1x[2J"},
      {{"--size", "\xe2\x80\xae" "027x1"}, "bad size 027x1"},
      {{"--frob\x1b]0;x\x07"}, "unknown option --frob]0;x"},
      {{"--fps", "3\r0"}, "bad value 30 for --fps"},
      {{"--ride-steps", "\x9b" "1"}, "bad step count \xef\xbf\xbd" "1"},
      {{"--ride-steps"}, "--ride-steps needs a count"},
      {{"--ride-steps", "-1"}, "bad step count -1"},
      {{"--ride-steps", "18446744073709551616"}, "bad step count 18446744073709551616"},
      {{"--fps"}, "--fps needs a number"},
      {{"--fps", "abc"}, "bad value abc for --fps"},
      {{"--fps", "30.0"}, "bad value 30.0 for --fps"},
      {{"--fps", "4294967296"}, "bad value 4294967296 for --fps"},
      {{"--fps", "+"}, "bad value + for --fps"},
      {{"--fps", "-0"}, "bad value -0 for --fps"},
      {{"--strands", "-3"}, "bad value -3 for --strands"},
      {{"--strand-segments", ""}, "bad value  for --strand-segments"},
      {{"--seconds"}, "--seconds needs a number"},
      {{"--seconds", "--mute"}, "bad value --mute for --seconds"},
      {{"--from", "1e"}, "bad value 1e for --from"},
      {{"--from", "."}, "bad value . for --from"},
      {{"--from", "+-1"}, "bad value +-1 for --from"},
      {{"--from", "1,5"}, "bad value 1,5 for --from"},
      {{"--from", "0x10"}, "bad value 0x10 for --from"},
      {{"--strand-length", "nan"}, "bad value nan for --strand-length"},
      {{"--strand-length", "-inf"}, "bad value -inf for --strand-length"},
      {{"--strand-motion", "1e39"}, "bad value 1e39 for --strand-motion"},
      {{"--strand-offset"}, "--strand-offset needs a number"},
      {{"--strand-stability", "x"}, "bad value x for --strand-stability"},
      {{"--strand-length"}, "--strand-length needs a number"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(describe(c.args));
    const ParsedOptions parsed = parse(c.args);
    ASSERT_TRUE(std::holds_alternative<OptionError>(parsed));
    // One side is a std::string, so this compares the characters and not the pointers.
    EXPECT_EQ(std::get<OptionError>(parsed).message, c.message);
  }
}

// Words after the help option are not looked at: neither the unknown --frob nor the last --fps
// without a value turns the result into an error. An error before it does win, as the row --frob
// -h in the error table shows.
TEST(OptionsParse, HelpStopsAtOnce) {
  for (const Words& args : std::vector<Words>{{"-h"}, {"--help"},
                           {"--mute", "-h", "--frob"}, {"--bench", "ride", "--help", "x"},
                           {"--fps", "10", "--help", "--fps"}}) {
    SCOPED_TRACE(describe(args));
    EXPECT_TRUE(std::holds_alternative<HelpRequested>(parse(args)));
  }
}

TEST(OptionsParse, FloatsKeepTheirDecimalForms) {
  struct Case {
    const char* text;
    float value;
  };
  // The two ends of the range behave differently. 1e-50 is too small for a float and becomes 0,
  // while 1e39 is too large and is refused in the error table. 3.4e38 lies just under the largest
  // float and must still pass.
  for (const Case& c : std::vector<Case>{{"5", 5.0f}, {"+2.25", 2.25f}, {"-0.5", -0.5f},
                                         {"5.", 5.0f}, {".25", 0.25f}, {"1E+2", 100.0f},
                                         {"2.5e-1", 0.25f}, {"1e-50", 0.0f},
                                         {"3.4e38", 3.4e38f}}) {
    SCOPED_TRACE(c.text);
    const ParsedOptions parsed = parse({"--seconds", c.text});
    ASSERT_TRUE(std::holds_alternative<Options>(parsed));
    // Exact equality is meant: the parser must give the same float as the literal.
    EXPECT_EQ(std::get<Options>(parsed).seconds, c.value);
  }
}

// Record beats Bench, Bench beats Shot, and Play remains when none of the three is given. The
// order of the arguments plays no part.
TEST(OptionsMode, FirstMatchWins) {
  struct Case {
    std::vector<const char*> args;
    Mode mode;
  };
  // A bare --bench selects Bench although its list is empty, so the mode depends on the option
  // being present. Window options such as --size leave the mode at Play.
  const std::vector<Case> cases = {
      {{}, Mode::Play},
      {{"--fullscreen", "--size", "800x600"}, Mode::Play},
      {{"--shot", "title", "a.png"}, Mode::Shot},
      {{"--record", "out", "--scenario", "ride", "--shot", "title", "a.png"}, Mode::Record},
      {{"--record", "out"}, Mode::Record},
      {{"--shot", "title", "a.png", "--bench"}, Mode::Bench},
      {{"--bench", "--record", "out"}, Mode::Record},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(describe(c.args));
    const ParsedOptions parsed = parse(c.args);
    ASSERT_TRUE(std::holds_alternative<Options>(parsed));
    EXPECT_EQ(game::mode(std::get<Options>(parsed)), c.mode);
  }
}

// A length of 9 is first lowered to the limit 5, and 5 ^ 0.75 is about 3.3437. Without the clamp
// the result would be about 5.196.
TEST(OptionsStrands, FlameReachUsesTheClampedLength) {
  const ParsedOptions parsed = parse({"--strand-length", "9"});
  ASSERT_TRUE(std::holds_alternative<Options>(parsed));
  const float reach = game::flame_reach(std::get<Options>(parsed).strands);
  EXPECT_NEAR(reach, 3.3437f, 1e-4f);
  EXPECT_FLOAT_EQ(reach, std::pow(5.0f, 0.75f));
  // The default settings have to give the reach of length 3, about 2.2795.
  EXPECT_NEAR(game::flame_reach({}), std::pow(3.0f, 0.75f), 1e-5f);
  // A length of 0 is raised to 0.3, which gives about 0.405. The values are positional, so
  // reordering the fields of StrandSettings changes what this line tests.
  EXPECT_NEAR(game::flame_reach({60, 6, 0.0f, 4, 0.75f, 5}), std::pow(0.3f, 0.75f), 1e-6f);
}

TEST(OptionsUsage, TextIsFilledAndFramed) {
  const std::string& text = game::usage();
  // Searching backwards from position 0 can match only at the start, which makes this a prefix
  // test.
  EXPECT_EQ(text.rfind("Dovr Dirova\n\nUsage: dovr-racing [OPTIONS]\n\nOptions:\n", 0), 0u);
  // A remaining pair of braces would be a placeholder that was never filled in.
  EXPECT_EQ(text.find("{}"), std::string::npos);
  EXPECT_NE(text.back(), '\n');
  // The last line has no newline, so 63 newlines mean 64 lines. Adding or removing a usage line
  // changes this number.
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 63);
  // The newlines around the text pin the complete line, including its column spacing.
  EXPECT_NE(text.find("\n  --scenario <NAME>          Scenario for --record: every --shot scenario "
                      "(ride, boost, foot, title, ...), every mission name such as first-light, "
                      "driven by the autopilot, and story: a whole new game played by the "
                      "autopilot\n"),
            std::string::npos);
  EXPECT_NE(text.find("\n      F12 or Ctrl+S screenshot, Ctrl+R record video;\n"),
            std::string::npos);
  const std::string tail = "Videos of the game go to videos/, screenshots to screenshots/";
  // Comparing the last characters makes this a suffix test, so nothing may follow the sentence.
  EXPECT_EQ(text.substr(text.size() - tail.size()), tail);
}

// The final newline belongs to the error text and not to usage(), which ends without one.
TEST(OptionsUsage, ErrorTextIsMessageBlankLineUsage) {
  EXPECT_EQ(game::option_error_text("bad size 1280X720"),
            "Error: bad size 1280X720\n\n" + game::usage() + "\n");
}

}  // namespace

}  // namespace options_test
