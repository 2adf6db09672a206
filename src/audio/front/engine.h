#pragma once
// The five sustained voices that follow the bike: engine core and roar, boost, wind and
// sand hiss, each a voice of the effects bank whose gain and pitch the game moves.

#include <array>
#include <optional>
#include <string_view>

#include "app/app.h"
#include "audio/synth/voice.h"
#include "audio/track/player/bank.h"
#include "audio/front/speaker.h"

namespace audio::engine {

struct Voice {
  synth::VoiceHandle handle;
  float level = 0;
  float base = 0;

  // Starts the sound's sustained voice at gain 0; none (with the message) on failure.
  static std::optional<Voice> start(Speaker& speaker, const SoundBank& bank, std::string_view sound, float pitch,
                                    float base);
};

struct Engine {
  std::array<Voice, 5> voices;  // core, roar, boost, wind, hiss
  float pitch = 1.0f;           // the core's frequency ratio
  float clock = 0;              // s

  static std::optional<Engine> start(Speaker& speaker, const SoundBank& bank);
  void update(const app::App& app, float dt, float effects_gain);
};

}  // namespace audio::engine
