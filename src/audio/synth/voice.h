#pragma once
// The synthesiser voice: one note of a sound as a mono 44100 Hz sample source, and the
// shared live controls of a sustained voice.

#include <atomic>
#include <cstdint>
#include <memory>
#include <span>
#include <utility>
#include <vector>

#include "audio/output/source.h"
#include "songs/song/sound.h"
#include "songs/song/values.h"

namespace audio::synth {

using WaveTables = std::vector<std::vector<float>>;
using SharedTables = std::shared_ptr<const WaveTables>;
class StageTables;

inline constexpr std::uint32_t kSampleRate = 44100;

// The cells a playing voice reads every sample; single atomic words, no ordering.
struct VoiceCells {
  std::atomic<bool> release{false};
  std::atomic<std::uint32_t> pitch_bits;
  std::atomic<std::uint32_t> gain_bits;
  VoiceCells();
};

class VoiceHandle {
 public:
  explicit VoiceHandle(std::shared_ptr<VoiceCells> cells) : cells_(std::move(cells)) {}
  void set_gain(float gain);
  // A frequency ratio.
  void set_pitch(float ratio);
  void release();

 private:
  std::shared_ptr<VoiceCells> cells_;
};

class Voice final : public output::Source {
 public:
  static Voice ramped(song::Sound sound, std::vector<song::WavePoint> pitch_curve,
                      std::vector<song::WavePoint> volume_curve, output::Duration duration);
  // The samples a `ramped` voice of the sound gives for that duration, without making it.
  static std::uint64_t ramped_length(const song::Sound& sound, output::Duration duration);
  // `ramped` with a flat frequency and unit volume.
  static Voice create(song::Sound sound, float frequency, output::Duration duration);
  static std::pair<Voice, VoiceHandle> sustained(song::Sound sound, float frequency);

  Voice with_tables(WaveTables tables) &&;
  Voice with_lfo_tables(std::vector<float> vibrato, std::vector<float> tremolo) &&;
  Voice with_shared_tables(SharedTables tables) &&;
  // The stage values of this voice's sound and vibrato table, shared with other notes of
  // it; a one-shot makes its own otherwise.
  Voice with_stage_tables(std::shared_ptr<StageTables> stages) &&;

  // Fades out from the level now and ends.
  void cut();
  float envelope() const;

  bool next(float& sample) override;
  // `next`'s samples a block at a time; a vibrato's pitch may differ in the last bit.
  std::size_t fill(float* out, std::size_t n) override;
  // Whether `fill_pair` runs this voice's filter beside another's: a filtered one-shot.
  bool pairs_filter() const;
  // `fill` of two voices that pair their filters, the two filters side by side so that
  // their recurrences overlap: the same samples as a fill of each.
  static std::pair<std::size_t, std::size_t> fill_pair(Voice& a, float* out_a, std::size_t na, Voice& b,
                                                       float* out_b, std::size_t nb);
  // `fill_pair` of up to kGroup voices, their filters side by side; got[i] is voice i's
  // count of samples.
  static constexpr std::size_t kGroup = 4;
  static void fill_group(std::span<Voice* const> voices, std::span<float* const> outs,
                         std::span<const std::size_t> counts, std::span<std::size_t> got);
  std::uint16_t channels() const override { return 1; }
  std::uint32_t sample_rate() const override { return kSampleRate; }
  std::optional<output::Duration> total_duration() const override;
  std::pair<std::size_t, std::optional<std::size_t>> size_hint() const override;
  std::optional<output::SeekError> try_seek(output::Duration position) override;

  std::uint64_t position() const { return position_; }
  std::uint64_t held_length() const { return held_; }
  std::uint64_t release_length() const { return release_len_; }
  std::uint64_t stop_fade_length() const { return stop_fade_; }
  double phase() const { return phase_; }

 private:
  // One harmonic as the sample loop reads it.
  struct Partial {
    double ratio;
    float weight;
    float duty;
    const float* table;
    std::size_t size;
  };

  Voice() = default;
  void build_partials();
  float envelope_at(std::uint64_t n) const;
  // Up to 256 samples of a one-shot voice that has them all left, all but the filter;
  // the filter's coefficients go to filter_k when it has one.
  bool render_block(float* out, std::size_t n, float* filter_k);
  // `render_block` in its steps, so that a group's phases can run side by side.
  struct Block;
  void block_start(Block& b, std::size_t n, float* filter_k);
  static void block_phases(Voice* const* voices, Block* const* blocks, const std::size_t* n, std::size_t m);
  bool block_finish(Block& b, float* out, std::size_t n);
  void filter_block(float* out, std::size_t n, const float* filter_k);
  // The samples a block fill of n gives.
  std::size_t block_count(std::size_t n) const;
  bool ended();
  // The end index of a one-shot or cut voice; none for a sustained one.
  std::optional<std::uint64_t> end_index() const;

  song::Sound sound_;
  std::vector<song::WavePoint> pitch_curve_;
  std::vector<song::WavePoint> volume_curve_;
  std::vector<float> vibrato_table_;
  std::vector<float> tremolo_table_;
  SharedTables tables_;
  std::shared_ptr<StageTables> stages_;
  std::vector<Partial> partials_;
  std::shared_ptr<VoiceCells> cells_;

  std::uint64_t held_ = 0;
  std::uint64_t position_ = 0;
  std::uint64_t attack_len_ = 0;
  std::uint64_t decay_len_ = 0;
  std::uint64_t release_len_ = 0;
  std::uint64_t stop_fade_ = 0;
  std::uint64_t sweep_len_ = 0;
  std::uint64_t cut_fade_ = 0;
  std::uint64_t stop_index_ = 0;
  std::uint64_t cut_index_ = 0;
  float cut_level_ = 0;
  bool stopping_ = false;
  bool cut_ = false;
  bool sustained_ = false;
  bool done_ = false;

  // Unwrapped oscillator phase in radians; f64 so that long notes stay in tune.
  double phase_ = 0;
  std::uint32_t noise_state_ = 0x12345678u;
  float filter_state_ = 0;
  float filter_cutoff_ = 0;
  float filter_sweep_ = 0;
  song::Curve sweep_curve_;
  // The filter coefficient of the last cutoff, recomputed when the cutoff moves.
  float last_f_ = -1.0f;
  float last_k_ = 0;
  float last_m_ = 0;
  float last_m_factor_ = 1.0f;
};

// Linear lookup of one cycle at a phase in radians; 0 for an empty table.
float table_sample(std::span<const float> table, float phase);
float table_sample(std::span<const float> table, double phase);

}  // namespace audio::synth
