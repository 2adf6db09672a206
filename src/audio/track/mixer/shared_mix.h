#pragma once
// The values a song mixer shares with the game thread, each one atomic word: per layer
// volume, pan, cutoff, duck and levels; the master levels and volume, the position and
// whether a follower is expected.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

namespace audio::mix {

class AtomicF32 {
 public:
  explicit AtomicF32(float v = 0.0f);
  float load() const;
  void store(float v);

 private:
  std::atomic<std::uint32_t> bits_;
};

namespace meter {
struct Levels {
  float peak = 0;
  float rms = 0;
  bool operator==(const Levels&) const = default;
};
struct Meter {
  AtomicF32 peak;
  AtomicF32 rms;
  Levels read() const { return {peak.load(), rms.load()}; }
};
}  // namespace meter

namespace glide {
// A duck request: the target and time are stored, then the serial is raised with release
// ordering; the audio thread reads the serial with acquire ordering before the values.
struct Duck {
  AtomicF32 target{1.0f};
  AtomicF32 seconds{0.0f};
  std::atomic<std::uint32_t> serial{0};
};
}  // namespace glide

class SharedMix {
 public:
  SharedMix(std::span<const float> volumes, std::span<const float> pans, std::span<const float> cutoffs,
            float master_volume);
  static std::shared_ptr<SharedMix> make(std::span<const float> volumes, std::span<const float> pans,
                                         std::span<const float> cutoffs, float master_volume);

  std::size_t layers() const { return volumes_.size(); }
  void set_layer_volume(std::size_t i, float v);
  float layer_volume(std::size_t i) const;
  void set_layer_pan(std::size_t i, float p);
  float layer_pan(std::size_t i) const;
  void set_layer_cutoff(std::size_t i, float hz);
  float layer_cutoff(std::size_t i) const;
  void duck_layer(std::size_t i, float target, float seconds);
  const glide::Duck* duck(std::size_t i) const { return i < ducks_.size() ? &ducks_[i] : nullptr; }
  meter::Levels layer_levels(std::size_t i) const;
  meter::Levels master_levels() const { return master_levels_.read(); }
  meter::Meter* layer_meter(std::size_t i) { return i < levels_.size() ? &levels_[i] : nullptr; }
  meter::Meter& master_meter() { return master_levels_; }
  void set_master_volume(float v) { master_.store(v); }
  float master_volume() const { return master_.load(); }
  std::uint64_t position_frames() const { return position_.load(std::memory_order_relaxed); }
  void set_position_frames(std::uint64_t f) { position_.store(f, std::memory_order_relaxed); }
  std::chrono::nanoseconds position() const;
  void set_expects_follower(bool b) { follower_.store(b, std::memory_order_relaxed); }
  bool expects_follower() const { return follower_.load(std::memory_order_relaxed); }

 private:
  std::vector<AtomicF32> volumes_;
  std::vector<AtomicF32> pans_;
  std::vector<AtomicF32> cutoffs_;
  std::vector<glide::Duck> ducks_;
  std::vector<meter::Meter> levels_;
  meter::Meter master_levels_;
  std::atomic<std::uint64_t> position_{0};
  AtomicF32 master_;
  std::atomic<bool> follower_{false};
};

// The duration of `frames` at 44100 Hz.
std::chrono::nanoseconds frames_duration(std::uint64_t frames);

}  // namespace audio::mix
