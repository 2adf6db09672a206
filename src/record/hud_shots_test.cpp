// The riding HUD in the staged shots: the pause picture shows the lifted speed panel's
// ROLL row; in the twelve mission shots the markers' labels stay on screen and off the
// panels, and so does the edge arrow where it had hidden under them; the REC badge sits
// beside the top-left panel.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "canvas/canvas.h"
#include "canvas/void_renderer.h"
#include "capture/stillcap.h"
#include "record/overlay.h"
#include "record/shots.h"
#include "record/stage.h"
#include "shell/layers/draw.h"
#include "ui/hud_layout.h"
#include "ui/theme.h"
#include "ui/ui.h"
#include "world/test_world.h"

namespace hud_shots_test {

namespace {

using stillcap::Image;

constexpr frame::Size kSizes[] = {{1280, 720}, {1920, 1080}};

constexpr const char* kMissions[] = {"crash-site", "last-pump",  "first-light",    "jackal-tail",
                                     "the-gap",    "sandwall",   "old-sol",        "fuel-line",
                                     "vex",        "bonegrinder", "den-of-jackals", "last-beacon"};

std::string show(const ui::kit::Rect& r) {
  return "(" + std::to_string(r.x) + ", " + std::to_string(r.y) + ", " + std::to_string(r.w) + ", " +
         std::to_string(r.h) + ")";
}

// One staged app per scenario, with a UI warmed up as the shot warms it.
struct Scene {
  explicit Scene(app::App staged) : app(std::move(staged)) {}

  app::App app;
  canvas::Canvas canvas = canvas::Canvas::make(std::make_unique<canvas::Void>()).value();
  ui::Ui ui = ui::Ui::make(canvas).value();

  // The HUD's layout as Ui::draw lays it out on a target of this size.
  ui::hud::Layout layout(frame::Size size) {
    const auto w = static_cast<float>(size.width), h = static_cast<float>(size.height);
    canvas.set_size(w, h, 1.0f);
    canvas.reset_transform();
    const float s = ui::virtual_scale(w, h);
    canvas.scale(s, s);
    ui::kit::Frame f;
    f.fonts = ui.fonts;
    f.width = w / s;
    f.height = h / s;
    f.clock = app.play_clock;
    return ui::hud::layout(canvas, f, app, frame::view_of(app.session.camera, size, app.play_clock), ui);
  }
};

Scene& staged(const std::string& name) {
  static std::map<std::string, std::unique_ptr<Scene>> made;
  std::unique_ptr<Scene>& slot = made[name];
  if (!slot) {
    shots::Staged s = shots::stage(name, world::built_for_tests().clone());
    if (auto* error = std::get_if<std::string>(&s)) {
      ADD_FAILURE() << name << ": " << *error;
      s = shots::stage("ride", world::built_for_tests().clone());
    }
    slot = std::make_unique<Scene>(std::get<app::App>(std::move(s)));
    for (uint32_t i = 0, n = shots::warm_up_ticks(name); i < n; ++i) slot->ui.update(slot->app, shots::kStep);
  }
  return *slot;
}

TEST(RidingHudShots, MarkerLabelsStayOnScreenAndOffThePanelsInTheMissionShots) {
  int labelled = 0;
  for (const char* name : kMissions) {
    Scene& s = staged(name);
    for (const frame::Size size : kSizes) {
      const std::string where = std::string(name) + " at " + std::to_string(size.width);
      const ui::hud::Layout l = s.layout(size);
      const ui::kit::Rect screen{0, 0, 1920, 1080};
      const std::vector<ui::hud::Label> labels = l.labels();
      labelled += !labels.empty();
      for (const ui::hud::Label& label : labels) {
        EXPECT_TRUE(ui::hud::contains(screen, label.box)) << where << ": " << label.text << " " << show(label.box);
        for (const ui::kit::Rect& p : l.panels) {
          EXPECT_FALSE(ui::hud::intersects(label.box, p))
              << where << ": " << label.text << " " << show(label.box) << " over " << show(p);
        }
      }
    }
  }
  EXPECT_GE(labelled, 16) << "most mission shots show a waypoint";
}

TEST(RidingHudShots, TheEdgeArrowKeepsOffThePanelsAndOnScreen) {
  // Both moments had the arrow under a panel: the minimap at Crash Site, the objective
  // panel beside Marrow.
  for (const char* name : {"crash-site", "cast-marrow"}) {
    Scene& s = staged(name);
    for (const frame::Size size : kSizes) {
      const std::string where = std::string(name) + " at " + std::to_string(size.width);
      const ui::hud::Layout l = s.layout(size);
      ASSERT_TRUE(l.waypoint) << where;
      const ui::hud::Waypoint& w = *l.waypoint;
      ASSERT_FALSE(w.diamond) << where;
      EXPECT_FALSE(w.above) << where << ": a clear place on the border";
      EXPECT_TRUE(ui::hud::contains({0, 0, 1920, 1080}, w.box)) << where << ": " << show(w.box);
      std::vector<ui::kit::Rect> in_the_way = l.panels;
      for (const ui::hud::Notice& n : l.notices) in_the_way.push_back(n.panel);
      for (const ui::kit::Rect& p : in_the_way) {
        EXPECT_FALSE(ui::hud::intersects(w.box, p)) << where << ": " << show(w.box) << " meets " << show(p);
      }
      const ui::kit::Rect unmoved = ui::hud::arrow_box(ui::hud::arrow_tip(w.angle, 1920, 1080), w.angle);
      EXPECT_TRUE(std::any_of(l.panels.begin(), l.panels.end(),
                              [&](const ui::kit::Rect& p) { return ui::hud::intersects(unmoved, p); }))
          << where << ": the arrow's own place is under a panel";
    }
  }
}

TEST(RidingHudShots, TheCrashSiteShotShowsTheArrowsSkyFill) {
  const frame::Size size{1280, 720};
  const ui::hud::Layout l = staged("crash-site").layout(size);
  ASSERT_TRUE(l.waypoint && !l.waypoint->diamond);
  auto made = shots::render_picture("crash-site", size, world::built_for_tests().clone());
  ASSERT_TRUE(std::holds_alternative<Image>(made)) << std::get<std::string>(made);
  const Image& image = std::get<Image>(made);
  ASSERT_EQ(image.width, size.width);
  // Inside the arrow, on its axis 12 units back from the tip, 6 from either edge.
  const float s = static_cast<float>(size.width) / 1920, a = l.waypoint->angle;
  const float x = (l.waypoint->at.x - 12 * std::cos(a)) * s, y = (l.waypoint->at.y - 12 * std::sin(a)) * s;
  int sky = 0;
  for (int dy = -1; dy <= 1; ++dy) {
    for (int dx = -1; dx <= 1; ++dx) {
      const stillcap::Rgba p =
          image.pixels[static_cast<uint32_t>(std::lround(y) + dy) * image.stride + static_cast<uint32_t>(std::lround(x) + dx)];
      const auto channel = [](int shift) { return static_cast<int>(ui::theme::SKY >> shift & 0xff); };
      sky += std::abs(p.r - channel(0)) <= 8 && std::abs(p.g - channel(8)) <= 8 && std::abs(p.b - channel(16)) <= 8;
    }
  }
  EXPECT_EQ(sky, 9) << "at (" << x << ", " << y << ")";
}

TEST(RidingHudShots, TheRecBadgeSitsBesideTheTopLeftPanel) {
  // Free roam's RENOWN panel and every mission's objective panel, with the badge's texts
  // from none to wider than "Rendering video…".
  std::vector<std::string> names = {"ride"};
  names.insert(names.end(), std::begin(kMissions), std::end(kMissions));
  for (const std::string& name : names) {
    Scene& s = staged(name);
    for (const frame::Size size : kSizes) {
      const ui::hud::Layout l = s.layout(size);
      ASSERT_TRUE(l.corner) << name;
      const float k = record::overlay::scale(size.height);
      const float v = ui::virtual_scale(static_cast<float>(size.width), static_cast<float>(size.height));
      // The panel with its drop plate, in pixels.
      const ui::kit::Rect panel{l.corner->x * v, l.corner->y * v, (l.corner->w + 10) * v, (l.corner->h + 9) * v};
      for (const float text : {0.0f, 160 * k, 300 * k}) {
        const record::overlay::Box b = record::overlay::box(size.width, size.height, text);
        const ui::kit::Rect badge{b.x, b.y, b.w, b.h};
        EXPECT_FALSE(ui::hud::intersects(badge, panel)) << name << " at " << size.width << ": " << show(badge)
                                                        << " meets " << show(panel);
        EXPECT_LE(b.x + b.w, static_cast<float>(size.width)) << name;
        EXPECT_LT(b.y + b.h, panel.y + panel.h) << name << ": beside the panel, not below it";
      }
    }
  }
}

TEST(RidingHudShots, PacesTheBikeCannotHoldGiveTheTopSpeedsPicture) {
  const frame::Size size{160, 90};
  const auto picture = [&](const char* name) {
    auto made = shots::render_picture(name, size, world::built_for_tests().clone());
    if (auto* error = std::get_if<std::string>(&made)) {
      ADD_FAILURE() << name << ": " << *error;
      return Image{};
    }
    return std::get<Image>(std::move(made));
  };
  const Image far = picture("pace-1e30");
  ASSERT_EQ(far.width, size.width);
  // The world is in it: the ground below the horizon is not the sky above it.
  const stillcap::Rgba sky = far.pixels[2 * far.stride + 80], ground = far.pixels[85 * far.stride + 10];
  EXPECT_GT(std::abs(sky.r - ground.r) + std::abs(sky.g - ground.g) + std::abs(sky.b - ground.b), 30);
#if !defined(__SANITIZE_ADDRESS__)
  // The same bytes as the top speed's own shot (a render each costs seconds under the
  // sanitizers, where the staging test checks the poses instead).
  const Image top = picture("pace-300");
  EXPECT_TRUE(far.pixels == top.pixels);
  for (const char* name : {"pace-3e38", "pace-100000"}) EXPECT_TRUE(picture(name).pixels == top.pixels) << name;
#endif
}

// One picture per size.
const Image& pause_picture(frame::Size size) {
  static std::map<uint32_t, Image> pictures;
  auto found = pictures.find(size.width);
  if (found == pictures.end()) {
    auto made = shots::render_picture("pause", size, world::built_for_tests().clone());
    if (auto* error = std::get_if<std::string>(&made)) {
      ADD_FAILURE() << *error;
      return pictures[size.width];
    }
    found = pictures.emplace(size.width, std::get<Image>(std::move(made))).first;
  }
  return found->second;
}

TEST(RidingHudShots, ThePauseShotShowsTheRollRowAboveTheHintStrip) {
  for (const frame::Size size : kSizes) {
    const Image& image = pause_picture(size);
    ASSERT_EQ(image.width, size.width);
    const float s = static_cast<float>(size.width) / 1920;
    // Paused, the speed panel ends 92 above the bottom: its ROLL bar spans (164, 970) to
    // (568, 978) and the label sits at (64, 974), under the pause wash but brighter than
    // the panel and the strip.
    const auto bright = [&](float x0, float y0, float x1, float y1) {
      int n = 0, all = 0;
      for (auto y = static_cast<uint32_t>(y0 * s); y < static_cast<uint32_t>(y1 * s); ++y) {
        for (auto x = static_cast<uint32_t>(x0 * s); x < static_cast<uint32_t>(x1 * s); ++x) {
          n += image.pixels[y * image.stride + x].r > 90;
          ++all;
        }
      }
      return static_cast<float>(n) / static_cast<float>(std::max(all, 1));
    };
    EXPECT_GT(bright(170, 971, 560, 977), 0.4f) << size.width << ": the roll bar";
    EXPECT_GT(bright(64, 966, 112, 984), 0.2f) << size.width << ": the ROLL label";
    EXPECT_LT(bright(0, 1032, 600, 1078), 0.02f) << size.width << ": the dark strip below it";
  }
}

}  // namespace

}  // namespace hud_shots_test
