// The upgrader: one-line sounds, preamble songs, and scale tunings made full grids.

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "songs/track/upgrade/upgrade.h"

namespace upgrade_test {

namespace {

using track::SongDocument;
namespace upgrade = track::upgrade;
namespace scales = track::upgrade::scales;

// A parse failure is recorded as a test failure but does not stop the test. The caller then goes
// on with an empty document instead of dereferencing a failed result.
SongDocument doc_of(std::string_view text) {
  auto d = SongDocument::parse_with(text, false);
  EXPECT_TRUE(d) << d.error().message();
  return d ? std::move(*d) : SongDocument{};
}

TEST(UpgradePre020, OneLineSoundsBecomeBlocks) {
  // The two commas in a row in bass enclose an empty entry, which must not stop the conversion.
  // The existing pad block keeps its place at index 0, and the converted sounds follow it in
  // written order, lead at 1 and bass at 2.
  SongDocument d = doc_of("# Songs\n## s\n# Sounds\n\nlead: saw 0.5, attack 0.01, release 0.3\nbass: sine 1,, filter 800\n"
                          "## pad\nsine 1\n");
  const auto r = upgrade::upgrade_pre_0_20(d, "ignored");
  ASSERT_TRUE(r) << r.error().message();
  EXPECT_TRUE(*r);
  EXPECT_TRUE(d.sections.sounds.lines.empty());
  ASSERT_EQ(d.sections.sounds.items.size(), 3u);
  EXPECT_EQ(d.sections.sounds.items[1].name, "lead");
  // The expected value is built by the sound parser from block lines, so the test checks that the
  // one-line form means the same as its block form: attack and release gain '@', while the
  // harmonic saw does not.
  EXPECT_EQ(d.sections.sounds.items[1].value,
            *song::Sound::parse(std::vector<std::string>{"saw 0.5", "@attack 0.01", "@release 0.3"}));
  // Only the listed words gain their '@': this one stays a harmonic line.
  EXPECT_EQ(d.sections.sounds.items[2].value.harmonics.back().wave, "filter");
  EXPECT_EQ(d.sections.songs.items.size(), 1u);
  // A word is judged by its whole leading name: vol-jitter is listed and gains '@', filter is not,
  // and an '@' inside sine@2 is no reason to touch the entry.
  EXPECT_EQ(upgrade::sound_entry_line("filter 800"), "filter 800");
  EXPECT_EQ(upgrade::sound_entry_line("vol-jitter 0.2"), "@vol-jitter 0.2");
  EXPECT_EQ(upgrade::sound_entry_line("sine@2 0.5"), "sine@2 0.5");
}

TEST(UpgradePre020, FailuresLeaveTheDocumentWhole) {
  struct Case {
    const char* text;
    const char* message;
  };
  // The messages are compared word for word, so a change of wording in the upgrader has to be
  // repeated here. In the first, second and last cases the fault comes after some good text, and
  // in the third the clash appears only once the block is compared with the one-line sound.
  const Case cases[] = {
      {"# Sounds\nlead: saw 1\nno colon here\n",
       "'no colon here' sits before the first block of '# Sounds' and is not a pre-0.20 sound definition either"},
      {"# Sounds\nlead: sample \"a,b.wav, sine 1\n",
       "sound 'lead' has an unbalanced quote, so its entries cannot be split on commas safely"},
      {"# Sounds\nlead: saw 1\n## lead\nsine 1\n",
       "sound 'lead' is defined both in the old one-line syntax and as a '## lead' block"},
      {"# Sound lead\nsaw 1\n# Sounds\nx: saw 1\n",
       "'# Sound lead' is a pre-0.13 header carrying its name, older than this upgrade handles: rewrite it as a '## "
       "<name>' block under a plural section header by hand first"},
      {"# Sounds\nlead: saw 1, attack soon\n", "line 2: invalid number for duration: 'soon'"},
  };
  for (const Case& c : cases) {
    SongDocument d = doc_of(c.text);
    // The copy is taken before the call because the upgrader works on the document in place.
    // Comparing the two afterwards shows that a failure part-way, such as a bad line after a good
    // lead, has left no half-moved sounds behind.
    const SongDocument before = d;
    const auto r = upgrade::upgrade_pre_0_20(d, "s");
    ASSERT_FALSE(r) << c.text;
    EXPECT_EQ(r.error().message(), c.message);
    EXPECT_EQ(d, before) << c.text;
  }
}

TEST(UpgradePre020, PreambleSongs) {
  SongDocument d = doc_of("@import std:drums\n@tempo 100\n\n@jump dir/next.track\n@jump-at 4 other\n"
                          "# Layers\n## a\nkick 0 0 1\n## b\n");
  const auto r = upgrade::upgrade_pre_0_20(d, "main");
  ASSERT_TRUE(r && *r);
  // The import belongs to the document and stays in the preamble, while the tempo and jump lines
  // move into the new song. The blank line between them is dropped too.
  EXPECT_EQ(d.preamble, std::vector<std::string>{"@import std:drums"});
  const song::Song* s = d.sections.songs.get("main");
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->tempo.bpm, 100.0f);
  // The preamble names no layers, so the new song lists the document's own layers in their order,
  // including b, which has no notes.
  EXPECT_EQ(s->layers, (std::vector<std::string>{"a", "b"}));
  // A jump target written as a path is reduced to its bare name: dir/next.track becomes next. A
  // target that is already a plain name, such as other below, is kept.
  EXPECT_EQ(s->jumps[0].target, "next");
  EXPECT_EQ(s->jump_ats[0].jump.target, "other");

  // A document with a song keeps its preamble; blank Sounds lines still count as a change.
  SongDocument has_song = doc_of("@tempo 100\n# Songs\n## s\n# Sounds\n\n\n## x\nsine 1\n");
  const auto kept = upgrade::upgrade_pre_0_20(has_song, "main");
  ASSERT_TRUE(kept);
  EXPECT_FALSE(*kept);
  EXPECT_EQ(has_song.sections.songs.items.size(), 1u);
  SongDocument blank = doc_of("# Sounds\n\n \n");
  // The blank lines are set directly, so the check does not depend on what the parser keeps of
  // them. Clearing them reports a change, yet with an empty preamble no song is created.
  blank.sections.sounds.lines = {"", " "};
  const auto flagged = upgrade::upgrade_pre_0_20(blank, "main");
  ASSERT_TRUE(flagged);
  EXPECT_TRUE(*flagged);
  EXPECT_TRUE(blank.sections.sounds.lines.empty());
  EXPECT_TRUE(blank.sections.songs.items.empty());
  SongDocument bad_song = doc_of("@tempo fast\n");
  EXPECT_EQ(upgrade::upgrade_pre_0_20(bad_song, "main").error().message(), "line 1: invalid number for tempo: 'fast'");
}

// On a twelve-step octave grid these seven ratios fall nearest to slots 0, 2, 4, 5, 7, 9 and 11.
// For example, 9/8 is 12 * log2(1.125), about 2.04 steps, so slot 2.
const char* const kMajor = "1 9/8 5/4 4/3 3/2 5/3 15/8";

TEST(UpgradeScales, MajorScaleTuningBecomesAGrid) {
  SongDocument d = doc_of(std::string("# Tunings\n## major\n") + kMajor +
                          "\n## full\nequal 12\n## wide\nperiod 3\n1 1.5\n"
                          "# Layers\n## l\n@tuning major\nlead 0 7 1\nlead 1 -1 1\nlead 2 2.5 1 glide 1\n"
                          "motif m 0 lead transpose 2\n  note 0 pitch 2\n## other\n@tuning wide\nlead 0 3 1\n"
                          "# Motifs\n## m\n0 0 1 glide 1\n");
  const std::vector<std::string> converted = scales::upgrade_scale_tunings(d, 12);
  // Neither full, which already has twelve steps, nor wide, with its period of 3, is converted.
  // The last two checks of this test confirm that wide and the layer using it keep their pitches.
  EXPECT_EQ(converted, std::vector<std::string>{"major"});
  const song::Tuning& grid = *d.sections.tunings.get("major");
  EXPECT_EQ(grid.ratios.size(), 12u);
  // Slot 4 keeps the scale's own ratio 5/4 instead of the equal-tempered 1.26, so converted notes
  // sound at the same frequency as before.
  EXPECT_EQ(grid.ratios[4], 1.25f);
  EXPECT_EQ(d.sections.scales.get("major")->slots, (std::vector<std::size_t>{0, 2, 4, 5, 7, 9, 11}));
  const song::Layer& l = *d.sections.layers.get("l");
  EXPECT_EQ(l.scale, "major");
  // Pitches change from scale degrees to grid steps. Degree 7 is degree 0 one octave up, so 12;
  // degree -1 is slot 11 one octave down, so -1; degree 2.5 lies half-way between slots 4 and 5,
  // so 4.5.
  EXPECT_EQ(l.notes[0].pitch, 12.0f);
  EXPECT_EQ(l.notes[1].pitch, -1.0f);
  EXPECT_EQ(l.notes[2].pitch, 4.5f);
  // A glide is relative to its note, so its end is mapped first and the new start subtracted.
  // Degree 2.5 + 1 = 3.5 lies half-way between slots 5 and 7, at 6, which leaves 1.5.
  EXPECT_EQ(l.notes[2].pitch_curve().back().y, 6.0f - 4.5f);
  EXPECT_EQ(l.motifs[0].transpose, 4.0f);
  // The override moved the motif note from degree 0 to 2 and gains the mapped glide.
  EXPECT_EQ(l.motifs[0].overrides[0].pitch, 4.0f);
  // The same glide of one degree has a different size at another start. From degree 2 to 3 it is
  // slots 4 to 5, one step, but in the motif itself degree 0 to 1 is slots 0 to 2, two steps.
  // Without its own glide the override would inherit the 2.
  EXPECT_EQ(l.motifs[0].overrides[0].glide, 1.0f);
  EXPECT_EQ(d.sections.motifs.get("m")->notes[0].pitch_curve().back().y, 2.0f);
  EXPECT_EQ(d.sections.layers.get("other")->notes[0].pitch, 3.0f);
  EXPECT_EQ(d.sections.tunings.get("wide")->ratios.size(), 2u);
}

TEST(UpgradeScales, PinsSnapsAndExistingScales) {
  SongDocument d = doc_of(std::string("# Tunings\n## a\n") + kMajor + "\n## b\n1 6/5 3/2\n" +
                          "# Scales\n## b\n0 7\n"
                          "# Layers\n## first\n@tuning a\nmotif m 0 lead\n## second\n@tuning b\nmotif m 4 lead tuning b\n"
                          "## third\nmotif m 8 lead tuning a\n  note 5 glide 1\n"
                          "# Motifs\n## m\n0 0 1\n");
  // The motif is placed under both tunings, but its notes can be rewritten for just one. Here that
  // is a, used by the first and third placements.
  EXPECT_EQ(scales::motif_placement_tunings(d), (std::map<std::string, std::string>{{"m", "a"}}));
  EXPECT_EQ(scales::upgrade_scale_tunings(d, 12), (std::vector<std::string>{"a", "b"}));
  const song::MotifInstance& second = d.sections.layers.get("second")->motifs[0];
  // The placement under b cannot share notes rewritten for a, so it snaps to scale b, and its
  // tuning, which repeats the layer's, is removed. The third placement already agrees with a and
  // keeps its tuning.
  EXPECT_EQ(second.snap, "b");
  EXPECT_FALSE(second.tuning);
  const song::MotifInstance& third = d.sections.layers.get("third")->motifs[0];
  EXPECT_EQ(third.tuning, "a");
  EXPECT_FALSE(third.snap);
  // No anchor and no pitch of its own: left alone.
  EXPECT_EQ(third.overrides[0].glide, 1.0f);
  // A scale that already bears the tuning's name is not overwritten: the ratios 1, 6/5 and 3/2
  // would have given slots 0, 3 and 7.
  EXPECT_EQ(d.sections.scales.get("b")->slots, (std::vector<std::size_t>{0, 7}));
}

TEST(UpgradeScales, MapPitch) {
  const song::GridAndScale g = *song::Tuning::from_ratios(2.0f, {1, 9.0f / 8, 5.0f / 4, 4.0f / 3, 1.5f, 5.0f / 3, 15.0f / 8})
                                    .split_grid_and_scale(12);
  EXPECT_EQ(scales::map_pitch(g, 7), 12.0f);
  EXPECT_EQ(scales::map_pitch(g, -1), -1.0f);
  EXPECT_EQ(scales::map_pitch(g, 2.5f), 4.5f);
  EXPECT_EQ(scales::map_pitch(g, 3), 5.0f);
  // A pitch that is not a number has no degree to look up and must come back as it is.
  EXPECT_TRUE(std::isnan(scales::map_pitch(g, std::nanf(""))));
}

TEST(Pinning, OverridesReexpressNotesInTheTargetScale) {
  // Minor pentatonic notes pinned to the major scale, placed a fifth up.
  const scales::Pinning pinning{{0, 2, 4, 5, 7, 9, 11}, "major", 12};
  const std::vector<std::size_t> source{0, 3, 5, 7, 10};
  // The pitches are grid steps: 0, 3 and 7 are degrees 0, 1 and 3 of the source, and 1 is not in
  // it. Degrees are carried over, counted from the transposed root: slot 7 is degree 4 of major,
  // so source degree 3 becomes degree 7, which is slot 12.
  const std::vector<scales::Anchor> anchors{{0, std::nullopt}, {3, std::nullopt}, {7, std::nullopt}, {1, std::nullopt}};
  std::optional<std::string> snap;
  std::vector<song::NoteOverride> overrides;
  EXPECT_TRUE(pinning.pin(source, 7, snap, overrides, std::nullopt, anchors));
  // The off-scale anchor keeps snapping off: degree 1 (3) lands on 9 and degree 3 (7) on 12.
  EXPECT_FALSE(snap);
  ASSERT_EQ(overrides.size(), 2u);
  EXPECT_EQ(overrides[0].index, 1u);
  // Override pitches are stored before the transpose is added: 9 - 7 = 2 here, and 12 - 7 = 5 for
  // the next one. Note 0 already lands on slot 7 and needs none, and note 3 has no source degree
  // to carry over.
  EXPECT_EQ(overrides[0].pitch, 2.0f);
  EXPECT_EQ(overrides[1].index, 2u);
  EXPECT_EQ(overrides[1].pitch, 5.0f);
  // With every note on the source scale, snapping the placement does the work where it can.
  const std::vector<scales::Anchor> on_scale(anchors.begin(), anchors.begin() + 3);
  std::vector<song::NoteOverride> snapped;
  EXPECT_TRUE(pinning.pin(source, 7, snap, snapped, std::nullopt, on_scale));
  EXPECT_EQ(snap, "major");
  // Snapping takes note 1 from 3 + 7 = 10 to 9 without help. Note 2 lands on 14, which is in major
  // already, so snapping would leave it there and it still needs its override to reach 12.
  ASSERT_EQ(snapped.size(), 1u);
  EXPECT_EQ(snapped[0].index, 2u);
  EXPECT_EQ(snapped[0].pitch, 5.0f);
  // A window leaves the notes outside it alone.
  std::optional<std::string> windowed;
  std::vector<song::NoteOverride> inside;
  EXPECT_TRUE(pinning.pin(source, 7, windowed, inside, song::note::Trim{0, 2}, anchors));
  ASSERT_EQ(inside.size(), 1u);
  EXPECT_EQ(inside[0].index, 1u);
  // Three refusals follow: a placement already snapped to another scale, a transpose that is no
  // whole step, and a transpose of 1, a slot that major lacks. None of them may leave an override
  // behind.
  std::optional<std::string> other = std::string("minor");
  std::vector<song::NoteOverride> none;
  EXPECT_FALSE(pinning.pin(source, 7, other, none, std::nullopt, anchors));
  std::optional<std::string> free;
  EXPECT_FALSE(pinning.pin(source, 0.5f, free, none, std::nullopt, anchors));
  EXPECT_FALSE(pinning.pin(source, 1, free, none, std::nullopt, anchors));
  EXPECT_TRUE(none.empty());
}

}  // namespace

}  // namespace upgrade_test
