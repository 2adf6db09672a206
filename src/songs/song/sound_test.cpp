/*
 * Checks how sound and effect text turns into values, and which message each malformed line
 * produces. Most tests feed short lists of lines through Sound::parse, while the harmonic and
 * effect tables also call their line parsers directly. The tables pair an input with the exact
 * value or message expected, so a reworded message or a changed default fails here. The remaining
 * tests cover line numbers of nested entries, renaming, default instruments and presets.
 */
#include "songs/song/sound.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "songs/track/format/error.h"
#include "songs/track/format/sound_text.h"

namespace sound_test {

namespace {

using song::Curve;
using song::Harmonic;
using song::Sound;

// Taking a vector of strings lets the tests pass a braced list of literals.
datafile::Result<Sound> parse(std::vector<std::string> lines) { return Sound::parse(lines); }

// Returns "(ok)" when the line parses, so an unexpected success shows up as a plain text mismatch
// and error() is not read from a good result.
std::string error_line(const std::string& line) {
  const auto r = parse({line});
  return r ? std::string("(ok)") : r.error().message();
}

// Blank and whitespace-only lines must be skipped without an error and leave every field at its
// default.
TEST(SongSound, EmptyEntryIsTheDefaultSound) {
  const auto s = parse({"", "   "});
  ASSERT_TRUE(s);
  EXPECT_EQ(*s, Sound{});
  EXPECT_EQ(s->sustain, 1.0f);
  EXPECT_EQ(s->volume, 1.0f);
  EXPECT_EQ(s->attack, (song::EnvelopeStage{0, Curve::ease()}));
}

// Covers the short names, the "@" multiplier and the optional duty of a harmonic line, then the
// message for each malformed form.
TEST(SongSound, HarmonicLines) {
  struct Case {
    const char* line;
    Harmonic h;
  };
  // Bare "sub", "octave" and "fifth" expand to a wave and a ratio: "sub 0.3" becomes a triangle at
  // ratio 0.5. With a multiplier, "sub" is kept as a wave name, whereas "square@3" still becomes
  // soft_square. Words after a complete duty are ignored, and so is a duty that follows the "wave"
  // form, which leaves duty at 0.
  const Case cases[] = {
      {"sine 0.5", {"sine", 1, 0.5f, 0}},
      {"sine@2 0.25", {"sine", 2, 0.25f, 0}},
      {"sub 0.3", {"triangle", 0.5f, 0.3f, 0}},
      {"octave 0.2", {"sine", 2, 0.2f, 0}},
      {"fifth 0.1", {"sine", 1.5f, 0.1f, 0}},
      {"square@3 0.1", {"soft_square", 3, 0.1f, 0}},
      {"tri 0.1", {"triangle", 1, 0.1f, 0}},
      {"sub@2 0.1", {"sub", 2, 0.1f, 0}},
      {"hard_square 0.2 duty 0.25 more", {"hard_square", 1, 0.2f, 0.25f}},
      {"wave buzz 0.4", {"buzz", 1, 0.4f, 0}},
      {"wave@0.5 buzz 0.4", {"buzz", 0.5f, 0.4f, 0}},
      {"wave buzz 0.4 duty 0.5", {"buzz", 1, 0.4f, 0}},
  };
  for (const Case& c : cases) {
    // A fresh list for each case makes the size check below mean that one line adds exactly one
    // harmonic.
    std::vector<Harmonic> hs;
    ASSERT_TRUE(track::format::sounds::apply_harmonic_line(hs, c.line, 1)) << c.line;
    ASSERT_EQ(hs.size(), 1u);
    EXPECT_EQ(hs[0], c.h) << c.line;
  }
  struct Bad {
    const char* line;
    const char* message;
  };
  // Duty has to lie within 0..1, and NaN is refused with the same message as 1.5. A bad multiplier
  // is reported without its wave name, but a bad weight is reported with the whole first word, as
  // in "sine@y".
  const Bad bad[] = {
      {"hard_square 0.2 duty 1.5", "duty must be within 0..1"},
      {"hard_square 0.2 duty nan", "duty must be within 0..1"},
      {"hard_square 0.2 width 0.5", "unexpected harmonic token 'width' (only 'duty <width>')"},
      {"hard_square 0.2 duty", "duty needs a value"},
      {"sine", "missing weight for 'sine'"},
      {"sine x", "invalid number for sine: 'x'"},
      {"sine@y x", "invalid number for sine@y: 'x'"},  // the weight is checked first
      {"sine@y 1", "invalid number for multiplier: 'y'"},
      {"wave", "wave needs <name> <weight>"},
      {"wave buzz", "wave weight needs a value"},
      {"wave@q buzz 1", "invalid number for multiplier: 'q'"},
  };
  for (const Bad& b : bad) EXPECT_EQ(error_line(b.line), std::string("line 1: ") + b.message) << b.line;
}

// Runs nearly the full set of directives twice: first with a bad last line, which must fail the
// whole parse, then without it, to check each field.
TEST(SongSound, Directives) {
  const auto s = parse({"@attack 0.01 linear", "@decay 0.2", "@release 0.3 ease-out", "@sustain 0.8", "@volume 0.5",
                        "@noise 0.1", "@distortion 2", "@detune 0.3", "@vol-jitter 0.2", "@duty_sweep -0.1",
                        "@steps +8", "@slide 12 0.05", "@filter 1500 3200 0.14 ease-out", "@filter 900",
                        "@vibrato 5 0.2 tri", "@tremolo 3 0.5 square", "@arpeggio 0 4 7 rate 12",
                        "@voice alto tilt 0.3 ensemble 4 tilt 0.1", "@voice bass breathiness 0.2 extra-ignored?"});
  // The last line has an unknown voice parameter.
  ASSERT_FALSE(s);
  // Eighteen good directives come before the failing one, so this also proves that lines are
  // counted from 1. The valid breathiness setting earlier on that line does not save it.
  EXPECT_EQ(s.error().message(), "line 19: unknown voice parameter 'extra-ignored?'");

  // The word after the volume value checks that this directive tolerates trailing text.
  std::vector<std::string> lines{"@attack 0.01 linear",
                                 "@decay 0.2",
                                 "@release 0.3 ease-out",
                                 "@sustain 0.8",
                                 "@volume 0.5 ignored",
                                 "@noise 0.1",
                                 "@distortion 2",
                                 "@detune 0.3",
                                 "@vol-jitter 0.2",
                                 "@duty_sweep -0.1",
                                 "@steps +8",
                                 "@slide 12 0.05",
                                 "@filter 1500 3200 0.14 ease-out",
                                 "@filter 900",
                                 "@vibrato 5 0.2 tri",
                                 "@tremolo 3 0.5 square",
                                 "@arpeggio 0 4 7 rate 12",
                                 "@voice alto tilt 0.3 ensemble 4 tilt 0.1"};
  const auto ok = Sound::parse(lines);
  ASSERT_TRUE(ok) << ok.error().message();
  EXPECT_EQ(ok->attack, (song::EnvelopeStage{0.01f, Curve::linear()}));
  EXPECT_EQ(ok->decay, (song::EnvelopeStage{0.2f, Curve::ease()}));
  // The curve name "ease-out" maps to ease_out_only(); the decay line above names no curve and
  // gets ease().
  EXPECT_EQ(ok->release, (song::EnvelopeStage{0.3f, Curve::ease_out_only()}));
  EXPECT_EQ(ok->sustain, 0.8f);
  EXPECT_EQ(ok->volume, 0.5f);
  EXPECT_EQ(ok->noise, 0.1f);
  EXPECT_EQ(ok->distortion, 2.0f);
  EXPECT_EQ(ok->detune, 0.3f);
  EXPECT_EQ(ok->vol_jitter, 0.2f);
  EXPECT_EQ(ok->duty_sweep, -0.1f);
  // A leading plus sign is accepted in the step count.
  EXPECT_EQ(ok->steps, 8u);
  EXPECT_EQ(ok->slide_amount, 12.0f);
  EXPECT_EQ(ok->slide_time, 0.05f);
  // The second filter line changes only the cutoff.
  EXPECT_EQ(ok->filter_cutoff, 900.0f);
  // These two values come from the first filter line, which gave all four parts.
  EXPECT_EQ(ok->filter_env, 3200.0f);
  EXPECT_EQ(ok->filter_envelope, (song::EnvelopeStage{0.14f, Curve::ease_out_only()}));
  // Modulation waves go through the same short names as harmonics: "tri" becomes triangle and
  // "square" becomes soft_square.
  EXPECT_EQ(ok->vibrato, (song::Lfo{"triangle", 5, 0.2f}));
  EXPECT_EQ(ok->tremolo, (song::Lfo{"soft_square", 3, 0.5f}));
  EXPECT_EQ(ok->arpeggio, (song::SoundArpeggio{{0, 4, 7}, 12}));
  EXPECT_EQ(ok->voice, "alto");
  EXPECT_EQ(ok->ensemble, 4u);
  // Repeating a voice parameter keeps both overrides in the order written. The ensemble count
  // between them goes to its own field and does not break the list.
  EXPECT_EQ(ok->voice_overrides,
            (std::vector<song::VoiceOverride>{{0.3f, song::VoiceParam::Tilt}, {0.1f, song::VoiceParam::Tilt}}));

  // A later modulation replaces the whole earlier one.
  EXPECT_EQ(parse({"@vibrato 5 0.2 tri", "@vibrato 4 0.1"})->vibrato, (song::Lfo{"", 4, 0.1f}));
}

// Each case is one directive that must fail, with the exact text a user would see.
TEST(SongSound, DirectiveErrors) {
  struct Bad {
    const char* line;
    const char* message;
  };
  // Some cases sit on a boundary: 4294967296 is one more than a 32-bit unsigned count can hold.
  // Directive names are case-sensitive, so "Volume" is unknown. In "@arpeggio rate 3" the first
  // word is read as an offset, which is why the message speaks of an offset and not of the rate.
  // An arpeggio rate of 0 gets the same message as a missing rate.
  const Bad bad[] = {
      {"@attack 0.01 smooth", "unknown curve 'smooth' (expected linear, ease-in, ease-out or ease)"},
      {"@attack", "attack needs a duration"},
      {"@release", "release needs a duration"},
      {"@attack fast", "invalid number for duration: 'fast'"},
      {"@filter", "filter cutoff needs a value"},
      {"@filter 900 x", "invalid number for filter env: 'x'"},
      {"@vibrato 5", "vibrato needs <rate> <depth>"},
      {"@tremolo", "tremolo needs <rate> <depth>"},
      {"@vibrato x 1", "invalid number for vibrato: 'x'"},
      {"@steps -1", "invalid steps count '-1'"},
      {"@steps 4294967296", "invalid steps count '4294967296'"},
      {"@steps", "steps needs a value"},
      {"@slide 3", "slide time needs a value"},
      {"@arpeggio", "arpeggio needs offsets"},
      {"@arpeggio 0 4", "arpeggio needs 'rate <steps per second>'"},
      {"@arpeggio 0 rate 0", "arpeggio needs 'rate <steps per second>'"},
      {"@arpeggio 0 rate", "arpeggio rate needs a value"},
      {"@arpeggio rate 3", "invalid number for arpeggio offset: 'rate'"},
      {"@voice", "voice needs a preset name"},
      {"@voice alto pitch 2", "unknown voice parameter 'pitch'"},
      {"@voice alto ensemble", "voice 'ensemble' needs a singer count"},
      {"@voice alto ensemble -2", "invalid ensemble count '-2'"},
      {"@voice alto tilt", "tilt needs a value"},
      {"@Volume 0.5", "unknown sound directive 'Volume'"},
      {"@ 0.5", "unknown sound directive ''"},
      {"@sample", "sample needs a quoted file or a # Samples name: sample \"kick.wav\" or sample kick"},
      {"@sample kick loop",
       "'loop' moved off the @sample line: give the recording a '# Samples' block with "
       "'@loop <start>..<end>' and reference it by name"},
      {"@sample kick @5", "sample range must be '<low>..<high>'"},
      {"@sample kick @..5", "invalid number for sample range low: ''"},
      {"@sample kick @1..", "invalid number for sample range high: ''"},
      {"@sample kick @", "sample range needs '<low>..<high>' after '@'"},
      {"@sample kick 0..5", "unexpected sample token '0..5'"},
      {"@sample \"kick.wav", "unterminated note text (missing '\"')"},
  };
  for (const Bad& b : bad) EXPECT_EQ(error_line(b.line), std::string("line 1: ") + b.message) << b.line;
  EXPECT_TRUE(parse({"@arpeggio 0 rate nan"}));
}

// An unquoted name refers to an entry and a quoted one to a file. Each @sample line adds its own
// zone, and the range may follow the "@" with or without a space.
TEST(SongSound, SampleZones) {
  const auto s = parse({"@sample kick", "@sample \"kick.wav\" @ 0..12", "@sample \"big  drum.wav\"",
                        "@sample kick @-5..7 @0..1", "@sample hat @9..2"});
  ASSERT_TRUE(s) << s.error().message();
  ASSERT_EQ(s->sample_zones.size(), 5u);
  const auto& z = s->sample_zones;
  EXPECT_EQ(z[0].source, (song::SampleSource{song::SampleSource::Kind::Entry, "kick"}));
  // Without a range the zone covers every pitch.
  EXPECT_TRUE(z[0].covers_all());
  EXPECT_EQ(z[1].source, (song::SampleSource{song::SampleSource::Kind::File, "kick.wav"}));
  EXPECT_EQ(z[1].low, 0.0f);
  EXPECT_EQ(z[1].high, 12.0f);
  // The two spaces inside the quotes come out as one.
  EXPECT_EQ(z[2].source.name, "big drum.wav");
  // When a line has two ranges the last one wins, so 0..1 replaces -5..7.
  EXPECT_EQ(z[3].low, 0.0f);
  EXPECT_EQ(z[3].high, 1.0f);
  EXPECT_EQ(z[4].low, 9.0f);  // no order is required
}

// The file line is shown once; the reader's error beneath it keeps the body line.
TEST(SongSound, NestedErrorsShowTheFileLine) {
  datafile::Instance entry{"lead", {"sine 1", "", "@attack fast"}, {}, 40};
  const datafile::Result<Sound> r = Sound::parse_nested(entry);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message(), "line 42: invalid number for duration: 'fast'");
  // The shifted error keeps the original as its source. The cast checks its concrete type, and the
  // null check must come before the pointer is used.
  const auto* line = dynamic_cast<const track::format::ParseError*>(r.error().source());
  ASSERT_NE(line, nullptr);
  EXPECT_EQ(line->line_number(), 3u);
  EXPECT_EQ(line->message(), "line 3: invalid number for duration: 'fast'");
}

// Uses the same name as a harmonic wave and a vibrato wave, and again as a named sample and a
// quoted file, to pin down which of them a rename touches.
TEST(SongSound, RenamingReachesWavesAndNamedZones) {
  auto s = *parse({"wave buzz 1", "sine 1", "@vibrato 5 0.2 buzz", "@sample kick", "@sample \"kick\""});
  s.rename_references({{"buzz", "lib::buzz"}, {"kick", "lib::kick"}});
  EXPECT_EQ(s.harmonics[0].wave, "lib::buzz");
  // A name that is not in the map stays unchanged.
  EXPECT_EQ(s.harmonics[1].wave, "sine");
  EXPECT_EQ(s.vibrato.wave, "buzz");
  EXPECT_EQ(s.sample_zones[0].source.name, "lib::kick");
  // The quoted "kick" is a file name, so the map entry for "kick" must not apply to it.
  EXPECT_EQ(s.sample_zones[1].source.name, "kick");
}

// Spot-checks the values that code outside the parser puts into a Sound.
TEST(SongSound, DefaultInstrumentsAndPresets) {
  // "square" is accepted as a short name in sound text, but it is not itself a built-in wave name.
  EXPECT_FALSE(song::default_instrument("square"));
  const auto hill = song::default_instrument("hill");
  ASSERT_TRUE(hill);
  EXPECT_EQ(hill->harmonics, (std::vector<Harmonic>{{"hill", 1, 1, 0}}));
  EXPECT_EQ(hill->volume, 0.4f);
  EXPECT_EQ(hill->attack, (song::EnvelopeStage{0.004f, Curve::linear()}));
  EXPECT_EQ(hill->decay, (song::EnvelopeStage{0.04f, Curve::ease()}));
  // default_instrument leaves sustain alone, so the default of 1 must show through.
  EXPECT_EQ(hill->sustain, 1.0f);

  EXPECT_EQ(Sound::bass().harmonics.size(), 3u);
  EXPECT_EQ(Sound::bass().volume, 0.06f);
  EXPECT_EQ(Sound::bass_dirty().distortion, 2.0f);
  // Index 4 is the last of the guitar's five partials, so this checks both their order and that
  // none is lost.
  EXPECT_EQ(Sound::guitar().harmonics[4], (Harmonic{"sine", 1.5f, 0.1f, 0}));
  EXPECT_EQ(Sound::guitar().distortion, 3.0f);
  EXPECT_EQ(Sound::chiptune().harmonics[0], (Harmonic{"triangle", 1, 0.6f, 0}));
  // Presets do not set sustain either.
  EXPECT_EQ(Sound::chiptune().sustain, 1.0f);
}

// Checks effect lines against the value they produce, including defaults for omitted numbers and
// the limits applied to numbers out of range.
TEST(SongEffect, EffectText) {
  using namespace song::note::effect;
  using track::format::sounds::parse_effect;
  struct Case {
    const char* text;
    song::Effect effect;
  };
  // Out-of-range numbers are pulled to a limit instead of being refused. Bitcrusher drops the
  // fraction and stays within 1..16 for ordinary numbers, so 7.9 gives 7 and 40 gives 16, while
  // NaN gives 0. "compressor 1.5 0.5" becomes 1 and 1, with 0.005 and 0.1 filled in for the
  // omitted values. A single word after reverb selects a preset.
  const Case cases[] = {
      {"lowpass 800", Lowpass{800}},
      {"highpass 120 extra", Highpass{120}},
      {"lowpass param speed 8000 500", LowpassParam{"speed", 8000, 500}},
      {"highpass param p 1 2", HighpassParam{"p", 1, 2}},
      {"echo 0.3 0.4 0.5", Echo{0.3f, 0.4f, 0.5f}},
      {"tremolo 4 0.5", Tremolo{4, 0.5f}},
      {"bitcrusher 40", Bitcrusher{16}},
      {"bitcrusher 0.5", Bitcrusher{1}},
      {"bitcrusher 7.9", Bitcrusher{7}},
      {"bitcrusher nan", Bitcrusher{0}},
      {"compressor 1.5 0.5", Compressor{1, 1, 0.005f, 0.1f}},
      {"compressor nan 4 -1 0.2", Compressor{0, 4, 0, 0.2f}},
      {"eq -3 2", Eq{-3, 2, 300, 3000}},
      {"eq -3 2 0 5000", Eq{-3, 2, 1, 5000}},
      {"delay_sync -1 0.3 0.2", DelaySync{0, 0.3f, 0.2f}},
      {"reverb 1.2 0.5 0.3", Reverb{1, 0.5f, 0.3f, 0.01f}},
      {"reverb 0.5 -1 0.3 -2", Reverb{0.5f, 0, 0.3f, 0}},
      {"reverb hall", ReverbPreset{"hall"}},
  };
  for (const Case& c : cases) {
    const auto e = parse_effect(c.text, 1);
    ASSERT_TRUE(e) << c.text << ": " << e.error().message();
    // NaN inputs can be compared this way because the parser has replaced them with 0; NaN would
    // not equal itself.
    EXPECT_EQ(*e, c.effect) << c.text;
  }
  struct Bad {
    const char* text;
    const char* message;
  };
  // The messages also fix the order of arguments: after the parameter name, the max cutoff is read
  // before the min cutoff. Optional numbers may be left out, but one that is present must be
  // valid, as the reverb predelay and the eq high frequency show.
  const Bad bad[] = {
      {"", "effect needs a type"},
      {"chorus 1", "unknown effect 'chorus'"},
      {"lowpass", "effect 'lowpass' missing cutoff"},
      {"lowpass param", "effect 'lowpass param' needs a parameter name"},
      {"highpass param p 1", "effect 'highpass param' missing min cutoff"},
      {"lowpass param p x 1", "invalid number for max cutoff: 'x'"},
      {"reverb", "effect 'reverb' missing room_size"},
      {"reverb 0.5 0.5", "effect 'reverb' missing mix"},
      {"reverb 0.5 0.5 0.5 q", "invalid number for reverb predelay: 'q'"},
      {"echo 1 x", "invalid number for feedback: 'x'"},
      {"compressor 0.5", "effect 'compressor' missing ratio"},
      {"eq 1 2 3 z", "invalid number for eq high_freq: 'z'"},
  };
  // Passing 6 as the line number proves that the caller's number reaches the message.
  for (const Bad& b : bad) EXPECT_EQ(parse_effect(b.text, 6).error().message(), std::string("line 6: ") + b.message);
}

}  // namespace

}  // namespace sound_test
