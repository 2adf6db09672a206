/*
 * Checks that the static world, on the CPU and after its upload, matches what the separate mesh
 * builders give. The fixture opens a headless device, builds a WorldRenderer from a world and
 * fails the test at the end if the device has collected an error. expect_static_world builds the
 * expected meshes again and compares their sizes with the uploaded buffers. Vertex data is
 * compared bit for bit in the StaticMeshes test, which needs no device and builds everything with
 * one worker and with eight. The last tests take up the boxes of the culling runs and the place of
 * the bridge.
 */
#include <cmath>
#include <cstddef>
#include <cstring>
#include <string>
#include <unordered_map>
#include <vector>

#include <gtest/gtest.h>

#include "gpu/testing.h"
#include "scene/lettering.h"
#include "scene/model_table.h"
#include "scene/models/set_pieces.h"
#include "scene/posts.h"
#include "scene/road_surfaces.h"
#include "scene/terrain.h"
#include "scene/world_renderer.h"
#include "world/test_world.h"
#include "world/world.h"

namespace static_world_test {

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
    // A fatal failure in SetUp keeps the test body from running, so build is not reached without a
    // device. TearDown still runs, with gpu_ never assigned.
    ASSERT_TRUE(h.ok()) << h.error();
    gpu_ = *h;
  }

  void TearDown() override {
    // Errors the device collected fail the test even when all its expectations held. Only the
    // first is printed, as later ones often follow from it.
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
  // The buffers must exist even for a mesh without indices: the empty world comes through here
  // with empty roads and junctions. ASSERT leaves only this helper, and the caller goes on to the
  // next mesh.
  ASSERT_TRUE(mesh.vertex_buffer) << what;
  ASSERT_TRUE(mesh.index_buffer) << what;
  // 40 is the size of a vertex in bytes and 4 that of an index, so 4 vertices and 6 indices take
  // 160 and 24 bytes. A change to the vertex layout has to be followed here.
  EXPECT_EQ(mesh.vertex_buffer.size(), 40 * data.vertices.size()) << what;
  EXPECT_EQ(mesh.index_buffer.size(), 4 * data.indices.size()) << what;
  EXPECT_EQ(mesh.vertex_buffer.label(), "mesh vertices") << what;
  EXPECT_EQ(mesh.index_buffer.label(), "mesh indices") << what;
}

// Repeats the steps of the features task in static_mesh_tasks, so a part added there has to be
// added here too.
MeshData features(const World& w) {
  MeshData m = scene::terrain::chasms(w);
  m.append(scene::terrain::ramps(w));
  m.append(scene::terrain::end_mounds(w, scene::terrain::dune()));
  return m;
}

// Runs for the full world, one without chasms and an empty one, so the numbers fixed here must not
// depend on the world: three base meshes, 61 models and 4 glows.
void expect_static_world(const WorldRenderer& r, const World& w) {
  // upload_meshes pushes the ground, the signposts and the features in this order, and the indices
  // below rely on it.
  ASSERT_EQ(r.base_meshes.size(), 3u);
  expect_uploaded(r.base_meshes[0], scene::terrain::ground(w), "ground");
  const auto signs = scene::lettering::signpost_pieces(w.signposts, w);
  expect_uploaded(r.base_meshes[1], signs.fine, "signposts");
  // The boards are uploaded only when they have as many runs as the fine signs. If the counts
  // differed, the mesh would have no buffers and fail here.
  expect_uploaded(r.signpost_boards, signs.boards, "signpost boards");
  expect_uploaded(r.base_meshes[2], features(w), "terrain features");
  expect_uploaded(r.road_mesh, scene::terrain::roads(w), "roads");
  expect_uploaded(r.junction_mesh, scene::terrain::junctions(w), "junctions");
  const auto span = scene::bridge_span(w);
  // The built bridge is also moved into place, but a translation changes no counts, so the unmoved
  // one serves for comparison. Without a chasm an empty mesh is expected.
  expect_uploaded(r.bridge_mesh, span ? scene::models::bridge(span->length, 14) : MeshData{},
                  "bridge");

  // The renderer gets its cells from post_cells. Here they are cut from the combined mesh instead,
  // so the two ways check each other, cell by cell in the same order.
  const std::vector<MeshData> cells = scene::chunks::split(scene::terrain::posts(w));
  ASSERT_EQ(r.chunks.chunks.size(), cells.size());
  for (std::size_t i = 0; i < cells.size(); ++i) {
    expect_uploaded(r.chunks.chunks[i].mesh, cells[i], "chunk " + std::to_string(i));
  }

  // The renderer keeps one entry per key, so this count changes when the table gains a model and
  // also falls short when two entries share a key.
  EXPECT_EQ(r.models.size(), 61u);
  ASSERT_TRUE(r.models.contains(Model::Dune{}));
  ASSERT_TRUE(r.models.contains(Model::UnitBox{}));
  expect_uploaded(r.models.at(Model::Dune{}), scene::terrain::dune(), "dune");
  expect_uploaded(r.models.at(Model::UnitBox{}),
                  MeshData::tapered_box({0.5f, 0, 0}, {0.5f, 0.5f, 0.5f}, {1, 1}, {1, 1, 1, 0}),
                  "unit box");
  // The coarse copies under their keys, in the table's order, with their closures.
  std::unordered_map<Model, std::size_t> levels;
  const std::vector<scene::CoarseModel> coarse = scene::coarse_models();
  for (const scene::CoarseModel& want : coarse) {
    ASSERT_TRUE(r.models.contains(want.key));
    ASSERT_TRUE(r.coarse.contains(want.key));
    // Counts the copies seen so far for this key, so that its nth copy in the table meets the nth
    // in the renderer's list. A key with two copies gives levels 0 and 1 and leaves 2 in the map.
    const std::size_t level = levels[want.key]++;
    ASSERT_LT(level, r.coarse.at(want.key).size());
    const WorldRenderer::Coarse& c = r.coarse.at(want.key)[level];
    EXPECT_EQ(c.below_pixels, want.below_pixels);
    expect_uploaded(c.mesh, want.data, "coarse copy");
    // Worked out from the mesh as the table gives it, while the build takes its closure from
    // closed_parts_first. Both must agree.
    const scene::mesh::Closure closure = scene::mesh::closure(want.data);
    EXPECT_EQ(c.mesh.closed, closure.closed);
    EXPECT_EQ(c.mesh.open_base, closure.open_base);
  }
  // The other direction: the renderer holds no key and no copy beyond those in the table. An
  // unknown key would read as 0 from levels and fail.
  EXPECT_EQ(levels.size(), r.coarse.size());
  for (const auto& [key, list] : r.coarse) EXPECT_EQ(list.size(), levels[key]);
  EXPECT_TRUE(r.coarse.contains(Model::Dune{}));
  EXPECT_TRUE(r.coarse.contains(Model::Prop{world::PropKind::Pylon, 0}));
  EXPECT_EQ(r.glows.size(), 4u);
  ASSERT_TRUE(r.glows.contains(Glow::GlowBox));
  expect_uploaded(r.glows.at(Glow::GlowBox),
                  MeshData::tapered_box({0.5f, 0, 0}, {0.5f, 0.5f, 0.5f}, {1, 1}, {1, 1, 1, 1}),
                  "glow box");

  EXPECT_TRUE(r.lit.sky);
  EXPECT_TRUE(r.lit.globals_group);
  // Nothing has been drawn yet, so the spins must be in their starting state.
  EXPECT_TRUE(r.spins.raiders.empty());
  EXPECT_TRUE(r.spins.ambushers.empty());
  EXPECT_EQ(r.spins.player, scene::Spin{});
  EXPECT_EQ(r.spins.duel, scene::Spin{});
  EXPECT_EQ(r.spins.rival, scene::Spin{});
  EXPECT_EQ(r.spins.clock, 0.0f);
}

// The large static meshes carry culling runs over all their indices, the signposts and their
// boards one a sign; models a sphere.
void expect_runs_and_spheres(const WorldRenderer& r, std::size_t signs) {
  for (const Mesh* m : {&r.road_mesh, &r.junction_mesh, &r.base_meshes[1], &r.base_meshes[2],
                        &r.signpost_boards}) {
    ASSERT_FALSE(m->runs.empty());
    // Each run has to start where the one before it ended, and the last has to end at index_count.
    // Otherwise culling by runs would skip triangles or draw them twice. Runs of 768, 768 and 300
    // indices start at 0, 768 and 1536 and end at 1836.
    uint32_t next = 0;
    for (const auto& run : m->runs) {
      EXPECT_EQ(run.first_index, next);
      // Only these two are cut by triangle count. The roads are cut by piece and the signs one by
      // one, so their runs may be longer.
      if (m == &r.junction_mesh || m == &r.base_meshes[2]) EXPECT_LE(run.index_count, 256u * 3);
      next += run.index_count;
    }
    EXPECT_EQ(next, m->index_count);
  }
  EXPECT_EQ(r.base_meshes[1].runs.size(), signs);
  EXPECT_EQ(r.signpost_boards.runs.size(), signs);
  EXPECT_TRUE(r.base_meshes[0].runs.empty());  // the ground is drawn whole
  // The unit box reaches from x = 0 to 1: its sphere holds every corner.
  const Mesh& box = r.models.at(Model::UnitBox{});
  EXPECT_FLOAT_EQ(box.center[0], 0.5f);
  // A corner lies 0.5 from the centre along each axis, which makes sqrt(3 * 0.25) = sqrt(0.75),
  // about 0.866. The upper bound leaves one percent for rounding, so a sphere that is too wide
  // fails as well.
  EXPECT_GE(box.radius, std::sqrt(0.75f));
  EXPECT_LT(box.radius, std::sqrt(0.75f) * 1.01f);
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
  expect_runs_and_spheres(r, w.signposts.size());
}

TEST_F(StaticWorld, WithoutChasm) {
  // A copy to change, since the shared world is const and other tests use it.
  World w = world::built_for_tests().clone();
  w.chasms.clear();
  const WorldRenderer r = build(w);
  expect_static_world(r, w);
  // One quad of 6 indices, as there is no chasm to leave open.
  EXPECT_EQ(r.base_meshes[0].index_count, 6u);
  // No walls, floor or boulders: only ramps and mounds.
  MeshData rest = scene::terrain::ramps(w);
  rest.append(scene::terrain::end_mounds(w, scene::terrain::dune()));
  EXPECT_EQ(r.base_meshes[2].index_count, rest.indices.size());
  EXPECT_EQ(r.bridge_mesh.index_count, 0u);
  EXPECT_FALSE(scene::bridge_span(w));
}

TEST_F(StaticWorld, EmptyWorld) {
  // A default world takes every builder and upload through its empty case. The ground alone still
  // has its one quad.
  const World w;
  const WorldRenderer r = build(w);
  expect_static_world(r, w);
  EXPECT_EQ(r.base_meshes[0].index_count, 6u);
  EXPECT_EQ(r.base_meshes[2].index_count, 0u);
  EXPECT_EQ(r.road_mesh.index_count, 0u);
  EXPECT_EQ(r.junction_mesh.index_count, 0u);
  EXPECT_TRUE(r.chunks.chunks.empty());
}

// Compares bits rather than values, so 0 and -0 count as different. The sizes are tested first,
// which keeps memcmp inside both arrays.
bool same_bytes(const MeshData& a, const MeshData& b) {
  return a.vertices.size() == b.vertices.size() && a.indices == b.indices &&
         std::memcmp(a.vertices.data(), b.vertices.data(),
                     a.vertices.size() * sizeof(scene::mesh::Vertex)) == 0;
}

// Goes field by field, so that padding between the fields of the struct plays no part.
bool same_summary(const scene::mesh::Summary& a, const scene::mesh::Summary& b) {
  return std::memcmp(a.min.data(), b.min.data(), sizeof(a.min)) == 0 &&
         std::memcmp(a.max.data(), b.max.data(), sizeof(a.max)) == 0 &&
         std::memcmp(a.center.data(), b.center.data(), sizeof(a.center)) == 0 &&
         std::memcmp(&a.radius, &b.radius, sizeof(a.radius)) == 0 && a.surfaces == b.surfaces;
}

TEST(StaticMeshes, BitIdenticalOnAnyNumberOfThreadsAndInBuildOrder) {
  const World& w = world::built_for_tests();
  // One worker and eight share out the tasks differently. The results must not show it, so a task
  // may write only its own members of StaticMeshes.
  const scene::StaticMeshes one = scene::static_meshes(w, 1);
  const scene::StaticMeshes eight = scene::static_meshes(w, 8);
  EXPECT_TRUE(same_bytes(one.ground, scene::terrain::ground(w)));
  EXPECT_TRUE(same_bytes(one.roads, scene::terrain::roads(w)));
  // Pointers to members let one loop compare the single meshes of both builds. None may be empty,
  // because two empty meshes would match and prove nothing.
  for (const auto member : {&scene::StaticMeshes::ground, &scene::StaticMeshes::signposts,
                            &scene::StaticMeshes::features, &scene::StaticMeshes::roads,
                            &scene::StaticMeshes::junctions, &scene::StaticMeshes::bridge,
                            &scene::StaticMeshes::coarse_roads,
                            &scene::StaticMeshes::signpost_boards}) {
    EXPECT_TRUE(same_bytes(one.*member, eight.*member));
    EXPECT_FALSE((one.*member).indices.empty());
  }
  ASSERT_EQ(one.post_cells.size(), eight.post_cells.size());
  for (std::size_t i = 0; i < one.post_cells.size(); ++i) {
    EXPECT_TRUE(same_bytes(one.post_cells[i], eight.post_cells[i])) << i;
  }
  // Models and glows in the table's order, whatever thread built them.
  std::vector<Model> order;
  std::vector<MeshData> built;
  // Runs the table again on this thread, for its order and for the models as they are before
  // closed_parts_first reorders them. The glows are dropped.
  scene::each_model_mesh(
      [&](const Model& key, MeshData data) {
        order.push_back(key);
        built.push_back(std::move(data));
      },
      [](Glow, MeshData) {});
  ASSERT_EQ(one.models.size(), order.size());
  ASSERT_EQ(eight.models.size(), order.size());
  for (std::size_t i = 0; i < order.size(); ++i) {
    EXPECT_EQ(one.models[i].first, order[i]) << i;
    EXPECT_EQ(eight.models[i].first, order[i]) << i;
    EXPECT_TRUE(same_bytes(one.models[i].second, eight.models[i].second)) << i;
  }
  // Each model with its closed parts first, and its closure beside it.
  ASSERT_EQ(eight.model_closures.size(), order.size());
  for (std::size_t i = 0; i < order.size(); ++i) {
    // Reorders built[i] in place and returns its closure, so it has to come before the comparison
    // of the bytes.
    const scene::mesh::Closure want = scene::mesh::closed_parts_first(built[i]);
    EXPECT_TRUE(same_bytes(eight.models[i].second, built[i])) << i;
    EXPECT_EQ(eight.model_closures[i].closed, want.closed) << i;
    EXPECT_EQ(eight.model_closures[i].open_base, want.open_base) << i;
    EXPECT_EQ(eight.model_closures[i].closed_indices, want.closed_indices) << i;
  }
  // The summaries beside the post cells and the models, each that of its own mesh.
  ASSERT_EQ(eight.post_cell_summaries.size(), eight.post_cells.size());
  ASSERT_FALSE(eight.post_cells.empty());
  for (std::size_t i = 0; i < eight.post_cells.size(); ++i) {
    // The summaries are filled in by striped jobs. Working each out again from the mesh beside it
    // would show one that landed in the wrong slot.
    EXPECT_TRUE(same_summary(eight.post_cell_summaries[i], scene::mesh::summary(eight.post_cells[i])))
        << i;
  }
  ASSERT_EQ(one.model_summaries.size(), order.size());
  ASSERT_EQ(eight.model_summaries.size(), order.size());
  for (std::size_t i = 0; i < order.size(); ++i) {
    EXPECT_TRUE(same_summary(eight.model_summaries[i], scene::mesh::summary(eight.models[i].second)))
        << i;
    EXPECT_TRUE(same_summary(one.model_summaries[i], eight.model_summaries[i])) << i;
  }
  // The large meshes' summaries and culling runs beside them, those of their own meshes:
  // the roads cut into their pieces, fine and coarse alike, the signposts sign by sign, the
  // others every 256 triangles.
  using Ready = std::optional<scene::StaticMeshes::Ready>;
  const scene::terrain::RoadRibbons fine = scene::terrain::road_ribbons(w, 1);
  // The 32 must match kCoarseRoadJoin in the static world, and the 1 above the join of the fine
  // roads.
  const scene::terrain::RoadRibbons coarse = scene::terrain::road_ribbons(w, 32);
  EXPECT_TRUE(same_bytes(eight.coarse_roads, coarse.mesh));
  // A coarse run stands in for the fine run of the same index, so both need the same number of
  // pieces; otherwise upload_meshes leaves the coarse roads out.
  EXPECT_EQ(fine.piece_ends.size(), coarse.piece_ends.size());
  EXPECT_LT(coarse.mesh.indices.size(), fine.mesh.indices.size() / 2);
  EXPECT_EQ(eight.road_width, fine.widest);
  // A mesh with the summary and runs stored beside it and, where the runs follow road pieces or
  // signs, the ends they were cut at. It only points at the locals above, which outlive the table.
  struct Large {
    const MeshData* data;
    const Ready* ready;
    const std::vector<uint32_t>* ends;  // null: every 256 triangles
  };
  const scene::lettering::SignpostPieces signs =
      scene::lettering::signpost_pieces(w.signposts, w);
  EXPECT_TRUE(same_bytes(eight.signposts, signs.fine));
  EXPECT_TRUE(same_bytes(eight.signpost_boards, signs.boards));
  const Large large[] = {{&eight.signposts, &eight.signposts_ready, &signs.fine_ends},
                         {&eight.signpost_boards, &eight.signpost_boards_ready, &signs.board_ends},
                         {&eight.features, &eight.features_ready, nullptr},
                         {&eight.roads, &eight.roads_ready, &fine.piece_ends},
                         {&eight.coarse_roads, &eight.coarse_roads_ready, &coarse.piece_ends},
                         {&eight.junctions, &eight.junctions_ready, nullptr}};
  for (const auto& [data, ready, ends] : large) {
    ASSERT_TRUE(ready->has_value());
    EXPECT_TRUE(same_summary((*ready)->summary, scene::mesh::summary(*data)));
    // Cut again from the stored mesh in the same way as in the build, so the boxes can be compared
    // exactly, without a tolerance.
    const std::vector<scene::mesh::IndexRun> want =
        ends ? scene::mesh::index_runs(*data, *ends) : scene::mesh::index_runs(*data, 256);
    const std::vector<scene::mesh::IndexRun>& runs = (*ready)->runs;
    ASSERT_EQ(runs.size(), want.size());
    EXPECT_GT(runs.size(), 0u);
    for (std::size_t i = 0; i < runs.size(); ++i) {
      EXPECT_EQ(runs[i].first_index, want[i].first_index) << i;
      EXPECT_EQ(runs[i].index_count, want[i].index_count) << i;
      EXPECT_EQ(runs[i].min, want[i].min) << i;
      EXPECT_EQ(runs[i].max, want[i].max) << i;
      EXPECT_EQ(runs[i].surfaces, want[i].surfaces) << i;
    }
  }
  ASSERT_EQ(eight.glows.size(), 4u);
  EXPECT_EQ(eight.glows[0].first, Glow::FlameGlow);
  EXPECT_EQ(eight.glows[3].first, Glow::GlowBox);
}

TEST(StaticWorldRuns, BoxesHoldTheirTrianglesAndSkipIndicesPastTheVertices) {
  MeshData m;
  m.quad({0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {1, 1, 1, 0});
  m.quad({5, 0, 2}, {6, 0, 2}, {6, 1, 3}, {5, 1, 3}, {1, 1, 1, 0});
  // One more triangle, whose last index lies past the vertices. With the 12 indices of the two
  // quads it makes 15, so at 2 triangles a run the runs hold 6, 6 and 3.
  m.indices.insert(m.indices.end(), {0, 1, 99});
  const auto runs = scene::mesh::index_runs(m, 2);
  ASSERT_EQ(runs.size(), 3u);
  EXPECT_EQ(runs[0].min, (scene::mesh::Vec3{0, 0, 0}));
  EXPECT_EQ(runs[0].max, (scene::mesh::Vec3{1, 1, 0}));
  EXPECT_EQ(runs[1].min, (scene::mesh::Vec3{5, 0, 2}));
  EXPECT_EQ(runs[1].max, (scene::mesh::Vec3{6, 1, 3}));
  EXPECT_EQ(runs[2].first_index, 12u);
  EXPECT_EQ(runs[2].index_count, 3u);
  // Only vertices 0 and 1 count towards the box, (0, 0, 0) and (1, 0, 0). The bad index is left
  // out of it, yet the run keeps all 3 indices.
  EXPECT_EQ(runs[2].max, (scene::mesh::Vec3{1, 0, 0}));
  EXPECT_TRUE(scene::mesh::index_runs(MeshData{}, 256).empty());
}

TEST(StaticWorldBridge, SpansTheChasmOnTheWestHighway) {
  const World& w = world::built_for_tests();
  ASSERT_FALSE(w.chasms.empty());
  const world::Chasm& c = w.chasms.front();
  const auto span = scene::bridge_span(w);
  ASSERT_TRUE(span);
  EXPECT_EQ(span->length, c.max_x - c.min_x);
  // bridge_span works out the middle in double before its cast, so the two may differ in the last
  // bits.
  EXPECT_FLOAT_EQ(span->position[0], (c.min_x + c.max_x) / 2);
  EXPECT_EQ(span->position[2], 0.08f);
  // On the West highway's centre line, where it crosses the chasm.
  const world::roads::Road west = w.road(world::RoadId::West);
  // A point on the centre line is its own nearest point, so the distance must be close to 0.
  // bridge_span keeps the chasm's middle x and takes only y from the nearest point, so a road
  // running aslant there would show up as a distance.
  const auto p = west.nearest({span->position[0], span->position[1], 0});
  EXPECT_LT(p.distance, 0.01f);
  EXPECT_GE(span->position[1], c.min_y);
  EXPECT_LE(span->position[1], c.max_y);
  // bridge_span searches from y = 1000, so the crossing has to lie near that height for the
  // nearest point to be the right one.
  EXPECT_NEAR(span->position[1], 1000.0f, 200.0f);
}

}  // namespace

}  // namespace static_world_test
