/*
 * Passes the inner mix on one sample at a time and, while recording, gathers it into chunks that
 * are appended to a ring shared with MixCapture. The ring's lock is taken once per chunk rather
 * than per sample, and start, stop and take use the same lock. When the ring is full, the oldest
 * samples give way and are counted.
 */
#include "audio/system/tee.h"

#include <algorithm>

namespace audio::tee {

// The caller must hold the lock. The excess is rounded up to an even count so that left and right
// stay paired. With 384000 samples queued, a chunk of 512 moves head on by 512 and fills the space
// that frees.
void Shared::append_locked(const float* samples, std::size_t n) {
  const std::size_t cap = ring.size();
  const std::size_t total = length + n;
  if (total > cap) {
    const std::size_t excess = total + total % 2 - cap;
    const std::size_t drop = std::min({excess, cap, length});
    head = (head + drop) % cap;
    length -= drop;
    dropped.fetch_add(excess, std::memory_order_relaxed);
    const std::size_t skip = std::min(excess - drop, n);
    samples += skip;
    n -= skip;
  }
  for (std::size_t i = 0; i < n; ++i) ring[(head + length + i) % cap] = samples[i];
  length += n;
}

TeeSource::TeeSource(std::unique_ptr<output::MixerSource> inner, std::shared_ptr<Shared> shared)
    : inner_(std::move(inner)), shared_(std::move(shared)) {
  // Reserved up front so that push_back does not allocate in the audio callback; the chunk is
  // emptied at 512.
  chunk_.reserve(kChunkCapacity);
}

bool TeeSource::next(float& sample) {
  if (!inner_->next(sample)) return false;
  if (shared_->recording.load(std::memory_order_relaxed)) {
    chunk_.push_back(sample);
    if (chunk_.size() >= kChunk) {
      {
        const std::lock_guard<std::mutex> guard(shared_->lock);
        shared_->append_locked(chunk_.data(), chunk_.size());
      }
      chunk_.clear();
    }
  } else if (!chunk_.empty()) {
    // Otherwise the tail of a stopped recording would open the next one.
    chunk_.clear();
  }
  return true;
}

void MixCapture::start() {
  {
    const std::lock_guard<std::mutex> guard(shared_->lock);
    shared_->clear_locked();
  }
  shared_->recording.store(true, std::memory_order_relaxed);
}

void MixCapture::stop() {
  shared_->recording.store(false, std::memory_order_relaxed);
  const std::lock_guard<std::mutex> guard(shared_->lock);
  shared_->clear_locked();
}

std::vector<float> MixCapture::take() {
  const std::lock_guard<std::mutex> guard(shared_->lock);
  std::vector<float> out(shared_->length);
  const std::size_t cap = shared_->ring.size();
  for (std::size_t i = 0; i < out.size(); ++i) out[i] = shared_->ring[(shared_->head + i) % cap];
  shared_->clear_locked();
  return out;
}

bool MixCapture::is_recording() const { return shared_->recording.load(std::memory_order_relaxed); }
std::uint64_t MixCapture::dropped_samples() const { return shared_->dropped.load(std::memory_order_relaxed); }

std::pair<output::MixerHandle, std::shared_ptr<Shared>> tee(const output::MixerHandle& device) {
  auto [handle, source] = output::mixer(2, 48000);
  handle.add(std::make_unique<output::Silence>(2, 48000));
  auto shared = std::make_shared<Shared>();
  // The tee sits before this conversion, so recordings are stereo at 48000 Hz whatever the device
  // runs at.
  device.add(std::make_unique<output::Converter>(std::make_unique<TeeSource>(std::move(source), shared),
                                                 device.channels(), device.sample_rate()));
  return {handle, shared};
}

}  // namespace audio::tee
