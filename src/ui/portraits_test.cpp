// The portrait cache with a fake renderer.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "ui/cast.h"
#include "ui/portraits.h"
#include "ui/ui_test_support.h"

namespace ui {
namespace portraits_test {
namespace {

struct Fake {
  std::map<std::string, int> calls;
  uint32_t width = kPortraitSize;
  std::size_t bytes = kPortraitSize * kPortraitSize * 4;

  PortraitRenderer renderer() {
    return [this](std::string_view key, uint32_t size) -> std::optional<PortraitPixels> {
      ++calls[std::string(key)];
      if (key == "broken") return std::nullopt;
      return PortraitPixels{std::vector<uint8_t>(bytes, 200), width, size};
    };
  }
};

TEST(Portraits, RendersOnceAndRemembersFailures) {
  testing::Recording rec;
  Fake fake;
  Portraits portraits(fake.renderer());
  portraits.load(rec.canvas, "reda");
  portraits.load(rec.canvas, "reda");
  portraits.load(rec.canvas, "broken");
  portraits.load(rec.canvas, "broken");
  EXPECT_EQ(fake.calls["reda"], 1);
  EXPECT_EQ(fake.calls["broken"], 1);
  EXPECT_TRUE(portraits.image("reda").has_value());
  EXPECT_TRUE(portraits.is_cached("broken"));
  EXPECT_FALSE(portraits.image("broken").has_value());
  EXPECT_FALSE(portraits.is_cached("vex"));
  EXPECT_FALSE(portraits.image("vex").has_value());
}

TEST(Portraits, WarmOneLoadsTheFirstUncachedKey) {
  testing::Recording rec;
  Fake fake;
  Portraits portraits(fake.renderer());
  const auto& keys = cast::portrait_keys();
  for (int i = 0; i < 3; ++i) portraits.load(rec.canvas, keys[i]);
  portraits.warm_one(rec.canvas, keys);
  EXPECT_TRUE(portraits.is_cached(keys[3]));
  EXPECT_FALSE(portraits.is_cached(keys[4]));
  for (int i = 0; i < 20; ++i) portraits.warm_one(rec.canvas, keys);
  for (const auto key : keys) EXPECT_EQ(fake.calls[std::string(key)], 1) << key;
}

TEST(Portraits, AMismatchedPictureGivesNoImage) {
  testing::Recording rec;
  struct Case {
    std::size_t bytes;
    bool image;
  };
  const std::size_t whole = kPortraitSize * kPortraitSize * 4;
  for (const Case c : {Case{whole, true}, Case{whole + 3, true}, Case{whole - 1, false},
                       Case{whole + 4, false}, Case{0, false}}) {
    PortraitPixels picture{std::vector<uint8_t>(c.bytes, 9), kPortraitSize, kPortraitSize};
    EXPECT_EQ(portraits::upload(rec.canvas, picture).has_value(), c.image) << c.bytes;
  }
  EXPECT_FALSE(portraits::upload(rec.canvas, {{}, 0, 0}).has_value());
}

TEST(Portraits, WithoutARendererEveryPortraitIsNone) {
  testing::Recording rec;
  Portraits portraits;
  portraits.load(rec.canvas, "reda");
  EXPECT_TRUE(portraits.is_cached("reda"));
  EXPECT_FALSE(portraits.image("reda").has_value());
}

TEST(Portraits, DrawCoversExactlyTheSquare) {
  testing::Recording rec;
  Fake fake;
  Portraits portraits(fake.renderer());
  portraits.load(rec.canvas, "reda");
  portraits::draw(rec.canvas, *portraits.image("reda"), {400, 300}, 150);
  float lo_x = 1e9f, hi_x = -1e9f, lo_y = 1e9f, hi_y = -1e9f;
  for (const canvas::Vertex& v : rec.canvas.verts()) {
    lo_x = std::min(lo_x, v.x), hi_x = std::max(hi_x, v.x);
    lo_y = std::min(lo_y, v.y), hi_y = std::max(hi_y, v.y);
  }
  // The fill's one-pixel anti-aliasing fringe straddles the edge by half a pixel.
  EXPECT_NEAR(lo_x, 325, 0.51f);
  EXPECT_NEAR(hi_x, 475, 0.51f);
  EXPECT_NEAR(lo_y, 225, 0.51f);
  EXPECT_NEAR(hi_y, 375, 0.51f);
}

}  // namespace
}  // namespace portraits_test
}  // namespace ui
