// Synthesiser voices: envelopes, ends, handles, tables and the waveforms.

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "audio/synth/stage_tables.h"
#include "audio/synth/voice.h"
#include "audio/synth/waveform.h"

namespace voice_test {

namespace {

using audio::synth::Voice;
using namespace std::chrono_literals;

constexpr float kPi = 3.14159265f;

song::Sound sine_sound() {
  song::Sound s;
  s.harmonics.push_back({"sine", 1.0f, 1.0f, 0.0f});
  return s;
}

// The lookup result is dereferenced unchecked, so the name has to be one that standard_waveform
// knows.
std::vector<float> sine_table() { return *song::standard_waveform("sine", 256); }

// Pulls samples until the voice ends or the limit is reached. The limit is tested before next, so
// stopping at it leaves the voice exactly that many samples further on, and a later drain carries
// on from there. A sustained voice needs a small limit, as it has no end before its release.
std::vector<float> drain(Voice& v, std::size_t limit = 10'000'000) {
  std::vector<float> out;
  float x = 0;
  while (out.size() < limit && v.next(x)) out.push_back(x);
  return out;
}

TEST(SynthVoice, SilentWithoutHarmonicsOrNoiseForItsLength) {
  Voice v = Voice::create(song::Sound{}, 440.0f, 10ms);
  const std::vector<float> out = drain(v);
  // 10 ms at 44100 Hz is 441 samples; the duration below counts the same 10 ms in nanoseconds.
  EXPECT_EQ(out.size(), 441u);
  for (float x : out) EXPECT_EQ(x, 0.0f);
  ASSERT_TRUE(v.total_duration().has_value());
  EXPECT_EQ(v.total_duration()->count(), 10'000'000);
}

TEST(SynthVoice, DecayCoversTheEndOfTheHeldLength) {
  song::Sound s = sine_sound();
  s.decay = {0.05f, song::Curve::linear()};
  Voice v = Voice::create(s, 440.0f, 55ms);
  // 2425 held samples, decay of 2205: the decay starts at sample 220 (5 ms).
  float x = 0;
  for (int i = 0; i < 220; ++i) {
    EXPECT_EQ(v.envelope(), 1.0f) << i;
    v.next(x);
  }
  // The loop has checked positions 0 to 219. This pulls sample 220, so the level is read one
  // sample into the decay, where it must have dropped.
  v.next(x);
  EXPECT_LT(v.envelope(), 1.0f);

  // A decay of 4410 samples does not fit into the 2425 held, so it is entered part-way: 1985
  // samples count as gone already, which leaves 2425 / 4410, about 0.55, at the first sample.
  s.decay = {0.1f, song::Curve::linear()};
  Voice longer = Voice::create(s, 440.0f, 55ms);
  EXPECT_NEAR(longer.envelope(), 0.55f, 1e-3f);
}

TEST(SynthVoice, SustainedReleaseFadesOverTheLongerStage) {
  struct Case {
    float release, decay;
    std::size_t fade;
  };
  // 0.3 s is 13230 samples and outlasts the decay's 4410. With both stages at zero, 662 samples
  // (about 15 ms) still follow the release, so the voice does not stop dead.
  for (const Case c : {Case{0.3f, 0.1f, 13230}, Case{0.0f, 0.0f, 662}}) {
    song::Sound s = sine_sound();
    s.release.time = c.release;
    s.decay.time = c.decay;
    auto [v, handle] = Voice::sustained(s, 440.0f);
    // with_tables consumes the voice and returns it, so the result is moved back. The handle made
    // earlier still steers it, because both hold the same cells.
    v = std::move(v).with_tables({sine_table()});
    EXPECT_FALSE(v.total_duration().has_value());
    EXPECT_FALSE(v.size_hint().second.has_value());
    const std::vector<float> before = drain(v, 1000);
    ASSERT_EQ(before.size(), 1000u);
    handle.release();
    EXPECT_EQ(drain(v).size(), c.fade);
  }
}

TEST(SynthVoice, GainHandleAtZeroKeepsTheVoiceRunning) {
  auto [v, handle] = Voice::sustained(sine_sound(), 440.0f);
  v = std::move(v).with_tables({sine_table()});
  handle.set_gain(0.0f);
  const std::vector<float> out = drain(v, 500);
  for (float x : out) EXPECT_EQ(x, 0.0f);
  // Zero gain must not count as an end: position and phase move on while the output is silent.
  EXPECT_EQ(v.position(), 500u);
  EXPECT_GT(v.phase(), 0.0);
}

TEST(SynthVoice, CutFadesFromTheLevelItHad) {
  song::Sound s = sine_sound();
  // This release is only 441 samples, shorter than the 662 expected after the cut, so the cut's
  // fade is not simply the sound's release.
  s.release = {0.01f, song::Curve::linear()};
  Voice v = Voice::create(s, 440.0f, 1s).with_tables({sine_table()});
  drain(v, 100);
  v.cut();
  EXPECT_EQ(v.envelope(), 1.0f);
  EXPECT_EQ(drain(v).size(), 662u);
}

TEST(SynthVoice, NoiseSequenceIsFixed) {
  song::Sound s;
  s.noise = 1.0f;
  Voice a = Voice::create(s, 440.0f, 1ms);
  Voice b = Voice::create(s, 440.0f, 1ms);
  const std::vector<float> first = drain(a);
  EXPECT_EQ(first, drain(b));
  // state = 0x12345678 * 1103515245 + 12345; w = (state >> 16) / 32768 - 1; out = w * 0.5.
  const std::uint32_t state = 0x12345678u * 1103515245u + 12345u;
  // The product wraps modulo 2^32 to a state of 191992145. Its upper half is 2929, so w is about
  // -0.9106 and the first sample about -0.4553.
  EXPECT_EQ(first[0], (static_cast<float>(state >> 16) / 32768.0f - 1.0f) * 0.5f);
}

TEST(SynthVoice, SeekingFails) {
  Voice v = Voice::create(sine_sound(), 440.0f, 1ms);
  // The voice already stands at position 0, and even that seek is refused.
  const auto e = v.try_seek(0ms);
  ASSERT_TRUE(e.has_value());
  EXPECT_NE(e->message().find("synth::Voice"), std::string::npos);
}

// A 55 Hz tone stays in tune after ten minutes: the phase does not lose precision.
TEST(SynthVoice, TenMinuteToneInTune) {
  auto [v, handle] = Voice::sustained(sine_sound(), 55.0f);
  v = std::move(v).with_tables({sine_table()});
  constexpr std::size_t kRate = 44100;
  // Leaves the last of 600 seconds to measure. By then the phase is near 207000 radians, where
  // neighbouring floats lie 1/64 apart, while one sample adds only about 0.0078; a float phase
  // could not follow that step.
  ASSERT_TRUE(v.skip(599 * kRate));
  std::vector<float> last(kRate);
  for (float& x : last) ASSERT_TRUE(v.next(x));
  // Rising zero crossings with linear interpolation of their instants.
  std::vector<double> crossings;
  for (std::size_t i = 1; i < last.size(); ++i) {
    // The strict test on one side and the inclusive one on the other count a sample of exactly
    // zero once. For neighbours -0.2 and 0.6 the crossing lies 0.2 / 0.8 = 0.25 of a sample after
    // the first.
    if (last[i - 1] < 0 && last[i] >= 0) {
      crossings.push_back(static_cast<double>(i - 1) + last[i - 1] / (last[i - 1] - last[i]));
    }
  }
  // Has to stop the test here, since front, back and the division below need at least two
  // crossings.
  ASSERT_GE(crossings.size(), 50u);
  // N crossings enclose N - 1 periods, each about 801.8 samples at 55 Hz.
  const double period = (crossings.back() - crossings.front()) / static_cast<double>(crossings.size() - 1);
  const double hz = kRate / period;
  const double cents = 1200.0 * std::log2(hz / 55.0);
  EXPECT_LT(std::fabs(cents), 1.0) << hz;
  // The second may begin anywhere in a cycle, so the count can be one off.
  EXPECT_NEAR(static_cast<double>(crossings.size()), 55.0, 1.0);
}

TEST(SynthWaveform, ValuesAtQuarterPhases) {
  // Pi is half a cycle, and the boundary belongs to the low half.
  EXPECT_EQ(audio::waveform::hard_square(kPi), -1.0f);
  EXPECT_EQ(audio::waveform::hard_square(0.1f), 1.0f);
  EXPECT_NEAR(audio::waveform::triangle(0.0f), 0.0f, 1e-6f);
  EXPECT_NEAR(audio::waveform::triangle(kPi / 2), 1.0f, 1e-6f);
  EXPECT_NEAR(audio::waveform::triangle(kPi), 0.0f, 1e-6f);
  EXPECT_NEAR(audio::waveform::triangle(3 * kPi / 2), -1.0f, 1e-6f);
  EXPECT_NEAR(audio::waveform::saw(kPi), 0.0f, 1e-6f);
  EXPECT_NEAR(audio::waveform::hill(kPi), 1.0f, 1e-6f);
  // The sine is 1 here, which gives 1.5 / (2 + 1) = 0.5.
  EXPECT_NEAR(audio::waveform::soft_square(kPi / 2), 0.5f, 1e-6f);
}

TEST(SynthWaveform, TableSampleInterpolatesAndWraps) {
  const std::vector<float> table{0.0f, 1.0f, 0.0f, -1.0f};
  EXPECT_EQ(audio::synth::table_sample(std::span<const float>(), 1.0f), 0.0f);
  // An eighth of a cycle in four entries is index 0.5, midway between 0 and 1.
  EXPECT_NEAR(audio::synth::table_sample(table, kPi / 4), 0.5f, 1e-5f);
  EXPECT_NEAR(audio::synth::table_sample(table, -kPi / 2), -1.0f, 1e-5f);
  // Index 3.5 lies between the last entry and the first, so the result is midway between -1 and 0.
  EXPECT_NEAR(audio::synth::table_sample(table, 7 * kPi / 4), -0.5f, 1e-5f);
}

// Block filling renders what sample-by-sample pulls do: the same samples (a vibrato's
// pitch factor may differ in the last bit) and the same length, for sounds that use
// every stage.
// Partials, a pulse table, a swept filter, vibrato, eased stages.
song::Sound twang_sound() {
  using song::Curve;
  song::Sound twang;
  twang.harmonics = {{"saw", 1, 0.45f, 0}, {"triangle", 2, 0.35f, 0}, {"hard_square", 1, 0.2f, 0.25f}};
  twang.attack = {0.002f, Curve::ease()};
  twang.decay = {0.05f, Curve::linear()};
  twang.release = {0.3f, Curve::ease_out_only()};
  twang.filter_cutoff = 1500;
  twang.filter_env = 3200;
  twang.filter_envelope = {0.14f, Curve::ease_out_only()};
  twang.vibrato = {"", 5.5f, 0.08f};
  twang.volume = 0.4f;
  return twang;
}

TEST(SynthVoice, FillMatchesNextForEveryStage) {
  using song::Curve;
  using song::WavePoint;
  song::Sound twang = twang_sound();
  song::Sound drum;  // noise, distortion, a slide, a tremolo and a long decay
  drum.harmonics = {{"sine", 1, 1, 0}};
  drum.noise = 0.5f;
  drum.distortion = 0.3f;
  drum.slide_amount = 18;
  drum.slide_time = 0.07f;
  drum.tremolo = {"", 6, 0.5f};
  drum.decay = {0.5f, Curve::ease_in_only()};
  drum.sustain = 0.8f;
  song::Sound chip;  // pulses with a duty sweep, stepped phase, an arpeggio
  chip.harmonics = {{"sine", 1, 0.5f, 0.5f}, {"triangle", 1, 0.5f, 0}};
  chip.duty_sweep = 0.4f;
  chip.steps = 8;
  chip.arpeggio = {{0, 4, 7}, 12};
  chip.release = {0.1f, Curve::linear()};
  const std::vector<WavePoint> glide{{0, 220, Curve::ease()}, {0.5f, 330, Curve::linear()}, {1, 300, Curve::linear()}};
  const std::vector<WavePoint> swell{{0, 0.2f, Curve::linear()}, {1, 1, Curve::linear()}};
  const auto make = [&](const song::Sound& s, bool curved) {
    std::vector<std::vector<float>> tables;
    // One table per harmonic, in the order of the sound's harmonics.
    for (const song::Harmonic& h : s.harmonics) tables.push_back(*song::standard_waveform(h.wave, 256));
    Voice v = curved ? Voice::ramped(s, glide, swell, 700ms) : Voice::create(s, 440.0f, 700ms);
    return std::move(v).with_tables(std::move(tables)).with_lfo_tables(sine_table(), sine_table());
  };
  for (const song::Sound* s : {&twang, &drum, &chip}) {
    for (bool curved : {false, true}) {
      Voice a = make(*s, curved);
      Voice b = make(*s, curved);
      const std::vector<float> pulled = drain(a);
      std::vector<float> filled;
      // Block sizes run 1, 38, 75 and so on up to 297, then 71. The remainder is at most 262, so
      // no block exceeds 299 and 300 floats suffice.
      std::vector<float> block(300);
      // Blocks of odd sizes cross the stage boundaries anywhere.
      for (std::size_t n = 1;; n = n % 263 + 37) {
        const std::size_t got = b.fill(block.data(), n);
        filled.insert(filled.end(), block.begin(), block.begin() + static_cast<std::ptrdiff_t>(got));
        // A short count is the end signal. If the voice ends exactly with a block, the next fill
        // gives 0 and stops the loop.
        if (got < n) break;
      }
      // Must hold before the loop below indexes both vectors with one counter.
      ASSERT_EQ(filled.size(), pulled.size());
      float worst = 0;
      for (std::size_t i = 0; i < pulled.size(); ++i) worst = std::fmax(worst, std::fabs(filled[i] - pulled[i]));
      EXPECT_LE(worst, 1e-6f) << "curved " << curved;
      float x = 0;
      // Once ended, the voice has to stay ended for both ways of pulling.
      EXPECT_FALSE(b.next(x));
      EXPECT_EQ(b.fill(block.data(), 10), 0u);
    }
  }
}


// Two filtered voices rendered as a pair, reading one shared set of stage tables, give
// bit for bit what each gives filled alone with its own, however their lengths differ.
TEST(SynthVoice, PairedFillMatchesSeparateFills) {
  const song::Sound twang = twang_sound();
  auto waves = std::make_shared<audio::synth::WaveTables>();
  for (const song::Harmonic& h : twang.harmonics) waves->push_back(*song::standard_waveform(h.wave, 256));
  const audio::synth::SharedTables tables = waves;
  const auto make = [&](float hz, std::chrono::milliseconds held) {
    return Voice::create(twang, hz, held).with_shared_tables(tables).with_lfo_tables(sine_table(), {});
  };
  // The longer voice comes first, then second, then both are equal. 20 ms is also shorter than the
  // sound's 50 ms decay.
  for (auto [first, second] : {std::pair{700ms, 90ms}, std::pair{20ms, 450ms}, std::pair{300ms, 300ms}}) {
    Voice a = make(440, first), b = make(293, second);
    // 700 ms held and 0.3 s of release make 30870 + 13230 = 44100 samples, so 60000 leaves room
    // for a fill to reach the end. Shrinking to the returned count lets the comparisons check
    // lengths too.
    std::vector<float> alone_a(60000), alone_b(60000);
    alone_a.resize(a.fill(alone_a.data(), alone_a.size()));
    alone_b.resize(b.fill(alone_b.data(), alone_b.size()));
    Voice c = make(440, first), d = make(293, second);
    // Both notes can use one set although their frequencies differ, because it is built from the
    // sound, the vibrato table and the waves alone.
    auto shared = std::make_shared<audio::synth::StageTables>(twang, sine_table(), tables);
    c = std::move(c).with_stage_tables(shared);
    d = std::move(d).with_stage_tables(shared);
    ASSERT_TRUE(c.pairs_filter() && d.pairs_filter());
    std::vector<float> paired_a(60000), paired_b(60000);
    const auto [na, nb] = Voice::fill_pair(c, paired_a.data(), paired_a.size(), d, paired_b.data(), paired_b.size());
    paired_a.resize(na);
    paired_b.resize(nb);
    // Exact equality, with no tolerance as against next, since both sides are rendered in blocks.
    EXPECT_EQ(paired_a, alone_a);
    EXPECT_EQ(paired_b, alone_b);
    float x = 0;
    EXPECT_FALSE(c.next(x));
    EXPECT_FALSE(d.next(x));
  }
}

// Groups of up to four filtered voices, steady and vibrato ones, of lengths that end in
// different blocks: bit for bit what each gives filled alone.
TEST(SynthVoice, GroupFillMatchesSeparateFills) {
  const song::Sound twang = twang_sound();
  song::Sound steady = twang;
  steady.vibrato = {"", 0, 0};
  auto waves = std::make_shared<audio::synth::WaveTables>();
  for (const song::Harmonic& h : twang.harmonics) waves->push_back(*song::standard_waveform(h.wave, 256));
  const audio::synth::SharedTables tables = waves;
  struct Note {
    const song::Sound* sound;
    float hz;
    std::chrono::milliseconds held;
  };
  // Group sizes are 4, 3 and 1, none above kGroup. The held times go down to 0 ms, so some voices
  // finish long before their neighbours.
  const std::vector<std::vector<Note>> groups{
      {{&twang, 440, 700ms}, {&steady, 220, 90ms}, {&twang, 330, 5ms}, {&steady, 110, 450ms}},
      {{&steady, 440, 300ms}, {&steady, 660, 300ms}, {&twang, 550, 1ms}},
      {{&twang, 880, 0ms}},
  };
  for (const std::vector<Note>& group : groups) {
    std::vector<Voice> alone, together;
    for (const Note& n : group) {
      for (std::vector<Voice>* list : {&alone, &together}) {
        // Every voice gets its own stage tables, so the separate and grouped renderings share no
        // stage state.
        auto stages = std::make_shared<audio::synth::StageTables>(*n.sound, sine_table(), tables);
        list->push_back(Voice::create(*n.sound, n.hz, n.held)
                            .with_shared_tables(tables)
                            .with_lfo_tables(sine_table(), {})
                            .with_stage_tables(stages));
      }
    }
    const std::size_t m = group.size();
    std::vector<std::vector<float>> expected(m, std::vector<float>(60000)), got(m, std::vector<float>(60000));
    std::vector<Voice*> voices;
    std::vector<float*> outs;
    std::vector<std::size_t> counts(m, 60000), lengths(m);
    for (std::size_t j = 0; j < m; ++j) {
      expected[j].resize(alone[j].fill(expected[j].data(), expected[j].size()));
      // These pointers stay valid because the list of voices is complete and does not grow again.
      voices.push_back(&together[j]);
      outs.push_back(got[j].data());
    }
    Voice::fill_group(voices, outs, counts, lengths);
    for (std::size_t j = 0; j < m; ++j) {
      got[j].resize(lengths[j]);
      EXPECT_EQ(got[j], expected[j]) << "group of " << m << ", voice " << j;
      float x = 0;
      EXPECT_FALSE(together[j].next(x));
    }
  }
}

}  // namespace

}  // namespace voice_test
