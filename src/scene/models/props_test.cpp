/*
 * Builds prop meshes by kind and variant and pins their shape with literal numbers. Kinds 0 to 9
 * are checked against two tables: one holds vertex and triangle counts with the material, the
 * other pairs a measuring function with the value it must return. The measuring functions find a
 * part by its vertex offset, so they depend on the order in which a recipe appends its parts and
 * on the vertices each part takes. Other tests compare whole meshes bit for bit, for repeatability
 * and for kinds 10 to 19.
 */
#include "scene/models/props.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <string>

#include "scene/models.h"

namespace scene::models {
namespace props_test {
namespace {

using mesh::MeshData;
using mesh::Vertex;

// The vertex counts are compared first, so memcmp reads no further than either array. Comparing
// bytes is stricter than comparing floats: 0 and -0 differ here, and a NaN equals itself when its
// bits match.
bool same_bits(const MeshData& a, const MeshData& b) {
  return a.vertices.size() == b.vertices.size() && a.indices == b.indices &&
         std::memcmp(a.vertices.data(), b.vertices.data(), a.vertices.size() * sizeof(Vertex)) == 0;
}

uint8_t variants(uint8_t kind) {
  return static_cast<uint8_t>(variant_count(static_cast<world::PropKind>(kind)));
}

// One expected mesh size. Triangles are stored as such and multiplied by three against the index
// count; material is the value expected in the fourth colour component of all vertices.
struct CountRow {
  uint8_t kind;
  uint8_t variant;
  size_t vertices;
  size_t triangles;
  float material;
};

// Holds one row for each variant of kinds 0 to 9, 28 in all, and the count test relies on that. A
// kind whose variants differ in parts shows it here: kind 4 has 173 vertices with two arms and 125
// with one, the difference being the 48 vertices of an arm.
constexpr CountRow kCounts[] = {
    {0, 0, 198, 90, 0},  {0, 1, 198, 90, 0},  {0, 2, 198, 90, 0},  {0, 3, 198, 90, 0},
    {1, 0, 414, 198, 5}, {1, 1, 414, 198, 5}, {1, 2, 414, 198, 5}, {1, 3, 414, 198, 5},
    {2, 0, 240, 120, 0}, {3, 0, 936, 468, 0}, {4, 0, 173, 83, 0},  {4, 1, 173, 83, 0},
    {4, 2, 125, 59, 0},  {5, 0, 272, 120, 0}, {5, 1, 272, 120, 0}, {5, 2, 272, 120, 0},
    {6, 0, 216, 108, 0}, {6, 1, 192, 96, 0},  {6, 2, 192, 96, 0},  {7, 0, 228, 108, 0},
    {8, 0, 342, 162, 5}, {8, 1, 342, 162, 5}, {8, 2, 342, 162, 5}, {8, 3, 342, 162, 5},
    {9, 0, 270, 126, 5}, {9, 1, 270, 126, 5}, {9, 2, 270, 126, 5}, {9, 3, 270, 126, 5},
};

TEST(PropModels, CountsOfEveryKindAndVariant) {
  size_t rows = 0;
  for (const CountRow& row : kCounts) {
    SCOPED_TRACE("kind " + std::to_string(row.kind) + " variant " + std::to_string(row.variant));
    // Stops the test before a variant outside the kind's range is built.
    ASSERT_LT(row.variant, variants(row.kind));
    const MeshData m = prop_model(row.kind, row.variant);
    EXPECT_EQ(m.vertices.size(), row.vertices);
    EXPECT_EQ(m.indices.size(), 3 * row.triangles);
    for (const uint32_t i : m.indices) ASSERT_LT(i, m.vertices.size());
    for (const Vertex& v : m.vertices) ASSERT_EQ(v.color[3], row.material);
    ++rows;
  }
  // The loop above only checks the rows that exist. Comparing their number with the sum of the
  // variant counts makes a newly added variant fail until it gets a row.
  size_t built = 0;
  for (uint8_t kind = 0; kind < 10; ++kind) built += variants(kind);
  EXPECT_EQ(rows, built);
}

TEST(PropModels, SameKindAndVariantAreBitIdentical) {
  for (uint8_t kind = 0; kind < 10; ++kind) {
    for (uint8_t variant = 0; variant < variants(kind); ++variant) {
      // Two builds in a row must agree, which would fail if the random draws carried on from one
      // call to the next instead of restarting for the same kind and variant.
      EXPECT_TRUE(same_bits(prop_model(kind, variant), prop_model(kind, variant)))
          << "kind " << int{kind} << " variant " << int{variant};
    }
  }
}

TEST(PropModels, VariantsDifferOnlyThroughDraws) {
  // The pylon and the water tower take no draws; the boulder does.
  EXPECT_TRUE(same_bits(prop_model(3, 0), prop_model(3, 5)));
  // Kinds 3 and 7 have a single variant in the count table, so 5 and 2 lie past their range; the
  // mesh must come out the same even then.
  EXPECT_TRUE(same_bits(prop_model(7, 0), prop_model(7, 2)));
  EXPECT_FALSE(same_bits(prop_model(0, 0), prop_model(0, 1)));
}

// Statistics over a run of vertices, by axis.
float min_of(const MeshData& m, size_t first, size_t count, int axis) {
  // The start value is larger than any coordinate expected here, so the first vertex replaces it;
  // an empty run would return it unchanged.
  float r = 1e30f;
  for (size_t i = first; i < first + count; ++i) r = std::min(r, m.vertices[i].position[axis]);
  return r;
}
float max_of(const MeshData& m, size_t first, size_t count, int axis) {
  float r = -1e30f;
  for (size_t i = first; i < first + count; ++i) r = std::max(r, m.vertices[i].position[axis]);
  return r;
}
// The count must not be zero, since the sum is divided by it.
float mean_of(const MeshData& m, size_t first, size_t count, int axis) {
  float r = 0;
  for (size_t i = first; i < first + count; ++i) r += m.vertices[i].position[axis];
  return r / static_cast<float>(count);
}

using Measure = std::function<float(const MeshData&)>;

// Captures its arguments by copy, because the returned function is stored in a table and runs long
// after this call has ended. The mesh must hold at least first + count vertices; the index is not
// checked.
Measure lowest(size_t first, size_t count, int axis) {
  return [=](const MeshData& m) { return min_of(m, first, count, axis); };
}
Measure highest(size_t first, size_t count, int axis) {
  return [=](const MeshData& m) { return max_of(m, first, count, axis); };
}
// The first vertex's red over the colour's unshaded red.
Measure shade(float base) {
  // Recovers the brightness factor of a variant. With base 0.78 and a wanted 0.9924, the stored
  // red is about 0.774. The base has to match the red of the recipe's own colour, or the ratio
  // means nothing.
  return [=](const MeshData& m) { return m.vertices[0].color[0] / base; };
}
// Beams are boxes of 24 vertices: the +x face (vertices 8 to 11) is centred on the end
// point, the -x face (12 to 15) on the start point.
Measure beam_start(size_t box, int axis) {
  // Averaging the four corners cancels the beam's thickness and leaves the end point itself. Box 4
  // starts at vertex 96, so its start face is 108 to 111 and its end face 104 to 107.
  return [=](const MeshData& m) { return mean_of(m, box * 24 + 12, 4, axis); };
}
Measure beam_end(size_t box, int axis) {
  return [=](const MeshData& m) { return mean_of(m, box * 24 + 8, 4, axis); };
}
// The boulder's equator point of segment 1 (first vertex of the second quad of ring 3):
// y / x = ry tan(phi) with rx = 1, whatever its jitter.
float boulder_ry(const MeshData& m) {
  // With nine segments, the end cap takes 27 vertices and a ring of quads 36. The offset skips the
  // cap, two rings and one quad: 27 + 72 + 4 = 103. The full boulder is 27 + 4 * 36 + 27 = 198
  // vertices, as in the count table.
  const Vertex& v = m.vertices[27 + 36 * 2 + 4];
  return v.position[1] / v.position[0] / std::tan(6.2831855f / 9);
}
// The cactus trunk has 77 vertices; each arm is an elbow then an upright of 24 each, and
// the upright ends 0.3 above the arm's height.
size_t upright(size_t arm) { return 77 + 48 * arm + 24; }
// The upright of arm 0 starts at vertex 77 + 24 = 101 and that of arm 1 at 149. A wanted height of
// 0.3622 therefore means that the highest vertex of the upright lies at 0.6622.
Measure arm_height(size_t arm) {
  return [=](const MeshData& m) { return max_of(m, upright(arm), 24, 2) - 0.3f; };
}
// The mean y of the upright tells which side the arm stands on: 0.8 for one side, -0.8 for the
// other.
Measure arm_side(size_t arm) {
  return [=](const MeshData& m) { return mean_of(m, upright(arm), 24, 1); };
}

struct DrawRow {
  const char* what;
  uint8_t kind;
  uint8_t variant;
  Measure measure;
  float want;
};

constexpr int X = 0, Y = 1, Z = 2;

// Offsets follow from the sizes of the parts before them. The blockhouse is ten boxes, so its
// first slab is box 1 at vertex 24. The pylon is 39 boxes, which puts its last brace, box 35, at
// vertex 840. The water tower's drum follows four boxes, at 96. Inserting a part ahead of these
// shifts the rows after it.
const DrawRow kDraws[] = {
    {"boulder y semi-axis", 0, 0, boulder_ry, 0.7897f},
    {"boulder y semi-axis", 0, 1, boulder_ry, 0.8529f},
    {"boulder y semi-axis", 0, 2, boulder_ry, 0.9084f},
    {"boulder y semi-axis", 0, 3, boulder_ry, 0.8076f},
    {"mesa shade", 1, 0, shade(0.78f), 0.9924f},
    {"mesa shade", 1, 1, shade(0.78f), 1.0089f},
    {"mesa shade", 1, 2, shade(0.78f), 1.0792f},
    {"mesa shade", 1, 3, shade(0.78f), 0.9657f},
    {"butte shade", 8, 0, shade(0.78f), 0.9524f},
    {"butte shade", 8, 1, shade(0.78f), 1.0785f},
    {"butte shade", 8, 2, shade(0.78f), 1.0377f},
    {"butte shade", 8, 3, shade(0.78f), 0.9707f},
    {"outcrop shade", 9, 0, shade(0.78f), 1.0274f},
    {"outcrop shade", 9, 1, shade(0.78f), 0.9738f},
    {"outcrop shade", 9, 2, shade(0.78f), 1.0984f},
    {"outcrop shade", 9, 3, shade(0.78f), 0.9920f},
    {"cactus first arm height", 4, 0, arm_height(0), 0.3622f},
    {"cactus second arm height", 4, 0, arm_height(1), 0.3906f},
    {"cactus first arm height", 4, 1, arm_height(0), 0.4087f},
    {"cactus second arm height", 4, 1, arm_height(1), 0.4285f},
    {"cactus only arm height", 4, 2, arm_height(0), 0.4875f},
    {"cactus first arm side", 4, 0, arm_side(0), 0.8f},
    {"cactus second arm side", 4, 0, arm_side(1), -0.8f},
    {"cactus only arm side", 4, 2, arm_side(0), 0.8f},
    {"car shade", 5, 0, shade(0.46f), 0.9175f},
    {"car shade", 5, 1, shade(0.46f), 0.8936f},
    {"car shade", 5, 2, shade(0.46f), 1.1424f},
    {"house shade", 6, 0, shade(0.82f), 0.9043f},
    {"house shade", 6, 1, shade(0.82f), 1.0418f},
    {"house shade", 6, 2, shade(0.82f), 0.9754f},
    {"blockhouse first slab bottom", 2, 0, lowest(24, 24, Z), 0.79f},
    {"blockhouse first slab top", 2, 0, highest(24, 24, Z), 0.9554f},
    {"blockhouse first rod end x", 2, 0, beam_end(5, X), 0.9492f},
    {"blockhouse first rod end y", 2, 0, beam_end(5, Y), -0.7508f},
    {"blockhouse first rod end z", 2, 0, beam_end(5, Z), 1.15f},
    {"pylon first brace start x", 3, 0, beam_start(4, X), 2.4f},
    {"pylon first brace start y", 3, 0, beam_start(4, Y), 2.4f},
    {"pylon first brace start z", 3, 0, beam_start(4, Z), 0},
    {"pylon first brace end x", 3, 0, beam_end(4, X), 2},
    {"pylon first brace end y", 3, 0, beam_end(4, Y), -2},
    {"pylon first brace end z", 3, 0, beam_end(4, Z), 5.5f},
    {"pylon first ring bar start x", 3, 0, beam_start(5, X), 2},
    {"pylon first ring bar start y", 3, 0, beam_start(5, Y), 2},
    {"pylon first ring bar start z", 3, 0, beam_start(5, Z), 5.5f},
    {"pylon first ring bar end y", 3, 0, beam_end(5, Y), -2},
    {"pylon last brace start x", 3, 0, beam_start(35, X), -0.8f},
    {"pylon last brace start y", 3, 0, beam_start(35, Y), 0.8f},
    {"pylon last brace end x", 3, 0, beam_end(35, X), 0.8f},
    {"pylon last brace end z", 3, 0, beam_end(35, Z), 22},
    {"pylon spike tip", 3, 0, highest(0, 936, Z), 24.5f},
    // Wheels (56 vertices each, after the two boxes) lie along +y from their y.
    {"car first wheel inner side", 5, 0, lowest(48, 56, Y), 0.43f},
    {"car first wheel outer side", 5, 0, highest(48, 56, Y), 0.51f},
    {"car first wheel top", 5, 0, highest(48, 56, Z), 0.34f},
    {"car second wheel outer side", 5, 0, lowest(104, 56, Y), -0.51f},
    {"car second wheel cap side", 5, 0, highest(104, 56, Y), -0.43f},
    {"car last wheel rear", 5, 0, lowest(216, 56, X), -0.77f},
    {"water tower drum foot", 7, 0, lowest(96, 132, Z), 0.72f},
    {"water tower roof tip", 7, 0, highest(0, 228, Z), 1.02f},
    {"house roof box top", 6, 0, highest(0, 216, Z), 1.4f},
    {"house roof slab top, no roof box", 6, 1, highest(0, 192, Z), 1.05f},
    {"house roof slab top, no roof box", 6, 2, highest(0, 192, Z), 1.05f},
};

TEST(PropModels, DrawValuesAndPlacedParts) {
  for (const DrawRow& row : kDraws) {
    const MeshData m = prop_model(row.kind, row.variant);
    // The wanted values are written to four decimals, so they can be off by 5e-5 from rounding
    // alone; the tolerance leaves another 1e-5 for float error.
    EXPECT_NEAR(row.measure(m), row.want, 6e-5f)
        << row.what << ", kind " << int{row.kind} << " variant " << int{row.variant};
  }
}

TEST(PropModels, CarWheelCapsFaceTheirAxis) {
  // The cap fan of each wheel (last 24 of its 56 vertices) faces +y.
  const MeshData m = prop_model(5, 0);
  for (size_t wheel = 0; wheel < 4; ++wheel) {
    // A wheel is 32 side vertices and then 24 cap vertices. Wheel 0 has its cap at 80 to 103 and
    // wheel 3 at 248 to 271, the end of the 272-vertex car.
    for (size_t i = 48 + 56 * wheel + 32; i < 48 + 56 * (wheel + 1); ++i) {
      EXPECT_NEAR(m.vertices[i].normal[1], 1.0f, 1e-6f) << "wheel " << wheel;
    }
  }
}

TEST(PropModels, KindsTenToNineteenComeFromTheirOwnRecipes) {
  for (uint8_t kind = 10; kind < 20; ++kind) {
    EXPECT_TRUE(same_bits(prop_model(kind, 0), prop_model_more(kind, 0))) << int{kind};
  }
  // Kind 20 is one past the last kind with a recipe and must give an empty mesh.
  EXPECT_TRUE(prop_model(20, 0).vertices.empty());
}

}  // namespace
}  // namespace props_test
}  // namespace scene::models
