#include "common/float_text.h"

#include <limits>

#include <gtest/gtest.h>

namespace {

using common::float_text;

TEST(FloatText, ShortestRoundTripWithAFractionalPart) {
  const struct {
    float value;
    const char* text;
  } cases[] = {
      {1.0f, "1.0"},        {-0.25f, "-0.25"},    {3.0f, "3.0"},         {0.0f, "0.0"},
      {-0.0f, "-0.0"},      {0.1f, "0.1"},        {1.0f / 3.0f, "0.33333334"},
      {123456.5f, "123456.5"}, {16777216.0f, "16777216.0"}, {0.0001f, "0.0001"},
      {1e-5f, "1e-5"},      {1.5e16f, "1.5e16"},  {-2.5e-7f, "-2.5e-7"},
  };
  for (const auto& c : cases) EXPECT_EQ(float_text(c.value), c.text) << c.text;
}

TEST(FloatText, NonFiniteValues) {
  EXPECT_EQ(float_text(std::numeric_limits<float>::quiet_NaN()), "NaN");
  EXPECT_EQ(float_text(std::numeric_limits<float>::infinity()), "inf");
  EXPECT_EQ(float_text(-std::numeric_limits<double>::infinity()), "-inf");
}

TEST(FloatText, DoublesKeepTheirOwnShortestForm) {
  EXPECT_EQ(float_text(0.1), "0.1");
  EXPECT_EQ(float_text(static_cast<double>(0.1f)), "0.10000000149011612");
}

}  // namespace
