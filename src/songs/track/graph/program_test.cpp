// Song documents and programs: the section set, imports, checks, lookups and queries.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "songs/track/graph/program.h"

namespace program_test {

namespace {

using track::SongDocument;
using track::SongProgram;
using Sources = std::vector<std::pair<std::string, std::string>>;

// A library to import: it brings two sounds and also a song of its own, which must not become the
// entry.
const char* const kShared =
    "# Songs\n## sounds\n@tempo 120\n"
    "# Sounds\n## lead\nsaw 1\n## pad\nsine 1\n";

// `entry` names a source, not a song. The sources stay a list, so a test can give the same name
// twice and have the order matter.
datafile::Result<SongProgram> build(const std::string& entry, const Sources& sources) {
  return SongProgram::from_sources(entry, std::span<const std::pair<std::string, std::string>>(sources));
}

SongProgram build_ok(const std::string& entry, const Sources& sources) {
  auto p = build(entry, sources);
  // The streamed message is evaluated only when the expectation fails, so the error is read only
  // when there is one.
  EXPECT_TRUE(p) << p.error().message();
  return p ? std::move(*p) : SongProgram{};
}

// The message of a build that must fail. If it succeeds, that is reported here and the empty
// string returned will not match the expected text either.
std::string build_error(const std::string& entry, const Sources& sources) {
  auto p = build(entry, sources);
  EXPECT_FALSE(p);
  return p ? std::string() : p.error().message();
}

TEST(SongProgram, ImportsByBlockByPreambleAndMissingOnes) {
  const std::string body = "# Songs\n## roam\n@layer a\n# Layers\n## a\nlead 0 0 1\n";
  // The same import written as a line of an `# Imports` block and as a directive. The second has a
  // folder in its path, which is cut off at the last slash to find the source `sounds.track`.
  for (const std::string& head : {std::string("# Imports\n\nsounds.track\n"), std::string("@import lib/sounds.track\n")}) {
    const SongProgram p = build_ok("roam.track", {{"roam.track", head + body}, {"sounds.track", kShared}});
    // The entry is the first song of the merged document, so this also shows that imported songs
    // come after the importer's own.
    EXPECT_EQ(p.entry, "roam");
    EXPECT_NE(p.document.sections.sounds.get("lead"), nullptr) << head;
    EXPECT_EQ(p.document.sections.songs.items.size(), 2u);
    // The origin keeps the path as the import wrote it, folder included, not the source name it
    // was found under.
    EXPECT_EQ(p.document.sections.sounds.items[0].origin, head[0] == '@' ? "lib/sounds.track" : "sounds.track");
    EXPECT_EQ(track::resolve_song(p.document.sections, "sounds")->tempo.bpm, 120.0f);
  }
  // Sources are matched by their whole file name, so `sounds` does not find `sounds.track`. The
  // build still succeeds, without the imported sounds.
  const SongProgram missing = build_ok("roam.track", {{"roam.track", "@import sounds\n" + body}, {"sounds.track", kShared}});
  EXPECT_EQ(missing.document.sections.sounds.get("lead"), nullptr);
  // A later source of a name replaces an earlier one.
  const SongProgram later = build_ok("a", {{"a", "# Songs\n## first\n"}, {"a", "# Songs\n## second\n"}});
  EXPECT_EQ(later.entry, "second");
}

TEST(SongProgram, AliasedImportsQualifyCollisions) {
  // Both sides define `lead`, and only the library defines `pad`, so just one name collides.
  const Sources sources{{"main", "@import lib.track as Lib\n# Songs\n## main\n# Sounds\n## lead\nsine 1\n"},
                        {"lib.track", "# Layers\n## riff\nlead 0 0 1\npad 1 0 1\n# Sounds\n## lead\nsaw 1\n## pad\nsine 1\n"}};
  const SongProgram p = build_ok("main", sources);
  const auto& sounds = p.document.sections.sounds.items;
  ASSERT_EQ(sounds.size(), 3u);
  EXPECT_EQ(sounds[0].name, "lead");
  // Only the colliding name gets the alias in front; `pad` and the layer `riff` keep theirs.
  EXPECT_EQ(sounds[1].name, "Lib::lead");
  EXPECT_EQ(sounds[2].name, "pad");
  const song::Layer* riff = track::resolve_layer(p.document.sections, "riff");
  ASSERT_NE(riff, nullptr);
  // The imported layer's notes follow the rename, so the riff goes on playing the library's saw
  // rather than the importer's sine.
  EXPECT_EQ(riff->notes[0].sound, "Lib::lead");
  EXPECT_EQ(riff->notes[1].sound, "pad");
  // Without the alias the importer's lead wins and the other is dropped.
  const SongProgram plain = build_ok("main", {{"main", "@import lib.track\n# Songs\n## main\n# Sounds\n## lead\nsine 1\n"},
                                              sources[1]});
  EXPECT_EQ(plain.document.sections.sounds.items.size(), 2u);
  EXPECT_EQ(track::resolve_sound(plain.document.sections, "lead")->harmonics[0].wave, "sine");
}

TEST(SongProgram, SectionsClaimExactNamesAndAccumulate) {
  // The two `# Songs` headings add up to one list, which keeps both entries named `a`. A lookup
  // takes the first, at 90 bpm.
  const SongProgram p = build_ok("d", {{"d", "# Songs\n## a\n@tempo 90\n# Songs\n## b\n## a\n@tempo 60\n"}});
  ASSERT_EQ(p.document.sections.songs.items.size(), 3u);
  EXPECT_EQ(track::resolve_song(p.document.sections, "a")->tempo.bpm, 90.0f);
  EXPECT_EQ(build_error("d", {{"d", "# songs\n## a\n"}}), "line 0: the entry document defines no song");
  EXPECT_EQ(p.document.unknown.size(), 0u);
}

TEST(SongProgram, DocumentChecks) {
  struct Case {
    const char* text;
    const char* message;
  };
  // Each text defines a song, so the check for a document without songs cannot be what fails.
  // Lines count from 1, blank ones included. In the case with both `stray` and `free`, the line
  // under `# Songs` is reported although the one under `# Layers` stands earlier.
  const Case cases[] = {
      {"@tempo 120\n# Songs\n## s\n",
       "line 1: '@tempo' outside a song block does nothing: only '@import' is a document-level directive, a song "
       "header belongs in a '## <name>' block under '# Songs'"},
      {"\n\n  @ x\n# Songs\n## s\n", "line 3: '@' outside a song block does nothing: only '@import' is a "
                                     "document-level directive, a song header belongs in a '## <name>' block under "
                                     "'# Songs'"},
      {"# Songs\n## s\n# Sounds\nlead: saw 1\n## x\nsine 1\n",
       "line 4: 'lead: saw 1' sits before the first block of '# Sounds', where nothing reads it: the pre-0.20 "
       "one-line sound syntax was replaced by a '## lead' block, one harmonic per line and every setting as its own "
       "'@' directive"},
      {"# Songs\n## s\n# Sounds\nlead sound: saw\n",
       "line 4: 'lead sound: saw' sits before the first block of '# Sounds', where nothing reads it: move it into "
       "a '## <name>' block under '# Sounds'"},
      {"# Layers\n stray\n# Songs\nfree\n## s\n",
       "line 4: 'free' sits before the first block of '# Songs', where nothing reads it: move it into a '## <name>' "
       "block under '# Songs'"},
      // The first line that is not blank, also when an earlier block of the section has none.
      {"# Songs\n## s\n# Layers\n\n  \n# Layers\n\n  not here\n## a\n",
       "line 8: 'not here' sits before the first block of '# Layers', where nothing reads it: move it into a '## "
       "<name>' block under '# Layers'"},
  };
  for (const Case& c : cases) EXPECT_EQ(build_error("d", {{"d", c.text}}), c.message) << c.text;
  // A stray line that an import brought has no line of this file.
  EXPECT_EQ(build_error("d", {{"d", "@import e\n# Songs\n## s\n# Layers\n\n"}, {"e", "# Layers\nstray\n"}}),
            "'stray' sits before the first block of '# Layers', where nothing reads it: move it into a '## <name>' "
            "block under '# Layers'");
  // A `std:` path is looked up in the built-in libraries before the given sources. The bare `tempo
  // 120` passes because the document-level check refuses lines that begin with `@`.
  build_ok("d", {{"d", "@import std:drums\ntempo 120\n# Songs\n## s\n"}});
  EXPECT_EQ(build_error("x", {{"d", "# Songs\n## s\n"}}), "line 0: entry 'x' is not among the given sources");
  // Errors inside an import name it.
  EXPECT_EQ(build_error("d", {{"d", "@import e\n# Songs\n## s\n"}, {"e", "# Songs\n## t\nbad\n"}}),
            "in import e: line 3: expected an '@' directive, got 'bad'");
}

TEST(SongProgram, Queries) {
  // The marker `intro` is written after the jump that uses it and must still resolve, since
  // markers are looked up once the song is complete.
  const SongProgram p = build_ok("d", {{"d",
                                        "# Songs\n## song\n@layer A\n@layer missing\n@layer C\n@jump-at outro next\n"
                                        "@jump-at intro song\n@jump song\n@marker 0 intro\n"
                                        "## other\n@length 16\n@layer C\n@jump nowhere\n"
                                        "# Layers\n## A\nsubtrack B 0\nlead 0 0 12.5\n## B\nsubtrack A 4\n"
                                        "## C\nmotif m 20 lead\nsubtrack C 2\n"
                                        "# Motifs\n## m\n0 0 1\n1 0 1\n"}});
  EXPECT_EQ(p.cyclic_subtracks(), (std::vector<std::string>{"A", "B", "C"}));
  EXPECT_EQ(p.unresolved_jump_markers(), std::vector<std::string>{"song::outro"});
  // Targets come in song order, and within a song plain jumps come before those at a position.
  // `@jump song` and the jump at `intro` name a song that exists, so neither is listed.
  EXPECT_EQ(p.unresolved_jump_targets(), (std::vector<std::string>{"next", "nowhere"}));
  // C: the motif ends at 22; the layer measured itself once more from beat 2.
  EXPECT_EQ(p.song_length("song"), 24.0f);
  // A written length wins over the content, even though layer C would run to 24.
  EXPECT_EQ(p.song_length("other"), 16.0f);
  EXPECT_EQ(p.song_length("none"), std::nullopt);
  // Compares addresses: both lookups must return the same entry of the document, not equal copies.
  EXPECT_EQ(p.entry_song(), track::resolve_song(p.document.sections, "song"));
  const auto motif = track::resolve_motif(p.document.sections, "m");
  ASSERT_TRUE(motif);
  EXPECT_EQ(motif->size(), 2u);
  EXPECT_FALSE(track::resolve_wave(p.document.sections, "m"));
}

// The layers on a cycle of subtrack placements, looked up by the first layer of a name.
TEST(SongProgram, CyclicSubtracksOfEveryShape) {
  struct Case {
    std::string layers;
    std::vector<std::string> cyclic;
  };
  // A chain of 48 layers, each placing the next twice: a walk of every placement path
  // would take 2^48 steps.
  std::string chain;
  for (int i = 0; i < 48; ++i) {
    const std::string next = "L" + std::to_string(i + 1);
    chain += "## L" + std::to_string(i) + "\nsubtrack " + next + " 0\nsubtrack " + next + " 1\n";
  }
  std::vector<std::string> whole_chain;
  // There are 49 layers, as L47 places an L48 that the cases add themselves.
  for (int i = 0; i <= 48; ++i) whole_chain.push_back("L" + std::to_string(i));
  // Sorted as text, where L10 comes before L2, because the query returns its names in that order.
  std::sort(whole_chain.begin(), whole_chain.end());
  // A layer that merely leads into a cycle, like X or D, is not on it. C is listed because it
  // places itself, while A and B form a cycle of two. Where A is defined twice, its first entry
  // places nothing, so there is no cycle.
  const std::vector<Case> cases{
      {"## A\nsubtrack A 0\n", {"A"}},
      {"## X\nsubtrack A 0\n## A\nsubtrack B 0\n## B\nsubtrack A 0\n", {"A", "B"}},
      {"## A\nsubtrack B 0\nsubtrack gone 0\n## B\n", {}},
      {"## A\nlead 0 0 1\n## B\nsubtrack A 0\n## A\nsubtrack B 0\n", {}},
      {"## D\nsubtrack B 0\n## C\nsubtrack C 0\n## B\nsubtrack C 0\nsubtrack A 0\n## A\nsubtrack B 0\n",
       {"A", "B", "C"}},
      {"## P\nsubtrack Q 0\n## Q\nsubtrack P 0\n## R\nsubtrack S 0\n## S\n", {"P", "Q"}},
      {chain + "## L48\n", {}},
      {chain + "## L48\nsubtrack L0 0\n", whole_chain},
  };
  for (const Case& c : cases) {
    const SongProgram p = build_ok("d", {{"d", "# Songs\n## s\n# Layers\n" + c.layers}});
    EXPECT_EQ(p.cyclic_subtracks(), c.cyclic) << c.layers;
  }
}

// A chain of placements far deeper than a thread's stack would hold as calls.
TEST(SongProgram, DeepChainsOfPlacements) {
  constexpr int kDepth = 40000;
  std::string layers;
  for (int i = 0; i < kDepth; ++i) {
    layers += "## l" + std::to_string(i) + "\nlead 0 0 1\n";
    // The last layer places nothing and its block ends the text, so a line appended later becomes
    // part of it.
    if (i + 1 < kDepth) layers += "subtrack l" + std::to_string(i + 1) + " 1\n";
  }
  const std::string song = "# Songs\n## s\n@layer l0\n# Layers\n";
  const SongProgram open = build_ok("d", {{"d", song + layers}});
  // Each layer adds one beat before the next, and the last note lasts one: 39999 + 1. A float
  // holds whole numbers of this size exactly.
  EXPECT_EQ(open.song_length("s"), static_cast<float>(kDepth));
  EXPECT_TRUE(open.cyclic_subtracks().empty());
  // Closed into a ring: every layer is on the cycle; l0, measured once more inside the
  // last layer, stops at l1, which is being measured, and adds nothing.
  const SongProgram ring = build_ok("d", {{"d", song + layers + "subtrack l0 0\n"}});
  EXPECT_EQ(ring.cyclic_subtracks().size(), static_cast<std::size_t>(kDepth));
  EXPECT_EQ(ring.song_length("s"), static_cast<float>(kDepth));
}

// Lengths take the first layer and the first motif of a name.
TEST(SongProgram, SongLengthTakesTheFirstEntryOfAName) {
  const SongProgram p = build_ok("d", {{"d",
                                        "# Songs\n## s\n@layer A\n@layer B\n"
                                        "# Layers\n## A\nlead 0 0 2\n## B\nmotif m 1 lead\nsubtrack A 3\n"
                                        "## A\nlead 0 0 50\n"
                                        "# Motifs\n## m\n0 0 1\n## m\n0 0 40\n"}});
  // A ends at 2, and B places it at 3, which gives 5; B's motif ends at 1 + 1 = 2. Taking the
  // second A would give 53, and the second `m` would reach 41.
  EXPECT_EQ(p.song_length("s"), 5.0f);
}

}  // namespace

}  // namespace program_test
