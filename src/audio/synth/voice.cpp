/*
 * Renders one note, either a sample at a time with `next` or in blocks of up to 256 with `fill`
 * and `fill_group`. The block path runs the arithmetic of `next` in passes: `block_start` works
 * out envelope, frequency and filter coefficients from the StageTables, `block_phases` sums the
 * frequencies into phases, `block_finish` adds up harmonics, noise and levels, and the filter
 * comes last. Position, phase, noise state and filter state stay in the Voice from one block to
 * the next, so a change to the sound of one path has to be made in both. A VoiceHandle reaches a
 * sustained voice through shared atomic cells.
 */
#include "audio/synth/voice.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <climits>
// GCC 12 takes the AVX-512 intrinsics' deliberately undefined inputs for uninitialised ones.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#include <immintrin.h>
#pragma GCC diagnostic pop
#include <limits>

#include "audio/synth/stage_tables.h"
#include "common/numeric.h"

namespace audio::synth {
namespace {

constexpr double kTwoPi = 6.283185307179586;
constexpr float kTwoPiF = 6.2831855f;
// The shortest fade in samples that `cut` and a sustained voice's stop will use, whatever the
// sound's own decay and release times are.
constexpr std::uint64_t kMinFade = 662;
// Must not exceed 256, the most values a StageTables call returns at once.
constexpr std::size_t kBlock = 256;

// Linear lookup at a fraction of the cycle in [0, 1).
inline float lookup(const float* t, std::size_t n, double fraction) {
  // The entry after the last is the first, so the table closes into a cycle: with n = 4 and
  // fraction 0.875, x is 3.5, i is 3, j is 0, and the result lies midway between t[3] and t[0]. n
  // must be at least 1, since n - 1 would wrap at 0.
  const double x = static_cast<double>(n) * fraction;
  // fraction lies in [0, 1): x is a non-negative index below n.
  std::size_t i = static_cast<std::size_t>(x);
  if (i > n - 1) i = n - 1;
  const std::size_t j = i + 1 == n ? 0 : i + 1;
  const auto f = static_cast<float>(x - static_cast<double>(i));
  return std::fma(t[j] - t[i], f, t[i]);
}

inline double cycle_fraction(double phase) {
  const double c = phase * (1.0 / kTwoPi);
  const double f = c - std::floor(c);
  // A tiny negative c such as -1e-20 has floor -1, and c + 1 rounds to exactly 1.0, which is
  // outside [0, 1); it becomes 0, the same place in the cycle. A NaN also fails the comparison and
  // gives 0.
  return f < 1.0 ? f : 0.0;
}

// std::fmin as the C library has it, inline: x when it is less or y is NaN, else y.
inline float lesser(float x, float y) { return x < y || y != y ? x : y; }

// A phase held on `steps` levels per cycle.
inline double stepped_phase(double phi, std::uint32_t steps) {
  if (steps == 0) return phi;
  const double k = steps;
  // Rounds down to the start of the level: with 4 steps, phi = 2.0 is 1.27 levels, so it is held
  // at level 1, or 1.571 radians.
  return std::floor(phi / kTwoPi * k) / k * kTwoPi;
}

// out[i] += weight x the table at ratio x phase[i]: `lookup` of `cycle_fraction`, in a
// form the compiler can vectorise (table indices fit 32 bits).
inline void add_partial(float* out, const double* phase, std::size_t n, double ratio, float weight, const float* t,
                        std::size_t size) {
  const auto len = static_cast<double>(size);
  const auto last = static_cast<std::int32_t>(size - 1);
  for (std::size_t i = 0; i < n; ++i) {
    const double c = ratio * phase[i] * (1.0 / kTwoPi);
    double f = c - std::floor(c);
    f = f < 1.0 ? f : 0.0;
    const double x = len * f;
    std::int32_t a = static_cast<std::int32_t>(x);
    a = a > last ? last : a;
    // `last` steps on to entry 0, as in `lookup`.
    const std::int32_t b = a == last ? 0 : a + 1;
    const auto frac = static_cast<float>(x - static_cast<double>(a));
    out[i] += weight * std::fma(t[b] - t[a], frac, t[a]);
  }
}

// `add_partial` four samples at a time with AVX2 and FMA: the same operations.
__attribute__((target("arch=x86-64-v3"))) void add_partial_x4(float* out, const double* phase, std::size_t n,
                                                                double ratio, float weight, const float* t,
                                                                std::size_t size) {
  const __m256d r = _mm256_set1_pd(ratio);
  const __m256d inv = _mm256_set1_pd(1.0 / kTwoPi);
  const __m256d one = _mm256_set1_pd(1.0);
  const __m256d len = _mm256_set1_pd(static_cast<double>(size));
  const __m128i last = _mm_set1_epi32(static_cast<std::int32_t>(size - 1));
  const __m128i step = _mm_set1_epi32(1);
  const __m128 w = _mm_set1_ps(weight);
  std::size_t i = 0;
  for (; i + 4 <= n; i += 4) {
    const __m256d c = _mm256_mul_pd(_mm256_mul_pd(r, _mm256_loadu_pd(phase + i)), inv);
    __m256d f = _mm256_sub_pd(c, _mm256_floor_pd(c));
    // The comparison gives an all-ones or all-zeros mask, so the AND keeps f where it is below 1
    // and leaves 0.0 elsewhere, NaN included. This is the scalar `f < 1.0 ? f : 0.0` without a
    // branch.
    f = _mm256_and_pd(f, _mm256_cmp_pd(f, one, _CMP_LT_OQ));
    const __m256d x = _mm256_mul_pd(len, f);
    const __m128i a = _mm_min_epi32(_mm256_cvttpd_epi32(x), last);
    // a + 1, forced to 0 in the lanes where a is the last index, so the gather below never reads
    // past the table.
    const __m128i b = _mm_andnot_si128(_mm_cmpeq_epi32(a, last), _mm_add_epi32(a, step));
    const __m128 frac = _mm256_cvtpd_ps(_mm256_sub_pd(x, _mm256_cvtepi32_pd(a)));
    const __m128 ta = _mm_i32gather_ps(t, a, 4);
    const __m128 tb = _mm_i32gather_ps(t, b, 4);
    const __m128 v = _mm_fmadd_ps(_mm_sub_ps(tb, ta), frac, ta);
    _mm_storeu_ps(out + i, _mm_add_ps(_mm_loadu_ps(out + i), _mm_mul_ps(w, v)));
  }
  // The up to three samples left over; when n is below 4 this does all the work.
  add_partial(out + i, phase + i, n - i, ratio, weight, t, size);
}

// A harmonic read from its pair table.
struct PairPartial {
  double ratio;
  float weight;
  // Holds 2 * size floats: entry k is at 2k and its step to the next entry at 2k + 1. The wrap at
  // the end is already in the last step, so the readers need no second index.
  const float* pairs;
  std::size_t size;
};

// out[i] = the sum from 0 of weight x table at ratio x phase[i] over the partials in
// their order: `add_partial_x4` of each in turn, each table read once per sample as a
// (value, step to the next) pair.
__attribute__((target("arch=x86-64-v3"))) void add_pair_partials_x4(float* out, const double* phase, std::size_t n,
                                                                      const PairPartial* partials, std::size_t count) {
  const __m256d inv = _mm256_set1_pd(1.0 / kTwoPi);
  const __m256d one = _mm256_set1_pd(1.0);
  // Sorts four gathered pairs v0 d0 v1 d1 v2 d2 v3 d3 into v0 v1 v2 v3 in the lower half and d0 d1
  // d2 d3 in the upper half.
  const __m256i split = _mm256_setr_epi32(0, 2, 4, 6, 1, 3, 5, 7);
  std::size_t i = 0;
  for (; i + 4 <= n; i += 4) {
    const __m256d ph = _mm256_loadu_pd(phase + i);
    __m128 acc = _mm_setzero_ps();
    for (std::size_t q = 0; q < count; ++q) {
      const PairPartial& h = partials[q];
      const __m256d c = _mm256_mul_pd(_mm256_mul_pd(_mm256_set1_pd(h.ratio), ph), inv);
      __m256d f = _mm256_sub_pd(c, _mm256_floor_pd(c));
      f = _mm256_and_pd(f, _mm256_cmp_pd(f, one, _CMP_LT_OQ));
      const __m256d x = _mm256_mul_pd(_mm256_set1_pd(static_cast<double>(h.size)), f);
      const __m128i a = _mm_min_epi32(_mm256_cvttpd_epi32(x), _mm_set1_epi32(static_cast<std::int32_t>(h.size - 1)));
      const __m128 frac = _mm256_cvtpd_ps(_mm256_sub_pd(x, _mm256_cvtepi32_pd(a)));
      // One 64-bit load per lane fetches a value and its step together, hence the scale of 8 bytes
      // for index a.
      const __m256i both = _mm256_i32gather_epi64(reinterpret_cast<const long long*>(h.pairs), a, 8);
      const __m256 parted = _mm256_permutevar8x32_ps(_mm256_castsi256_ps(both), split);
      const __m128 ta = _mm256_castps256_ps128(parted);
      const __m128 d = _mm256_extractf128_ps(parted, 1);
      const __m128 v = _mm_fmadd_ps(d, frac, ta);
      acc = _mm_add_ps(acc, _mm_mul_ps(_mm_set1_ps(h.weight), v));
    }
    // Stores rather than adds, so the caller need not clear `out`; with no partials the block
    // becomes zeros.
    _mm_storeu_ps(out + i, acc);
  }
  // The last n % 4 samples, with the partials added in the same order as above, because a float
  // sum depends on its order.
  for (; i < n; ++i) {
    float acc = 0.0f;
    for (std::size_t q = 0; q < count; ++q) {
      const PairPartial& h = partials[q];
      const double c = h.ratio * phase[i] * (1.0 / kTwoPi);
      double f = c - std::floor(c);
      f = f < 1.0 ? f : 0.0;
      const double x = static_cast<double>(h.size) * f;
      std::int32_t a = static_cast<std::int32_t>(x);
      const auto last = static_cast<std::int32_t>(h.size - 1);
      a = a > last ? last : a;
      const auto frac = static_cast<float>(x - static_cast<double>(a));
      acc += h.weight * std::fma(h.pairs[2 * a + 1], frac, h.pairs[2 * a]);
    }
    out[i] = acc;
  }
}

// `add_pair_partials_x4` eight samples at a time with AVX-512: the same operations.
__attribute__((target("arch=x86-64-v4"))) void add_pair_partials_x8(float* out, const double* phase, std::size_t n,
                                                                      const PairPartial* partials, std::size_t count) {
  const __m512d inv = _mm512_set1_pd(1.0 / kTwoPi);
  const __m512d one = _mm512_set1_pd(1.0);
  const __m512i split = _mm512_setr_epi32(0, 2, 4, 6, 8, 10, 12, 14, 1, 3, 5, 7, 9, 11, 13, 15);
  std::size_t i = 0;
  for (; i + 8 <= n; i += 8) {
    const __m512d ph = _mm512_loadu_pd(phase + i);
    __m256 acc = _mm256_setzero_ps();
    for (std::size_t q = 0; q < count; ++q) {
      const PairPartial& h = partials[q];
      const __m512d c = _mm512_mul_pd(_mm512_mul_pd(_mm512_set1_pd(h.ratio), ph), inv);
      __m512d f = _mm512_sub_pd(c, _mm512_roundscale_pd(c, _MM_FROUND_TO_NEG_INF | _MM_FROUND_NO_EXC));
      // Zeroes the lanes where f is not below 1, the masked form of the AND in the four-wide
      // routine.
      f = _mm512_maskz_mov_pd(_mm512_cmp_pd_mask(f, one, _CMP_LT_OQ), f);
      const __m512d x = _mm512_mul_pd(_mm512_set1_pd(static_cast<double>(h.size)), f);
      const __m256i a =
          _mm256_min_epi32(_mm512_cvttpd_epi32(x), _mm256_set1_epi32(static_cast<std::int32_t>(h.size - 1)));
      const __m256 frac = _mm512_cvtpd_ps(_mm512_sub_pd(x, _mm512_cvtepi32_pd(a)));
      const __m512i both = _mm512_i32gather_epi64(a, h.pairs, 8);
      const __m512 parted = _mm512_permutexvar_ps(split, _mm512_castsi512_ps(both));
      const __m256 ta = _mm512_castps512_ps256(parted);
      const __m256 d = _mm256_castpd_ps(_mm512_extractf64x4_pd(_mm512_castps_pd(parted), 1));
      const __m256 v = _mm256_fmadd_ps(d, frac, ta);
      acc = _mm256_add_ps(acc, _mm256_mul_ps(_mm256_set1_ps(h.weight), v));
    }
    _mm256_storeu_ps(out + i, acc);
  }
  // Up to seven samples remain; the four-wide routine takes four of them if it can and finishes
  // the rest one by one.
  add_pair_partials_x4(out + i, phase + i, n - i, partials, count);
}

// Worked out once at start-up. `block_finish` consults it only after kHasX4 has held, which the
// eight-wide routine needs because it passes its remainder to the four-wide one.
const bool kHasX8 = [] {
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512vl");
}();

const bool kHasX4 = [] {
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
}();

}  // namespace

// A block's values of every sample, as the steps of `render_block` pass them on.
struct Voice::Block {
  // Seconds since the note began; filled only when the sound has tremolo, and otherwise left
  // uninitialised.
  double t[kBlock];
  // The place in the hold, 1 at its end and above 1 in the release. Filled only for a pitch or
  // volume curve that is not a single point, or for a duty sweep; a new reader must widen that
  // condition in `block_start`.
  float p[kBlock];
  // `block_start` writes the envelope here and `block_finish` multiplies the tremolo into it in
  // place.
  float env[kBlock];
  float freq[kBlock];
  double phase[kBlock];
};

// The floats are kept as bit patterns in atomic integers. Both start at 1.0, so a voice whose
// handle is never used keeps its own pitch and gain.
VoiceCells::VoiceCells() : pitch_bits(std::bit_cast<std::uint32_t>(1.0f)), gain_bits(std::bit_cast<std::uint32_t>(1.0f)) {}

// `next` loads the gain and pitch for every sample, so a new value counts from the next sample
// rendered. Relaxed order is enough because each cell stands alone and no other data is published
// through it.
void VoiceHandle::set_gain(float gain) { cells_->gain_bits.store(std::bit_cast<std::uint32_t>(gain), std::memory_order_relaxed); }
void VoiceHandle::set_pitch(float ratio) {
  cells_->pitch_bits.store(std::bit_cast<std::uint32_t>(ratio), std::memory_order_relaxed);
}
// Only raises a flag; the fade begins when the voice next runs `ended` and sees it.
void VoiceHandle::release() { cells_->release.store(true, std::memory_order_relaxed); }

float table_sample(std::span<const float> table, float phase) {
  const std::size_t n = table.size();
  if (n == 0) return 0.0f;
  float q = std::fmod(phase, kTwoPiF);
  // fmod keeps the sign of the phase, so negative phases are moved up by a cycle: -pi/2 becomes
  // 3pi/2, which in a table of 4 is entry 3.
  if (q < 0) q += kTwoPiF;
  const float x = static_cast<float>(n) * q / kTwoPiF;
  std::size_t i = common::saturating_cast<std::size_t>(std::floor(x));
  // Adding a full cycle to a tiny negative q can round to the whole cycle, which makes x equal n.
  // The index then stays at n - 1 with a fraction of 1, which lands on table[0], as it should.
  if (i > n - 1) i = n - 1;
  const std::size_t j = i + 1 == n ? 0 : i + 1;
  return std::fma(table[j] - table[i], x - static_cast<float>(i), table[i]);
}

float table_sample(std::span<const float> table, double phase) {
  // `lookup` needs at least one entry, so the empty table is answered here with silence.
  if (table.empty()) return 0.0f;
  return lookup(table.data(), table.size(), cycle_fraction(phase));
}

namespace {

std::uint64_t held_samples(output::Duration duration) {
  const auto count = duration.count();
  // Whole seconds and the remainder are converted apart, so a long duration does not lose its
  // nanoseconds to double rounding before the division: a count of 1500000000 becomes 1 + 0.5
  // seconds.
  const double seconds = static_cast<double>(count / 1000000000) + static_cast<double>(count % 1000000000) / 1e9;
  return common::saturating_cast<std::uint64_t>(seconds * kSampleRate);
}

std::uint64_t ended_at(std::uint64_t held, std::uint64_t release) {
  // Stops at the largest index instead of wrapping; a wrapped sum would be a small index and end a
  // very long note at once.
  return held > UINT64_MAX - release ? UINT64_MAX : held + release;
}

}  // namespace

// Gives the end index that a voice from `ramped` with the same sound and duration would have,
// without building the voice.
std::uint64_t Voice::ramped_length(const song::Sound& sound, output::Duration duration) {
  return ended_at(held_samples(duration), stage_length(sound.release.time));
}

Voice Voice::ramped(song::Sound sound, std::vector<song::WavePoint> pitch_curve,
                    std::vector<song::WavePoint> volume_curve, output::Duration duration) {
  Voice v;
  v.held_ = held_samples(duration);
  v.attack_len_ = stage_length(sound.attack.time);
  v.decay_len_ = stage_length(sound.decay.time);
  v.release_len_ = stage_length(sound.release.time);
  v.sweep_len_ = stage_length(sound.filter_envelope.time);
  v.filter_cutoff_ = sound.filter_cutoff;
  v.filter_sweep_ = sound.filter_env;
  v.sweep_curve_ = sound.filter_envelope.curve;
  // The stage lengths and filter values above are read from `sound` first, because this move
  // empties it.
  v.sound_ = std::move(sound);
  v.pitch_curve_ = std::move(pitch_curve);
  v.volume_curve_ = std::move(volume_curve);
  // An empty set of tables, so that `build_partials` has something to dereference. Until tables
  // are supplied each harmonic's table pointer is null, and only swept pulses and noise can sound.
  v.tables_ = std::make_shared<const WaveTables>();
  v.build_partials();
  return v;
}

// Partials hold raw pointers into the vectors that tables_ owns, so this must run again whenever
// tables_ or the harmonics change. A harmonic with no table or an empty one gets null and size 0,
// and tables beyond the last harmonic are ignored. Moving the Voice keeps the pointers good, as
// the tables stay where the shared pointer holds them.
void Voice::build_partials() {
  partials_.clear();
  const WaveTables& tables = *tables_;
  for (std::size_t i = 0; i < sound_.harmonics.size(); ++i) {
    const song::Harmonic& h = sound_.harmonics[i];
    const bool has_table = i < tables.size() && !tables[i].empty();
    partials_.push_back({static_cast<double>(h.ratio), h.weight, h.duty, has_table ? tables[i].data() : nullptr,
                         has_table ? tables[i].size() : 0});
  }
}

Voice Voice::create(song::Sound sound, float frequency, output::Duration duration) {
  // A curve of one point is read directly as a constant by both render paths, without a call to
  // `sample_envelope`.
  return ramped(std::move(sound), {song::WavePoint{0, frequency, song::Curve::linear()}},
                {song::WavePoint{0, 1.0f, song::Curve::linear()}}, duration);
}

std::pair<Voice, VoiceHandle> Voice::sustained(song::Sound sound, float frequency) {
  Voice v = create(std::move(sound), frequency, output::Duration::zero());
  v.sustained_ = true;
  // With a hold this long the place in the note stays practically 0, so a duty sweep remains at
  // its start and `ended` relies on the release flag instead of a length.
  v.held_ = std::numeric_limits<std::uint64_t>::max();
  // The longest of the three: with no decay and a release of 100 samples the fade still takes 662.
  v.stop_fade_ = std::max({v.decay_len_, v.release_len_, kMinFade});
  v.cells_ = std::make_shared<VoiceCells>();
  VoiceHandle handle(v.cells_);
  return {std::move(v), std::move(handle)};
}

Voice Voice::with_tables(WaveTables tables) && {
  tables_ = std::make_shared<const WaveTables>(std::move(tables));
  build_partials();
  return std::move(*this);
}

// The vibrato table must be in place before the first `fill`, which hands it to the StageTables
// built there and does not build them again. An empty vibrato table means no vibrato, while an
// empty tremolo table leaves the tremolo at its middle level.
Voice Voice::with_lfo_tables(std::vector<float> vibrato, std::vector<float> tremolo) && {
  vibrato_table_ = std::move(vibrato);
  tremolo_table_ = std::move(tremolo);
  return std::move(*this);
}

// Takes the tables without copying them, so many voices can read one set; the partials are rebuilt
// to point into it.
Voice Voice::with_shared_tables(SharedTables tables) && {
  tables_ = std::move(tables);
  build_partials();
  return std::move(*this);
}

// The stages must come from the same sound and vibrato table as this voice, because `block_start`
// indexes them with the voice's own stage lengths. If they were built on another set of wave
// tables, `block_finish` notices and reads the voice's own tables instead.
Voice Voice::with_stage_tables(std::shared_ptr<StageTables> stages) && {
  stages_ = std::move(stages);
  return std::move(*this);
}

void Voice::cut() {
  // A second cut is ignored, so it can't restart a fade already under way.
  if (cut_) return;
  // Must be read before cut_ is set, since `envelope_at` then switches to the cut fade that starts
  // from this level.
  cut_level_ = envelope();
  cut_index_ = position_;
  cut_fade_ = std::max({release_len_, decay_len_, kMinFade});
  cut_ = true;
}

float Voice::envelope() const { return envelope_at(position_); }

float Voice::envelope_at(std::uint64_t n) const {
  // cut_level_ already contains the sustain factor and any attack or decay in progress, so nothing
  // more is multiplied in.
  if (cut_) return cut_level_ * song::shape(sound_.release.curve, fade_left(n, cut_index_, cut_fade_));
  float a = 1.0f;
  if (n < attack_len_) {
    a = song::shape(sound_.attack.curve,
                    static_cast<float>(static_cast<double>(n) / static_cast<double>(attack_len_)));
  }
  float t = 1.0f;
  if (sustained_) {
    if (stopping_) {
      // A sound without a release time fades along its decay curve instead.
      const song::Curve c = sound_.release.time > 0 ? sound_.release.curve : sound_.decay.curve;
      t = song::shape(c, fade_left(n, stop_index_, stop_fade_));
    }
  } else {
    float d = 1.0f;
    if (decay_len_ > 0) {
      // The decay is placed so that it finishes at the end of the hold. For a hold shorter than
      // the decay the start is negative, hence the doubles: with held_ 100 and a decay of 400 it
      // is -300, so at n = 0 l is 0.25 and the note begins three quarters of the way down.
      const double start = static_cast<double>(held_) - static_cast<double>(decay_len_);
      const double nd = static_cast<double>(n);
      if (nd >= start) {
        const double l = std::max(1.0 - (nd - start) / static_cast<double>(decay_len_), 0.0);
        d = song::shape(sound_.decay.curve, static_cast<float>(l));
      }
    }
    float r = 1.0f;
    // Without a release the voice is silent from the end of the hold on.
    if (n >= held_) r = release_len_ > 0 ? song::shape(sound_.release.curve, fade_left(n, held_, release_len_)) : 0.0f;
    t = d * r;
  }
  // The lesser of the two, not their product: with the attack at 0.3 and the tail at 0.8 the level
  // is 0.3 times the sustain, so a fade takes over only once it falls below the attack.
  return std::fmin(a, t) * sound_.sustain;
}

// Not a mere query: it latches done_, and for a sustained voice it is where a release is noticed
// and the stop fade is anchored to the current position. A cut is tested first because it
// overrides both kinds of ending.
bool Voice::ended() {
  if (done_) return true;
  if (cut_) {
    done_ = (position_ > cut_index_ ? position_ - cut_index_ : 0) >= cut_fade_;
  } else if (sustained_) {
    if (stopping_) {
      done_ = position_ - stop_index_ >= stop_fade_;
    } else if (cells_ && cells_->release.load(std::memory_order_relaxed)) {
      stopping_ = true;
      stop_index_ = position_;
      done_ = stop_fade_ == 0;
    }
  } else {
    const std::uint64_t end = held_ > UINT64_MAX - release_len_ ? UINT64_MAX : held_ + release_len_;
    done_ = position_ >= end;
  }
  return done_;
}

// Works out one sample from the values at position_, and only then moves phase and position on, so
// the first sample has the starting phase. Any change to the order of the multiplications can
// alter the rounding and part it from the block path.
bool Voice::next(float& sample) {
  if (ended()) return false;
  const song::Sound& s = sound_;
  const double t = static_cast<double>(position_) / kSampleRate;
  const float p = held_ == 0 ? 0.0f : static_cast<float>(static_cast<double>(position_) / static_cast<double>(held_));

  const float env = envelope();

  float amp = 1.0f;
  if (s.tremolo.depth > 0) {
    float b = 0.5f;
    // Maps a table value in -1 to 1 onto 0 to 1. With depth 0.4 a table value of 1 gives amp 0.6,
    // and an empty table gives a steady 0.8.
    if (!tremolo_table_.empty()) b = 0.5f * table_sample(tremolo_table_, kTwoPi * s.tremolo.rate * t) + 0.5f;
    amp = 1.0f - s.tremolo.depth * b;
  }

  float w = 0.0f;
  if (s.noise > 0) {
    // A linear congruential generator that wraps at 32 bits. Its upper 16 bits are scaled to [-1,
    // 1): 0 gives -1, 32768 gives 0 and 65535 just under 1. The state moves only when the sound
    // has noise.
    noise_state_ = noise_state_ * 1103515245u + 12345u;
    w = static_cast<float>(noise_state_ >> 16) * (1.0f / 32768.0f) - 1.0f;
  }

  const float duty = s.duty_sweep != 0 && held_ > 0 ? std::min(p, 1.0f) : 0.0f;
  float sum = 0.0f;
  const bool pulses = s.duty_sweep != 0;
  for (const Partial& h : partials_) {
    double phi = h.ratio * phase_;
    if (s.steps > 0) {
      const double k = s.steps;
      phi = std::floor(phi / kTwoPi * k) / k * kTwoPi;
    }
    // A harmonic's duty counts only when the sound sweeps it; otherwise its table is read, and a
    // harmonic with neither adds nothing. With duty 0.25 and a sweep of 0.5, halfway through the
    // hold u is 0.5 and the wave is positive for half the cycle.
    if (pulses && h.duty > 0) {
      const float u = std::clamp(h.duty + s.duty_sweep * duty, 0.0f, 1.0f);
      sum += cycle_fraction(phi) < u ? h.weight : -h.weight;
    } else if (h.table) {
      sum += h.weight * lookup(h.table, h.size, cycle_fraction(phi));
    }
  }

  float x = s.noise * w + sum;
  if (s.distortion > 0) x = std::tanh(x * (s.distortion + 1.0f));

  float y = amp * env * x * s.volume;
  // Applied after the distortion, so the handle's gain changes the loudness and not how hard the
  // tanh is driven.
  if (cells_) y *= std::bit_cast<float>(cells_->gain_bits.load(std::memory_order_relaxed));

  const float c = volume_curve_.size() == 1 ? volume_curve_[0].y : song::sample_envelope(volume_curve_, p);
  float out = y * c * 0.5f;

  if (filter_cutoff_ > 0) {
    float f = filter_cutoff_;
    if (filter_sweep_ != 0) {
      float h = 0.0f;
      if (sweep_len_ > 0) {
        // Falls from 1 to 0 over the sweep, so the cutoff settles at filter_cutoff_; a sweep of no
        // length is there from the start.
        h = 1.0f - static_cast<float>(std::min(static_cast<double>(position_) / static_cast<double>(sweep_len_), 1.0));
      }
      f = filter_cutoff_ + filter_sweep_ * song::shape(sweep_curve_, h);
    }
    // The coefficient is worked out again only when the cutoff has moved, so past the sweep the
    // last one is reused.
    if (f != last_f_) {
      last_f_ = f;
      last_k_ = filter_coefficient(f);
    }
    // Moves the state a share last_k_ of the way to the input: with 0.25, a state of 0 and an
    // input held at 1 it gives 0.25, then 0.4375.
    filter_state_ += (out - filter_state_) * last_k_;
    out = filter_state_;
  }

  float freq = pitch_curve_.size() == 1 ? pitch_curve_[0].y : song::sample_envelope(pitch_curve_, p);
  float m = 0.0f;
  // m is in semitones. The slide starts at its full amount and dies away linearly: -12 over 0.1 s
  // is -6 at 0.05 s, a factor of about 0.707.
  if (s.slide_time > 0) m += static_cast<float>(std::max(1.0 - t / s.slide_time, 0.0)) * s.slide_amount;
  if (s.vibrato.depth > 0 && !vibrato_table_.empty()) {
    m += s.vibrato.depth * table_sample(vibrato_table_, kTwoPi * s.vibrato.rate * t);
  }
  if (!s.arpeggio.offsets.empty() && s.arpeggio.rate > 0) {
    const auto step = common::saturating_cast<std::uint64_t>(std::floor(s.arpeggio.rate * t));
    // The offsets are cycled: at rate 10 and 0.45 s the step is 4, which with three offsets picks
    // offsets[1].
    m += s.arpeggio.offsets[step % s.arpeggio.offsets.size()];
  }
  if (cells_) freq *= std::bit_cast<float>(cells_->pitch_bits.load(std::memory_order_relaxed));
  if (m != 0.0f) {
    if (m != last_m_) {
      last_m_ = m;
      last_m_factor_ = std::exp2(m / 12.0f);
    }
    freq *= last_m_factor_;
  }

  // The phase is left to grow past a cycle. Wrapping it at two pi would make harmonics with a
  // fractional ratio jump; `cycle_fraction` reduces each harmonic's own phase instead.
  phase_ += kTwoPi * static_cast<double>(freq) / kSampleRate;
  ++position_;
  sample = out;
  return true;
}

std::size_t Voice::block_count(std::size_t n) const {
  // Dereferenced without a test, so the voice must have a known end; `fill` and `pairs_filter`
  // keep sustained voices away from here.
  const std::uint64_t end = *end_index();
  const std::uint64_t left = end > position_ ? end - position_ : 0;
  return left < n ? static_cast<std::size_t>(left) : n;
}

std::size_t Voice::fill(float* out, std::size_t n) {
  // Sustained, cut and controlled voices take the plain path.
  if (sustained_ || cut_ || cells_ || done_) return Source::fill(out, n);
  // Built on the first block fill if none were supplied, then kept for the life of the voice.
  if (!stages_) stages_ = std::make_shared<StageTables>(sound_, vibrato_table_, tables_);
  const std::size_t count = block_count(n);
  float filter_k[kBlock];
  for (std::size_t k = 0; k < count; k += kBlock) {
    const std::size_t m = std::min(kBlock, count - k);
    // Each call moves position_ on, so the next block continues from there. filter_k is written
    // only when the voice has a filter, which is when this returns true.
    if (render_block(out + k, m, filter_k)) filter_block(out + k, m, filter_k);
  }
  // `ended` is not called on this path, so the end is recorded here.
  if (position_ >= *end_index()) done_ = true;
  return count;
}

// The conditions under which `fill` takes the block path, plus a filter to run, which is what
// `fill_group` needs in order to put voices side by side.
bool Voice::pairs_filter() const { return !(sustained_ || cut_ || cells_ || done_) && filter_cutoff_ > 0; }

std::pair<std::size_t, std::size_t> Voice::fill_pair(Voice& a, float* out_a, std::size_t na, Voice& b, float* out_b,
                                                     std::size_t nb) {
  Voice* const voices[] = {&a, &b};
  float* const outs[] = {out_a, out_b};
  const std::size_t counts[] = {na, nb};
  std::size_t got[2] = {0, 0};
  fill_group(voices, outs, counts, got);
  return {got[0], got[1]};
}

namespace {

// Four one-pole filters over n samples, one step of each in turn so that their
// recurrences overlap.
void filter_four(float* const* out, const float* const* k, float* state, std::size_t n) {
  // Locals, since `out` and `state` are both float memory and might overlap as far as the compiler
  // knows; the states can then stay in registers through the loop.
  float s0 = state[0], s1 = state[1], s2 = state[2], s3 = state[3];
  float *o0 = out[0], *o1 = out[1], *o2 = out[2], *o3 = out[3];
  const float *k0 = k[0], *k1 = k[1], *k2 = k[2], *k3 = k[3];
  for (std::size_t i = 0; i < n; ++i) {
    s0 += (o0[i] - s0) * k0[i];
    o0[i] = s0;
    s1 += (o1[i] - s1) * k1[i];
    o1[i] = s1;
    s2 += (o2[i] - s2) * k2[i];
    o2[i] = s2;
    s3 += (o3[i] - s3) * k3[i];
    o3[i] = s3;
  }
  state[0] = s0;
  state[1] = s1;
  state[2] = s2;
  state[3] = s3;
}

}  // namespace

// Renders up to kGroup filtered one-shot voices in step and writes each one's sample count to
// `got`. If there are more voices, or one of them does not qualify, each is filled on its own with
// the same meaning of the counts. A voice must appear only once, as its position, phase and filter
// state are moved on per entry.
void Voice::fill_group(std::span<Voice* const> voices, std::span<float* const> outs, std::span<const std::size_t> counts,
                       std::span<std::size_t> got) {
  const std::size_t m = voices.size();
  bool together = m <= kGroup;
  for (const Voice* v : voices) together = together && v->pairs_filter();
  if (!together) {
    for (std::size_t j = 0; j < m; ++j) got[j] = voices[j]->fill(outs[j], counts[j]);
    return;
  }
  std::size_t count[kGroup] = {};
  std::size_t longest = 0;
  for (std::size_t j = 0; j < m; ++j) {
    Voice& v = *voices[j];
    if (!v.stages_) v.stages_ = std::make_shared<StageTables>(v.sound_, v.vibrato_table_, v.tables_);
    count[j] = v.block_count(counts[j]);
    longest = std::max(longest, count[j]);
  }
  // Slots without a voice, or whose voice has ended, filter zeros into a spare block.
  float spare_out[kBlock] = {};
  // With coefficients, state and input all 0 a spare slot writes back zeros, so several slots can
  // share the one spare block.
  const float spare_k[kBlock] = {};
  float k[kGroup][kBlock];
  Block blocks[kGroup];
  for (std::size_t b = 0; b < longest; b += kBlock) {
    std::size_t len[kGroup] = {};
    float* out[kGroup];
    const float* ks[kGroup];
    float state[kGroup];
    std::size_t common = kBlock;
    // The voices with samples left in this block, rendered step by step side by side.
    Voice* active[kGroup];
    Block* active_blocks[kGroup];
    std::size_t active_len[kGroup];
    std::size_t a = 0;
    for (std::size_t j = 0; j < m; ++j) {
      // This voice ended in an earlier block; its length stays 0 and its slot becomes a spare one
      // below.
      if (b >= count[j]) continue;
      len[j] = std::min(kBlock, count[j] - b);
      voices[j]->block_start(blocks[j], len[j], k[j]);
      // Packs the live voices together, since `block_phases` takes a dense list while the slots
      // here keep the caller's numbering.
      active[a] = voices[j];
      active_blocks[a] = &blocks[j];
      active_len[a] = len[j];
      ++a;
    }
    // Has to come between the two other stages: it reads the frequencies `block_start` wrote and
    // supplies the phases `block_finish` reads.
    block_phases(active, active_blocks, active_len, a);
    for (std::size_t j = 0; j < kGroup; ++j) {
      if (j < m && len[j] > 0) {
        voices[j]->block_finish(blocks[j], outs[j] + b, len[j]);
        out[j] = outs[j] + b;
        ks[j] = k[j];
        state[j] = voices[j]->filter_state_;
        common = std::min(common, len[j]);
      } else {
        out[j] = spare_out;
        ks[j] = spare_k;
        state[j] = 0.0f;
      }
    }
    // Only the length shared by the live voices runs four abreast. With blocks of 256 and 100
    // samples, 100 are filtered here and the first voice's other 156 by `filter_block` below.
    filter_four(out, ks, state, common);
    for (std::size_t j = 0; j < m; ++j) {
      if (len[j] == 0) continue;
      // Stored before the remainder is filtered, because `filter_block` starts from this member
      // and writes it back.
      voices[j]->filter_state_ = state[j];
      if (len[j] > common) voices[j]->filter_block(out[j] + common, len[j] - common, ks[j] + common);
    }
  }
  for (std::size_t j = 0; j < m; ++j) {
    Voice& v = *voices[j];
    if (v.position_ >= *v.end_index()) v.done_ = true;
    got[j] = count[j];
  }
}

void Voice::filter_block(float* out, std::size_t n, const float* filter_k) {
  float state = filter_state_;
  for (std::size_t i = 0; i < n; ++i) {
    state += (out[i] - state) * filter_k[i];
    out[i] = state;
  }
  filter_state_ = state;
}

// The steps of `next`, stage by stage over a block. Built also for processors with FMA
// (the same results, as fma is exact either way).
bool Voice::render_block(float* out, std::size_t n, float* filter_k) {
  Block b;
  block_start(b, n, filter_k);
  Voice* const self = this;
  // A group of one: `block_phases` takes arrays, so the voice, its block and its length are passed
  // by address.
  Block* const block = &b;
  block_phases(&self, &block, &n, 1);
  return block_finish(b, out, n);
}

// Times, places in the note, envelope, frequency and filter coefficients.
__attribute__((target_clones("arch=x86-64-v3", "default"))) void Voice::block_start(Block& b, std::size_t n,
                                                                                    float* filter_k) {
  const song::Sound& s = sound_;
  double* t = b.t;
  float* p = b.p;
  float* env = b.env;
  float* freq = b.freq;

  const std::uint64_t start = position_;
  const std::uint64_t end = start + n;
  StageTables& stages = *stages_;
  // Positions below 2^53 are exact as doubles.
  const auto first = static_cast<double>(start);
  const auto held = static_cast<double>(held_);
  const bool curved_pitch = pitch_curve_.size() != 1;
  const bool curved_volume = volume_curve_.size() != 1;
  const bool pulses = s.duty_sweep != 0;
  const bool tremolo = s.tremolo.depth > 0;
  if (tremolo) {
    // The index goes through 32 bits because AVX2 can convert 32-bit integers to double in vectors
    // but has no such instruction for 64-bit ones.
    for (std::size_t i = 0; i < n; ++i) t[i] = (first + static_cast<double>(static_cast<std::int32_t>(i))) / kSampleRate;
  }
  if (curved_pitch || curved_volume || pulses) {
    if (held_ == 0) {
      for (std::size_t i = 0; i < n; ++i) p[i] = 0.0f;
    } else {
      for (std::size_t i = 0; i < n; ++i) {
        p[i] = static_cast<float>((first + static_cast<double>(static_cast<std::int32_t>(i))) / held);
      }
    }
  }

  // `envelope` of a one-shot: the lesser of the attack and the decay times the release,
  // each 1 outside its stage, times the sustain.
  {
    float a[kBlock], d[kBlock], r[kBlock];
    const std::uint64_t attack_end = std::min(end, attack_len_);
    std::size_t i = 0;
    if (start < attack_end) {
      const float* from = stages.attack(start, static_cast<std::size_t>(attack_end - start));
      for (; i < attack_end - start; ++i) a[i] = from[i];
    }
    for (; i < n; ++i) a[i] = 1.0f;
    // Clamped at 0 for a hold shorter than the decay; the index passed to `decay` below makes up
    // for the part that is skipped.
    const std::uint64_t decay_from = held_ > decay_len_ ? held_ - decay_len_ : 0;
    // Without a decay the stage begins at the end of the block, so all of d is 1.
    const std::uint64_t decay_begin = decay_len_ > 0 ? std::max(start, decay_from) : end;
    for (i = 0; start + i < std::min(decay_begin, end); ++i) d[i] = 1.0f;
    if (decay_begin < end) {
      // The samples since the decay's true start, added before subtracting so that the unsigned
      // sum stays at or above 0: held_ 100 and a decay of 400 give 300 at position 0, the same
      // place as in `envelope_at`.
      const float* from = stages.decay(decay_begin + decay_len_ - held_, static_cast<std::size_t>(end - decay_begin));
      for (std::size_t j = 0; i < n; ++i, ++j) d[i] = from[j];
    }
    const std::uint64_t release_begin = std::max(start, held_);
    for (i = 0; start + i < std::min(release_begin, end); ++i) r[i] = 1.0f;
    if (release_begin < end) {
      if (release_len_ > 0) {
        const float* from = stages.release(release_begin - held_, static_cast<std::size_t>(end - release_begin));
        for (std::size_t j = 0; i < n; ++i, ++j) r[i] = from[j];
      } else {
        for (; i < n; ++i) r[i] = 0.0f;
      }
    }
    // `lesser` stands in for the library's fmin so that this loop has no call in it and can be
    // vectorised.
    for (i = 0; i < n; ++i) env[i] = lesser(a[i], d[i] * r[i]) * s.sustain;
  }

  // The frequency of every sample.
  if (curved_pitch) {
    for (std::size_t i = 0; i < n; ++i) freq[i] = song::sample_envelope(pitch_curve_, p[i]);
  } else {
    for (std::size_t i = 0; i < n; ++i) freq[i] = pitch_curve_[0].y;
  }
  if (stages.modulated()) {
    const float* factor = stages.pitch_factor(start, n);
    for (std::size_t i = 0; i < n; ++i) freq[i] *= factor[i];
  }

  // The filter coefficient of every sample.
  const bool filtered = filter_cutoff_ > 0;
  if (filtered) {
    const std::uint64_t sweep_end = std::min(end, stages.sweep_length());
    std::size_t i = 0;
    if (start < sweep_end) {
      const float* from = stages.sweep(start, static_cast<std::size_t>(sweep_end - start));
      for (; i < sweep_end - start; ++i) filter_k[i] = from[i];
    }
    // From the end of the sweep on, or throughout when there is none, the coefficient is constant.
    for (; i < n; ++i) filter_k[i] = stages.held_filter();
  }

}

// The phase of every sample of up to four voices, voice j's n[j] of them: one step of
// each in turn over the samples they all have, so that their sums overlap. Each step is
// that of its own sample's frequency (`next` works it out only when the frequency moves,
// to the same value).
__attribute__((target_clones("arch=x86-64-v3", "default"))) void Voice::block_phases(Voice* const* voices,
                                                                                     Block* const* blocks,
                                                                                     const std::size_t* n,
                                                                                     std::size_t m) {
  // Zero increments for slots without a voice, which lets the four-way loop run unchanged for two
  // or three voices.
  static const double kNoSteps[kBlock] = {};
  double ph[kGroup] = {0.0, 0.0, 0.0, 0.0};
  double steps[kGroup][kBlock];
  const double* inc[kGroup];
  double* phase[kGroup];
  double spare_phase[kBlock];
  for (std::size_t j = 0; j < kGroup; ++j) {
    if (j >= m) {
      // A spare slot sums zeros into scratch.
      inc[j] = kNoSteps;
      phase[j] = spare_phase;
      continue;
    }
    ph[j] = voices[j]->phase_;
    phase[j] = blocks[j]->phase;
    inc[j] = steps[j];
    const float* freq = blocks[j]->freq;
    const float f0 = freq[0];
    int moved = 0;
    // Gathers the differences with an OR instead of leaving early, so the loop has no branch out
    // and can be vectorised.
    for (std::size_t i = 0; i < n[j]; ++i) moved |= freq[i] != f0 ? 1 : 0;
    // A steady pitch needs one division for the whole block; the step is the same value the other
    // branch would repeat.
    if (moved == 0) {
      const double step = kTwoPi * static_cast<double>(freq[0]) / kSampleRate;
      for (std::size_t i = 0; i < n[j]; ++i) steps[j][i] = step;
    } else {
      for (std::size_t i = 0; i < n[j]; ++i) steps[j][i] = kTwoPi * static_cast<double>(freq[i]) / kSampleRate;
    }
  }
  std::size_t common = 0;
  // A single voice skips the four-way loop: `common` stays 0 and the last loop does all its
  // samples.
  if (m > 1) {
    common = *std::min_element(n, n + m);
    double p0 = ph[0], p1 = ph[1], p2 = ph[2], p3 = ph[3];
    for (std::size_t i = 0; i < common; ++i) {
      // Stored before the step is added, as `next` reads the phase before moving it on.
      phase[0][i] = p0;
      p0 += inc[0][i];
      phase[1][i] = p1;
      p1 += inc[1][i];
      phase[2][i] = p2;
      p2 += inc[2][i];
      phase[3][i] = p3;
      p3 += inc[3][i];
    }
    ph[0] = p0;
    ph[1] = p1;
    ph[2] = p2;
    ph[3] = p3;
  }
  for (std::size_t j = 0; j < m; ++j) {
    double p = ph[j];
    // The samples beyond the shortest voice's length, carried on from the running sum, which then
    // becomes the phase for the next block.
    for (std::size_t i = common; i < n[j]; ++i) {
      phase[j][i] = p;
      p += inc[j][i];
    }
    voices[j]->phase_ = p;
  }
}

// The partials, noise, distortion and levels; whether the filter is to run.
__attribute__((target_clones("arch=x86-64-v3", "default"))) bool Voice::block_finish(Block& b, float* out,
                                                                                     std::size_t n) {
  const song::Sound& s = sound_;
  const double* t = b.t;
  const float* p = b.p;
  float* env = b.env;
  const double* phase = b.phase;
  const std::uint64_t start = position_;
  StageTables& stages = *stages_;
  const bool curved_volume = volume_curve_.size() != 1;
  const bool pulses = s.duty_sweep != 0;
  const bool tremolo = s.tremolo.depth > 0;
  const bool filtered = filter_cutoff_ > 0;

  // The partials, summed in their order.
  const bool stepped = s.steps > 0;
  PairPartial paired[8];
  std::size_t pairs = 0;
  // The pair tables can be used only if the CPU has the instructions, the phase is not stepped,
  // the partials fit `paired`, and the stages were built from the very tables this voice reads. A
  // swept pulse or a table without pairs also sends the whole voice down the one-by-one path.
  bool all_paired = kHasX4 && !stepped && partials_.size() <= std::size(paired) && stages.waves() == tables_.get();
  for (std::size_t q = 0; all_paired && q < partials_.size(); ++q) {
    const Partial& h = partials_[q];
    if (pulses && h.duty > 0) {
      all_paired = false;
    } else if (h.table) {
      const float* table = stages.pairs(q);
      if (!table) all_paired = false;
      paired[pairs++] = {h.ratio, h.weight, table, h.size};
    }
  }
  if (all_paired && kHasX8) {
    add_pair_partials_x8(out, phase, n, paired, pairs);
  } else if (all_paired) {
    add_pair_partials_x4(out, phase, n, paired, pairs);
  } else {
    // The pair routines overwrite `out`, whereas the loop below adds to it and so needs zeros to
    // start from.
    for (std::size_t i = 0; i < n; ++i) out[i] = 0.0f;
  }
  // Empty when the pairs have been summed already, so no partial is added twice.
  for (const Partial& h : all_paired ? std::span<const Partial>() : std::span<const Partial>(partials_)) {
    if (pulses && h.duty > 0) {
      for (std::size_t i = 0; i < n; ++i) {
        const double phi = stepped_phase(h.ratio * phase[i], s.steps);
        const float duty = held_ > 0 ? std::min(p[i], 1.0f) : 0.0f;
        const float u = std::clamp(h.duty + s.duty_sweep * duty, 0.0f, 1.0f);
        out[i] += cycle_fraction(phi) < u ? h.weight : -h.weight;
      }
    } else if (h.table && stepped) {
      for (std::size_t i = 0; i < n; ++i) {
        out[i] += h.weight * lookup(h.table, h.size, cycle_fraction(stepped_phase(h.ratio * phase[i], s.steps)));
      }
    } else if (h.table) {
      if (kHasX4 && h.size <= INT32_MAX) {
        add_partial_x4(out, phase, n, h.ratio, h.weight, h.table, h.size);
      } else {
        add_partial(out, phase, n, h.ratio, h.weight, h.table, h.size);
      }
    }
  }

  // Noise, distortion, the levels and the filter, each a pass over the block.
  std::uint32_t noise = noise_state_;
  if (s.noise > 0) {
    for (std::size_t i = 0; i < n; ++i) {
      noise = noise * 1103515245u + 12345u;
      const float w = static_cast<float>(noise >> 16) * (1.0f / 32768.0f) - 1.0f;
      out[i] = s.noise * w + out[i];
    }
  } else {
    // `next` adds s.noise * w with w left at 0 here; making the same sum treats a negative zero
    // alike.
    for (std::size_t i = 0; i < n; ++i) out[i] = s.noise * 0.0f + out[i];
  }
  if (s.distortion > 0) {
    for (std::size_t i = 0; i < n; ++i) out[i] = std::tanh(out[i] * (s.distortion + 1.0f));
  }
  if (tremolo) {
    for (std::size_t i = 0; i < n; ++i) {
      float b = 0.5f;
      if (!tremolo_table_.empty()) b = 0.5f * table_sample(tremolo_table_, kTwoPi * s.tremolo.rate * t[i]) + 0.5f;
      env[i] = (1.0f - s.tremolo.depth * b) * env[i];
    }
  }
  // The tremolo is already in env, so the product is taken in the order `next` uses, amp * env * x
  // * volume, and rounds the same way.
  for (std::size_t i = 0; i < n; ++i) out[i] = env[i] * out[i] * s.volume;
  if (curved_volume) {
    for (std::size_t i = 0; i < n; ++i) out[i] = out[i] * song::sample_envelope(volume_curve_, p[i]) * 0.5f;
  } else {
    const float c = volume_curve_[0].y;
    for (std::size_t i = 0; i < n; ++i) out[i] = out[i] * c * 0.5f;
  }
  noise_state_ = noise;
  // The position moves last, once both block stages have read it.
  position_ = start + n;
  // The filter is left to the caller, so that `fill_group` can run several voices' filters
  // together.
  return filtered;
}

// A cut gives even a sustained voice a known end, so it is tested first. A sustained voice that is
// merely stopping still reports none.
std::optional<std::uint64_t> Voice::end_index() const {
  if (cut_) return cut_index_ + cut_fade_;
  if (sustained_) return std::nullopt;
  return ended_at(held_, release_len_);
}

// Measured from the start of the note, not from the current position; `size_hint` gives what is
// left.
std::optional<output::Duration> Voice::total_duration() const {
  const auto end = end_index();
  if (!end) return std::nullopt;
  return output::duration_of(*end, kSampleRate);
}

std::pair<std::size_t, std::optional<std::size_t>> Voice::size_hint() const {
  const auto end = end_index();
  // With no known end the lower bound is 0 and there is no upper one.
  if (!end) return {0, std::nullopt};
  const std::uint64_t left = *end > position_ ? *end - position_ : 0;
  const auto n = static_cast<std::size_t>(left);
  return {n, n};
}

// Refuses each seek: phase, noise and filter state are carried from sample to sample, so a
// position alone does not determine them.
std::optional<output::SeekError> Voice::try_seek(output::Duration) {
  return output::SeekError{"tonharp::synth::Voice"};
}

}  // namespace audio::synth
