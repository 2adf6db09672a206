#pragma once
// The effects of a layer's effect chain.

#include <cstdint>
#include <string>
#include <variant>

namespace song::note {

namespace effect {
struct Lowpass {
  float cutoff = 0;
  bool operator==(const Lowpass&) const = default;
};
struct Highpass {
  float cutoff = 0;
  bool operator==(const Highpass&) const = default;
};
// The cutoff follows a song parameter: cutoff_at_0 + (cutoff_at_1 - cutoff_at_0) x value.
struct LowpassParam {
  std::string param;
  float cutoff_at_0 = 0;
  float cutoff_at_1 = 0;
  bool operator==(const LowpassParam&) const = default;
};
struct HighpassParam {
  std::string param;
  float cutoff_at_0 = 0;
  float cutoff_at_1 = 0;
  bool operator==(const HighpassParam&) const = default;
};
struct Echo {
  float delay = 0;
  float feedback = 0;
  float mix = 0;
  bool operator==(const Echo&) const = default;
};
struct Tremolo {
  float rate = 0;
  float depth = 0;
  bool operator==(const Tremolo&) const = default;
};
struct Bitcrusher {
  std::uint8_t bits = 16;  // 1..16
  bool operator==(const Bitcrusher&) const = default;
};
struct Compressor {
  float threshold = 0;  // linear amplitude, 0..1
  float ratio = 1;      // at least 1
  float attack = 0.005f;
  float release = 0.1f;
  bool operator==(const Compressor&) const = default;
};
// Two shelves.
struct Eq {
  float low_db = 0;
  float high_db = 0;
  float low_freq = 300;
  float high_freq = 3000;
  bool operator==(const Eq&) const = default;
};
// An echo whose delay is in beats.
struct DelaySync {
  float beats = 0;
  float feedback = 0;
  float mix = 0;
  bool operator==(const DelaySync&) const = default;
};
struct Reverb {
  float room_size = 0;
  float decay = 0;
  float mix = 0;
  float predelay = 0.01f;
  bool operator==(const Reverb&) const = default;
};
// Names an entry of the "Reverb" section.
struct ReverbPreset {
  std::string name;
  bool operator==(const ReverbPreset&) const = default;
};
}  // namespace effect

using Effect = std::variant<effect::Lowpass, effect::Highpass, effect::LowpassParam, effect::HighpassParam,
                            effect::Echo, effect::Tremolo, effect::Bitcrusher, effect::Compressor, effect::Eq,
                            effect::DelaySync, effect::Reverb, effect::ReverbPreset>;

}  // namespace song::note

namespace song {
using note::Effect;
}  // namespace song
