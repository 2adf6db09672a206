#pragma once
// The sample-source interface every sound offers to the output, the mixers and the
// renderers, and the adapters between sources: format conversion, constant gain, a
// leading delay, endless silence, a finite buffer and an end flag.

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace audio::output {

using Duration = std::chrono::nanoseconds;

// Why a seek failed: "seeking is not supported by {source}".
struct SeekError {
  std::string source;
  std::string message() const;
};

// A stream of interleaved f32 samples. `next` is called on the audio thread: it must not
// allocate or lock.
class Source {
 public:
  virtual ~Source() = default;
  // The next sample, or false at the end (and from then on).
  virtual bool next(float& sample) = 0;
  virtual std::uint16_t channels() const = 0;
  virtual std::uint32_t sample_rate() const = 0;
  // Known only for finite sources.
  virtual std::optional<Duration> total_duration() const { return std::nullopt; }
  // Lower and optional upper bound of the samples left.
  virtual std::pair<std::size_t, std::optional<std::size_t>> size_hint() const { return {0, std::nullopt}; }
  virtual std::optional<SeekError> try_seek(Duration position);
  // Up to n next samples into out, as `next` gives them; fewer only at the end.
  virtual std::size_t fill(float* out, std::size_t n);
  // Skips n samples; false when the source ended before.
  bool skip(std::size_t n);
};

using SourcePtr = std::unique_ptr<Source>;

// Converts any source to `channels` channels at `rate` Hz: a mono source is copied to
// every channel, extra channels are dropped, missing ones repeat the last; the rate
// changes by linear interpolation. `speed` scales the source's rate as played.
class Converter final : public Source {
 public:
  Converter(SourcePtr inner, std::uint16_t channels, std::uint32_t rate);
  bool next(float& sample) override;
  std::uint16_t channels() const override { return channels_; }
  std::uint32_t sample_rate() const override { return rate_; }
  std::optional<Duration> total_duration() const override { return inner_->total_duration(); }
  std::optional<SeekError> try_seek(Duration position) override;
  void set_speed(float speed) { speed_ = speed; }

 private:
  static constexpr std::size_t kMaxChannels = 8;
  bool read_frame(float* frame);
  bool produce_frame();

  SourcePtr inner_;
  std::uint16_t channels_;
  std::uint32_t rate_;
  std::uint16_t in_channels_;
  float a_[kMaxChannels] = {};
  float b_[kMaxChannels] = {};
  float out_[kMaxChannels] = {};
  double frac_ = 0;
  float speed_ = 1.0f;
  std::uint16_t channel_ = 0;
  bool started_ = false;
  bool b_valid_ = false;
  bool ended_ = false;
};

// Multiplies every sample by a constant gain.
class Amplify final : public Source {
 public:
  Amplify(SourcePtr inner, float gain) : inner_(std::move(inner)), gain_(gain) {}
  bool next(float& sample) override;
  std::uint16_t channels() const override { return inner_->channels(); }
  std::uint32_t sample_rate() const override { return inner_->sample_rate(); }
  std::optional<Duration> total_duration() const override { return inner_->total_duration(); }
  std::pair<std::size_t, std::optional<std::size_t>> size_hint() const override { return inner_->size_hint(); }

 private:
  SourcePtr inner_;
  float gain_;
};

// `samples` samples of silence at the source's own rate, then the source.
class Delay final : public Source {
 public:
  Delay(SourcePtr inner, std::uint64_t samples, Duration delay)
      : inner_(std::move(inner)), left_(samples), delay_(delay) {}
  bool next(float& sample) override;
  std::uint16_t channels() const override { return inner_->channels(); }
  std::uint32_t sample_rate() const override { return inner_->sample_rate(); }
  std::optional<Duration> total_duration() const override;

 private:
  SourcePtr inner_;
  std::uint64_t left_;
  Duration delay_;
};

// Endless zeros.
class Silence final : public Source {
 public:
  Silence(std::uint16_t channels, std::uint32_t rate) : channels_(channels), rate_(rate) {}
  bool next(float& sample) override {
    sample = 0.0f;
    return true;
  }
  std::uint16_t channels() const override { return channels_; }
  std::uint32_t sample_rate() const override { return rate_; }

 private:
  std::uint16_t channels_;
  std::uint32_t rate_;
};

// A finite list of samples, shared read-only.
class Buffer final : public Source {
 public:
  Buffer(std::uint16_t channels, std::uint32_t rate, std::vector<float> samples);
  bool next(float& sample) override;
  std::uint16_t channels() const override { return channels_; }
  std::uint32_t sample_rate() const override { return rate_; }
  std::optional<Duration> total_duration() const override;
  std::pair<std::size_t, std::optional<std::size_t>> size_hint() const override;
  std::optional<SeekError> try_seek(Duration position) override;
  const std::vector<float>& samples() const { return *samples_; }

 private:
  std::uint16_t channels_;
  std::uint32_t rate_;
  std::shared_ptr<const std::vector<float>> samples_;
  std::size_t pos_ = 0;
};

// Passes the source through and raises a shared flag once it has ended.
class EndFlag final : public Source {
 public:
  EndFlag(SourcePtr inner, std::shared_ptr<std::atomic<bool>> ended) : inner_(std::move(inner)), ended_(std::move(ended)) {}
  bool next(float& sample) override;
  std::uint16_t channels() const override { return inner_->channels(); }
  std::uint32_t sample_rate() const override { return inner_->sample_rate(); }
  std::optional<Duration> total_duration() const override { return inner_->total_duration(); }

 private:
  SourcePtr inner_;
  std::shared_ptr<std::atomic<bool>> ended_;
};

// Samples = duration x rate, rounded down, in 128-bit arithmetic.
std::uint64_t samples_in(Duration d, std::uint32_t rate);
// Duration of `samples` samples at `rate` Hz.
Duration duration_of(std::uint64_t samples, std::uint32_t rate);

}  // namespace audio::output
