/*
 * Plays sources on whichever output a speaker has and drives the five looping voices of the bike.
 * Engine::start sets all the voices going at gain 0 or gives no engine; Engine::update then
 * derives a target for each from the bike's state and eases the gains and the core pitch towards
 * it through the voice handles. Levels, pitch and clock carry over between updates, so each call
 * continues the last one's glide.
 */
#include "audio/front/engine.h"

#include <cmath>
#include <iostream>

#include "audio/track/player/voices.h"

namespace audio {

// Without an offline mix the speaker must have a system, which is used unchecked.
void Speaker::play(output::SourcePtr source, output::Duration delay) {
  if (offline::OfflineMix* m = mix()) {
    m->play(std::move(source), delay);
  } else if (delay == output::Duration::zero()) {
    system()->play(std::move(source));
  } else {
    system()->play_delayed(std::move(source), delay);
  }
}

namespace engine {

std::optional<Voice> Voice::start(Speaker& speaker, const SoundBank& bank, std::string_view sound, float pitch,
                                  float base) {
  auto v = voices::sound_sustained(bank, sound, pitch);
  if (!v) {
    std::cerr << "Error: cannot start the " << sound << " voice: " << v.error().message() << "\n";
    return std::nullopt;
  }
  // Silenced before it is played, so nothing is heard until update raises the level.
  v->second.set_gain(0.0f);
  speaker.play(std::make_unique<synth::Voice>(std::move(v->first)), output::Duration::zero());
  return Voice{std::move(v->second), 0.0f, base};
}

std::optional<Engine> Engine::start(Speaker& speaker, const SoundBank& bank) {
  struct Row {
    std::string_view sound;
    float pitch;
    float base;
  };
  // The order is shared with voices and with targets in update, where index 0 takes the pitch and
  // index 2 the faster easing.
  static constexpr Row kRows[5] = {
      {"engine_core", -36, 0.9f}, {"engine_roar", 0, 0.8f}, {"engine_boost", 0, 0.6f}, {"wind", 0, 0.7f}, {"hiss", 0, 0.5f}};
  std::array<std::optional<Voice>, 5> started;
  for (std::size_t i = 0; i < 5; ++i) {
    started[i] = Voice::start(speaker, bank, kRows[i].sound, kRows[i].pitch, kRows[i].base);
    if (!started[i]) {
      // Releases the voices started before the failure, whose handles are about to be lost.
      for (std::size_t j = 0; j < i; ++j) started[j]->handle.release();
      return std::nullopt;
    }
  }
  return Engine{{std::move(*started[0]), std::move(*started[1]), std::move(*started[2]), std::move(*started[3]),
                 std::move(*started[4])}};
}

void Engine::update(const app::App& app, float dt, float effects_gain) {
  const app::Bike& bike = app.session.bike;
  const float s = std::fmin(std::fabs(bike.speed) / 220.0f, 1.0f);
  // The share of the remaining gap closed in this update. The exponential keeps the easing the
  // same for any tick length; dt 0.1 gives 0.45.
  const float k6 = 1.0f - std::exp(-6.0f * dt);
  const float k8 = 1.0f - std::exp(-8.0f * dt);
  const float k10 = 1.0f - std::exp(-10.0f * dt);
  clock += dt;
  const float riding = app.screen == app::Screen::Playing && !app.session.on_foot ? 1.0f : 0.0f;
  const float running = bike.crash_timer > 0.0f ? 0.0f : riding;
  float chop = 1.0f;
  float drop = 0.0f;
  if (bike.overheated) {
    const float phase = 7.0f * clock;
    // Sputters seven times a second: 35% of each cycle at 0.7, the rest at 0.05.
    chop = phase - std::floor(phase) < 0.35f ? 0.7f : 0.05f;
    drop = 0.4f;
  }
  // 1 at rest, 4.8 at full speed with boost, 0.6 at rest when overheated.
  const float target_pitch = 1.0f + 3.2f * s + (bike.boosting ? 0.6f : 0.0f) - drop;
  pitch += k6 * (target_pitch - pitch);
  voices[0].handle.set_pitch(pitch);
  // At speed 55, s is 0.25, so the core aims at 0.6 and the roar at 0.34. Wind and hiss use
  // riding, so a crash does not mute them as it does the other three.
  const float targets[5] = {
      (0.8f * std::sqrt(s) + 0.2f) * running * chop,
      (0.88f * s + 0.12f) * running * chop,
      bike.boosting ? running : 0.0f,
      riding * std::pow(s, 1.6f),
      bike.surface == 2 && !(bike.air > 0.0f) ? std::fmin(1.5f * s, 1.0f) * riding : 0.0f,
  };
  for (std::size_t i = 0; i < 5; ++i) {
    Voice& v = voices[i];
    v.level += (i == 2 ? k10 : k8) * (targets[i] - v.level);
    // The volume is applied after the easing, so a slider change is not smoothed.
    v.handle.set_gain(v.level * v.base * effects_gain);
  }
}

}  // namespace engine
}  // namespace audio
