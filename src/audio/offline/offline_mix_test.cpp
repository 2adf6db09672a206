// The offline effect mix.

#include <gtest/gtest.h>

#include "audio/offline/offline_mix.h"

namespace offline_mix_test {

namespace {

using audio::offline::OfflineMix;
using audio::output::Buffer;
using namespace std::chrono_literals;

std::unique_ptr<Buffer> mono(std::vector<float> s, std::uint32_t rate = 44100) {
  return std::make_unique<Buffer>(1, rate, std::move(s));
}

TEST(OfflineMix, EmptyPulls) {
  OfflineMix mix;
  EXPECT_EQ(mix.pull(4), std::vector<float>(8, 0.0f));
  EXPECT_TRUE(mix.pull(0).empty());
}

TEST(OfflineMix, DelayInWholeMillisecondsTimes44_1) {
  OfflineMix mix;
  mix.play(mono(std::vector<float>(10, 1.0f)), 65ms);
  const std::vector<float> out = mix.pull(2870);
  EXPECT_EQ(out[2 * 2865], 0.0f);
  EXPECT_EQ(out[2 * 2866], 1.0f);
  EXPECT_EQ(out[2 * 2866 + 1], 1.0f);
}

TEST(OfflineMix, EndedSourcesLeaveAndLoudSumsAreNotLimited) {
  OfflineMix mix;
  mix.play(mono({0.75f, 0.75f, 0.75f}));
  mix.play(mono(std::vector<float>(10, 0.5f)));
  const std::vector<float> first = mix.pull(4);
  EXPECT_EQ(first[0], 1.25f);
  EXPECT_EQ(first[5], 1.25f);
  EXPECT_EQ(first[6], 0.5f);
  EXPECT_EQ(mix.playing(), 1u);
  EXPECT_EQ(mix.pull(1)[0], 0.5f);
}

TEST(OfflineMix, RatesAndChannels) {
  OfflineMix mix;
  // A 22050 Hz source holds each sample for two frames (after one frame of waiting); a
  // stereo 88200 Hz one skips every other frame and ends after two.
  mix.play(mono({1, 2}, 22050));
  mix.play(std::make_unique<Buffer>(2, 88200, std::vector<float>{10, 20, 30, 40, 50, 60, 70, 80}));
  const std::vector<float> out = mix.pull(4);
  EXPECT_EQ(out, (std::vector<float>{30, 40, 1 + 70, 1 + 80, 1, 1, 2, 2}));
}

}  // namespace

}  // namespace offline_mix_test
