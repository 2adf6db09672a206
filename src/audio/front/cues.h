#pragma once
// Which one-shot sounds a game event makes: the cue of an app event, attenuated by the
// distance to the listener, and the fixed table of 32 cue kinds with their cooldowns and
// rows of sounds.

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "app/app.h"

namespace audio {

// One request for a one-shot sound of the effects bank.
struct CueLayer {
  std::string_view sound;
  std::uint64_t duration_ms = 0;
  std::uint64_t delay_ms = 0;
  float pitch = 0;  // semitones
  float gain = 1;
};

namespace cues {

inline constexpr std::size_t kKinds = 32;
inline constexpr std::uint8_t kFootstep = 23;
inline constexpr std::uint8_t kBlip = 24;

struct Cue {
  float pitch = 0;
  float gain = 1;
  std::uint8_t kind = 0;
  bool operator==(const Cue&) const = default;
};

struct Kind {
  float cooldown = 0;
  std::span<const CueLayer> rows;
};
const Kind& kind(std::uint8_t kind);

// Distance rules: 1 / (1 + k d), cut to 0 or floored at the far range.
float near_gain(float d);
float carrying_gain(float d);
float blast_gain(float d);
float raider_shot_gain(float d);
float hit_gain(float d);

// Empty or one cue.
std::vector<Cue> triggers(const app::AppEvent& event, vector::Vector listener);

}  // namespace cues
}  // namespace audio
