// The model table: every key once, in build order, and the glow box's colour.

#include "scene/model_table.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <vector>

namespace scene {
namespace model_table_test {
namespace {

using world::PropKind;

// models and model_vertices run in parallel, as do glows and glow_meshes. Models keep only their
// vertex count, while the glow meshes are kept whole because a test reads their colours.
struct Built {
  std::vector<Model> models;
  std::vector<std::size_t> model_vertices;
  std::vector<Glow> glows;
  std::vector<mesh::MeshData> glow_meshes;
};

const Built& built() {
  // A local static is built on the first call and then shared, so the tests using it pay for the
  // full set of meshes once per process and must not change it.
  static const Built b = [] {
    Built out;
    each_model_mesh(
        [&](const Model& key, mesh::MeshData data) {
          out.models.push_back(key);
          out.model_vertices.push_back(data.vertices.size());
        },
        [&](Glow key, mesh::MeshData data) {
          out.glows.push_back(key);
          out.glow_meshes.push_back(std::move(data));
        });
    return out;
  }();
  return b;
}

Model prop(uint8_t kind, uint32_t variant) {
  return Model::Prop{static_cast<PropKind>(kind), variant};
}

TEST(ModelTable, EveryKeyOnce) {
  const Built& b = built();
  // 38 props, 3 bikes with a body and 2 wheels each, the dune and the box, and 12 set pieces: 38 +
  // 9 + 2 + 12 = 61.
  EXPECT_EQ(b.models.size(), 61u);
  // A set drops duplicates, so equal sizes mean that no key was handed out twice.
  EXPECT_EQ(std::set<Model>(b.models.begin(), b.models.end()).size(), b.models.size());
  const auto props = std::count_if(b.models.begin(), b.models.end(),
                                   [](const Model& m) { return m.variant_number() == 0; });
  // The sum of the variants per kind listed in the next test: 28 for the first ten kinds and 1 for
  // each of the other ten.
  EXPECT_EQ(props, 38);
  const auto has = [&](const Model& m) {
    return std::find(b.models.begin(), b.models.end(), m) != b.models.end();
  };
  EXPECT_FALSE(has(prop(2, 1)));  // one variant only
  EXPECT_TRUE(has(prop(0, 3)));
  EXPECT_TRUE(has(prop(19, 0)));
  EXPECT_FALSE(has(prop(19, 1)));
  // Kinds end at 19, so 20 must be absent.
  EXPECT_FALSE(has(prop(20, 0)));
  EXPECT_EQ(b.glows,
            (std::vector<Glow>{Glow::FlameGlow, Glow::LightCone, Glow::MarkerBeam, Glow::GlowBox}));
}

TEST(ModelTable, PropVariantsPerKind) {
  const std::vector<uint32_t> want{4, 4, 1, 1, 3, 3, 3, 1, 4, 4, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1};
  std::vector<uint32_t> got(20, 0);
  for (const Model& m : built().models) {
    if (const auto* p = std::get_if<Model::Prop>(&m.value)) {
      // Stops the test before a kind outside the list could index past the end of got.
      ASSERT_LT(static_cast<std::size_t>(p->kind), got.size());
      // The number of variants seen so far is the next one expected, so a kind must deliver 0, 1,
      // 2 and so on without gaps.
      EXPECT_EQ(p->variant, got[static_cast<std::size_t>(p->kind)]) << "variants in order";
      ++got[static_cast<std::size_t>(p->kind)];
    }
  }
  EXPECT_EQ(got, want);
}

TEST(ModelTable, BuildOrder) {
  const std::vector<Model>& models = built().models;
  // The iterators 38 places in are only valid if the list is that long, so a wrong size ends the
  // test here.
  ASSERT_EQ(models.size(), 61u);
  // The props first, ascending; then the bikes, the dune and box, the set pieces.
  EXPECT_TRUE(std::is_sorted(models.begin(), models.begin() + 38));
  EXPECT_EQ(models[37], prop(19, 0));
  const std::vector<Model> rest(models.begin() + 38, models.end());
  const std::vector<Model> want{
      Model::BikeBody{0}, Model::Wheel{0, false}, Model::Wheel{0, true},
      Model::BikeBody{1}, Model::Wheel{1, false}, Model::Wheel{1, true},
      Model::BikeBody{2}, Model::Wheel{2, false}, Model::Wheel{2, true},
      Model::Dune{},      Model::UnitBox{},       Model::Tanker{},
      Model::CrawlerHull{}, Model::CrawlerDeck{}, Model::CrawlerTread{},
      Model::Mine{},      Model::Pyre{},          Model::Mirror{},
      Model::Lens{},      Model::Telescope{},     Model::SearchlightHead{},
      Model::Valve{},     Model::RaceGate{},
  };
  EXPECT_EQ(rest, want);
}

TEST(ModelTable, EveryMeshHasVertices) {
  const Built& b = built();
  for (std::size_t i = 0; i < b.models.size(); ++i) {
    EXPECT_GT(b.model_vertices[i], 0u) << "model " << i << " (variant " << b.models[i].variant_number()
                                       << ")";
  }
  for (std::size_t i = 0; i < b.glow_meshes.size(); ++i) {
    EXPECT_FALSE(b.glow_meshes[i].vertices.empty()) << "glow " << i;
  }
}

TEST(ModelTable, GlowBoxIsTheUnitBoxAtFullOpacity) {
  const Built& b = built();
  ASSERT_EQ(b.glows.size(), 4u);
  // The glow box is fourth in the order that EveryKeyOnce checks, and the size assertion above
  // makes index 3 valid.
  const mesh::MeshData& glow_box = b.glow_meshes[3];
  const mesh::MeshData box = unit_box({1, 1, 1, 0});
  ASSERT_EQ(glow_box.vertices.size(), 24u);
  ASSERT_EQ(box.vertices.size(), 24u);
  EXPECT_EQ(glow_box.indices, box.indices);
  for (std::size_t i = 0; i < 24; ++i) {
    // The two boxes may differ in the fourth colour value alone: 1 is full opacity for a glow,
    // while 0 in a model's colour is the plain surface.
    EXPECT_EQ(glow_box.vertices[i].color, (mesh::Rgba{1, 1, 1, 1})) << i;
    EXPECT_EQ(glow_box.vertices[i].position, box.vertices[i].position) << i;
    EXPECT_EQ(box.vertices[i].color, (mesh::Rgba{1, 1, 1, 0})) << i;
  }
  // From x = 0 to 1, -0.5 to 0.5 across.
  for (const mesh::Vertex& v : box.vertices) {
    EXPECT_TRUE(v.position[0] == 0 || v.position[0] == 1);
    EXPECT_EQ(std::abs(v.position[1]), 0.5f);
    EXPECT_EQ(std::abs(v.position[2]), 0.5f);
  }
}

TEST(ModelTable, CoarseCopiesHaveFewerTrianglesForFewerPixels) {
  // Builds the set again because built() keeps only vertex counts for models, and this test needs
  // indices and colours.
  std::vector<mesh::MeshData> fine;
  std::vector<Model> keys;
  each_model_mesh(
      [&](const Model& key, mesh::MeshData data) {
        keys.push_back(key);
        fine.push_back(std::move(data));
      },
      [](Glow, mesh::MeshData) {});
  const std::vector<CoarseModel> coarse = coarse_models();
  ASSERT_FALSE(coarse.empty());
  for (std::size_t i = 0; i < coarse.size(); ++i) {
    const CoarseModel& c = coarse[i];
    const auto at = std::find(keys.begin(), keys.end(), c.key);
    // A coarse copy needs a key that the fine table also has; the check also comes before the
    // iterator is used to find the fine mesh.
    ASSERT_NE(at, keys.end()) << i;
    const bool follows = i > 0 && coarse[i - 1].key == c.key;
    // A key's levels sit together, each for fewer pixels and triangles than the last.
    const mesh::MeshData& finer = follows ? coarse[i - 1].data : fine[std::size_t(at - keys.begin())];
    // Each level is measured against the one before it, and the first of a key against the full
    // model. The dune for 60 pixels thus has to be lighter than the dune for 200, not just lighter
    // than the original.
    EXPECT_LT(c.data.indices.size(), finer.indices.size()) << i;
    if (follows) {
      EXPECT_LT(c.below_pixels, coarse[i - 1].below_pixels) << i;
    } else {
      // A key that differs from its predecessor must be new, which rules out levels of one key
      // being split up by another key.
      for (std::size_t j = 0; j < i; ++j) EXPECT_NE(coarse[j].key, c.key) << i;
    }
    EXPECT_GT(c.below_pixels, 0) << i;
    // The same colours and surfaces as the fine mesh.
    EXPECT_EQ(mesh::surfaces(c.data, 0, c.data.indices.size()),
              mesh::surfaces(finer, 0, finer.indices.size()))
        << i;
    // Back faces cull in the coarse copy wherever they do in the fine one.
    const mesh::Closure want = mesh::closure(finer);
    const mesh::Closure got = mesh::closure(c.data);
    // Reads as an implication: if the finer mesh is closed, the coarse one must be too. The next
    // line asks the same of a mesh open only at its base, where a fully closed copy is also
    // accepted.
    EXPECT_TRUE(got.closed || !want.closed) << i;
    EXPECT_TRUE(got.closed || got.open_base || !want.open_base) << i;
  }
}

}  // namespace
}  // namespace model_table_test
}  // namespace scene
