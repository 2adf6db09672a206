/*
 * Tests the wing builder on small images painted in memory, so that the expected numbers can be
 * worked out by hand. Several cases start from stroke and placement, change a few options and
 * inspect the resulting part; ink, rays and polar are also called directly. stroke and placement
 * belong together: 16 inked columns over a span of 1.6 metres make 0.1 metres a pixel, and the
 * positions and sizes asserted later rest on that.
 */
#include "authoring/wing.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "splats/pose.h"

namespace wing_test {

namespace {

using dabframe::WingError;
using dabframe::WingPlacement;
using dabframe::wing_from_image;
using splats::Vector;
namespace wing = dabframe::wing;
using Kind = WingError::Kind;

struct Paper {
  std::size_t width, height;
  std::vector<uint8_t> rgba;
  Paper(std::size_t w, std::size_t h) : width(w), height(h), rgba(w * h * 4, 255) {}
  // Columns x0 to x1 and rows y0 to y1, with x1 and y1 excluded; later calls overwrite earlier
  // ones.
  void ink(std::size_t x0, std::size_t y0, std::size_t x1, std::size_t y1, std::array<uint8_t, 4> c = {255, 0, 0, 255}) {
    for (std::size_t y = y0; y < y1; ++y) {
      for (std::size_t x = x0; x < x1; ++x) std::copy(c.begin(), c.end(), rgba.begin() + (y * width + x) * 4);
    }
  }
};

// A red stroke along rows 8 and 9 from the root at (0, 9) outward: blocks with centre y 9.
Paper stroke() {
  Paper p(16, 16);
  p.ink(0, 8, 16, 10);
  return p;
}

WingPlacement placement() { return WingPlacement({0, 0, 16, 16}, {0, 9}, {0.1f, 1.4f, 0.15f}, 1.6f); }

// Black falls to the dark grey rule and pure green to the green one, while white already has k 0.
// Half-transparent red keeps its full colour and loses only weight.
TEST(Wing, Ink) {
  struct Case {
    std::array<uint8_t, 4> pixel;
    float weight;
    std::array<float, 3> color;
  };
  const Case cases[] = {
      {{255, 0, 0, 255}, 1, {1, 0, 0}},
      {{0, 0, 0, 255}, 0, {}},
      {{0, 255, 0, 255}, 0, {}},
      {{255, 255, 255, 255}, 0, {}},
      {{230, 230, 230, 255}, 0.4f, {0.755f, 0.755f, 0.755f}},
      {{255, 0, 0, 128}, 128 / 255.0f, {1, 0, 0}},
  };
  for (const Case& c : cases) {
    const auto [color, weight] = wing::ink(c.pixel);
    EXPECT_NEAR(weight, c.weight, 0.005f) << int(c.pixel[0]) << " " << int(c.pixel[1]);
    if (c.weight > 0) {
      for (std::size_t ch = 0; ch < 3; ++ch) EXPECT_NEAR(color[ch], c.color[ch], 0.005f);
    }
  }
}

// A case may break several rules at once to pin the order of the checks: the first has a wrong
// size, a region outside the image and a span of 0, and must report the size. An empty message
// leaves the text unchecked.
TEST(Wing, ErrorsInOrder) {
  const Paper p = stroke();
  const Paper blank(16, 16);
  // With a 64-bit size_t, 2^62 pixels times 4 bytes wraps to 0, the size of the empty buffer, so a
  // plain product would let this image through.
  const std::size_t huge = std::size_t{1} << 62;
  struct Case {
    const std::vector<uint8_t>* rgba;
    std::size_t width, height;
    std::array<std::size_t, 4> region;
    float span;
    Kind kind;
    std::string message;
  };
  const std::vector<uint8_t> none;
  const Case cases[] = {
      {&p.rgba, 16, 15, {20, 0, 30, 16}, 0, Kind::ImageSize, "a 16×15 image needs 960 bytes of RGBA, got 1024"},
      {&none, huge, 1, {0, 0, 1, 1}, 1, Kind::ImageSize, ""},
      {&none, huge, huge, {0, 0, 1, 1}, 1, Kind::ImageSize, ""},
      {&p.rgba, 16, 16, {16, 0, 30, 16}, 0, Kind::Region, "the region lies outside the image or has no area"},
      {&p.rgba, 16, 16, {0, 5, 16, 5}, 0, Kind::Region, ""},
      {&p.rgba, 16, 16, {0, 0, 16, 16}, 0, Kind::Span, "the span must be a positive number of metres"},
      {&p.rgba, 16, 16, {0, 0, 16, 16}, std::nanf(""), Kind::Span, ""},
      {&blank.rgba, 16, 16, {0, 0, 99, 99}, 1, Kind::NoFeathers, "the region holds no feathers"},
  };
  for (const Case& c : cases) {
    WingPlacement w = placement();
    w.region = c.region;
    w.span = c.span;
    const auto result = wing_from_image(*c.rgba, c.width, c.height, w);
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error().kind, c.kind) << result.error().message();
    if (!c.message.empty()) {
      EXPECT_EQ(result.error().message(), c.message);
    }
  }
}

// The block centres lie level with the root, so the angles are all 0, the sectors have no width
// and each of the three rays takes all blocks, with the same length of 15 pixels.
TEST(Wing, OneAngleGivesIdenticalChainsWithNames) {
  WingPlacement w = placement();
  w.feathers = 3;
  const auto part = wing_from_image(stroke().rgba, 16, 16, w);
  ASSERT_TRUE(part.ok()) << part.error().message();
  EXPECT_EQ(part->name, "wings");
  ASSERT_EQ(part->bones.size(), 2u);
  EXPECT_EQ(part->bones[0].name, "wing_root_l");
  EXPECT_EQ(part->bones[1].name, "wing_root_r");
  EXPECT_EQ(part->bones[0].parent, "spine_05");
  EXPECT_EQ(part->bones[0].pose.translation, (Vector{0.1f, 1.4f, 0.15f}));
  EXPECT_EQ(part->bones[1].pose.translation, (Vector{0.1f, 1.4f, -0.15f}));
  EXPECT_EQ(part->bones[1].pose.rotor, splats::Rotor::identity());
  std::vector<std::string> names;
  for (const auto& c : part->chains) names.push_back(c.name);
  EXPECT_EQ(names, (std::vector<std::string>{"wing_l_1", "wing_l_2", "wing_l_3", "wing_r_1", "wing_r_2", "wing_r_3"}));
  EXPECT_EQ(part->chains[3].parent, "wing_root_r");
  EXPECT_EQ(part->chains[0].points, part->chains[2].points);
  EXPECT_EQ(part->chains[0].springs.stiffness, 400);
  EXPECT_EQ(part->chains[0].springs.gravity, (Vector{0, -2, 0}));
  // Eight blocks, 15 pixels to the last centre at 0.1 m a pixel: four points 0.5 m apart.
  const auto& l = part->chains[0].points;
  ASSERT_EQ(l.size(), 4u);
  EXPECT_EQ(l[0], part->bones[0].pose.translation);
  EXPECT_NEAR(l[3].z, 0.15f + 1.5f, 1e-5f);
  EXPECT_NEAR(l[3].x, 0.1f - 0.3f * 1.5f * 1.5f, 1e-5f);
  EXPECT_NEAR(part->chains[3].points[3].z, -(0.15f + 1.5f), 1e-5f);
  const auto* skin = part->skin.as_chains();
  ASSERT_TRUE(skin);
  EXPECT_EQ(skin->root_blend, 0.5f);
  EXPECT_EQ(skin->reach, 1.0f);
  EXPECT_TRUE(part->hide.empty());

  ASSERT_EQ(part->splats.size(), 16u);
  const auto& first = part->splats[0];
  // The disc's thin axis follows the surface normal, which bends toward +z outward.
  const auto& q = first.rotation;
  EXPECT_NEAR(q[0] * q[0] + q[1] * q[1] + q[2] * q[2] + q[3] * q[3], 1, 1e-6f);
  EXPECT_GE(q[3], 0);
  // Undoes the order and signs in which splat_of stored the rotor.
  const Vector n = splats::math::rotate(splats::Rotor{q[3], -q[2], q[1], -q[0]}, {1, 0, 0});
  // The first centre is one pixel out, 0.1 m, so the slope is 2 * 0.3 * 0.1 = 0.06.
  EXPECT_NEAR(n.x, 1 / std::sqrt(1 + 0.06f * 0.06f), 1e-5f);
  EXPECT_NEAR(n.z, 0.06f / std::sqrt(1 + 0.06f * 0.06f), 1e-5f);
  EXPECT_NEAR(first.scale.y, 0.1f * 2 * 0.85f, 1e-6f);
  EXPECT_EQ(first.scale.x, 0.001f);
  EXPECT_NEAR(first.color[0], 1, 1e-6f);
  EXPECT_EQ(first.color[3], 1.0f);
  // The l splats all precede the r ones, so index 8 is the first block again on the other side.
  EXPECT_EQ(part->splats[8].position.z, -first.position.z);
}

// A row runs 15 pixels outward and a column reaches 6 down at one pixel out, so the fan spans 0 to
// atan2(6, 1), about 1.41. One ray takes the middle angle and the farthest block; with two, the
// second sector starts at about 0.70 and holds only the column, whose end is 6.08 away.
TEST(Wing, RaysFanOut) {
  std::vector<wing::Block> blocks;
  for (float x = 1; x < 16; x += 2) blocks.push_back({x, 9, {1, 0, 0}, 1});
  for (float y = 11; y < 16; y += 2) blocks.push_back({1, y, {1, 0, 0}, 1});
  blocks.push_back({15, 15, {1, 0, 0}, 0.4f});  // too faint to steer
  const auto one = wing::rays(blocks, {0, 9}, 1, 1);
  ASSERT_EQ(one.size(), 1u);
  EXPECT_FLOAT_EQ(one[0].angle, std::atan2(6.0f, 1.0f) / 2);
  EXPECT_FLOAT_EQ(one[0].length, 15);
  const auto two = wing::rays(blocks, {0, 9}, 1, 2);
  ASSERT_EQ(two.size(), 2u);
  EXPECT_FLOAT_EQ(two[1].length, std::hypot(1.0f, 6.0f));
  EXPECT_TRUE(wing::rays({{15, 15, {}, 0.49f}}, {0, 9}, 1, 3).empty());
  // Mirroring turns the offset (-3, 4) into (3, 4), a 3-4-5 triangle.
  const auto [angle, radius] = wing::polar({-3, 13}, {0, 9}, -1);
  EXPECT_FLOAT_EQ(radius, 5);
  EXPECT_FLOAT_EQ(angle, std::atan2(4.0f, 3.0f));
}

// Too small counts are raised, not refused: block size 0 becomes 1, so the 16 by 2 stroke yields
// 32 blocks, and one point per chain becomes two.
TEST(Wing, PlacementOptions) {
  WingPlacement w = placement();
  w.points_per_chain = 1;
  w.block_size = 0;
  w.feathers = 1;
  const auto part = wing_from_image(stroke().rgba, 16, 16, w);
  ASSERT_TRUE(part.ok());
  EXPECT_EQ(part->splats.size(), 2u * 32u);  // one-pixel blocks
  ASSERT_EQ(part->chains.size(), 2u);
  EXPECT_EQ(part->chains[0].points.size(), 2u);

  // Drawn to the left of a root at the right edge.
  Paper left(16, 16);
  left.ink(0, 8, 8, 10);
  // Mirrored, the centres 1 to 7 lie 15 to 9 pixels outward from x 16, so the first four splats,
  // the l side, land beyond the anchor's z.
  WingPlacement m = WingPlacement({0, 0, 16, 16}, {16, 9}, {0, 0, 0.1f}, 1);
  m.mirrored = true;
  const auto mirrored = wing_from_image(left.rgba, 16, 16, m);
  ASSERT_TRUE(mirrored.ok());
  for (std::size_t i = 0; i < 4; ++i) EXPECT_GT(mirrored->splats[i].position.z, 0.1f);

  WingPlacement dot = placement();
  // One corner is not an empty outline, so it is applied, and it contains no centre.
  dot.outline = {{5, 9}};
  EXPECT_EQ(wing_from_image(stroke().rgba, 16, 16, dot).error().kind, Kind::NoFeathers);
  WingPlacement square = placement();
  square.outline = {{0, 0}, {6, 0}, {6, 16}, {0, 16}};
  EXPECT_EQ(wing_from_image(stroke().rgba, 16, 16, square)->splats.size(), 2u * 3u);
}

// Two thresholds: a block under 0.08 is dropped, while one from there to just under 0.5 becomes a
// splat but steers no ray, which leaves root bones without chains.
TEST(Wing, FaintBlocksAreDroppedOrMakeNoChains) {
  Paper p(16, 16);
  p.ink(4, 4, 5, 5, {255, 0, 0, 40});  // coverage 40 / 255 / 4, below 0.08
  EXPECT_EQ(wing_from_image(p.rgba, 16, 16, placement()).error().kind, Kind::NoFeathers);
  p.ink(8, 8, 10, 9);  // coverage 0.5 minus a little: kept, no rays
  // Two of the block's four pixels now weigh 1 and 250 / 255, which averages to 0.495.
  p.ink(8, 8, 9, 9, {255, 0, 0, 250});
  const auto part = wing_from_image(p.rgba, 16, 16, placement());
  ASSERT_TRUE(part.ok());
  EXPECT_EQ(part->splats.size(), 2u);
  EXPECT_EQ(part->bones.size(), 2u);
  EXPECT_TRUE(part->chains.empty());
}

}  // namespace

}  // namespace wing_test
