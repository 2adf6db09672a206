// Fixed-seed mutations of valid inputs: every mutant parses or returns its error.
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "meshdoc/model.h"
#include "meshdoc/mutation_util.h"
#include "meshdoc/ply.h"

namespace mesh {
namespace mutation_test {
namespace {

using testing::Lcg;
using testing::mutate;

// An unreadable file records a failure without stopping and yields an empty string, which the
// caller has to check.
std::string slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) ADD_FAILURE() << "cannot read " << path;
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

TEST(MeshTextMutation, EveryMutantParsesOrFails) {
  const std::vector<std::string> inputs{
      slurp(DOVR_TEST_SOURCE_DIR "/testdata/kitchen_sink.mesh"),
      "# Meshes\n\n## m\n@geometry a.ply\n@slot a\ns 3 0\n\n# Scenes\n\n## s\n@object o\n@mesh m\ns 2 0\n@slot q\n",
      "# Animations\n\n## a\n@fps 24\nlength 10\nchannel a.rotation\nk 0 1 0 0 0\nk 5 0 1 0 0 step\n"
      "channel b.morph smile ease\nk 2 0.5\ncycle 10 0 1 0 gait 0.6\nmarker 3 m x\nspan 1 4 s\n"
      "## b\n### f\nduration 0.5\np 1 2\n",
      "# Objects\n\n## a\n@shape strip\n@edge 0 0 0 1 0 0 0 1 0\n@edge 0 1 0 1 0 0 0 1 0\n@tolerance 0.1\n",
  };
  // Stops here if the sample could not be read, since `mutate` returns an empty input unchanged
  // and the loop would exercise nothing.
  ASSERT_FALSE(inputs[0].empty());
  // One generator runs through all inputs, so reordering them or changing the pass count changes
  // the mutants that follow.
  Lcg rng(20261215);
  std::size_t parsed = 0, failed = 0;
  for (const std::string& input : inputs) {
    for (int i = 0; i < 700; ++i) {
      const std::string text = mutate(input, rng);
      auto doc = Document::parse(text);
      if (doc) {
        ++parsed;
        const std::string out = doc->to_string();
        EXPECT_FALSE(out.empty());
        EXPECT_EQ(out.back(), '\n');
      } else {
        ++failed;
        EXPECT_FALSE(doc.error().message().empty());
      }
    }
  }
  // Both outcomes must occur; if every mutant failed, the writer checks above would never have
  // run.
  EXPECT_GT(parsed, 0u);
  EXPECT_GT(failed, 0u);
}

TEST(PlyMutation, EveryMutantReadsOrFails) {
  const Shape sphere{ShapeKind{ShapeKind::Sphere{1}}, std::nullopt};
  // The first input is the library's own output for a tessellated sphere. The second is
  // handwritten ASCII with a triangle, a quad and an extra element whose lists hold two values and
  // none, so edits can also land in list properties.
  const std::vector<uint8_t> binary = sphere.tessellate(0.1f).to_ply().value();
  const std::vector<std::string> inputs{
      std::string(binary.begin(), binary.end()),
      "ply\nformat ascii 1.0\nelement vertex 3\nproperty float x\nproperty float y\nproperty float z\n"
      "element face 2\nproperty list uchar int vertex_indices\nelement extra 2\nproperty list uint double w\n"
      "end_header\n0 0 0\n1 0 0\n0 1 0\n3 0 1 2\n4 0 1 2 1\n2 1.5 2.5\n0\n",
  };
  Lcg rng(7);
  std::size_t read = 0, failed = 0;
  for (const std::string& input : inputs) {
    for (int i = 0; i < 1500; ++i) {
      std::string text = mutate(input, rng);
      if (i % 50 == 0) {
        // A header count far beyond the body.
        const std::size_t at = text.find("element vertex ");
        // "element vertex " is 15 characters long, so the digits land in front of the count and 3
        // becomes 999999993. A mutant that lost this text is left as it is.
        if (at != std::string::npos) text.insert(at + 15, "99999999");
      }
      // The span only views `text`, which stays alive until the end of this pass.
      const std::span<const uint8_t> bytes(reinterpret_cast<const uint8_t*>(text.data()), text.size());
      auto mesh = CageMesh::from_ply(bytes);
      if (mesh) {
        ++read;
        for (const auto& f : mesh->faces) {
          // The reader must refuse any face index outside the positions, because code that follows
          // an index relies on it.
          for (uint32_t index : f) EXPECT_LT(index, mesh->positions.size());
        }
        // Whatever was read writes back into a file that reads again.
        const auto written = mesh->to_ply();
        // These are assertions because the next lines dereference the results; a failure ends the
        // whole test, not just this mutant.
        ASSERT_TRUE(written) << written.error().message();
        const auto again = CageMesh::from_ply(*written);
        ASSERT_TRUE(again) << again.error().message();
        // Positions are compared by count only, so a NaN coordinate, which never equals itself,
        // cannot fail the round trip here.
        EXPECT_EQ(again->positions.size(), mesh->positions.size());
        EXPECT_EQ(again->triangle_indices(), mesh->triangle_indices());
      } else {
        ++failed;
        EXPECT_FALSE(mesh.error().message().empty());
      }
    }
  }
  EXPECT_GT(read, 0u);
  EXPECT_GT(failed, 0u);
}

}  // namespace
}  // namespace mutation_test
}  // namespace mesh
