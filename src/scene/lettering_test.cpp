/*
 * Checks the lettering from single strokes up to whole signs. The font tests count and compare
 * strokes, the text tests compare quad corners with positions worked out by hand, and the sign
 * tests measure the extents of legs, board and ink. The placement tests then cover terrain height,
 * yaw, order of signs and piece ends, and the last test builds the signposts of a full world. Many
 * of them slice the mesh by vertex number, so they depend on sign() emitting the legs first, then
 * the board, then the letters.
 */
#include "scene/lettering.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <numbers>
#include <string>
#include <vector>

#include "world/signposts.h"
#include "world/test_world.h"

namespace scene::lettering {
namespace lettering_test {
namespace {

using mesh::MeshData;
using mesh::Vec3;
using world::SignLine;
using world::Signpost;

constexpr float kTol = 1e-5f;
// The slices used below follow from this: vertices 0 to 23 are the leg at -y, 24 to 47 the leg at
// +y, 48 to 71 the board, and the ink starts at 72.
constexpr std::size_t kSignVertices = 3 * 24;  // two legs and the board

// Starts inside out so that the first vertex sets both ends. An empty slice keeps the infinities
// and fails a comparison with a finite value.
struct Range {
  float lo = INFINITY, hi = -INFINITY;
};

// The extent of one coordinate over vertices [from, to).
Range extent(const MeshData& m, std::size_t from, std::size_t to, int axis) {
  Range r;
  // There is no bounds check, so callers must keep `to` within the vertex count.
  for (std::size_t v = from; v < to; ++v) {
    r.lo = std::min(r.lo, m.vertices[v].position[axis]);
    r.hi = std::max(r.hi, m.vertices[v].position[axis]);
  }
  return r;
}

void expect_near(const Vec3& got, const Vec3& want, const std::string& what) {
  for (int a = 0; a < 3; ++a) EXPECT_NEAR(got[a], want[a], kTol) << what << " axis " << a;
}

// A default-built World has its ground at height 0 here, so with yaw 0 the mesh coordinates are
// those of the sign's own frame.
Signpost at_origin(std::vector<SignLine> lines, float yaw = 0) {
  return Signpost{std::move(lines), {0, 0, 0}, yaw};
}

// 42 is 26 letters, 10 digits and the six signs ' - . < > ^. Adding or changing a glyph means
// updating both totals.
TEST(LetterFont, FortyTwoGlyphsOf148Strokes) {
  EXPECT_EQ(std::popcount(presence_mask()), 42);
  // No bit may be set past the last slot.
  EXPECT_EQ(presence_mask() >> kSlotCount, 0u);
  std::size_t glyphs = 0, strokes = 0;
  // Runs past both ends of the table, so the range check in glyph() is covered as well as the
  // mask.
  for (char32_t c = 0; c < 200; ++c) {
    // The range tests come first because c - 39 is unsigned and would wrap for smaller codes,
    // giving an invalid shift.
    const bool present = c >= 39 && c <= 94 && ((presence_mask() >> (c - 39)) & 1u);
    EXPECT_EQ(!glyph(c).empty(), present) << static_cast<uint32_t>(c);
    glyphs += glyph(c).empty() ? 0 : 1;
    strokes += glyph(c).size();
  }
  EXPECT_EQ(glyphs, 42u);
  EXPECT_EQ(strokes, 148u);
}

TEST(LetterFont, StrokeCounts) {
  // '&' is 38 and '_' is 95, the codes just outside either end of the table. '(' and '?' lie
  // inside it, so they are turned down by the mask instead.
  const struct {
    char32_t c;
    std::size_t strokes;
  } cases[] = {
      {'A', 5}, {'B', 8}, {'D', 6}, {'0', 4}, {'1', 3}, {'\'', 1}, {'.', 1}, {'-', 1},
      {'<', 2}, {'>', 2}, {'^', 3}, {'Z', 3},
      // No glyph: space, unlisted punctuation, lower case, outside codes 39 to 94.
      {' ', 0}, {'(', 0}, {'?', 0}, {'a', 0}, {'z', 0}, {'&', 0}, {'_', 0}, {U'\u00e9', 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(glyph(c.c).size(), c.strokes) << static_cast<uint32_t>(c.c);
  }
}

// Exact comparison is right here: the coordinates come straight from the table with no arithmetic.
// The index counts from 0, so 'B' with 3 is its fourth stroke.
TEST(LetterFont, StrokesInTableOrder) {
  const struct {
    char32_t c;
    std::size_t index;
    Stroke s;
  } cases[] = {
      {'1', 1, {1, 4, 0.2f, 3.2f}},
      {'B', 3, {2, 3.4f, 1.4f, 2}},
      {'Q', 4, {1.2f, 1, 2.2f, -0.4f}},
      {'R', 4, {0.8f, 2, 2, 0}},
      {'^', 0, {0, 2.4f, 1, 4}},
      {'7', 1, {2, 4, 0.8f, 0}},
  };
  for (const auto& c : cases) {
    // The reference outlives the temporary span, since it refers to the font's static array.
    const Stroke& s = glyph(c.c)[c.index];
    EXPECT_EQ(s.x0, c.s.x0);
    EXPECT_EQ(s.y0, c.s.y0);
    EXPECT_EQ(s.x1, c.s.x1);
    EXPECT_EQ(s.y1, c.s.y1);
  }
}

TEST(LetterText, EveryStrokeIsOneQuadFacingFront) {
  const MeshData m = text("AB", 0, 0);
  // A has 5 strokes and B has 8, which makes 13 quads of 4 vertices and 6 indices.
  ASSERT_EQ(m.vertices.size(), 4u * 13);
  ASSERT_EQ(m.indices.size(), 6u * 13);
  // The last index of the thirteenth quad must name that quad's own fourth vertex, 51; this shows
  // that indices are shifted as quads are added.
  EXPECT_EQ(m.indices[6 * 12 + 5], 4u * 12 + 3);
  for (const mesh::Vertex& v : m.vertices) {
    // The x of the ink is passed through unchanged, so it can be compared exactly.
    EXPECT_EQ(v.position[0], 0.075f);
    expect_near(v.normal, {1, 0, 0}, "normal");
    EXPECT_EQ(v.color, (mesh::Rgba{0.95f, 0.95f, 0.9f, 0}));
  }
}

// Corners are listed as start right, end right, end left, start left, looking along the stroke.
// For "-" the first is 0.054 - 0.0425 = 0.0115 across and 0.36 - 0.0425 = 0.3175 up. The
// apostrophe runs downward, so its right-hand side is the one with the smaller y.
TEST(LetterText, StrokeQuadCorners) {
  // The strokes are 0.085 wide and overrun both ends by 0.0425.
  const struct {
    const char* text;
    float left, baseline;
    Vec3 corners[4];
  } cases[] = {
      // (0.3,2)-(1.7,2): A = (0.054, 0.36), B = (0.306, 0.36).
      {"-", 0, 0, {{0.075f, 0.0115f, 0.3175f}, {0.075f, 0.3485f, 0.3175f},
                   {0.075f, 0.3485f, 0.4025f}, {0.075f, 0.0115f, 0.4025f}}},
      // (1,4)-(1,3), downward: A = (0.18, 0.72), B = (0.18, 0.54), left is +y.
      {"'", 0, 0, {{0.075f, 0.1375f, 0.7625f}, {0.075f, 0.1375f, 0.4975f},
                   {0.075f, 0.2225f, 0.4975f}, {0.075f, 0.2225f, 0.7625f}}},
      // (1,4)-(1,3) shifted to the second cell and up to a baseline of 2.
      {" '", 1, 2, {{0.075f, 1.6875f, 2.7625f}, {0.075f, 1.6875f, 2.4975f},
                    {0.075f, 1.7725f, 2.4975f}, {0.075f, 1.7725f, 2.7625f}}},
  };
  for (const auto& c : cases) {
    // In the last case the space takes one cell, so the first corner is at y = 1 + 0.55 + 0.18 -
    // 0.0425 = 1.6875.
    const MeshData m = text(c.text, c.left, c.baseline);
    // Stops the test before the loop below can read corners that don't exist.
    ASSERT_EQ(m.vertices.size(), 4u) << c.text;
    for (int k = 0; k < 4; ++k) {
      expect_near(m.vertices[k].position, c.corners[k], std::string(c.text) + " corner " + std::to_string(k));
    }
  }
}

// The accented letter is two bytes but must advance one cell, which puts the A at -2 + 0.55 =
// -1.45. An advance per byte would put it at -0.9.
TEST(LetterText, CharactersWithoutGlyphOnlyAdvance) {
  const struct {
    const char* prefix;
    std::size_t chars;
  } cases[] = {
      {"", 0}, {" ", 1}, {"(", 1}, {"?", 1}, {"a", 1}, {"\u00e9", 1}, {"a b", 3}, {"(?)", 3},
  };
  for (const auto& c : cases) {
    const MeshData m = text(std::string(c.prefix) + "A", -2, 1);
    // Five quads are those of A alone, so the prefix has drawn nothing.
    ASSERT_EQ(m.vertices.size(), 4u * 5) << c.prefix;
    // A's first stroke (0,0)-(0,3) starts its quad 0.0425 right of and below its cell corner.
    const float cell = -2 + 0.55f * static_cast<float>(c.chars);
    expect_near(m.vertices[0].position, {0.075f, cell + 0.0425f, 1 - 0.0425f}, c.prefix);
  }
}

// text() doesn't change case, so lower case draws nothing here; sign text comes out in capitals
// because line_text() has already made it so.
TEST(LetterText, NothingToDraw) {
  for (const char* t : {"", " ", "lower case", "(?)", "\u00e9\u00e9"}) {
    const MeshData m = text(t, 0, 0);
    EXPECT_TRUE(m.vertices.empty()) << t;
    EXPECT_TRUE(m.indices.empty()) << t;
  }
}

TEST(SignBoard, OneLineSign) {
  const world::World flat;
  // "< OASIS  4.5 KM": 15 characters, a board 9.25 m wide.
  const Signpost s = at_origin({SignLine{"Oasis", 4500, 0}});
  ASSERT_EQ(world::scenery::signposts::line_text(s.lines[0]), "< OASIS  4.5 KM");
  const MeshData m = signposts(std::span(&s, 1), flat);
  // Makes sure there is ink after vertex 72 before its extent is taken.
  ASSERT_GT(m.vertices.size(), kSignVertices);

  // The expected top is 3.2 + 0.9 + 1 = 5.1 for one line, and the sides are half of 9.25.
  const Range board_z = extent(m, 48, 72, 2), board_y = extent(m, 48, 72, 1), board_x = extent(m, 48, 72, 0);
  EXPECT_NEAR(board_z.lo, 3.2f, kTol);
  EXPECT_NEAR(board_z.hi, 5.1f, kTol);
  EXPECT_NEAR(board_y.lo, -4.625f, kTol);
  EXPECT_NEAR(board_y.hi, 4.625f, kTol);
  EXPECT_NEAR(board_x.hi, 0.06f, kTol);

  // Legs 0.14 thick at y = -/+ 4.225, from the ground to 0.1 below the board's top.
  for (const auto& [from, y] : {std::pair{0, -4.225f}, std::pair{24, 4.225f}}) {
    const Range ly = extent(m, from, from + 24, 1), lz = extent(m, from, from + 24, 2);
    EXPECT_NEAR(ly.lo, y - 0.07f, kTol);
    EXPECT_NEAR(ly.hi, y + 0.07f, kTol);
    EXPECT_NEAR(lz.lo, 0.0f, kTol);
    EXPECT_NEAR(lz.hi, 5.0f, kTol);
  }

  // Baseline 3.79; the arrow's diagonal corners overrun it by 0.0425 * sqrt(2) below and
  // the glyph top by as much above.
  const Range ink_z = extent(m, kSignVertices, m.vertices.size(), 2);
  EXPECT_NEAR(ink_z.lo, 3.79f - 0.0425f * std::numbers::sqrt2_v<float>, kTol);
  EXPECT_NEAR(ink_z.hi, 3.79f + 0.72f + 0.0425f * std::numbers::sqrt2_v<float>, kTol);
  // The text starts 0.5 m inside the board's left edge (the "<" reaches its cell's left side).
  const Range ink_y = extent(m, kSignVertices, m.vertices.size(), 1);
  // The tip of "<" at grid (0, 2) is the end of a 45 degree stroke. Its overrun and its half width
  // add up sideways there, so one corner reaches about 0.0601 m past the cell edge, to -4.1851.
  EXPECT_NEAR(ink_y.lo, -4.125f - 0.0425f * std::numbers::sqrt2_v<float>, 1e-4f);
}

TEST(SignBoard, BaselineLiftIsHalfTheLineGap) {
  const world::World flat;
  const Signpost s = at_origin({SignLine{"L", 0, 1}});  // "^ L  0.0 KM"
  const MeshData m = signposts(std::span(&s, 1), flat);
  // Computed with the same float steps as kBaselineLift: 0.9f - 0.72f isn't exactly 0.18, so the
  // result falls just under 0.09.
  const float lift = (0.9f - 0.72f) * 0.5f;
  EXPECT_NEAR(lift, 0.08999997f, 1e-8f);
  EXPECT_LT(lift, 0.09f);
  // The last stroke is M's (2,4)-(2,0): its quad's corner A - e - p lies at A + 0.0425 up.
  const float baseline = 1.9f + 3.2f - 0.5f - 0.9f + lift;
  // Each quad adds four vertices, so size() - 4 is the first corner of the last one.
  EXPECT_FLOAT_EQ(m.vertices[m.vertices.size() - 4].position[2], baseline + 0.72f + 0.0425f);
}

TEST(SignBoard, BoardAndLinesByLineCount) {
  const world::World flat;
  const std::vector<SignLine> all = {
      {"Vey", 12000, 0}, {"Last Pump", 800, 1}, {"Ashford Quarry", 25500, 2}, {"Ilo", 3000, 1}};
  // Takes the first n lines, from none to all four, so the widest line and with it the board width
  // can change between rounds.
  for (std::size_t n = 0; n <= all.size(); ++n) {
    const std::vector<SignLine> lines(all.begin(), all.begin() + n);
    const Signpost s = at_origin(lines);
    const MeshData m = signposts(std::span(&s, 1), flat);
    const float height = static_cast<float>(n) * 0.9f + 1;
    const float hw = world::scenery::signposts::board_width(lines) / 2;
    const Range bz = extent(m, 48, 72, 2), by = extent(m, 48, 72, 1);
    EXPECT_NEAR(bz.lo, 3.2f, kTol) << n;
    EXPECT_NEAR(bz.hi, 3.2f + height, kTol) << n;
    EXPECT_NEAR(by.hi, hw, kTol) << n;
    const float leg = std::max(hw - 0.4f, 0.3f);
    EXPECT_NEAR(extent(m, 24, 48, 1).lo, leg - 0.07f, kTol) << n;
    // The leg top is the board's top, height + 3.2, less 0.1.
    EXPECT_NEAR(extent(m, 24, 48, 2).hi, height + 3.1f, kTol) << n;

    // Line by line from the top, 0.9 m apart, the last one on the baseline 3.79.
    std::size_t at = kSignVertices;
    for (std::size_t k = 0; k < n; ++k) {
      // With four lines the first baseline is 3.79 + 3 * 0.9 = 6.49.
      const float baseline = 3.79f + 0.9f * static_cast<float>(n - 1 - k);
      // Uses text() itself as the reference: only the placing of lines is under test here, while
      // glyph shapes and corners have their own tests above.
      const MeshData want = text(world::scenery::signposts::line_text(lines[k]), 0.5f - hw, baseline);
      ASSERT_LE(at + want.vertices.size(), m.vertices.size());
      for (std::size_t v = 0; v < want.vertices.size(); ++v) {
        expect_near(m.vertices[at + v].position, want.vertices[v].position,
                    "lines " + std::to_string(n) + " line " + std::to_string(k));
      }
      at += want.vertices.size();
    }
    // After the last line nothing may be left over in the mesh.
    EXPECT_EQ(at, m.vertices.size()) << n;
    EXPECT_EQ(m.indices.size(), m.vertices.size() / 4 * 6) << n;
  }
}

// The narrowest case: a board 1 m wide and 1 m high. The legs would stand at 0.5 - 0.4 = 0.1 but
// are held at 0.3, so their outer faces are at 0.37.
TEST(SignBoard, NoLinesGivesBareBoard) {
  const world::World flat;
  const Signpost s = at_origin({});
  const MeshData m = signposts(std::span(&s, 1), flat);
  ASSERT_EQ(m.vertices.size(), kSignVertices);
  EXPECT_NEAR(extent(m, 48, 72, 2).lo, 3.2f, kTol);
  EXPECT_NEAR(extent(m, 48, 72, 2).hi, 4.2f, kTol);
  EXPECT_NEAR(extent(m, 48, 72, 1).hi, 0.5f, kTol);
  EXPECT_NEAR(extent(m, 0, 24, 1).lo, -0.37f, kTol);
  EXPECT_NEAR(extent(m, 24, 48, 1).hi, 0.37f, kTol);
}

TEST(SignPlacement, StandsOnTheTerrainTurnedByItsYaw) {
  world::World dunes;
  dunes.dunes.push_back({100, 200, 30, 20, 4, 0});
  dunes.reindex();
  // The expected heights below add 4 to the local z, so the test stops if the ground isn't at that
  // height.
  ASSERT_FLOAT_EQ(dunes.height_at({100, 200, 0}), 4.0f);

  const world::World flat;
  const std::vector<SignLine> lines = {{"Oasis", 4500, 2}};
  const Signpost local = at_origin(lines);
  const MeshData base = signposts(std::span(&local, 1), flat);

  const float yaw = std::numbers::pi_v<float> / 2;
  // The position has z = 0 although the ground is at 4, which shows that the height comes from the
  // terrain.
  const Signpost placed{lines, {100, 200, 0}, yaw};
  const MeshData m = signposts(std::span(&placed, 1), dunes);
  ASSERT_EQ(m.vertices.size(), base.vertices.size());
  // Placing a sign moves vertices only; the triangles must stay as they were.
  ASSERT_EQ(m.indices, base.indices);
  for (std::size_t v = 0; v < m.vertices.size(); ++v) {
    const Vec3 p = base.vertices[v].position;
    // A quarter turn takes local +x to +y and +y to -x.
    const Vec3 want{100 - p[1], 200 + p[0], 4 + p[2]};
    // Looser than kTol because floats near 200 are about 1.5e-5 apart, more than kTol itself.
    for (int a = 0; a < 3; ++a) EXPECT_NEAR(m.vertices[v].position[a], want[a], 1e-4f) << v;
  }
  // The letters face the way the yaw turns the front.
  for (std::size_t v = kSignVertices; v < m.vertices.size(); ++v) {
    expect_near(m.vertices[v].normal, {0, 1, 0}, "ink normal");
  }
}

TEST(SignPlacement, SignsInWorldOrder) {
  const world::World flat;
  const std::vector<Signpost> signs = {
      Signpost{{{"Vey", 1000, 0}}, {0, 0, 0}, 0},
      Signpost{{}, {500, 0, 0}, 0},
  };
  const MeshData m = signposts(signs, flat);
  const MeshData first = signposts(std::span(signs.data(), 1), flat);
  ASSERT_EQ(m.vertices.size(), first.vertices.size() + kSignVertices);
  // The second sign's indices must be shifted by the vertices already in the mesh.
  EXPECT_EQ(m.indices[first.indices.size()], first.vertices.size());
  // The legs reach 0.07 m along x and the board just 0.06 m, so the legs set this limit.
  EXPECT_NEAR(extent(m, first.vertices.size(), m.vertices.size(), 0).lo, 500 - 0.07f, kTol);
}

// Each sign ends a piece; the boards are the signs' first vertices (legs and board), the
// letters left out, placed alike.
TEST(SignPlacement, PiecesEndAtEachSignAndBoardsLeaveTheLettersOut) {
  const world::World flat;
  // Two lines, none and one: the pieces differ in length, so an end recorded for the wrong sign
  // would show up.
  const std::vector<Signpost> signs = {
      Signpost{{{"Vey", 1000, 0}, {"Ost", 20, 1}}, {0, 0, 0}, 0},
      Signpost{{}, {500, 0, 0}, 1.0f},
      Signpost{{{"Kel", 80, 2}}, {-300, 40, 0}, 2.0f},
  };
  const SignpostPieces p = signpost_pieces(signs, flat);
  const MeshData fine = signposts(signs, flat);
  EXPECT_EQ(p.fine.vertices.size(), fine.vertices.size());
  EXPECT_EQ(p.fine.indices, fine.indices);
  ASSERT_EQ(p.fine_ends.size(), signs.size());
  ASSERT_EQ(p.board_ends.size(), signs.size());
  EXPECT_EQ(p.fine_ends.back(), p.fine.indices.size());
  EXPECT_EQ(p.board_ends.back(), p.boards.indices.size());
  EXPECT_EQ(p.boards.vertices.size(), signs.size() * kSignVertices);
  std::size_t fine_from = 0;
  for (std::size_t k = 0; k < signs.size(); ++k) {
    const MeshData one = signposts(std::span(&signs[k], 1), flat);
    // Ends are running totals, so a piece's length is its end minus the one before, with 0 before
    // the first.
    EXPECT_EQ(p.fine_ends[k] - (k ? p.fine_ends[k - 1] : 0), one.indices.size()) << k;
    // Without letters each sign has the same size: 72 / 4 * 6 = 108 indices.
    EXPECT_EQ(p.board_ends[k] - (k ? p.board_ends[k - 1] : 0), kSignVertices / 4 * 6) << k;
    for (std::size_t v = 0; v < kSignVertices; ++v) {
      // The boards repeat every 72 vertices, but the fine signs vary with their text, so their
      // start is carried along in fine_from.
      const auto& b = p.boards.vertices[k * kSignVertices + v].position;
      const auto& f = p.fine.vertices[fine_from + v].position;
      // Equality is exact because both versions go through the same building steps and the same
      // matrix.
      for (int a = 0; a < 3; ++a) EXPECT_EQ(b[a], f[a]) << k << " vertex " << v;
    }
    fine_from += one.vertices.size();
  }
}

TEST(SignWorld, RealSignpostsBuildTheirMesh) {
  const world::World& w = world::built_for_tests();
  // With no signposts the loops below would pass without checking anything.
  ASSERT_FALSE(w.signposts.empty());
  const MeshData m = signposts(w.signposts, w);
  ASSERT_FALSE(m.vertices.empty());

  std::size_t vertices = 0;
  for (const Signpost& s : w.signposts) {
    vertices += kSignVertices;
    for (const SignLine& line : s.lines) {
      // Counting by byte agrees with text(), which counts characters, because no byte from 0x80 up
      // has a glyph.
      for (const char ch : world::scenery::signposts::line_text(line)) {
        vertices += 4 * glyph(static_cast<unsigned char>(ch)).size();
      }
    }
  }
  EXPECT_EQ(m.vertices.size(), vertices);
  EXPECT_EQ(m.indices.size(), vertices / 4 * 6);
  for (const mesh::Vertex& v : m.vertices) {
    // One NaN or infinite coordinate is enough to stop the test here.
    ASSERT_TRUE(std::isfinite(v.position[0]) && std::isfinite(v.position[1]) && std::isfinite(v.position[2]));
  }
}

}  // namespace
}  // namespace lettering_test
}  // namespace scene::lettering
