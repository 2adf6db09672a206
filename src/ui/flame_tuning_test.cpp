// The flame-tuning panel's hit tests and drags in window pixels.
#include <gtest/gtest.h>

#include "fx/tuning.h"
#include "ui/flame_tuning.h"
#include "ui/ui_test_support.h"

namespace ui {
namespace flame_tuning_test {
namespace {

using fx::tuning::Row;

// Checks the panel's row positions, presses, drags and drawing through a real Ui and a recording
// canvas. The tuning state lives outside the fixture, so it is reset before the menu is enabled
// and again after each test, which keeps one test's settings out of the next. Most positions use a
// 1920x1080 window, where window pixels equal virtual units.
class FlameTuningPanel : public ::testing::Test {
 protected:
  void SetUp() override {
    fx::tuning::with_state([](fx::tuning::Tuning& t) { t = {}; });
    fx::tuning::enable();
  }
  void TearDown() override { fx::tuning::with_state([](fx::tuning::Tuning& t) { t = {}; }); }

  testing::Recording rec;
  Ui& ui = rec.ui;
};

TEST_F(FlameTuningPanel, RowsSitWhereTheLayoutPutsThem) {
  const auto layout = flame_tuning::Layout::make({1920, 1080});
  ASSERT_TRUE(layout);
  // Six value rows step by 56 + 8 = 64, then the first action row steps by 48 + 8 = 56, which is
  // why the last top is 612 and not 620.
  const float tops[] = {172, 236, 300, 364, 428, 492, 556, 612};
  for (std::size_t i = 0; i < fx::tuning::kRows; ++i) EXPECT_EQ(layout->rows[i].second.y, tops[i]) << i;
  EXPECT_EQ(layout->rows[7].second.h, 48);
  EXPECT_FALSE(flame_tuning::Layout::make({0, 1080}));
  EXPECT_FALSE(flame_tuning::Layout::make({1920, 0.5f}));
}

TEST_F(FlameTuningPanel, PressesAtABarsEndsGiveZeroAndOne) {
  // Strands row: x 58..598, y 172..228; the bar runs 80..576.
  EXPECT_TRUE(ui.flame_tuning_press({70, 200}, {1920, 1080}));
  // x 70 is inside the row but left of the bar's start at 80, so the fraction clamps to 0 and
  // gives the lowest strand count; 590 clamps to 1 in the same way.
  EXPECT_EQ(fx::tuning::current().strands, 1u);
  EXPECT_TRUE(ui.flame_tuning_press({590, 200}, {1920, 1080}));
  EXPECT_EQ(fx::tuning::current().strands, 100u);
  EXPECT_TRUE(fx::tuning::dragging());
}

TEST_F(FlameTuningPanel, PressesBetweenRowsOrOnTheTitleChangeNothing) {
  const fx::tuning::StrandSettings before = fx::tuning::current();
  EXPECT_TRUE(ui.flame_tuning_press({300, 232}, {1920, 1080}));  // between rows 0 and 1
  EXPECT_TRUE(ui.flame_tuning_press({100, 146}, {1920, 1080}));  // the title
  // Outside the panel the press is refused, leaving it free for other handlers.
  EXPECT_FALSE(ui.flame_tuning_press({1000, 500}, {1920, 1080}));
  EXPECT_EQ(fx::tuning::current(), before);
  EXPECT_FALSE(fx::tuning::dragging());
  fx::tuning::close();
  EXPECT_FALSE(ui.flame_tuning_press({70, 200}, {1920, 1080}));
}

TEST_F(FlameTuningPanel, DragsFollowTheSelectedRowAndLargeWindowsHalveCoordinates) {
  // Stability row at y 428..484; on a 3840x2160 window everything is twice as large.
  EXPECT_TRUE(ui.flame_tuning_press({2 * 328.0f, 2 * 450.0f}, {3840, 2160}));
  // Window x 656 halves to 328, the middle of the bar: (328 - 80) / 496 = 0.5.
  EXPECT_NEAR(fx::tuning::current().stability, 0.5f, 1e-6f);
  ui.flame_tuning_drag(2 * 80.0f, {3840, 2160});
  EXPECT_NEAR(fx::tuning::current().stability, 0.0f, 1e-6f);
  ui.flame_tuning_drag(2 * 576.0f, {3840, 2160});  // the vertical position plays no part
  EXPECT_NEAR(fx::tuning::current().stability, 1.0f, 1e-6f);
  // The strand count is untouched, which shows that the drags stayed on the pressed row.
  EXPECT_EQ(fx::tuning::current().strands, 60u);
}

TEST_F(FlameTuningPanel, DrawsOnlyWhileOpen) {
  rec.canvas.set_size(1920, 1080, 1.0f);
  ui.draw_flame_tuning(rec.canvas, {1920, 1080});
  EXPECT_GT(rec.canvas.commands().size(), 0u);
  (void)rec.canvas.flush_to_output({});
  fx::tuning::close();
  ui.draw_flame_tuning(rec.canvas, {1920, 1080});
  // The flush above empties the first frame's commands, so a count of zero here proves that the
  // closed panel drew nothing.
  EXPECT_EQ(rec.canvas.commands().size(), 0u);
}

}  // namespace
}  // namespace flame_tuning_test
}  // namespace ui
