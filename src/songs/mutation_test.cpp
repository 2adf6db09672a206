// Mutated entry bodies of every block type: each parses or fails with its line, and
// nothing crashes or grows without bound.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "dataformat/blocks.h"
#include "songs/song/layer.h"
#include "songs/song/sample.h"
#include "songs/song/sound.h"
#include "songs/song/tuning.h"
#include "songs/track/format/error.h"
#include "songs/track/format/source.h"
#include "songs/track/graph/program.h"
#include "songs/track/multisong/layer_error.h"

namespace mutation_test {

namespace {

// Fuzzes the song text parsers repeatably: a small generator with a fixed seed picks a valid
// starting text and drives mutate, which damages it with a few edits. The first test splits the
// result into lines and hands them to one entry type's parse through mutate_and_parse, which sends
// a success to the caller's size check and a failure to check_error. The second test mutates whole
// documents, checks that written text reads back unchanged, then builds a program around them.
// Each call to next advances the shared state, so adding or reordering draws changes the texts
// that follow.
struct Rng {
  std::uint64_t state;
  std::uint32_t next() {
    state = state * 6364136223846793005ull + 1442695040888963407ull;
    // The low bits of this kind of generator repeat with short periods, so the result is the top
    // 31 bits of the state.
    return static_cast<std::uint32_t>(state >> 33);
  }
  // Zero needs its own case because the remainder would divide by zero; it draws nothing.
  // Otherwise the result runs from 0 to n - 1, so callers pass size + 1 when the end of the text
  // is a valid position.
  std::size_t below(std::size_t n) { return n == 0 ? 0 : next() % n; }
};

// Fragments that mutate splices in at arbitrary positions, mixing syntax with awkward numbers and
// bytes. For example, 1e39 is too large for a float and 4294967296 is one past the 32-bit unsigned
// range. The NUL piece uses the count constructor because a plain literal would end at its first
// NUL and give an empty string.
const std::vector<std::string> kPieces = {
    " ",
    "  ",
    "\t",
    "\n",
    "\n  ",
    "@",
    "@volume ",
    "@pan param p 0 1",
    "@loop 4 skip 1",
    "@effect ",
    "echo 1 2 3",
    "reverb hall",
    "compressor",
    "lowpass param",
    "\"",
    "'",
    ",",
    "..",
    "/",
    "-",
    "+",
    "0",
    "1e39",
    "1e-40",
    "nan",
    "inf",
    "4294967296",
    "4097",
    "equal ",
    "period ",
    "3/2",
    "motif m 0 s",
    "subtrack l 0",
    "  note 0 ",
    "  trim 0 8",
    "  pitch 0 0, 1 12",
    "  volume 0 1",
    "glide 3 ",
    "vol-ramp 0.5 ",
    "clip 0 ",
    "arpeggio 0 4 rate 8",
    "repeat 3",
    "duty 0.5",
    "@sample kick @0..1",
    "@voice alto tilt 1",
    "@file \"a.wav\"",
    "@trim 0..1",
    "@fade 0 0",
    "wave@2 x 1",
    "sub@2 1",
    "\xC2\xA0",
    "\xE2\x80\x83",
    "\xFF",
    std::string(1, '\0'),
    "x",
    "pitch",
    "volume",
    "text \"hi\"",
    "\n# Songs\n",
    "\n## x\n",
    "\n# Imports\n",
    "\n@import sounds.track as L\n",
    "@jump ",
    "@jump-at ",
    " if plays >= 2",
    " tempo \u00d72",
    "@marker 4 m",
    "@param p",
    "@tempo param p",
    "@layer ",
};

// Takes the text by value, so the caller's original survives for later rounds. It makes one to
// five edits, each on the outcome of the one before: half insert a piece, a quarter erase and a
// quarter duplicate a stretch of the text itself.
std::string mutate(std::string text, Rng& rng) {
  const std::size_t edits = 1 + rng.below(5);
  for (std::size_t e = 0; e < edits; ++e) {
    const std::size_t at = rng.below(text.size() + 1);
    switch (rng.below(4)) {
      case 0:
      case 1:
        text.insert(at, kPieces[rng.below(kPieces.size())]);
        break;
      case 2:
        // Erasing at the very end is legal and removes nothing, and a count that runs past the end
        // is clipped. Edits work on bytes, so they can split a multi-byte character.
        text.erase(at, 1 + rng.below(6));
        break;
      default: {
        const std::size_t from = rng.below(text.size() + 1);
        // substr makes a separate copy before insert changes the text, so the overlap does no
        // harm.
        text.insert(at, text.substr(from, 1 + rng.below(20)));
        break;
      }
    }
  }
  return text;
}

// Copies each view into a string of its own, in the form the entry parsers are given.
std::vector<std::string> lines_of(std::string_view text) {
  std::vector<std::string> lines;
  for (std::string_view l : datafile::split_lines(text)) lines.emplace_back(l);
  return lines;
}

// An error at a line points into the body and carries the same line inside.
void check_error(const datafile::ParseError& error, std::size_t line_count, const std::string& text) {
  // A failed ASSERT leaves only this helper, so the caller has to test for a fatal failure itself.
  ASSERT_FALSE(error.message().empty()) << text;
  if (const auto* at = std::get_if<datafile::ParseError::SectionAt>(&error.variant())) {
    ASSERT_GE(at->line, 1u) << text;
    ASSERT_LE(at->line, line_count) << text;
    if (const auto* inner = dynamic_cast<const track::format::ParseError*>(at->source.get())) {
      EXPECT_EQ(inner->kind(), track::format::ParseError::Kind::Line) << text;
      EXPECT_EQ(inner->line_number(), at->line) << text;
    } else {
      // Reached when the source is of another type or null; a null source fails here, because the
      // cast then gives null as well.
      EXPECT_NE(dynamic_cast<const track::multisong::layer::LayerBodyError*>(at->source.get()), nullptr) << text;
    }
  } else {
    // An error without a line has to be of the Section kind, such as a sample body that lacks its
    // file.
    EXPECT_EQ(error.kind(), datafile::ParseError::Kind::Section) << text;
  }
}

// T is named by the caller and Bound is deduced. The bound callback sees only successful parses,
// together with the mutated text that produced them.
template <class T, class Bound>
void mutate_and_parse(const std::vector<std::string>& bodies, std::uint64_t seed, int rounds, Bound bound) {
  Rng rng{seed};
  int parsed = 0;
  int failed = 0;
  for (int round = 0; round < rounds; ++round) {
    const std::string text = mutate(bodies[rng.below(bodies.size())], rng);
    const std::vector<std::string> lines = lines_of(text);
    const datafile::Result<T> r = T::parse(lines);
    if (r) {
      ++parsed;
      bound(*r, text);
    } else {
      ++failed;
      check_error(r.error(), lines.size(), text);
    }
    // Stops after a failed ASSERT in check_error or bound, while failed EXPECTs let the rounds go
    // on. The flag belongs to the whole test, so later calls in that test stop after their first
    // round too.
    if (::testing::Test::HasFatalFailure()) return;
  }
  // The mutations reach both outcomes.
  EXPECT_GT(parsed, 0);
  EXPECT_GT(failed, 0);
}

TEST(SongTextMutation, EveryBlockTypeParsesOrFailsAtItsLine) {
  constexpr int kRounds = 600;
  // Every stored item needs at least one byte of text.
  auto words = [](const std::string& text) { return text.size() + 1; };

  // An equal line gives a step count instead of writing out each ratio, so the text size alone is
  // no limit here and kMaxEqualSteps is added to it.
  mutate_and_parse<song::Tuning>({"3/2\nperiod 2\n", "equal 12\n1.5\n", "1 9/8 5/4\n4/3 3/2\n"}, 1, kRounds,
                                 [&](const song::Tuning& t, const std::string& text) {
                                   EXPECT_LE(t.ratios.size(), song::Tuning::kMaxEqualSteps + words(text)) << text;
                                 });
  // The limit counts bytes: the second body has 9, so unmutated it may hold at most 10 slots.
  mutate_and_parse<song::Scale>(
      {"0 2 4 5 7 9 11\n", "0 3\n7 10\n"}, 2, kRounds,
      [&](const song::Scale& s, const std::string& text) { EXPECT_LE(s.slots.size(), words(text)) << text; });
  // Checks content rather than size: a mutation that destroys the file line must fail to parse,
  // not yield a sample with an empty file.
  mutate_and_parse<song::Sample>(
      {"@file \"kick.wav\"\n@trim 0.1..0.9\n@loop 0.2..0.5\n@fade 0.01 0.1\n",
       "@file \"pad one.wav\"\n@stretch 2\n@gain 0.5\n@reverse\n"},
      3, kRounds, [](const song::Sample& s, const std::string& text) { EXPECT_FALSE(s.file.empty()) << text; });
  mutate_and_parse<song::Sound>(
      {"sine 0.5\nsub 0.3\n@attack 0.01 linear\n@decay 0.2\n@filter 1500 3200 0.14 ease-out\n",
       "hard_square 0.2 duty 0.25\nwave@2 buzz 0.4\n@vibrato 5 0.2 tri\n@arpeggio 0 4 7 rate 12\n",
       "@sample kick @0..12\n@sample \"a b.wav\"\n@voice alto tilt 0.3 ensemble 4\n@steps 8\n@slide 12 0.05\n"},
      4, kRounds, [&](const song::Sound& s, const std::string& text) {
        // The four lists share one limit, so growth in any of them counts against the same text.
        EXPECT_LE(s.harmonics.size() + s.sample_zones.size() + s.voice_overrides.size() + s.arpeggio.offsets.size(),
                  words(text))
            << text;
      });
  mutate_and_parse<song::Layer>(
      {"@volume param intensity 0.8 @pan -0.2\n@effect echo 0.375 0.35 0.25\nlead 0 7 1 glide -2 ease-out\n"
       "lead 1 5 2\n  pitch 0 0, 0.5 1 ease-in, 1 0\n  volume 0 1, 1 0.2 linear\n",
       "motif hook 8 bell transpose 5 snap minor\n  note 2 pitch 12 glide 3 text \"hey\"\n  trim 0 8\n"
       "subtrack drums 16 kit\n  note 0 skip\n  note 1 pitch-curve 0 0, 1 3\n",
       "@loop 32 skip 4 @root 432\n@cutoff param speed 200 4000\nv 0 0 2 \"'la la\" clip 0.1 0.5 arpeggio 0 7 rate 4 "
       "repeat 2 vol-ramp 0.5\n"},
      5, kRounds, [&](const song::Layer& l, const std::string& text) {
        std::size_t segments = 0;
        for (const song::Note& n : l.notes) segments += n.segments.size();
        // Stricter than the byte limit: notes, motifs and subtracks together may not outnumber the
        // lines.
        EXPECT_LE(l.notes.size() + l.motifs.size() + l.subtracks.size(), lines_of(text).size()) << text;
        // Segments are summed over the layer's notes and get a looser limit: a text of 100 bytes
        // allows 303.
        EXPECT_LE(segments, 3 * words(text)) << text;
      });
}

TEST(SongTextMutation, WholeDocumentsParseBuildAndWriteBack) {
  namespace source = track::format::source;
  std::vector<std::pair<std::string, std::string>> texts;
  for (const auto& [name, text] : source::game_sources()) texts.emplace_back(name, text);
  for (const auto& [name, text] : source::std_libraries()) texts.emplace_back(name, text);
  Rng rng{27};
  int parsed = 0;
  int built = 0;
  int failed = 0;
  for (int round = 0; round < 1000; ++round) {
    // Starts from an unmodified text each round, so damage does not build up between rounds.
    const auto& [name, original] = texts[rng.below(texts.size())];
    const std::string text = mutate(original, rng);
    const std::size_t line_count = datafile::split_lines(text).size();
    if (const auto doc = track::SongDocument::parse_with(text, false)) {
      ++parsed;
      // The writer's text is a fixed point of reading and writing.
      const std::string once = doc->serialize();
      const auto again = track::SongDocument::parse_with(once, false);
      ASSERT_TRUE(again) << again.error().message() << "\n" << once;
      // Compares the second writing with the first, not with the mutated text, whose layout the
      // writer need not keep.
      EXPECT_EQ(again->serialize(), once) << text;
    }
    // The mutated text joins a fresh copy of the intact sources under the entry's name, so the
    // originals stay available to the program.
    std::vector<std::pair<std::string, std::string>> sources = texts;
    sources.emplace_back("entry.track", text);
    // Runs whether or not the text parsed alone, so built and failed together cover the rounds
    // while parsed is counted separately.
    const auto program = track::SongProgram::from_sources(
        "entry.track", std::span<const std::pair<std::string, std::string>>(sources));
    if (program) {
      ++built;
      // Queries never fail.
      (void)program->cyclic_subtracks();
      (void)program->unresolved_jump_markers();
      (void)program->unresolved_jump_targets();
      (void)program->song_length(program->entry);
    } else {
      ++failed;
      const datafile::ParseError& e = program.error();
      ASSERT_FALSE(e.message().empty()) << text;
      if (const auto* at = std::get_if<datafile::ParseError::SectionAt>(&e.variant())) {
        EXPECT_GE(at->line, 1u) << text;
        EXPECT_LE(at->line, line_count) << text;
      }
    }
    // Stricter than the check in mutate_and_parse: a failed EXPECT also ends the test, at the
    // first bad text.
    if (::testing::Test::HasFailure()) return;
  }
  // The mutations reach every outcome.
  EXPECT_GT(parsed, 50);
  // Out of 1000 rounds, these floors keep the test from passing on texts that nearly all end the
  // same way.
  EXPECT_GT(built, 20);
  EXPECT_GT(failed, 50);
}

}  // namespace

}  // namespace mutation_test
