/*
 * Tests overlay_from_image and hiding_rectangles with small inputs whose results can be worked out
 * by hand. face() builds a character with three bones and one splat, picture() turns a list of
 * alphas into pixels of one colour, and box makes each pixel of a 2 x 2 picture one unit wide and
 * high. The cases cover the order of the error checks, the splats and hide boxes produced, which
 * base splats count as behind the picture, and how runs merge.
 */
#include "authoring/overlay.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <vector>

namespace overlay_test {

namespace {

using dabframe::OverlayError;
using dabframe::Part;
using dabframe::overlay::HidingRectangle;
using dabframe::overlay::hiding_rectangles;
using dabframe::overlay::overlay_from_image;
using splats::Bounds;
using splats::Character;
using splats::Influences;
using splats::Splat;
using splats::Vector;
using Kind = OverlayError::Kind;

// These must match the order of the bone list in face(), where root is 0.
constexpr uint16_t face_bone = 1, other_bone = 2;
const Bounds box{{0, 0, 0}, {1, 2, 2}};  // 2 x 2 pixels of 1 m with a 2 x 2 picture

// The default splat has radius 1 around y 1 and z 1, so its footprint runs from 0 to 2 on both
// axes and covers all four pixels of the 2 x 2 picture.
Character face(Vector at = {0.5f, 1, 1}, Influences influences = {{1, 0, 0, 0}, {face_bone, 0, 0, 0}}) {
  Character c;
  c.skeleton = splats::Skeleton::from_bones(
                   {{"root", std::nullopt, {}}, {"face", 0, {}}, {"jaw", 0, {}}})
                   .value();
  Splat s;
  s.position = at;
  s.scale = {1, 1, 1};
  s.color = {1, 1, 1, 1};
  c.splats = {s};
  c.influences = {influences};
  return c;
}

// One alpha per pixel, row by row from the top; the colour stays the same.
std::vector<uint8_t> picture(std::vector<uint8_t> alphas) {
  std::vector<uint8_t> out;
  for (const uint8_t a : alphas) out.insert(out.end(), {200, 100, 50, a});
  return out;
}

TEST(FaceOverlay, ErrorsInOrder) {
  const std::vector<uint8_t> three(3, 0);
  // No extent in y, so the pixel height is 0.
  const Bounds flat{{0, 0, 0}, {1, 0, 2}};
  struct Case {
    std::vector<uint8_t> bytes;
    std::size_t width, height;
    Bounds box;
    std::string bone;
    Kind kind;
    std::string message;
  };
  // Needs a 64-bit size_t.
  const std::size_t huge = std::size_t{1} << 62;
  // The first rows break several rules at once to pin which error wins: a missing bone comes
  // before a wrong byte count, and that before a box without area. An empty message means that
  // just the kind is compared.
  const Case cases[] = {
      {three, 2, 2, flat, "tail", Kind::MissingBone, "the base has no bone tail"},
      {three, 2, 2, flat, "face", Kind::ImageSize, "a 2×2 image needs 16 bytes of RGBA, got 3"},
      {{}, 0, 0, box, "face", Kind::NoArea, "the image or the face box has no area"},
      {picture({255, 255, 255, 255}), 2, 2, flat, "face", Kind::NoArea, ""},
      {picture({255, 255, 255, 255}), 2, 2, Bounds{{0, 0, 2}, {1, 2, 0}}, "face", Kind::NoArea, ""},
      {picture({255, 255, 255, 255}), 2, 2, Bounds{}, "face", Kind::NoArea, ""},
      // 2^62 x 1 x 4 wraps to 0 bytes: the product must not pass as "no bytes needed".
      {{}, huge, 1, box, "face", Kind::ImageSize, ""},
      {three, huge, huge, box, "face", Kind::ImageSize, ""},
  };
  for (const Case& c : cases) {
    const auto result = overlay_from_image(face(), c.bytes, c.width, c.height, c.box, c.bone);
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error().kind, c.kind) << result.error().message();
    if (!c.message.empty()) {
      EXPECT_EQ(result.error().message(), c.message);
    }
  }
  const auto overflow = overlay_from_image(face(), {}, huge, 1, box, "face");
  // When the byte count overflows, the reported need is the largest size_t.
  EXPECT_EQ(overflow.error().needed, std::numeric_limits<std::size_t>::max());
}

TEST(FaceOverlay, OpaqueBlockMakesSplatsAndOneHideBox) {
  const auto part = overlay_from_image(face(), picture({255, 255, 255, 255}), 2, 2, box, "face");
  ASSERT_TRUE(part.ok()) << part.error().message();
  EXPECT_EQ(part->name, "overlay");
  ASSERT_EQ(part->splats.size(), 4u);
  const Splat& s = part->splats[0];
  EXPECT_EQ(s.rotation, (std::array<float, 4>{0, 0, 0, 1}));
  EXPECT_FLOAT_EQ(s.position.x, 0.504f);
  EXPECT_EQ(s.position.y, 1.5f);
  EXPECT_EQ(s.position.z, 1.5f);
  EXPECT_EQ(part->splats[1].position.z, 0.5f);  // column 1 lies toward min z
  EXPECT_EQ(s.scale, (Vector{0.001f, 0.9f, 0.9f}));
  EXPECT_FLOAT_EQ(s.color[0], 200 / 255.0f);
  ASSERT_EQ(part->hide.size(), 1u);
  // Both rows have the run [0, 2), so they merge into one rectangle that spans the whole box.
  EXPECT_EQ(part->hide[0], (Bounds{{0, 0, 0}, {1, 2, 2}}));
  const auto* palette = part->skin.as_palette();
  ASSERT_TRUE(palette);
  EXPECT_EQ(palette->names, std::vector<std::string>{"face"});
  // The bone index is 0 although face_bone is 1, because it counts within the palette.
  EXPECT_EQ(palette->influences, std::vector<Influences>(4, Influences{{1, 0, 0, 0}, {0, 0, 0, 0}}));
  EXPECT_TRUE(part->bones.empty());
  EXPECT_TRUE(part->chains.empty());
}

TEST(FaceOverlay, AlphaOneMakesASplatButHidesNothing) {
  // Alpha 1 is enough for a splat, but a hide box needs 255.
  const auto part = overlay_from_image(face(), picture({1, 0, 0, 0}), 2, 2, box, "face");
  ASSERT_TRUE(part.ok());
  ASSERT_EQ(part->splats.size(), 1u);
  EXPECT_FLOAT_EQ(part->splats[0].color[3], 1 / 255.0f);
  EXPECT_TRUE(part->hide.empty());
}

TEST(FaceOverlay, AnLShapeGivesTwoBoxes) {
  // Row 0 has the run [0, 1) and row 1 the run [0, 2). Their ends differ, so the first run closes
  // and a second box starts.
  const auto part = overlay_from_image(face(), picture({255, 0, 255, 255}), 2, 2, box, "face");
  ASSERT_TRUE(part.ok());
  ASSERT_EQ(part->hide.size(), 2u);
  EXPECT_EQ(part->hide[0], (Bounds{{0, 1, 1}, {1, 2, 2}}));  // row 0, column 0
  EXPECT_EQ(part->hide[1], (Bounds{{0, 0, 0}, {1, 1, 2}}));  // row 1, both columns
}

TEST(FaceOverlay, WhichSplatsLieBehind) {
  struct Case {
    Vector at;
    Influences influences;
    bool found;
  };
  // For the splat at y -5 the distance from the top is 7, so its footprint covers rows 6 to 8,
  // past the last row 1.
  const Case cases[] = {
      {{0, 1, 1}, {{1, 0, 0, 0}, {face_bone, 0, 0, 0}}, true},        // at min x
      {{1, 1, 1}, {{1, 0, 0, 0}, {face_bone, 0, 0, 0}}, false},       // at max x
      {{0.5f, 1, 1}, {{0.5f, 0.5f, 0, 0}, {face_bone, other_bone, 0, 0}}, false},  // later slot wins
      {{0.5f, 1, 1}, {{0.5f, 0.5f, 0, 0}, {other_bone, face_bone, 0, 0}}, true},
      {{0.5f, 1, 1}, {{0, -1, 0, 0}, {face_bone, face_bone, 0, 0}}, false},  // no positive weight
      {{0.5f, -5, 1}, {{1, 0, 0, 0}, {face_bone, 0, 0, 0}}, false},   // footprint below the picture
      {{0.5f, 1, -5}, {{1, 0, 0, 0}, {face_bone, 0, 0, 0}}, false},   // and right of it
  };
  for (const Case& c : cases) {
    // The visible pixels are two opposite corners, and the faint one with alpha 9 counts as
    // visible too.
    const auto part = overlay_from_image(face(c.at, c.influences), picture({255, 0, 0, 9}), 2, 2, box, "face");
    EXPECT_EQ(part.ok(), c.found) << c.at.x << " " << c.at.y << " " << c.at.z;
    if (!part.ok()) {
      EXPECT_EQ(part.error().message(), "no splat of face lies behind a visible pixel");
    }
  }
  // The splat at max x is not behind the picture, yet the call succeeds because no pixel is
  // visible.
  const auto clear = overlay_from_image(face({1, 1, 1}), picture({0, 0, 0, 0}), 2, 2, box, "face");
  ASSERT_TRUE(clear.ok());
  EXPECT_TRUE(clear->splats.empty());
  EXPECT_TRUE(clear->hide.empty());
}

TEST(FaceOverlay, HidingRectanglesMergeEqualRuns) {
  // Rows: ##.#  ##.#  .#.#
  const std::vector<bool> mask{true, true, false, true, true, true, false, true, false, true, false, true};
  // Rectangles appear in the order in which they close: [0, 2) ends at row 2, where [1, 2) begins,
  // while [3, 4) runs on to the bottom.
  const std::vector<HidingRectangle> want{{0, 2, 0, 2}, {1, 2, 2, 3}, {3, 4, 0, 3}};
  EXPECT_EQ(hiding_rectangles(mask, 4, 3), want);
}

}  // namespace

}  // namespace overlay_test
