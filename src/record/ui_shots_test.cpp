// The menus in still shots: what each screen's picture must show, on the headless device.
#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <variant>

#include "capture/stillcap.h"
#include "record/shots.h"
#include "world/test_world.h"

namespace ui_shots_test {

namespace {

using stillcap::Image;
using stillcap::Rgba;

constexpr frame::Size kSmall{320, 180};

// One picture per scenario and size, rendered once per test binary.
const Image& picture(const std::string& name, frame::Size size = kSmall) {
  static std::map<std::string, Image> pictures;
  const std::string key = name + "@" + std::to_string(size.width);
  auto found = pictures.find(key);
  if (found == pictures.end()) {
    auto made = shots::render_picture(name, size, world::built_for_tests().clone());
    if (auto* error = std::get_if<std::string>(&made)) {
      ADD_FAILURE() << name << ": " << *error;
      return pictures[key];
    }
    found = pictures.emplace(key, std::get<Image>(std::move(made))).first;
  }
  return found->second;
}

Rgba at(const Image& image, uint32_t x, uint32_t y) { return image.pixels[y * image.stride + x]; }

bool near(Rgba p, int r, int g, int b, int tolerance = 24) {
  return std::abs(p.r - r) <= tolerance && std::abs(p.g - g) <= tolerance && std::abs(p.b - b) <= tolerance;
}

// Pixels of the colour inside the box (x0, y0)-(x1, y1).
int count(const Image& image, uint32_t x0, uint32_t y0, uint32_t x1, uint32_t y1, int r, int g,
          int b, int tolerance = 24) {
  int n = 0;
  for (uint32_t y = y0; y < y1; ++y) {
    for (uint32_t x = x0; x < x1; ++x) n += near(at(image, x, y), r, g, b, tolerance);
  }
  return n;
}

TEST(MenuShots, TheTitleShowsTheWordmarkOverItsUnderline) {
  const Image& title = picture("title", {640, 360});
  ASSERT_EQ(title.width, 640u);
  const uint32_t cx = 230, cy = 158;  // (0.36 W, 0.44 H)
  EXPECT_TRUE(near(at(title, cx, cy), 60, 200, 255, 8)) << "the sky-blue underline at the logo centre";
  EXPECT_GT(count(title, cx - 140, cy - 2, cx + 140, cy + 2, 60, 200, 255, 8), 500);
  EXPECT_GT(count(title, cx - 140, cy - 50, cx + 40, cy - 6, 255, 196, 58), 300) << "gold DOVR";
  EXPECT_GT(count(title, cx - 60, cy + 6, cx + 140, cy + 50, 255, 241, 220), 300) << "cream DIROVA";
  // The backdrop alone has none of the underline's blue there.
  const Image& ride = picture("ride", {640, 360});
  EXPECT_EQ(count(ride, cx - 140, cy - 2, cx + 140, cy + 2, 60, 200, 255, 8), 0);
}

TEST(MenuShots, EveryScreenIsItsOwnPictureAndRerunsAreIdentical) {
  const char* names[] = {"title", "chapters", "hangar", "settings", "credits", "ending"};
  for (const char* a : names) {
    for (const char* b : names) {
      if (std::string_view(a) < std::string_view(b)) {
        EXPECT_NE(picture(a).pixels, picture(b).pixels) << a << " " << b;
      }
    }
  }
  EXPECT_NE(picture("title-pad").pixels, picture("title").pixels);
  auto again = shots::render_picture("title", kSmall, world::built_for_tests().clone());
  ASSERT_TRUE(std::holds_alternative<Image>(again));
  EXPECT_EQ(std::get<Image>(again).pixels, picture("title").pixels);
}

TEST(MenuShots, MenusPauseAndResultsEndOnTheDarkHintStrip) {
  for (const char* name : {"title", "chapters", "hangar", "settings", "credits", "ending", "pause",
                           "results", "title-pad"}) {
    const Image& image = picture(name);
    const uint32_t y = image.height - 2;  // inside the strip, below its labels
    int dark = 0;
    for (uint32_t x = 0; x < image.width; ++x) {
      const Rgba p = at(image, x, y);
      dark += p.r < 48 && p.g < 48 && p.b < 48;
    }
    EXPECT_GT(dark, static_cast<int>(image.width * 3 / 4)) << name;
  }
}

TEST(MenuShots, TheBriefingShowsTheDialogueBox) {
  const Image& briefing = picture("briefing");
  // The box spans (370, H - 516) to (1550, H - 326) on the virtual canvas; at 320x180 it
  // starts at x 62 and y 94, and its plate is near-black ink.
  int dark = 0;
  for (uint32_t y = 100; y < 120; ++y) {
    for (uint32_t x = 110; x < 250; ++x) {
      const Rgba p = at(briefing, x, y);
      dark += p.r < 60 && p.g < 60 && p.b < 60;
    }
  }
  EXPECT_GT(dark, 140 * 20 / 2);
}

// Pixels darker than the map's plum ground over any scene behind it.
int dark(const Image& image, uint32_t x0, uint32_t y0, uint32_t x1, uint32_t y1) {
  int n = 0;
  for (uint32_t y = y0; y < y1; ++y) {
    for (uint32_t x = x0; x < x1; ++x) {
      const Rgba p = at(image, x, y);
      n += p.r < 110 && p.g < 80 && p.b < 100;
    }
  }
  return n;
}

TEST(HudShots, RidingShotsShowThePanelsAndTheMinimap) {
  constexpr frame::Size kShot{640, 360};
  for (const char* name : {"ride", "briefing", "weapons", "results-complete"}) {
    const Image& image = picture(name, kShot);
    // At a third of the virtual canvas: the objective or roadside panel from (12, 12), the
    // gauges above y 348 on the left, the map's area from (525, 245) to (625, 345).
    EXPECT_GT(dark(image, 16, 16, 96, 30), 80 * 14 / 2) << name << ": top-left panel";
    EXPECT_GT(dark(image, 16, 320, 130, 344), 114 * 24 / 2) << name << ": bottom-left panel";
    EXPECT_GT(dark(image, 530, 250, 620, 340), 90 * 90 / 2) << name << ": minimap";
  }
  EXPECT_NE(picture("ride-pad", kShot).pixels, picture("ride", kShot).pixels);
  EXPECT_NE(picture("weapons-pad", kShot).pixels, picture("weapons", kShot).pixels);
  auto again = shots::render_picture("weapons", kShot, world::built_for_tests().clone());
  ASSERT_TRUE(std::holds_alternative<Image>(again));
  EXPECT_EQ(std::get<Image>(again).pixels, picture("weapons", kShot).pixels);
}

TEST(HudShots, TheFlameTuningPanelFocusesTheStrandsRow) {
  const Image& image = picture("flame-tuning", {640, 360});
  // The Strands row spans (58, 172)-(598, 228) virtual: (19, 57)-(199, 76) here, filled
  // with the focus's gold-to-orange.
  int warm = 0;
  for (uint32_t y = 60; y < 74; ++y) {
    for (uint32_t x = 24; x < 194; ++x) {
      const Rgba p = at(image, x, y);
      warm += p.r > 190 && p.g > 70 && p.g < 210 && p.b < 90;
    }
  }
  EXPECT_GT(warm, 170 * 14 / 3);
}

}  // namespace

}  // namespace ui_shots_test
