// The drawing kit and the control hints on a recording canvas.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "canvas/path_cache.h"
#include "ui/controls.h"
#include "ui/kit.h"
#include "ui/theme.h"
#include "ui/ui_test_support.h"

namespace ui {
namespace kit_test {
namespace {

using testing::Recording;

// Each rectangle dust_path adds opens with its own MoveTo, so this count is the number of grains
// kept.
std::size_t subpaths(const canvas::Path& path) {
  std::size_t n = 0;
  for (const canvas::PackedVerb v : path.verbs) n += v == canvas::PackedVerb::MoveTo;
  return n;
}

TEST(Theme, AlphaAndMixWorkOnBytes) {
  // Alpha is truncated to a byte: 0.5 of 255 is 127.5 and becomes 127. The next two checks show
  // out-of-range values being clamped.
  EXPECT_FLOAT_EQ(theme::with_alpha(theme::INK, 0.5f).a, 127.0f / 255.0f);
  EXPECT_FLOAT_EQ(theme::with_alpha(theme::INK, 7.0f).a, 1.0f);
  EXPECT_FLOAT_EQ(theme::with_alpha(theme::INK, -1.0f).a, 0.0f);
  EXPECT_FLOAT_EQ(theme::color(theme::INK).r, 22.0f / 255.0f);
  // Unlike alpha, mix rounds the halfway value up: 127.5 becomes 0x80, which is 128.
  EXPECT_EQ(theme::mix(0xff000000u, 0xffffffffu, 0.5f), 0xff808080u);
  EXPECT_EQ(theme::mix(0x00000000u, 0xffffffffu, 3.0f), 0xffffffffu);
  EXPECT_EQ(theme::mix(0x10203040u, 0xffffffffu, -1.0f), 0x10203040u);
}

TEST(Motion, CurvesStartAndEndWhereTheyShould) {
  EXPECT_FLOAT_EQ(motion::slam(0, 0.3f), 1);
  EXPECT_FLOAT_EQ(motion::slam(0.3f, 0.3f), 0);
  EXPECT_FLOAT_EQ(motion::flash(0.11f), 0.25f);
  EXPECT_FLOAT_EQ(motion::fade_in(2, 4), 0.5f);
  EXPECT_FLOAT_EQ(motion::ease_out(1), 1);
}

TEST(Kit, ChamferIsAtMostAThirdOfTheShorterSide) {
  struct Case {
    kit::Rect r;
    // The cut passed in and the cut expected after the cap.
    float asked, cut;
  };
  // In the first case 12 / 3 limits the cut to 4; in the second the limit is 40, so 10 stands. The
  // third adds an origin away from zero, which catches a cut measured from 0 instead of from the
  // rectangle.
  for (const Case c : {Case{{0, 0, 30, 12}, 10, 4}, Case{{0, 0, 300, 120}, 10, 10},
                       Case{{5, 5, 9, 90}, 16, 3}}) {
    const canvas::Path path = kit::chamfered(c.r, c.asked);
    // One coordinate per corner point; closing the path adds none. The two checks below read the
    // first and last of them, the two ends of the top-left cut.
    ASSERT_EQ(path.coords.size(), 6u);
    EXPECT_FLOAT_EQ(path.coords[0][0], c.r.x + c.cut);
    EXPECT_FLOAT_EQ(path.coords[5][1], c.r.y + c.cut);
  }
}

TEST(Kit, DustCandidatesStayWithin16And900) {
  // Weights (1, 0) keep about half the candidates; the counts bound what is kept.
  const std::size_t tiny = subpaths(kit::dust_path({0, 0, 4, 4}, {1, 1}));
  // This area asks for about 290,000 candidates and gets 900, while the 4 by 4 one asks for none
  // and gets 16.
  const std::size_t huge = subpaths(kit::dust_path({0, 0, 4000, 4000}, {1, 1}));
  EXPECT_GT(tiny, 0u);
  EXPECT_LE(tiny, 16u);
  // With equal weights the mean of v squared is a little over a quarter, so around 260 of 900
  // grains are expected and 200 leaves a margin.
  EXPECT_GT(huge, 200u);
  EXPECT_LE(huge, 900u);
  // Without weights only grains whose third hash is exactly 0 stay.
  std::size_t zero = 0;
  // These constants repeat the ones dust_path uses for its keep test, and 900 repeats its upper
  // limit. Change them together.
  for (int i = 0; i < 900; ++i) zero += kit::hash01(static_cast<float>(i), 7.77f, 1.9f) == 0.0f;
  EXPECT_EQ(subpaths(kit::dust_path({0, 0, 4000, 4000}, {0, 0})), zero);
  EXPECT_LT(zero, 20u);
}

TEST(Kit, BarSegments) {
  EXPECT_EQ(kit::bar_segments({0, 0, 100, 20}), 6);  // 5 ticks
  EXPECT_EQ(kit::bar_segments({0, 0, 10, 20}), 4);
  EXPECT_EQ(kit::bar_segments({0, 0, 100, 0}), 512) << "a flat bar is capped";
}

TEST(Kit, HashIsTheFractionOfTheScaledSine) {
  const float v = std::sin(3.0f * 12.9898f + 0.0f) * 43758.547f;
  EXPECT_FLOAT_EQ(kit::hash01(3, 12.9898f, 0), std::fabs(v - std::trunc(v)));
  for (int i = 0; i < 50; ++i) {
    const float h = kit::hash01(static_cast<float>(i), 2.31f, 0.7f);
    EXPECT_GE(h, 0.0f);
    // The upper bound is strict, which keeps dust positions built from this hash inside their
    // rectangle.
    EXPECT_LT(h, 1.0f);
  }
}

TEST(KitText, MeasureWrapAndTheFallbackEstimate) {
  Recording rec;
  kit::Frame frame = rec.frame();
  const kit::TextStyle style{32, theme::CREAM, kit::Left, kit::Loud};
  const float wide = frame.measure(rec.canvas, "MMMM", style);
  EXPECT_GT(wide, frame.measure(rec.canvas, "iiii", style));

  const std::string text = "Close enough to scorch them. And be back before sundown, bird.";
  const auto lines = frame.wrap(rec.canvas, text, 300, style);
  // The text must really break into several lines, or the checks in the loop would prove little.
  ASSERT_GE(lines.size(), 3u);
  for (const std::string& line : lines) {
    EXPECT_FALSE(line.empty());
    EXPECT_NE(line.front(), ' ');
    // The extra half unit allows for rounding when a finished line is measured again.
    EXPECT_LE(frame.measure(rec.canvas, line, style), 300.5f) << line;
  }
  EXPECT_TRUE(frame.wrap(rec.canvas, "     ", 300, style).empty());

  // A canvas without fonts cannot shape: 0.6 size per character.
  canvas::Canvas bare = canvas::Canvas::make(std::make_unique<canvas::Void>()).value();
  // The accented letter takes two bytes but counts once: 5 characters * 0.6 * 10 = 30, where
  // counting bytes would give 36.
  EXPECT_FLOAT_EQ(frame.measure(bare, "h\u00e9llo", {10, 0, kit::Left, kit::Regular}), 30.0f);
}

TEST(KitText, SnapBouncesOnlyRightAfterACursorMove) {
  kit::Frame frame;
  // A time before the move, the exact end of the bounce and two later times must all give exactly
  // 1, hence EXPECT_EQ and not a tolerance.
  for (const float t : {-1.0f, 0.28f, 1.0f, 50.0f}) {
    frame.cursor_time = t;
    EXPECT_EQ(frame.snap(), 1.0f) << t;
  }
  // The curve passes through 1 at one third and two thirds of its run, so these points need a
  // tolerance. One sixth lies inside the first swing, where the overshoot must show.
  frame.cursor_time = 0.28f / 3;
  EXPECT_NEAR(frame.snap(), 1.0f, 1e-6);
  frame.cursor_time = 0.28f * 2 / 3;
  EXPECT_NEAR(frame.snap(), 1.0f, 1e-6);
  frame.cursor_time = 0.28f / 6;
  EXPECT_GT(frame.snap(), 1.02f);
}

TEST(Kit, CharactersNeverSplitAUtf8Sequence) {
  EXPECT_EQ(kit::characters("a\u2014b"), 3u);
  // The dash takes three bytes, so two characters are four bytes here; cutting after two bytes
  // would leave a broken sequence.
  EXPECT_EQ(kit::first_characters("a\u2014b", 2), "a\u2014");
  // Asking for more characters than there are returns the whole text.
  EXPECT_EQ(kit::first_characters("ab", 9), "ab");
}

TEST(Controls, GlyphWidths) {
  Recording rec;
  kit::Frame frame = rec.frame();
  const controls::Binding space{"Space", controls::A}, w{"I", controls::LT};
  EXPECT_FLOAT_EQ(controls::width(rec.canvas, frame, w, 20), 32.0f) << "at least 1.6 sizes";
  EXPECT_GT(controls::width(rec.canvas, frame, space, 20), 32.0f);
  // From here the same bindings are measured as pad glyphs, whose widths depend on the button and
  // not on the key's label.
  frame.pad_glyphs = true;
  EXPECT_FLOAT_EQ(controls::width(rec.canvas, frame, w, 20), 50.0f);
  EXPECT_FLOAT_EQ(controls::width(rec.canvas, frame, {"Esc", controls::Select}, 10), 42.0f);
  // Both forms draw and report the width they promised.
  EXPECT_FLOAT_EQ(controls::draw(rec.canvas, frame, {100, 100}, space, 20, theme::SKY), 32.0f);
  frame.pad_glyphs = false;
  EXPECT_FLOAT_EQ(controls::draw(rec.canvas, frame, {100, 100}, space, 20, theme::SKY),
                  controls::width(rec.canvas, frame, space, 20));
}

TEST(Controls, CardHeights) {
  using controls::CardRow;
  // One heading row followed by nine default rows.
  const CardRow lesson[] = {{true, false, "HOW TO RIDE", {}}, {}, {}, {}, {}, {}, {}, {}, {}, {}};
  EXPECT_FLOAT_EQ(controls::card_height(lesson), 502.0f);
  EXPECT_FLOAT_EQ(controls::card_height({}), 44.0f);
  Recording rec;
  const std::size_t start = rec.canvas.commands().size();
  controls::card(rec.canvas, rec.frame(), {0, 0, 400, 44}, {}, theme::SKY);
  // The recording only grows, so each drawing is measured as the difference in command count
  // before and after it.
  const std::size_t card = rec.canvas.commands().size() - start;
  // The rectangle and accent must match the card call above, since panel's layers depend on both.
  kit::panel(rec.canvas, rec.frame(), {0, 0, 400, 44}, kit::style(kit::PanelKind::Accent, theme::SKY));
  EXPECT_GT(card, 0u);
  EXPECT_EQ(rec.canvas.commands().size() - start - card, card) << "an empty card is its panel alone";
}

}  // namespace
}  // namespace kit_test
}  // namespace ui
