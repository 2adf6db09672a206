// The canonical writer: number forms, every block's lines, and texts that read back.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "dataformat/blocks.h"
#include "songs/track/multisong/sections.h"
#include "songs/track/serialize/writer.h"

namespace writer_test {

namespace {

using track::SongDocument;
using track::serialize::plain_float;
using track::serialize::trim_float;
using Lines = std::vector<std::string>;

// The lines of a written body (every line ends in a line feed).
Lines lines_of(std::string_view text) {
  // Text that ends in a line feed may split into a last empty piece, which would read as an extra
  // blank line. At most one is dropped, so a blank line written before it still counts.
  Lines out;
  for (std::string_view l : datafile::split_lines(text)) out.emplace_back(l);
  if (!out.empty() && out.back().empty()) out.pop_back();
  return out;
}

template <class T>
std::string written(const T& value) {
  // serialize writes into a string it is handed, so each call starts from an empty one and the
  // result holds this value alone.
  std::string out;
  value.serialize(out);
  return out;
}

template <class T>
T parsed(const Lines& lines) {
  // EXPECT is used because a fatal ASSERT needs a function returning void. On a parse failure the
  // message is recorded and a default T goes back, so the caller's own checks still run.
  auto r = T::parse(lines);
  EXPECT_TRUE(r) << r.error().message();
  return r ? std::move(*r) : T{};
}

// Pins where the two number forms part. trim_float drops the sign of zero and clamps a huge whole
// value to the largest 64-bit integer, so 1e30 gives 9223372036854775807. plain_float keeps "-0"
// and writes 1e20f as the exact value of the nearest float, yet 0.1f as the short "0.1". Neither
// uses an exponent in these cases.
TEST(Writer, NumberForms) {
  EXPECT_EQ(trim_float(3.0f), "3");
  EXPECT_EQ(trim_float(-0.0f), "0");
  EXPECT_EQ(trim_float(2.5f), "2.5");
  EXPECT_EQ(trim_float(1e-7f), "0.0000001");
  EXPECT_EQ(trim_float(std::numeric_limits<float>::infinity()), "inf");
  EXPECT_EQ(trim_float(-std::numeric_limits<float>::infinity()), "-inf");
  EXPECT_EQ(trim_float(std::nanf("")), "NaN");
  EXPECT_EQ(trim_float(1e30f), "9223372036854775807");
  EXPECT_EQ(plain_float(-0.0f), "-0");
  EXPECT_EQ(plain_float(120.0f), "120");
  EXPECT_EQ(plain_float(1e20f), "100000002004087734272");
  EXPECT_EQ(plain_float(0.1f), "0.1");
}

// Lists without entries must not leave bare section headers behind.
TEST(Writer, EmptyDocumentWritesNothing) {
  std::string out;
  track::TrackSections{}.serialize(out);
  EXPECT_EQ(out, "");
}

TEST(Writer, SongBlock) {
  // A song without any line still gets its default tempo written out.
  EXPECT_EQ(written(parsed<song::Song>({})), "@tempo 120\n");
  EXPECT_EQ(written(parsed<song::Song>({"@tempo 120 180"})), "@tempo 120 180\n");
  // The output order is fixed whatever order the input had: seed moves up before the params, and
  // param a comes before b. Defaults are filled in, so signature 3 becomes 3 4, and the factor
  // typed as *2 is written with the multiplication sign. A param keeps its -0.
  EXPECT_EQ(written(parsed<song::Song>({"@signature 3", "@param b 1", "@param a -0", "@marker 16 drop", "@seed 7",
                                        "@length 64", "@layer x",
                                        "@jump y 4 tempo 2 if energy < 0.5",
                                        "@jump z tempo *2 via fill sound brass if plays >= 3",
                                        "@jump-at drop z if random != 1"})),
            "@tempo 120\n@signature 3 4\n@seed 7\n@param a -0\n@param b 1\n@length 64\n@layer x\n@marker 16 drop\n"
            "@jump y 4 tempo 2 if energy < 0.5\n@jump z tempo \u00d72 via fill sound brass if plays >= 3\n"
            "@jump-at drop z if random != 1\n");
  // A play count is written as a whole number limited to 32 unsigned bits, so 5e9 comes out as
  // 4294967295. The jump is built by hand to reach the clause writer directly, without the parser.
  // The clause starts with a space because it is appended to a line already begun.
  song::Jump huge{"t"};
  huge.condition = song::JumpCondition{song::ConditionSource::Plays, "", song::Comparison::Equal, 5e9f};
  std::string clauses;
  track::multisong::append_jump_clauses(clauses, huge);
  EXPECT_EQ(clauses, " if plays == 4294967295");
}

TEST(Writer, TempoParamKeepsItsStartTempo) {
  // Mended: the start tempo of a song steered by a parameter is written too.
  for (const Lines& lines : {Lines{"@tempo 90 135", "@tempo param speed 2"}, Lines{"@tempo param speed"},
                             Lines{"@tempo 100", "@tempo param speed 1"}}) {
    // Comparing the values, not just the texts, shows that no tempo field is lost on the way
    // through, for a tempo range, for a parameter alone and for a single start tempo with a
    // parameter.
    const song::Song s = parsed<song::Song>(lines);
    const std::string text = written(s);
    EXPECT_EQ(parsed<song::Song>(lines_of(text)), s) << text;
  }
  // With no start tempo given, only the param line is written. In the next case the start tempo of
  // 90 gets its own line, placed before it.
  EXPECT_EQ(written(parsed<song::Song>({"@tempo param speed"})), "@tempo param speed\n");
  EXPECT_EQ(written(parsed<song::Song>({"@tempo 90", "@tempo param speed 2"})), "@tempo 90\n@tempo param speed 2\n");
}

TEST(Writer, LayerBlock) {
  // Layer notes are written in sorted order: given as 2, 0, 1 they come back as 0, 1, 2. Motif
  // notes are not, see MotifNotesKeepTheirOrder.
  EXPECT_EQ(written(parsed<song::Layer>({"lead 2 0 1", "lead 0 0 1", "lead 1 0 1"})),
            "lead 0 0 1\nlead 1 0 1\nlead 2 0 1\n");
  // Directives from separate lines are joined into one, in a fixed order that puts volume before
  // loop.
  EXPECT_EQ(written(parsed<song::Layer>({"@loop 32", "@volume 0.9"})), "@volume 0.9 @loop 32\n");
  // The trailing 1 of the volume parameter is left out when written, while the two compressor
  // values that were not given, 0.005 and 0.1, are spelled out.
  EXPECT_EQ(written(parsed<song::Layer>({"@volume param speed 1 @cutoff param speed 200 2000 @pan param x -1 1",
                                         "@mute true @solo true @loop 8 skip 2 @tuning just @scale minor @root 220",
                                         "@effect lowpass 800 @effect compressor 0.5 4 @effect reverb hall"})),
            "@volume param speed @cutoff param speed 200 2000 @pan param x -1 1 @mute true @solo true @loop 8 skip 2 "
            "@tuning just @scale minor @root 220 @effect lowpass 800 @effect compressor 0.5 4 0.005 0.1 "
            "@effect reverb hall\n");
  // The last point was given without a curve word and comes back as linear, like the point before
  // it. The start value -0 loses its sign here, unlike a song param.
  EXPECT_EQ(written(parsed<song::Layer>({"lead -0 1 2 repeat 3", "  pitch 0 0, 0.5 2 linear, 1 0"})),
            "lead 0 1 2 repeat 3\n  pitch 0 0, 0.5 2 linear, 1 0 linear\n");
  // A glide of 0 says nothing and is dropped, while the options of the second note all stay. The
  // single quote inside the text needs no change.
  EXPECT_EQ(written(parsed<song::Layer>({"lead 0 0 1 glide 0", "bass 0 0 1 \"'\" glide 2 ease-out volume 0.5 "
                                         "vol-ramp 0.2 linear clip 0.1 0.5 arpeggio 0 4 rate 8"})),
            "lead 0 0 1\nbass 0 0 1 \"'\" glide 2 ease-out volume 0.5 vol-ramp 0.2 linear clip 0.1 0.5 arpeggio 0 4 "
            "rate 8\n");
  EXPECT_EQ(written(parsed<song::Layer>({"motif m 4 lead transpose -12 tuning t snap s", "  note 2 skip pitch 3 "
                                         "start 1 duration 2 glide 1 volume 0.5 text \"a b\" pitch-curve 0 0, 1 2",
                                         "  trim 1 2", "subtrack other 8 bass transpose 2", "subtrack x 0 tuning t"})),
            "motif m 4 lead transpose -12 tuning t snap s\n"
            "  note 2 skip pitch 3 start 1 duration 2 glide 1 volume 0.5 text \"a b\" pitch-curve 0 0, 1 2\n"
            "  trim 1 2\nsubtrack other 8 bass transpose 2\nsubtrack x 0 tuning t\n");
}

TEST(Writer, MotifNotesKeepTheirOrder) {
  // The first numbers run 2, 0, 1 and must stay so, since a motif's stored order is kept as
  // written.
  EXPECT_EQ(written(parsed<song::Motif>({"2 0 1", "0 7 1.5", "1 0 1 volume 0.5"})), "2 0 1\n0 7 1.5\n1 0 1 volume 0.5\n");
}

TEST(Writer, SoundBlock) {
  EXPECT_EQ(written(parsed<song::Sound>({"saw 0.5", "saw@2 0.5", "hard_square 0.2 duty 0.25"})),
            "saw 0.5\nsaw@2 0.5\nhard_square 0.2 duty 0.25\n");
  // The directives are given out of order to show the fixed output order. The vibrato's sine is
  // the default wave and is left out, while the tremolo's triangle has to stay.
  EXPECT_EQ(written(parsed<song::Sound>({"sine 1", "@vibrato 5 0.1 sine", "@tremolo 4 0.2 triangle",
                                         "@filter 1500 3200 0.14 ease-out", "@attack 0.5 ease-in", "@sustain 0.8",
                                         "@noise 0.2", "@slide -5 0.06", "@steps 4", "@detune 2", "@vol-jitter 0.3",
                                         "@distortion 0.5", "@duty_sweep 0.1", "@volume 0.4", "@release 0.3 linear"})),
            "sine 1\n@distortion 0.5\n@detune 2\n@vol-jitter 0.3\n@steps 4\n@attack 0.5 ease-in\n@release 0.3 linear\n"
            "@sustain 0.8\n@noise 0.2\n@vibrato 5 0.1\n@tremolo 4 0.2 triangle\n@slide -5 0.06\n"
            "@filter 1500 3200 0.14 ease-out\n@duty_sweep 0.1\n@volume 0.4\n");
}

TEST(Writer, AliasWaveNamesReadBackUnderTheirNames) {
  // Mended: harmonics whose wave name the reader would take as an alias.
  song::Sound s;
  for (const char* name : {"sub", "fifth", "octave", "tri", "square", "wave"}) {
    // Each name goes in at multiples 1 and 2, because the two are written differently: the first
    // without a suffix, the second as wave@2.
    s.harmonics.push_back({name, 1.0f, 0.5f, 0.0f});
    s.harmonics.push_back({name, 2.0f, 0.25f, 0.0f});
  }
  // An alias name that also has a duty value takes a third form, in which the multiple is spelled
  // out even though it is 1.
  s.harmonics.push_back({"sub", 1.0f, 0.5f, 0.3f});
  const std::string text = written(s);
  EXPECT_TRUE(text.starts_with("wave sub 0.5\nwave@2 sub 0.25\n")) << text;
  EXPECT_NE(text.find("sub@1 0.5 duty 0.3\n"), std::string::npos) << text;
  // The equality covers all thirteen harmonics, so a name that was read back as an alias would
  // show up as a different wave or multiple.
  EXPECT_EQ(parsed<song::Sound>(lines_of(text)), s);
}

TEST(Writer, SmallBlocks) {
  EXPECT_EQ(written(parsed<song::Sample>({"@file \"k.wav\""})), "@file \"k.wav\"\n");
  EXPECT_EQ(written(parsed<song::Sample>({"@file \"k.wav\"", "@trim 0.5..", "@stretch 2", "@reverse", "@gain 0.5",
                                          "@fade 0 0.1", "@loop 0.1..0.4"})),
            "@file \"k.wav\"\n@trim 0.5..\n@stretch 2\n@reverse\n@gain 0.5\n@fade 0 0.1\n@loop 0.1..0.4\n");
  EXPECT_EQ(written(song::Tuning::equal(12)), "equal 12\n");
  // The short form "equal 12" does not mention a period, so a changed period forces the long form:
  // a period line, then the ratios starting at 1.
  song::Tuning wide = song::Tuning::equal(12);
  wide.period = 3.0f;
  EXPECT_TRUE(written(wide).starts_with("period 3\n1 ")) << written(wide);
  EXPECT_EQ(written(parsed<song::Scale>({"0 2 3 5"})), "0 2 3 5\n");
  // Even an empty scale writes its one line, which is then blank.
  EXPECT_EQ(written(song::Scale{}), "\n");
  EXPECT_EQ(written(parsed<song::Wave>({"0 0", "0.5 1 ease-out", "1 0 linear"})), "0 0\n0.5 1 ease-out\n1 0 linear\n");
  // Snapshot values are ordered by name, and -0 keeps its sign.
  EXPECT_EQ(written(parsed<song::Snapshot>({"b -0", "a 0.5"})), "a 0.5\nb -0\n");
  // Subtitles are ordered by their number, and one without text is written as the number alone,
  // with no trailing space.
  EXPECT_EQ(written(parsed<song::SubtitleTrack>({"4 hello there", "2"})), "2\n4 hello there\n");
  EXPECT_EQ(written(song::ReverbPreset{}), "room_size 0.5\ndecay 0.7\nmix 0.4\npredelay 0.01\n");
}

TEST(Writer, DocumentRoundTrip) {
  const char* const text =
      "@import lib.track as Lib\n"
      "# Songs\n## s\n@tempo 90 120\n@tempo param speed 0.5\n@layer l\n@marker 4 m\n@jump-at m s 2\n"
      "# Layers\n## l\n@volume 0.5 @effect eq 2 -3\nlead 0 0 1 glide 3\n  volume 0 1, 0.5 0.2, 1 1\n"
      "motif m 0 lead\n  note 0 text \"x\"\n"
      "# Waves\n## w\n0 0\n1 1 linear\n"
      "# Subtitles\n## s\n1 hi\n"
      "# Motifs\n## m\n0 0 1\n  pitch 0 0, 1 2 ease-in\n"
      "# Snapshots\n## calm\nspeed 0.1\n"
      "# Reverb\n## hall\nmix 0.9\n"
      "# Tunings\n## just\n1 9/8 5/4 4/3 3/2 5/3 15/8\n"
      "# Scales\n## minor\n0 2 3 5 7 8 10\n"
      "# Samples\n## kick\n@file \"kick.wav\"\n@gain 2\n";
  const auto first = SongDocument::parse_with(text, false);
  // ASSERT stops the test here, since the result is dereferenced below and holds no document after
  // a failure.
  ASSERT_TRUE(first) << first.error().message();
  const std::string once = first->serialize();
  const auto second = SongDocument::parse_with(once, false);
  ASSERT_TRUE(second) << second.error().message() << "\n" << once;
  // The first text may differ from the input, as defaults and order are normalised, so the parsed
  // sections are compared instead. The next check then asks that writing the reread document gives
  // the same text again.
  EXPECT_EQ(second->sections, first->sections) << once;
  EXPECT_EQ(second->serialize(), once);
  // The lists come in their fixed order.
  EXPECT_LT(once.find("# Layers"), once.find("# Sounds") == std::string::npos ? once.size() : once.find("# Sounds"));
  // The input has Samples after Tunings, so this passes only if the writer imposes its own order.
  EXPECT_LT(once.find("# Samples"), once.find("# Tunings"));
  EXPECT_LT(once.find("# Motifs"), once.find("# Snapshots"));
}

}  // namespace

}  // namespace writer_test
