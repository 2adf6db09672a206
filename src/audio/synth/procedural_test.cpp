// Tones, noise, sequences and textures.

#include <gtest/gtest.h>

#include <cmath>

#include "audio/synth/procedural.h"

namespace procedural_test {

namespace {

using namespace audio;
using namespace std::chrono_literals;

// Plays the source to its end and returns how many samples it gave; an endless source would never
// return.
std::size_t count(output::Source& s) {
  std::size_t n = 0;
  float x = 0;
  while (s.next(x)) ++n;
  return n;
}

TEST(ProceduralSources, ToneDecayAndSweep) {
  synth::Voice v = sfx::Tone::make(1s, 440, 0, 0.5f, 0.999f);
  // ln 1000 / -ln 0.999 samples of decay at the end of the note.
  float x = 0;
  // The decay is about 6904 samples long, so 6910 before the end the envelope is still full, and
  // ten samples later it has begun to fall. The 6900 samples left show that decay does not shorten
  // the note.
  ASSERT_TRUE(v.skip(44100 - 6910));
  EXPECT_EQ(v.envelope(), 1.0f);
  ASSERT_TRUE(v.skip(10));
  EXPECT_LT(v.envelope(), 1.0f);
  EXPECT_EQ(count(v), 6900u);

  synth::Voice holds = sfx::Tone::make(1s, 440, 0, 0.5f, 1.0f);
  ASSERT_TRUE(holds.skip(44099));
  EXPECT_EQ(holds.envelope(), 1.0f);

  synth::Voice sweep = sfx::Tone::make(500ms, 440, 100, 0.5f, 2.0f);
  // Only the last of the 22050 samples is left; its phase step, turned back into Hz, must be the
  // end of the sweep, 440 + 100 x 0.5.
  ASSERT_TRUE(sweep.skip(22049));
  const double before = sweep.phase();
  sweep.next(x);
  EXPECT_NEAR((sweep.phase() - before) * 44100.0 / (2 * 3.141592653589793), 490.0, 0.01);
}

TEST(ProceduralSources, SequenceLengthAndNoise) {
  const std::vector<std::pair<float, float>> notes{{440, 0.1f}, {660, 0.1f}};
  output::Buffer b = sfx::Sequence::make(notes);
  // Two notes of 4410 samples each, with no gap or overlap.
  EXPECT_EQ(b.samples().size(), 8820u);
  EXPECT_EQ(b.samples()[0], 0.0f);
  synth::Voice n = sfx::Noise::make(10ms, 0.5f, 2.0f);
  EXPECT_EQ(count(n), 441u);
  EXPECT_EQ(sfx::stereo_pan(30, 10), 1.0f);
  EXPECT_EQ(sfx::stereo_pan(-5, 10), -0.5f);
}

TEST(ProceduralSources, TexturesAreRepeatable) {
  texture::Texture a = texture::Texture::wind();
  texture::Texture b = texture::Texture::wind();
  texture::Texture silent_bands = texture::Texture::custom(1, 0, 0, {{{4, 1, 0, 0}, {4, 1, 0, 0}, {4, 1, 0, 0}}});
  float x = 0, y = 0;
  // With a hold of 4 no band has a mean before the fourth sample, and a tone frequency of 0 leaves
  // the tone out.
  for (int i = 0; i < 3; ++i) {
    silent_bands.next(x);
    EXPECT_EQ(x, 0.0f);
  }
  silent_bands.next(x);
  EXPECT_NE(x, 0.0f);
  for (int i = 0; i < 10000; ++i) {
    a.next(x);
    b.next(y);
    ASSERT_EQ(x, y);
  }
}

}  // namespace

}  // namespace procedural_test
