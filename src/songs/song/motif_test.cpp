// Motif entries and the change of a placed note by its override.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "songs/song/motif.h"
#include "songs/track/format/clips.h"

namespace motif_test {

namespace {

using Lines = std::vector<std::string>;
using track::multisong::motif::MotifBodyError;

// The starts run 2, 0, 1 on purpose: a parse that sorted by start would fail here. The indented
// volume line must reach the second note and leave its neighbours alone, and the blank line must
// not add a note.
TEST(Motif, NotesKeepFileOrderAndTakeCurves) {
  const auto m = song::Motif::parse(Lines{"2 7 1", "0 7 1.5 glide 2", "  volume 0 1, 1 0.5", "", "1 0 1 \"la\""});
  ASSERT_TRUE(m) << m.error().message();
  ASSERT_EQ(m->notes.size(), 3u);
  EXPECT_EQ(m->notes[0], song::Note::held("", 2, 7, 1));
  EXPECT_EQ(m->notes[1].start, 0.0f);
  EXPECT_EQ(m->notes[1].duration(), 1.5f);
  // The glide is relative to the note's pitch of 7, so the curve ends at 2 and not at 9.
  EXPECT_EQ(m->notes[1].pitch_curve().back().y, 2.0f);
  EXPECT_EQ(m->notes[1].volume_curve.size(), 2u);
  EXPECT_EQ(m->notes[2].text, "la");
  EXPECT_TRUE(m->notes[2].sound.empty());
}

TEST(Motif, BodyErrors) {
  const auto before = song::Motif::parse(Lines{"  pitch 0 0, 1 2"});
  ASSERT_FALSE(before);
  EXPECT_EQ(before.error().message(), "line 1: indented curve without a preceding motif note");
  // The typed error has to survive inside the SectionAt alternative, since the message alone would
  // not prove that its kind can be read back.
  const auto* at = std::get_if<datafile::ParseError::SectionAt>(&before.error().variant());
  ASSERT_NE(at, nullptr);
  EXPECT_EQ(dynamic_cast<const MotifBodyError&>(*at->source).kind(), MotifBodyError::Kind::CurveWithoutNote);
  EXPECT_EQ(song::Motif::parse(Lines{"0 0 1", "  note 0 skip"}).error().message(),
            "line 2: indented motif line must be a 'pitch'/'volume' curve");
  struct Case {
    const char* line;
    const char* message;
  };
  // The fields are read from left to right, so the first bad or missing one names the error: "0"
  // passes as the start and then lacks a pitch.
  for (const Case& c : {Case{"", "motif note needs start"}, Case{"0", "motif note needs pitch"},
                        Case{"0 1", "motif note needs duration"}, Case{"@tempo 1 1", "invalid number for start: '@tempo'"},
                        Case{"0 x 1", "invalid number for pitch: 'x'"}}) {
    const auto r = track::format::clips::parse_motif_note(c.line, 3);
    ASSERT_FALSE(r) << c.line;
    EXPECT_EQ(r.error().message(), std::string("line 3: ") + c.message);
  }
}

TEST(Motif, ApplyOverride) {
  song::Note rising = song::Note::held("lead", 1, 0, 1);
  // A rise of 12 makes a changed pitch path visible in the checks below; on a flat note they would
  // pass too easily.
  rising.set_pitch_curve(song::ramp_curve(12, song::Curve::linear()));
  EXPECT_EQ(song::apply_override(rising, nullptr), rising);

  song::NoteOverride longer;
  longer.duration = 2;
  const song::Note stretched = song::apply_override(rising, &longer);
  EXPECT_EQ(stretched.duration(), 2.0f);
  // Stretching the duration from 1 to 2 must leave the points equal, because their x values are
  // shares of the length.
  EXPECT_EQ(stretched.pitch_curve(), rising.pitch_curve());

  song::NoteOverride flat;
  flat.glide = 0;
  const song::Note flattened = song::apply_override(rising, &flat);
  // An empty curve is how a flat note reports itself, so a glide of 0 must remove the old rise
  // while the length stays 1.
  EXPECT_TRUE(flattened.pitch_curve().empty());
  EXPECT_EQ(flattened.duration(), 1.0f);

  song::NoteOverride fields;
  fields.pitch = 5;
  fields.start = 3;
  fields.volume = 0.5f;
  fields.text = "hey";
  // No duration is set here, so the new curve is laid over the note's own length of 1.
  fields.pitch_curve = std::vector<song::WavePoint>{{0, 0, song::Curve::ease()}, {1, -3, song::Curve::linear()}};
  const song::Note changed = song::apply_override(rising, &fields);
  EXPECT_EQ(changed.pitch, 5.0f);
  EXPECT_EQ(changed.start, 3.0f);
  EXPECT_EQ(changed.volume, 0.5f);
  EXPECT_EQ(changed.text, "hey");
  EXPECT_EQ(changed.pitch_curve().back().y, -3.0f);
  // An override has no sound field, so the sound must come through from the original note.
  EXPECT_EQ(changed.sound, "lead");
}

}  // namespace

}  // namespace motif_test
