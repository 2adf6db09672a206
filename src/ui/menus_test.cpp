// The screens' text forms, the hangar scroll, the typing reveal and the sparks.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "ribbons/particles.h"
#include "ui/hud.h"
#include "ui/menus.h"
#include "ui/ui_test_support.h"

namespace ui {
namespace menus_test {
namespace {

// Checks the menus' text helpers, the hangar's scroll position, the dialogue typing and the
// sparks. The text and scroll tests compare plain return values with worked examples, including
// the limits on either side of a change. The drawing tests use a recording canvas and look at its
// commands or vertices instead of pixels. Sparks are sampled over time to find the point where
// their cycle starts again.
TEST(MenuText, StatusCutKeepsWholeCharacters) {
  const std::string a44(44, 'a'), a45(45, 'a');
  EXPECT_EQ(menus::status_cut(a44), a44);
  EXPECT_EQ(menus::status_cut(a45), std::string(43, 'a') + "\u2026");
  // An em dash takes three bytes in UTF-8, so a cut that counted bytes would keep far fewer than
  // 43 of them or split one.
  std::string dashes;
  for (int i = 0; i < 50; ++i) dashes += "\u2014";
  std::string cut;
  for (int i = 0; i < 43; ++i) cut += "\u2014";
  EXPECT_EQ(menus::status_cut(dashes), cut + "\u2026");
}

TEST(MenuText, TimesPercentsAndRiderNames) {
  EXPECT_EQ(menus::race_time(125.5f), "2:05.5");
  EXPECT_EQ(menus::race_time(0), "0:00.0");
  EXPECT_EQ(menus::race_time(-4), "0:00.0");
  // There is no hours field: a full hour stays in the minutes.
  EXPECT_EQ(menus::race_time(3600), "60:00.0");
  EXPECT_EQ(menus::percent(0.8f), "80%");
  EXPECT_EQ(menus::percent(1.0f), "100%");
  EXPECT_EQ(menus::percent(0.0f), "0%");
  EXPECT_EQ(menus::rider_name("reda"), "Reda");
  EXPECT_EQ(menus::rider_name(""), "");
  EXPECT_EQ(menus::rider_name("\u00e9clair"), "\u00e9clair") << "only ASCII letters change";
}

// Runs the volume through real menu steps, since repeated float steps can land just beside a round
// number, and expects the readout and the item's label to agree on the whole per cent.
TEST(MenuText, TheVolumeReadoutShowsWholePerCentAsTheLabelsDo) {
  app::App app = testing::fresh_app();
  app.screen = app::Screen::Settings;
  app.cursor = 0;  // Master volume, 80%
  (void)app.update({app::MenuAction::Left, app::MenuAction::Left}, app::RideInput::neutral(), app::kTickSeconds);
  EXPECT_EQ(menus::whole_percent(app.save.master), "60%");
  EXPECT_EQ(app::Item(app::ItemKind::Master).label(app), "Master volume  60%");
  // The values cover a float just under 0.6, one that rounds up at the half, one that rounds down
  // to zero, both ends of the range and NaN.
  const struct {
    float value;
    const char* text;
  } cases[] = {{0.59999996f, "60%"}, {0.6f, "60%"}, {0.805f, "81%"}, {0.004f, "0%"},
               {1.0f, "100%"}, {0.0f, "0%"}, {std::nanf(""), "0%"}};
  for (const auto& c : cases) EXPECT_EQ(menus::whole_percent(c.value), c.text) << c.value;
}

TEST(MenuHangar, TheCursorStaysOnTheFifthRowUntilTheEnd) {
  struct Case {
    std::size_t n, cursor, first;
  };
  // A list of seven or nine fits and does not scroll. With twenty, cursor 4 is the last that
  // leaves the top in place, 5 moves it by one, and 19 is held at 20 - 9 = 11.
  for (const Case c : {Case{7, 6, 0}, Case{20, 0, 0}, Case{20, 4, 0}, Case{20, 5, 1},
                       Case{20, 12, 8}, Case{20, 19, 11}, Case{9, 8, 0}}) {
    EXPECT_EQ(menus::hangar_first(c.n, c.cursor), c.first) << c.n << " " << c.cursor;
  }
}

TEST(Dialogue, TypingRevealsNinetySixCharactersASecond) {
  // Half a second at 96 a second is 48. Below, a negative time shows nothing, the flag shows the
  // full text at once, and 9 s would give 864 but stops at the length of 100.
  EXPECT_EQ(hud::typed_characters(0.5f, false, 100), 48u);
  EXPECT_EQ(hud::typed_characters(-1, false, 100), 0u);
  EXPECT_EQ(hud::typed_characters(0.1f, true, 100), 100u);
  EXPECT_EQ(hud::typed_characters(9, false, 100), 100u);
}

TEST(Dialogue, DrawsOnlyWithAQueuedLine) {
  testing::Recording rec;
  app::App app = testing::fresh_app();
  app.session.dialogue.clear();
  // The count is taken before drawing and compared afterwards, so commands already on the canvas
  // do not matter.
  const std::size_t empty = rec.canvas.commands().size();
  hud::dialogue(rec.canvas, rec.frame(), app.session, rec.ui.portraits);
  EXPECT_EQ(rec.canvas.commands().size(), empty);
  app.session.dialogue.emplace_back("You rode in on THAT? With a starship engine bolted to it?",
                                    story::Cast::Ottilie);
  app.session.line_clock = 0.2f;
  hud::dialogue(rec.canvas, rec.frame(), app.session, rec.ui.portraits);
  EXPECT_GT(rec.canvas.commands().size(), empty);
}

TEST(Sparks, ACycleBoundaryJumpsBackToTheCentre) {
  const uint32_t seed = 24301;
  float previous = wispgen::particles::spark(seed, 3, 0).fraction;
  float far = 0;
  bool jumped = false;
  for (float t = 0.01f; t < 3 && !jumped; t += 0.01f) {
    // The seed and index stay fixed while time moves in steps of 0.01, so a fraction lower than
    // the one before means that this spark has begun a new cycle.
    const wispgen::particles::Spark s = wispgen::particles::spark(seed, 3, t);
    if (s.fraction < previous) {
      jumped = true;
      // Back at the centre plus the fixed jitter (at most 0.15 a side).
      EXPECT_LT(std::hypot(s.offset.x, s.offset.y), 0.25f);
      // The distance from the step before the jump must be above zero, which shows that the spark
      // had really left the centre.
      EXPECT_GT(far, 0.0f);
    } else {
      far = std::hypot(s.offset.x, s.offset.y);
    }
    previous = s.fraction;
  }
  // Without this the test would pass even if no cycle ended within the 3 s and the checks in the
  // loop were never reached.
  EXPECT_TRUE(jumped);
}

TEST(Sparks, TheSameTimeDrawsTheSamePicture) {
  testing::Recording a, b;
  menus::sparks(a.canvas, 4.25f, {500, 400}, 520, 48);
  menus::sparks(b.canvas, 4.25f, {500, 400}, 520, 48);
  // An empty picture would equal another empty one, so some vertices are required first. The size
  // check then keeps the indexing of b within range.
  ASSERT_FALSE(a.canvas.verts().empty());
  ASSERT_EQ(a.canvas.verts().size(), b.canvas.verts().size());
  for (std::size_t i = 0; i < a.canvas.verts().size(); ++i) {
    EXPECT_EQ(a.canvas.verts()[i].x, b.canvas.verts()[i].x);
    EXPECT_EQ(a.canvas.verts()[i].y, b.canvas.verts()[i].y);
  }
}

}  // namespace
}  // namespace menus_test
}  // namespace ui
