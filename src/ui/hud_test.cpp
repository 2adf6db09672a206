// The riding HUD: distance and time texts, projection and the edge arrow, notices, gauges,
// the objective panel, the minimap, the raider brackets, prompts and cards.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "app/weapons.h"
#include "canvas/canvas.h"
#include "math/matrix.h"
#include "ui/hud.h"
#include "ui/hud_layout.h"
#include "ui/theme.h"
#include "ui/ui_test_support.h"

namespace ui {
namespace hud_test {
namespace {

using app::mission::Objective;
namespace objective = app::mission::objective;
using testing::fresh_app;
using testing::Recording;
using testing::view_from;
using vector::Vector;

// Fixes the rounding of every text helper at the values where it could go either way.
TEST(HudText, DistancesAndTimes) {
  // The unit is chosen from the raw distance, before rounding: 999.6 is under 1000, so it stays in
  // metres and reads "1000 m", while exactly 1000 switches to kilometres.
  const std::vector<std::pair<float, std::string>> distances = {
      {999.4f, "999 m"}, {999.6f, "1000 m"}, {1000.0f, "1.0 km"}, {0.0f, "0 m"}, {1549.0f, "1.5 km"}};
  for (const auto& [d, text] : distances) EXPECT_EQ(hud::distance_text(d), text) << d;
  EXPECT_EQ(hud::depot_gap_text(1500), "1.5 km left");
  EXPECT_EQ(hud::depot_gap_text(599), "599 m left");
  // Countdowns drop the fraction, so 75.9 s reads 1:15, and a timer that has run past zero stays
  // at 0:00.
  const std::vector<std::pair<float, std::string>> countdowns = {
      {-2.0f, "0:00"}, {75.9f, "1:15"}, {65.0f, "1:05"}, {0.4f, "0:00"}, {600.0f, "10:00"}};
  for (const auto& [t, text] : countdowns) EXPECT_EQ(hud::countdown_text(t), text) << t;
  EXPECT_EQ(hud::completion_time(65.3f), "1:05.3");
  // Only the ground distance counts: 3 and 4 give 5, and the 14 m difference in height is left
  // out.
  EXPECT_EQ(hud::distance({0, 0, 5}, {3, 4, -9}), 5.0f);
}

// Follows a point through project, arrow_angle and arrow_tip. A point behind the camera has no
// usable screen place, so front is false and the arrow goes to the bottom of the screen.
TEST(HudWaypoint, ATargetBehindTheCameraGivesTheBottomArrow) {
  const frame::View v = view_from({0, 0, 0}, {10, 0, 0});
  const hud::ScreenPoint behind = hud::project(v, 1920, 1080, {-10, 0, 0});
  EXPECT_FALSE(behind.front);
  const float a = hud::arrow_angle(behind, 1920, 1080);
  const kit::Point tip = hud::arrow_tip(a, 1920, 1080);
  EXPECT_NEAR(tip.x, 960, 0.5f);
  EXPECT_NEAR(tip.y, 990, 0.5f);
  // Ahead and to the left: the arrow points left, its tip on the left inset border.
  const hud::ScreenPoint left = hud::project(v, 1920, 1080, {10, 40, 0});
  ASSERT_TRUE(left.front);
  EXPECT_LT(left.x, 0);
  EXPECT_NEAR(hud::arrow_tip(hud::arrow_angle(left, 1920, 1080), 1920, 1080).x, 90, 0.5f);
  // Straight ahead lands on the screen centre.
  const hud::ScreenPoint ahead = hud::project(v, 1920, 1080, {50, 0, 0});
  EXPECT_NEAR(ahead.x, 960, 0.01f);
  EXPECT_NEAR(ahead.y, 540, 0.01f);
}

// The fade is linear over 0.3 s: at 2.35 s, (2.5 - 2.35) / 0.3 leaves half. From 2.5 s on it must
// be exactly 0, not negative.
TEST(HudNotices, FadeOutBetween2Point2And2Point5Seconds) {
  EXPECT_EQ(hud::notice_alpha(0), 1);
  EXPECT_NEAR(hud::notice_alpha(2.2f), 1, 1e-5f);
  EXPECT_NEAR(hud::notice_alpha(2.35f), 0.5f, 1e-5f);
  EXPECT_EQ(hud::notice_alpha(2.5f), 0);
  EXPECT_EQ(hud::notice_alpha(3), 0);
}

TEST(HudGauges, SandMarkersAndTheStatusBadge) {
  // The two markers for level 3 have fixed places on the bar, so changing either the speeds or the
  // bar's scale shows up here.
  const auto [top, boost] = hud::top_speeds(3);
  EXPECT_EQ(hud::speed_bar_x(top), 232);
  EXPECT_EQ(hud::speed_bar_x(boost), 316);
  // The extra parentheses keep the macro from splitting the pair at its commas.
  EXPECT_EQ(hud::top_speeds(2), (std::pair<float, float>{180, 270}));

  app::Bike bike;
  // At pi / 16 the blink term is sin(pi / 2) = 1, so the badge is on; at 3 pi / 16 it is sin(3 pi
  // / 2) = -1 and off.
  const float on = std::numbers::pi_v<float> / 16;  // sin(8 t) > 0
  const float off = 3 * std::numbers::pi_v<float> / 16;
  bike.heat = 0.8f;
  // The limit itself does not count as hot: 0.8 shows nothing, 0.81 shows the badge.
  EXPECT_FALSE(hud::status_badge(bike, on));
  bike.heat = 0.81f;
  ASSERT_TRUE(hud::status_badge(bike, on));
  EXPECT_EQ(hud::status_badge(bike, on)->text, "OVERHEAT");
  // The flags are added one at a time and never cleared, which tests the priority: drifting
  // replaces the plain heat warning, and overheated replaces both.
  bike.drifting = true;
  EXPECT_EQ(hud::status_badge(bike, on)->text, "DRIFT  \u00b7  COOLING");
  bike.overheated = true;
  EXPECT_EQ(hud::status_badge(bike, on)->text, "OVERHEATED \u2013 BOOST LOCKED");
  EXPECT_FALSE(hud::status_badge(bike, off)) << "blinks off; never the drift badge";
}

// The frame is made from rec while the members are being initialised, so rec has to be declared
// before it. Unlike the layout fixture, this one does not scale the canvas.
class HudPanels : public ::testing::Test {
 protected:
  Recording rec;
  kit::Frame frame = rec.frame();
  app::App app = fresh_app();
};

// Each kind of objective reserves its own width for a value at the right of its row; the label
// gets what is left, and the panel widens when the labels need it.
TEST_F(HudPanels, ValueColumnsAndRows) {
  const std::vector<Objective> list = {objective::Counter{0, 0, "Nothing"}, objective::Race{true, 3, 3},
                                       objective::Race{false, 0, 3}, objective::Gauge{0.5f, "Alert"}};
  const float zero = frame.measure(rec.canvas, "0/0", {26, theme::GOLD, kit::Right, kit::Loud});
  // A counter's column is the measured width of its text plus 12, while a race and a gauge have
  // fixed widths.
  EXPECT_FLOAT_EQ(hud::value_width(rec.canvas, frame, {}, list[0]), zero + 12);
  EXPECT_EQ(hud::value_width(rec.canvas, frame, {}, list[1]), 150);
  EXPECT_EQ(hud::value_width(rec.canvas, frame, {}, list[3]), 180);
  const hud::ListLayout rows = hud::list_layout(rec.canvas, frame, {}, list, 520);
  ASSERT_EQ(rows.size(), 4u);
  // A race shows the gate being ridden to, one more than those passed, but never more than the
  // total: 3 passed of 3 stays "3/3", and 0 passed shows "1/3".
  EXPECT_EQ(rows[1].lines, std::vector<std::string>{"Gate 3/3"});
  EXPECT_EQ(rows[2].lines, std::vector<std::string>{"Gate 1/3"});
  EXPECT_EQ(rows[0].height, 52);
  EXPECT_EQ(hud::mission_panel_width(rec.canvas, frame, {}, list), 520);

  // A single word of 120 letters, too long to sit on one line with the rest, so the panel must
  // reach its widest size and still wrap.
  const std::string long_label(120, 'w');
  const std::vector<Objective> wide = {objective::Point{{0, 0, 0}, "Ride " + std::string(40, 'x') + " " + long_label}};
  EXPECT_EQ(hud::mission_panel_width(rec.canvas, frame, {}, wide), 780);
  const hud::ListLayout wrapped = hud::list_layout(rec.canvas, frame, {}, wide, 780);
  ASSERT_GE(wrapped[0].lines.size(), 2u);
  // A single line takes 52 and each further line adds 32, so two lines make 84.
  EXPECT_EQ(wrapped[0].height, static_cast<float>(wrapped[0].lines.size() - 1) * 32 + 52);
}

// The fixture's app has no roadside event running; the first assertion makes sure of it, because
// an event would need a larger panel.
TEST_F(HudPanels, FreeRoamWithoutAnEventShowsOnlyTheRenown) {
  ASSERT_FALSE(app.session.road_life.active);
  const kit::Rect r = hud::roadside_rect(rec.canvas, frame, app);
  EXPECT_EQ(r.w, 300);
  EXPECT_EQ(r.h, 64);
}

TEST(HudMinimap, MarkersHoldToTheirCircles) {
  const kit::Point c{1734, 894};
  // At this scale 5000 m comes to 468.75 units, far outside the circle, so the marker is pulled in
  // to 142 along the same direction. That is 85.2 across and 113.6 up.
  const kit::Point far = map::clamp_to({c.x + 5000 * 0.09375f * 0.6f, c.y - 5000 * 0.09375f * 0.8f}, c, 142);
  EXPECT_NEAR(std::hypot(far.x - c.x, far.y - c.y), 142, 1e-3f);
  EXPECT_NEAR((far.x - c.x) / 142, 0.6f, 1e-5f);
  // At 10 units from the centre, inside the circle, the point must come back unchanged rather than
  // being pushed out to the rim.
  const kit::Point near = map::clamp_to({c.x + 10, c.y}, c, 136);
  EXPECT_EQ(near.x, c.x + 10);
}

TEST_F(HudPanels, TheMapFollowsTheCameraAndTheBridgeHidesTheChasms) {
  app::Session& s = app.session;
  ASSERT_FALSE(s.world.chasms.empty());
  const world::Chasm& chasm = s.world.chasms.front();
  // The middle of a chasm, so that it is certain to fall within the minimap when the commands are
  // counted.
  s.bike.position = {(chasm.min_x + chasm.max_x) / 2, (chasm.min_y + chasm.max_y) / 2, 0};
  // With no look offset the map's direction is the yaw alone, which lets the next check use 0.3
  // directly.
  s.camera.look_offset = 0;
  s.camera.yaw = 0.3f;
  // The camera's looking direction points up the map.
  const map::Transform t = map::transform(frame, s);
  // A point 100 m ahead must land straight above the centre, 100 * 0.09375 = 9.375 units up.
  const kit::Point ahead = t.map(s.bike.position + Vector{100 * std::cos(0.3f), 100 * std::sin(0.3f), 0});
  EXPECT_NEAR(ahead.x, t.centre.x, 1e-3f);
  EXPECT_NEAR(ahead.y, t.centre.y - 9.375f, 1e-3f);

  // Sets the size and flushes before drawing, so the number returned covers this one minimap and
  // not commands left over from the last.
  const auto count = [&] {
    rec.canvas.set_size(1920, 1080, 1.0f);
    (void)rec.canvas.flush_to_output({});
    map::minimap(rec.canvas, frame, s, std::nullopt, std::nullopt);
    return rec.canvas.commands().size();
  };
  s.world.bridge = false;
  const std::size_t open = count();
  s.world.bridge = true;
  // With the bridge in place the chasm is no longer drawn, so fewer commands are recorded. The
  // exact number is left open, since other map content may change it.
  EXPECT_LT(count(), open);
}

// Uses a hand-made list of places. At x 20 the rider is inside all three circles and the smallest
// must win; between "Small" and "Tie", which are equal, the earlier entry does. At 200 only "Big"
// still holds the rider.
TEST(HudMinimap, TheSmallestPlaceAroundTheRiderNamesIt) {
  app::App app = fresh_app();
  app::Session& s = app.session;
  s.world.places.clear();
  s.world.places.push_back({"Big", {0, 0, 0}, 500});
  s.world.places.push_back({"Small", {10, 0, 0}, 50});
  s.world.places.push_back({"Tie", {10, 0, 0}, 50});
  s.on_foot = false;
  s.bike.position = {20, 0, 0};
  EXPECT_EQ(map::place_name(s), "Small");
  s.bike.position = {200, 0, 0};
  EXPECT_EQ(map::place_name(s), "Big");
  s.bike.position = {900, 0, 0};
  EXPECT_EQ(map::place_name(s), "");
}

// Only the position is set; tests that need a wrecked raider change that afterwards.
app::actors::Raider raider_at(Vector p) {
  app::actors::Raider r;
  r.position = p;
  return r;
}

// Raiders at 0.5 and 260 m are too near and too far to be shown, and the wrecked one is left out.
// The three that remain keep their input order: 225 m, then 60 by 20, then 1 m.
TEST(HudBrackets, DistanceRulesAndTheLock) {
  app::Bike bike;
  bike.position = {0, 0, 0};
  bike.heading = 0;
  const frame::View v = view_from({-10, 0, 3}, {10, 0, 1});
  std::vector<app::actors::Raider> raiders = {raider_at({0.5f, 0, 0}), raider_at({260, 0, 0}),
                                              raider_at({225, 0, 0}), raider_at({60, 20, 0}),
                                              raider_at({1, 0, 0})};
  raiders.push_back(raider_at({40, 0, 0}));
  raiders.back().down = true;  // wrecked: neither shown nor locked
  const std::vector<brackets::Bracket> list = brackets::visible(raiders, bike, v, 1920, 1080);
  ASSERT_EQ(list.size(), 3u);
  // The bracket at 225 m is already half faded out.
  EXPECT_NEAR(list[0].alpha, 0.5f, 1e-5f);
  // The size is 2400 divided by the distance, held between 20 and 64. At 225 m that would be 10.7,
  // so 20 applies; at 1 m it would be 2400, so 64 applies.
  EXPECT_NEAR(list[0].size, 20, 1e-5f);
  EXPECT_FALSE(list[0].locked);
  EXPECT_FALSE(list[1].locked) << "outside the cone";
  EXPECT_NEAR(list[1].size, 2400 / std::hypot(60.0f, 20.0f), 1e-3f);
  EXPECT_TRUE(list[2].locked) << "the nearest in the cone";
  EXPECT_EQ(list[2].size, 64);
  EXPECT_EQ(list[2].alpha, 1);
}

// The raider at x 100 is the one in the gun's cone, but it is off the side of the screen. The lock
// must not pass to the visible raider, who is outside the cone.
TEST(HudBrackets, AnOffScreenLockUnlocksAll) {
  app::Bike bike;
  bike.heading = 0;  // the gun looks along +x
  const frame::View v = view_from({0, -10, 3}, {0, 10, 1});  // the camera along +y
  const std::vector<app::actors::Raider> raiders = {raider_at({100, 0, 0}), raider_at({0, 120, 0})};
  const std::vector<brackets::Bracket> list = brackets::visible(raiders, bike, v, 1920, 1080);
  ASSERT_EQ(list.size(), 1u);
  EXPECT_FALSE(list[0].locked);
}

TEST_F(HudPanels, PromptsAndCardsShowTogetherByTheRules) {
  (void)app.select(app::Item(app::ItemKind::FreeRoam));
  app.screen = app::Screen::Playing;
  app::Session& s = app.session;
  s.on_foot = false;
  s.bike.crash_timer = 0;
  s.bike.air = 0;
  // The limit is on the speed's size, not its sign: 8 is too fast to get off, while rolling back
  // at 7.9 is slow enough.
  s.bike.speed = 8;
  EXPECT_FALSE(hud::prompt(s, {}));
  s.bike.speed = -7.9f;
  ASSERT_TRUE(hud::prompt(s, {}));
  EXPECT_EQ(hud::prompt(s, {})->text, "Get off");

  // A card one second old, waiting to be closed, which is enough to keep the lesson from showing.
  app.summary = app::MissionSummary{.elapsed = 65.3f, .health = 0.5f, .age = 1, .mission = story::Mission::LastPump};
  Ui& ui = rec.ui;
  hud::PromptGroup g = hud::prompt_group(app, ui);
  EXPECT_FALSE(g.lesson) << "a pending completion card holds the lesson back";
  EXPECT_TRUE(g.prompt && g.completion);
  // A line of dialogue takes the place of all the others, even though the conditions for the
  // prompt and the card still hold.
  s.dialogue.emplace_back("Hello", story::Cast::Pip);
  g = hud::prompt_group(app, ui);
  EXPECT_TRUE(g.dialogue);
  EXPECT_FALSE(g.prompt || g.lesson || g.completion);

  // Without a next mission marked the card is 230 high; a marker adds 60. The width of 520 and the
  // margin of 36 put its left edge at 1364.
  app.marker.reset();
  ASSERT_TRUE(hud::completion_rect(app, 1920));
  EXPECT_EQ(hud::completion_rect(app, 1920)->h, 230);
  app.marker = story::Mission::JackalTail;
  EXPECT_EQ(hud::completion_rect(app, 1920)->h, 290);
  EXPECT_EQ(hud::completion_rect(app, 1920)->x, 1920 - 36 - 520);
}

// The bike is 1 m away and the goal 2 m, so the goal wins by rule and not by being nearer. Without
// goals the prompt falls back to the bike.
TEST_F(HudPanels, OnFootAnInteractGoalWinsOverTheParkedBike) {
  app::Session& s = app.session;
  s.on_foot = true;
  s.walker.position = s.bike.position + Vector{1, 0, 0};
  const std::vector<Objective> goals = {objective::Interact{s.walker.position + Vector{2, 0, 0}, "Talk"}};
  ASSERT_TRUE(hud::prompt(s, goals));
  EXPECT_EQ(hud::prompt(s, goals)->text, "Talk");
  EXPECT_EQ(hud::prompt(s, {})->text, "Ride");
}

TEST_F(HudPanels, PausedDrawsEverythingButTheMinimap) {
  (void)app.select(app::Item(app::ItemKind::FreeRoam));
  const frame::View v = view_from({-10, 0, 3}, {10, 0, 1});
  // Draws the same state on either screen and returns how many commands it took, so the two
  // screens can be compared without knowing what each command draws.
  const auto count = [&](app::Screen screen) {
    app.screen = screen;
    rec.canvas.set_size(1920, 1080, 1.0f);
    (void)rec.canvas.flush_to_output({});
    hud::draw(rec.canvas, frame, app, v, rec.ui);
    return rec.canvas.commands().size();
  };
  const std::size_t playing = count(app::Screen::Playing);
  const std::size_t paused = count(app::Screen::Paused);
  EXPECT_GT(playing, paused);
  EXPECT_GT(paused, 0u);
  rec.ui.hud_hidden = true;
  // No dialogue is queued here, so a hidden HUD must record no commands at all.
  EXPECT_EQ(count(app::Screen::Playing), 0u) << "hidden, no line queued: nothing";
}

// Checks both halves of the rule: the paused screen draws exactly what it would without notices,
// and the notices do not age meanwhile, so they come back as they were.
TEST_F(HudPanels, PausedDrawsNoNoticeAndTheyReturnOnResume) {
  (void)app.select(app::Item(app::ItemKind::FreeRoam));
  const frame::View v = view_from({-10, 0, 3}, {10, 0, 1});
  // The commands of a second draw, the glyphs' first uploads out of the way.
  const auto count = [&](app::Screen screen) {
    // The screen is put back afterwards, so counting the paused screen does not leave the app
    // paused for the steps that follow.
    const app::Screen was = app.screen;
    app.screen = screen;
    std::size_t n = 0;
    for (int i = 0; i < 2; ++i) {
      rec.canvas.set_size(1920, 1080, 1.0f);
      (void)rec.canvas.flush_to_output({});
      hud::draw(rec.canvas, frame, app, v, rec.ui);
      n = rec.canvas.commands().size();
    }
    app.screen = was;
    return n;
  };
  const std::vector<app::TimedNotice> notices = {{"Saved to screenshots/dovr-racing-1700000000000.png", 0.5f},
                                                 {"Recording started (Ctrl+R stops it)", 1.0f},
                                                 {"Rendering video\u2026", 0.1f}};
  // Baselines taken before any notice is added. Paused, the later count must equal this one
  // exactly; one extra command would mean something of the notices was drawn.
  const std::size_t plain_playing = count(app::Screen::Playing), plain_paused = count(app::Screen::Paused);
  app.session.notices = notices;
  EXPECT_GT(count(app::Screen::Playing), plain_playing) << "drawn while playing";
  EXPECT_EQ(count(app::Screen::Paused), plain_paused) << "none on the paused screen";
  const std::vector<hud::Notice> before = hud::layout(rec.canvas, frame, app, v, rec.ui).notices;
  ASSERT_EQ(before.size(), notices.size());

  // Two seconds under the pause menu, then resumed: the same notices, aged alike, in place.
  const auto tick = [&](std::vector<app::MenuAction> actions) {
    (void)app.update(actions, app::RideInput::neutral(), app::kTickSeconds);
  };
  tick({app::MenuAction::Pause});
  ASSERT_EQ(app.screen, app::Screen::Paused);
  // The 1.0 s notice would reach 3 s and be past its 2.5 s life if ages ran on while paused, so a
  // clock that keeps going cannot pass unseen.
  for (int i = 0; i < 120; ++i) tick({});
  tick({app::MenuAction::Pause});
  ASSERT_EQ(app.screen, app::Screen::Playing);
  ASSERT_EQ(app.session.notices.size(), notices.size());
  const std::vector<hud::Notice> after = hud::layout(rec.canvas, frame, app, v, rec.ui).notices;
  ASSERT_EQ(after.size(), notices.size());
  for (std::size_t k = 0; k < notices.size(); ++k) {
    EXPECT_EQ(app.session.notices[k].text, notices[k].text);
    // Compared exactly, without a tolerance: not even the ticks that pause and resume may add to
    // an age.
    EXPECT_EQ(app.session.notices[k].age, notices[k].age) << k;
    EXPECT_EQ(after[k].panel.x, before[k].panel.x) << k;
    EXPECT_EQ(after[k].panel.y, before[k].panel.y) << k;
  }
}

}  // namespace
}  // namespace hud_test
}  // namespace ui
