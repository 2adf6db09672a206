#pragma once
// The game's sound front: music chosen by screen and mission with crossfades, effect
// cues and talk blips from app events, and the engine and wind loops, on the live output
// or, for recorded clips, on a device-less effect mix. A silent front ignores every call.

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "app/app.h"
#include "audio/system/tee.h"
#include "audio/track/player/bank.h"
#include "audio/front/cues.h"
#include "audio/front/engine.h"
#include "audio/front/music.h"
#include "audio/front/speaker.h"
#include "audio/front/volume.h"

namespace audio {

// The parsed "sfx.track" text.
namespace bank {
datafile::Result<track::SongDocument> effects_bank();
}  // namespace bank

class Output {
 public:
  Output(Speaker speaker, std::shared_ptr<const track::SongDocument> bank, const app::App& app,
         music::ProgramSource programs);

  // One one-shot of the effects bank at the cue's pitch and gain.
  void play_layer(const CueLayer& layer, float pitch, float gain);
  void cue(const cues::Cue& cue);
  void react(const app::AppEvent& event, const app::App& app);
  void update(const app::App& app, float dt);

  Speaker& speaker() { return speaker_; }
  music::Jukebox& jukebox() { return jukebox_; }
  const volume::Volumes& volumes() const { return volumes_; }
  const std::optional<engine::Engine>& engine() const { return engine_; }
  float cooldown(std::uint8_t kind) const { return cooldowns_[kind % cues::kKinds]; }

 private:
  void footsteps(const app::App& app, float dt);

  Speaker speaker_;
  music::Jukebox jukebox_;
  std::shared_ptr<const track::SongDocument> document_;
  DocumentBank bank_;
  std::optional<engine::Engine> engine_;
  volume::Volumes volumes_;
  std::array<float, cues::kKinds> cooldowns_{};
  float step_timer_ = 0;
};

class Audio {
 public:
  // Silent under `mute` or without a device; else on the live output.
  static Audio create(const app::App& app, bool mute);
  // On a device-less effect mix for recording: no music; `pull_offline` gives the mix.
  static Audio offline_effects(const app::App& app);
  // The start-up of a working front on that speaker; silent when the effects bank does
  // not parse. `programs` replaces the game's program texts (tests).
  static Audio on(Speaker speaker, const app::App& app, music::ProgramSource programs = {});
  static Audio silent() { return Audio(); }

  Audio(Audio&&) noexcept;
  Audio& operator=(Audio&&) noexcept;
  ~Audio();

  void react(const app::AppEvent& event, const app::App& app);
  void update(const app::App& app, float dt);
  // The next `frames` stereo frames (44100 Hz, interleaved, 2 x frames values) of an
  // offline front; zeros from a live or silent one.
  std::vector<float> pull_offline(std::size_t frames);
  // The live output's capture queue, for recording what is heard.
  std::optional<MixCapture> capture() const;

  bool is_silent() const { return output_ == nullptr; }
  Output* output() { return output_.get(); }

 private:
  Audio() = default;
  std::unique_ptr<Output> output_;
};

}  // namespace audio
