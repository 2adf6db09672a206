/*
 * Parses short document texts with Document::parse and compares either the exact error message or
 * the lists that come out. Error cases sit in tables of text and expected message and go through
 * read_error, so one row is one rule of the format. The other checks parse a larger text once and
 * then inspect imports, scenes, foreign sections, textures and materials. Since messages are
 * compared whole, a change of wording or of line counting breaks these tests.
 */
#include <gtest/gtest.h>

#include "meshdoc/model.h"
#include "meshdoc/sections.h"

namespace mesh {
namespace reader_test {
namespace {

// Folds success and failure into one string, so accepted and rejected texts can share a table; a
// text that parses gives "ok".
std::string read_error(std::string_view text) {
  auto r = Document::parse(text);
  return r ? "ok" : r.error().message();
}

TEST(Reader, DocumentLayerErrors) {
  const struct {
    const char* text;
    const char* expected;
  } cases[] = {
      {"# Scenes\n\n# meshes\n",
       "line 3: unknown section `# meshes`; section headers are case-sensitive, did you mean `# Meshes`?"},
      {"# OBJECTS\n", "line 1: unknown section `# OBJECTS`; section headers are case-sensitive, did you mean `# Objects`?"},
      {"# Mesh\n\n## a\nv 0 0 0\n", "ok"},
      {"#meshes\n", "ok"},
      {"\n@import a.mesh as A\n  @import b.mesh\n\n# Scenes\n", "ok"},
      {"hello\n# Scenes\n", "line 0: line outside any section: `hello`"},
      {"@importer x\n# Scenes\n", "ok"},
      {"# Objects\n\n## a\n\n# Scenes\n\n## s\n",
       "line 0: a document mixes the legacy `# Objects` section with `# Scenes`"},
      {"# Scenes\n\n## s\nignored line\n@object a\n\nv 1 2\n", "line 4: vertex `v` expects 3 numbers"},
      {"# Meshes\n\n## m\n\n\nv 1\n", "line 1: vertex `v` expects 3 numbers"},
      {"# Meshes\n\n## m\n@at 0 0 0\n", "line 1: unexpected `@at` in a `# Meshes` block"},
      {"# Animations\n\n## walk\nfps 30\n", "ok"},
      {"# Animations\n\n## walk\nfps 30\nchannel door.rotation\nk 0 1 0 0\n",
       "line 0: channel `door.rotation`: key 0 is not a Rotor value"},
      {"# Animations\n\n## walk\n\nfps 0\n", "line 5: `fps` expects a whole number above 0, found `fps 0`"},
      {"# Animations\n\nsome free text\n", "ok"},
      {"# Textures\n\nwood\n", "line 1: texture `wood` has no path"},
      {"# Scenes\n### deep\n", "line 0: subheader without an enclosing header"},
  };
  for (const auto& c : cases) EXPECT_EQ(read_error(c.text), c.expected) << c.text;
  // A leading byte-order mark changes nothing, line numbers included.
  for (const auto& c : cases) {
    // The three bytes are the UTF-8 byte-order mark, put before the same rows so that both passes
    // must agree.
    EXPECT_EQ(read_error("\xEF\xBB\xBF" + std::string(c.text)), c.expected) << "marked: " << c.text;
  }
}

TEST(Reader, SectionsIntoLists) {
  // `# Scenes` appears twice and must add up to one list in document order, with a foreign section
  // in between.
  auto doc = Document::parse(
      "@import lib/parts.mesh as lib\n@import other.mesh\n\n# Meta\n\ntitle Test\n\n"
      "# Scenes\n\n## one\n@object a\n\n## two\n@object \"\"\nv 0 0 0\n@object \"b c\"\n@at 1 2 3\n\n"
      "# Notes\n\n\nfree text\n## inner\n  indented  \n\n\n"
      "# Scenes\n\n## three\n\n# Imports\n\nx.mesh\n");
  ASSERT_TRUE(doc) << doc.error().message();
  EXPECT_EQ(doc->imports, (std::vector<Import>{{"lib/parts.mesh", "lib"}, {"other.mesh", std::nullopt}}));
  EXPECT_EQ(doc->meta.title, "Test");
  ASSERT_EQ(doc->scenes.size(), 3u);
  EXPECT_EQ(doc->scenes[0].name, "one");
  ASSERT_EQ(doc->scenes[1].objects.size(), 1u);  // the empty name drops its object
  // The `v 0 0 0` under the empty name goes with its object and must not end up in `b c`.
  EXPECT_EQ(doc->scenes[1].objects[0].name, "b c");
  EXPECT_EQ(doc->scenes[1].objects[0].transform.translation, (Vec3{1, 2, 3}));
  EXPECT_EQ(doc->scenes[2].name, "three");
  ASSERT_EQ(doc->foreign_sections.size(), 2u);
  // Blank lines around the body are cut, but the `## inner` line and the indent of the last line
  // stay.
  EXPECT_EQ(doc->foreign_sections[0], (ForeignSection{"Notes", "free text\n## inner\n  indented"}));
  // `# Imports` is kept as a foreign section; doc->imports holds just the two `@import` lines from
  // the top.
  EXPECT_EQ(doc->foreign_sections[1], (ForeignSection{"Imports", "x.mesh"}));

  // Legacy `# Objects` entries are gathered, in order, into a single scene called `main`.
  auto legacy = Document::parse("# Objects\n\n## door\n@at 1 0 0\n\n## wall\n");
  ASSERT_TRUE(legacy);
  ASSERT_EQ(legacy->scenes.size(), 1u);
  EXPECT_EQ(legacy->scenes[0].name, "main");
  ASSERT_EQ(legacy->scenes[0].objects.size(), 2u);
  EXPECT_EQ(legacy->scenes[0].objects[0].name, "door");
  EXPECT_EQ(legacy->scenes[0].objects[1].name, "wall");
}

TEST(Reader, TexturesAndMaterials) {
  const struct {
    const char* lines;
    const char* expected;
  } errors[] = {
      {"wood\n", "line 1: texture `wood` has no path"},
      {"wood \"\"\n", "line 1: texture `wood` has no path"},
      {"a x.png\n\na y.png\n", "line 3: texture `a` is declared twice"},
  };
  for (const auto& c : errors) {
    EXPECT_EQ(read_error(std::string("# Textures\n\n") + c.lines), c.expected) << c.lines;
  }
  const struct {
    const char* line;
    const char* expected;
  } material_errors[] = {
      {"m #zz", "line 1: material `m` has malformed colour `#zz`"},
      {"m alpha mask", "line 1: material `m` alpha mask needs a cutoff value"},
      {"m alpha mask x", "line 1: material `m` alpha mask needs a cutoff value"},
      {"m alpha mask 0.5 x", "line 1: material `m` has extra tokens after its alpha mode"},
      {"m alpha", "line 1: material `m` has unknown alpha mode ``"},
      {"m alpha clear", "line 1: material `m` has unknown alpha mode `clear`"},
      {"m alpha blend now", "line 1: material `m` has extra tokens after its alpha mode"},
      {"m alpha opaque", "line 1: material `m` has no texture path, colour or alpha mode"},
      {"m", "line 1: material `m` has no texture path, colour or alpha mode"},
      {"m #red wood", "line 1: material `m` has malformed colour `#red wood`"},
      {"m wood #red", "ok"},
      {"m #bad", "ok"},
      {"m #x #ff0000", "ok"},
      {"m a #b c", "ok"},
  };
  // A bad colour is an error when it comes straight after the name, as in `m #zz`, yet `m wood
  // #red` is accepted. `#bad` passes as a colour because b, a and d are all hex digits.
  for (const auto& c : material_errors) {
    EXPECT_EQ(read_error(std::string("# Materials\n\n") + c.line + "\n"), c.expected) << c.line;
  }
  auto doc = Document::parse(
      "# Textures\n\nwood textures/wood.png\n\"my tex\" \"a b/c.png\"\nstone some path with blanks.png\n"
      "# Materials\n\nplanks wood #ff8000 alpha mask 0.5\nglass alpha blend\nred ##f00\n"
      "lit plain.png\nq \"x y.png\" #00ff0080\nalphabet alpha.png\nnamed \"my tex\"\n\nlast wood #bad\n");
  ASSERT_TRUE(doc) << doc.error().message();
  ASSERT_EQ(doc->textures.size(), 3u);
  EXPECT_EQ(doc->textures[1], (Texture{"my tex", "a b/c.png"}));
  EXPECT_EQ(doc->textures[2].path, "some path with blanks.png");
  ASSERT_EQ(doc->materials.size(), 8u);
  const Material& planks = doc->materials[0];
  // A reference to a declared texture stores its index and also fills in that texture's path.
  EXPECT_EQ(planks.texture, 0u);
  EXPECT_EQ(planks.path, "textures/wood.png");
  EXPECT_EQ(planks.color, (colorparse::Color{255, 128, 0, 255}));
  EXPECT_EQ(planks.alpha, (AlphaMode{AlphaMode::Kind::Mask, 0.5f}));
  EXPECT_EQ(doc->materials[1].alpha.kind, AlphaMode::Kind::Blend);
  EXPECT_TRUE(doc->materials[1].path.empty());
  EXPECT_EQ(doc->materials[2].color, (colorparse::Color{255, 0, 0, 255}));
  // `plain.png` matches no declared texture, so there is no index and the text itself becomes the
  // path.
  EXPECT_FALSE(doc->materials[3].texture);
  EXPECT_EQ(doc->materials[3].path, "plain.png");
  EXPECT_EQ(doc->materials[4].path, "x y.png");
  // Eight digits include alpha: 0x80 is 128. With six digits, as for `planks`, alpha is 255.
  EXPECT_EQ(doc->materials[4].color, (colorparse::Color{0, 255, 0, 128}));
  // Neither a name nor a path that merely starts with `alpha` may be taken for the alpha keyword.
  EXPECT_EQ(doc->materials[5].path, "alpha.png");
  EXPECT_EQ(doc->materials[6].texture, 1u);
  // Short colours double each digit, so b, a, d become bb, aa, dd.
  EXPECT_EQ(doc->materials[7].color, (colorparse::Color{0xbb, 0xaa, 0xdd, 255}));
  EXPECT_EQ(read_error("# Materials\n\nm\n\nn\n"), "line 1: material `m` has no texture path, colour or alpha mode");
  EXPECT_EQ(read_error("# Materials\n\nm a\n\nn\n"), "line 3: material `n` has no texture path, colour or alpha mode");
}

}  // namespace
}  // namespace reader_test
}  // namespace mesh
