/*
 * Checks that sample entries parse into the expected fields, that a bad line gives its exact
 * message and line number, and that parse_nested moves only errors that have a line. The error
 * cases go through Sample::parse and not straight to the directive code, so the line numbers are
 * tested along with the texts. Audio file names and pitch zones are tested last.
 */
#include "songs/song/sample.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace sample_test {

namespace {

using song::Sample;

// Lets the tests pass a braced list of strings straight to Sample::parse.
datafile::Result<Sample> parse(std::vector<std::string> lines) { return Sample::parse(lines); }

TEST(SongSample, DefaultsAndDirectives) {
  const auto plain = parse({"@file \"kick.wav\""});
  ASSERT_TRUE(plain);
  // Comparing with a default Sample that has just its file set proves that the other fields keep
  // their defaults.
  Sample expected;
  expected.file = "kick.wav";
  EXPECT_EQ(*plain, expected);

  // One entry covers several rules at once: blank and indented lines are accepted, a negative gain
  // is allowed, and the second "@stretch" replaces the first.
  const auto full = parse({"", "  @file \"my  pad.wav\"", "@trim 0.5..", "@loop 1..2.5", "@stretch 2", "@gain -1",
                           "@fade 0.1 0.2", "@reverse", "@stretch 1e-40"});
  ASSERT_TRUE(full) << full.error().message();
  // The two spaces inside the quotes come back as one, because the path is read token by token.
  EXPECT_EQ(full->file, "my pad.wav");
  EXPECT_EQ(full->trim, song::SampleTrim::from(0.5f));
  EXPECT_EQ(full->loop_range, (std::pair{1.0f, 2.5f}));
  // 1e-40 is below the smallest normal float, about 1.18e-38. It must stay above zero and not be
  // rounded away, or the check for a positive factor would refuse it.
  EXPECT_GT(full->stretch, 0.0f);
  EXPECT_LT(full->stretch, 1e-39f);
  EXPECT_EQ(full->gain, -1.0f);
  EXPECT_EQ(full->fade_in, 0.1f);
  EXPECT_EQ(full->fade_out, 0.2f);
  EXPECT_TRUE(full->reverse);
  EXPECT_EQ(parse({"@file \"a.wav\"", "@trim 1..2"})->trim, song::SampleTrim::between(1, 2));
}

TEST(SongSample, DirectiveErrors) {
  struct Case {
    const char* line;
    const char* message;
  };
  // The cases sit on the edges of the checks: equal trim bounds, a missing start or end, NaN and
  // infinity, a leftover token and a name in the wrong case.
  const Case cases[] = {
      {"@trim 0.5..0.5", "trim must end after it starts"},
      {"@trim ..1", "invalid number for trim start: ''"},
      {"@trim -1..2", "trim start must not be negative"},
      {"@trim 0.1", "trim must be '<start>..[<end>]'"},
      {"@trim", "trim needs '<start>..[<end>]' in seconds"},
      {"@trim 1..x", "invalid number for trim end: 'x'"},
      {"@loop 1..0.5", "loop must end after it starts"},
      {"@loop 0.5..", "invalid number for loop end: ''"},
      {"@loop -0.1..1", "loop start must not be negative"},
      {"@loop 3", "loop must be '<start>..<end>'"},
      {"@loop", "loop needs '<start>..<end>' in seconds"},
      {"@stretch 0", "stretch must be a positive factor"},
      {"@stretch -2", "stretch must be a positive factor"},
      {"@stretch inf", "stretch must be a positive factor"},
      {"@stretch nan", "stretch must be a positive factor"},
      {"@stretch", "stretch needs a value"},
      {"@fade 0.1", "fade out needs a value"},
      {"@fade 0.1 -0.2", "fade lengths must not be negative"},
      {"@reverse now", "unexpected token 'now' after reverse"},
      {"@gain 1 2", "unexpected token '2' after gain"},
      {"@Reverse", "unknown sample parameter 'Reverse'"},
      {"@file kick.wav", "file needs a quoted path: @file \"pad.wav\""},
      {"@file", "file needs a quoted path: @file \"pad.wav\""},
      {"@file \"open", "unterminated note text (missing '\"')"},
  };
  for (const Case& c : cases) {
    const auto r = parse({"@file \"x.wav\"", c.line});
    ASSERT_FALSE(r) << c.line;
    EXPECT_EQ(r.error().line(), 2u) << c.line;
    EXPECT_EQ(r.error().message(), std::string("line 2: ") + c.message) << c.line;
  }
}

// A line's error is at its line, which parse_nested makes a file line; the entry's own
// error has no line and stays unmoved.
TEST(SongSample, EntryLevelErrorsStayUnmoved) {
  const auto stray = parse({"@file \"x.wav\"", "gain 2"});
  ASSERT_FALSE(stray);
  EXPECT_EQ(stray.error().line(), 2u);
  EXPECT_EQ(stray.error().message(),
            "line 2: 'gain 2' is not a sample parameter: a # Samples block holds only '@' lines (@file, @trim, "
            "@stretch, @reverse, @gain, @fade, @loop)");
  // No lines at all, a directive without a file, and an empty path must end in the same error,
  // which has no line in its message.
  for (auto lines : {std::vector<std::string>{}, {"@gain 2"}, {"@file \"\""}}) {
    const auto r = Sample::parse(lines);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind(), datafile::ParseError::Kind::Section);
    EXPECT_EQ(r.error().message(), "a sample needs '@file \"<path>\"'");
  }
  datafile::Instance entry{"s", {"@file \"x.wav\"", "", "@gain q"}, {}, 20};
  EXPECT_EQ(Sample::parse_nested(entry).error().message(), "line 22: invalid number for gain: 'q'");
  // An error on the entry's first line lands on 20 exactly, which guards against a shift that is
  // one too large.
  datafile::Instance stray_entry{"s", {"x"}, {}, 20};
  EXPECT_EQ(Sample::parse_nested(stray_entry).error().line(), 20u);
  datafile::Instance no_file{"s", {"@gain 2"}, {}, 20};
  EXPECT_EQ(Sample::parse_nested(no_file).error().line(), std::nullopt);
}

TEST(SongSample, AudioFileNamesAndZones) {
  for (const char* yes : {"Kick.WAV", "a.b.flac", "x.mp3", "y.Ogg"}) EXPECT_TRUE(song::is_audio_filename(yes)) << yes;
  // These names miss for different reasons: no dot, an unknown ending, a known ending that is not
  // the last one, nothing after the dot, and an empty name.
  for (const char* no : {"mp3", "song.mp4", "song.ogg.txt", "a.m4a", "wav.", ""}) {
    EXPECT_FALSE(song::is_audio_filename(no)) << no;
  }
  EXPECT_TRUE(song::SampleZone{}.covers_all());
  // Finite bounds on both sides must turn off the catch-all that a default zone has.
  EXPECT_FALSE((song::SampleZone{{}, 0, 12}).covers_all());
}

}  // namespace

}  // namespace sample_test
