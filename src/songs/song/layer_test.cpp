/*
 * Checks the layer reader from single lines up to whole documents. Most tests feed a few body
 * lines through the small helpers below and compare either the resulting fields or the exact error
 * text with its line number. Some call the lower-level format functions directly, to reach errors
 * that a layer body can't produce. The later tests go through LayerDocument, where body line
 * numbers have to come out as file line numbers. Floats are compared exactly, since the parsed
 * values are expected to equal the literals.
 */
#include "songs/song/layer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "dataformat/document.h"
#include "songs/track/format/clips.h"
#include "songs/track/multisong/layer_error.h"

namespace layer_test {

namespace {

using song::Curve;
using song::Layer;
using song::Note;
using song::PitchSegment;
using song::WavePoint;

// Parses a bare body, so the layer's name stays empty.
datafile::Result<Layer> parse(std::vector<std::string> lines) { return Layer::parse(lines); }

// A body that parses yields "(ok)", so a missing error shows up as an ordinary string mismatch in
// the error tables.
std::string error_of(std::vector<std::string> lines) {
  const auto r = parse(std::move(lines));
  return r ? std::string("(ok)") : r.error().message();
}

// For bodies of one note line; the line is added to the failure text because many calls share this
// helper.
Note first_note(const std::string& line) {
  const auto r = parse({line});
  EXPECT_TRUE(r) << line << ": " << (r ? "" : r.error().message());
  EXPECT_EQ(r->notes.size(), 1u);
  return r->notes.at(0);
}

TEST(SongLayer, Directives) {
  // The last three strings, '@', '@1 x' and '@ volume 3', must neither fail nor set anything,
  // which is why volume is still 0.8 below.
  const auto l = parse({"@volume 0.8 @pan 3 4", "@cutoff param speed 200 4000", "@mute yes", "@solo", "@loop 32 skip 4",
                        "@tuning just  fifths ", "@scale", "@root 432", "@effect echo 0.3 0.4 0.5",
                        "@effect reverb hall", "@", "@1 x", "@ volume 3"});
  ASSERT_TRUE(l) << l.error().message();
  EXPECT_EQ(l->volume, 0.8f);
  // Pan is stored as read, without clamping to the -1 to 1 range, and the trailing 4 is left
  // unread.
  EXPECT_EQ(l->pan, 3.0f);
  EXPECT_EQ(l->cutoff_binding, (song::CutoffBinding{"speed", 200, 4000}));
  EXPECT_TRUE(l->mute);
  // A bare '@solo' is accepted and means false; it does not switch solo on.
  EXPECT_FALSE(l->solo);
  EXPECT_EQ(l->loop_length, 32.0f);
  EXPECT_EQ(l->loop_skip, 4.0f);
  // The two inner spaces are part of the name, while the trailing one is dropped.
  EXPECT_EQ(l->tuning, "just  fifths");
  // '@scale' with nothing after it sets an empty name rather than leaving the optional unset.
  EXPECT_EQ(l->scale, "");
  EXPECT_EQ(l->root, 432.0f);
  ASSERT_EQ(l->effects.size(), 2u);
  EXPECT_EQ(l->effects[1], song::Effect(song::note::effect::ReverbPreset{"hall"}));

  // Fixed values and bindings.
  const auto bound = parse({"@volume 0.5", "@volume param speed 0.7", "@pan param tilt -1 1"});
  // The binding came second, yet the fixed volume of 0.5 is kept beside it.
  EXPECT_EQ(bound->volume, 0.5f);
  EXPECT_EQ(bound->volume_binding, (song::VolumeBinding{"speed", 0.7f}));
  EXPECT_EQ(bound->pan_binding, (song::PanBinding{"tilt", -1, 1}));
  // The reverse order: the fixed values come last and must clear both bindings.
  const auto unbound = parse({"@volume param speed", "@pan param t 0 1", "@volume 0.3", "@pan 0.2", "@loop 8"});
  EXPECT_EQ(unbound->volume, 0.3f);
  EXPECT_FALSE(unbound->volume_binding);
  EXPECT_FALSE(unbound->pan_binding);
  EXPECT_EQ(unbound->loop_skip, 0.0f);
  EXPECT_EQ(parse({"@volume param speed"})->volume_binding, (song::VolumeBinding{"speed", 1.0f}));
}

TEST(SongLayer, DirectiveErrors) {
  struct Bad {
    const char* line;
    const char* message;
  };
  // Messages are compared in full, so a reworded error must be changed here too. '@Volume 1' shows
  // that names are case-sensitive, and '@volume 1 @bogus' that the second directive of a line is
  // checked after the first succeeds.
  const Bad bad[] = {
      {"@volume", "@volume needs a value or 'param <name>'"},
      {"@volume param", "@volume param needs a parameter name"},
      {"@volume loud", "invalid number for volume: 'loud'"},
      {"@volume param p x", "invalid number for volume scale: 'x'"},
      {"@pan", "@pan needs a value from -1 to 1 or 'param <name> <pan-at-0> <pan-at-1>'"},
      {"@pan param", "@pan param needs a parameter name"},
      {"@pan param p 1", "pan at parameter 1 needs a value"},
      {"@pan param p 0 1 2", "extra tokens after @pan param"},
      {"@cutoff", "@cutoff needs 'param <name> <hz-at-0> <hz-at-1>'"},
      {"@cutoff 800",
       "@cutoff only takes the binding form 'param <name> <hz-at-0> <hz-at-1>'; for a fixed cutoff "
       "write '@effect lowpass 800'"},
      {"@cutoff param", "@cutoff param needs a parameter name"},
      {"@cutoff param p x 1", "invalid number for cutoff at parameter 0: 'x'"},
      {"@cutoff param p 1 2 3", "extra tokens after @cutoff param"},
      {"@mute maybe", "invalid bool for mute: 'maybe'"},
      {"@solo yes please", "invalid bool for solo: 'yes please'"},
      {"@loop", "loop needs a length"},
      {"@loop 4 twice", "unexpected loop token 'twice'"},
      {"@loop 4 skip", "loop skip needs a value"},
      {"@loop 4 skip 1 more", "extra tokens after loop skip"},
      {"@loop x", "invalid number for loop: 'x'"},
      {"@root", "invalid number for root: ''"},
      {"@effect", "effect needs a type"},
      {"@Volume 1", "unknown layer directive 'Volume'"},
      {"@volume 1 @bogus", "unknown layer directive 'bogus'"},
  };
  for (const Bad& b : bad) {
    EXPECT_EQ(error_of({"", b.line}), std::string("line 2: ") + b.message) << b.line;
  }
}

TEST(SongLayer, NoteLines) {
  const Note n = first_note("dr_bell 4 7 2");
  EXPECT_EQ(n.sound, "dr_bell");
  EXPECT_EQ(n.start, 4.0f);
  EXPECT_EQ(n.pitch, 7.0f);
  EXPECT_EQ(n.duration(), 2.0f);
  EXPECT_EQ(n.volume, 1.0f);
  EXPECT_TRUE(n.segments.empty());
  // A plain note is one segment with no pitch change that lasts the whole note: change 0, length
  // 2, eased.
  EXPECT_EQ(n.last_segment, (PitchSegment{0, 2, Curve::ease()}));
  // A note that never changes pitch reports no curve at all, rather than two equal points.
  EXPECT_TRUE(n.pitch_curve().empty());

  const Note glide = first_note("lead 0 0 4 glide 12");
  EXPECT_TRUE(glide.segments.empty());
  EXPECT_EQ(glide.last_segment, (PitchSegment{12, 4, Curve::ease()}));
  // In a pitch curve x runs from 0 to 1 over the note, and a point's curve shapes the stretch
  // after it. The last point has nothing after it and comes back as linear.
  EXPECT_EQ(glide.pitch_curve(), (std::vector<WavePoint>{{0, 0, Curve::ease()}, {1, 12, Curve::linear()}}));
  EXPECT_EQ(first_note("lead 0 0 4 glide 12 ease-in").last_segment.curve, Curve::ease_in_only());
  // The curve name after the offset is optional; 'volume' is not one, so it must be left for the
  // next option.
  const Note glide_volume = first_note("lead 0 0 4 glide -3 volume 0.5");
  EXPECT_EQ(glide_volume.last_segment.pitch_change, -3.0f);
  EXPECT_EQ(glide_volume.volume, 0.5f);
  // A glide by 0 is the same as no glide.
  EXPECT_TRUE(first_note("lead 0 0 4 glide 0").pitch_curve().empty());

  // Many options on one line, to show that each stops reading where the next begins, with text
  // given twice.
  const Note options = first_note(
      "v 1 2 3 \"'hello   there\" vol-ramp 0.5 linear clip 0.25 arpeggio 0 4 rate 8 "
      "repeat +3 \"again\"");
  // The second text replaces the first, but the mark set by the first text's leading apostrophe
  // remains.
  EXPECT_EQ(options.text, "again");
  EXPECT_TRUE(options.text_marked);
  // A ramp starts at factor 1 and ends at the target, so it is always two points, here both with
  // the curve that was named.
  EXPECT_EQ(options.volume_curve, (std::vector<WavePoint>{{0, 1, Curve::linear()}, {1, 0.5f, Curve::linear()}}));
  // 'arpeggio' is no number, so the clip has a start and no end.
  EXPECT_EQ(options.clip, (song::note::Clip{0.25f, std::nullopt}));
  EXPECT_EQ(options.volume, 1.0f);
  // One repeat count sets both the pitch and the volume repeat, and a leading plus sign is
  // allowed.
  EXPECT_EQ(options.pitch_repeat, 3u);
  EXPECT_EQ(options.volume_repeat, 3u);
  // The leading apostrophe is a mark and not part of the text, and runs of spaces shrink to one.
  EXPECT_EQ(first_note("v 1 2 3 \"'hello   there\"").text, "hello there");
  EXPECT_EQ(first_note("v 1 2 3 clip 0.5 2").clip, (song::note::Clip{0.5f, 2.0f}));
  EXPECT_EQ(first_note("v 1 2 3 clip 0.5 volume 0.2").volume, 0.2f);
  // Offsets are collected until the word 'rate', so there may be as many as needed.
  EXPECT_EQ(first_note("v 1 2 3 arpeggio 0 3 7 rate 6").arpeggio, (song::SoundArpeggio{{0, 3, 7}, 6}));
}

TEST(SongLayer, NoteLineErrors) {
  struct Bad {
    const char* line;
    const char* message;
  };
  // Edge values worth keeping: 4294967296 is one more than a 32-bit unsigned count can hold, 'clip
  // 1 1' fails because the end must lie after the start, and in 'arpeggio rate 4' the word 'rate'
  // stands where the first offset is required, so it is read as a bad number.
  const Bad bad[] = {
      {"lead", "note needs start"},
      {"lead 1", "note needs pitch"},
      {"lead 1 2", "note needs duration"},
      {"lead x 2 3", "invalid number for start: 'x'"},
      {"lead 1 2 y", "invalid number for duration: 'y'"},
      {"Kick.wav 0 0 1",
       "audio clips were replaced by sampler sounds: define '<name>: sample \"Kick.wav\"' under "
       "'# Sounds' and place it as a note"},
      {"lead 0 0 1 glide", "glide needs an offset"},
      {"lead 0 0 1 glide up", "invalid number for glide: 'up'"},
      {"lead 0 0 1 volume", "volume needs a value"},
      {"lead 0 0 1 vol-ramp", "vol-ramp needs a target factor"},
      {"lead 0 0 1 clip", "clip needs a start in seconds"},
      {"lead 0 0 1 clip 1 1", "clip needs a start of at least 0 and an end after it"},
      {"lead 0 0 1 clip -1", "clip needs a start of at least 0 and an end after it"},
      {"lead 0 0 1 arpeggio", "arpeggio needs an offset"},
      {"lead 0 0 1 arpeggio 0 4", "arpeggio needs 'rate <steps per second>'"},
      {"lead 0 0 1 arpeggio 0 rate 0", "arpeggio needs 'rate <steps per second>'"},
      {"lead 0 0 1 arpeggio 0 rate", "arpeggio rate needs a value"},
      {"lead 0 0 1 arpeggio rate 4", "invalid number for arpeggio offset: 'rate'"},
      {"lead 0 0 1 repeat", "repeat needs a count"},
      {"lead 0 0 1 repeat -1", "invalid repeat count '-1'"},
      {"lead 0 0 1 repeat 4294967296", "invalid repeat count '4294967296'"},
      {"lead 0 0 1 \"open text", "unterminated note text (missing '\"')"},
      {"lead 0 0 1 loud", "unexpected note token 'loud'"},
  };
  for (const Bad& b : bad) EXPECT_EQ(error_of({b.line}), std::string("line 1: ") + b.message) << b.line;
}

TEST(SongLayer, NoteCurves) {
  const auto up = parse({"lead 0 0 4", "  pitch 0 0, 1 12"});
  ASSERT_TRUE(up);
  EXPECT_TRUE(up->notes[0].segments.empty());
  // Two points from 0 to 12 give the same single segment as 'glide 12' would: change 12 over the
  // full length of 4.
  EXPECT_EQ(up->notes[0].last_segment, (PitchSegment{12, 4, Curve::ease()}));

  // Neither the blank line nor the indented directive may cut the curve off from its note, and the
  // curve replaces the glide of 3.
  const auto jump = parse({"lead 0 0 4 glide 3", "", "\t@volume 0.5", "  pitch 0.5 12"});
  ASSERT_TRUE(jump);
  const Note& j = jump->notes[0];
  // The only point is at x 0.5 with pitch 12. The note jumps there in no time, holds for 0.5 x 4 =
  // 2, and the last segment holds for the other 2, so the total stays 4.
  EXPECT_EQ(j.segments, (std::vector<PitchSegment>{{12, 0, Curve::linear()}, {0, 2, Curve::ease()}}));
  EXPECT_EQ(j.last_segment, (PitchSegment{0, 2, Curve::ease()}));
  EXPECT_EQ(j.duration(), 4.0f);
  EXPECT_EQ(jump->volume, 0.5f);

  const auto replaced =
      parse({"lead 0 0 2 vol-ramp 0.1", "  volume 0 1, 1 0.5 linear", "  pitch 0 0, 1 5", "  pitch 0 0, 1 7"});
  ASSERT_TRUE(replaced);
  // The volume line replaces the ramp instead of adding to it, and a point written without a curve
  // gets ease.
  EXPECT_EQ(replaced->notes[0].volume_curve,
            (std::vector<WavePoint>{{0, 1, Curve::ease()}, {1, 0.5f, Curve::linear()}}));
  // Of two pitch lines under one note, the later one counts: 7 and not 5.
  EXPECT_EQ(replaced->notes[0].last_segment.pitch_change, 7.0f);

  EXPECT_EQ(error_of({"lead 0 0 1", "  pitch"}), "line 2: note curve needs points");
  // The trailing comma announces another point, so an empty one is an error.
  EXPECT_EQ(error_of({"lead 0 0 1", "  pitch 0 0,"}), "line 2: envelope point needs '<x> <y> [curve]'");
  // Called directly because in a layer body 'bend' is not taken for a curve line and would fail
  // earlier, as an override without a placement.
  song::Note n = song::Note::held("x", 0, 0, 1);
  EXPECT_EQ(track::format::apply_note_curve(n, "bend 0 1", 3).error().message(), "line 3: unknown note curve 'bend'");
}

TEST(SongLayer, TrajectoriesRoundTrip) {
  using song::note::trajectory_from_curve;
  // No points at all still give a full-length hold, so the last segment carries the duration of 3.
  const auto flat = trajectory_from_curve({}, 3);
  EXPECT_TRUE(flat.segments.empty());
  EXPECT_EQ(flat.last_segment, (PitchSegment{0, 3, Curve::ease()}));
  // A curve that ends early gets an end point back; the hold after it is eased.
  const std::vector<WavePoint> early{{0, 0, Curve::linear()}, {0.5f, 4, Curve::ease_out_only()}};
  Note n = Note::held("x", 0, 0, 2);
  n.set_pitch_curve(early);
  EXPECT_EQ(n.duration(), 2.0f);
  // With length 2 the curve becomes a rise of 4 over 1 and a hold over the remaining 1. The hold
  // brings its own easing, so the ease-out given on the point at 0.5 is lost.
  EXPECT_EQ(n.pitch_curve(),
            (std::vector<WavePoint>{{0, 0, Curve::linear()}, {0.5f, 4, Curve::ease()}, {1, 4, Curve::linear()}}));
  // This curve reaches x 1, so no hold is added and the points survive the round trip. Only the
  // last point's curve changes, to linear, as no segment follows that could store it.
  const std::vector<WavePoint> full{{0, 0, Curve::ease_in_only()}, {0.25f, 3, Curve::linear()}, {1, -2, Curve::ease()}};
  n.set_pitch_curve(full);
  EXPECT_EQ(
      n.pitch_curve(),
      (std::vector<WavePoint>{{0, 0, Curve::ease_in_only()}, {0.25f, 3, Curve::linear()}, {1, -2, Curve::linear()}}));
  // A zero-length note keeps x at 0.
  Note zero = Note::held("x", 0, 0, 0);
  zero.set_pitch_curve(early);
  // Positions are a share of the duration, and with a duration of 0 there is no share to compute,
  // so x is expected to be exactly 0 and not NaN.
  for (const WavePoint& p : zero.pitch_curve()) EXPECT_EQ(p.x, 0.0f);
  // A single point past the end of the note makes one hold up to it.
  const auto late = trajectory_from_curve(std::vector<WavePoint>{{2, 0, Curve::ease()}}, 1);
  EXPECT_TRUE(late.segments.empty());
  // The hold lasts x times the duration, 2 x 1 = 2, so it is longer than the duration of 1 passed
  // in.
  EXPECT_EQ(late.last_segment, (PitchSegment{0, 2, Curve::ease()}));
}

TEST(SongLayer, Placements) {
  const auto l = parse({"motif hook 8 lead transpose -2 tuning just snap minor transpose 5",
                        "  note 0 pitch 3 start 1.5 duration 2 glide 4 volume 0.5 skip text \"''hey  you\"",
                        "  note 1 pitch-curve 0 0,  1 12 linear", "  trim 0 8", "  trim 2 3", "subtrack drums 16",
                        "subtrack bass 0 pluck transpose 12", "  note 4", "subtrack keys 4 snap major"});
  ASSERT_TRUE(l) << l.error().message();
  ASSERT_EQ(l->motifs.size(), 1u);
  const song::MotifInstance& m = l->motifs[0];
  EXPECT_EQ(m.motif, "hook");
  EXPECT_EQ(m.start, 8.0f);
  EXPECT_EQ(m.sound, "lead");
  // Transpose is given twice on the line, -2 and then 5, and the later value wins.
  EXPECT_EQ(m.transpose, 5.0f);
  EXPECT_EQ(m.tuning, "just");
  EXPECT_EQ(m.snap, "minor");
  // The second trim replaces the first; unlike note overrides, trims do not pile up.
  EXPECT_EQ(m.trim, (song::note::Trim{2, 3}));
  // Only the two 'note' lines count here, as a trim is kept in its own field.
  ASSERT_EQ(m.overrides.size(), 2u);
  // Fields left unset in the expected override must be unset in the parsed one too, since the
  // whole struct is compared.
  song::NoteOverride o;
  o.index = 0;
  o.skip = true;
  o.pitch = 3;
  o.start = 1.5f;
  o.duration = 2;
  o.glide = 4;
  o.volume = 0.5f;
  // Both leading apostrophes are removed and the double space becomes one.
  o.text = "hey you";
  EXPECT_EQ(m.overrides[0], o);
  EXPECT_EQ(m.overrides[1].pitch_curve, (std::vector<WavePoint>{{0, 0, Curve::ease()}, {1, 12, Curve::linear()}}));
  ASSERT_EQ(l->subtracks.size(), 3u);
  EXPECT_EQ(l->subtracks[0].layer, "drums");
  // The sound is optional for a subtrack, whereas a motif must name one.
  EXPECT_FALSE(l->subtracks[0].sound);
  EXPECT_EQ(l->subtracks[1].sound, "pluck");
  EXPECT_EQ(l->subtracks[1].transpose, 12.0f);
  // '  note 4' sets no field but is still recorded, and it belongs to bass, the subtrack placed
  // last before it.
  EXPECT_EQ(l->subtracks[1].overrides.size(), 1u);
  // 'snap' directly after the start is read as an option, not as a sound called snap.
  EXPECT_FALSE(l->subtracks[2].sound);
  EXPECT_EQ(l->subtracks[2].snap, "major");
}

TEST(SongLayer, PlacementErrors) {
  struct Bad {
    const char* line;
    const char* message;
  };
  // A bare word counts as the subtrack's sound only right after the start: in 'l 0 s t' the s is
  // taken and t is refused, and in 'l 0 snap a s' the s comes too late.
  const Bad bad[] = {
      {"motif", "motif needs a name"},
      {"motif m", "motif needs start"},
      {"motif m x", "invalid number for start: 'x'"},
      {"motif m 0", "motif needs a sound"},
      {"motif m 0 s snap", "snap needs a scale name"},
      {"motif m 0 s tuning", "tuning needs a name"},
      {"motif m 0 s transpose", "transpose needs a value"},
      {"motif m 0 s transpose up", "invalid number for transpose: 'up'"},
      {"motif m 0 s loud", "unexpected motif token 'loud'"},
      {"subtrack", "subtrack needs a name"},
      {"subtrack l", "subtrack needs start"},
      {"subtrack l 0 s t", "unexpected subtrack token 't'"},
      {"subtrack l 0 snap a s", "unexpected subtrack token 's'"},
  };
  for (const Bad& b : bad) EXPECT_EQ(error_of({b.line}), std::string("line 1: ") + b.message) << b.line;
  // The two 'colour' rows fix the order of checks: the value is parsed before the field name is
  // looked up, so 'red' fails as a number and only 'colour 3' reaches the unknown field.
  const Bad overrides[] = {
      {"trim 0", "trim needs <from> <count>"},
      {"trim -1 2", "invalid index for trim from: '-1'"},
      {"trim 0 +", "invalid index for trim count: '+'"},
      {"trim 0 8 9", "trim takes only <from> <count>"},
      {"note", "note override needs an index"},
      {"note x", "invalid index for note index: 'x'"},
      {"note 0 pitch", "override 'pitch' needs a value"},
      {"note 0 text hey", "override text must be quoted"},
      {"note 0 text \"hey", "unterminated note text (missing '\"')"},
      {"note 0 colour red", "invalid number for colour: 'red'"},
      {"note 0 colour 3", "unknown override field 'colour'"},
      {"note 0 pitch-curve 0", "envelope point needs '<x> <y> [curve]'"},
      {"bend 0", "placement override must be 'note' or 'trim', got 'bend'"},
  };
  for (const Bad& b : overrides) {
    EXPECT_EQ(error_of({"motif m 0 s", "  " + std::string(b.line)}), std::string("line 2: ") + b.message)
        << b.line;
  }
  // Layer::parse skips blank lines, so empty text can reach the override reader only through a
  // direct call. The same goes for the blank track line below.
  std::vector<song::NoteOverride> list;
  std::optional<song::note::Trim> trim;
  EXPECT_EQ(track::format::clips::apply_placement_override(list, trim, "", 7).error().message(),
            "line 7: empty placement override");
  // A plus sign and leading zeros are fine, though '+' without digits is refused in the table
  // above.
  EXPECT_EQ(*track::format::clips::parse_index("+007", 1, "i"), 7u);
  EXPECT_EQ(track::format::clips::parse_track_line("  ", 2).error().message(), "line 2: empty track line");
}

TEST(SongLayer, IndentationStates) {
  using track::multisong::layer::LayerBodyError;
  // Returns the line together with the message, and checks that the boxed source really is a
  // LayerBodyError, so callers who look for the type are covered as well as the text.
  auto body_error = [](std::vector<std::string> lines) -> std::pair<std::size_t, std::string> {
    const auto r = Layer::parse(lines);
    if (r) return {0, "(ok)"};
    const auto* at = std::get_if<datafile::ParseError::SectionAt>(&r.error().variant());
    EXPECT_NE(at, nullptr);
    EXPECT_NE(dynamic_cast<const LayerBodyError*>(at->source.get()), nullptr);
    return {at->line, r.error().message()};
  };
  const std::string curve = "indented pitch/volume curve without a preceding note";
  const std::string override_ = "indented override without a preceding motif or subtrack instance";
  // A curve line needs a note before it; a motif does not do, even though it accepts indented
  // lines.
  EXPECT_EQ(body_error({"motif m 0 s", "  pitch 0 1"}), (std::pair<std::size_t, std::string>{2, "line 2: " + curve}));
  EXPECT_EQ(body_error({"subtrack l 0", "", "\tvolume 0 1"}).first, 3u);
  EXPECT_EQ(body_error({"  pitch 0 1"}).second, "line 1: " + curve);
  // The opposite mix: a note accepts curves but no trim.
  EXPECT_EQ(body_error({"lead 0 0 1", "  trim 0 8"}), (std::pair<std::size_t, std::string>{2, "line 2: " + override_}));
  EXPECT_EQ(body_error({"", "  note 0 skip"}).first, 2u);
  EXPECT_EQ(LayerBodyError(LayerBodyError::Kind::CurveWithoutNote).debug(), "CurveWithoutNote");
  EXPECT_EQ(LayerBodyError(LayerBodyError::Kind::OverrideWithoutPlacement).debug(), "OverrideWithoutPlacement");

  // A no-break space is no indentation: the line is a track line.
  const auto nbsp = parse({"lead 0 0 1", "\xC2\xA0pad 2 3 4"});
  ASSERT_TRUE(nbsp);
  EXPECT_EQ(nbsp->notes.size(), 2u);
  EXPECT_EQ(nbsp->notes[1].sound, "pad");
  // Blank lines keep the state.
  EXPECT_TRUE(parse({"motif m 0 s", " \t ", "", "  trim 0 1"}));
}

TEST(SongLayer, NotesSortStablyByStart) {
  // Covers the awkward floats: negative zero, NaN and minus infinity. The two notes at 2 test that
  // ties keep their order.
  const auto l = parse({"a 4 0 1", "b -0 0 1", "c 2 0 1", "d 0 0 1", "e 2 0 1", "f nan 0 1", "g -inf 0 1"});
  ASSERT_TRUE(l);
  std::string order;
  for (const Note& n : l->notes) order += n.sound;
  // Minus infinity, -0, 0, then c before e as written, then 4, and NaN after all the numbers.
  EXPECT_EQ(order, "gbdceaf");
}

TEST(SongLayer, RenameReachesEveryName) {
  // Uses names in the layer, note, motif, subtrack and effect. The second reverb is given by
  // numbers and so has no name to change.
  auto l = *parse({"@tuning t @scale s @effect reverb hall @effect reverb 0.5 0.5 0.5", "lead 0 0 1",
                   "motif m 0 lead tuning t snap s", "subtrack other 0 lead tuning t snap s", "subtrack plain 0"});
  // Set by hand, because parsing a bare body leaves the name empty.
  l.name = "me";
  const datafile::RenameMap map{{"me", "A::me"}, {"t", "A::t"},         {"s", "A::s"},      {"lead", "A::lead"},
                                {"m", "A::m"},   {"other", "A::other"}, {"hall", "A::hall"}};
  l.rename_references(map);
  EXPECT_EQ(l.name, "A::me");
  EXPECT_EQ(l.tuning, "A::t");
  EXPECT_EQ(l.scale, "A::s");
  EXPECT_EQ(l.notes[0].sound, "A::lead");
  EXPECT_EQ(l.motifs[0].motif, "A::m");
  EXPECT_EQ(l.motifs[0].sound, "A::lead");
  EXPECT_EQ(l.motifs[0].tuning, "A::t");
  EXPECT_EQ(l.motifs[0].snap, "A::s");
  EXPECT_EQ(l.subtracks[0].layer, "A::other");
  EXPECT_EQ(l.subtracks[0].sound, "A::lead");
  EXPECT_EQ(l.subtracks[0].snap, "A::s");
  // 'plain' is not in the map and must come through unchanged.
  EXPECT_EQ(l.subtracks[1].layer, "plain");
  // Renaming must not turn a missing sound into an empty one.
  EXPECT_FALSE(l.subtracks[1].sound);
  EXPECT_EQ(l.effects[0], song::Effect(song::note::effect::ReverbPreset{"A::hall"}));
}

// A document of layers, read through the data-file format.
struct LayerSections : datafile::SectionSet<LayerSections> {
  datafile::SectionList<Layer> layers;
  // std::tie hands out references to the lists rather than copies, and auto& lets one function
  // serve both const and mutable sections.
  static auto lists(auto& self) { return std::tie(self.layers); }
};
using LayerDocument = datafile::Document<LayerSections>;

// The file line is shown once, before the reader's text.
TEST(SongLayer, DocumentErrorsShowTheFileLine) {
  std::string text = "@import x\n";
  for (int i = 2; i <= 9; ++i) text += "\n";
  text += "# Layers\n";    // line 10
  text += "## lead\n";     // line 11
  text += "lead 0 0 1\n";  // line 12: the body's first line
  text += "lead 1 0 1\n";
  text += "lead oops 0 1\n";  // body line 3
  const auto doc = LayerDocument::parse_with(text, false);
  ASSERT_FALSE(doc);
  EXPECT_EQ(doc.error().message(), "line 14: invalid number for start: 'oops'");

  const auto indent = LayerDocument::parse_with("# Layers\n## a\n\nlead 0 0 1\n  trim 0 8\n", false);
  ASSERT_FALSE(indent);
  // The blank line right after the heading belongs to the count: heading on 2, blank on 3, note on
  // 4, trim on 5.
  EXPECT_EQ(indent.error().message(), "line 5: indented override without a preceding motif or subtrack instance");

  const auto directive = LayerDocument::parse_with("# Layers\n\n## dbl\nbeep 0 0 1\n\n@filter 0\n", false);
  ASSERT_FALSE(directive);
  // The same shift for an error from a directive, which takes another path through the parser than
  // a body error.
  EXPECT_EQ(directive.error().message(), "line 6: unknown layer directive 'filter'");

  datafile::Instance entry{"bass", {"b 0 0 1"}, {}, 3};
  // The name comes from the entry, since nothing in the body gives it.
  EXPECT_EQ(Layer::parse_nested(entry)->name, "bass");
  EXPECT_EQ(Layer("x").root, 440.0f);
}

// A layer in the manner of the game's songs.
TEST(SongLayer, GameStyleFixture) {
  // Notes are out of order on purpose, 0, 1 and then 0.5, with the curves under the note at 1.
  // That way sorting and the binding of curves are tested together.
  const char* text =
      "# Layers\n"
      "## lead\n"
      "@volume param intensity 0.8 @pan -0.2\n"
      "@effect echo 0.375 0.35 0.25\n"
      "@loop 32\n"
      "lead 0 7 1 glide -2 ease-out\n"
      "lead 1 5 2\n"
      "  pitch 0 0, 0.5 1 ease-in, 1 0\n"
      "  volume 0 1, 1 0.2 linear\n"
      "lead 0.5 9 0.5 volume 0.7\n"
      "motif hook 8 bell transpose 5 snap minor\n"
      "  note 2 pitch 12 glide 3\n"
      "  trim 0 8\n"
      "subtrack drums 16\n"
      "## pad\n"
      "@volume param pad_level\n"
      "@effect reverb hall\n"
      "pad 0 0 32 vol-ramp 0.4\n";
  const auto doc = LayerDocument::parse_with(text, false);
  ASSERT_TRUE(doc) << doc.error().message();
  const auto& items = doc->sections.layers.items;
  ASSERT_EQ(items.size(), 2u);
  EXPECT_EQ(items[0].name, "lead");
  const Layer& lead = items[0].value;
  EXPECT_EQ(lead.volume_binding, (song::VolumeBinding{"intensity", 0.8f}));
  // The second directive on its line; the volume binding before it must not swallow '@pan'.
  EXPECT_EQ(lead.pan, -0.2f);
  EXPECT_EQ(lead.effects, (std::vector<song::Effect>{song::note::effect::Echo{0.375f, 0.35f, 0.25f}}));
  EXPECT_EQ(lead.loop_length, 32.0f);
  ASSERT_EQ(lead.notes.size(), 3u);
  EXPECT_EQ(lead.notes[0].start, 0.0f);
  EXPECT_EQ(lead.notes[0].last_segment, (PitchSegment{-2, 1, Curve::ease_out_only()}));
  EXPECT_EQ(lead.notes[1].start, 0.5f);
  EXPECT_EQ(lead.notes[1].volume, 0.7f);
  // Read second but sorted last. Its curves came along, as they were applied before the sort.
  const Note& bent = lead.notes[2];
  EXPECT_EQ(bent.start, 1.0f);
  // The note lasts 2, so x 0.5 is reached after 1: a rise of 1 over 1, then a fall of 1 over the
  // other 1. The ease-in written at the middle point shapes the second stretch.
  EXPECT_EQ(bent.segments, (std::vector<PitchSegment>{{1, 1, Curve::ease()}}));
  EXPECT_EQ(bent.last_segment, (PitchSegment{-1, 1, Curve::ease_in_only()}));
  EXPECT_EQ(bent.volume_curve.size(), 2u);
  ASSERT_EQ(lead.motifs.size(), 1u);
  EXPECT_EQ(lead.motifs[0].transpose, 5.0f);
  EXPECT_EQ(lead.motifs[0].snap, "minor");
  // The trim follows a note override under the same motif, so one indented line does not end the
  // motif's turn.
  EXPECT_EQ(lead.motifs[0].trim, (song::note::Trim{0, 8}));
  ASSERT_EQ(lead.motifs[0].overrides.size(), 1u);
  EXPECT_EQ(lead.motifs[0].overrides[0].index, 2u);
  EXPECT_EQ(lead.motifs[0].overrides[0].glide, 3.0f);
  EXPECT_EQ(lead.subtracks.size(), 1u);
  const Layer& pad = items[1].value;
  // No scale is written after pad_level, so it is 1.
  EXPECT_EQ(pad.volume_binding, (song::VolumeBinding{"pad_level", 1.0f}));
  EXPECT_EQ(pad.effects, (std::vector<song::Effect>{song::note::effect::ReverbPreset{"hall"}}));
  // The two points come from 'vol-ramp 0.4': factor 1 at the start and 0.4 at the end.
  EXPECT_EQ(pad.notes[0].volume_curve.size(), 2u);
}

}  // namespace

}  // namespace layer_test
