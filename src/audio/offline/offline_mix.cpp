/*
 * Mixes delayed sources into interleaved stereo without a device. Each delay becomes a count of
 * output frames that advance uses up before it reads the source. After that, advance repeats or
 * drops samples to reach 44100 Hz, while pull_into sums the results and closes the gaps left by
 * ended sources.
 */
#include "audio/offline/offline_mix.h"

#include <algorithm>

namespace audio::offline {

bool Playing::advance(float& l, float& r) {
  if (delay > 0) {
    --delay;
    l = r = 0.0f;
    return true;
  }
  accumulator += source->sample_rate();
  // Runs once per source frame due: at 88200 Hz twice per output frame, keeping the last; at 22050
  // Hz every second frame, repeating left and right between.
  while (accumulator >= 44100) {
    accumulator -= 44100;
    float a = 0;
    if (!source->next(a)) return false;
    float b = a;
    const std::uint16_t c = source->channels();
    if (c > 1) {
      if (!source->next(b)) b = a;
      source->skip(c - 2u);
    }
    left = a;
    right = b;
  }
  l = left;
  r = right;
  return true;
}

void OfflineMix::play(output::SourcePtr source, output::Duration delay) {
  const common::BorrowFlag::Guard guard = borrow_.borrow_mut();
  const auto ns = static_cast<std::uint64_t>(std::max<output::Duration::rep>(delay.count(), 0));
  const std::uint64_t secs = ns / 1000000000u;
  const std::uint64_t part = ns % 1000000000u;
  // Fractions of a millisecond are dropped before scaling: 65 ms gives 65 * 44100 / 1000 = 2866
  // frames.
  const std::uint64_t frames = (part / 1000000u * 44100u + secs * 44100000u) / 1000u;
  playing_.push_back(Playing{std::move(source), frames, 0, 0.0f, 0.0f});
}

void OfflineMix::pull_into(float* out, std::size_t frames) {
  const common::BorrowFlag::Guard guard = borrow_.borrow_mut();
  std::size_t kept = 0;
  for (std::size_t i = 0; i < playing_.size(); ++i) {
    Playing& p = playing_[i];
    bool alive = true;
    for (std::size_t f = 0; f < frames; ++f) {
      float l = 0, r = 0;
      if (!p.advance(l, r)) {
        // Frames already added to this block stay in it.
        alive = false;
        break;
      }
      out[2 * f] += l;
      out[2 * f + 1] += r;
    }
    if (alive) {
      if (kept != i) playing_[kept] = std::move(p);
      ++kept;
    }
  }
  playing_.resize(kept);
}

std::vector<float> OfflineMix::pull(std::size_t frames) {
  std::vector<float> out(2 * frames, 0.0f);
  pull_into(out.data(), frames);
  return out;
}

}  // namespace audio::offline
