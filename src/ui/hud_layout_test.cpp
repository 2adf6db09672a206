// The riding HUD's boxes: notices in one column clear of the cards and panels and none
// while paused, labels kept on screen and off the panels, the edge arrow sliding along the
// border off them, the gauges above the pause strip, the flame panel clear of the corner
// panel and holding its help lines.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "fx/tuning.h"
#include "math/matrix.h"
#include "ui/flame_tuning.h"
#include "ui/hud.h"
#include "ui/hud_layout.h"
#include "ui/menus.h"
#include "ui/ui_test_support.h"

namespace ui {
namespace hud_layout_test {
namespace {

using testing::fresh_app;
using testing::Recording;
using testing::view_from;
using vector::Vector;

// A target size in pixels, as given to the canvas before scaling. Layout rectangles are in virtual
// units instead, so the two must not be compared directly; scaled() converts between them.
struct Size {
  float w, h;
};
// Both sizes are 16:9. The notices test compares both with the same 1920 by 1080 virtual screen,
// so only the canvas scale may differ between them.
constexpr Size kSizes[] = {{1280, 720}, {1920, 1080}};

// Prints x, y, width and height, so a failed overlap message shows both boxes without a debugger.
std::string show(const kit::Rect& r) {
  return "(" + std::to_string(r.x) + ", " + std::to_string(r.y) + ", " + std::to_string(r.w) + ", " +
         std::to_string(r.h) + ")";
}

// Layout rectangles hold only a panel's face; the drop plate behind it reaches 10 further right
// and 9 further down. A panel at {36, 36, 300, 64} covers x up to 346 and y up to 109. Overlap
// checks use the grown box, or two plates could touch while the faces pass.
kit::Rect with_drop(const kit::Rect& r) { return {r.x, r.y, r.w + 10, r.h + 9}; }

// GoogleTest builds a new fixture for each test, so canvas, Ui and app start fresh. The flame
// tuning is reached through with_state rather than held here, which is why it needs its own reset
// around each test.
class HudLayout : public ::testing::Test {
 protected:
  // Clears what an earlier test in the same process may have left switched on; an open flame panel
  // would add one more panel to every layout.
  void SetUp() override { fx::tuning::with_state([](fx::tuning::Tuning& t) { t = {}; }); }
  // Some tests call fx::tuning::enable(), and without this reset the panel would stay open for
  // whatever runs next.
  void TearDown() override { fx::tuning::with_state([](fx::tuning::Tuning& t) { t = {}; }); }

  // The frame Ui::draw makes on a target of this size, with the canvas scaled as it is.
  kit::Frame scaled(Size size) {
    // The order matters: size first, then a clean transform, then the scale. Tests call this many
    // times with different sizes, and without the reset one scale would build on the last.
    rec.canvas.set_size(size.w, size.h, 1.0f);
    rec.canvas.reset_transform();
    const float s = virtual_scale(size.w, size.h);
    rec.canvas.scale(s, s);
    kit::Frame f = rec.frame();
    // The frame is given in virtual units, matching what the scaled canvas draws in. A scale of
    // 2/3, for instance, turns 1280 by 720 into 1920 by 1080.
    f.width = size.w / s;
    f.height = size.h / s;
    f.clock = app.play_clock;
    return f;
  }

  // Lays out the current app state from a fixed view, passing neither objectives nor target. It
  // also rescales the canvas, so a frame from an earlier scaled() call stays valid only if it was
  // made for the same size.
  hud::Layout layout(Size size) {
    const kit::Frame f = scaled(size);
    return hud::layout(rec.canvas, f, app, view_from({-10, 0, 3}, {10, 0, 1}), rec.ui);
  }

  // Free roam on the bike, the HOW TO RIDE card showing.
  void ride() {
    (void)app.select(app::Item(app::ItemKind::FreeRoam));
    // Selecting the menu item comes first; riding() then overrides the session fields the layouts
    // depend on.
    riding();
  }
  // Forces the plain riding state: playing, on the bike, no dialogue. Tests call it again after
  // start_mission so that nothing the mission opening sets in these fields decides the layout.
  // Anything a test wants different, such as being on foot or a radio line, has to be set
  // afterwards.
  void riding() {
    app.screen = app::Screen::Playing;
    app.session.on_foot = false;
    app.session.phase = 1;
    app.session.dialogue.clear();
  }

  Recording rec;
  app::App app = fresh_app();
};

// Runs each scene at each size with the same five notices, then checks every notice against the
// screen, the other notices and every panel the layout reports.
TEST_F(HudLayout, NoticesStackInOneColumnClearOfTheCardsAndPanels) {
  enum Scene { Lesson, Flame, Completion, Mission };
  const struct {
    const char* name;
    Scene scene;
  } scenes[] = {{"free roam with the lesson card", Lesson},
                {"flame panel open", Flame},
                {"mission-complete card", Completion},
                {"Crash Site's panel and the lesson card", Mission}};
  // Two still dropping in, long ones that do not fit beside a card at full size.
  const std::vector<app::TimedNotice> notices = {
      {"Saved to videos/dovr-racing-1700000000000.mp4 (3 frames dropped)", 1.0f},
      {"Recording started (Ctrl+R stops it)", 0.6f},
      {"Into the Gap! Try again from the road.", 0.05f},
      {"Checkpoint", 0.0f},
      {"Rendering video\u2026", 2.0f},
  };
  // App, Ui and tuning are all rebuilt per scene. Otherwise the open flame panel or the completion
  // card of one scene would still take up room in the next.
  for (const auto& scene : scenes) {
    app = fresh_app();
    rec.ui = Ui::make(rec.canvas).value();
    fx::tuning::with_state([](fx::tuning::Tuning& t) { t = {}; });
    ride();
    if (scene.scene == Flame) fx::tuning::enable();
    if (scene.scene == Completion) {
      // The age of 0.1 s means the card has only just appeared; the notices must clear it from the
      // start.
      app.summary = app::MissionSummary{.elapsed = 65, .health = 0.5f, .age = 0.1f, .mission = story::Mission::LastPump};
    }
    if (scene.scene == Mission) {
      app::AppEvents events;
      app.start_mission(story::Mission::CrashSite, events);
      riding();
    }
    // Assigned last, so any notice queued by selecting free roam or starting the mission is
    // replaced and the count below matches.
    app.session.notices = notices;
    for (const Size size : kSizes) {
      const std::string where = std::string(scene.name) + " at " + std::to_string(int(size.w));
      const hud::Layout l = layout(size);
      // An assertion rather than an expectation, because notices[3] is read further down and a
      // shorter list would be indexed past its end.
      ASSERT_EQ(l.notices.size(), notices.size()) << where;
      // The corner panel, the gauges, the minimap, a card on the right and the flame panel.
      EXPECT_EQ(l.panels.size(), 4u + (scene.scene == Flame)) << where;
      // In virtual units, so it holds for 1280 by 720 as well as for 1920 by 1080.
      const kit::Rect screen{0, 0, 1920, 1080};
      for (std::size_t a = 0; a < l.notices.size(); ++a) {
        const hud::Notice& n = l.notices[a];
        const kit::Rect box = with_drop(n.panel);
        EXPECT_TRUE(hud::contains(screen, box)) << where << ": notice " << a << " " << show(box);
        EXPECT_FLOAT_EQ(n.text.x, l.notices[0].text.x) << where << ": one column";
        // Long texts may shrink to fit beside a card, but only within 16 to 32.
        EXPECT_GE(n.size, 16) << where;
        EXPECT_LE(n.size, 32) << where;
        // Starting at a + 1 tests each pair once and never a notice against itself.
        for (std::size_t b = a + 1; b < l.notices.size(); ++b) {
          EXPECT_FALSE(hud::intersects(box, with_drop(l.notices[b].panel)))
              << where << ": notices " << a << " and " << b;
        }
        for (const kit::Rect& p : l.panels) {
          EXPECT_FALSE(hud::intersects(box, p)) << where << ": notice " << a << " " << show(box) << " meets " << show(p);
        }
      }
      // Index 3 is "Checkpoint". Its neighbours may shrink, but the size is chosen for each notice
      // on its own, so a short one must stay at 32.
      EXPECT_EQ(l.notices[3].size, 32) << where << ": a short notice keeps its size";
    }
  }
}

// Lays out the same notices and target on both screens. Paused, the notice list must be empty;
// playing, the arrow must leave the place it would take by itself, because the notices hold it.
TEST_F(HudLayout, NoNoticesWhilePausedAndTheArrowKeepsOffThemWhilePlaying) {
  ride();
  // Without the lesson card the notices keep to the middle of the screen, which is where the arrow
  // for a target overhead wants to be.
  rec.ui.lesson_dismissed = true;
  app.session.notices = {{"Recording started (Ctrl+R stops it)", 1.0f}, {"Rendering video\u2026", 0.5f}};
  // A target high above: the arrow at the top centre, its distance where the notices are.
  const hud::Target up{{10, 0, 900}, "Up"};
  const frame::View v = view_from({-10, 0, 3}, {10, 0, 1});
  const kit::Frame f = scaled({1920, 1080});
  for (const app::Screen screen : {app::Screen::Paused, app::Screen::Playing}) {
    app.screen = screen;
    const hud::Layout l = hud::layout(rec.canvas, f, app, v, rec.ui, {}, up);
    ASSERT_TRUE(l.waypoint);
    // The target lies far above the view, so the marker has to be the edge arrow; a diamond would
    // mean the case tests something else.
    ASSERT_FALSE(l.waypoint->diamond);
    if (screen == app::Screen::Paused) {
      EXPECT_TRUE(l.notices.empty());
      continue;
    }
    ASSERT_EQ(l.notices.size(), 2u);
    // The same waypoint laid out with no panels at all gives the arrow's natural place, to compare
    // with the place it is moved to.
    const hud::Waypoint free = hud::waypoint_layout(rec.canvas, f, v, hud::rider_position(app.session), up, {});
    // Guards the case itself: if the free arrow did not meet the first notice, the checks below
    // would pass without the layout having moved anything.
    EXPECT_TRUE(hud::intersects(free.box, with_drop(l.notices[0].panel))) << "the case needs the overlap";
    // The layout found a clear place. A true value would mean it gave up and is drawn over the
    // panels.
    EXPECT_FALSE(l.waypoint->above);
    for (const hud::Notice& n : l.notices) {
      EXPECT_FALSE(hud::intersects(l.waypoint->box, with_drop(n.panel))) << show(l.waypoint->box);
    }
  }
}

// Uses the real pause menu boxes from menus::pause_panels, so a change to the menu's layout is
// picked up here without copying numbers.
TEST_F(HudLayout, PausedTheEdgeArrowKeepsOffThePauseMenu) {
  ride();
  rec.ui.lesson_dismissed = true;
  // A screenshot and a video: the notices wait while paused, the minimap is gone.
  app.session.notices = {{"Saved to screenshots/dovr-racing-1700000000000.png", 0.4f},
                         {"Recording started (Ctrl+R stops it)", 0.2f}};
  app.screen = app::Screen::Paused;
  const kit::Frame f = scaled({1920, 1080});
  const frame::View v = view_from({0, 0, 0}, {100, 0, 0});
  const std::vector<kit::Rect> menu = menus::pause_panels(rec.canvas, f, app);
  // The count pins the order too: menu[3] below is read as the controls card, and an added or
  // removed panel would shift it.
  ASSERT_EQ(menu.size(), 5u) << "heading, subtitle, column, controls card, hint strip";
  const kit::Rect card = menu[3];
  // Targets off the lower right, the right and behind: the arrow's own places.
  const hud::Target targets[] = {{{100, -150, -90}, "Lower right"}, {{100, -400, -20}, "Right"},
                                 {{-100, -30, -6}, "Behind"}};
  // Counts the targets whose natural arrow place is covered by the menu, so the test can show that
  // it really exercises the avoidance.
  int under_the_menu = 0;
  for (const hud::Target& t : targets) {
    const hud::Layout l = hud::layout(rec.canvas, f, app, v, rec.ui, {}, t);
    ASSERT_TRUE(l.waypoint) << t.label;
    ASSERT_FALSE(l.waypoint->diamond) << t.label;
    EXPECT_TRUE(l.notices.empty()) << t.label;
    EXPECT_FALSE(l.waypoint->above) << t.label << ": a clear place on the border";
    // The place without obstacles, used only for that count; the checks below look at the place in
    // the full layout.
    const hud::Waypoint free = hud::waypoint_layout(rec.canvas, f, v, hud::rider_position(app.session), t, {});
    // any_of yields a bool, so a target adds at most one however many menu panels its arrow meets.
    under_the_menu += std::any_of(menu.begin(), menu.end(), [&](const kit::Rect& p) { return hud::intersects(free.box, p); });
    // The gauge boxes depend on the margin, which is larger while paused, so the margin must come
    // from this same layout.
    std::vector<kit::Rect> every = hud::gauge_boxes(f, app.session, l.gauge_margin);
    every.insert(every.end(), menu.begin(), menu.end());
    for (const kit::Rect& p : every) {
      EXPECT_FALSE(hud::intersects(l.waypoint->box, p)) << t.label << ": " << show(l.waypoint->box) << " meets " << show(p);
    }
    EXPECT_FALSE(hud::intersects(l.waypoint->labels[0].box, card)) << t.label << ": the distance clear of the card";
  }
  // At least two of the three targets must have needed moving. With fewer, the overlap checks
  // could pass even if the pause menu were ignored.
  EXPECT_GE(under_the_menu, 2) << "the cases need the arrow's own place under the pause menu";
}

// Here the panel covers the diamond itself and not just its labels. The test searches for a view
// where that happens, then checks that the layout moves the whole marker off the panel, labels
// included.
TEST_F(HudLayout, TheDiamondAtTheEngineClearsTheObjectivePanel) {
  ride();
  app::AppEvents events;
  app.start_mission(story::Mission::CrashSite, events);
  riding();
  // Has to follow riding(), which puts the player back on the bike.
  app.session.on_foot = true;
  // The reference changes the live mission run, so the objectives read below see the new phase.
  // std::get throws if the run holds another mission's state, which fails the test at once.
  auto& crash = std::get<app::mission::Actors::CrashSite>(app.session.run->actors.state);
  crash.phase = 1;
  const Vector engine = crash.frame;
  // The walker 36 m from the frame, the camera turned so that the marker falls on the
  // objective panel in the top-left corner.
  app.session.walker.position = {engine.x - 36, engine.y, engine.z};
  // The eye is 4 m behind the walker and 2 m higher, and 40 m from the engine along x, so the view
  // starts out looking straight towards it.
  const Vector eye{engine.x - 40, engine.y, engine.z + 2};
  const Size size{1600, 900};
  const kit::Frame f = scaled(size);
  const std::vector<app::mission::Objective> objectives = app.session.run->objectives(app.session.world);
  const std::optional<hud::Target> goal = hud::target(app, objectives);
  ASSERT_TRUE(goal);
  // Confirms that phase 1 puts the wanted objective in force; the distances above are measured
  // from that engine's frame.
  ASSERT_EQ(goal->label, "Fit the engine onto the bike frame");
  std::optional<frame::View> under;
  kit::Rect corner;
  // Searches in steps of 0.01 rad, up to 0.89 to the right and 0.44 down. Turning the camera right
  // and down moves the marker left and up on the screen, towards the corner panel. Both loops stop
  // at the first view that fits.
  for (int yaw = 0; yaw < 90 && !under; ++yaw) {
    for (int pitch = 0; pitch < 45 && !under; ++pitch) {
      const float a = -0.01f * static_cast<float>(yaw), b = -0.01f * static_cast<float>(pitch);
      const frame::View v = view_from(eye, {eye.x + 100 * std::cos(a), eye.y + 100 * std::sin(a), eye.z + 100 * std::tan(b)});
      const hud::Layout l = hud::layout(rec.canvas, f, app, v, rec.ui, objectives, goal);
      // Skips views with no corner panel or where the marker has become an edge arrow. It also
      // protects the dereferences that follow.
      if (!l.corner || !l.waypoint || !l.waypoint->diamond) continue;
      const hud::Waypoint free = hud::waypoint_layout(rec.canvas, f, v, hud::rider_position(app.session), *goal, {});
      // Overwritten on each view tried. Since the loops end as soon as one fits, it is left
      // holding the corner box of the view kept in under.
      corner = with_drop(*l.corner);
      // Asks for full cover, not mere overlap, so moving the labels alone can never solve the
      // case.
      if (hud::contains(corner, free.box)) under = v;
    }
  }
  // If panel sizes or projection change so that no view fits, the test stops here instead of
  // passing without a case.
  ASSERT_TRUE(under) << "a view with the diamond wholly under the objective panel";
  const hud::Layout l = hud::layout(rec.canvas, f, app, *under, rec.ui, objectives, goal);
  ASSERT_TRUE(l.waypoint && l.waypoint->diamond);
  EXPECT_FALSE(l.waypoint->above);
  // Keeps 4 units from each edge of the 1920 by 1080 virtual screen, so x runs from 4 to 1916 and
  // y from 4 to 1076.
  EXPECT_TRUE(hud::contains({4, 4, 1912, 1072}, l.waypoint->box)) << show(l.waypoint->box);
  for (const kit::Rect& p : l.panels) EXPECT_FALSE(hud::intersects(l.waypoint->box, p)) << show(p);
  // The panel loop above checks the boxes as listed; this one uses the corner grown by its drop
  // plate.
  EXPECT_FALSE(hud::intersects(l.waypoint->box, corner));
  ASSERT_EQ(l.waypoint->labels.size(), 2u);
  for (const hud::Label& label : l.waypoint->labels) {
    EXPECT_FALSE(hud::intersects(label.box, corner)) << label.text;
    EXPECT_FALSE(hud::intersects(label.box, l.waypoint->box)) << label.text << ": above the diamond";
  }
  // The diamond moved away from its free place, and the labels must have moved sideways by the
  // same amount.
  EXPECT_NEAR(l.waypoint->at.x, l.waypoint->labels[0].at.x, 1e-3f) << "the labels stay over the diamond";
}

// The chapter card reserves a band across the screen. Six notices are more than fit around it, so
// the test also fixes which of them are shown, and then when the band ends.
TEST_F(HudLayout, NoticesKeepClearOfTheChapterCard) {
  ride();
  app::AppEvents events;
  app.start_mission(story::Mission::CrashSite, events);
  riding();
  // Makes the Ui's tracked mission match the running one, so the clock set on the next line
  // belongs to this chapter card.
  rec.ui.tracked_mission = story::Mission::CrashSite;
  rec.ui.mission_time = 2.9f;  // fading out
  std::vector<app::TimedNotice> notices;
  // All six have the same age, so their order in the list, not their age, decides which is newest.
  for (int i = 0; i < 6; ++i) notices.push_back({"Saved to videos/dovr-racing-170000000000" + std::to_string(i) + ".mp4", 0.3f});
  app.session.notices = notices;
  for (const Size size : kSizes) {
    const kit::Frame f = scaled(size);
    // Measured in the same virtual frame that layout(size) builds below, so the boxes can be
    // compared directly.
    const std::optional<kit::Rect> band = hud::chapter_band(app, rec.ui, f);
    ASSERT_TRUE(band);
    // The "CHAPTER 01 · PROLOGUE" line, size 26 at 0.4 H - 64, is inside the band.
    EXPECT_TRUE(hud::contains(*band, {0, 0.4f * f.height - 64 - 16, f.width, 32}));
    // Each size runs without and then with a radio line, whose box takes further room from the
    // column.
    for (const bool dialogue : {false, true}) {
      app.session.dialogue.clear();
      if (dialogue) app.session.dialogue.push_back({"Kestrel to Squadron.", story::Cast::Reda});
      const hud::Layout l = layout(size);
      // Below the card and the box there is no room for them all: the oldest wait.
      ASSERT_FALSE(l.notices.empty());
      // index is the position in session.notices, where later entries are newer; with six notices
      // the last one shown must have index 5.
      EXPECT_EQ(l.notices.back().index, notices.size() - 1) << dialogue << ": the newest shows";
      for (std::size_t k = 0; k < l.notices.size(); ++k) {
        const kit::Rect box = with_drop(l.notices[k].panel);
        EXPECT_TRUE(hud::contains({0, 0, f.width, f.height}, box)) << dialogue << " notice " << k << " " << show(box);
        EXPECT_FALSE(hud::intersects(box, *band)) << dialogue << " notice " << k << " " << show(box);
        // Empty when no line is queued, so this check only applies to the pass with dialogue.
        if (const std::optional<kit::Rect> d = hud::dialogue_rect(f, app.session)) {
          EXPECT_FALSE(hud::intersects(box, *d)) << "notice " << k << " over the dialogue box";
        }
        // Tops at least 74 apart also prove the order: a later notice is always lower in the
        // column.
        if (k > 0) EXPECT_GE(l.notices[k].panel.y, l.notices[k - 1].panel.y + 74) << "still stacked";
      }
    }
  }
  // The last pass of the loop left a line queued.
  app.session.dialogue.clear();
  // Paused, the card is not drawn and its clock stands still.
  app.screen = app::Screen::Paused;
  EXPECT_FALSE(hud::chapter_band(app, rec.ui, scaled({1920, 1080})));
  // Half a second passes while paused, and the clock must not move; otherwise the card would be
  // partly or wholly over on resume.
  rec.ui.update(app, 0.5f);
  EXPECT_FLOAT_EQ(rec.ui.mission_time, 2.9f);
  app.screen = app::Screen::Playing;
  // Set by hand to the far side of the fade: 2.9 still gives a band, 3.6 no longer does.
  rec.ui.mission_time = 3.6f;
  EXPECT_FALSE(hud::chapter_band(app, rec.ui, scaled({1920, 1080}))) << "over at 3.6 s";
}

// Six notices in a quick burst, against every obstacle a riding screen can hold. The rules checked
// are that boxes never overlap or leave the screen, that the newest is shown, and that any left
// out are the oldest.
TEST_F(HudLayout, CrowdedNoticesStayOnScreenOffThePanelsAndTheNewestShows) {
  // A recording, three screenshots, the render and the video, each under a second apart.
  const std::vector<app::TimedNotice> burst = {
      {"Recording started (Ctrl+R stops it)", 2.2f},
      {"Saved to screenshots/dovr-racing-1700000000001.png", 1.8f},
      {"Saved to screenshots/dovr-racing-1700000000002.png", 1.4f},
      {"Saved to screenshots/dovr-racing-1700000000003.png", 1.0f},
      {"Rendering video\u2026", 0.5f},
      {"Saved to videos/dovr-racing-1700000000000.mp4", 0.0f},
  };
  enum Scene { Opening, Radio, Lesson };
  const struct {
    const char* name;
    Scene scene;
  } scenes[] = {{"a mission just opened: chapter card and radio", Opening},
                {"a mission with the radio", Radio},
                {"free roam with the lesson card", Lesson}};
  // 1024 by 768 and 2560 by 1080 are not 16:9, so the virtual frame can differ in shape. The boxes
  // below are therefore built from f.width and f.height and not from fixed numbers.
  const Size sizes[] = {{1280, 720}, {1920, 1080}, {1024, 768}, {2560, 1080}};
  for (const auto& scene : scenes) {
    app = fresh_app();
    rec.ui = Ui::make(rec.canvas).value();
    ride();
    if (scene.scene != Lesson) {
      app::AppEvents events;
      app.start_mission(story::Mission::CrashSite, events);
      riding();
      // Queued after riding(), which clears the dialogue.
      app.session.dialogue.push_back({"Kestrel to Squadron.", story::Cast::Reda});
      rec.ui.tracked_mission = story::Mission::CrashSite;
      // At 1.0 s the chapter card is still up; 5.0 s is past its end, which leaves only the radio
      // box.
      rec.ui.mission_time = scene.scene == Opening ? 1.0f : 5.0f;
    }
    for (const Size size : sizes) {
      // The video's notice as it drops in and once it has settled.
      for (const float newest : {0.0f, 0.1f, 0.3f}) {
        // Copied afresh each time because the next line changes the last notice's age, and with it
        // how far that notice has dropped in.
        app.session.notices = burst;
        app.session.notices.back().age = newest;
        const std::string where = std::string(scene.name) + " at " + std::to_string(int(size.w)) + "x" +
                                  std::to_string(int(size.h)) + ", newest " + std::to_string(newest) + " s old";
        const kit::Frame f = scaled(size);
        const hud::Layout l = layout(size);
        ASSERT_FALSE(l.notices.empty()) << where;
        EXPECT_EQ(l.notices.back().index, burst.size() - 1) << where << ": the newest shows";
        // With the check above, this makes the shown notices an unbroken run up to the newest: if
        // four fit, they are 2, 3, 4 and 5.
        for (std::size_t a = 1; a < l.notices.size(); ++a) {
          EXPECT_EQ(l.notices[a].index, l.notices[a - 1].index + 1) << where << ": only the oldest give way";
        }
        const kit::Rect screen{0, 0, f.width, f.height};
        // Set from the bottom right corner: on a 1920 by 1080 frame it is {1564, 684, 330, 369}.
        const kit::Rect minimap{f.width - 356, f.height - 396, 330, 369};
        // Copies the panels and adds the reserved bands, the gauges and the minimap. Some may be
        // listed twice, which only repeats a check.
        std::vector<kit::Rect> clear_of = l.panels;
        clear_of.insert(clear_of.end(), l.notice_bands.begin(), l.notice_bands.end());
        const std::vector<kit::Rect> gauges = hud::gauge_boxes(f, app.session, l.gauge_margin);
        clear_of.insert(clear_of.end(), gauges.begin(), gauges.end());
        clear_of.push_back(minimap);
        for (std::size_t a = 0; a < l.notices.size(); ++a) {
          const kit::Rect box = with_drop(l.notices[a].panel);
          EXPECT_TRUE(hud::contains(screen, box)) << where << ": notice " << l.notices[a].index << " " << show(box);
          for (const kit::Rect& p : clear_of) {
            EXPECT_FALSE(hud::intersects(box, p)) << where << ": notice " << l.notices[a].index << " " << show(box)
                                                  << " meets " << show(p);
          }
          for (std::size_t b = a + 1; b < l.notices.size(); ++b) {
            EXPECT_FALSE(hud::intersects(box, with_drop(l.notices[b].panel))) << where << ": notices " << a << ", " << b;
          }
        }
        // With no chapter card the six fit above the radio box and none waits.
        if (scene.scene == Radio) EXPECT_EQ(l.notices.size(), burst.size()) << where;
      }
    }
  }
}

// Calls notice_layout directly with made-up obstacles, so the order in which it gives things up
// can be tested without building a scene for each. It drops old notices first, then lets the
// newest cover a band, and covers a panel only when nothing else is left.
TEST_F(HudLayout, WhereRoomRunsOutTheOldestNoticesWaitAndTheNewestStays) {
  const kit::Frame f = scaled({1280, 720});
  const std::vector<app::TimedNotice> notices = {{"Recording started (Ctrl+R stops it)", 1.2f},
                                                 {"Saved to screenshots/dovr-racing-1700000000001.png", 0.8f},
                                                 {"Saved to videos/dovr-racing-1700000000000.mp4", 0.3f}};
  const kit::Rect screen{4, 4, f.width - 8, f.height - 8};
  // shown is how many notices must remain. In the second case the panel starts at y 300: with tops
  // at 122, 196 and 270, the first top and spacing seen in the other tests, a third box would
  // cross it. off_panels is false only where the panel fills the screen and overlap cannot be
  // avoided.
  const struct {
    const char* name;
    std::vector<kit::Rect> bands, panels;
    std::size_t shown;
    bool off_panels;
  } cases[] = {
      {"room for all", {}, {{0, 700, 1920, 380}}, 3, true},
      {"room for two above a panel", {}, {{0, 300, 1920, 780}}, 2, true},
      {"a band over the top and a panel below it: the newest over the band", {{0, 100, 1920, 300}},
       {{0, 400, 1920, 680}}, 1, true},
      {"every place taken: the newest on screen", {}, {{0, 0, 1920, 1080}}, 1, false},
  };
  for (const auto& c : cases) {
    const std::vector<hud::Notice> l = hud::notice_layout(rec.canvas, f, notices, 36, f.width - 36, c.bands, c.panels);
    ASSERT_EQ(l.size(), c.shown) << c.name;
    for (std::size_t k = 0; k < l.size(); ++k) {
      // Maps a shown slot back to its source: with two of three shown, slots 0 and 1 must be
      // notices 1 and 2.
      EXPECT_EQ(l[k].index, notices.size() - l.size() + k) << c.name << ": the oldest go first";
      EXPECT_TRUE(hud::contains(screen, with_drop(l[k].panel))) << c.name << ": " << show(l[k].panel);
      // With the whole screen taken, staying on the screen is all that can be asked.
      if (!c.off_panels) continue;
      for (const kit::Rect& p : c.panels) EXPECT_FALSE(hud::intersects(with_drop(l[k].panel), p)) << c.name;
    }
  }
}

// Gives the exact resting place and the drop: a new notice starts 40 units high, at top 82, and is
// settled at 122 by the age of 0.3 s.
TEST_F(HudLayout, ALoneNoticeDropsIntoPlaceAtTheCentre) {
  ride();
  app.session.notices = {{"Checkpoint", 0.0f}};
  // Removes the lesson card, so the column can stay centred at x 960.
  rec.ui.lesson_dismissed = true;
  const hud::Layout dropping = layout({1920, 1080});
  ASSERT_EQ(dropping.notices.size(), 1u);
  EXPECT_FLOAT_EQ(dropping.notices[0].text.x, 960);
  EXPECT_FLOAT_EQ(dropping.notices[0].panel.y, 150 - 40 - 28);
  app.session.notices[0].age = 0.3f;
  EXPECT_FLOAT_EQ(layout({1920, 1080}).notices[0].panel.y, 150 - 28);
}

// Tests keep_clear alone on fixed panels, so the expected places can be worked out by hand: a
// label moves the shortest way that leaves a 6 unit gap to a panel and stays 4 units inside the
// screen.
TEST_F(HudLayout, LabelsMoveTheLeastToStayOnScreenAndOffThePanels) {
  const kit::Frame f = scaled({1920, 1080});
  const std::vector<kit::Rect> panels = {
      {36, 36, 790, 300},   // a wide corner panel
      {36, 745, 570, 308},  // the speed panel and its badges
      {1564, 684, 330, 369},  // the minimap
      {36, 342, 500, 60},   // a panel right under the corner one
  };
  const kit::Rect screen{4, 4, 1912, 1072};
  // The numbers follow from that gap. The corner panel ends at 336, so a label goes to 342; with
  // the strip at 342 to 402 in the way it goes to 408. At the minimap, 684 - 6 - 30 gives 648, and
  // above the gauges 745 - 6 - 40 gives 699. Where expected is empty, only the general rules are
  // checked.
  const struct {
    const char* name;
    kit::Rect box;
    std::optional<kit::Point> expected;
  } cases[] = {
      {"clear, left alone", {900, 500, 200, 30}, kit::Point{900, 500}},
      {"off the top-left edge, over the corner panel", {-80, -20, 200, 30}, std::nullopt},
      {"over the corner panel: below it", {600, 200, 200, 30}, kit::Point{600, 342}},
      {"over the corner panel, the panel below it in the way: below both", {300, 300, 200, 30},
       kit::Point{300, 408}},
      {"off the right edge into the minimap: above it", {1880, 900, 100, 30}, kit::Point{1816, 648}},
      {"off the bottom into the gauges: above them", {100, 1070, 150, 40}, kit::Point{100, 699}},
      {"over the bottom edge between the gauges and the map", {900, 1070, 150, 40}, kit::Point{900, 1036}},
  };
  for (const auto& c : cases) {
    const kit::Rect placed = hud::keep_clear(c.box, f, panels);
    EXPECT_TRUE(hud::contains(screen, placed)) << c.name << ": " << show(placed);
    for (const kit::Rect& p : panels) EXPECT_FALSE(hud::intersects(placed, p)) << c.name << ": " << show(placed);
    // The label is moved, never squeezed to make it fit.
    EXPECT_EQ(placed.w, c.box.w) << c.name;
    if (c.expected) {
      EXPECT_FLOAT_EQ(placed.x, c.expected->x) << c.name;
      EXPECT_FLOAT_EQ(placed.y, c.expected->y) << c.name;
    }
  }
}

// The labels are one stack. If each were moved off a panel separately, the distance and the name
// could part or change order.
TEST_F(HudLayout, TheWaypointsLabelsMoveTogether) {
  const kit::Frame f = scaled({1920, 1080});
  const frame::View v = view_from({0, 0, 0}, {100, 0, 0});
  const hud::Target target{{100, 0, -6}, "Last Pump"};  // marker point at the screen centre
  // An empty panel list gives the unmoved waypoint that the second layout is compared with.
  const hud::Waypoint free = hud::waypoint_layout(rec.canvas, f, v, {0, 0, 0}, target, {});
  ASSERT_TRUE(free.diamond);
  ASSERT_EQ(free.labels.size(), 2u);
  EXPECT_EQ(free.labels[0].text, "100 m");
  // The distance line sits 80 above the marker point and the name 108 above it, so at y 460 and
  // 432.
  EXPECT_NEAR(free.labels[0].at.y, 540 - 80, 0.01f);
  EXPECT_NEAR(free.labels[1].at.y, 540 - 108, 0.01f);

  // Spans y 380 to 480, covering both label lines but ending short of the marker point at 540.
  const std::vector<kit::Rect> panels = {{700, 380, 520, 100}};  // over both labels
  const hud::Waypoint moved = hud::waypoint_layout(rec.canvas, f, v, {0, 0, 0}, target, panels);
  ASSERT_EQ(moved.labels.size(), 2u);
  // The panel misses the diamond, so only the labels have to move.
  EXPECT_EQ(moved.at.y, free.at.y) << "the diamond stays on its target";
  for (std::size_t i = 0; i < 2; ++i) {
    EXPECT_FALSE(hud::intersects(moved.labels[i].box, panels[0])) << i;
    // Both labels must shift sideways by the same amount as the first.
    EXPECT_NEAR(moved.labels[i].at.x - free.labels[i].at.x, moved.labels[0].at.x - free.labels[0].at.x, 1e-3f);
  }
  // The 28 is the free spacing, 460 - 432, so neither line moved further down or up than the
  // other.
  EXPECT_NEAR(moved.labels[0].at.y - moved.labels[1].at.y, 28, 1e-3f) << "still stacked";
}

TEST_F(HudLayout, TheEdgeArrowSlidesAlongTheBorderOffThePanels) {
  const kit::Frame f = scaled({1920, 1080});
  const frame::View v = view_from({0, 0, 0}, {100, 0, 0});
  const hud::Target behind{{-100, 0, -6}, "Last Pump"};  // the arrow at the bottom, tip (960, 990)
  const hud::Waypoint free = hud::waypoint_layout(rec.canvas, f, v, {0, 0, 0}, behind, {});
  ASSERT_FALSE(free.diamond);
  EXPECT_NEAR(free.at.x, 960, 0.5f);
  EXPECT_NEAR(free.at.y, 990, 0.5f);
  ASSERT_EQ(free.labels.size(), 1u);
  // The waypoint's box takes in both the arrow and its distance text, so testing that one box
  // keeps both off the panels.
  EXPECT_TRUE(hud::contains(free.box, free.labels[0].box));
  EXPECT_TRUE(hud::contains(free.box, hud::arrow_box(free.at, free.angle)));

  // edge_y is set only where the tip must stay on the bottom line. In the third case the gaps
  // between the bottom panels, 600 to 700 and 1220 to 1300, are narrow, so the test accepts a tip
  // on any border line.
  const struct {
    const char* name;
    std::vector<kit::Rect> panels;
    bool above;
    std::optional<float> edge_y;  // the tip stays on this border line
  } cases[] = {
      {"a panel over it: along the bottom edge", {{800, 880, 400, 200}}, false, 990.0f},
      {"the bottom band taken: round the corner and up a side", {{0, 850, 1920, 230}}, false, std::nullopt},
      {"panels at both ends of the bottom too", {{0, 900, 600, 180}, {700, 880, 520, 200}, {1300, 900, 620, 180}},
       false, std::nullopt},
      {"every place taken: stays, drawn above", {{0, 0, 1920, 1080}}, true, std::nullopt},
  };
  const kit::Rect screen{4, 4, 1912, 1072};
  for (const auto& c : cases) {
    const hud::Waypoint w = hud::waypoint_layout(rec.canvas, f, v, {0, 0, 0}, behind, c.panels);
    ASSERT_FALSE(w.diamond) << c.name;
    // Only the tip slides. A turned arrow would point the rider somewhere else.
    EXPECT_EQ(w.angle, free.angle) << c.name << ": still points the same way";
    EXPECT_EQ(w.above, c.above) << c.name;
    ASSERT_EQ(w.labels.size(), 1u) << c.name;
    // The label's offset from the tip must equal the free one, which shows that arrow and text
    // move as one piece.
    const kit::Point label_offset{w.labels[0].at.x - w.at.x, w.labels[0].at.y - w.at.y};
    EXPECT_NEAR(label_offset.x, free.labels[0].at.x - free.at.x, 1e-3f) << c.name << ": the distance moves with it";
    EXPECT_NEAR(label_offset.y, free.labels[0].at.y - free.at.y, 1e-3f) << c.name;
    // With every place taken the arrow keeps its free place exactly, and the border and overlap
    // checks below cannot apply.
    if (c.above) {
      EXPECT_EQ(w.at.x, free.at.x) << c.name;
      EXPECT_EQ(w.at.y, free.at.y) << c.name;
      continue;
    }
    // The side lines are at x 90 and 1830, which is 1920 - 90; the top and bottom lines are at y
    // 90 and 990.
    const bool on_side = std::fabs(w.at.x - 90) < 0.01f || std::fabs(w.at.x - 1830) < 0.01f;
    const bool on_top_or_bottom = std::fabs(w.at.y - 90) < 0.01f || std::fabs(w.at.y - 990) < 0.01f;
    EXPECT_TRUE(on_side || on_top_or_bottom) << c.name << ": tip (" << w.at.x << ", " << w.at.y << ")";
    if (c.edge_y) EXPECT_NEAR(w.at.y, *c.edge_y, 0.01f) << c.name;
    EXPECT_TRUE(hud::contains(screen, w.box)) << c.name << ": " << show(w.box);
    EXPECT_TRUE(hud::contains(w.box, hud::arrow_box(w.at, w.angle))) << c.name;
    EXPECT_TRUE(hud::contains(w.box, w.labels[0].box)) << c.name;
    for (const kit::Rect& p : c.panels) {
      EXPECT_FALSE(hud::intersects(w.box, p)) << c.name << ": " << show(w.box) << " meets " << show(p);
    }
  }
}

// While paused, the hint strip covers the bottom of the screen, so the gauges have to rise by its
// height and come down again on resume.
TEST_F(HudLayout, PausedGaugesClearTheHintStrip) {
  const struct {
    const char* name;
    bool on_foot;
    uint8_t gun;
  } riders[] = {{"on foot", true, app::weapons::kNoGun}, {"bike", false, app::weapons::kNoGun}, {"bike with a gun", false, 0}};
  // ride() puts the screen and the mount back first; the rider's own values must be set after it.
  for (const auto& r : riders) {
    ride();
    app.session.on_foot = r.on_foot;
    app.session.weapons.gun = r.gun;
    for (const Size size : kSizes) {
      app.screen = app::Screen::Paused;
      const kit::Frame f = scaled(size);
      const kit::Rect strip{0, f.height - hud::kHintStrip, f.width, hud::kHintStrip};
      // The margin is read from the layout and handed to gauge_boxes, so the test uses the value
      // the layout chose for the paused screen.
      const hud::Layout paused = layout(size);
      const std::vector<kit::Rect> boxes = hud::gauge_boxes(f, app.session, paused.gauge_margin);
      // A fitted gun adds a second box to the gauges.
      ASSERT_EQ(boxes.size(), r.gun == app::weapons::kNoGun ? 1u : 2u) << r.name;
      for (const kit::Rect& b : boxes) EXPECT_FALSE(hud::intersects(b, strip)) << r.name << " " << show(b);
      app.screen = app::Screen::Playing;
      const hud::Layout playing = layout(size);
      // y grows downwards, so playing minus paused is positive when the paused gauges are higher.
      EXPECT_EQ(hud::gauge_boxes(f, app.session, playing.gauge_margin)[0].y - boxes[0].y, hud::kHintStrip)
          << r.name << ": lifted by the strip's height only while paused";
    }
  }
}

// Goes far beyond any speed the bike reaches, up to nearly the largest float, to show that the
// number shrinks rather than running out of the panel or into its unit.
TEST_F(HudLayout, TheSpeedReadoutStaysInsideItsPanel) {
  const kit::Frame f = scaled({1920, 1080});
  const float top = f.height - hud::kGaugeMargin - 250;
  const kit::Rect panel{36, top, 560, 250};
  // A null text means that only the fit matters, since the digits of such huge floats are not
  // worth fixing. A negative speed must read "0".
  const struct {
    float speed;
    const char* text;
  } cases[] = {{-12, "0"}, {0, "0"}, {300, "300"}, {99540, "99540"}, {1e30f, nullptr}, {3e38f, nullptr}};
  for (const auto& c : cases) {
    const hud::Label l = hud::speed_readout(rec.canvas, f, c.speed, top);
    // The null check must come first, because comparing a string with a null pointer is undefined.
    if (c.text) EXPECT_EQ(l.text, c.text);
    EXPECT_TRUE(hud::contains(panel, l.box)) << l.text << " " << show(l.box);
    EXPECT_LT(l.box.x + l.box.w, 352) << l.text << ": left of m/s";
    EXPECT_GT(l.style.size, 0) << l.text;
    // Full size is promised only up to 300; faster readings may shrink as needed.
    if (c.speed <= 300) EXPECT_EQ(l.style.size, 118) << l.text << ": every speed the bike reaches at full size";
  }
}

// The flame panel is laid out by its own code, so nothing but this test ties its place to the
// corner panel's.
TEST_F(HudLayout, TheFlamePanelClearsTheCornerPanelAndHoldsItsHelp) {
  ride();
  fx::tuning::enable();
  for (const Size size : kSizes) {
    const hud::Layout l = layout(size);
    ASSERT_TRUE(l.corner);
    // Takes the target's size in pixels, not the virtual frame that the HUD layout uses.
    const std::optional<flame_tuning::Layout> flame = flame_tuning::Layout::make({size.w, size.h});
    ASSERT_TRUE(flame);
    const kit::Rect panel = flame->panel;
    EXPECT_FALSE(hud::intersects(with_drop(*l.corner), panel)) << show(*l.corner) << " " << show(panel);
    // Size 20: the ascenders and descenders reach 0.6 sizes from the middle line.
    const kit::Rect& last_row = flame->rows.back().second;
    // The 12 is 0.6 times size 20, and the 6 leaves room for the plate under the last row. Help
    // text placed any higher would run into that plate.
    EXPECT_GE(flame->help.front() - 12, last_row.y + last_row.h + 6) << "below the last row's drop plate";
    EXPECT_LE(flame->help.back() + 12, panel.y + panel.h - 1) << "the last line's descenders end inside";
  }
}

}  // namespace
}  // namespace hud_layout_test
}  // namespace ui
