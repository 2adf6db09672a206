/*
 * Checks the saturating cast inside the range, far outside it and right at its edges, where a
 * plain cast would be undefined or a rounded limit could mislead. NaN and the infinities are
 * covered for signed and unsigned targets between them.
 */
#include "common/numeric.h"

#include <cmath>
#include <cstdint>
#include <limits>

#include <gtest/gtest.h>

namespace numeric_test {

namespace {

using common::saturating_cast;

TEST(SaturatingCast, TruncatesTowardZeroInsideTheRange) {
  EXPECT_EQ(saturating_cast<int32_t>(2.9f), 2);
  EXPECT_EQ(saturating_cast<int32_t>(-2.9f), -2);
  EXPECT_EQ(saturating_cast<uint64_t>(7.999), 7u);
}

TEST(SaturatingCast, NanAndOutOfRangeSaturate) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  EXPECT_EQ(saturating_cast<int32_t>(nan), 0);
  EXPECT_EQ(saturating_cast<uint64_t>(nan), 0u);
  EXPECT_EQ(saturating_cast<uint64_t>(-1.0f), 0u);
  EXPECT_EQ(saturating_cast<uint64_t>(-inf), 0u);
  EXPECT_EQ(saturating_cast<uint64_t>(inf), std::numeric_limits<uint64_t>::max());
  EXPECT_EQ(saturating_cast<uint64_t>(1e30f), std::numeric_limits<uint64_t>::max());
  EXPECT_EQ(saturating_cast<int32_t>(3e9f), std::numeric_limits<int32_t>::max());
  EXPECT_EQ(saturating_cast<int32_t>(-3e9f), std::numeric_limits<int32_t>::min());
  // 255.5 is already past the maximum of 255, so it takes the upper limit without being truncated.
  EXPECT_EQ(saturating_cast<uint8_t>(255.5), 255);
  EXPECT_EQ(saturating_cast<int8_t>(-128.7f), -128);
}

// INT32_MAX has no exact float and rounds up to 2^31, so the comparison with the upper limit must
// include equality.
TEST(SaturatingCast, EdgesOfTheRangeAreExact) {
  // 2^31 as a float is above INT32_MAX; the largest float below it converts exactly.
  EXPECT_EQ(saturating_cast<int32_t>(2147483648.0f), std::numeric_limits<int32_t>::max());
  // Floats just below 2^31 are 128 apart, which gives 2147483648 - 128 = 2147483520.
  EXPECT_EQ(saturating_cast<int32_t>(std::nextafter(2147483648.0f, 0.0f)), 2147483520);
  EXPECT_EQ(saturating_cast<int32_t>(-2147483648.0f), std::numeric_limits<int32_t>::min());
  // 2^63 is about 9.22e18, so this value lies just above the range.
  EXPECT_EQ(saturating_cast<int64_t>(9.3e18), std::numeric_limits<int64_t>::max());
}

}  // namespace

}  // namespace numeric_test
