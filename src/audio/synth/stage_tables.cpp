/*
 * Works out the per-sample curves of one sound, namely envelope stages, pitch factor and filter
 * sweep, and keeps them so that repeated requests read memory instead of calling exp and shape
 * functions. Each public curve method passes its `_at` function to Table::span, which computes
 * missing values on demand, in index order. The constructor fixes the stage lengths and the last
 * index of each table, and prepares the waveforms for interpolation.
 */
#include "audio/synth/stage_tables.h"

#include <climits>
#include <cmath>

#include "audio/synth/voice.h"
#include "common/numeric.h"

namespace audio::synth {
namespace {

constexpr double kTwoPi = 6.283185307179586;
constexpr float kTwoPiF = 6.2831855f;

// A curve without easing is the identity, so the call is skipped.
float shaped(song::Curve c, float x) { return c.ease_in || c.ease_out ? song::shape(c, x) : x; }

// 2^x for a vibrato's small exponents: a series in double, rounded once to float, which
// is the correctly rounded value but for the rarest halfway cases (std::exp2 otherwise).
float exp2_small(float x) {
  // Written as a negation so that NaN also goes to std::exp2. The limit of 1/64 octave is 0.1875
  // semitones.
  if (!(std::fabs(x) <= 1.0f / 64.0f)) return std::exp2(x);
  const double y = static_cast<double>(x) * 0.6931471805599453;
  // The series of e^y up to the fifth power, with y = x ln 2.
  return static_cast<float>(1.0 + y * (1.0 + y * (0.5 + y * (1.0 / 6.0 + y * (1.0 / 24.0 + y * (1.0 / 120.0))))));
}

// Tables keep at most this many values each (4 MB), and make room for this many first.
constexpr std::uint64_t kKept = std::uint64_t{1} << 20;
constexpr std::uint64_t kFirstRoom = std::uint64_t{1} << 16;

}  // namespace

std::uint64_t stage_length(float seconds) {
  return common::saturating_cast<std::uint64_t>(seconds * static_cast<float>(kSampleRate));
}

// The usual one-pole smoothing coefficient: 0 for a cutoff of 0 or below, nearing 1 as the cutoff
// rises.
float filter_coefficient(float cutoff) {
  return 1.0f - std::exp(-kTwoPiF * std::max(cutoff, 0.0f) / static_cast<float>(kSampleRate));
}

// Returns n values starting at index `from`; indices beyond last_ repeat the value at last_. The
// pointer holds only until the next call on the same table, which may move kept_ or overwrite
// scratch_. A span that runs past the kept range is assembled in scratch_, so n must fit there.
template <class F>
const float* StageTables::Table::span(std::uint64_t from, std::size_t n, F value) {
  const std::uint64_t end = from + n;
  // The comparison comes first because last_ + 1 would wrap to 0 for the pitch table, whose last_
  // is UINT64_MAX.
  const std::uint64_t kept = last_ < kKept ? last_ + 1 : kKept;
  // Room for the values of most notes at once, so that they are seldom moved.
  if (kept_.capacity() == 0) kept_.reserve(static_cast<std::size_t>(std::min<std::uint64_t>(kept, kFirstRoom)));
  if (end <= kept) {
    // Filling starts at the current size, not at `from`, so kept_ has no gaps and index i is
    // always at position i.
    for (std::size_t i = kept_.size(); i < end; ++i) kept_.push_back(value(static_cast<std::uint64_t>(i)));
    return kept_.data() + from;
  }
  // The kept indices this span reaches are kept first; the value at `last` is worked
  // out once.
  for (std::size_t i = kept_.size(); i < std::min(end, kept); ++i) kept_.push_back(value(static_cast<std::uint64_t>(i)));
  for (std::size_t i = 0; i < n; ++i) {
    // With last_ = 99, a span of 8 from 96 gives the values at 96 to 99 and then the one at 99
    // four more times.
    const std::uint64_t k = std::min(from + i, last_);
    if (k < kept_.size()) {
      scratch_[i] = kept_[static_cast<std::size_t>(k)];
    } else if (k == last_) {
      if (!at_last_) at_last_ = value(last_);
      scratch_[i] = *at_last_;
    } else {
      scratch_[i] = value(k);
    }
  }
  return scratch_;
}

// Members are initialized in the order of their declaration, so the lengths and the on flags must
// be declared before the members computed from them. Decay and release run up to index length,
// where the fade is complete, while attack and sweep stop one earlier. held_filter_ is the
// coefficient at sweep height 0, or of the plain cutoff when there is no filter envelope.
StageTables::StageTables(const song::Sound& sound, std::vector<float> vibrato,
                         std::shared_ptr<const std::vector<std::vector<float>>> waves)
    : sound_(sound),
      vibrato_(std::move(vibrato)),
      waves_(std::move(waves)),
      attack_len_(stage_length(sound.attack.time)),
      decay_len_(stage_length(sound.decay.time)),
      release_len_(stage_length(sound.release.time)),
      sweep_len_(sound.filter_env != 0 ? stage_length(sound.filter_envelope.time) : 0),
      vibrato_on_(sound.vibrato.depth > 0 && !vibrato_.empty()),
      arpeggio_on_(!sound.arpeggio.offsets.empty() && sound.arpeggio.rate > 0),
      modulated_(sound.slide_time > 0 || vibrato_on_ || arpeggio_on_),
      held_filter_(filter_coefficient(
          sound.filter_env != 0 ? sound.filter_cutoff + sound.filter_env * song::shape(sound.filter_envelope.curve, 0.0f)
                                : sound.filter_cutoff)),
      attack_(attack_len_ > 0 ? attack_len_ - 1 : 0),
      decay_(decay_len_),
      release_(release_len_),
      pitch_(UINT64_MAX),
      sweep_(sweep_len_ > 0 ? sweep_len_ - 1 : 0) {
  if (!waves_) return;
  for (const std::vector<float>& t : *waves_) {
    std::vector<float>& p = pairs_.emplace_back();
    const std::size_t n = t.size();
    // The empty entry stays in pairs_, so its indices match those of waves_.
    if (n == 0 || n > INT32_MAX) continue;
    p.resize(2 * n);
    for (std::size_t i = 0; i < n; ++i) {
      // Each value is stored beside its difference to the next, the last wrapping round to the
      // first: 0, 1, 0, -1 becomes 0 1, 1 -1, 0 -1, -1 1. Interpolating then takes one
      // multiplication and one addition.
      p[2 * i] = t[i];
      p[2 * i + 1] = t[i + 1 == n ? 0 : i + 1] - t[i];
    }
  }
}

// Rises from 0 at k = 0; attack_len_ is the divisor and must not be 0. With a length of 200 and no
// easing, k = 50 gives 0.25.
float StageTables::attack_at(std::uint64_t k) const {
  return shaped(sound_.attack.curve, static_cast<float>(static_cast<double>(k) / static_cast<double>(attack_len_)));
}

float StageTables::decay_at(std::uint64_t u) const {
  const double l = std::max(1.0 - static_cast<double>(u) / static_cast<double>(decay_len_), 0.0);
  return shaped(sound_.decay.curve, static_cast<float>(l));
}

float StageTables::release_at(std::uint64_t j) const {
  return shaped(sound_.release.curve, fade_left(j, 0, release_len_));
}

// Adds up semitones from three sources and turns them into a frequency factor, 12 semitones giving
// 2. The slide starts at slide_amount and shrinks linearly to 0 over slide_time.
float StageTables::pitch_factor_at(std::uint64_t k) const {
  const song::Sound& s = sound_;
  const double t = static_cast<double>(k) / kSampleRate;
  float m = 0.0f;
  if (s.slide_time > 0) m += static_cast<float>(std::max(1.0 - t / s.slide_time, 0.0)) * s.slide_amount;
  if (vibrato_on_) m += s.vibrato.depth * table_sample(vibrato_, kTwoPi * s.vibrato.rate * t);
  if (arpeggio_on_) {
    // At rate 8 and t = 0.5 s the step is 4; with three offsets that picks index 1.
    const auto step = common::saturating_cast<std::uint64_t>(std::floor(s.arpeggio.rate * t));
    m += s.arpeggio.offsets[step % s.arpeggio.offsets.size()];
  }
  return m != 0.0f ? exp2_small(m / 12.0f) : 1.0f;
}

float StageTables::sweep_at(std::uint64_t k) const {
  // The sweep height falls from 1 to 0 over sweep_len_ samples and scales filter_env, so the
  // cutoff ends near its plain value.
  const float h = 1.0f - static_cast<float>(std::min(static_cast<double>(k) / static_cast<double>(sweep_len_), 1.0));
  return filter_coefficient(sound_.filter_cutoff + sound_.filter_env * song::shape(sound_.filter_envelope.curve, h));
}

const float* StageTables::attack(std::uint64_t from, std::size_t n) {
  return attack_.span(from, n, [this](std::uint64_t k) { return attack_at(k); });
}
const float* StageTables::decay(std::uint64_t from, std::size_t n) {
  return decay_.span(from, n, [this](std::uint64_t u) { return decay_at(u); });
}
const float* StageTables::release(std::uint64_t from, std::size_t n) {
  return release_.span(from, n, [this](std::uint64_t j) { return release_at(j); });
}
const float* StageTables::pitch_factor(std::uint64_t from, std::size_t n) {
  // This table has no final index to repeat: values past the kept range are computed anew at each
  // request.
  return pitch_.span(from, n, [this](std::uint64_t k) { return pitch_factor_at(k); });
}
const float* StageTables::sweep(std::uint64_t from, std::size_t n) {
  return sweep_.span(from, n, [this](std::uint64_t k) { return sweep_at(k); });
}

}  // namespace audio::synth
