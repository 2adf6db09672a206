#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <numbers>
#include <string>

#include "capture/stillcap.h"
#include "common/test_dir.h"
#include "rider/builtin.h"
#include "rider/face.h"
#include "rider/portrait.h"
#include "rider/source.h"
#include "vsplat/decode.h"
#include "vsplat/standard_skeleton.h"

namespace portrait_test {

namespace {

namespace portrait = rider::portrait;
using splats::Splat;

// A character on the standard skeleton whose splats are placed relative to the portrait's
// centre: `at` gives (toward the viewer, up, to the viewer's left) in metres.
struct Fixture {
  splats::Character character;
  float height = 1;
  splats::Vector centre{};

  Fixture() {
    character.skeleton = vsplat::skeleton::standard_skeleton();
    const splats::Vector head = character.skeleton.bind_poses()[*character.skeleton.index_of("head")].translation;
    centre = {head.x, head.y + 0.08f * height, head.z};
  }
  void add(splats::Vector at, splats::Vector scale, std::array<float, 4> color,
           std::array<float, 4> rotation = {0, 0, 0, 1}) {
    character.splats.push_back(Splat{rotation, {centre.x + at.x, centre.y + at.y, centre.z + at.z}, scale, color});
    character.influences.push_back({{1, 0, 0, 0}, {9, 0, 0, 0}});
  }
  std::optional<portrait::PortraitImage> render(uint32_t size) const {
    return portrait::render(character, character.skeleton, height, size);
  }
};

std::array<uint8_t, 4> pixel(const portrait::PortraitImage& image, uint32_t column, uint32_t row) {
  const std::size_t i = (static_cast<std::size_t>(row) * image.width + column) * 4;
  return {image.pixels[i], image.pixels[i + 1], image.pixels[i + 2], image.pixels[i + 3]};
}

TEST(Portrait, SizeIsClampedTo8To1024) {
  Fixture f;
  f.add({0, 0, 0}, {0.01f, 0.01f, 0.01f}, {1, 1, 1, 1});
  for (const auto& [size, side] : {std::pair<uint32_t, uint32_t>{0, 8}, {5, 8}, {8, 8}, {256, 256}, {1024, 1024},
                                   {4096, 1024}}) {
    const auto image = f.render(size);
    ASSERT_TRUE(image.has_value());
    EXPECT_EQ(image->width, side) << size;
    EXPECT_EQ(image->height, side) << size;
    EXPECT_EQ(image->pixels.size(), std::size_t{side} * side * 4) << size;
  }
}

TEST(Portrait, NoneWithoutAHeadBone) {
  Fixture f;
  f.add({0, 0, 0}, {0.01f, 0.01f, 0.01f}, {1, 1, 1, 1});
  std::vector<splats::Bone> bones = f.character.skeleton.bones();
  bones[*f.character.skeleton.index_of("head")].name = "skull";
  f.character.skeleton = *splats::Skeleton::from_bones(bones);
  EXPECT_FALSE(f.render(64).has_value());
  EXPECT_FALSE(portrait::render(f.character, splats::Skeleton(), 1, 64).has_value());
}

// A long thin splat turned 45° about the viewing axis so that it runs up and to the model's
// +z, which is the viewer's left: it must lie from the top left to the bottom right.
TEST(Portrait, TiltedDiscLeansTheWayTheModelDoes) {
  Fixture f;
  const float half = std::numbers::pi_v<float> / 8;
  f.add({0, 0, 0}, {0.005f, 0.05f, 0.005f}, {1, 0.5f, 0.25f, 1}, {std::sin(half), 0, 0, std::cos(half)});
  const auto image = f.render(64);
  ASSERT_TRUE(image.has_value());
  const uint32_t c = 32, d = 8;
  EXPECT_GT(pixel(*image, c - d, c - d)[3], 100);  // top left
  EXPECT_GT(pixel(*image, c + d - 1, c + d - 1)[3], 100);  // bottom right
  EXPECT_EQ(pixel(*image, c + d - 1, c - d), (std::array<uint8_t, 4>{0, 0, 0, 0}));  // top right
  EXPECT_EQ(pixel(*image, c - d, c + d - 1), (std::array<uint8_t, 4>{0, 0, 0, 0}));  // bottom left
  // Up the model's y alone: the same disc seen upright.
  Fixture upright;
  upright.add({0, 0, 0}, {0.005f, 0.05f, 0.005f}, {1, 0.5f, 0.25f, 1});
  const auto straight = upright.render(64);
  EXPECT_GT(pixel(*straight, c, c - d)[3], 100);
  EXPECT_EQ(pixel(*straight, c - d, c - d)[3], 0);
  EXPECT_EQ(pixel(*straight, c + d - 1, c - d)[3], 0);
}

TEST(Portrait, ColoursAreNotPremultiplied) {
  Fixture f;
  f.add({0, 0, 0}, {0.03f, 0.03f, 0.03f}, {0.2f, 0.4f, 0.6f, 0.5f});
  const auto image = f.render(64);
  ASSERT_TRUE(image.has_value());
  const auto centre = pixel(*image, 32, 32);
  EXPECT_EQ(centre[0], 51);
  EXPECT_EQ(centre[1], 102);
  EXPECT_EQ(centre[2], 153);
  EXPECT_NEAR(centre[3], 127, 1);
  EXPECT_EQ(pixel(*image, 0, 0), (std::array<uint8_t, 4>{0, 0, 0, 0}));
}

TEST(Portrait, NearestDiscIsPaintedLastAndTiesKeepSplatOrder) {
  const splats::Vector size{0.05f, 0.05f, 0.05f};
  Fixture depth;
  depth.add({0.1f, 0, 0}, size, {0, 0, 1, 1});  // nearer the viewer, listed first
  depth.add({0, 0, 0}, size, {1, 0, 0, 1});
  EXPECT_GT(pixel(*depth.render(64), 32, 32)[2], 250);
  EXPECT_LT(pixel(*depth.render(64), 32, 32)[0], 5);

  Fixture tie;
  tie.add({0, 0, 0}, size, {1, 0, 0, 1});
  tie.add({0, 0, 0}, size, {0, 1, 0, 1});
  EXPECT_GT(pixel(*tie.render(64), 32, 32)[1], 250);
  EXPECT_LT(pixel(*tie.render(64), 32, 32)[0], 5);
}

TEST(Portrait, DiscsOutsideTheWindowPaintNothing) {
  Fixture f;
  const splats::Vector size{0.005f, 0.005f, 0.005f};
  for (const splats::Vector at : {splats::Vector{0, 1, 0}, {0, -1, 0}, {0, 0, 1}, {0, 0, -1}}) {
    f.add(at, size, {1, 1, 1, 1});
  }
  const auto image = f.render(16);
  ASSERT_TRUE(image.has_value());
  EXPECT_EQ(image->pixels, std::vector<uint8_t>(16 * 16 * 4, 0));
}

TEST(Portrait, CovarianceEntry) {
  const portrait::Rows rows{{{0, -1, 0}, {1, 0, 0}, {0, 0, 1}}};  // a quarter turn about z
  const std::array<float, 3> scales{1, 2, 3};
  EXPECT_FLOAT_EQ(portrait::covariance_entry(rows, scales, 0, 0), 4);
  EXPECT_FLOAT_EQ(portrait::covariance_entry(rows, scales, 1, 1), 1);
  EXPECT_FLOAT_EQ(portrait::covariance_entry(rows, scales, 2, 2), 9);
  EXPECT_FLOAT_EQ(portrait::covariance_entry(rows, scales, 0, 1), 0);
  EXPECT_FLOAT_EQ(portrait::covariance_entry(rows, scales, 3, 0), 0);
  EXPECT_FLOAT_EQ(portrait::covariance_entry(rows, scales, 2, 7), 0);
}

// Every built-in rider's head fills the middle of its portrait; the pictures are kept for
// review where $DOVR_TEST_PICTURES names a folder.
TEST(Portrait, BuiltinRidersAreFramed) {
  for (const auto table : {rider::builtin::offered(), rider::builtin::cast()}) {
    for (const rider::builtin::Row& row : table) {
      const auto character = vsplat::decode::decode(row.bytes);
      ASSERT_TRUE(character.ok());
      float low = INFINITY, high = -INFINITY;
      for (const Splat& s : character->splats) {
        low = std::min(low, s.position.y);
        high = std::max(high, s.position.y);
      }
      const auto image = portrait::render(*character, character->skeleton, high - low, 128);
      ASSERT_TRUE(image.has_value());
      stillcap::Image png{image->width, image->height, image->width, {}};
      double covered = 0, column_sum = 0;
      for (uint32_t i = 0; i < image->width * image->height; ++i) {
        const uint8_t* p = &image->pixels[i * 4];
        png.pixels.push_back({p[0], p[1], p[2], p[3]});
        covered += p[3] / 255.0;
        column_sum += (i % image->width) * (p[3] / 255.0);
      }
      const double area = image->width * image->height;
      EXPECT_GT(covered / area, 0.15) << row.key;
      EXPECT_NEAR(column_sum / covered / image->width, 0.5, 0.1) << row.key;
      EXPECT_GT(pixel(*image, 64, 64)[3], 200) << row.key;
      if (const auto out = common::testing::picture_folder()) {
        EXPECT_FALSE(stillcap::write_png(png, *out / ("portrait_" + std::string(row.key) + ".png")).has_value());
      }
    }
  }
}

// The discs' boxes are counted before anything is painted: the built-in riders paint a few
// canvases, a rider of large discs over the head would paint thousands and gets none.
TEST(Portrait, PaintIsCountedBeforeItIsDone) {
  for (const auto table : {rider::builtin::offered(), rider::builtin::cast()}) {
    for (const rider::builtin::Row& row : table) {
      const auto loaded = rider::source::Source::load(row.bytes, std::nullopt);
      ASSERT_TRUE(loaded.ok()) << row.key;
      const auto cost = portrait::paint_cost(loaded->character, loaded->skeleton, loaded->height, 256);
      ASSERT_TRUE(cost.has_value());
      std::printf("%-8s portrait at 256 pixels paints %.2f canvases\n", std::string(row.key).c_str(), *cost);
      EXPECT_LT(*cost * 4, portrait::kPaintBudget) << row.key;
    }
  }
  Fixture big;
  for (int i = 0; i < 800; ++i) big.add({0.001f * i, 0, 0}, {0.2f, 0.2f, 0.2f}, {1, 1, 1, 1});
  EXPECT_GT(*portrait::paint_cost(big.character, big.character.skeleton, big.height, 256), portrait::kPaintBudget);
  EXPECT_FALSE(big.render(256).has_value());
  big.character.splats.resize(40);
  big.character.influences.resize(40);
  const auto image = big.render(256);
  ASSERT_TRUE(image.has_value());
  EXPECT_EQ(pixel(*image, 128, 128)[3], 255);
}

// The mean brightness (Rec. 601 luma) of the opaque pixels within `half` pixels of a spot
// on the rider's face, and how many there were.
struct Patch {
  double luma = 0;
  int pixels = 0;
};

Patch patch(const portrait::PortraitImage& image, const rider::source::Source& rider, rider::face::Spot spot, int half) {
  const splats::Skeleton& skeleton = rider.skeleton;
  const splats::Vector joint = skeleton.bind_poses()[*skeleton.index_of("head")].translation;
  // Where the portrait puts a model point: the window over the head, seen from +x.
  const float window = 0.3f * rider.height;
  const float top = joint.y + 0.08f * rider.height + 0.5f * window;
  const float left = joint.z + 0.5f * window;
  const float scale = static_cast<float>(image.width) / window;
  const rider::face::Vector3 at = rider::face::on_head({joint.x, joint.y, joint.z}, spot);
  const int cx = static_cast<int>((left - static_cast<float>(at.z)) * scale);
  const int cy = static_cast<int>((top - static_cast<float>(at.y)) * scale);
  Patch out;
  double sum = 0;
  for (int y = cy - half; y <= cy + half; ++y) {
    for (int x = cx - half; x <= cx + half; ++x) {
      if (x < 0 || y < 0 || x >= static_cast<int>(image.width) || y >= static_cast<int>(image.height)) continue;
      const auto p = pixel(image, static_cast<uint32_t>(x), static_cast<uint32_t>(y));
      if (p[3] < 250) continue;
      sum += 0.299 * p[0] + 0.587 * p[1] + 0.114 * p[2];
      ++out.pixels;
    }
  }
  out.luma = out.pixels > 0 ? sum / out.pixels : 0;
  return out;
}

// Each built-in rider's 256-pixel portrait shows its face from the front: its eyes and mouth
// stand out from the bare cheeks beside them. Seen from behind or with the face covered,
// they would melt into the helmet, hood or skin around them.
TEST(Portrait, BuiltinFacesStandOutFromTheSkin) {
  namespace face = rider::face;
  const struct {
    const char* name;
    face::Spot feature, skin;
  } features[] = {
      {"right eye", face::kEyeRight, face::kCheekRight},
      {"left eye", face::kEyeLeft, face::kCheekLeft},
      {"mouth, right", face::kMouth, face::kCheekRight},
      {"mouth, left", face::kMouth, face::kCheekLeft},
  };
  for (const char* key : {"reda", "ottilie", "dune", "pip", "vex", "marrow", "sol"}) {
    SCOPED_TRACE(key);
    const rider::builtin::Row* row = rider::builtin::find(key);
    ASSERT_NE(row, nullptr);
    auto loaded = rider::source::Source::load(row->bytes, std::nullopt);
    ASSERT_TRUE(loaded.ok());
    const auto image = portrait::render(loaded->character, loaded->skeleton, loaded->height, 256);
    ASSERT_TRUE(image.has_value());
    for (const auto& f : features) {
      SCOPED_TRACE(f.name);
      const Patch feature = patch(*image, *loaded, f.feature, 1);
      const Patch skin = patch(*image, *loaded, f.skin, 3);
      ASSERT_EQ(feature.pixels, 9);
      ASSERT_EQ(skin.pixels, 49);
      EXPECT_GT(std::fabs(feature.luma - skin.luma), 30.0) << feature.luma << " against " << skin.luma;
    }
  }
}

}  // namespace

}  // namespace portrait_test
