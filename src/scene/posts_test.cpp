/*
 * Checks where posts are placed, how meshes are cut into cells, and how the cells become GPU
 * chunks. The post tests build a world with a single road and compare vertex counts and positions
 * with values worked out by hand. The cutting tests use small triangles and quads, then hold the
 * piecewise and the whole-mesh paths against each other byte for byte. The upload tests run on the
 * fake GPU backend and look at the boxes, summaries and order of the chunks.
 */
#include "scene/posts.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstring>
#include <limits>
#include <set>

#include "gpu/testing.h"
#include "world/roads.h"

namespace scene {
namespace posts_test {
namespace {

using mesh::MeshData;
using mesh::Vec3;
using world::RoadId;

constexpr size_t kPairVertices = 2 * 2 * 24;  // two spots, post and reflector
constexpr mesh::Rgba kWhite{1, 1, 1, 0};

// A world without places: roads far south of the origin are paved, roads north-east of
// x = -600 and y = -600 (within 17 km) are dirt.
world::World one_road(RoadId id, float width, std::vector<world::Vector> points) {
  world::World w;
  w.roads.push_back(world::roads::new_line(id, "test road", std::move(points), width));
  return w;
}

// The x of every post base: the first vertex of each post box.
std::set<float> post_stations(const MeshData& m) {
  std::set<float> xs;
  // The step of 48 covers one post and its reflector. The first corner lies 0.08 below the centre
  // in x, which the addition undoes before rounding. On a road along x the left and right posts
  // share their x, so the set holds one entry per station.
  for (size_t v = 0; v < m.vertices.size(); v += 48) {
    xs.insert(std::round(m.vertices[v].position[0] + 0.08f));
  }
  return xs;
}

TEST(PostsRoads, PairsEvery50MetresOnWideEnoughRoads) {
  // The widths 6 and 5 sit on either side of the minimum, which is itself accepted. The crash
  // track is wide enough and still gets nothing, and a length of 49 is one short of the first
  // station.
  const struct {
    RoadId id;
    float width, length;
    size_t pairs;
  } cases[] = {
      {RoadId::North, 8, 120, 2},  // stations 0 and 50
      {RoadId::North, 8, 100, 2},  // the last pair stands below the length
      {RoadId::North, 6, 120, 2},
      {RoadId::North, 5, 120, 0},
      {RoadId::CrashTrack, 10, 120, 0},
      {RoadId::Link(2), 7, 49, 0},
  };
  for (const auto& c : cases) {
    const world::World w = one_road(c.id, c.width, {{0, -5000, 0}, {c.length, -5000, 0}});
    EXPECT_EQ(terrain::posts(w).vertices.size(), c.pairs * kPairVertices)
        << world::to_string(c.id) << " width " << c.width << " length " << c.length;
  }
  EXPECT_TRUE(terrain::posts(world::World{}).vertices.empty());
}

TEST(PostsRoads, PostAndReflectorStandBesideTheRoad) {
  // The road lies at z = 3 while the boxes below are expected from z = 0, so this also pins that
  // posts ignore the road's height. Its length of 100 gives stations at y = -5000 and -4950.
  const world::World w = one_road(RoadId::West, 6, {{0, -5000, 3}, {0, -4900, 3}});
  const MeshData m = terrain::posts(w);
  ASSERT_EQ(m.vertices.size(), 2 * kPairVertices);
  // The road runs +y: the left spot lies at -x, (width + 2.5) from the centre line.
  const struct {
    // Boxes come in the order left post, left reflector, right post, right reflector, 24 vertices
    // each, so vertex 96 opens the second station.
    size_t first;
    float x, y;
    float z0, z1, half, glow;
  } boxes[] = {
      {0, -8.5f, -5000, 0, 1.1f, 0.08f, 0},
      {24, -8.5f, -5000, 0.88f, 1.02f, 0.1f, 1},
      {48, 8.5f, -5000, 0, 1.1f, 0.08f, 0},
      {72, 8.5f, -5000, 0.88f, 1.02f, 0.1f, 1},
      {96, -8.5f, -4950, 0, 1.1f, 0.08f, 0},
  };
  for (const auto& b : boxes) {
    for (size_t i = b.first; i < b.first + 24; ++i) {
      const auto& v = m.vertices[i];
      // Every vertex of a box is a corner, so its distance from the centre equals the half width
      // instead of merely staying below it.
      EXPECT_NEAR(std::abs(v.position[0] - b.x), b.half, 1e-3f) << i;
      EXPECT_NEAR(std::abs(v.position[1] - b.y), b.half, 1e-3f) << i;
      EXPECT_TRUE(std::abs(v.position[2] - b.z0) < 1e-5f || std::abs(v.position[2] - b.z1) < 1e-5f)
          << i << " z " << v.position[2];
      EXPECT_EQ(v.color[3], b.glow);
    }
  }
}

TEST(PostsRoads, ChasmAndDirtStationsAreSkipped) {
  world::World w = one_road(RoadId::North, 8, {{0, -5000, 0}, {300, -5000, 0}});
  // The road has stations at 0 to 250 in steps of 50; only x = 100 falls between 90 and 110, so
  // that pair goes and the later ones keep their places.
  w.chasms = {world::Chasm{90, -5010, 110, -4990, 40}};
  EXPECT_EQ(post_stations(terrain::posts(w)), (std::set<float>{0, 50, 150, 200, 250}));

  // Dirt from x = -600 on: stations at x = -2010 + 50 k are paved up to k = 28.
  const world::World dirt = one_road(RoadId::East, 8, {{-2010, 1000, 0}, {990, 1000, 0}});
  const MeshData m = terrain::posts(dirt);
  // Station k = 28 stands at x = -610 and k = 29 at -560, past the border at -600. Counting from k
  // = 0, that leaves 29 paved stations.
  EXPECT_EQ(m.vertices.size(), 29 * kPairVertices);
  EXPECT_EQ(*post_stations(m).rbegin(), -610.0f);
}

MeshData triangle_at(float x, float y) {
  MeshData m;
  // The centroid is (x, y + 0.1), because only the third corner is raised, by 0.3. Callers that
  // need the centroid at an exact y subtract 0.1 first.
  m.triangle({x - 0.2f, y, 0}, {x + 0.2f, y, 0}, {x, y + 0.3f, 0}, kWhite);
  return m;
}

std::array<float, 2> centroid(const MeshData& m, size_t t) {
  float x = 0, y = 0;
  for (int k = 0; k < 3; ++k) {
    x += m.vertices[m.indices[3 * t + k]].position[0];
    y += m.vertices[m.indices[3 * t + k]].position[1];
  }
  return {x / 3, y / 3};
}

TEST(ChunksSplit, CellsAreFlooredAndOrderedByXThenY) {
  MeshData all;
  const std::array<float, 2> spots[] = {
      {1500, 10}, {-0.1f, 5200}, {10, 10}, {-500, -1500}, {1999, 999}, {-0.1f, 10}};
  // The spots are out of cell order on purpose of the check: sorted output can then only come from
  // the split. The two spots at x = -0.1 belong to cell -1, which truncation toward zero would
  // miss.
  for (const auto& s : spots) all.append(triangle_at(s[0], s[1] - 0.1f));
  const std::vector<MeshData> cells = chunks::split(all);
  // Cells (-1,-2), (-1,0), (-1,5), (0,0), (1,0) with two triangles in source order.
  const std::vector<std::vector<std::array<float, 2>>> want = {
      {{-500, -1500}}, {{-0.1f, 10}}, {{-0.1f, 5200}}, {{10, 10}}, {{1500, 10}, {1999, 999}}};
  ASSERT_EQ(cells.size(), want.size());
  for (size_t c = 0; c < want.size(); ++c) {
    ASSERT_EQ(cells[c].indices.size(), 3 * want[c].size()) << "cell " << c;
    // The triangles share no vertices, so each brings three of its own into its cell.
    EXPECT_EQ(cells[c].vertices.size(), 3 * want[c].size());
    for (size_t t = 0; t < want[c].size(); ++t) {
      const auto got = centroid(cells[c], t);
      EXPECT_NEAR(got[0], want[c][t][0], 1e-3f);
      EXPECT_NEAR(got[1], want[c][t][1], 1e-3f);
    }
  }
}

TEST(ChunksSplit, SharedVerticesStayOncePerCell) {
  MeshData m;
  // A quad across x = 1000: its first triangle's centroid lies west of it, the second's east.
  m.quad({700, 0, 0}, {900, 0, 0}, {1000, 10, 0}, {1400, 10, 0}, kWhite);
  m.quad({10, 0, 0}, {20, 0, 0}, {20, 10, 0}, {10, 10, 0}, kWhite);
  const std::vector<MeshData> cells = chunks::split(m);
  ASSERT_EQ(cells.size(), 2u);
  // Cell (0, 0): the second quad whole (4 vertices) after the first quad's west triangle.
  EXPECT_EQ(cells[0].vertices.size(), 3u + 4u);
  // The second quad starts at index 3 and reuses 3 and 5 for its diagonal, so sharing inside a
  // cell survives the cut.
  EXPECT_EQ(cells[0].indices, (std::vector<uint32_t>{0, 1, 2, 3, 4, 5, 3, 5, 6}));
  EXPECT_EQ(cells[1].vertices.size(), 3u);
  // These are source vertices 0, 2 and 3. The first two went to cell (0, 0) earlier and are copied
  // here through the hash map; the last is new.
  EXPECT_EQ(cells[1].indices, (std::vector<uint32_t>{0, 1, 2}));
  EXPECT_EQ(cells[1].vertices[0].position, m.vertices[0].position);
  EXPECT_EQ(cells[1].vertices[1].position, m.vertices[2].position);
  EXPECT_EQ(cells[1].vertices[2].position, m.vertices[3].position);
}

TEST(ChunksSplit, BadTrianglesAreSkippedAndOddCellsSaturate) {
  MeshData m = triangle_at(10, 10);
  // With the two leftovers the list has 8 indices, which make 2 whole triples. The second names
  // vertex 3 of a mesh that has only 0 to 2, so one triangle remains.
  m.indices.push_back(0);
  m.indices.push_back(1);
  m.indices.push_back(3);  // beyond the vertex count
  m.indices.push_back(0);  // a trailing incomplete triple
  m.indices.push_back(1);
  EXPECT_EQ(chunks::split(m).size(), 1u);
  EXPECT_EQ(chunks::split(m)[0].indices.size(), 3u);

  const float nan = std::numeric_limits<float>::quiet_NaN();
  MeshData odd;
  // A NaN centroid is cast to 0 on both axes, so this triangle shares a cell with the ordinary one
  // added last.
  odd.triangle({nan, nan, 0}, {0, 0, 0}, {1, 0, 0}, kWhite);     // cell (0, 0)
  odd.triangle({-1e30f, 1e30f, 0}, {0, 0, 0}, {1, 0, 0}, kWhite);  // (min, max)
  odd.triangle({5, 5, 0}, {6, 5, 0}, {5, 6, 0}, kWhite);         // (0, 0) too
  const std::vector<MeshData> cells = chunks::split(odd);
  ASSERT_EQ(cells.size(), 2u);
  // The saturated cell was met second but has the smallest x, so it comes out first.
  EXPECT_EQ(cells[0].vertices[0].position[0], -1e30f);
  EXPECT_EQ(cells[1].indices.size(), 6u);
  EXPECT_TRUE(chunks::split(MeshData{}).empty());
}

// Bytes are compared because a float comparison would fail on equal NaNs and accept 0 for -0. The
// size assertions return early, which keeps the indexing and memcmp within both lists.
void expect_same_cells(const std::vector<MeshData>& got, const std::vector<MeshData>& want) {
  ASSERT_EQ(got.size(), want.size());
  for (size_t c = 0; c < want.size(); ++c) {
    EXPECT_EQ(got[c].indices, want[c].indices) << "cell " << c;
    ASSERT_EQ(got[c].vertices.size(), want[c].vertices.size()) << "cell " << c;
    EXPECT_EQ(std::memcmp(got[c].vertices.data(), want[c].vertices.data(),
                          want[c].vertices.size() * sizeof(mesh::Vertex)),
              0)
        << "cell " << c;
  }
}

TEST(ChunksSplit, PiecesCutAsTheirAppendedMesh) {
  MeshData across;  // a quad across x = 1000, then one inside cell (0, 0)
  across.quad({700, 0, 0}, {900, 0, 0}, {1000, 10, 0}, {1400, 10, 0}, kWhite);
  across.quad({10, 0, 0}, {20, 0, 0}, {20, 10, 0}, {10, 10, 0}, kWhite);
  MeshData bad = triangle_at(2500, -10);
  // This piece has to stay last: in the appended mesh, index 3 would otherwise name the first
  // vertex of the piece after it, and the two paths would differ.
  bad.indices.insert(bad.indices.end(), {0, 1, 3});  // past its own vertices and the last
  // The repeated quads use the same local indices twice, so a remap kept from one piece to the
  // next would show up as missing vertices.
  const std::vector<MeshData> pieces = {triangle_at(1500, 10), across, triangle_at(-0.1f, 5200),
                                        across, bad};
  MeshData all;
  chunks::Splitter splitter;
  for (const MeshData& p : pieces) {
    all.append(p);
    splitter.count(p);
  }
  for (const MeshData& p : pieces) splitter.add(p);
  expect_same_cells(splitter.finish(), chunks::split(all));

  // A piece that was never counted still lands in its cells.
  chunks::Splitter uncounted;
  // Only cell (1, 0) is known from the count. Adding the quads then opens cell (0, 0) in the
  // middle of an add and takes cell (1, 0) beyond the room reserved for it.
  uncounted.count(pieces[0]);
  uncounted.add(pieces[0]);
  uncounted.add(across);
  MeshData both = pieces[0];
  both.append(across);
  expect_same_cells(uncounted.finish(), chunks::split(both));
}

TEST(ChunksSplit, PostCellsAreThePostsSplit) {
  // Posts along a road that crosses cell borders diagonally.
  const world::World w =
      one_road(RoadId::South, 8, {{-2975, -5500, 0}, {3025, -3500, 0}, {3025, -7500, 0}});
  // The first leg climbs 2000 in y over 6000 in x, and the second runs down through several cells
  // in y, so both coordinates of the cell change along the way.
  expect_same_cells(terrain::post_cells(w), chunks::split(terrain::posts(w)));
  EXPECT_TRUE(terrain::post_cells(world::World{}).empty());
}

TEST(ChunksUpload, BoxesIgnoreNaNAndMeshesKeepTheirOrder) {
  auto headless = gpu::testing::headless(gpu::Backend::Fake);
  ASSERT_TRUE(headless.ok()) << headless.error();
  const float nan = std::numeric_limits<float>::quiet_NaN();
  MeshData a;
  a.triangle({1, 2, 3}, {4, nan, -1}, {-2, 5, 0}, kWhite);
  MeshData b = MeshData::cuboid({10, 10, 10}, {1, 2, 3}, kWhite);
  // The braced list copies a and b into the vector that upload empties, so the originals stay
  // usable.
  const chunks::Chunked chunked = chunks::Chunked::upload(headless.value().device, {a, b});
  ASSERT_EQ(chunked.chunks.size(), 2u);
  // The y values are 2, NaN and 5; the box takes 2 and 5 and passes over the NaN.
  EXPECT_EQ(chunked.chunks[0].min, (std::array<float, 3>{-2, 2, -1}));
  EXPECT_EQ(chunked.chunks[0].max, (std::array<float, 3>{4, 5, 3}));
  EXPECT_EQ(chunked.chunks[0].mesh.index_count, 3u);
  // The cuboid is centred on 10 with half sizes 1, 2 and 3, hence 9 to 11, 8 to 12 and 7 to 13.
  EXPECT_EQ(chunked.chunks[1].min, (std::array<float, 3>{9, 8, 7}));
  EXPECT_EQ(chunked.chunks[1].max, (std::array<float, 3>{11, 12, 13}));
  EXPECT_EQ(chunked.chunks[1].mesh.index_count, 36u);
  EXPECT_TRUE(chunks::Chunked::upload(headless.value().device, {}).chunks.empty());
}

TEST(ChunksUpload, GivenSummariesAreTakenAsTheyAreAndOthersAreMade) {
  auto headless = gpu::testing::headless(gpu::Backend::Fake);
  ASSERT_TRUE(headless.ok()) << headless.error();
  const float nan = std::numeric_limits<float>::quiet_NaN();
  MeshData a;
  a.triangle({1, 2, 3}, {4, nan, -1}, {-2, 5, 0}, kWhite);
  const MeshData b = MeshData::cuboid({10, 10, 10}, {1, 2, 3}, kWhite);
  const chunks::Chunked made = chunks::Chunked::upload(headless.value().device, {a, b});
  // The summaries of the meshes: the same chunks as when the upload makes them.
  const chunks::Chunked given = chunks::Chunked::upload(
      headless.value().device, {a, b}, {scene::mesh::summary(a), scene::mesh::summary(b)});
  ASSERT_EQ(given.chunks.size(), 2u);
  for (std::size_t i = 0; i < 2; ++i) {
    EXPECT_EQ(given.chunks[i].min, made.chunks[i].min) << i;
    EXPECT_EQ(given.chunks[i].max, made.chunks[i].max) << i;
    EXPECT_EQ(given.chunks[i].mesh.center, made.chunks[i].mesh.center) << i;
    EXPECT_EQ(given.chunks[i].mesh.radius, made.chunks[i].mesh.radius) << i;
    EXPECT_EQ(given.chunks[i].mesh.surfaces, made.chunks[i].mesh.surfaces) << i;
    EXPECT_EQ(given.chunks[i].mesh.index_count, made.chunks[i].mesh.index_count) << i;
  }
  // Given ones are not worked out again; a count that does not match is ignored.
  scene::mesh::Summary odd;
  // None of these values could come from the triangle in a, so finding them in the chunk shows
  // that they were passed through.
  odd.min = {-7, -7, -7};
  odd.max = {7, 7, 7};
  odd.center = {1, 1, 1};
  odd.radius = 99;
  odd.surfaces = 4;
  const chunks::Chunked taken = chunks::Chunked::upload(headless.value().device, {a}, {odd});
  EXPECT_EQ(taken.chunks[0].min, odd.min);
  EXPECT_EQ(taken.chunks[0].max, odd.max);
  EXPECT_EQ(taken.chunks[0].mesh.radius, 99.0f);
  EXPECT_EQ(taken.chunks[0].mesh.surfaces, 4);
  // One summary for two meshes cannot be paired by index, so even the first mesh gets a freshly
  // made one.
  const chunks::Chunked ignored = chunks::Chunked::upload(headless.value().device, {a, b}, {odd});
  EXPECT_EQ(ignored.chunks[0].min, made.chunks[0].min);
  EXPECT_EQ(ignored.chunks[1].max, made.chunks[1].max);
}

TEST(ChunksUpload, PostsFallIntoCompactCells) {
  // Posts along a straight road, none on a cell border: each cell holds whole boxes.
  const world::World w = one_road(RoadId::South, 8, {{-2975, -5500, 0}, {3025, -5500, 0}});
  const MeshData posts = terrain::posts(w);
  const std::vector<MeshData> cells = chunks::split(posts);
  // The 120 stations run from x = -2975 to 2975, 20 to a cell, and the nearest ones stand 25 from
  // a border. The cells in x are -3 to 2, all in a single row in y.
  ASSERT_EQ(cells.size(), 6u);
  size_t indices = 0, vertices = 0;
  for (const MeshData& c : cells) {
    indices += c.indices.size();
    vertices += c.vertices.size();
  }
  EXPECT_EQ(indices, posts.indices.size());
  // A box cut by a border would have vertices copied into both cells, so equal totals show that
  // none was cut.
  EXPECT_EQ(vertices, posts.vertices.size());
  auto headless = gpu::testing::headless(gpu::Backend::Fake);
  ASSERT_TRUE(headless.ok()) << headless.error();
  const chunks::Chunked chunked = chunks::Chunked::upload(headless.value().device, cells);
  for (size_t i = 0; i < chunked.chunks.size(); ++i) {
    const float cell_x = -3000.0f + 1000.0f * static_cast<float>(i);
    // The slack of 0.2 leaves room for the boxes' half width of 0.1, since cells are chosen by
    // centroid and a triangle may reach over the border.
    EXPECT_GE(chunked.chunks[i].min[0], cell_x - 0.2f);
    EXPECT_LE(chunked.chunks[i].max[0], cell_x + 1000.2f);
    EXPECT_EQ(chunked.chunks[i].min[2], 0.0f);
    EXPECT_EQ(chunked.chunks[i].max[2], 1.1f);
  }
}

}  // namespace
}  // namespace posts_test
}  // namespace scene
