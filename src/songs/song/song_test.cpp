// Song entries: directives, markers, params, jumps and renaming.

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "songs/song/song.h"

namespace song_test {

namespace {

using song::Song;

// Splits at line feeds and keeps empty lines, so line numbers in errors match the text. Empty text
// gives one empty line, and "a\n" gives "a" and "": the loop condition uses <= so that the piece
// after a final line feed is still added.
std::vector<std::string> lines_of(std::string_view text) {
  std::vector<std::string> out;
  std::size_t start = 0;
  while (start <= text.size()) {
    const std::size_t lf = text.find('\n', start);
    // When no line feed is left, npos serves as the count and substr takes the rest.
    out.emplace_back(text.substr(start, lf == std::string_view::npos ? lf : lf - start));
    if (lf == std::string_view::npos) break;
    start = lf + 1;
  }
  return out;
}

// Records a failure without ending the test and returns a default Song, so later checks still run.
// The error is read only when parsing failed, because the streamed message is evaluated only then.
Song parse_ok(std::string_view text) {
  auto r = Song::parse(lines_of(text));
  EXPECT_TRUE(r) << text << ": " << r.error().message();
  return r ? std::move(*r) : Song{};
}

// If parsing succeeds unexpectedly, the empty string returned makes the caller's comparison fail
// as well.
std::string parse_error(std::string_view text) {
  auto r = Song::parse(lines_of(text));
  EXPECT_FALSE(r) << text;
  return r ? std::string() : r.error().message();
}

TEST(Song, DefaultsAndDirectives) {
  const Song empty = parse_ok("");
  // The text is a single blank line, which the parser skips, leaving each field at its default.
  EXPECT_EQ(empty, Song{});
  EXPECT_EQ(empty.tempo.bpm, 120.0f);
  EXPECT_EQ(empty.signature, (song::Signature{4, 4}));

  // The ratio is the end over the start, 150 / 100.
  EXPECT_EQ(parse_ok("@tempo 100 150").tempo.ratio, 1.5f);
  // A start at or below 0 with an end starts at 1 bpm and keeps the end; alone it stays.
  for (const char* start : {"0", "-5", "-0"}) {
    const Song zero = parse_ok("@tempo " + std::string(start) + " 150");
    EXPECT_EQ(zero.tempo.bpm, 1.0f) << start;
    EXPECT_EQ(zero.tempo.ratio, 150.0f) << start;
  }
  const Song alone = parse_ok("@tempo 0");
  EXPECT_EQ(alone.tempo.bpm, 0.0f);
  EXPECT_EQ(alone.tempo.ratio, 1.0f);
  // A tempo parameter set after a plain tempo leaves the bpm in place, while the reverse order,
  // tested below, drops the parameter.
  const Song param = parse_ok("@tempo 90\n@tempo param speed");
  EXPECT_EQ(param.tempo.bpm, 90.0f);
  EXPECT_EQ(param.tempo_param, (song::TempoParam{"speed", 1.0f}));
  EXPECT_FALSE(parse_ok("@tempo param speed 2\n@tempo 80").tempo_param);

  // A layer needs no name, and spaces inside a name are kept.
  EXPECT_EQ(parse_ok("@layer\n@layer drums  two").layers, (std::vector<std::string>{"", "drums  two"}));
  const Song s = parse_ok("@length 16\n@seed 0\n@signature 3\n@param speed\n@param alert 0.5\n@param speed 2");
  EXPECT_EQ(s.length, 16.0f);
  // Seed 0 counts as set: an absent seed would not compare equal to 0.
  EXPECT_EQ(s.seed, 0u);
  EXPECT_EQ(s.signature, (song::Signature{3, 4}));
  // The second "speed" line replaces the 0 that the first one got for lack of a default.
  EXPECT_EQ(s.params, (std::map<std::string, float>{{"alert", 0.5f}, {"speed", 2.0f}}));
}

TEST(Song, MarkersSortByBeatAndStayUnique) {
  const Song s = parse_ok("@marker 8 chorus\n@marker 4 verse\n@marker 4 bridge");
  ASSERT_EQ(s.markers.size(), 3u);
  // Verse and bridge share beat 4 and keep the order of their lines; sorting by name would put
  // bridge first.
  EXPECT_EQ(s.markers[0].name, "verse");
  EXPECT_EQ(s.markers[1].name, "bridge");
  EXPECT_EQ(s.markers[2].name, "chorus");
  EXPECT_EQ(parse_error("@marker 8 chorus\n@marker 12 chorus"),
            "line 2: marker 'chorus' is defined twice in this song");
  EXPECT_EQ(parse_error("@marker 4 16"),
            "line 1: marker name '16' is a number, which a jump target could not tell apart from a beat");
}

TEST(Song, JumpsReadEveryClause) {
  // The first jump uses each clause once, the second the other spelling of the factor. The last
  // two differ in position, one a marker name and one a beat.
  const Song s = parse_ok("@jump bridge 8 tempo \u00d71.5 via fill sound brass if plays >= 2\n"
                          "@jump bridge tempo *1.5\n"
                          "@jump-at chorus bridge tempo 90 if energy != 0.5\n"
                          "@jump-at 32 next if random < 0.25");
  ASSERT_EQ(s.jumps.size(), 2u);
  const song::Jump& j = s.jumps[0];
  EXPECT_EQ(j.target, "bridge");
  EXPECT_EQ(j.skip, 8.0f);
  EXPECT_EQ(j.tempo, (song::JumpTempo{song::JumpTempo::Kind::Carry, 1.5f}));
  EXPECT_EQ(j.transition, (song::JumpTransition{"fill", "brass"}));
  EXPECT_EQ(j.condition, (song::JumpCondition{song::ConditionSource::Plays, "", song::Comparison::GreaterEqual, 2.0f}));
  // The * spelling must give the same tempo as ×.
  EXPECT_EQ(s.jumps[1].tempo, j.tempo);
  ASSERT_EQ(s.jump_ats.size(), 2u);
  EXPECT_EQ(s.jump_ats[0].position, song::SongPosition::marker("chorus"));
  EXPECT_EQ(s.jump_ats[0].jump.tempo, (song::JumpTempo{song::JumpTempo::Kind::Fixed, 90.0f}));
  // A source word other than "plays" or "random" is kept as the parameter's name.
  EXPECT_EQ(s.jump_ats[0].jump.condition->param, "energy");
  EXPECT_EQ(s.jump_ats[1].position, song::SongPosition::beat(32));
  EXPECT_EQ(s.jump_ats[1].jump.condition->source, song::ConditionSource::Random);

  std::string out;
  track::multisong::append_jump_clauses(out, j);
  // Matches the clauses of the first input line. The leading space is there because the text is
  // meant to follow a target.
  EXPECT_EQ(out, " 8 tempo \u00d71.5 via fill sound brass if plays >= 2");
}

TEST(Song, ErrorsNameTheEntryLine) {
  struct Case {
    const char* text;
    const char* message;
  };
  // The messages leave out the line prefix, which the loop adds; each text must therefore fail on
  // its first line. Cases with "jump-at" check that the label passed to the clause parser reaches
  // the message.
  const Case cases[] = {
      {"@jump bridge if plays > 2.5", "plays condition needs a whole number, got '2.5'"},
      {"@jump bridge if energy => 1", "unknown comparison '=>'"},
      {"@jump bridge 4 8", "expected 'if', got '8'"},
      {"@jump bridge if plays", "condition needs a comparison"},
      {"@jump bridge if plays > 1 2", "extra tokens after condition"},
      {"@jump bridge via fill", "jump 'via' needs 'sound <name>'"},
      {"@jump bridge via fill with brass", "expected 'sound', got 'with'"},
      {"@jump-at 4 x tempo", "jump-at 'tempo' needs a value"},
      {"@jump x tempo NaN", "jump 'tempo' needs a finite number of beats per minute, got 'NaN'"},
      {"@jump-at 4 x tempo *inf", "jump-at 'tempo' needs a finite factor, got '*inf'"},
      {"@jump-at", "@jump-at needs a beat or marker name"},
      {"@jump x soon", "invalid number for jump skip: 'soon'"},
      {"@volume 0.5", "unknown global directive 'volume'"},
      {"tempo 120", "expected an '@' directive, got 'tempo'"},
      {"@param speed 0.5 1", "@param takes only <name> [default]"},
      {"@seed -1", "invalid seed '-1'"},
      {"@signature", "@signature needs <beats_per_bar> [beat_unit]"},
      {"@signature 3 4 4", "@signature takes only <beats_per_bar> [beat_unit]"},
      {"@tempo", "@tempo needs a value or 'param <name>'"},
      {"@tempo param", "@tempo param needs a parameter name"},
      {"@import x.track", "'@import' belongs in the document header, not inside a song"},
  };
  for (const Case& c : cases) EXPECT_EQ(parse_error(c.text), std::string("line 1: ") + c.message) << c.text;
  // Body lines count from the entry's first line, blank lines included.
  EXPECT_EQ(parse_error("@tempo 90\n\n@bogus"), "line 3: unknown global directive 'bogus'");
}

// Uses "lead" in every role a name can have in a song, so that one rename shows which roles follow
// it and which do not.
TEST(Song, RenamesLayersTargetsAndTransitions) {
  Song s = parse_ok("@layer lead\n@layer pad\n@param lead\n@jump lead via lead sound lead if lead > 1\n"
                    "@jump-at lead lead\n@marker 2 lead");
  s.rename_references({{"lead", "Lib::lead"}});
  // "pad" is not in the map and stays as it was.
  EXPECT_EQ(s.layers, (std::vector<std::string>{"Lib::lead", "pad"}));
  EXPECT_EQ(s.jumps[0].target, "Lib::lead");
  EXPECT_EQ(s.jumps[0].transition, (song::JumpTransition{"Lib::lead", "Lib::lead"}));
  // From here on, the condition's parameter, the jump-at position, the marker and the song
  // parameter must keep "lead", although the targets beside them change.
  EXPECT_EQ(s.jumps[0].condition->param, "lead");
  EXPECT_EQ(s.jump_ats[0].jump.target, "Lib::lead");
  EXPECT_EQ(s.jump_ats[0].position, song::SongPosition::marker("lead"));
  EXPECT_EQ(s.markers[0].name, "lead");
  EXPECT_EQ(s.params.count("lead"), 1u);
}

TEST(Song, PositionsReadAndShow) {
  EXPECT_EQ(song::SongPosition::from("16").display(), "16");
  EXPECT_EQ(song::SongPosition::from("2.5").display(), "2.5");
  EXPECT_EQ(song::SongPosition::from("outro").display(), "outro");
  // Song::parse would refuse the repeated "a", so the list is built by hand. It shows that the
  // first match wins, giving 4 and not 12.
  const std::vector<song::Marker> markers{{"a", 4}, {"b", 8}, {"a", 12}};
  EXPECT_EQ(song::SongPosition::from("a").beat_in(markers), 4.0f);
  // An unknown marker gives no beat, which is distinct from beat 0.
  EXPECT_EQ(song::SongPosition::from("c").beat_in(markers), std::nullopt);
}

}  // namespace

}  // namespace song_test
