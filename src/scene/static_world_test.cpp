#include <cmath>
#include <cstddef>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "gpu/testing.h"
#include "scene/lettering.h"
#include "scene/models/set_pieces.h"
#include "scene/posts.h"
#include "scene/road_surfaces.h"
#include "scene/terrain.h"
#include "scene/world_renderer.h"
#include "world/test_world.h"
#include "world/world.h"

namespace {

using scene::Glow;
using scene::Model;
using scene::WorldRenderer;
using scene::mesh::Mesh;
using scene::mesh::MeshData;
using world::World;

class StaticWorld : public ::testing::Test {
 protected:
  void SetUp() override {
    auto h = gpu::testing::headless();
    ASSERT_TRUE(h.ok()) << h.error();
    gpu_ = *h;
  }

  void TearDown() override {
    if (gpu_.errors) {
      EXPECT_TRUE(gpu_.errors->empty()) << "first error: " << gpu_.errors->front();
    }
  }

  WorldRenderer build(const World& w) {
    return WorldRenderer::create(gpu_.device, gpu::TextureFormat::Rgba8UnormSrgb, w);
  }

  gpu::testing::Headless gpu_;
};

// The uploaded mesh holds exactly the CPU mesh.
void expect_uploaded(const Mesh& mesh, const MeshData& data, const std::string& what) {
  EXPECT_EQ(mesh.index_count, data.indices.size()) << what;
  ASSERT_TRUE(mesh.vertex_buffer) << what;
  ASSERT_TRUE(mesh.index_buffer) << what;
  EXPECT_EQ(mesh.vertex_buffer.size(), 40 * data.vertices.size()) << what;
  EXPECT_EQ(mesh.index_buffer.size(), 4 * data.indices.size()) << what;
  EXPECT_EQ(mesh.vertex_buffer.label(), "mesh vertices") << what;
  EXPECT_EQ(mesh.index_buffer.label(), "mesh indices") << what;
}

MeshData features(const World& w) {
  MeshData m = scene::terrain::chasms(w);
  m.append(scene::terrain::ramps(w));
  m.append(scene::terrain::end_mounds(w, scene::terrain::dune()));
  return m;
}

void expect_static_world(const WorldRenderer& r, const World& w) {
  ASSERT_EQ(r.base_meshes.size(), 3u);
  expect_uploaded(r.base_meshes[0], scene::terrain::ground(w), "ground");
  expect_uploaded(r.base_meshes[1], scene::lettering::signposts(w.signposts, w), "signposts");
  expect_uploaded(r.base_meshes[2], features(w), "terrain features");
  expect_uploaded(r.road_mesh, scene::terrain::roads(w), "roads");
  expect_uploaded(r.junction_mesh, scene::terrain::junctions(w), "junctions");
  const auto span = scene::bridge_span(w);
  expect_uploaded(r.bridge_mesh, span ? scene::models::bridge(span->length, 14) : MeshData{},
                  "bridge");

  const std::vector<MeshData> cells = scene::chunks::split(scene::terrain::posts(w));
  ASSERT_EQ(r.chunks.chunks.size(), cells.size());
  for (std::size_t i = 0; i < cells.size(); ++i) {
    expect_uploaded(r.chunks.chunks[i].mesh, cells[i], "chunk " + std::to_string(i));
  }

  EXPECT_EQ(r.models.size(), 61u);
  ASSERT_TRUE(r.models.contains(Model::Dune{}));
  ASSERT_TRUE(r.models.contains(Model::UnitBox{}));
  expect_uploaded(r.models.at(Model::Dune{}), scene::terrain::dune(), "dune");
  expect_uploaded(r.models.at(Model::UnitBox{}),
                  MeshData::tapered_box({0.5f, 0, 0}, {0.5f, 0.5f, 0.5f}, {1, 1}, {1, 1, 1, 0}),
                  "unit box");
  EXPECT_EQ(r.glows.size(), 4u);
  ASSERT_TRUE(r.glows.contains(Glow::GlowBox));
  expect_uploaded(r.glows.at(Glow::GlowBox),
                  MeshData::tapered_box({0.5f, 0, 0}, {0.5f, 0.5f, 0.5f}, {1, 1}, {1, 1, 1, 1}),
                  "glow box");

  EXPECT_TRUE(r.lit.opaque);
  EXPECT_TRUE(r.lit.globals_group);
  EXPECT_TRUE(r.spins.raiders.empty());
  EXPECT_TRUE(r.spins.ambushers.empty());
  EXPECT_EQ(r.spins.player, scene::Spin{});
  EXPECT_EQ(r.spins.duel, scene::Spin{});
  EXPECT_EQ(r.spins.rival, scene::Spin{});
  EXPECT_EQ(r.spins.clock, 0.0f);
}

TEST_F(StaticWorld, RealWorld) {
  const World& w = world::built_for_tests();
  const WorldRenderer r = build(w);
  expect_static_world(r, w);
  // The ground frames the chasm with four quads; the roadside posts fill many chunks.
  EXPECT_EQ(r.base_meshes[0].index_count, 4u * 6);
  EXPECT_GT(r.chunks.chunks.size(), 10u);
  EXPECT_GT(r.road_mesh.index_count, 0u);
  EXPECT_GT(r.junction_mesh.index_count, 0u);
}

TEST_F(StaticWorld, WithoutChasm) {
  World w = world::built_for_tests().clone();
  w.chasms.clear();
  const WorldRenderer r = build(w);
  expect_static_world(r, w);
  EXPECT_EQ(r.base_meshes[0].index_count, 6u);
  // No walls, floor or boulders: only ramps and mounds.
  MeshData rest = scene::terrain::ramps(w);
  rest.append(scene::terrain::end_mounds(w, scene::terrain::dune()));
  EXPECT_EQ(r.base_meshes[2].index_count, rest.indices.size());
  EXPECT_EQ(r.bridge_mesh.index_count, 0u);
  EXPECT_FALSE(scene::bridge_span(w));
}

TEST_F(StaticWorld, EmptyWorld) {
  const World w;
  const WorldRenderer r = build(w);
  expect_static_world(r, w);
  EXPECT_EQ(r.base_meshes[0].index_count, 6u);
  EXPECT_EQ(r.base_meshes[2].index_count, 0u);
  EXPECT_EQ(r.road_mesh.index_count, 0u);
  EXPECT_EQ(r.junction_mesh.index_count, 0u);
  EXPECT_TRUE(r.chunks.chunks.empty());
}

TEST(StaticWorldBridge, SpansTheChasmOnTheWestHighway) {
  const World& w = world::built_for_tests();
  ASSERT_FALSE(w.chasms.empty());
  const world::Chasm& c = w.chasms.front();
  const auto span = scene::bridge_span(w);
  ASSERT_TRUE(span);
  EXPECT_EQ(span->length, c.max_x - c.min_x);
  EXPECT_FLOAT_EQ(span->position[0], (c.min_x + c.max_x) / 2);
  EXPECT_EQ(span->position[2], 0.08f);
  // On the West highway's centre line, where it crosses the chasm.
  const world::roads::Road west = w.road(world::RoadId::West);
  const auto p = west.nearest({span->position[0], span->position[1], 0});
  EXPECT_LT(p.distance, 0.01f);
  EXPECT_GE(span->position[1], c.min_y);
  EXPECT_LE(span->position[1], c.max_y);
  EXPECT_NEAR(span->position[1], 1000.0f, 200.0f);
}

}  // namespace
