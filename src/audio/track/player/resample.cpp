/*
 * Turns a window of shared mono samples into a pull source: next() maps its output index to a
 * fractional source position, interpolates between the two neighbouring samples, then applies
 * envelope and volume. The looped source wraps that position inside the loop while the note is
 * held, then runs on from where the release caught it. The constructors fix everything but the
 * output counter. The free functions turn clips into sample windows and pick the source kind and
 * the zone.
 */
#include "audio/track/player/resample.h"

#include <algorithm>
#include <cmath>

#include "common/numeric.h"

namespace audio::resample {

// fmax gives 0 for a NaN time as well as for a negative one. With n = 44100, 0.5 s gives 22050 and
// 2 s is cut to 44100.
std::size_t frames_at(float seconds, std::size_t n) {
  const auto f = common::saturating_cast<std::size_t>(std::floor(std::fmax(seconds, 0.0f) * 44100.0f));
  return std::min(n, f);
}

std::pair<std::size_t, std::size_t> clip_window(std::size_t n, const std::optional<song::note::Clip>& clip) {
  if (!clip) return {0, n};
  const std::size_t start = frames_at(clip->start, n);
  // An end before the start is raised to the start, so the unsigned subtraction below gives 0
  // instead of wrapping.
  const std::size_t end = clip->end ? std::max(start, frames_at(*clip->end, n)) : n;
  return {start, end - start};
}

std::span<const float> clipped(std::span<const float> samples, const std::optional<song::note::Clip>& clip) {
  const auto [offset, length] = clip_window(samples.size(), clip);
  return samples.subspan(offset, length);
}

std::size_t clip_offset(std::size_t n, const std::optional<song::note::Clip>& clip) { return clip_window(n, clip).first; }

// ---- Plain

Resample::Resample(std::vector<song::WavePoint> envelope, SharedSamples samples, std::size_t offset, std::size_t length,
                   float step, float volume)
    : envelope_(std::move(envelope)), samples_(std::move(samples)), offset_(offset), length_(length), step_(step),
      volume_(volume) {
  // With no samples or a step that is not positive, total_ stays 0 and next() ends before it
  // computes length_ - 1.
  if (length_ > 0 && step_ > 0) {
    total_ = std::max<std::size_t>(1, common::saturating_cast<std::size_t>(static_cast<float>(length_) / step_));
  }
}

bool Resample::next(float& sample) {
  if (produced_ >= total_) return false;
  const std::size_t k = produced_++;
  // Multiplying by the index, rather than adding step_ each time, keeps rounding errors from
  // piling up over a long sound.
  const float p = step_ * static_cast<float>(k);
  const std::size_t i = std::min(length_ - 1, common::saturating_cast<std::size_t>(std::floor(p)));
  const float* s = samples_->data() + offset_;
  const float s0 = s[i];
  // The last sample has no successor and stands in for it, so nothing past the window is read.
  const float s1 = i + 1 < length_ ? s[i + 1] : s0;
  const float v = s0 + (s1 - s0) * (p - static_cast<float>(i));
  const float gain = song::sample_envelope(envelope_, static_cast<float>(k) / static_cast<float>(total_));
  sample = v * gain * volume_;
  return true;
}

Resample resample_with_volume(SharedSamples samples, std::size_t offset, std::size_t length, float step, float volume,
                              std::vector<song::WavePoint> envelope) {
  return Resample(std::move(envelope), std::move(samples), offset, length, step, volume);
}

// ---- Looped

LoopedResample::LoopedResample(std::vector<song::WavePoint> envelope, SharedSamples samples, std::size_t offset,
                               std::size_t length, double step, float volume,
                               std::pair<std::size_t, std::size_t> loop, std::size_t hold)
    : envelope_(std::move(envelope)), samples_(std::move(samples)), offset_(offset), length_(length), step_(step),
      loop_start_(loop.first), hold_(hold), volume_(volume) {
  const auto start = static_cast<double>(loop.first);
  loop_end_ = static_cast<double>(loop.second);
  loop_length_ = loop_end_ - start;
  // The fade reads one loop length back, down to loop start - crossfade, so it may not exceed the
  // loop start. Loop 1000..3000 gives min(1000, 220, 1000) = 220.
  crossfade_ = std::min({0.5 * loop_length_, 220.0, start});
  release_fade_ = std::max(crossfade_ / step_, 1.0);
  double h = static_cast<double>(hold_) * step_;
  // Finds where the held note stands at release, by the same wrap as in next(). Holding 4000
  // frames at step 1 over loop 1000..3000 gives fmod(1000, 2000) + 1000 = 2000.
  if (h >= loop_end_) h = std::fmod(h - loop_end_, loop_length_) + start;
  release_position_ = h;
  // A release inside the crossfade starts with the blend reached there; next() then fades it out,
  // so the sound does not jump.
  release_weight_ = crossfade_ < 1.0 ? 0.0 : std::clamp((crossfade_ - loop_end_ + h) / crossfade_, 0.0, 1.0);
  const double rest = std::floor(std::max((static_cast<double>(length_) - h) / step_, 0.0));
  const std::size_t more = common::saturating_cast<std::size_t>(rest);
  // A hold near the top of the range saturates the sum instead of wrapping to a short total.
  total_ = std::max<std::size_t>(1, hold_ > SIZE_MAX - more ? SIZE_MAX : hold_ + more);
}

double LoopedResample::at(double p) const {
  p = std::max(p, 0.0);
  const std::size_t i = std::min(length_ - 1, common::saturating_cast<std::size_t>(std::floor(p)));
  const float* s = samples_->data() + offset_;
  const double s0 = s[i];
  const double s1 = i + 1 < length_ ? s[i + 1] : s0;
  return s0 + (s1 - s0) * (p - static_cast<double>(i));
}

bool LoopedResample::next(float& sample) {
  if (produced_ >= total_) return false;
  const std::size_t k = produced_++;
  double p = 0;
  double c = 0;
  if (k < hold_) {
    p = static_cast<double>(k) * step_;
    if (p >= loop_end_) p = std::fmod(p - loop_end_, loop_length_) + static_cast<double>(loop_start_);
    // The weight climbs to 1 at the loop end, where the blended-in position is the loop start, so
    // the wrap is not heard as a step. For loop 1000..3000, position 2890 gives (2890 - 2780) /
    // 220 = 0.5.
    c = crossfade_ >= 1.0 ? std::clamp((p - (loop_end_ - crossfade_)) / crossfade_, 0.0, 1.0) : 0.0;
  } else {
    const auto d = static_cast<double>(k - hold_);
    p = d * step_ + release_position_;
    c = std::max(0.0, 1.0 - d / release_fade_) * release_weight_;
  }
  double v = at(p);
  if (c > 0) v = v + (at(p - loop_length_) - v) * c;
  const float gain = song::sample_envelope(envelope_, static_cast<float>(k) / static_cast<float>(total_));
  sample = static_cast<float>(v) * gain * volume_;
  return true;
}

Resampled resample_looped_with_volume(SharedSamples samples, std::size_t offset, std::size_t length, double step,
                                      float volume, std::vector<song::WavePoint> envelope,
                                      std::pair<std::size_t, std::size_t> loop, std::size_t hold) {
  // A loop that is empty or ends past the window would break the wrapping above, so such a sound
  // is played plain.
  if (length >= loop.second && length > 0 && step > 0 && loop.first < loop.second) {
    return Resampled(LoopedResample(std::move(envelope), std::move(samples), offset, length, step, volume, loop, hold));
  }
  return Resampled(Resample(std::move(envelope), std::move(samples), offset, length, static_cast<float>(step), volume));
}

// ---- Zones

const song::SampleZone* select_zone(std::span<const song::SampleZone> zones, float pitch) {
  for (const song::SampleZone& z : zones) {
    if (z.low <= pitch && pitch <= z.high) return &z;
  }
  const song::SampleZone* best = nullptr;
  float best_distance = 0;
  for (const song::SampleZone& z : zones) {
    const float d = std::fmin(std::fabs(z.low - pitch), std::fabs(z.high - pitch));
    // The strict comparison lets the earlier zone win a tie: pitch 25 between 10..20 and 30..40 is
    // 5 from both and takes the first.
    if (!best || d < best_distance) {
      best = &z;
      best_distance = d;
    }
  }
  return best;
}

}  // namespace audio::resample
