#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "audio/output/source.h"
#include "audio/track/player/layer_buffer.h"
#include "audio/track/player/voices.h"

namespace layer_buffer_test {

namespace {

using audio::LayerBuffer;

// Large enough to be kept for reuse once given back.
constexpr std::size_t kLarge = 1u << 18;

TEST(LayerBuffer, GrowsKeepsAndFills) {
  LayerBuffer b;
  EXPECT_TRUE(b.empty());
  b.resize(3, 2.0f);
  b[1] = 5.0f;
  b.reserve(1000);
  b.resize(5);
  EXPECT_EQ(std::vector<float>(b.begin(), b.end()), (std::vector<float>{2, 5, 2, 0, 0}));
  b.resize(2);
  b.resize(4, -0.0f);
  EXPECT_TRUE(std::signbit(b[3]));
  b.grow_unset(kLarge);
  EXPECT_EQ(b.size(), kLarge);
  EXPECT_EQ(b[0], 2.0f);
  EXPECT_EQ(b[1], 5.0f);
  const LayerBuffer copy = b;
  EXPECT_EQ(copy, b);
  LayerBuffer moved = std::move(b);
  EXPECT_EQ(moved, copy);
  EXPECT_TRUE(b.empty());
}

// A block given back and handed out again has its old samples in it: growing by
// resize still gives zeros, and a copy or a reserve keeps what the buffer holds.
TEST(LayerBuffer, ReusedBlocksStillGrowWithZeros) {
  for (int round = 0; round < 3; ++round) {
    {
      LayerBuffer dirty;
      dirty.resize(kLarge, 7.0f);
    }
    LayerBuffer b(std::vector<float>{1, 2});
    b.reserve(kLarge);
    b.resize(kLarge);
    EXPECT_EQ(b[0], 1.0f);
    EXPECT_EQ(b[1], 2.0f);
    std::size_t nonzero = 0;
    for (std::size_t i = 2; i < b.size(); ++i) nonzero += b[i] != 0.0f;
    EXPECT_EQ(nonzero, 0u) << round;
    EXPECT_EQ(LayerBuffer(kLarge), LayerBuffer(std::vector<float>(kLarge, 0.0f)));
  }
}

// Mixing adds into the samples a buffer has and writes those it grows by, in a reused
// block as in a fresh one; a gap before the source's first frame is zeros.
TEST(LayerBuffer, MixAddsWhereItOverlapsAndWritesPastTheEnd) {
  {
    LayerBuffer dirty;
    dirty.resize(kLarge, 9.0f);
  }
  LayerBuffer b;
  b.reserve(kLarge);
  audio::output::Buffer first(1, 44100, {1, 1, 1});
  ASSERT_TRUE(audio::voices::mix_mono_into_stereo(b, first, 1, 1.0f, 2.0f, std::nullopt, "x").ok());
  audio::output::Buffer second(1, 44100, {0.5f, 0.5f, 0.5f, 0.5f});
  ASSERT_TRUE(audio::voices::mix_mono_into_stereo(b, second, 3, 1.0f, -1.0f, std::nullopt, "x").ok());
  EXPECT_EQ(std::vector<float>(b.begin(), b.end()),
            (std::vector<float>{0, 0, 1, 2, 1, 2, 1.5f, 1.5f, 0.5f, -0.5f, 0.5f, -0.5f, 0.5f, -0.5f}));
}

}  // namespace

}  // namespace layer_buffer_test
