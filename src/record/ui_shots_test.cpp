// The menus in still shots: what each screen's picture must show, on the headless device.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "app/app.h"
#include "capture/stillcap.h"
#include "record/shots.h"
#include "record/stage.h"
#include "ui/menus.h"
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

// ---- layout at the sizes a player sees ----

constexpr frame::Size kPlayerSizes[] = {{1280, 720}, {1920, 1080}};

// A box on the 1920x1080 virtual canvas, taken to the picture's pixels.
struct Box {
  float x0, y0, x1, y1;
};

struct Pixels {
  uint32_t x0, y0, x1, y1;
};

Pixels pixels(const Image& image, Box b) {
  const float k = static_cast<float>(image.width) / 1920.0f;
  auto px = [k](float v) { return static_cast<uint32_t>(std::lround(v * k)); };
  return {px(b.x0), px(b.y0), px(b.x1), px(b.y1)};
}

// The box's mean red, green and blue.
std::array<double, 3> mean(const Image& image, Box box) {
  const Pixels b = pixels(image, box);
  std::array<double, 3> sum{};
  for (uint32_t y = b.y0; y < b.y1; ++y) {
    for (uint32_t x = b.x0; x < b.x1; ++x) {
      const Rgba p = at(image, x, y);
      sum[0] += p.r, sum[1] += p.g, sum[2] += p.b;
    }
  }
  const double n = std::max(1.0, static_cast<double>((b.x1 - b.x0) * (b.y1 - b.y0)));
  for (double& c : sum) c /= n;
  return sum;
}

int count(const Image& image, Box box, int r, int g, int b, int tolerance) {
  const Pixels p = pixels(image, box);
  return count(image, p.x0, p.y0, p.x1, p.y1, r, g, b, tolerance);
}

TEST(LayoutShots, TheFocusedVolumeBarShowsItsLevelAgainstItsTrack) {
  for (const frame::Size size : kPlayerSizes) {
    const Image& image = picture("settings", size);
    // Master volume (0.8) on the focused first of seven rows: the bar spans (980, 302) to
    // (1300, 324), its fill ends at x 1236; the boxes keep to the part above the shade.
    const auto fill = mean(image, {990, 304, 1226, 314});
    const auto track = mean(image, {1246, 304, 1294, 314});
    double apart = 0;
    for (int c = 0; c < 3; ++c) apart = std::max(apart, std::fabs(fill[c] - track[c]));
    EXPECT_GT(apart, 40.0) << size.width << ": fill " << fill[0] << "," << fill[1] << ","
                           << fill[2] << " on track " << track[0] << "," << track[1] << ","
                           << track[2];
  }
}

TEST(LayoutShots, TheHangarsGenerateLabelEndsInsideItsRow) {
  auto staged = shots::stage("hangar", world::built_for_tests().clone());
  ASSERT_TRUE(std::holds_alternative<app::App>(staged));
  const app::App& app = std::get<app::App>(staged);
  const std::vector<app::Item> items = app.items();
  const auto generate = std::find(items.begin(), items.end(), app::Item(app::ItemKind::Generate));
  ASSERT_NE(generate, items.end());
  const std::size_t row = static_cast<std::size_t>(generate - items.begin()) -
                          ui::menus::hangar_first(items.size(), app.cursor);
  ASSERT_LT(row, 9u) << "the generate row is on the list";
  // Row j is (320, 220 + 72 j, 560, 60); the right panel starts at x 970.
  const float y = 220 + 72 * static_cast<float>(row);
  for (const frame::Size size : kPlayerSizes) {
    const Image& image = picture("hangar", size);
    EXPECT_GT(count(image, {350, y + 14, 870, y + 48}, 255, 241, 220, 40), 0)
        << size.width << ": the label is drawn";
    EXPECT_EQ(count(image, {880, y + 4, 965, y + 56}, 255, 241, 220, 40), 0)
        << size.width << ": label ink past the row's right edge";
  }
}

TEST(LayoutShots, TheCompletionCardIsWhollyOnScreen) {
  for (const frame::Size size : kPlayerSizes) {
    const Image& image = picture("results-complete", size);
    // Slid in, the card spans x 1364 to 1884 with its gold plate showing to 1894: a gold
    // strip between the card and the screen's edge.
    const Box strip{1886, 200, 1893, 400};
    const Pixels p = pixels(image, strip);
    const int area = static_cast<int>((p.x1 - p.x0) * (p.y1 - p.y0));
    EXPECT_GT(count(image, strip, 255, 196, 58, 40), area / 2) << size.width;
    EXPECT_EQ(count(image, {1900, 200, 1920, 400}, 255, 196, 58, 40), 0)
        << size.width << ": nothing of the card reaches the edge";
  }
}

}  // namespace

}  // namespace ui_shots_test
