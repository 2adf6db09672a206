// Flattening against the count made without it: the count is the number of notes the
// flattening places, and a layer or song past the budget is refused before any note is.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "audio/track/player/flatten.h"
#include "audio/track/player/prepared.h"
#include "songs/track/graph/placed_count.h"
#include "songs/track/graph/program.h"

namespace flatten_test {

namespace {

using namespace audio;

std::shared_ptr<const track::SongDocument> document_of(const std::string& text) {
  const std::pair<std::string, std::string> source{"d", text};
  auto p = track::SongProgram::from_sources("d", std::span(&source, 1));
  EXPECT_TRUE(p) << (p ? "" : p.error().message());
  return std::make_shared<const track::SongDocument>(p ? std::move(p->document) : track::SongDocument{});
}

// Layers L0 ... L{depth}, each placing the next twice; the last holds `notes` notes.
std::string doubling(int depth, int notes) {
  std::string text = "# Songs\n## s\n@layer L0\n# Layers\n";
  for (int i = 0; i < depth; ++i) {
    const std::string next = "L" + std::to_string(i + 1);
    text += "## L" + std::to_string(i) + "\nsubtrack " + next + " 0\nsubtrack " + next + " 1\n";
  }
  text += "## L" + std::to_string(depth) + "\n";
  // Short notes, so that a song just under the note budget stays under the voice budget.
  for (int n = 0; n < notes; ++n) text += "beep " + std::to_string(n) + " 0 0.05\n";
  return text + "# Sounds\n## beep\nsine 1\n";
}

TEST(Flatten, PlacesAsManyNotesAsCounted) {
  const std::vector<std::string> shapes{
      "## A\nbeep 0 0 1\nsubtrack B 2\n## B\nbeep 0 0 1\nbeep 1 0 1\nsubtrack C 4.5\n## C\nbeep 0 0 3\n",
      "## A\nsubtrack B 1\nsubtrack C 2\n## B\nsubtrack D 0.5\nbeep 0 0 1\n## C\nsubtrack D 7\n"
      "## D\nbeep 0 0 1\nbeep 2 0 2\nbeep 3 0 0.25\n",
      "## A\nsubtrack B 0\nsubtrack B 8\nsubtrack B 16\n## B\nsubtrack C 0\nsubtrack C 1\nbeep 0 0 1\n"
      "## C\nbeep 0 0 1\nbeep 0.5 0 1\n",
      "## A\nmotif m 3 beep\n  trim 1 2\nsubtrack B 1\n  note 0 skip\n  note 0 pitch 3\n  note 1 pitch 2\n"
      "  note 1 skip\n  note 9 skip\nsubtrack B 5\n  trim 1 5\n  note 0 skip\n  note 2 skip\n"
      "## B\nbeep 0 0 1\nbeep 1 0 1\nbeep 2 0 1\nmotif m 0 beep\n  note 2 skip\nsubtrack C 2\n  trim 0 1\n"
      "## C\nbeep 0 0 1\nbeep 1 0 1\n",
  };
  for (const std::string& layers : shapes) {
    const auto doc = document_of("# Songs\n## s\n@layer A\n# Layers\n" + layers +
                                 "# Motifs\n## m\n0 0 1\n1 0 1\n2 0 4\n# Sounds\n## beep\nsine 1\n");
    const DocumentBank bank(doc);
    const song::Layer& a = *track::resolve_layer(doc->sections, "A");
    auto notes = flatten::flatten_layer(a, flatten::default_tuning(), a.root, bank);
    ASSERT_TRUE(notes) << notes.error().message();
    EXPECT_GT(notes->size(), 1u);
    EXPECT_EQ(track::song_layers::PlacementCounter(doc->sections).layer(a).notes, notes->size()) << layers;
  }
}

// The song player's and the export's paths refuse such a song before they render it; a
// layer rendered on its own (a stinger, a transition) is refused by the flattening.
TEST(Flatten, PastTheBudgetNothingIsPlaced) {
  struct Case {
    int depth;
    int notes;
    std::string error;
  };
  const std::vector<Case> cases{
      {40, 1, "places 1099511627776 notes, more than the 250000 a song may have"},
      // No notes at all, but 2^41 - 2 placements to walk.
      {40, 0, "places 2199023255550 subtracks, more than the 250000 a song may have"},
      {17, 2, "places 262144 notes, more than the 250000 a song may have"},
  };
  for (const Case& c : cases) {
    const auto doc = document_of(doubling(c.depth, c.notes));
    auto prepared = prepare_song(doc, "s", PrepareArgs{});
    ASSERT_FALSE(prepared) << c.depth;
    EXPECT_EQ(prepared.error().message(), "song s " + c.error);
    auto resolved = song_layers::resolve_song_layers(doc->sections, "s");
    ASSERT_FALSE(resolved);
    EXPECT_EQ(resolved.error().message(), "song s " + c.error);
    const DocumentBank bank(doc);
    const song::Layer& top = *track::resolve_layer(doc->sections, "L0");
    auto notes = flatten::flatten_layer(top, flatten::default_tuning(), top.root, bank);
    ASSERT_FALSE(notes);
    EXPECT_EQ(notes.error().message(), "layer L0 " + c.error);
  }
  // Just under it the song resolves.
  EXPECT_TRUE(song_layers::resolve_song_layers(document_of(doubling(16, 3))->sections, "s"));
}

// The layer's own notes, then its motif placements', then each subtrack's content depth
// first; each note with the line that names its sound.
TEST(Flatten, KeepsTheOrderAndWhereEachSoundIsNamed) {
  const auto doc = document_of(
      "# Songs\n## s\n@layer A\n# Layers\n## A\nsubtrack B 2 bell\nsubtrack C 3\nmotif m 1 bell\nbeep 0 0 1\n"
      "## B\nsubtrack C 4\nbeep 0 1 1\n## C\nbeep 0 2 1\n# Motifs\n## m\n0 5 1\n"
      "# Sounds\n## beep\nsine 1\n## bell\nsine 1\n");
  const DocumentBank bank(doc);
  const song::Layer& a = *track::resolve_layer(doc->sections, "A");
  const song::Layer& c = *track::resolve_layer(doc->sections, "C");
  std::vector<flatten::SoundSite> sites;
  auto notes = flatten::flatten_layer_at(a, flatten::default_tuning(), a.root, bank, &sites);
  ASSERT_TRUE(notes) << notes.error().error.message();
  struct Expected {
    float start;
    float pitch;
    std::string sound;
    const song::Layer* layer;
    std::string keyword;
  };
  const std::vector<Expected> expected{
      {0, 0, "beep", &a, ""}, {1, 5, "bell", &a, "motif"}, {2, 1, "bell", &a, "subtrack"},
      {6, 2, "bell", &a, "subtrack"}, {3, 2, "beep", &c, ""},
  };
  ASSERT_EQ(notes->size(), expected.size());
  ASSERT_EQ(sites.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    const song::Note& n = (*notes)[i].first;
    EXPECT_EQ(n.start, expected[i].start) << i;
    EXPECT_EQ(n.pitch, expected[i].pitch) << i;
    EXPECT_EQ(n.sound, expected[i].sound) << i;
    EXPECT_EQ(sites[i].layer, expected[i].layer) << i;
    EXPECT_EQ(sites[i].keyword, expected[i].keyword) << i;
  }
}

// The first name met twice on the path, at the placement that meets it: the layer
// rendered is not on the path, so a layer placing itself is met one level down.
TEST(Flatten, CyclesNameTheFirstLayerMetTwice) {
  struct Case {
    std::string layers;
    std::string named;
    std::string in;
  };
  const std::vector<Case> cases{
      {"## A\nbeep 0 0 1\nsubtrack A 1\n", "A", "A"},
      {"## A\nsubtrack B 1\n## B\nbeep 0 0 1\nsubtrack A 1\n", "B", "A"},
      {"## A\nsubtrack B 1\n## B\nsubtrack C 1\n## C\nsubtrack B 1\n", "B", "C"},
  };
  for (const Case& c : cases) {
    const auto doc = document_of("# Songs\n## s\n@layer A\n# Layers\n" + c.layers + "# Sounds\n## beep\nsine 1\n");
    const DocumentBank bank(doc);
    const song::Layer& a = *track::resolve_layer(doc->sections, "A");
    auto notes = flatten::flatten_layer_at(a, flatten::default_tuning(), a.root, bank, nullptr);
    ASSERT_FALSE(notes) << c.layers;
    EXPECT_EQ(notes.error().error.message(), "cyclic subtrack '" + c.named + "'");
    ASSERT_TRUE(notes.error().site) << c.layers;
    EXPECT_EQ(std::get<const song::Layer*>(notes.error().site->entry), track::resolve_layer(doc->sections, c.in));
    EXPECT_EQ(notes.error().site->keyword, "subtrack");
    EXPECT_EQ(notes.error().site->name, c.named);
  }
}

}  // namespace

}  // namespace flatten_test
