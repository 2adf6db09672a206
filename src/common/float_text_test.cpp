/*
 * Pins the exact strings the float formatters give, in the form with a fraction or exponent and in
 * the plain form, for both precisions. Tables hold the single-precision cases. Where the plain
 * text of a double runs to hundreds of characters, only its length or its first characters are
 * compared.
 */
#include "common/float_text.h"

#include <limits>

#include <gtest/gtest.h>

namespace float_text_test {

namespace {

using common::float_text;

TEST(FloatText, ShortestRoundTripWithAFractionalPart) {
  // One third needs eight digits here: 0.3333333 would read back as a neighbouring float. The
  // values 0.0001 and 1e-5 sit on either side of the switch to exponent form.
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
  // Widening keeps the rounding error of 0.1f, which a double is fine enough to show, so the two
  // overloads must not share one precision.
  EXPECT_EQ(float_text(static_cast<double>(0.1f)), "0.10000000149011612");
}

}  // namespace

TEST(PlainNumberText, ShortestRoundTripWithoutExponent) {
  using common::plain_number_text;
  // The float nearest 123456789 is 123456792; its shortest digits are 12345679, and a zero fills
  // the last place, giving 123456790.
  const struct {
    float value;
    const char* text;
  } floats[] = {
      {1.0f, "1"}, {0.5f, "0.5"}, {1e-7f, "0.0000001"}, {-0.0f, "-0"}, {0.1f, "0.1"},
      {std::numeric_limits<float>::quiet_NaN(), "NaN"}, {std::numeric_limits<float>::infinity(), "inf"},
      {-std::numeric_limits<float>::infinity(), "-inf"}, {1e10f, "10000000000"}, {-2.5f, "-2.5"}, {123456789.0f, "123456790"}, {3e-38f, "0.00000000000000000000000000000000000003"}, {0.0f, "0"}, {100.0f, "100"}, {1.25e-3f, "0.00125"},
  };
  for (const auto& c : floats) EXPECT_EQ(plain_number_text(c.value), c.text);
  EXPECT_EQ(plain_number_text(0.1), "0.1");
  EXPECT_EQ(plain_number_text(1e-7), "0.0000001");
  EXPECT_EQ(plain_number_text(-0.0), "-0");
  EXPECT_EQ(plain_number_text(std::numeric_limits<double>::quiet_NaN()), "NaN");
  // The largest double is about 1.8e308, hence 309 digits and no fraction.
  EXPECT_EQ(plain_number_text(std::numeric_limits<double>::max()).size(), 309u);
  EXPECT_EQ(plain_number_text(std::numeric_limits<double>::denorm_min()).substr(0, 6), "0.0000");
  // The smallest float is about 1.4e-45, and the single digit of 1e-45 is enough to read it back.
  EXPECT_EQ(plain_number_text(std::numeric_limits<float>::denorm_min()).back(), '1');
}

}  // namespace float_text_test
