// The song entry types inside a data-file document.

#include <gtest/gtest.h>

#include <string>

#include "dataformat/document.h"
#include "dataformat/section.h"
#include "songs/song/layer.h"
#include "songs/song/sample.h"
#include "songs/song/sound.h"
#include "songs/song/tuning.h"
#include "songs/track/multisong/sections.h"

namespace sections_test {

namespace {

// Checks how song entries behave once they sit under headings in a document, using the real
// section set. The compile-time checks require the listed types to satisfy the Section concept,
// then the tests parse texts held in memory. They cover reading entries back by name, the exact
// wording and line of errors, and the renaming that happens when an aliased import is merged into
// a document that was parsed first.
static_assert(datafile::Section<song::Layer>);
static_assert(datafile::Section<song::Sound>);
static_assert(datafile::Section<song::Sample>);
static_assert(datafile::Section<song::Tuning>);
static_assert(datafile::Section<song::Scale>);

using SongBlocks = track::TrackSections;
using SongDocument = datafile::Document<SongBlocks>;

// One entry per section. The layer refers to the tuning and the sound by name, while the sample
// and the scale are there only to be read.
const char* const kDocument =
    "# Sounds\n"
    "## lead\n"
    "saw 0.5\n"
    "@attack 0.01\n"
    "# Samples\n"
    "## kick\n"
    "@file \"kick.wav\"\n"
    "# Tunings\n"
    "## just\n"
    "1 9/8 5/4 4/3 3/2 5/3 15/8\n"
    "# Scales\n"
    "## minor\n"
    "0 2 3 5 7 8 10\n"
    "# Layers\n"
    "## melody\n"
    "@tuning just\n"
    "lead 0 0 1\n";

TEST(SongSections, EveryBlockTypeReadsInADocument) {
  const auto doc = SongDocument::parse_with(kDocument, false);
  ASSERT_TRUE(doc) << doc.error().message();
  const SongBlocks& s = doc->sections;
  // Stops the test before the next line dereferences the pointer.
  ASSERT_NE(s.sounds.get("lead"), nullptr);
  EXPECT_EQ(s.sounds.get("lead")->harmonics.size(), 1u);
  EXPECT_EQ(s.samples.get("kick")->file, "kick.wav");
  EXPECT_EQ(s.tunings.get("just")->ratios.size(), 7u);
  EXPECT_EQ(s.scales.get("minor")->slots.size(), 7u);
  EXPECT_EQ(s.layers.get("melody")->tuning, "just");
  // The body never states this name; it comes from the entry's heading.
  EXPECT_EQ(s.layers.get("melody")->name, "melody");
}

TEST(SongSections, ErrorsNameTheirLines) {
  struct Case {
    std::string text;
    std::string message;
  };
  // Messages are matched in full, so rewording a parser error means changing its case here. The
  // step count 4294967295 still fits 32 unsigned bits, yet it must be refused.
  const Case cases[] = {
      {"# Sounds\n## a\nsine 1\n\n@attack fast\n", "line 5: invalid number for duration: 'fast'"},
      {"# Tunings\n## t\nequal 4294967295\n", "line 3: invalid step count '4294967295'"},
      {"# Scales\n\n## s\n0 1\n-1\n",
       "line 5: '-1' is not a slot index: a scale selects whole slots of "
       "its tuning's grid, written as counting numbers"},
      {"# Samples\n## k\n@file \"k.wav\"\n@trim 0.5..0.5\n", "line 4: trim must end after it starts"},
      {"# Samples\n## k\n@file \"k.wav\"\nloop 1\n",
       "line 4: 'loop 1' is not a sample parameter: a # Samples block holds only '@' lines (@file, @trim, @stretch, "
       "@reverse, @gain, @fade, @loop)"},
      // An entry's own error belongs to no line.
      {"# Samples\n## k\n@gain 2\n", "a sample needs '@file \"<path>\"'"},
      // Every block kind names the file line once.
      {"# Layers\n## a\nbeep 0 0 1\n\n@filter 0\n", "line 5: unknown layer directive 'filter'"},
      {"# Layers\n## a\n\nmotif m 0 s\n  pitch 0 0\n",
       "line 5: indented pitch/volume curve without a preceding note"},
      {"# Motifs\n## m\n0 0 1\nx 0 1\n", "line 4: invalid number for start: 'x'"},
      {"# Sounds\n## a\n\n@bogus 1\n", "line 4: unknown sound directive 'bogus'"},
      {"# Waves\n## w\n0 0\nbogus\n", "line 4: wave vertex needs '<x> <y>' plus an optional curve"},
      {"# Subtitles\n## t\n0 hi\nsoon hi\n", "line 4: invalid number for subtitle beat: 'soon'"},
      {"# Snapshots\n## n\nspeed 1\nspeed\n", "line 4: snapshot entry needs '<param> <value>'"},
      {"# Reverb\n## r\n\nroom_size 0.5\ncolour 1\n", "line 5: unknown reverb key 'colour'"},
  };
  for (const Case& c : cases) {
    const auto doc = SongDocument::parse_with(c.text, false);
    // A text that parses by mistake ends the test here, since there would be no error to read
    // below.
    ASSERT_FALSE(doc) << c.text;
    EXPECT_EQ(doc.error().message(), c.message);
  }
}

TEST(SongSections, AliasedImportsRenameReferences) {
  // Parsing only records the import; its entries arrive with the resolve call below. The document
  // has its own lead so that the library's lead collides with it.
  SongDocument doc = *SongDocument::parse_with("@import lib.track as Lib\n# Sounds\n## lead\nsine 1\n", false);
  const std::string lib =
      "# Sounds\n## lead\nwave buzz 1\n@sample kick\n"
      "# Samples\n## kick\n@file \"k.wav\"\n"
      "# Layers\n## riff\n@tuning just\nlead 0 0 1\n"
      "# Tunings\n## just\n3/2\n";
  // The loader ignores the path it is asked for and returns the library text by value.
  const auto r = doc.resolve_imports_with_strictness(
      std::nullopt, false, false, [&](const std::string&, bool) -> std::optional<std::string> { return lib; });
  ASSERT_TRUE(r) << r.error().message();
  const SongBlocks& s = doc.sections;
  // Guards the indexing below: the document's own lead comes first and the imported one follows.
  ASSERT_EQ(s.sounds.items.size(), 2u);
  EXPECT_EQ(s.sounds.items[1].name, "Lib::lead");
  // The note must follow the renamed sound; left as plain lead, it would name the importing
  // document's sine sound instead.
  EXPECT_EQ(s.layers.get("riff")->notes[0].sound, "Lib::lead");
  // Names that collide with nothing stay.
  EXPECT_EQ(s.layers.get("riff")->tuning, "just");
  // The reference inside the renamed sound keeps its plain name, because the importing document
  // has no kick of its own.
  EXPECT_EQ(s.sounds.items[1].value.sample_zones[0].source.name, "kick");
}

}  // namespace

}  // namespace sections_test
