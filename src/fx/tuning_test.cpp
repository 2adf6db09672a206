#include "fx/tuning.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

namespace fx::tuning {
namespace {

class TuningMenu : public ::testing::Test {
 protected:
  void SetUp() override { with_state([](Tuning& t) { t = {}; }); }
  void TearDown() override { with_state([](Tuning& t) { t = {}; }); }
};

TEST(Rows, SetSnapsAndClampsEachField) {
  struct Case {
    Row row;
    float value;
    float expected;
  };
  const std::vector<Case> cases = {
      {Row::StrandLength, 0.345f, 0.34f}, {Row::StrandLength, 5.2f, 5.0f},
      {Row::StrandLength, 0.0f, 0.3f},    {Row::Strands, 0.0f, 1.0f},
      {Row::Strands, 250.0f, 100.0f},     {Row::Strands, 41.5f, 42.0f},
      {Row::Segments, 3.4f, 3.0f},        {Row::Segments, 9.0f, 8.0f},
      {Row::MotionSpeed, 0.0f, 0.1f},     {Row::MotionSpeed, 7.26f, 7.3f},
      {Row::StrandOffset, 2.03f, 2.05f},  {Row::StrandOffset, -1.0f, 0.0f},
      {Row::Stability, 0.334f, 0.33f},    {Row::Stability, NAN, 0.0f},
  };
  const StrandSettings d{};
  for (const Case& c : cases) {
    const StrandSettings s = set(c.row, d, c.value);
    const float got = c.row == Row::Strands    ? static_cast<float>(s.strands)
                      : c.row == Row::Segments ? static_cast<float>(s.segments)
                      : c.row == Row::StrandLength ? s.length
                      : c.row == Row::StrandOffset ? s.offset
                      : c.row == Row::Stability    ? s.stability
                                                   : s.motion;
    EXPECT_NEAR(got, c.expected, 1e-5f) << static_cast<int>(c.row) << " " << c.value;
    // Only the row's own field moves.
    StrandSettings others = s;
    others = set(c.row, others, 0);
    StrandSettings base = set(c.row, d, 0);
    EXPECT_EQ(others, base);
  }
  EXPECT_EQ(set(Row::Reset, d, 7), d);
  EXPECT_EQ(set(Row::Save, d, 7), d);
}

TEST(Rows, ValueTextAndRatioOfTheDefaults) {
  const StrandSettings d{};
  const std::vector<std::string> texts = {"60", "\u00d73.00", "4.00", "6", "0.75", "\u00d75.00", "", ""};
  const std::vector<float> ratios = {59.0f / 99, 2.7f / 4.7f, 4.0f / 6, 5.0f / 7, 0.75f, 4.9f / 19.9f, 0, 0};
  for (std::size_t i = 0; i < kRows; ++i) {
    const auto row = static_cast<Row>(i);
    EXPECT_EQ(value_text(row, d), texts[i]) << i;
    EXPECT_NEAR(ratio(row, d), ratios[i], 1e-6f) << i;
  }
  EXPECT_EQ(value_text(Row::StrandLength, set(Row::StrandLength, d, 0.3f)), "\u00d70.30");
}

TEST(StrandSettings, ClampedSnapsToStepsAndRanges) {
  struct Case {
    StrandSettings given;
    StrandSettings expected;
  };
  const std::vector<Case> cases = {
      {{0, 0, 0.0f, -1.0f, -0.5f, 0.0f}, {1, 1, 0.3f, 0.0f, 0.0f, 0.1f}},
      {{1000, 9, 9.0f, 7.0f, 1.5f, 25.0f}, {100, 8, 5.0f, 6.0f, 1.0f, 20.0f}},
      {{SIZE_MAX, SIZE_MAX, 1e30f, 1e30f, 1e30f, 1e30f}, {100, 8, 5.0f, 6.0f, 1.0f, 20.0f}},
      {{42, 3, NAN, NAN, NAN, NAN}, {42, 3, 0.3f, 0.0f, 0.0f, 0.1f}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(StrandSettings::clamped(c.given), c.expected);
  }
  // Values between steps go to the nearest step.
  const StrandSettings s = StrandSettings::clamped({60, 6, 1.011f, 2.03f, 0.334f, 3.04f});
  EXPECT_NEAR(s.length, 1.02f, 1e-5f);
  EXPECT_NEAR(s.offset, 2.05f, 1e-5f);
  EXPECT_NEAR(s.stability, 0.33f, 1e-5f);
  EXPECT_NEAR(s.motion, 3.0f, 1e-5f);
  // The defaults stay (within f32 rounding of their steps).
  const StrandSettings d = StrandSettings::clamped({});
  EXPECT_EQ(d.strands, 60u);
  EXPECT_EQ(d.segments, 6u);
  EXPECT_NEAR(d.length, 3.0f, 1e-5f);
  EXPECT_NEAR(d.offset, 4.0f, 1e-5f);
  EXPECT_NEAR(d.stability, 0.75f, 1e-5f);
  EXPECT_NEAR(d.motion, 5.0f, 1e-5f);
}

TEST_F(TuningMenu, PanelOnlyWhileOpen) {
  EXPECT_FALSE(panel());
  toggle();  // not enabled: nothing
  EXPECT_FALSE(is_open());
  enable();
  ASSERT_TRUE(panel());
  EXPECT_EQ(panel()->selected, Row::Strands);
  toggle();
  EXPECT_FALSE(panel());
  toggle();
  EXPECT_TRUE(is_open());
  close();
  EXPECT_FALSE(is_open());
  EXPECT_TRUE(enabled());
}

TEST_F(TuningMenu, PressSelectsAndDragsFollowTheRow) {
  press(Row::Stability, 0.5f);  // closed: ignored
  EXPECT_EQ(current(), StrandSettings{});
  enable();
  with_state([](Tuning& t) { t.toast = "Saved"; });
  press(Row::Stability, 0.5f);
  EXPECT_TRUE(dragging());
  EXPECT_EQ(panel()->selected, Row::Stability);
  EXPECT_NEAR(current().stability, 0.5f, 1e-6f);
  EXPECT_EQ(panel()->toast, "");
  with_state([](Tuning& t) { t.toast = "Saved"; });
  drag(2.0f);
  EXPECT_NEAR(current().stability, 1.0f, 1e-6f);
  drag(-1.0f);
  EXPECT_NEAR(current().stability, 0.0f, 1e-6f);
  EXPECT_EQ(panel()->toast, "Saved");  // drags keep the toast
  press(Row::Strands, 1.0f);
  EXPECT_EQ(current().strands, 100u);
  drag(0.0f);
  EXPECT_EQ(current().strands, 1u);
  release();
  drag(1.0f);
  EXPECT_EQ(current().strands, 1u);
  // An action row is selected without a drag.
  press(Row::Save, 0.5f);
  EXPECT_FALSE(dragging());
  EXPECT_EQ(panel()->selected, Row::Save);
}

TEST_F(TuningMenu, CloseOrToggleEndsADrag) {
  for (const bool by_toggle : {false, true}) {
    SetUp();
    enable();
    press(Row::Segments, 0.0f);
    if (by_toggle) {
      toggle();
    } else {
      close();
    }
    drag(1.0f);
    EXPECT_EQ(current().segments, 1u);
    EXPECT_FALSE(dragging());
  }
}

TEST_F(TuningMenu, ConfigureStoresTheClampedSettings) {
  configure({500, 0, 0.345f, 4.0f, 0.75f, 5.0f});
  const StrandSettings s = current();
  EXPECT_EQ(s.strands, 100u);
  EXPECT_EQ(s.segments, 1u);
  EXPECT_NEAR(s.length, 0.34f, 1e-6f);
}

}  // namespace
}  // namespace fx::tuning
