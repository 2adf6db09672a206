/*
 * Checks the painting of a drawing onto a character, first through whole paint_from_image calls
 * and then through the kernel, mask, axis and bone helpers on their own. The characters hold one
 * to three splats, placed at positions chosen against a 4 x 4 drawing over a 4 cm box, so a pixel
 * is 1 cm and the expected values can be worked out by hand. The whole-call tests change a few
 * PaintSettings fields and compare counts and splats with the input character. The tests share
 * constants and builders but no mutable state, so their order does not matter.
 */
#include "authoring/paint.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <tuple>
#include <numeric>

namespace paint_test {

namespace {

using dabframe::BoneSelection;
using dabframe::PaintError;
using dabframe::PaintSettings;
using dabframe::RgbaImage;
using dabframe::paint_from_image;
using splats::Bounds;
using splats::Character;
using splats::Influences;
using splats::Splat;
using splats::Vector;
namespace paint = dabframe::paint;
using Kind = PaintError::Kind;

// These are positions in the list that bones() builds, where root is 0; reordering that list means
// changing them too.
constexpr uint16_t head = 1, neck = 2;
// A 4 x 4 drawing over 4 cm: pixel centres at 0.005 + 0.01 k, pixel (1, 1) at y = z = 0.025.
const Bounds box{{0, 0, 0}, {1, 0.04f, 0.04f}};

splats::Skeleton bones() {
  return splats::Skeleton::from_bones({{"root", std::nullopt, {}}, {"head", 0, {}}, {"neck", 0, {}}}).value();
}

// Chains add() calls on a temporary. The tests copy `.c` out within the same statement; a
// reference to it would dangle once the temporary Maker is gone.
struct Maker {
  Character c{{}, {}, bones()};
  // Pushes one splat and one influence together, so index i means the same splat in both lists.
  // The weight goes into slot 0 and the other slots stay at weight 0 on bone 0.
  Maker& add(Vector p, uint16_t bone = head, Vector scale = {0.001f, 0.001f, 0.001f}, float opacity = 1,
             float weight = 1) {
    Splat s;
    s.position = p;
    s.scale = scale;
    s.color = {0.5f, 0.5f, 0.5f, opacity};
    c.splats.push_back(s);
    c.influences.push_back(Influences{{weight, 0, 0, 0}, {bone, 0, 0, 0}});
    return *this;
  }
};

// One colour; opaque everywhere when `full`, else only in columns 0 and 1.
std::vector<uint8_t> drawing(uint8_t r, uint8_t g, uint8_t b, bool full = true) {
  std::vector<uint8_t> out;
  for (int row = 0; row < 4; ++row) {
    // Column 0 lies at the box's max z, so the half drawing is opaque for z from 0.02 to 0.04 and
    // transparent below that.
    for (int col = 0; col < 4; ++col) out.insert(out.end(), {r, g, b, uint8_t(full || col < 2 ? 255 : 0)});
  }
  return out;
}

TEST(Paint, BoneSelectionParse) {
  EXPECT_EQ(BoneSelection::parse("all"), BoneSelection::every());
  EXPECT_EQ(BoneSelection::parse("a,,b").names, (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(BoneSelection::parse("a, b").names, (std::vector<std::string>{"a", " b"}));
  // Commas alone leave no names but do not turn into "all": the result selects no bone.
  EXPECT_EQ(BoneSelection::parse(",,,"), BoneSelection{});
  EXPECT_EQ(BoneSelection::parse(""), BoneSelection{});
  EXPECT_FALSE(BoneSelection::parse("All").all);

  const auto both = BoneSelection::parse("head,,neck").resolve(bones());
  ASSERT_TRUE(both.ok());
  // The first star opens the result, the second the optional list inside it.
  EXPECT_EQ(**both, (std::vector<uint16_t>{head, neck}));
  const auto blank = BoneSelection::parse("head, neck").resolve(bones());
  ASSERT_FALSE(blank.ok());
  EXPECT_EQ(blank.error().message(), "the base has no bone  neck");
  // Success with an empty optional: no list means no restriction by bone, unlike a list with no
  // entries.
  EXPECT_FALSE(*BoneSelection::every().resolve(bones()));
}

TEST(Paint, ErrorsInOrder) {
  const Character c = Maker{}.add({0.5f, 0.025f, 0.025f}).c;
  const std::vector<uint8_t> ink = drawing(255, 0, 0);
  const std::vector<uint8_t> clear(64, 0);
  // With a 64-bit size_t, 4 x 2^62 bytes wraps to 0, which would equal the empty buffer's size.
  // The case using it expects ImageSize, so the size check has to notice the overflow.
  const std::size_t huge = std::size_t{1} << 62;
  struct Case {
    std::string bones;
    std::size_t densify;
    RgbaImage image;
    Bounds region;
    float feather;
    Kind kind;
    std::string message;
  };
  // Several rows carry more than one fault, and the expected kind is the one reported first. The
  // first row has an unknown bone, densify 0, a 3 x 3 image without bytes and a default box, yet
  // must give MissingBone; the next rows remove one fault at a time.
  const Case cases[] = {
      {"jaw", 0, {{}, 3, 3}, Bounds{}, 0, Kind::MissingBone, "the base has no bone jaw"},
      {"head", 0, {{}, 3, 3}, Bounds{}, 0, Kind::ZeroDensify, "densify must be at least 1"},
      {"head", 65, {{}, 3, 3}, Bounds{}, 0, Kind::DensifyTooLarge, "densify must be at most 64, got 65"},
      {"head", 64, {ink, 3, 3}, Bounds{}, 0, Kind::ImageSize, "a 3×3 image needs 36 bytes of RGBA, got 64"},
      {"head", 1, {{}, huge, 1}, box, 0, Kind::ImageSize, ""},
      {"head", 1, {ink, 4, 4}, Bounds{}, 0, Kind::NoArea, "the image or the face box has no area"},
      {"head", 1, {{}, 0, 4}, box, 0, Kind::NoArea, ""},
      {"head", 1, {ink, 4, 4}, box, 10.25f, Kind::BlurTooWide, ""},
      {"head", 1, {ink, 4, 4}, box, std::numeric_limits<float>::infinity(), Kind::BlurTooWide, ""},
      {"neck", 1, {ink, 4, 4}, box, 0, Kind::NothingSelected, "no splat of neck lies in the box"},
      {",,", 1, {ink, 4, 4}, box, 0, Kind::NothingSelected, "no splat of  lies in the box"},
      {"head", 1, {clear, 4, 4}, box, 0, Kind::NothingPainted, "the drawing covers no splat of the surface layer"},
  };
  for (const Case& k : cases) {
    PaintSettings s;
    s.bones = BoneSelection::parse(k.bones);
    s.densify = k.densify;
    s.feather = k.feather;
    const auto result = paint_from_image(c, k.image, k.region, s);
    ASSERT_FALSE(result.ok()) << k.message;
    EXPECT_EQ(result.error().kind, k.kind) << result.error().message();
    // An empty message in the table means only the kind is checked.
    if (!k.message.empty()) {
      EXPECT_EQ(result.error().message(), k.message);
    }
  }
  PaintSettings wide;
  wide.feather = 10.25f;
  const std::string text = paint_from_image(c, {ink, 4, 4}, box, wide).error().message();
  // 3 x 10.25 / 0.01 is about 3075 pixels. Only the leading digits are compared because float
  // rounding before the ceiling can move the last one.
  EXPECT_EQ(text.rfind("the blur reaches 30", 0), 0u) << text;
  EXPECT_NE(text.find(" pixels, at most 1024 are allowed"), std::string::npos) << text;
  // Just inside the bound the blur is made.
  wide.feather = 3.4f;
  // 3 x 3.4 / 0.01 is about 1020 pixels, under the limit of 1024.
  EXPECT_TRUE(paint_from_image(c, {ink, 4, 4}, box, wide).ok());
  // Even with every bone selected, this splat inside the box does not count as a candidate; the
  // message then says "all" instead of joined names.
  const Character faint = Maker{}.add({0.5f, 0.025f, 0.025f}, head, {}, 0.19f).c;
  PaintSettings all;
  all.bones = BoneSelection::every();
  EXPECT_EQ(paint_from_image(faint, {ink, 4, 4}, box, all).error().message(), "no splat of all lies in the box");
}

TEST(Paint, DefaultsPaintTheHeadOnly) {
  // Both splats sit on opaque pixel centres inside the box, so only the bone can explain why the
  // second stays as it was.
  const Character c = Maker{}.add({0.5f, 0.025f, 0.025f}).add({0.5f, 0.015f, 0.015f}, neck).c;
  const auto result = paint_from_image(c, {drawing(255, 0, 0), 4, 4}, box, PaintSettings{});
  ASSERT_TRUE(result.ok()) << result.error().message();
  EXPECT_EQ(result->painted, 1u);
  EXPECT_EQ(result->added, 0u);
  EXPECT_EQ(result->hidden, 0u);
  const auto& out = result->character;
  EXPECT_NEAR(out.splats[0].color[0], 1, 1e-6f);
  EXPECT_NEAR(out.splats[0].color[1], 0, 1e-6f);
  EXPECT_EQ(out.splats[0].color[3], 1.0f);
  EXPECT_EQ(out.splats[1], c.splats[1]);
  EXPECT_EQ(out.influences, c.influences);
  EXPECT_EQ(out.skeleton, c.skeleton);
}

TEST(Paint, AllSelectsWeightlessSplatsAndTheBoxIsHalfOpen) {
  // The first splat has weight 0 and so no dominant bone; it can be selected only when no bone
  // list applies.
  const Character c = Maker{}
                          .add({0.5f, 0.025f, 0.025f}, head, {0.001f, 0.001f, 0.001f}, 1, 0)
                          .add({0.5f, 0.04f, 0.025f})  // on the max face
                          .add({0.5f, 0, 0.025f})      // on the min face
                          .c;
  PaintSettings s;
  s.bones = BoneSelection::every();
  const auto result = paint_from_image(c, {drawing(255, 0, 0), 4, 4}, box, s);
  ASSERT_TRUE(result.ok());
  // The splat at y = 0 lies half a pixel beyond the last row's centre, so it gets about half the
  // ink and still counts as painted.
  EXPECT_EQ(result->painted, 2u);
  EXPECT_EQ(result->character.splats[1], c.splats[1]);
  EXPECT_NE(result->character.splats[2], c.splats[2]);
}

TEST(Paint, LayerDepth) {
  // The default layer depth is 0.02: a splat 0.01 behind the front is painted along with it, one
  // 0.03 behind is beneath. The ink above is opaque, so hiding takes that splat's opacity to 0.
  for (const auto& [gap, painted, hidden] : {std::tuple{0.01f, 2u, 0u}, std::tuple{0.03f, 1u, 1u}}) {
    const Character c = Maker{}.add({0.5f, 0.025f, 0.025f}).add({0.5f - gap, 0.025f, 0.025f}).c;
    PaintSettings s;
    s.hide_beneath = true;
    const auto result = paint_from_image(c, {drawing(255, 0, 0), 4, 4}, box, s);
    ASSERT_TRUE(result.ok());
    EXPECT_EQ(result->painted, painted) << gap;
    EXPECT_EQ(result->hidden, hidden) << gap;
    if (hidden) {
      EXPECT_NEAR(result->character.splats[1].color[3], 0.0f, 1e-6f);
    }
  }
}

TEST(Paint, DensifySplitsCoveredSplats) {
  // z = 0.035 is the centre of column 0, which is opaque, and z = 0.005 the centre of column 3,
  // which is transparent. Only the first splat is therefore split.
  const Character c = Maker{}
                          .add({0.5f, 0.025f, 0.035f}, head, {0.01f, 0.01f, 0.001f})
                          .add({0.5f, 0.025f, 0.005f})  // under the transparent half
                          .c;
  PaintSettings s;
  s.densify = 4;
  const auto result = paint_from_image(c, {drawing(0, 0, 255, false), 4, 4}, box, s);
  ASSERT_TRUE(result.ok()) << result.error().message();
  // Four children replace one splat, so three are added and the total is 4 + 1 = 5.
  EXPECT_EQ(result->added, 3u);
  const auto& out = result->character;
  ASSERT_EQ(out.splats.size(), 5u);
  // The children take the parent's place in the list, which moves the uncovered splat from index 1
  // to 4. The two wide axes shrink by the square root of 4, from 0.01 to 0.005, while the thin one
  // keeps 0.001.
  for (std::size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(out.splats[i].scale, (Vector{0.005f, 0.005f, 0.001f}));
    EXPECT_EQ(out.splats[i].position.z, 0.035f);  // the thin axis spreads nothing
    EXPECT_EQ(out.influences[i], c.influences[0]);
  }
  EXPECT_NE(out.splats[0].position, out.splats[1].position);
  EXPECT_EQ(out.splats[4], c.splats[1]);
  // The same call gives the same children.
  EXPECT_EQ(paint_from_image(c, {drawing(0, 0, 255, false), 4, 4}, box, s)->character, out);
}

TEST(Paint, MatchColorUsesEverySurfaceSplatWhenAllAreCovered) {
  Maker m;
  m.add({0.5f, 0.025f, 0.025f}).add({0.5f, 0.015f, 0.015f});
  m.c.splats[0].color = {0.4f, 0.4f, 0.4f, 1};
  m.c.splats[1].color = {0.8f, 0.8f, 0.8f, 1};
  PaintSettings s;
  s.match_color = true;
  // The drawing's grey is 51 / 255 = 0.2. No surface splat is left uncovered, so the target is the
  // mean of both, (0.4 + 0.8) / 2 = 0.6, and the uniform drawing lands on it.
  const auto result = paint_from_image(m.c, {drawing(51, 51, 51), 4, 4}, box, s);
  ASSERT_TRUE(result.ok());
  for (const Splat& out : result->character.splats) EXPECT_NEAR(out.color[0], 0.6f, 1e-6f);
}

TEST(Paint, FacingSparesEdgeOnDiscs) {
  // A disc whose thin axis is z looks sideways; one whose thin axis is x faces the drawing.
  const Character c = Maker{}
                          .add({0.5f, 0.025f, 0.025f}, head, {0.01f, 0.01f, 0.001f})
                          .add({0.5f, 0.015f, 0.015f}, head, {0.001f, 0.01f, 0.01f})
                          .c;
  // The first disc's thin axis is perpendicular to x, a cosine of 0, and the second's lies along
  // x, a cosine of 1. A threshold of 0.5 separates them.
  PaintSettings s;
  s.min_facing = 0.5f;
  const auto result = paint_from_image(c, {drawing(255, 0, 0), 4, 4}, box, s);
  ASSERT_TRUE(result.ok());
  EXPECT_EQ(result->painted, 1u);
  EXPECT_EQ(result->character.splats[0], c.splats[0]);
}

TEST(Paint, Kernel) {
  // A blur this narrow must collapse to a single weight of 1, although ceil(3 x 0.04) would give a
  // radius of 1.
  EXPECT_EQ(paint::kernel(0.04f), std::vector<float>{1.0f});
  const std::vector<float> k = paint::kernel(1.0f);
  // Radius ceil(3 x 1) = 3 on each side plus the centre makes 7 weights.
  ASSERT_EQ(k.size(), 7u);
  EXPECT_NEAR(std::accumulate(k.begin(), k.end(), 0.0f), 1.0f, 1e-6f);
  EXPECT_EQ(k[0], k[6]);
  EXPECT_GT(k[3], k[2]);
  // The line fades toward its ends.
  const std::vector<paint::Rgba> line(5, paint::Rgba{1, 1, 1, 1});
  const auto out = paint::convolve(line, {0.25f, 0.5f, 0.25f});
  // The missing left neighbour adds nothing and the weights are not rescaled: 0.5 + 0.25 = 0.75.
  EXPECT_FLOAT_EQ(out[0][3], 0.75f);
  EXPECT_FLOAT_EQ(out[2][3], 1.0f);
}

TEST(Paint, MaskSampling) {
  const std::vector<uint8_t> ink = drawing(255, 0, 0);
  const auto mask = paint::Mask::make({ink, 4, 4}, box, 0);
  ASSERT_TRUE(mask.ok());
  EXPECT_EQ(mask->sample(0.025f, 0.025f)->second, 1.0f);
  // Past the max z edge: a quarter pixel still sees half the outer pixel, 0.6 pixels nothing.
  EXPECT_NEAR(mask->sample(0.025f, 0.0425f)->second, 0.25f, 1e-5f);
  // The outer pixel's centre is at z = 0.035. The point 0.0425 is 0.75 pixels from it and keeps a
  // quarter of its alpha; 0.046 is 1.1 pixels away, beyond the one-pixel reach of bilinear
  // sampling.
  EXPECT_FALSE(mask->sample(0.025f, 0.046f));
  // Without a blur, the bytes must survive the trip through premultiplied floats unchanged.
  EXPECT_EQ(mask->rgba(), ink);
  EXPECT_EQ(*mask->mean_color(), (std::array<float, 3>{1, 0, 0}));

  const auto blurred = dabframe::feathered_rgba({ink, 4, 4}, box, 0.01f);
  ASSERT_TRUE(blurred.ok());
  ASSERT_EQ(blurred->size(), ink.size());
  // Blurring premultiplied pixels lowers alpha near the border, and dividing by alpha afterwards
  // restores the full red.
  EXPECT_LT((*blurred)[3], 255);  // the corner fades
  EXPECT_EQ((*blurred)[0], 255);  // straight colour stays red
}

TEST(Paint, ThinAxis) {
  EXPECT_EQ(paint::thin_axis({0.01f, 0.01f, 0.001f}), (std::pair<std::size_t, float>{2, 1.0f}));
  // With equal scales the first axis is chosen.
  EXPECT_EQ(paint::thin_axis({0.01f, 0.01f, 0.01f}), (std::pair<std::size_t, float>{0, 0.0f}));
  EXPECT_EQ(paint::thin_axis({0.02f, 0.01f, 0.03f}).first, 1u);
  EXPECT_FLOAT_EQ(paint::thin_axis({0.02f, 0.01f, 0.03f}).second, 1.0f);
  // The expected values fit min(1, 2 x (1 - smallest / middle)): here 0.8 / 1 gives 0.4, and above
  // 0.01 / 0.02 gives 1.
  EXPECT_FLOAT_EQ(paint::thin_axis({0.8f, 1, 2}).second, 0.4f);
}

TEST(Paint, DominantBoneTakesTheLaterSlotOnTies) {
  EXPECT_EQ(paint::dominant_bone({{0.5f, 0.5f, 0, 0}, {3, 4, 0, 0}}), 4);
  // The tie also holds across the smaller weight between the two: slot 2 beats slot 0.
  EXPECT_EQ(paint::dominant_bone({{0.5f, 0.2f, 0.5f, 0}, {3, 4, 5, 0}}), 5);
  EXPECT_FALSE(paint::dominant_bone({{0, -1, 0, 0}, {3, 4, 0, 0}}));
}

}  // namespace

}  // namespace paint_test
