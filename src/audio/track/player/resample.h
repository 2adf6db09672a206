/*
 * Declares pull sources that share one immutable sample buffer through SharedSamples, so many
 * voices can play a recording without copying it. All give one channel at 44100 Hz, and a next()
 * that returns false leaves its argument untouched and means the end. Times in seconds become a
 * window through the clip functions, and the window's offset and length then go to a factory
 * function.
 */
#pragma once
// Playing recorded samples at any rate: plain and sustain-looped playing with linear
// interpolation and a volume envelope, clips, and the choice of a sampler zone.

#include <cstddef>
#include <memory>
#include <optional>
#include <span>
#include <utility>
#include <variant>
#include <vector>

#include "audio/output/source.h"
#include "songs/song/note.h"
#include "songs/song/sample.h"
#include "songs/song/values.h"

namespace audio::resample {

using SharedSamples = std::shared_ptr<const std::vector<float>>;

// Plays its window once from start to end; each object is a single pass, since the output counter
// has no reset.
class Resample final : public output::Source {
 public:
  // The window must lie inside the buffer: offset + length may not pass samples->size(), as next()
  // reads without checking it.
  Resample(std::vector<song::WavePoint> envelope, SharedSamples samples, std::size_t offset, std::size_t length,
           float step, float volume);
  bool next(float& sample) override;
  std::uint16_t channels() const override { return 1; }
  std::uint32_t sample_rate() const override { return 44100; }
  std::size_t total() const { return total_; }

 private:
  std::vector<song::WavePoint> envelope_;
  SharedSamples samples_;
  std::size_t offset_;
  std::size_t length_;
  std::size_t total_ = 0;
  std::size_t produced_ = 0;
  float step_;
  float volume_;
};

// Needs a non-empty loop that ends inside the window and a positive step;
// resample_looped_with_volume() checks this before building one. Loop points count from the
// window's offset, not from the buffer's start.
class LoopedResample final : public output::Source {
 public:
  LoopedResample(std::vector<song::WavePoint> envelope, SharedSamples samples, std::size_t offset, std::size_t length,
                 double step, float volume, std::pair<std::size_t, std::size_t> loop, std::size_t hold);
  bool next(float& sample) override;
  std::uint16_t channels() const override { return 1; }
  std::uint32_t sample_rate() const override { return 44100; }
  std::size_t total() const { return total_; }
  double crossfade() const { return crossfade_; }

 private:
  // Interpolated sample at a position within the window; positions below 0 or past the last sample
  // are held to the window.
  double at(double p) const;

  std::vector<song::WavePoint> envelope_;
  SharedSamples samples_;
  std::size_t offset_;
  std::size_t length_;
  double step_;
  std::size_t loop_start_;
  // Kept as double, like the positions, since fmod and the crossfade work on fractions of a
  // sample.
  double loop_length_;
  double loop_end_;
  double crossfade_;
  // Counted in output frames, not source samples, and at least 1 because next() divides by it.
  double release_fade_;
  double release_position_;
  double release_weight_;
  std::size_t hold_;
  std::size_t total_ = 0;
  std::size_t produced_ = 0;
  float volume_;
};

// A plain or a looped playing.
class Resampled final : public output::Source {
 public:
  explicit Resampled(std::variant<Resample, LoopedResample> inner) : inner_(std::move(inner)) {}
  bool next(float& sample) override {
    return std::visit([&](auto& r) { return r.next(sample); }, inner_);
  }
  std::uint16_t channels() const override { return 1; }
  std::uint32_t sample_rate() const override { return 44100; }
  // Index 1 is LoopedResample, so this depends on the order of the variant's types.
  bool is_looped() const { return inner_.index() == 1; }
  const std::variant<Resample, LoopedResample>& inner() const { return inner_; }

 private:
  std::variant<Resample, LoopedResample> inner_;
};

Resample resample_with_volume(SharedSamples samples, std::size_t offset, std::size_t length, float step, float volume,
                              std::vector<song::WavePoint> envelope);
Resampled resample_looped_with_volume(SharedSamples samples, std::size_t offset, std::size_t length, double step,
                                      float volume, std::vector<song::WavePoint> envelope,
                                      std::pair<std::size_t, std::size_t> loop, std::size_t hold);

// The result points into the caller's zones and is null only when there are none; a pitch outside
// them all gets the zone with the nearest edge.
const song::SampleZone* select_zone(std::span<const song::SampleZone> zones, float pitch);

// frames(t): min(n, floor(max(t, 0) x 44100)), in f32, saturating.
std::size_t frames_at(float seconds, std::size_t n);
// The window a clip selects, as (offset, length).
std::pair<std::size_t, std::size_t> clip_window(std::size_t sample_length, const std::optional<song::note::Clip>& clip);
// A view without a copy, so the samples must outlive it.
std::span<const float> clipped(std::span<const float> samples, const std::optional<song::note::Clip>& clip);
std::size_t clip_offset(std::size_t sample_length, const std::optional<song::note::Clip>& clip);

}  // namespace audio::resample
