#pragma once
// The values of a one-shot voice that depend only on a sample's place in its note: the
// envelope's attack, decay and release levels, the frequency factor of the slide,
// vibrato and arpeggio, and the filter coefficient over the cutoff sweep. Every note of
// a sound reads the same values, so they are worked out once per sound and shared. Not
// safe to share across threads.

#include <algorithm>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "songs/song/sound.h"

namespace audio::synth {

// Samples of a stage of the given seconds.
std::uint64_t stage_length(float seconds);

// 1 - (n - from) / len, at least 0: the fraction the fade curves shape.
inline float fade_left(std::uint64_t n, std::uint64_t from, std::uint64_t len) {
  const double done = n > from ? static_cast<double>(n - from) : 0.0;
  const double l = 1.0 - done / static_cast<double>(std::max<std::uint64_t>(len, 1));
  return static_cast<float>(std::max(l, 0.0));
}

// The one-pole filter's coefficient at a cutoff in Hz.
float filter_coefficient(float cutoff);

class StageTables {
 public:
  // `waves` are the sound's harmonic tables, one for each harmonic or empty.
  StageTables(const song::Sound& sound, std::vector<float> vibrato,
              std::shared_ptr<const std::vector<std::vector<float>>> waves);

  std::uint64_t attack_length() const { return attack_len_; }
  std::uint64_t decay_length() const { return decay_len_; }
  std::uint64_t release_length() const { return release_len_; }
  std::uint64_t sweep_length() const { return sweep_len_; }
  // Whether the frequency moves with the position.
  bool modulated() const { return modulated_; }
  // The coefficient where the cutoff does not move: past the sweep or without one.
  float held_filter() const { return held_filter_; }

  const std::vector<std::vector<float>>* waves() const { return waves_.get(); }
  // Harmonic i's table as pairs (t[k], t[k + 1] - t[k]), wrapping at the end; null
  // where the table is empty or too long for 32-bit indices.
  const float* pairs(std::size_t i) const { return i < pairs_.size() && !pairs_[i].empty() ? pairs_[i].data() : nullptr; }

  // Each returns n <= 256 values for the indices from, from + 1, ...; the pointer holds
  // until the next call for the same stage.
  // The attack level at position k, k below the attack's length.
  const float* attack(std::uint64_t from, std::size_t n);
  // The decay level u samples after the decay begins (u past its length as at its end).
  const float* decay(std::uint64_t from, std::size_t n);
  // The release level j samples after the hold ends (j past its length as at its end).
  const float* release(std::uint64_t from, std::size_t n);
  // The frequency factor at position k; 1 where the modulation is 0.
  const float* pitch_factor(std::uint64_t from, std::size_t n);
  // The filter coefficient at position k, k below the sweep's length.
  const float* sweep(std::uint64_t from, std::size_t n);

 private:
  // Values of indices up to `last`, those past it as at `last`; kept for the first
  // indices, worked out afresh beyond.
  class Table {
   public:
    explicit Table(std::uint64_t last) : last_(last) {}
    template <class F>
    const float* span(std::uint64_t from, std::size_t n, F value);

   private:
    std::uint64_t last_;
    std::vector<float> kept_;
    std::optional<float> at_last_;
    float scratch_[256];
  };

  float attack_at(std::uint64_t k) const;
  float decay_at(std::uint64_t u) const;
  float release_at(std::uint64_t j) const;
  float pitch_factor_at(std::uint64_t k) const;
  float sweep_at(std::uint64_t k) const;

  song::Sound sound_;
  std::vector<float> vibrato_;
  std::shared_ptr<const std::vector<std::vector<float>>> waves_;
  std::vector<std::vector<float>> pairs_;
  std::uint64_t attack_len_;
  std::uint64_t decay_len_;
  std::uint64_t release_len_;
  std::uint64_t sweep_len_;
  bool vibrato_on_;
  bool arpeggio_on_;
  bool modulated_;
  float held_filter_;
  Table attack_, decay_, release_, pitch_, sweep_;
};

using SharedStages = std::shared_ptr<StageTables>;

}  // namespace audio::synth
