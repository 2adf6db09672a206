/*
 * Checks the set-piece meshes by building them and measuring their vertices. A table pins the
 * counts, extents and lit vertices of the pieces built without arguments; further tests cut out
 * single parts by vertex offset and check where they lie and which way they face. The bridge has
 * its own tests because its pier count follows from its length. The last test builds a world
 * renderer on a headless device and compares its uploaded bridge with one built directly, so that
 * test needs a working graphics device.
 */
#include "scene/models/set_pieces.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

#include "gpu/testing.h"
#include "scene/world_renderer.h"
#include "world/test_world.h"
#include "world/world.h"

namespace set_pieces_test {

namespace {

using scene::mesh::MeshData;
using scene::mesh::Vec3;
using scene::mesh::Vertex;

// Marks a bound without an expected value. NaN does not equal itself, so it has to be recognised
// with isnan.
constexpr float kAny = std::numeric_limits<float>::quiet_NaN();

struct Bounds {
  Vec3 lo{};
  Vec3 hi{};
};

Bounds bounds(const std::vector<Vertex>& vertices) {
  // Starting from inverted infinities lets the first vertex set all six bounds. An empty list
  // returns them unchanged, with lo above hi.
  Bounds b{{INFINITY, INFINITY, INFINITY}, {-INFINITY, -INFINITY, -INFINITY}};
  for (const Vertex& v : vertices) {
    for (int i = 0; i < 3; ++i) {
      b.lo[i] = std::min(b.lo[i], v.position[i]);
      b.hi[i] = std::max(b.hi[i], v.position[i]);
    }
  }
  return b;
}

// Checks the sizes before the bytes, so memcmp stays inside both arrays; being bitwise, it also
// tells 0 from -0.
bool identical(const MeshData& a, const MeshData& b) {
  return a.vertices.size() == b.vertices.size() && a.indices == b.indices &&
         std::memcmp(a.vertices.data(), b.vertices.data(), a.vertices.size() * sizeof(Vertex)) ==
             0;
}

std::size_t emissive_count(const MeshData& m) {
  // An exact comparison is enough, because the material is a literal 1 copied into the colour and
  // not a computed value.
  return std::count_if(m.vertices.begin(), m.vertices.end(),
                       [](const Vertex& v) { return v.color[3] == 1.0f; });
}

// One row of the table. The builder is stored as a function so that a test can call it more than
// once.
struct Piece {
  std::string name;
  std::function<MeshData()> build;
  std::size_t vertices;
  std::size_t triangles;
  std::size_t emissive;  // vertices of material 1
  Bounds extent;         // kAny where the bound is not pinned
};

// The table is built on the first call and kept for the whole run, so the tests share it through
// the reference. The bridge is absent because it takes arguments.
const std::vector<Piece>& pieces() {
  static const std::vector<Piece> table = {
      {"tanker", scene::models::tanker, 1356, 596, 0, {{-8.0f, -1.5f, 0.03f}, {7.2f, 1.5f, 4.6f}}},
      {"crawler_hull", scene::models::crawler_hull, 673, 317, 24,
       {{-24, -11.5f, 2.5f}, {30, 11.5f, 36}}},
      {"crawler_deck", scene::models::crawler_deck, 702, 318, 0,
       {{-34.4f, -30.4f, -0.95f}, {34.4f, 30.4f, 14}}},
      {"crawler_tread", scene::models::crawler_tread, 744, 372, 0,
       {{-7, -3.65f, 0}, {7, 3.65f, 6.17f}}},
      {"mine", scene::models::mine, 126, 54, 56, {{-0.9f, kAny, 0}, {0.9f, kAny, 0.5f}}},
      {"pyre", scene::models::pyre, 303, 147, 0, {{kAny, kAny, 0}, {2.6f, kAny, 6.5f}}},
      {"mirror", scene::models::mirror, 128, 60, 24, {{-0.8f, -1.2f, 0}, {0.8f, 1.2f, 3.2f}}},
      {"lens", scene::models::lens, 392, 188, 112, {{-0.15f, -1.6f, 0}, {0.15f, 1.6f, 5.2f}}},
      {"telescope", scene::models::telescope, 204, 96, 0,
       {{-1.69f, -0.88f, -0.02f}, {1.80f, 0.88f, 4.40f}}},
      {"searchlight_head", scene::models::searchlight_head, 108, 48, 84,
       {{-0.7f, -0.55f, -0.55f}, {0.77f, 0.55f, 0.55f}}},
      {"valve", scene::models::valve, 342, 166, 0, {{-1.2f, -0.73f, 0}, {1.2f, 0.73f, 1.4f}}},
      {"race_gate", scene::models::race_gate, 144, 72, 24,
       {{-1.2f, -16.2f, 0}, {1.2f, 16.2f, 13.3f}}},
  };
  return table;
}

TEST(SetPieceModels, CountsExtentsAndMaterials) {
  std::size_t total = 0;
  for (const Piece& p : pieces()) {
    SCOPED_TRACE(p.name);
    const MeshData m = p.build();
    EXPECT_EQ(m.vertices.size(), p.vertices);
    EXPECT_EQ(m.indices.size(), 3 * p.triangles);
    EXPECT_TRUE(std::all_of(m.indices.begin(), m.indices.end(),
                            [&](uint32_t i) { return i < m.vertices.size(); }));
    EXPECT_EQ(emissive_count(m), p.emissive);
    for (const Vertex& v : m.vertices) {
      // With just these two values allowed, the vertices not counted as lit are known to be plain.
      ASSERT_TRUE(v.color[3] == 0.0f || v.color[3] == 1.0f);
    }
    const Bounds b = bounds(m.vertices);
    for (int i = 0; i < 3; ++i) {
      if (!std::isnan(p.extent.lo[i])) {
        // The extents are written to two decimals, so rounding alone may account for 0.005; the
        // tanker's lowest point, for example, is 0.0294 against 0.03 in the table.
        EXPECT_NEAR(b.lo[i], p.extent.lo[i], 0.006f) << "axis " << i;
      }
      if (!std::isnan(p.extent.hi[i])) {
        EXPECT_NEAR(b.hi[i], p.extent.hi[i], 0.006f) << "axis " << i;
      }
    }
    total += m.vertices.size();
  }
  // The sum of the table's vertex column. A change to any piece's count has to be made here as
  // well.
  EXPECT_EQ(total, 5222u);
}

TEST(SetPieceModels, BuiltTwiceIsBitIdentical) {
  for (const Piece& p : pieces()) {
    SCOPED_TRACE(p.name);
    // Fails if a builder keeps state between calls or leaves part of a vertex unset.
    EXPECT_TRUE(identical(p.build(), p.build()));
  }
  EXPECT_TRUE(identical(scene::models::bridge(90, 14), scene::models::bridge(90, 14)));
}

// Vertices of m from first to first + count.
std::vector<Vertex> part(const MeshData& m, std::size_t first, std::size_t count) {
  // Copies the run, so the result stays valid after the mesh is gone. The mesh must hold at least
  // first + count vertices.
  return {m.vertices.begin() + first, m.vertices.begin() + first + count};
}

TEST(SetPieceModels, TankerWheelsTouchTheGroundAndCloseInward) {
  const MeshData m = scene::models::tanker();
  // Ten wheels of 70 vertices (40 side, 30 cap), alternating y = -1.5 and y = 1.5.
  for (int w = 0; w < 10; ++w) {
    SCOPED_TRACE(w);
    const std::vector<Vertex> wheel = part(m, 70 * w, 70);
    const Bounds b = bounds(wheel);
    const float side = w % 2 == 0 ? -1.0f : 1.0f;
    // The radius is 0.6, but the ten-sided outline reaches only 0.6 * cos(18 degrees) below the
    // centre: 0.6 - 0.5706 = 0.0294.
    EXPECT_NEAR(b.lo[2], 0.0294f, 0.001f);
    EXPECT_NEAR(std::max(std::abs(b.lo[1]), std::abs(b.hi[1])), 1.5f, 1e-5f);
    EXPECT_NEAR(std::min(std::abs(b.lo[1]), std::abs(b.hi[1])), 1.0f, 1e-5f);
    // Together with the two distances above, this puts the whole wheel on its own side: y from
    // -1.5 to -1 for even wheels and from 1 to 1.5 for odd ones.
    EXPECT_GT(side * b.lo[1], 0.0f);
    // The cap vertices follow the 40 side vertices. They must lie on the inner plane and face the
    // middle, which tells a correctly turned wheel from one turned the other way with the same
    // bounds.
    for (std::size_t i = 40; i < 70; ++i) {
      EXPECT_NEAR(wheel[i].position[1], side * 1.0f, 1e-5f);
      EXPECT_NEAR(wheel[i].normal[1], -side, 1e-5f);
    }
  }
  // Each pair mirrors across y = 0.
  for (int w = 0; w < 10; w += 2) {
    const Bounds a = bounds(part(m, 70 * w, 70));
    const Bounds b = bounds(part(m, 70 * (w + 1), 70));
    // Mirroring swaps the ends of the y range, so the lower bound of one wheel matches the negated
    // upper bound of the other.
    EXPECT_NEAR(a.lo[1], -b.hi[1], 1e-5f);
    EXPECT_NEAR(a.lo[2], b.lo[2], 1e-5f);
    EXPECT_NEAR(a.hi[2], b.hi[2], 1e-5f);
  }
}

TEST(SetPieceModels, TankerTankLiesAlongTheChassis) {
  const MeshData m = scene::models::tanker();
  // After ten wheels and four boxes: the tank, then two bands of 112 vertices.
  struct Span {
    std::size_t first, count;
    float x0, x1, radius;
  };
  // The ten wheels take 700 vertices and the four boxes 96, which puts the tank at 796. Its 288
  // vertices lead to the first band at 1084, and 112 more to the second at 1196. The tank runs
  // from its start at 3.2 back by its length of 10 to -6.8.
  for (const Span& s : {Span{796, 288, -6.8f, 3.2f, 1.45f}, Span{1084, 112, -1.3f, -1.0f, 1.5f},
                        Span{1196, 112, -4.3f, -4.0f, 1.5f}}) {
    SCOPED_TRACE(s.first);
    const Bounds b = bounds(part(m, s.first, s.count));
    EXPECT_NEAR(b.lo[0], s.x0, 1e-5f);
    EXPECT_NEAR(b.hi[0], s.x1, 1e-5f);
    // Sixteen segments put a vertex exactly at a quarter turn, so the bounds reach the full radius
    // here, unlike on the wheels.
    EXPECT_NEAR(b.hi[1], s.radius, 1e-5f);
    EXPECT_NEAR(b.hi[2], 2.6f + s.radius, 1e-5f);
    EXPECT_NEAR(b.lo[2], 2.6f - s.radius, 1e-5f);
  }
}

TEST(SetPieceModels, LitFacesPointForward) {
  // Searchlight lamp and lens glass: the caps of their emissive discs face +x.
  for (const auto& [name, m, cap_x] :
       {std::tuple{"searchlight_head", scene::models::searchlight_head(), 0.77f},
        std::tuple{"lens", scene::models::lens(), 0.08f}}) {
    SCOPED_TRACE(name);
    std::size_t facing = 0;
    for (const Vertex& v : m.vertices) {
      if (v.color[3] != 1.0f) continue;
      EXPECT_GE(v.position[0], -1e-5f);
      EXPECT_LE(v.position[0], cap_x + 1e-5f);
      // Picks out the cap; the disc's side walls have normals across x and are skipped.
      if (v.normal[0] > 0.999f) {
        EXPECT_NEAR(v.position[0], cap_x, 1e-5f);
        ++facing;
      }
    }
    // Without this, a disc turned the wrong way would pass, as no vertex would reach the check
    // inside the loop.
    EXPECT_GT(facing, 0u);
  }
  // Mirror glass sits on the +x side of its frame.
  const MeshData mirror = scene::models::mirror();
  // The base has 56 vertices and the post 24, so the frame starts at 80 and the glass at 104. The
  // material check below confirms that the second offset really lands on the glass.
  const Bounds frame = bounds(part(mirror, 80, 24));
  const Bounds glass = bounds(part(mirror, 104, 24));
  EXPECT_EQ(mirror.vertices[104].color[3], 1.0f);
  EXPECT_GE(glass.lo[0], frame.hi[0] - 1e-5f);
  // Telescope: the capped wide end is the high end, toward +x.
  const MeshData scope = scene::models::telescope();
  // The cap is appended last: twelve triangles of three vertices. At a tilt of 0.7 rad its normal
  // is (0.644, 0, 0.765), just above the limits below, and its rim stays beyond x = 1.03 and above
  // z = 3.76.
  const std::vector<Vertex> cap = part(scope, scope.vertices.size() - 36, 36);
  for (const Vertex& v : cap) {
    EXPECT_GT(v.normal[0], 0.6f);
    EXPECT_GT(v.normal[2], 0.7f);
    EXPECT_GT(v.position[0], 1.0f);
    EXPECT_GT(v.position[2], 3.7f);
  }
}

// The number of entries in tops is also the expected number of piers.
struct BridgeCase {
  float length;
  std::vector<float> tops;  // pier tops' x, foot at 0.8 of it
};

// Centre of four vertices of a pier's box: its top end (the -x face of the beam's box,
// vertices 12..15) or its foot (the +x face, 8..11).
Vec3 face_centre(const MeshData& m, std::size_t first) {
  Vec3 c{};
  for (std::size_t i = first; i < first + 4; ++i) {
    // Dividing each corner by 4 while adding gives the mean directly.
    for (int a = 0; a < 3; ++a) c[a] += m.vertices[i].position[a] / 4;
  }
  return c;
}

TEST(BridgeModel, PiersFollowTheLength) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // Covers exact multiples of 30, a length just below one, and the inputs for which the gap count
  // is 0. Those still give one pier at -length / 2: -14.5 for 29, 0 for 0 and 22.5 for -45. Length
  // 480 has 16 gaps and thus 17 piers.
  const std::vector<BridgeCase> cases = {
      {60, {-30, 0, 30}},
      {90, {-45, -15, 15, 45}},
      {30, {-15, 15}},
      {29, {-14.5f}},
      {0, {0}},
      {-45, {22.5f}},
      {nan, {nan}},
      {480, {-240, -210, -180, -150, -120, -90, -60, -30, 0, 30, 60, 90, 120, 150, 180, 210,
             240}},
  };
  for (const BridgeCase& c : cases) {
    SCOPED_TRACE(c.length);
    const MeshData m = scene::models::bridge(c.length, 14);
    const std::size_t piers = c.tops.size();
    // The deck and two rails take 72 vertices, and a pier 24. This has to stop the test on
    // failure, because the loop below indexes by the expected pier count.
    ASSERT_EQ(m.vertices.size(), 72 + 24 * piers);
    EXPECT_EQ(m.indices.size(), 3 * (36 + 12 * piers));
    // With a NaN length the positions are NaN as well and no comparison could succeed, so only the
    // counts are checked.
    if (std::isnan(c.length)) continue;
    for (std::size_t k = 0; k < piers; ++k) {
      SCOPED_TRACE(k);
      const Vec3 top = face_centre(m, 72 + 24 * k + 12);
      const Vec3 foot = face_centre(m, 72 + 24 * k + 8);
      EXPECT_NEAR(top[0], c.tops[k], 1e-3f);
      EXPECT_NEAR(top[2], -1.2f, 1e-4f);
      EXPECT_NEAR(foot[0], 0.8f * c.tops[k], 1e-3f);
      EXPECT_NEAR(foot[2], -40.0f, 1e-4f);
      EXPECT_NEAR(top[1], 0.0f, 1e-5f);
    }
  }
}

TEST(BridgeModel, DeckAndRails) {
  const MeshData m = scene::models::bridge(60, 14);
  const Bounds all = bounds(m.vertices);
  EXPECT_NEAR(all.lo[1], -14.3f, 1e-5f);
  EXPECT_NEAR(all.hi[1], 14.3f, 1e-5f);
  EXPECT_NEAR(all.hi[2], 1.2f, 1e-5f);
  // The outermost piers are centred on x = -30 and 30 and are 2 thick, so they may stick out past
  // the deck by up to 1.
  EXPECT_GE(all.lo[0], -31.0f - 1e-4f);
  EXPECT_LE(all.hi[0], 31.0f + 1e-4f);
  // The feet are centred at -40, but the end face of a leaning pier is tilted, so one edge dips
  // below that by less than 1.
  EXPECT_LT(all.lo[2], -40.0f);
  EXPECT_GT(all.lo[2], -41.0f);
  // The deck's top face is the road surface at z = 0, as long as the bridge.
  const Bounds deck = bounds(part(m, 0, 24));
  // Exact equality holds because -0.6 + 0.6 is 0 and half of 60 is 30 without rounding.
  EXPECT_EQ(deck.hi[2], 0.0f);
  EXPECT_EQ(deck.lo[0], -30.0f);
  EXPECT_EQ(deck.hi[0], 30.0f);
  EXPECT_EQ(deck.hi[1], 14.0f);
  // Rails 0.6 m wide centred on the deck's edges, 1.2 m high.
  for (const float y : {-14.0f, 14.0f}) {
    // The deck fills vertices 0 to 23, the rail at -y starts at 24 and the one at +y at 48.
    const Bounds rail = bounds(part(m, y < 0 ? 24 : 48, 24));
    EXPECT_NEAR(rail.lo[1], y - 0.3f, 1e-5f);
    EXPECT_NEAR(rail.hi[1], y + 0.3f, 1e-5f);
    EXPECT_EQ(rail.lo[2], 0.0f);
    EXPECT_NEAR(rail.hi[2], 1.2f, 1e-6f);
  }
  for (const Vertex& v : m.vertices) EXPECT_EQ(v.color[3], 0.0f);
}

TEST(BridgeInStaticWorld, UploadsTheBridgeOverTheChasm) {
  auto h = gpu::testing::headless();
  ASSERT_TRUE(h.ok()) << h.error();
  const world::World& w = world::built_for_tests();
  const auto span = scene::bridge_span(w);
  // Stops here if the test world has no bridge, since the span is dereferenced below.
  ASSERT_TRUE(span);
  const scene::WorldRenderer r =
      scene::WorldRenderer::create(h->device, gpu::TextureFormat::Rgba8UnormSrgb, w);
  const MeshData expected = scene::models::bridge(span->length, 14);
  EXPECT_EQ(r.bridge_mesh.index_count, expected.indices.size());
  // A vertex takes 40 bytes in the buffer: three floats each for position and normal and four for
  // the colour.
  EXPECT_EQ(r.bridge_mesh.vertex_buffer.size(), 40 * expected.vertices.size());
  // 96 vertices would be the deck, the rails and a single pier, so this makes sure that the
  // world's bridge is long enough to have several.
  EXPECT_GT(expected.vertices.size(), 96u);
  // The error list may be absent, so it is read only when the pointer is set.
  if (h->errors) {
    EXPECT_TRUE(h->errors->empty());
  }
}

}  // namespace

}  // namespace set_pieces_test
