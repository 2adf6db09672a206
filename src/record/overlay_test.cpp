/*
 * Checks the badge in two ways: label, blink and scale as plain values, then one real draw into a
 * small offscreen texture whose pixels are read back. The drawing test needs a headless GPU and is
 * skipped without one; the others run anywhere.
 */
#include "record/overlay.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "capture/stillcap.h"
#include "shell/canvas_layer.h"

namespace overlay_test {

namespace {

using record::overlay::Badge;

// 75.4 and 75.6 share a label but fall in different halves of the second, so only the dot differs.
// Infinity saturates to 4294967295 seconds, which is 71582788 minutes and 15 seconds.
TEST(Overlay, BadgeTextAndDot) {
  const struct {
    Badge badge;
    const char* text;
    bool dot;
  } cases[] = {
      {{Badge::Kind::Recording, 75.4f}, "REC 1:15", true},
      {{Badge::Kind::Recording, 75.6f}, "REC 1:15", false},
      {{Badge::Kind::Recording, 7505.0f}, "REC 125:05", true},
      {{Badge::Kind::Recording, 0.0f}, "REC 0:00", true},
      {{Badge::Kind::Recording, -3.7f}, "REC 0:00", true},  // fraction 0.3
      {{Badge::Kind::Recording, std::numeric_limits<float>::infinity()}, "REC 71582788:15", false},
      {{Badge::Kind::Finishing, 0.7f}, "Rendering video\u2026", true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(record::overlay::text(c.badge), c.text) << c.badge.seconds;
    EXPECT_EQ(record::overlay::dot_shown(c.badge), c.dot) << c.badge.seconds;
  }
}

TEST(Overlay, ScaleFollowsTheHeightDownToAHalf) {
  EXPECT_NEAR(record::overlay::scale(720), 0.6667f, 1e-4f);
  // 360 / 1080 is a third, so the lower limit takes over.
  EXPECT_EQ(record::overlay::scale(360), 0.5f);
  EXPECT_EQ(record::overlay::scale(2160), 2.0f);
  EXPECT_EQ(record::overlay::scale(1080), 1.0f);
}

TEST(Overlay, DrawsTheBoxAndTheRedDotInTheCorner) {
  auto headless = stillcap::Headless::blocking();
  if (!headless) GTEST_SKIP() << headless.error().message();
  const gpu::Device& device = headless->device;
  auto layer = game::canvas_layer_factory()(device, headless->queue);
  ASSERT_TRUE(layer) << layer.error();
  auto overlay = record::overlay::Overlay::create(**layer);
  ASSERT_TRUE(overlay);

  // 144 pixels of height also fall under the limit, which fixes the scale at 0.5 for the positions
  // below.
  const stillcap::Extent extent{256, 144};
  const gpu::Texture texture =
      stillcap::color_target(device, "window", extent, gpu::TextureFormat::Rgba8Unorm);
  const auto draw = [&](Badge badge) {
    overlay->draw(**layer, headless->queue, texture, badge);
    auto image = stillcap::read_image(device, headless->queue, texture, extent,
                                      gpu::TextureFormat::Rgba8Unorm);
    EXPECT_TRUE(image);
    return std::move(image).value();
  };
  // k = 0.5: the dot's centre 12.5 right of the box's left edge at y 19.5; the box reaches
  // below it to y 29.2.
  const stillcap::Image shown = draw({Badge::Kind::Recording, 0.25f});
  const auto at = [](const stillcap::Image& image, uint32_t x, uint32_t y) {
    return image.pixels[y * image.width + x];
  };
  // A text width of 0 gives the drawn box's left edge only while the right-edge limit in box
  // leaves the real label's box unmoved.
  const auto left = static_cast<uint32_t>(record::overlay::box(256, 144, 0).x);
  // A quarter second lies in the visible half of the blink, so the dot's centre must be red.
  EXPECT_GT(at(shown, left + 12, 19).r, 200);
  EXPECT_LT(at(shown, left + 12, 19).g, 60);
  EXPECT_EQ(at(shown, 200, 100).a, 0);  // untouched
  // Column 21 lies between the dot, which ends at 18, and the text, which starts at 25, so only
  // the plate shows; its top is at y 9.8.
  EXPECT_GT(at(shown, left + 21, 12).a, 100);  // the box at alpha 150 over clear black
  EXPECT_LT(at(shown, left + 21, 12).r, 10);
}

}  // namespace

}  // namespace overlay_test
