// Fixed-seed mutations of the Unity fixtures: every mutant reads or returns its error.
#include <gtest/gtest.h>

#include "meshdoc/mutation_util.h"
#include "meshscene/unity_import.h"
#include "meshscene/unity_material.h"
#include "meshscene/unity_test_util.h"

namespace mesh {
namespace unity_mutation_test {
namespace {

using testing::Lcg;
using testing::mutate;
using unity_testing::assets;
using unity_testing::slurp;

TEST(UnityYamlMutation, ScenesAndPrefabsParseOrFail) {
  const std::vector<std::string> inputs{slurp(assets() / "Scenes/Main.unity"),
                                        slurp(assets() / "Prefabs/Crate.prefab")};
  Lcg rng(4141);
  std::size_t parsed = 0, failed = 0;
  for (const std::string& input : inputs) {
    // slurp() returns "" after a failed read and lets the test go on, so this stops before
    // mutating nothing.
    ASSERT_FALSE(input.empty());
    for (int i = 0; i < 600; ++i) {
      const std::string text = mutate(input, rng);
      auto doc = from_unity(text);
      if (doc) {
        ++parsed;
        EXPECT_FALSE(doc->scenes.empty());
        EXPECT_EQ(doc->scenes[0].name, "Main");
        EXPECT_FALSE(doc->to_string().empty());
      } else {
        ++failed;
        // A bad document header is the one error allowed; damage to any other line has to be
        // absorbed by defaults or skipped records.
        EXPECT_EQ(doc.error().kind(), UnityError::Kind::MalformedHeader);
      }
    }
  }
  // Of the 1200 mutants, both outcomes must occur, or the checks in one branch would never have
  // run.
  EXPECT_GT(parsed, 0u);
  EXPECT_GT(failed, 0u);
}

TEST(UnityYamlMutation, MaterialsAndMetaFilesReadOrFail) {
  const std::string material = slurp(assets() / "Materials/Wood.mat");
  const std::string meta = slurp(assets() / "Models/Barrel.fbx.meta");
  ASSERT_FALSE(material.empty() || meta.empty());
  Lcg rng(109);
  std::size_t read = 0, failed = 0;
  for (int i = 0; i < 800; ++i) {
    auto m = UnityMaterial::parse(mutate(material, rng));
    if (m) {
      ++read;
    } else {
      ++failed;
      EXPECT_EQ(m.error().message(), "no `Material:` document in the file");
    }
    // Material and metadata draw from the same generator, so adding or reordering a mutate() call
    // changes every later mutant. The two results below are dropped, since a damaged file has no
    // known answer; the calls only have to return.
    const std::string mutated_meta = mutate(meta, rng);
    (void)unity::target::model_target(mutated_meta, -5495902117074765545);
    (void)ModelImport::from_meta(mutated_meta, 1);
  }
  EXPECT_GT(read, 0u);
  EXPECT_GT(failed, 0u);
}

}  // namespace
}  // namespace unity_mutation_test
}  // namespace mesh
