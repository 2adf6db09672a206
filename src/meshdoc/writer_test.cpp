/*
 * Compares written documents with exact expected text, byte for byte. Small cases build a document
 * by hand or parse a short text and write it again; the larger ones check that written text can be
 * read back, and that writing it a second time changes nothing. Blank lines count in these
 * comparisons, so they also fix the layout.
 */
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "meshdoc/euler.h"
#include "meshdoc/model.h"
#include "meshdoc/sections.h"
#include "meshdoc/writer.h"

namespace mesh {
namespace writer_test {
namespace {

// Binary mode keeps line ends untouched for the byte comparison. A file that cannot be opened is
// recorded as a failure, but the test goes on with an empty string, so callers may want to check
// for that.
std::string slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) ADD_FAILURE() << "cannot read " << path;
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// A parse error comes back as text, so a failed parse shows its message in the comparison.
std::string written(std::string_view text) {
  auto doc = Document::parse(text);
  return doc ? doc->to_string() : doc.error().message();
}

TEST(Writer, SmallDocuments) {
  EXPECT_EQ(Document{}.to_string(), "\n");
  Document box;
  box.meshes.push_back(Mesh{"box", {}});
  // 1e-7 has to come out in plain decimals, without an exponent.
  box.meshes[0].data.vertices = {{0, 0, 0}, {1, 0.5f, 1e-7f}};
  EXPECT_EQ(box.to_string(), "# Meshes\n\n## box\n\nv 0 0 0\nv 1 0.5 0.0000001\n");
  EXPECT_EQ(written("# Scenes\n\n## s\n@object a\n\n\n"), "# Scenes\n\n## s\n@object a\n");
  // A single scale value stands for all three axes and is written back as three.
  EXPECT_EQ(written("# Scenes\n\n## s\n@object a\n@rotate 0 0 0.5\n@scale 2\n"),
            "# Scenes\n\n## s\n@object a\n\n@rotate 0 0 0.5\n@scale 2 2 2\n");
  // The angle is too small to survive the conversion to a rotor and back, so the line goes, and
  // the blank line before it is trimmed from the end.
  EXPECT_EQ(written("# Scenes\n\n## s\n@object a\n@rotate 0.00000001 0 0\n"), "# Scenes\n\n## s\n@object a\n");
  // Texture index 3 is beyond the list of one, so the path is used instead.
  Material m{"m", 3, "fallback.png", std::nullopt, {}};
  std::string line;
  parser::serialize::write_material_line(line, m, std::vector<Texture>{{"t", "t.png"}});
  EXPECT_EQ(line, "m fallback.png\n");
  line.clear();
  parser::serialize::write_material_line(line, Material{"my m", 0, "", colorparse::Color{1, 2, 3, 4}, {}},
                                         std::vector<Texture>{{"a tex", "t.png"}});
  EXPECT_EQ(line, "\"my m\" \"a tex\" #01020304\n");
  Document empty_material;
  // A material with nothing but a name counts as empty and takes the section header with it.
  empty_material.materials.push_back(Material{"none", std::nullopt, "", std::nullopt, {}});
  EXPECT_EQ(empty_material.to_string(), "\n");
  // Two blank lines in a row are expected: one opens the object body, the other the modifier
  // block.
  EXPECT_EQ(written("# Scenes\n\n## s\n@object a\nsubdivide 1\n@hair\n"),
            "# Scenes\n\n## s\n@object a\n\n\nsubdivide 1\n\n@hair\n");
}

TEST(Writer, ImportPathsWithBlanksReadBack) {
  Document doc;
  doc.imports = {{"Tree 01.mesh", "Tree 01"}, {"plain.mesh", std::nullopt}, {"a.mesh", "A"}};
  const std::string text = doc.to_string();
  // Only the names with a blank are quoted; the others stay bare.
  EXPECT_EQ(text, "@import \"Tree 01.mesh\" as \"Tree 01\"\n@import plain.mesh\n@import a.mesh as A\n");
  auto back = Document::parse(text);
  ASSERT_TRUE(back) << back.error().message();
  EXPECT_EQ(back->imports, doc.imports);
}

TEST(Writer, NumbersAndGroupWeights) {
  auto doc = Document::parse(
      "# Meshes\n\n## m\nv -0 nan -inf\nv 123456789 0.1 3e-38\n@group g\ng 0 0.99999994\ng 1 0.9999998\n");
  ASSERT_TRUE(doc);
  EXPECT_EQ(doc->to_string(),
            "# Meshes\n\n## m\n\nv -0 NaN -inf\nv 123456790 0.1 0.00000000000000000000000000000000000003\n"
            "\n@group g\ng 0\ng 1 0.9999998\n");
}

TEST(MeshRoundTrip, KitchenSinkIsByteStable) {
  const std::string input = slurp(DOVR_TEST_SOURCE_DIR "/testdata/kitchen_sink.mesh");
  ASSERT_FALSE(input.empty());
  auto first = Document::parse(input);
  ASSERT_TRUE(first) << first.error().message();
  const std::string once = first->to_string();
  auto second = Document::parse(once);
  ASSERT_TRUE(second) << second.error().message();
  const std::string twice = second->to_string();
  // The first pass may reorder and normalize the input; the second must find nothing left to
  // change.
  EXPECT_EQ(once, twice);
  // Stability alone would miss a field lost in the first pass, hence the comparison with a stored
  // result.
  EXPECT_EQ(once, slurp(DOVR_TEST_SOURCE_DIR "/testdata/kitchen_sink.golden.mesh"));
  ASSERT_GE(first->scenes.size(), 1u);
  EXPECT_EQ(first->scenes[0].objects.size(), 8u);  // the object with the empty name is dropped
  EXPECT_EQ(first->materials.size(), 5u);
  EXPECT_EQ(first->foreign_sections.size(), 2u);
  EXPECT_EQ(first->animations.size(), 3u);
}

// The sections' own writers serve the data-file layer's serialize.
TEST(MeshRoundTrip, SectionSetSerializesThroughTheBodyWriters) {
  // Goes around Document::to_string, so the single newline at the end is not the work of the
  // trimming there.
  auto parsed = sections::parse_sections("# Meshes\n\n## m\nv 1 2 3\n\n# Scenes\n\n## s\n@object a\n@at 1 0 0\n");
  ASSERT_TRUE(parsed);
  std::string out;
  parsed->sections.serialize(out);
  EXPECT_EQ(out, "# Meshes\n\n## m\n\nv 1 2 3\n\n# Scenes\n\n## s\n@object a\n\n@at 1 0 0\n");
}

}  // namespace
}  // namespace writer_test
}  // namespace mesh
