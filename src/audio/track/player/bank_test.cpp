// The sound bank, note envelopes and the ready-made voices.

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "audio/track/player/bank.h"
#include "audio/track/player/envelope.h"
#include "audio/track/player/voices.h"

namespace bank_test {

namespace {

using namespace audio;
using namespace std::chrono_literals;

// The returned bank shares ownership of the parsed document, so nothing else has to keep it alive.
DocumentBank bank_of(std::string_view text) {
  auto doc = track::SongDocument::parse_with(text, false);
  EXPECT_TRUE(doc.ok()) << (doc.ok() ? "" : doc.error().message());
  return DocumentBank(std::make_shared<const track::SongDocument>(std::move(*doc)));
}

// "saw" reuses the name of a built-in, "wobble" names an unknown vibrato wave at depth 0,
// "badwave" uses that unknown wave in a harmonic, and "sampled" has no harmonics at all.
constexpr std::string_view kText =
    "# Sounds\n\n"
    "## saw\nsine 0.5\n\n"
    "## pulse\nhard_square 1 duty 0.25\nsaw 0.5\n\n"
    "## wobble\nsine 1\n@vibrato 5 0 nowave\n\n"
    "## badwave\nnowave 1\n\n"
    "## sampled\n@sample \"missing.wav\"\n";

// The frequency of a voice by its phase step.
double frequency_of(synth::Voice& v) {
  // Needs a fresh voice, since one sample is consumed and the phase after it is read as the step
  // per sample. At 440 Hz that step is about 0.0627 radians.
  float x = 0;
  v.next(x);
  return v.phase() * 44100.0 / (2.0 * 3.141592653589793);
}

TEST(SoundBank, DocumentSoundsShadowBuiltInWaves) {
  const DocumentBank bank = bank_of(kText);
  auto saw = bank::resolve_sound(bank, "saw");
  ASSERT_TRUE(saw.ok());
  // The built-in of this name would give a "saw" harmonic; "sine" proves that the document's entry
  // was taken.
  EXPECT_EQ(saw->harmonics[0].wave, "sine");
  auto tri = bank::resolve_sound(bank, "triangle");
  ASSERT_TRUE(tri.ok());
  EXPECT_EQ(tri->harmonics[0].wave, "triangle");
  EXPECT_EQ(bank::resolve_sound(bank, "nope").error().message(), "unknown sound 'nope'");
  EXPECT_EQ(bank::resolve_table(bank, "nowave").error().message(), "unknown wave 'nowave'");
  // No section of the text is called "sine", so this goes through the built-in branch.
  EXPECT_EQ(bank::sound_is_voice(bank, "sine").value(), false);
}

TEST(SoundBank, PulseHarmonicsGetPulseTables) {
  const DocumentBank bank = bank_of(kText);
  auto sound = bank::resolve_sound(bank, "pulse");
  auto tables = bank::resolve_waves(bank, sound->harmonics);
  ASSERT_TRUE(tables.ok());
  ASSERT_EQ(tables->size(), 2u);
  const std::vector<float>& pulse = (*tables)[0];
  ASSERT_EQ(pulse.size(), 256u);
  // Duty 0.25 of 256 entries is 64 high ones, followed by 192 low ones.
  EXPECT_EQ(std::count(pulse.begin(), pulse.begin() + 64, 1.0f), 64);
  EXPECT_EQ(std::count(pulse.begin() + 64, pulse.end(), -1.0f), 192);
  // The document's sound named "saw" plays no part here: harmonics are resolved among waves, and
  // the text defines none, so the standard waveform is used.
  EXPECT_EQ((*tables)[1], *song::standard_waveform("saw", 256));
}

TEST(SoundBank, OneShotErrorsAndVibratoWithoutDepth) {
  const DocumentBank bank = bank_of(kText);
  // The unknown vibrato wave does no harm at depth 0, whereas the same name in a harmonic is an
  // error on the next line.
  EXPECT_TRUE(voices::sound_oneshot(bank, "wobble", 0, 10ms, 0).ok());
  EXPECT_EQ(voices::sound_oneshot(bank, "badwave", 0, 10ms, 0).error().message(), "unknown wave 'nowave'");
  // A sound with nothing to synthesise is reported just like a name that does not exist, and so is
  // a built-in asked for as a sample below.
  EXPECT_EQ(voices::sound_oneshot(bank, "sampled", 0, 10ms, 0).error().message(), "unknown sound 'sampled'");
  EXPECT_EQ(voices::sound_sustained(bank, "sampled", 0).error().message(), "unknown sound 'sampled'");
  EXPECT_EQ(voices::sample_oneshot(bank, "sine", 0, std::nullopt, 0).error().message(), "unknown sound 'sine'");
}

TEST(SoundBank, OneShotPitchInSteps) {
  const DocumentBank bank = bank_of(kText);
  struct Case {
    float pitch;
    double hz;
  };
  // Pitch counts semitones from 440 Hz: 12 doubles it to 880, and 0.5 multiplies it by 2^(1/24),
  // giving about 452.9.
  for (const Case c : {Case{0, 440.0}, Case{12, 880.0}, Case{0.5f, 440.0 * std::pow(2.0, 1.0 / 24.0)}}) {
    auto v = voices::sound_oneshot(bank, "sine", c.pitch, 10ms, 7);
    ASSERT_TRUE(v.ok());
    EXPECT_NEAR(frequency_of(*v), c.hz, 1e-3) << c.pitch;
  }
  // One step down is an octave down and eleven steps up: 0.5 * 2^(11/12), about 0.94387.
  EXPECT_NEAR(song::Tuning{}.ratio(-1.0f), 0.5f * 1.8877486f, 1e-6f);
}

TEST(SoundBank, Envelopes) {
  const std::vector<song::WavePoint> ramp{{0, 0, song::Curve::linear()}, {1, 1, song::Curve::linear()}};
  auto twice = envelope::repeat_envelope(ramp, 2, "sound 'x'");
  ASSERT_TRUE(twice.ok());
  ASSERT_EQ(twice->size(), 4u);
  // Each copy of the ramp is squeezed into half the width. The two points at x 0.5 form the drop
  // from the end of the first copy to the start of the second.
  const float xs[] = {0, 0.5f, 0.5f, 1}, ys[] = {0, 1, 0, 1};
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ((*twice)[i].x, xs[i]);
    EXPECT_EQ((*twice)[i].y, ys[i]);
  }
  // Repeating two points this often would take eight billion of them, so the count has to be
  // refused.
  EXPECT_EQ(envelope::repeat_envelope(ramp, 4'000'000'000u, "sound 'x'").error().message(),
            "sound 'x' would be longer than 10 minutes");

  song::Note note;
  note.sound = "s";
  note.volume = 0.8f;
  auto vol = envelope::volume_envelope(note, 0.5f);
  ASSERT_EQ(vol->size(), 1u);
  // The note's volume and the factor passed in multiply: 0.8 * 0.5 = 0.4, held by a single point.
  EXPECT_FLOAT_EQ((*vol)[0].y, 0.4f);
}

TEST(SoundBank, PanGains) {
  const auto [l0, r0] = voices::pan_gains(0);
  // In the centre both sides get the square root of one half, which keeps the summed power at 1.
  EXPECT_FLOAT_EQ(l0, 0.70710677f);
  EXPECT_FLOAT_EQ(r0, 0.70710677f);
  // A pan beyond 1 still gives plain hard right. The left gain is compared with a tolerance
  // because the result need not be exactly zero.
  const auto [l2, r2] = voices::pan_gains(2);
  EXPECT_NEAR(l2, 0.0f, 1e-6f);
  EXPECT_FLOAT_EQ(r2, 1.0f);
  // Relative gains are scaled so that the centre leaves both sides unchanged.
  const auto [lr, rr] = voices::relative_pan_gains(0);
  EXPECT_FLOAT_EQ(lr, 1.0f);
  EXPECT_FLOAT_EQ(rr, 1.0f);
}

TEST(SoundBank, MixMonoIntoStereoGrowsAndStops) {
  LayerBuffer buffer;
  output::Buffer three(1, 44100, {1, 2, 3});
  ASSERT_TRUE(voices::mix_mono_into_stereo(buffer, three, 10, 0.5f, 2.0f, std::nullopt, "sound 'x'").ok());
  // Three frames placed at frame 10 end at frame 13, which is 26 interleaved floats. Index 20 is
  // the first left value, 1 * 0.5, and index 25 the last right value, 3 * 2.
  ASSERT_EQ(buffer.size(), 26u);
  for (int i = 0; i < 20; ++i) EXPECT_EQ(buffer[i], 0.0f);
  EXPECT_EQ(buffer[20], 0.5f);
  EXPECT_EQ(buffer[25], 6.0f);

  output::Buffer cut(1, 44100, {1, 2, 3});
  LayerBuffer short_buffer;
  // The limit of 2 counts frames, so two of the three source frames are mixed, as four floats.
  ASSERT_TRUE(voices::mix_mono_into_stereo(short_buffer, cut, 0, 1, 1, 2, "sound 'x'").ok());
  EXPECT_EQ(short_buffer.size(), 4u);

  // An endless source stops at the length limit, before the buffer grows.
  auto [endless, handle] = synth::Voice::sustained(song::Sound{}, 440.0f);
  LayerBuffer big;
  EXPECT_EQ(voices::mix_mono_into_stereo(big, endless, kMaxFrames, 1, 1, std::nullopt, "sound 'x'")
                .error()
                .message(),
            "sound 'x' would be longer than 10 minutes");
  EXPECT_TRUE(big.empty());
}

TEST(SoundBank, WaveOscillatorFades) {
  const DocumentBank bank = bank_of(kText);
  auto hundred = voices::wave_oscillator(bank, "hard_square", 0.0f, std::chrono::microseconds(2268));
  ASSERT_TRUE(hundred.ok());
  // 2268 microseconds at 44100 Hz is 100.02 samples, cut to 100. The values 0, 0.5 and 1 at
  // indexes 0, 25 and 50 trace a fade-in over half of the buffer.
  const std::vector<float>& s = hundred->samples();
  ASSERT_EQ(s.size(), 100u);
  EXPECT_EQ(s[0], 0.0f);
  EXPECT_FLOAT_EQ(s[25], 0.5f);
  EXPECT_FLOAT_EQ(s[50], 1.0f);
  auto one = voices::wave_oscillator(bank, "hard_square", 0.0f, std::chrono::microseconds(23));
  // 23 microseconds is 1.01 samples. A buffer of one sample must keep its full level instead of
  // being faded to zero.
  ASSERT_EQ(one->samples().size(), 1u);
  EXPECT_EQ(one->samples()[0], 1.0f);
  EXPECT_EQ(voices::wave_oscillator(bank, "nope", 1, 1s).error().message(), "unknown wave 'nope'");
}

}  // namespace

}  // namespace bank_test
