/*
 * Turns sounds, samples and plain waves from a sound bank into voices or finished mono buffers at
 * 44100 Hz, and mixes mono sources into stereo. The synthesised paths resolve the sound, gather
 * its tables through tables_of, build the voice and attach the tables in dress; the first failing
 * step ends the call with its error. One-shots by name also take a seed, which variation turns
 * into a pitch offset and a volume scale. The varied forms draw that seed from one process-wide
 * counter, which synthesised and sampled one-shots share.
 */
#include "audio/track/player/voices.h"

#include <algorithm>
#include <cmath>

#include "audio/track/player/envelope.h"
#include "audio/track/player/samples.h"
#include "common/numeric.h"

namespace audio::voices {

std::atomic<std::uint32_t> ONESHOT_SEED{0};

namespace {

// Built on the first call and kept until the process ends, so the returned reference stays valid.
// C++ runs that first construction once even when threads race for it.
const song::Tuning& default_tuning() {
  static const song::Tuning tuning;
  return tuning;
}

// What a voice needs beyond its sound. A vibrato or tremolo whose depth is not above 0 has an
// empty vector here.
struct Tables {
  synth::WaveTables harmonics;
  std::vector<float> vibrato;
  std::vector<float> tremolo;
};

Result<Tables> tables_of(const SoundBank& bank, const song::Sound& sound) {
  Result<synth::WaveTables> waves = bank::resolve_waves(bank, sound.harmonics);
  if (!waves) return std::move(waves).error();
  Result<std::pair<std::vector<float>, std::vector<float>>> lfo = lfo_tables(bank, sound);
  if (!lfo) return std::move(lfo).error();
  return Tables{std::move(*waves), std::move(lfo->first), std::move(lfo->second)};
}

synth::Voice dress(synth::Voice v, Tables t) {
  return std::move(v).with_tables(std::move(t.harmonics)).with_lfo_tables(std::move(t.vibrato), std::move(t.tremolo));
}

// A sound that resolves but cannot be synthesised gives unknown_sound with the requested name; a
// failed lookup keeps the bank's own error.
Result<song::Sound> synthesisable(const SoundBank& bank, std::string_view name) {
  Result<song::Sound> sound = bank::resolve_sound(bank, name);
  if (sound && !bank::is_synthesisable(*sound)) return PlayerError::unknown_sound(std::string(name));
  return sound;
}

}  // namespace

// Both multipliers are odd and the xor-shifts can be undone, so different inputs always give
// different outputs. 0 maps to 0, which is why variation adds a constant before mixing.
std::uint32_t mix32(std::uint32_t x) {
  x ^= x >> 16;
  x *= 0x21F0AAADu;
  x ^= x >> 15;
  x *= 0x735A2D97u;
  x ^= x >> 15;
  return x;
}

// The same sound and seed give the same result. The second draw is mixed from the first, so one
// seed yields both numbers.
std::pair<float, float> variation(const song::Sound& sound, std::uint32_t seed) {
  const std::uint32_t r1 = mix32(seed + 0x9E3779B9u);
  const std::uint32_t r2 = mix32(r1 + 0x9E3779B9u);
  // Scales 32 bits to 0..1, then to -1..1. A draw of 0xC0000000 is 0.75, so u is 0.5, and a detune
  // of 0.2 shifts the pitch by 0.1 steps.
  constexpr float kScale = 1.0f / 4294967296.0f;
  const float u1 = static_cast<float>(r1) * kScale * 2.0f - 1.0f;
  const float u2 = static_cast<float>(r2) * kScale * 2.0f - 1.0f;
  return {u1 * sound.detune, 1.0f + u2 * sound.vol_jitter};
}

Result<std::pair<std::vector<float>, std::vector<float>>> lfo_tables(const SoundBank& bank, const song::Sound& sound) {
  std::vector<float> vibrato, tremolo;
  // A wave name that does not resolve is no error while its depth is 0, because the lookup is
  // skipped.
  if (sound.vibrato.depth > 0) {
    Result<std::vector<float>> t = bank::resolve_lfo_table(bank, sound.vibrato.wave);
    if (!t) return std::move(t).error();
    vibrato = std::move(*t);
  }
  if (sound.tremolo.depth > 0) {
    Result<std::vector<float>> t = bank::resolve_lfo_table(bank, sound.tremolo.wave);
    if (!t) return std::move(t).error();
    tremolo = std::move(*t);
  }
  return std::pair{std::move(vibrato), std::move(tremolo)};
}

Result<synth::Voice> sound_oneshot(const SoundBank& bank, std::string_view name, float pitch,
                                   output::Duration duration, std::uint32_t seed) {
  Result<song::Sound> sound = synthesisable(bank, name);
  if (!sound) return std::move(sound).error();
  // Has to read the sound before it is moved into the voice at the end; tables_of needs it intact
  // too. The offset goes into the frequency envelope and the scale into the volume envelope.
  const auto [offset, scale] = variation(*sound, seed);
  song::Note note;
  note.sound = std::string(name);
  note.pitch = pitch;
  Result<Tables> tables = tables_of(bank, *sound);
  if (!tables) return std::move(tables).error();
  Result<std::vector<song::WavePoint>> freq = envelope::frequency_envelope(note, default_tuning(), 440.0f, offset);
  if (!freq) return std::move(freq).error();
  Result<std::vector<song::WavePoint>> vol = envelope::volume_envelope(note, scale);
  if (!vol) return std::move(vol).error();
  return dress(synth::Voice::ramped(std::move(*sound), std::move(*freq), std::move(*vol), duration),
               std::move(*tables));
}

Result<synth::Voice> sound_oneshot_varied(const SoundBank& bank, std::string_view name, float pitch,
                                          output::Duration duration) {
  // fetch_add returns the old value, so concurrent calls get different seeds. The counter wraps to
  // 0 after 2^32 draws, and a call that fails still uses one up.
  return sound_oneshot(bank, name, pitch, duration, ONESHOT_SEED.fetch_add(1));
}

// Takes no seed, so detune and volume jitter do not apply here: the frequency is 440 times the
// tuning's ratio for the pitch.
Result<std::pair<synth::Voice, synth::VoiceHandle>> sound_sustained(const SoundBank& bank, std::string_view name,
                                                                    float pitch) {
  Result<song::Sound> sound = synthesisable(bank, name);
  if (!sound) return std::move(sound).error();
  Result<Tables> tables = tables_of(bank, *sound);
  if (!tables) return std::move(tables).error();
  auto [v, handle] = synth::Voice::sustained(std::move(*sound), 440.0f * default_tuning().ratio(pitch));
  // Names from a structured binding are not moved implicitly on return, hence the explicit moves
  // of v and handle.
  return std::pair{dress(std::move(v), std::move(*tables)), std::move(handle)};
}

// Takes the sound and a frequency directly: no lookup by name, no variation and no synthesisable
// test, which is left to the caller.
Result<synth::Voice> voice(const SoundBank& bank, const song::Sound& sound, float frequency, output::Duration duration) {
  Result<Tables> tables = tables_of(bank, sound);
  if (!tables) return std::move(tables).error();
  return dress(synth::Voice::create(sound, frequency, duration), std::move(*tables));
}

Result<std::pair<synth::Voice, synth::VoiceHandle>> voice_sustained(const SoundBank& bank, const song::Sound& sound,
                                                                    float frequency) {
  Result<Tables> tables = tables_of(bank, sound);
  if (!tables) return std::move(tables).error();
  auto [v, handle] = synth::Voice::sustained(sound, frequency);
  return std::pair{dress(std::move(v), std::move(*tables)), std::move(handle)};
}

Result<output::Buffer> sample_oneshot(const SoundBank& bank, std::string_view name, float pitch,
                                      const std::optional<std::string>& base_folder, std::uint32_t seed) {
  Result<song::Sound> sound = bank::resolve_sound(bank, name);
  if (!sound) return std::move(sound).error();
  // Guards the zone choice below, whose pointer is dereferenced without a test.
  if (sound->sample_zones.empty()) return PlayerError::unknown_sound(std::string(name));
  // Chosen by the pitch asked for, before the random offset, so detune cannot switch a note to
  // another zone.
  const song::SampleZone* zone = resample::select_zone(sound->sample_zones, pitch);
  const auto [offset, scale] = variation(*sound, seed);
  samples::SampleCache cache;
  Result<samples::PreparedSample> sample = cache.load(bank, *zone, base_folder);
  if (!sample) return std::move(sample).error();
  const std::vector<float>& s = *sample->samples;
  const float rate = default_tuning().ratio(pitch + offset);
  std::size_t length = 0;
  // Leaves length at 0 for an empty sample or a rate that is not above 0, and so keeps the
  // division below from running on a zero rate.
  if (!s.empty() && rate > 0) {
    // Playing faster shortens the result: 44100 samples at rate 2 give 22050 frames. The limit is
    // tested before anything is rendered.
    const float n = std::floor(static_cast<float>(s.size()) / rate);
    if (n > static_cast<float>(kMaxFrames)) return PlayerError::too_long(sound_what(name));
    length = std::max<std::size_t>(1, common::saturating_cast<std::size_t>(n));
  }
  resample::Resample playing = resample::resample_with_volume(
      sample->samples, 0, s.size(), rate, sound->volume, {song::WavePoint{0, scale, song::Curve::linear()}});
  std::vector<float> out;
  // Only a reservation; the number of frames is decided by when the resampler stops.
  out.reserve(length);
  float v = 0;
  while (playing.next(v)) out.push_back(v);
  return output::Buffer(1, 44100, std::move(out));
}

Result<output::Buffer> sample_oneshot_varied(const SoundBank& bank, std::string_view name, float pitch,
                                             const std::optional<std::string>& base_folder) {
  return sample_oneshot(bank, name, pitch, base_folder, ONESHOT_SEED.fetch_add(1));
}

Result<output::Buffer> wave_oscillator(const SoundBank& bank, std::string_view wave, float frequency,
                                       output::Duration duration) {
  Result<std::vector<float>> table = bank::resolve_table(bank, wave);
  if (!table) return std::move(table).error();
  // The duration counts nanoseconds: 500,000,000 is 0.5 s, or 22050 frames.
  const double seconds = static_cast<double>(duration.count()) / 1e9;
  const auto n = common::saturating_cast<std::size_t>(seconds * 44100.0);
  if (n > kMaxFrames) return PlayerError::too_long(sound_what(wave));
  // Starts as silence, which is what an empty table leaves in place.
  std::vector<float> out(n, 0.0f);
  const std::vector<float>& t = *table;
  if (!t.empty()) {
    // Fades in and out over 220 frames, about 5 ms. Below 440 frames each fade takes half, so the
    // two never overlap: 100 frames fade over 50.
    const std::size_t fade = n < 440 ? n / 2 : 220;
    const float step = frequency / 44100.0f;
    const auto len = static_cast<float>(t.size());
    constexpr float kTwoPi = 6.2831855f;
    float phase = 0;
    for (std::size_t j = 0; j < n; ++j) {
      // Phase counts cycles. A negative frequency makes it negative, and adding a full turn brings
      // it back: -0.25 reads the table at three quarters of its length.
      float q = std::fmod(phase * kTwoPi, kTwoPi);
      if (q < 0) q += kTwoPi;
      const float p = q / kTwoPi * len;
      // Adding a full turn to a tiny negative q can round up to exactly the full turn, making p
      // the table length. The clamp then picks the last entry with a fraction of 1, which
      // interpolates to the first entry.
      std::size_t i = std::min(common::saturating_cast<std::size_t>(std::floor(p)), t.size() - 1);
      const std::size_t next = i + 1 == t.size() ? 0 : i + 1;
      float v = t[i] + (t[next] - t[i]) * (p - static_cast<float>(i));
      // With one frame the fade is 0 and the gain would divide 0 by 0, so that frame keeps its
      // full level.
      if (n != 1) {
        const float f = static_cast<float>(fade);
        const float gain = std::fmin(std::fmin(static_cast<float>(j) / f, static_cast<float>(n - j) / f), 1.0f);
        v *= gain;
      }
      out[j] = v;
      const float moved = phase + step;
      // Dropping whole cycles keeps the phase between -1 and 1, so float precision does not wear
      // away over a long tone.
      phase = moved - std::trunc(moved);
    }
  }
  return output::Buffer(1, 44100, std::move(out));
}

// Constant power: the angle runs from 0 to a quarter turn, so the squares of the gains sum to 1.
// Pan -1 gives (1, 0), 0 gives about (0.707, 0.707) and 1 gives (0, 1), up to rounding.
std::pair<float, float> pan_gains(float pan) {
  const float p = std::clamp(pan, -1.0f, 1.0f);
  const float theta = (p + 1.0f) * 0.7853982f;
  return {std::cos(theta), std::sin(theta)};
}

// Divides by the centre gain, so pan 0 leaves the level unchanged at (1, 1) and a hard pan reaches
// about 1.414 on its side.
std::pair<float, float> relative_pan_gains(float pan) {
  const auto [l, r] = pan_gains(pan);
  return {l / 0.70710677f, r / 0.70710677f};
}

Result<void> mix_mono_into_stereo(LayerBuffer& buffer, output::Source& source, std::uint64_t start_frame,
                                  float left, float right, std::optional<std::uint64_t> end_frame,
                                  std::string_view what) {
  // The buffer reaches at least the frames the source says it has left. It grows block
  // by block as they come.
  std::size_t hinted = 0;
  if (const std::optional<std::size_t> left = source.size_hint().second) {
    // Compares by subtraction so that the sum cannot overflow. Start 100 with 50 left gives 150
    // frames, or 300 floats. Inside this block, left is the hint and hides the gain of that name.
    std::uint64_t last = start_frame > kMaxFrames - std::min<std::uint64_t>(*left, kMaxFrames) ? kMaxFrames
                                                                                                : start_frame + *left;
    if (end_frame) last = std::min(last, *end_frame);
    if (last > start_frame) hinted = static_cast<std::size_t>(2 * last);
  }
  const auto done = [&]() -> Result<void> {
    if (buffer.size() < hinted) buffer.resize(hinted, 0.0f);
    return {};
  };
  constexpr std::size_t kBlock = 1024;
  float block[kBlock];
  for (std::uint64_t f = start_frame;;) {
    std::size_t want = kBlock;
    if (end_frame) {
      if (f >= *end_frame) return done();
      want = static_cast<std::size_t>(std::min<std::uint64_t>(want, *end_frame - f));
    }
    // One sample past the limit is enough to fail on.
    if (f < kMaxFrames) want = static_cast<std::size_t>(std::min<std::uint64_t>(want, kMaxFrames - f));
    else want = 1;
    const std::size_t got = source.fill(block, want);
    if (got == 0) return done();
    // Tested after the fill, so a source ending exactly at the limit still succeeds. On failure,
    // blocks already mixed stay in the buffer.
    if (f >= kMaxFrames) return PlayerError::too_long(std::string(what));
    const auto from = static_cast<std::size_t>(2 * f);
    const auto end = static_cast<std::size_t>(2 * (f + got));
    // Samples the buffer has are added to; those it grows by are written once, as the
    // sum from zero, without being cleared first.
    if (buffer.size() < from) buffer.resize(from, 0.0f);
    // Measured before the buffer grows. With 100 floats held, f = 30 and got = 40, the block
    // covers floats 60 to 140: 40 are added to and 40 written.
    const std::size_t kept = std::min(buffer.size(), end) - from;
    buffer.grow_unset(end);
    float stereo[2 * kBlock];
    for (std::size_t k = 0; k < got; ++k) {
      stereo[2 * k] = block[k] * left;
      stereo[2 * k + 1] = block[k] * right;
    }
    float* b = buffer.data() + from;
    for (std::size_t i = 0; i < kept; ++i) b[i] += stereo[i];
    // Adding to 0 turns a negative zero into a positive one, just as adding to a cleared sample
    // would.
    for (std::size_t i = kept; i < 2 * got; ++i) b[i] = 0.0f + stereo[i];
    f += got;
    // A short fill counts as the end of the source, which is not asked again.
    if (got < want) return done();
  }
}

}  // namespace audio::voices
