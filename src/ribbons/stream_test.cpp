/*
 * Pins the hash stream to known values and checks how draws relate to raw hashes.
 */
#include "ribbons/stream.h"

#include <gtest/gtest.h>

namespace stream_test {

namespace {

using wispgen::Stream;

TEST(Stream, KnownHashes) {
  // Three hashes in a row cover the step between draws as well as the starting state.
  Stream flight(0, 0, wispgen::kFlightStream);
  EXPECT_EQ(flight.next(), 0x55dd3ef7u);
  EXPECT_EQ(flight.next(), 0x3c44257du);
  EXPECT_EQ(flight.next(), 0x53ec35ceu);

  Stream streaks = Stream::two_index(7, 3, 5);
  EXPECT_EQ(streaks.next(), 0x663ef56cu);
  EXPECT_EQ(streaks.next(), 0x6ac6130fu);
  EXPECT_EQ(streaks.next(), 0x3dac576cu);
}

TEST(Stream, DrawsAreTheTopBitsOfTheHashes) {
  // Twin streams advance together, so one can be read as draws and the other as hashes.
  Stream a(24301, 9, wispgen::kSparkStream), b(24301, 9, wispgen::kSparkStream);
  for (int k = 0; k < 100; ++k) {
    const float u = a.draw();
    EXPECT_EQ(u, wispgen::unit(b.next()));
    EXPECT_GE(u, 0.0f);
    EXPECT_LT(u, 1.0f);
  }
  // Seeds, indices and constants each give another stream.
  const uint32_t base = Stream(1, 2, 3).next();
  // Each line changes one argument only.
  EXPECT_NE(Stream(0, 2, 3).next(), base);
  EXPECT_NE(Stream(1, 1, 3).next(), base);
  EXPECT_NE(Stream(1, 2, 4).next(), base);
}

}  // namespace

}  // namespace stream_test
