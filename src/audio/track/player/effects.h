#pragma once
// The layer effect processors: one per effect of a layer, run over every stereo frame of
// a rendered layer buffer.

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "songs/song/effect.h"

namespace audio::effects {

using Params = std::map<std::string, float, std::less<>>;
using Frame = std::pair<float, float>;

struct DelayLine {
  std::vector<Frame> buffer;
  std::size_t pos = 0;
  explicit DelayLine(std::size_t n) : buffer(std::max<std::size_t>(n, 1), Frame{0, 0}) {}
};

struct Lowpass {
  float a;
  Frame y{0, 0};
};
struct Highpass {
  float a;
  Frame y{0, 0};
  Frame x_prev{0, 0};
};
struct Echo {
  std::vector<Frame> buffer;  // empty when the delay is as long as the input or longer
  float feedback;
  float mix;
  std::size_t pos = 0;
};
struct Tremolo {
  double step;
  float depth;
  // Unwrapped; f64 so that long layers keep their rate.
  double phase = 0;
};
struct Bitcrusher {
  float levels;
  Frame process(Frame x) const;
};
struct Compressor {
  float threshold;
  float ratio;
  float attack;
  float release;
  float gain = 1.0f;
};
struct Eq {
  float high_gain;
  float low_minus_high;
  float a;
  Frame lp{0, 0};
};
struct Reverb {
  std::vector<Frame> predelay;
  DelayLine lines[4];
  float feedback;
  float mix;
  std::size_t ppos = 0;
  // `max_frames` bounds every buffer: a line longer than the input only ever reads zeros.
  static Reverb make(const song::note::effect::Reverb& r, float rate, std::size_t max_frames);
};

using Processor = std::variant<Lowpass, Highpass, Echo, Tremolo, Bitcrusher, Compressor, Eq, Reverb>;

struct EffectChain {
  std::vector<Processor> processors;
  // `max_frames`: the length of the buffer the chain will run over; delay buffers are
  // sized at most one frame past it, and an echo as long as it holds none.
  static EffectChain make(std::span<const song::Effect> effects, std::uint32_t sample_rate, const Params* params,
                          std::size_t max_frames = SIZE_MAX - 1);
  Frame process(Frame x);
};

// The bytes of delay buffers the chain `make` builds from the same arguments holds.
std::size_t chain_bytes(std::span<const song::Effect> effects, std::uint32_t sample_rate,
                        std::size_t max_frames = SIZE_MAX - 1);

void apply_effects(std::span<float> buffer, std::span<const song::Effect> effects, std::uint32_t sample_rate,
                   const Params* params);
void apply_lowpass(std::span<float> buffer, float cutoff, std::uint32_t sample_rate);

}  // namespace audio::effects
