// Counting what a song places without expanding it, and measuring its length the same way:
// both agree with a walk of every placement path.

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "songs/track/graph/placed_count.h"
#include "songs/track/graph/program.h"

namespace placed_count_test {

namespace {

using track::SongProgram;
using track::song_layers::PlacedCount;
using track::song_layers::PlacementCounter;

// Parses the text as a single source named `d`. EXPECT does not stop the test, so a failed build
// is reported and an empty program comes back.
SongProgram program_of(const std::string& text) {
  const std::pair<std::string, std::string> source{"d", text};
  auto p = SongProgram::from_sources("d", std::span(&source, 1));
  EXPECT_TRUE(p) << (p ? "" : p.error().message());
  return p ? std::move(*p) : SongProgram{};
}

// Walked path by path, as flattening places them.
struct Expanded {
  // Held by reference, so the program the sections belong to must outlive the walk.
  const track::TrackSections& s;
  // The names of the placements entered so far, outermost first. The layer a walk starts from is
  // not among them, so a cycle can enter that layer once more.
  std::vector<std::string> path;

  // The notes placed and the beats they sound, each note as flattening changes it.
  static PlacedCount taken(std::span<const song::Note> notes, const std::optional<song::note::Trim>& trim,
                           std::span<const song::NoteOverride> overrides) {
    PlacedCount c;
    for (std::size_t i = 0; i < notes.size(); ++i) {
      // Testing `i < from` first keeps the unsigned subtraction from wrapping, and subtracting
      // avoids an overflowing `from + count`. From 1 with count 2 keeps indexes 1 and 2.
      if (trim && (i < trim->from || i - trim->from >= trim->count)) continue;
      // The index is the note's place in the untrimmed list, and the first match decides: a later
      // skip of an index that already has an override has no effect.
      const auto o = std::find_if(overrides.begin(), overrides.end(), [&](const auto& c) { return c.index == i; });
      if (o != overrides.end() && o->skip) continue;
      ++c.notes;
      // fmax turns a negative or NaN length into 0 beats, yet the note is still counted.
      c.beats += std::fmax(song::apply_override(notes[i], o == overrides.end() ? nullptr : &*o).duration(), 0.0f);
    }
    return c;
  }

  // What the layer's placements add, without the layer's own notes: the caller takes those,
  // because a trim or override of the placement applies to them.
  PlacedCount placed(const song::Layer& layer) {
    PlacedCount c;
    for (const song::MotifInstance& m : layer.motifs) {
      if (const auto notes = track::resolve_motif(s, m.motif)) c += taken(*notes, m.trim, m.overrides);
    }
    for (const song::SubtrackInstance& st : layer.subtracks) {
      // A name already on the path is passed over before it counts as a subtrack. With A placing B
      // and B placing A and C, the walk from A enters B, A and C: 3 subtracks, and 4 notes with
      // A's own.
      if (std::find(path.begin(), path.end(), st.layer) != path.end()) continue;
      const song::Layer* sub = track::resolve_layer(s, st.layer);
      if (!sub) continue;
      c.subtracks += 1;
      // Trim and overrides reach the placed layer's own notes, not what that layer places in turn.
      c += taken(sub->notes, st.trim, st.overrides);
      path.push_back(st.layer);
      c += placed(*sub);
      // Taken off again so that a sibling placement can enter the same layer, as the repeated and
      // diamond shapes do.
      path.pop_back();
    }
    return c;
  }

  // The latest end in beats along the placement paths. Trims, skips and duration overrides are not
  // looked at, as in the measurement that `song_length` makes.
  float end(const song::Layer& layer) {
    const auto notes_end = [](std::span<const song::Note> notes) {
      float e = 0.0f;
      for (const song::Note& n : notes) e = std::fmax(e, n.start + n.duration());
      return e;
    };
    float e = notes_end(layer.notes);
    for (const song::MotifInstance& m : layer.motifs) {
      const auto notes = track::resolve_motif(s, m.motif);
      // A motif that names nothing still reaches its start: `motif gone 40 pad` ends at 40, while
      // `subtrack nowhere 50` adds nothing.
      e = std::fmax(e, m.start + (notes ? notes_end(*notes) : 0.0f));
    }
    for (const song::SubtrackInstance& st : layer.subtracks) {
      if (std::find(path.begin(), path.end(), st.layer) != path.end()) continue;
      const song::Layer* sub = track::resolve_layer(s, st.layer);
      if (!sub) continue;
      path.push_back(st.layer);
      // Adds the start to the finished end of the inner layer, innermost first. Summing starts
      // from the top down could round differently and break the comparison of bits.
      e = std::fmax(e, st.start + end(*sub));
      path.pop_back();
    }
    return e;
  }
};

// Layers L0 ... L{depth}, each placing the next `times` times (`subtrack L1 0.0`, `0.001`
// ...); the last holds one note.
std::string multiplying(int depth, int times) {
  std::string text = "# Songs\n## s\n@layer L0\n# Layers\n";
  for (int i = 0; i < depth; ++i) {
    text += "## L" + std::to_string(i) + "\n";
    // The digit is appended to `0.00`, so `times` may be at most 10: an eleventh placement would
    // read 0.0010, the same as the second.
    for (int t = 0; t < times; ++t) text += "subtrack L" + std::to_string(i + 1) + " 0.00" + std::to_string(t) + "\n";
  }
  return text + "## L" + std::to_string(depth) + "\nlead 0 0 1\n";
}

TEST(PlacedCount, AgreesWithEveryPathWalked) {
  struct Case {
    const char* shape;
    std::string layers;
  };
  // In the chain, C ends at 3, B at 4.5 + 3 = 7.5 and A at 2 + 7.5 = 9.5. A alone makes 4 notes, 2
  // subtracks and 6 beats, and the song adds C's own note of 3 beats.
  const std::vector<Case> cases{
      {"chain", "## A\nlead 0 0 1\nsubtrack B 2\n## B\nlead 0 0 1\nlead 1 0 1\nsubtrack C 4.5\n## C\nlead 0 0 3\n"},
      {"diamond",
       "## A\nsubtrack B 1\nsubtrack C 2\n## B\nsubtrack D 0.5\nlead 0 0 1\n## C\nsubtrack D 7\n"
       "## D\nlead 0 0 1\nlead 2 0 2\nlead 3 0 0.25\n"},
      {"repeated placements",
       "## A\nsubtrack B 0\nsubtrack B 8\nsubtrack B 16\n## B\nsubtrack C 0\nsubtrack C 1\nlead 0 0 1\n"
       "## C\nlead 0 0 1\nlead 0.5 0 1\n"},
      {"nested with motifs, trims and skips",
       "## A\nmotif m 3 lead\n  trim 1 2\nsubtrack B 1\n  note 0 skip\n  note 0 pitch 3\n  note 1 pitch 2\n"
       "  note 1 skip\n  note 9 skip\nsubtrack B 5\n  trim 1 5\n  note 0 skip\n  note 1 duration 7.5\n"
       "  note 2 skip\n  note 1 duration 0.5\n"
       "## B\nlead 0 0 1\nlead 1 0 1\nlead 2 0 1\nmotif m 0 pad\n  note 2 skip\nsubtrack C 2\n  trim 0 1\n"
       "## C\nlead 0 0 1\nlead 1 0 1\nmotif gone 40 pad\nsubtrack nowhere 50\n"},
      {"cycle", "## A\nlead 0 0 1\nsubtrack B 1\n## B\nlead 0 0 2\nsubtrack A 3\nsubtrack C 1\n## C\nlead 0 0 1\n"},
      {"placing itself", "## A\nlead 0 0 1\nsubtrack A 1\nsubtrack A 2\n"},
      {"first layer of a name", "## A\nsubtrack B 1\nsubtrack B 2\n## B\nlead 0 0 1\n## B\nlead 0 0 9\nlead 1 0 9\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.shape);
    // The song names C in each case, though two shapes define no such layer; a missing layer must
    // add nothing to the count or the length.
    const SongProgram p = program_of("# Songs\n## s\n@layer A\n@layer C\n# Layers\n" + c.layers +
                                     "# Motifs\n## m\n0 0 1\n1 0 1\n2 0 4\n");
    const track::TrackSections& s = p.document.sections;
    const song::Layer& a = *track::resolve_layer(s, "A");
    Expanded walk{s, {}};
    PlacedCount expected = Expanded::taken(a.notes, std::nullopt, {});
    expected += walk.placed(a);
    // The comparison includes beats with no tolerance. That works because the lengths used are
    // multiples of a quarter, which a double sums exactly in whatever order they are added.
    EXPECT_EQ(PlacementCounter(s).layer(a), expected);
    // The song: A and, where there is one, C.
    const song::Layer* other = track::resolve_layer(s, "C");
    PlacedCount song = expected;
    // Assignments group from the right: C's placements are added to C's own notes, then that sum
    // to the song. The walk can be used again because each push on its path was popped.
    if (other) song += Expanded::taken(other->notes, std::nullopt, {}) += walk.placed(*other);
    EXPECT_EQ(PlacementCounter(s).song(*track::resolve_song(s, "s")), song);
    // The content end, to the bit.
    const float end = std::fmax(walk.end(a), other ? walk.end(*other) : 0.0f);
    const std::optional<float> length = p.song_length("s");
    ASSERT_TRUE(length);
    // Comparing bits allows no rounding difference and also tells 0 from -0.
    EXPECT_EQ(std::bit_cast<std::uint32_t>(*length), std::bit_cast<std::uint32_t>(end)) << *length << " " << end;
  }
}

TEST(PlacedCount, MultiplyingPlacementsAreCountedNotWalked) {
  struct Case {
    int depth;
    int times;
    PlacedCount count;
  };
  constexpr std::uint64_t kAll = std::numeric_limits<std::uint64_t>::max();
  // Each level multiplies the notes by `times`, and the subtracks are the sum over the levels: 2 +
  // 4 + ... + 2^39 = 2^40 - 2. The expected beats are exact as doubles.
  const std::vector<Case> cases{
      // 3^21 notes; 3 + 9 + ... + 3^21 subtracks.
      {21, 3, {10460353203ull, 15690529803ull, 10460353203.0}},
      {39, 2, {1ull << 39, (1ull << 40) - 2, 0x1p39}},
      // Past the range of the count: it stays at the top, and the beats go on.
      {70, 2, {kAll, kAll, 0x1p70}},
  };
  for (const Case& c : cases) {
    const SongProgram p = program_of(multiplying(c.depth, c.times));
    const track::TrackSections& s = p.document.sections;
    EXPECT_EQ(PlacementCounter(s).song(*track::resolve_song(s, "s")), c.count) << c.depth;
    // Each level ends at its latest placement of the next.
    const float last = c.times == 3 ? 0.002f : 0.001f;
    float end = 1.0f;
    // Repeats the additions in the order of the measurement, from the one-beat note outwards. A
    // single `depth * last` would round differently.
    for (int i = 0; i < c.depth; ++i) end = last + end;
    EXPECT_EQ(p.song_length("s"), end) << c.depth;
  }
}

// The placed notes' beats at the slowest tempo of the song, and after each the longest
// release of the sounds the layers name.
TEST(PlacedCount, VoiceSecondsAtTheSlowestTempo) {
  // One note of 4 beats and a motif of 6 make 4 notes and 10 beats. The release of 100 belongs to
  // a sound that nothing plays, so the longest that counts is 2.
  const std::string body =
      "\n@layer A\n# Layers\n## A\nbeep 0 0 4\nmotif m 0 pad\n# Motifs\n## m\n0 0 1\n1 0 1\n2 0 4\n"
      "# Sounds\n## beep\nsine 1\n@release 0.25\n## pad\nsine 1\n@release 2\n## unused\nsine 1\n@release 100\n";
  // Beats times 60 over the slowest bpm, plus 4 notes times 2 s: at 120 that is 5 + 8 = 13, at 60
  // it is 10 + 8 = 18. A tempo of 0.5 is raised to 1, giving 600 + 8 = 608.
  const std::pair<const char*, double> cases[] = {
      {"120", 13.0}, {"60 120", 18.0}, {"120 60", 18.0}, {"0.5 30", 608.0},
  };
  for (const auto& [tempo, seconds] : cases) {
    const SongProgram p = program_of(std::string("# Songs\n## s\n@tempo ") + tempo + body);
    const track::TrackSections& s = p.document.sections;
    const song::Song& song = *track::resolve_song(s, "s");
    PlacementCounter counter(s);
    const PlacedCount count = counter.song(song);
    // The extra parentheses keep the commas inside the braces from splitting the macro's
    // arguments.
    EXPECT_EQ(count, (PlacedCount{4, 0, 10.0})) << tempo;
    const double release = track::song_layers::longest_release(s);
    EXPECT_EQ(release, 2.0);
    EXPECT_DOUBLE_EQ(track::song_layers::voice_seconds(s, song, count, release), seconds) << tempo;
    EXPECT_EQ(track::song_layers::song_over_budget(s, counter, "s", song, release), std::nullopt);
  }
}

// A note or an override of endless length, and an endless release, are named as such
// rather than as a count of seconds.
TEST(PlacedCount, EndlessVoicesAreNamed) {
  const std::string sounds = "# Sounds\n## beep\nsine 1\n";
  // Each text continues the block of layer `a`, so one that opens with `## b` leaves `a` empty and
  // `b` unplaced. Zero notes times an infinite release would be NaN, which is why the cases
  // without a placed note matter.
  const std::pair<std::string, std::optional<std::string>> cases[] = {
      {"beep 0 0 inf\n" + sounds, "song s has a note that never ends"},
      {"subtrack b 0\n  note 0 duration inf\n## b\nbeep 0 0 1\n" + sounds, "song s has a note that never ends"},
      {"beep 0 0 1\n" + sounds + "@release inf\n",
       "song s makes voices that never end: a sound's release never ends"},
      // Past the range of a count, the seconds have no figure.
      {"beep 0 0 1e30\n" + sounds, "song s makes more than 20000 s of voices, the most a song may have"},
      {"beep 0 0 -inf\n" + sounds, std::nullopt},
      // An endless release after no note is no voice at all.
      {"## b\nbeep 0 0 1\n" + sounds + "@release inf\n", std::nullopt},
      {"subtrack b 0\n  note 0 skip\n## b\nbeep 0 0 1\n" + sounds + "@release inf\n", std::nullopt},
  };
  for (const auto& [layer, text] : cases) {
    const SongProgram p = program_of("# Songs\n## s\n@layer a\n# Layers\n## a\n" + layer);
    const track::TrackSections& s = p.document.sections;
    PlacementCounter counter(s);
    EXPECT_EQ(track::song_layers::song_over_budget(s, counter, "s", *track::resolve_song(s, "s"),
                                                   track::song_layers::longest_release(s)),
              text)
        << layer;
  }
}

TEST(PlacedCount, BudgetText) {
  using track::song_layers::over_budget;
  // The budget itself is still allowed; one more is too many.
  EXPECT_EQ(over_budget("song s", {track::song_layers::kMaxPlacedNotes, track::song_layers::kMaxPlacedSubtracks}),
            std::nullopt);
  EXPECT_EQ(over_budget("song s", {track::song_layers::kMaxPlacedNotes + 1, 0}),
            "song s places 250001 notes, more than the 250000 a song may have");
  EXPECT_EQ(over_budget("layer l", {0, track::song_layers::kMaxPlacedSubtracks + 1}),
            "layer l places 250001 subtracks, more than the 250000 a song may have");
  // A count that saturated has no figure to give.
  constexpr std::uint64_t kAll = std::numeric_limits<std::uint64_t>::max();
  // With both counts over, the notes are the ones reported.
  EXPECT_EQ(over_budget("song s", {kAll, kAll}), "song s places more than 250000 notes, the most a song may have");
  EXPECT_EQ(over_budget("layer l", {0, kAll}), "layer l places more than 250000 subtracks, the most a song may have");
  // One below the largest value is still an exact count and gets its figure; the largest value
  // alone stands for a saturated one.
  EXPECT_EQ(over_budget("song s", {kAll - 1, 0}),
            "song s places 18446744073709551614 notes, more than the 250000 a song may have");
}

}  // namespace

}  // namespace placed_count_test
