#pragma once
// The capture tee between the inner mixer and the device: it passes the mix on and, while
// recording, copies it in 512-sample chunks into a bounded queue the recorder takes from.

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include "audio/output/mixer.h"

namespace audio::tee {

inline constexpr std::size_t kChunk = 512;
inline constexpr std::size_t kChunkCapacity = 2048;
// 4 s of stereo at 48000 Hz.
inline constexpr std::size_t kQueueLimit = 384000;

struct Shared {
  std::atomic<std::uint64_t> dropped{0};
  std::mutex lock;
  // A ring of kQueueLimit samples, allocated once.
  std::vector<float> ring = std::vector<float>(kQueueLimit);
  std::size_t head = 0;
  std::size_t length = 0;
  std::atomic<bool> recording{false};

  void clear_locked() { head = length = 0; }
  void append_locked(const float* samples, std::size_t n);
};

class TeeSource final : public output::Source {
 public:
  TeeSource(std::unique_ptr<output::MixerSource> inner, std::shared_ptr<Shared> shared);
  bool next(float& sample) override;
  std::uint16_t channels() const override { return inner_->channels(); }
  std::uint32_t sample_rate() const override { return inner_->sample_rate(); }

 private:
  std::unique_ptr<output::MixerSource> inner_;
  std::vector<float> chunk_;
  std::shared_ptr<Shared> shared_;
};

class MixCapture {
 public:
  explicit MixCapture(std::shared_ptr<Shared> shared) : shared_(std::move(shared)) {}
  void start();
  void stop();
  // Every queued sample, oldest first.
  std::vector<float> take();
  bool is_recording() const;
  std::uint64_t dropped_samples() const;

 private:
  std::shared_ptr<Shared> shared_;
};

// The inner mixer (2 channels, 48000 Hz, never empty) whose mix reaches `device` through
// the tee.
std::pair<output::MixerHandle, std::shared_ptr<Shared>> tee(const output::MixerHandle& device);

}  // namespace audio::tee

namespace audio {
using tee::MixCapture;
using tee::TeeSource;
}  // namespace audio
