/*
 * Holds the settings and readings that pass between a song mixer and other threads without locks.
 * Layer setters ignore an index out of range and layer getters answer it with neutral values. The
 * float loads and stores are relaxed, so they set no order among themselves; a duck request gets
 * its order from the serial.
 */
#include "audio/track/mixer/shared_mix.h"

#include <algorithm>
#include <bit>
#include <cmath>

namespace audio::mix {

AtomicF32::AtomicF32(float v) : bits_(std::bit_cast<std::uint32_t>(v)) {}
float AtomicF32::load() const { return std::bit_cast<float>(bits_.load(std::memory_order_relaxed)); }
void AtomicF32::store(float v) { bits_.store(std::bit_cast<std::uint32_t>(v), std::memory_order_relaxed); }

SharedMix::SharedMix(std::span<const float> volumes, std::span<const float> pans, std::span<const float> cutoffs,
                     float master_volume)
    : volumes_(volumes.size()),
      pans_(volumes.size()),
      cutoffs_(volumes.size()),
      ducks_(volumes.size()),
      levels_(volumes.size()),
      master_(master_volume) {
  // The volumes set the layer count; shorter pans and cutoffs are filled up with 0, meaning
  // centred and unfiltered.
  for (std::size_t i = 0; i < volumes.size(); ++i) {
    volumes_[i].store(volumes[i]);
    pans_[i].store(i < pans.size() ? pans[i] : 0.0f);
    cutoffs_[i].store(i < cutoffs.size() ? cutoffs[i] : 0.0f);
  }
}

std::shared_ptr<SharedMix> SharedMix::make(std::span<const float> volumes, std::span<const float> pans,
                                           std::span<const float> cutoffs, float master_volume) {
  return std::make_shared<SharedMix>(volumes, pans, cutoffs, master_volume);
}

void SharedMix::set_layer_volume(std::size_t i, float v) {
  if (i < volumes_.size()) volumes_[i].store(v);
}
float SharedMix::layer_volume(std::size_t i) const { return i < volumes_.size() ? volumes_[i].load() : 1.0f; }
void SharedMix::set_layer_pan(std::size_t i, float p) {
  if (i < pans_.size()) pans_[i].store(std::clamp(p, -1.0f, 1.0f));
}
float SharedMix::layer_pan(std::size_t i) const { return i < pans_.size() ? pans_[i].load() : 0.0f; }
void SharedMix::set_layer_cutoff(std::size_t i, float hz) {
  // A stored cutoff of 0 marks a layer without a filter, so it is left alone.
  if (i < cutoffs_.size() && cutoffs_[i].load() > 0.0f) cutoffs_[i].store(std::fmax(hz, 0.0f));
}
float SharedMix::layer_cutoff(std::size_t i) const { return i < cutoffs_.size() ? cutoffs_[i].load() : 0.0f; }

void SharedMix::duck_layer(std::size_t i, float target, float seconds) {
  if (i >= ducks_.size()) return;
  ducks_[i].target.store(target);
  ducks_[i].seconds.store(seconds);
  // Raising the serial even for an unchanged target makes the ramp work out its step anew. Raised
  // before the stores, it could pair a new serial with old values.
  ducks_[i].serial.fetch_add(1, std::memory_order_release);
}

meter::Levels SharedMix::layer_levels(std::size_t i) const { return i < levels_.size() ? levels_[i].read() : meter::Levels{}; }

std::chrono::nanoseconds SharedMix::position() const { return frames_duration(position_frames()); }

std::chrono::nanoseconds frames_duration(std::uint64_t frames) {
  // Whole seconds are split off because frames * 1000000000 would overflow 64 bits after about 4.8
  // days of audio. 66150 frames give 1 s with 22050 left over, so 1.5 s.
  const std::uint64_t s = frames / 44100;
  const std::uint64_t rest = frames % 44100;
  return std::chrono::nanoseconds(static_cast<std::int64_t>(s * 1000000000ull + rest * 1000000000ull / 44100));
}

}  // namespace audio::mix
