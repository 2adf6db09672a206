// Layer effect processors.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <tuple>

#include "audio/track/player/effects.h"

namespace effects_test {

namespace {

using namespace audio::effects;
namespace fx = song::note::effect;

// Interleaved stereo: 1 in both channels of frame 0, then silence. `frames` must be at least 1,
// since the first two samples are written unchecked.
std::vector<float> impulse(std::size_t frames) {
  std::vector<float> b(2 * frames, 0.0f);
  b[0] = b[1] = 1.0f;
  return b;
}

TEST(LayerEffects, FlatEqAddsNothingAndOddTailStays) {
  std::vector<float> b{0.1f, -0.2f, 0.3f, 0.4f, 0.9f};
  const std::vector<float> before = b;
  const std::vector<song::Effect> eq{fx::Eq{0, 0, 300, 3000}};
  EXPECT_TRUE(EffectChain::make(eq, 44100, nullptr).processors.empty());
  apply_effects(b, eq, 44100, nullptr);
  EXPECT_EQ(b, before);
  // One bit leaves 2 levels, so samples land on multiples of 0.5: 0.1 goes to 0 and 0.4 to 0.5.
  // The fifth sample belongs to no whole frame and is passed over.
  const std::vector<song::Effect> crush{fx::Bitcrusher{1}};
  apply_effects(b, crush, 44100, nullptr);
  EXPECT_EQ(b[4], 0.9f);
  EXPECT_EQ(b[0], 0.0f);
  EXPECT_EQ(b[3], 0.5f);
}

TEST(LayerEffects, EchoImpulseAndClamps) {
  // Echoes of 0.5 s fall every 22050 frames, and the extra frame makes room for the third at
  // 66150. Indices are doubled because the channels interleave. Mix 1 drops the dry impulse, so
  // the left channel reads 0, then 1, then 0.5 as feedback halves each repeat.
  std::vector<float> b = impulse(22050 * 3 + 1);
  apply_effects(b, std::vector<song::Effect>{fx::Echo{0.5f, 0.5f, 1.0f}}, 44100, nullptr);
  EXPECT_EQ(b[0], 0.0f);
  EXPECT_EQ(b[2 * 22050], 1.0f);
  EXPECT_EQ(b[2 * 44100], 0.5f);
  EXPECT_EQ(b[2 * 66150 + 1], 0.25f);

  // Delay 0 delays by one frame; feedback 2 acts as 0.95; mix -1 as 0.
  const EffectChain chain = EffectChain::make(std::vector<song::Effect>{fx::Echo{0, 2, -1}}, 44100, nullptr);
  const auto& echo = std::get<Echo>(chain.processors[0]);
  EXPECT_EQ(echo.buffer.size(), 1u);
  EXPECT_EQ(echo.feedback, 0.95f);
  EXPECT_EQ(echo.mix, 0.0f);
}

TEST(LayerEffects, LongDelaysAreBoundedByTheInputWithTheSameOutput) {
  std::vector<float> b = impulse(100);
  const std::vector<song::Effect> effects{fx::Echo{1e9f, 0.5f, 0.5f}, fx::Reverb{1e9f, 0.5f, 0.5f, 1e9f}};
  const EffectChain chain = EffectChain::make(effects, 44100, nullptr, 100);
  EXPECT_TRUE(std::get<Echo>(chain.processors[0]).buffer.empty());
  const auto& reverb = std::get<Reverb>(chain.processors[1]);
  // Reverb lines are capped one frame past the input, 100 + 1, so what frame 0 stores could only
  // return after the buffer has ended.
  EXPECT_EQ(reverb.predelay.size(), 101u);
  for (const DelayLine& l : reverb.lines) EXPECT_EQ(l.buffer.size(), 101u);
  // Each effect halves the dry impulse: 0.5 * 0.5 = 0.25.
  apply_effects(b, effects, 44100, nullptr);
  // Nothing comes back within the buffer: only the dry halves pass.
  EXPECT_EQ(b[0], 0.25f);
  for (std::size_t i = 2; i < b.size(); ++i) EXPECT_EQ(b[i], 0.0f) << i;
}

// An echo as long as its input holds no buffer, and gives the same bits as one that
// keeps its delay line, signed zeros, infinities and NaNs included.
TEST(LayerEffects, EchoAsLongAsTheInputNeedsNoBufferAndKeepsTheBits) {
  constexpr std::size_t kFrames = 44100;
  std::vector<float> input(2 * kFrames);
  const float odd[] = {-0.0f, 0.0f, INFINITY, -INFINITY, std::nanf(""), 1e-45f, -3.5f};
  // The seven odd values run twice over the first 14 samples; as seven is odd, each lands once in
  // the left channel and once in the right.
  for (std::size_t i = 0; i < input.size(); ++i) input[i] = i < 14 ? odd[i % 7] : std::sin(0.01f * i) * 1.5f;
  for (const float mix : {0.0f, 0.5f, 1.0f}) {
    const std::vector<song::Effect> echo{fx::Echo{1.0f, 0.9f, mix}};
    std::vector<float> alone = input;
    apply_effects(alone, echo, 44100, nullptr);
    EXPECT_TRUE(std::get<Echo>(EffectChain::make(echo, 44100, nullptr, kFrames).processors[0]).buffer.empty());
    // One frame more than the delay makes this chain keep its 44100-frame line, while
    // `apply_effects` on 44100 frames works without one.
    EffectChain kept = EffectChain::make(echo, 44100, nullptr, kFrames + 1);
    ASSERT_EQ(std::get<Echo>(kept.processors[0]).buffer.size(), kFrames);
    std::vector<float> lined(input.size());
    for (std::size_t k = 0; k < kFrames; ++k) {
      std::tie(lined[2 * k], lined[2 * k + 1]) = kept.process({input[2 * k], input[2 * k + 1]});
    }
    // Compared as bytes, since == takes -0.0 and 0.0 as equal and a NaN as unequal to itself.
    EXPECT_EQ(std::memcmp(alone.data(), lined.data(), alone.size() * sizeof(float)), 0) << mix;
  }
}

// What the budget of a render reserves for a chain is what the chain holds.
TEST(LayerEffects, ChainBytesAreTheDelayBuffersTheChainHolds) {
  // Counts the frames in the buffers themselves. A processor that gains a delay buffer has to be
  // added here, or the comparison with `chain_bytes` no longer covers it.
  const auto held = [](const EffectChain& chain) {
    std::size_t frames = 0;
    for (const Processor& p : chain.processors) {
      if (const auto* e = std::get_if<Echo>(&p)) frames += e->buffer.size();
      if (const auto* r = std::get_if<Reverb>(&p)) {
        frames += r->predelay.size();
        for (const DelayLine& l : r->lines) frames += l.buffer.size();
      }
    }
    return frames * sizeof(Frame);
  };
  // The loop below skips rows 3 and 4 by position, so inserting a row before them moves the skip
  // onto other chains.
  const std::vector<std::vector<song::Effect>> chains = {
      {},
      {fx::Lowpass{500}, fx::Tremolo{4, 0.5f}, fx::Eq{3, -3, 300, 3000}, fx::Compressor{0.5f, 4, 0.01f, 0.1f}},
      {fx::Echo{0, 0.5f, 0.5f}, fx::Echo{-1, 0.5f, 0.5f}, fx::Echo{0.25f, 0.5f, 0.5f}},
      {fx::Echo{1e9f, 0.9f, 0.5f}, fx::Echo{1e9f, 0.9f, 0.5f}, fx::Echo{std::nanf(""), 0.9f, 0.5f}},
      {fx::Reverb{0, 0.5f, 0.5f, 0}, fx::Reverb{0.5f, 0.5f, 0.5f, 0.02f}, fx::Reverb{1e9f, 0.5f, 0.5f, 1e9f}},
      {fx::Reverb{-1, 0.5f, 0.5f, -1}, fx::Echo{2, 0.5f, 0.5f}, fx::DelaySync{1, 0.5f, 0.5f}},
  };
  for (std::size_t c = 0; c < chains.size(); ++c) {
    for (const std::size_t frames : {std::size_t{0}, std::size_t{100}, std::size_t{30000}, SIZE_MAX - 1}) {
      if (frames == SIZE_MAX - 1 && (c == 3 || c == 4)) continue;  // unbounded, they would not fit
      EXPECT_EQ(chain_bytes(chains[c], 44100, frames), held(EffectChain::make(chains[c], 44100, nullptr, frames)))
          << c << " " << frames;
    }
  }
  // On a two-minute layer, thirty echoes of 100 s hold their delays; thirty longer than
  // the layer hold nothing.
  EXPECT_EQ(chain_bytes(std::vector<song::Effect>(30, fx::Echo{100, 0.9f, 0.5f}), 44100, 5292000),
            30u * 4410000u * sizeof(Frame));
  // 120 s at 44100 Hz is 5292000 frames, exactly the layer's length, so this pins the boundary: a
  // delay equal to the input already needs no buffer.
  EXPECT_EQ(chain_bytes(std::vector<song::Effect>(30, fx::Echo{120, 0.9f, 0.5f}), 44100, 5292000), 0u);
  // An endless room saturates rather than wrapping.
  EXPECT_EQ(chain_bytes(std::vector<song::Effect>{fx::Reverb{INFINITY, 0.5f, 0.5f, 0}}, 44100), SIZE_MAX);
}

TEST(LayerEffects, ReverbLineLengthsAndPredelay) {
  struct Case {
    float room;
    std::size_t lines[4];
  };
  // Line lengths grow linearly with the room: each one at 0.5 is the midpoint of those at 0 and 1,
  // as in (155 + 1553) / 2 = 854.
  for (const Case c : {Case{0, {155, 157, 159, 161}}, Case{1, {1553, 1579, 1597, 1613}},
                       Case{0.5f, {854, 868, 878, 887}}}) {
    const EffectChain chain =
        EffectChain::make(std::vector<song::Effect>{fx::Reverb{c.room, 0.5f, 0.5f, 0.02f}}, 44100, nullptr);
    const auto& r = std::get<Reverb>(chain.processors[0]);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(r.lines[i].buffer.size(), c.lines[i]) << c.room;
    EXPECT_EQ(r.predelay.size(), 441u);
  }
}

TEST(LayerEffects, BitcrusherStepsAndParamCutoffs) {
  // The bit count is held to 1 through 16: 0 gives 2 levels, and 24 gives 65536, which is 2^16.
  EXPECT_EQ(std::get<Bitcrusher>(EffectChain::make(std::vector<song::Effect>{fx::Bitcrusher{0}}, 44100, nullptr)
                                     .processors[0])
                .levels,
            2.0f);
  EXPECT_EQ(std::get<Bitcrusher>(EffectChain::make(std::vector<song::Effect>{fx::Bitcrusher{24}}, 44100, nullptr)
                                     .processors[0])
                .levels,
            65536.0f);
  // Without params the named value counts as 0 and picks the cutoff 100; a value of 1 picks 1000.
  // The coefficients are about 0.0141 and 0.133, and they are compared exactly, so even a
  // reordered float expression in the processor can fail here.
  const std::vector<song::Effect> lp{fx::LowpassParam{"open", 100, 1000}};
  const float at0 = std::get<Lowpass>(EffectChain::make(lp, 44100, nullptr).processors[0]).a;
  const float want0 = 1.0f - std::exp(-6.2831855f * 100.0f / 44100.0f);
  EXPECT_EQ(at0, want0);
  const Params params{{"open", 1.0f}};
  const float at1 = std::get<Lowpass>(EffectChain::make(lp, 44100, &params).processors[0]).a;
  EXPECT_EQ(at1, 1.0f - std::exp(-6.2831855f * 1000.0f / 44100.0f));
}

TEST(LayerEffects, TremoloDepths) {
  std::vector<float> flat(200, 0.5f);
  const std::vector<float> before = flat;
  apply_effects(flat, std::vector<song::Effect>{fx::Tremolo{5, 0}}, 44100, nullptr);
  EXPECT_EQ(flat, before);
  // One second at 1 Hz is a whole cycle, so at full depth the gain reaches both 0 and 1. It starts
  // halfway, hence 0.5 first.
  std::vector<float> ones(2 * 44100, 1.0f);
  apply_effects(ones, std::vector<song::Effect>{fx::Tremolo{1, 1}}, 44100, nullptr);
  EXPECT_EQ(ones[0], 0.5f);
  float lo = 1, hi = 0;
  for (float x : ones) {
    lo = std::fmin(lo, x);
    hi = std::fmax(hi, x);
  }
  EXPECT_NEAR(lo, 0.0f, 1e-6f);
  EXPECT_NEAR(hi, 1.0f, 1e-6f);
}

TEST(LayerEffects, CompressorFollowsTheTarget) {
  // Full level is 0.5 over the threshold, and ratio 2 halves that excess: 0.5 + 0.25 = 0.75.
  // Sample 1998 is the left channel of the last frame.
  std::vector<float> loud(2000, 1.0f);
  apply_effects(loud, std::vector<song::Effect>{fx::Compressor{0.5f, 2, 0.005f, 0.1f}}, 44100, nullptr);
  // Target gain 0.75; the step is the coefficient itself, so the gain is there at once.
  EXPECT_NEAR(loud[1998], 0.75f, 1e-3f);
}

}  // namespace

}  // namespace effects_test
