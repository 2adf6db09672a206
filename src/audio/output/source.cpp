/*
 * Sources form a pull chain: a `next` call on the outermost adapter travels inwards to the source
 * it owns, and the sample is changed on its way back. Seeking is refused unless a class overrides
 * `try_seek`; here Converter passes it inwards and then restarts its interpolation, while Buffer
 * moves its read position. The two free functions translate between time and samples per channel,
 * which Buffer needs for its length and its seeks.
 */
#include "audio/output/source.h"

#include <algorithm>

namespace audio::output {

std::string SeekError::message() const { return "seeking is not supported by " + source; }

std::optional<SeekError> Source::try_seek(Duration) { return SeekError{"this source"}; }

std::size_t Source::fill(float* out, std::size_t n) {
  // The bound is tested before `next`, so no sample is pulled from the source and lost once `out`
  // is full.
  std::size_t k = 0;
  while (k < n && next(out[k])) ++k;
  return k;
}

bool Source::skip(std::size_t n) {
  float s = 0;
  for (std::size_t i = 0; i < n; ++i) {
    if (!next(s)) return false;
  }
  return true;
}

// Zero and negative durations give 0, and a result beyond 64 bits stays at UINT64_MAX. 10 ms at
// 44100 Hz gives 441.
std::uint64_t samples_in(Duration d, std::uint32_t rate) {
  if (d.count() <= 0) return 0;
  const unsigned __int128 n = static_cast<unsigned __int128>(d.count()) * rate / 1000000000u;
  return n > UINT64_MAX ? UINT64_MAX : static_cast<std::uint64_t>(n);
}

Duration duration_of(std::uint64_t samples, std::uint32_t rate) {
  if (rate == 0) return Duration::zero();
  const unsigned __int128 ns = static_cast<unsigned __int128>(samples) * 1000000000u / rate;
  const auto max = static_cast<unsigned __int128>(Duration::max().count());
  return Duration(static_cast<Duration::rep>(ns > max ? max : ns));
}

// ---- Converter

Converter::Converter(SourcePtr inner, std::uint16_t channels, std::uint32_t rate)
    : inner_(std::move(inner)),
      channels_(std::clamp<std::uint16_t>(channels, 1, kMaxChannels)),
      rate_(rate),
      in_channels_(std::max<std::uint16_t>(inner_->channels(), 1)) {}

bool Converter::read_frame(float* frame) {
  float s = 0;
  if (!inner_->next(s)) return false;
  frame[0] = s;
  // Channels beyond kMaxChannels are read and dropped, or the next frame would start in the middle
  // of this one. A frame cut short by the end repeats its last sample.
  for (std::uint16_t c = 1; c < in_channels_; ++c) {
    if (inner_->next(s)) {
      if (c < kMaxChannels) frame[c] = s;
    } else if (c < kMaxChannels) {
      frame[c] = frame[c - 1];
    }
  }
  return true;
}

bool Converter::produce_frame() {
  if (!started_) {
    started_ = true;
    if (!read_frame(a_)) return false;
    b_valid_ = read_frame(b_);
  } else {
    // frac_ is the position between the source frames a_ and b_. From 22050 to 44100 Hz at speed 1
    // the step is 0.5, so every second output frame lies midway between two source frames; a step
    // of 2 moves on two source frames per output frame.
    const double step = static_cast<double>(inner_->sample_rate()) * speed_ / rate_;
    frac_ += step > 0 ? step : 0;
    while (frac_ >= 1.0) {
      frac_ -= 1.0;
      if (!b_valid_) return false;
      std::copy(b_, b_ + kMaxChannels, a_);
      b_valid_ = read_frame(b_);
    }
  }
  const auto f = static_cast<float>(frac_);
  const std::uint16_t n = std::min<std::uint16_t>(in_channels_, kMaxChannels);
  for (std::uint16_t c = 0; c < channels_; ++c) {
    const std::uint16_t k = in_channels_ == 1 ? 0 : std::min<std::uint16_t>(c, n - 1);
    // After the last source frame there is no b_, so a_ is held until the position passes it.
    const float b = b_valid_ ? b_[k] : a_[k];
    out_[c] = a_[k] + (b - a_[k]) * f;
  }
  return true;
}

bool Converter::next(float& sample) {
  if (ended_) return false;
  // A new frame is made only when channel 0 is due; the other channels are served from out_.
  if (channel_ == 0 && !produce_frame()) {
    ended_ = true;
    return false;
  }
  sample = out_[channel_];
  channel_ = static_cast<std::uint16_t>((channel_ + 1) % channels_);
  return true;
}

std::optional<SeekError> Converter::try_seek(Duration position) {
  // The inner source moves first: if it refuses, the state here is untouched and playback goes on
  // where it was.
  if (auto e = inner_->try_seek(position)) return e;
  started_ = false;
  b_valid_ = false;
  frac_ = 0;
  channel_ = 0;
  ended_ = false;
  return std::nullopt;
}

// ---- Amplify, Delay, EndFlag

bool Amplify::next(float& sample) {
  if (!inner_->next(sample)) return false;
  sample *= gain_;
  return true;
}

bool Delay::next(float& sample) {
  if (left_ > 0) {
    --left_;
    sample = 0.0f;
    return true;
  }
  return inner_->next(sample);
}

std::optional<Duration> Delay::total_duration() const {
  const auto d = inner_->total_duration();
  if (!d) return std::nullopt;
  return *d + delay_;
}

bool EndFlag::next(float& sample) {
  if (inner_->next(sample)) return true;
  // The release store lets a thread that reads the flag with acquire also see what this thread
  // wrote before it.
  ended_->store(true, std::memory_order_release);
  return false;
}

// ---- Buffer

Buffer::Buffer(std::uint16_t channels, std::uint32_t rate, std::vector<float> samples)
    : channels_(std::max<std::uint16_t>(channels, 1)),
      rate_(rate),
      samples_(std::make_shared<const std::vector<float>>(std::move(samples))) {}

bool Buffer::next(float& sample) {
  if (pos_ >= samples_->size()) return false;
  sample = (*samples_)[pos_++];
  return true;
}

std::optional<Duration> Buffer::total_duration() const { return duration_of(samples_->size() / channels_, rate_); }

std::pair<std::size_t, std::optional<std::size_t>> Buffer::size_hint() const {
  const std::size_t left = samples_->size() - pos_;
  return {left, left};
}

std::optional<SeekError> Buffer::try_seek(Duration position) {
  const std::uint64_t frame = samples_in(position, rate_);
  const std::uint64_t frames = samples_->size() / channels_;
  // The position is a whole number of frames, so channels stay in step; a seek past the end lands
  // on the end. In stereo at 44100 Hz, 10 ms is frame 441, sample 882.
  pos_ = static_cast<std::size_t>(std::min(frame, frames)) * channels_;
  return std::nullopt;
}

}  // namespace audio::output
