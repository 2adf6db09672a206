#pragma once
// The device-less effect mix: plays sources into 44100 Hz stereo, pulled a block at a
// time, deterministic.

#include <cstdint>
#include <vector>

#include "audio/output/source.h"
#include "common/borrow_flag.h"

namespace audio::offline {

struct Playing {
  output::SourcePtr source;
  std::uint64_t delay = 0;
  std::uint64_t accumulator = 0;
  float left = 0;
  float right = 0;
  // One output frame; false when the source has ended.
  bool advance(float& l, float& r);
};

class OfflineMix {
 public:
  void play(output::SourcePtr source, output::Duration delay = output::Duration::zero());
  // The next frames of the mix, interleaved left, right.
  std::vector<float> pull(std::size_t frames);
  // Adds the next frames into `out` (2 x frames values).
  void pull_into(float* out, std::size_t frames);
  std::size_t playing() const { return playing_.size(); }

 private:
  std::vector<Playing> playing_;
  common::BorrowFlag borrow_;
};

}  // namespace audio::offline
