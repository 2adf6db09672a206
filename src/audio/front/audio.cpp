/*
 * Turns game events and ticks into sound requests. Audio is a shell around an optional Output;
 * without one its calls do nothing or return empty results. Output::react answers events as they
 * happen, playing cues and talk blips, while Output::update counts the cooldowns down, moves the
 * music and engine loops and times the footsteps. Both paths share the volumes and the cooldown
 * table, and their one-shots end in play_layer, which applies the effects volume.
 */
#include "audio/front/audio.h"

#include <cmath>
#include <iostream>

#include "audio/track/player/voices.h"
#include "songs/track/format/source.h"

namespace audio {
namespace bank {

datafile::Result<track::SongDocument> effects_bank() {
  return track::SongDocument::parse_with(*track::format::source::game_source("sfx.track"), false);
}

}  // namespace bank

namespace {

// Pitch offsets of the talk blips, by blip and by speaker.
constexpr float kBlipPitch[5] = {0, 3, -2, 4, 0};
// Added to kBlipPitch in semitones: blip 1 of speaker 3 plays at 3 + 12 = 15.
constexpr float kSpeakerPitch[9] = {0, 7, -5, 12, 3, -12, -8, -3, 5};

volume::Volumes volumes_of(const app::App& app) {
  return volume::Volumes::of(app.save.master, app.save.music, app.save.effects);
}

vector::Vector listener_of(const app::App& app) {
  return app.session.on_foot ? app.session.walker.position : app.session.bike.position;
}

}  // namespace

// Members are initialised in declaration order, so bank_ reads document_ rather than the
// moved-from parameter, and the jukebox gets freshly computed volumes because volumes_ is set
// after it.
Output::Output(Speaker speaker, std::shared_ptr<const track::SongDocument> bank, const app::App& app,
               music::ProgramSource programs)
    : speaker_(std::move(speaker)),
      jukebox_(volumes_of(app).music, std::move(programs)),
      document_(std::move(bank)),
      bank_(document_),
      volumes_(volumes_of(app)) {
  // Needs speaker_ and bank_ ready. If a voice fails to start, engine_ stays empty and update
  // skips the loops.
  engine_ = engine::Engine::start(speaker_, bank_);
}

void Output::play_layer(const CueLayer& layer, float pitch, float gain) {
  const float g = gain * layer.gain * volumes_.effects;
  // The negated test also drops a NaN gain.
  if (!(g >= 0.002f)) return;
  auto voice = voices::sound_oneshot_varied(bank_, layer.sound, pitch + layer.pitch,
                                            std::chrono::milliseconds(layer.duration_ms));
  if (!voice) {
    std::cerr << "Error: cannot play " << layer.sound << ": " << voice.error().message() << "\n";
    return;
  }
  auto amplified = std::make_unique<output::Amplify>(std::make_unique<synth::Voice>(std::move(*voice)), g);
  speaker_.play(std::move(amplified), std::chrono::milliseconds(layer.delay_ms));
}

// The cooldown starts even when play_layer then drops the rows as too quiet, so a far shot can
// block a near one of the same kind. Kinds with a cooldown of 0 may repeat within a tick.
void Output::cue(const cues::Cue& c) {
  float& cooldown = cooldowns_[c.kind % cues::kKinds];
  if (cooldown > 0.0f) return;
  const cues::Kind& k = cues::kind(c.kind);
  cooldown = k.cooldown;
  for (const CueLayer& row : k.rows) play_layer(row, c.pitch, c.gain);
}

void Output::react(const app::AppEvent& event, const app::App& app) {
  if (std::holds_alternative<app::app_event::VolumeChanged>(event)) {
    // Refreshed before the cue at the end of this method, so the volume change's own sound plays
    // at the new setting.
    volumes_ = volumes_of(app);
    jukebox_.set_music_gain(volumes_.music);
  }
  if (const auto* s = std::get_if<app::app_event::Session>(&event)) {
    if (const auto* m = std::get_if<app::session_event::Mission>(&s->event)) {
      if (const auto* say = std::get_if<app::mission::event::Say>(&m->event)) {
        // Counts bytes: 27 give 2 blips, 28 give 3, and 84 or more give 5, the length of
        // kBlipPitch.
        const std::size_t n = std::min<std::size_t>(say->text.size() / 28, 3);
        const float speaker = kSpeakerPitch[static_cast<std::size_t>(say->cast) % 9];
        for (std::size_t i = 0; i < n + 2; ++i) {
          // Goes straight to play_layer, so talk blips have no cooldown; blip 2 starts after 130
          // ms.
          play_layer(CueLayer{"blip", 55, 65 * i, kBlipPitch[i] + speaker, 1.0f}, 0.0f, 1.0f);
        }
      } else if (std::holds_alternative<app::mission::event::Spotted>(m->event)) {
        jukebox_.set_alert(1.0f);
      }
    }
  }
  for (const cues::Cue& c : cues::triggers(event, listener_of(app))) cue(c);
}

void Output::footsteps(const app::App& app, float dt) {
  const app::Session& s = app.session;
  if (app.screen == app::Screen::Playing && s.on_foot && s.walker.speed > 1.0f) {
    step_timer_ -= dt;
    if (!(step_timer_ > 0.0f)) {
      // Both intervals outlast the footstep cue's 0.05 s cooldown, so a steady walk loses no step
      // to it.
      step_timer_ = s.walker.speed > 12.6f ? 0.31f : 0.5f;
      cue(cues::Cue{0, 1, cues::kFootstep});
    }
  } else {
    // Standing still, riding or leaving the Playing screen clears the timer, so the next walk
    // begins with a step at once.
    step_timer_ = 0;
  }
}

void Output::update(const app::App& app, float dt) {
  for (float& c : cooldowns_) c = std::fmax(c - dt, 0.0f);
  // An offline speaker has no system, so its music never starts.
  if (SoundSystem* system = speaker_.system()) jukebox_.update(*system, app, dt);
  if (engine_) engine_->update(app, dt, volumes_.effects);
  footsteps(app, dt);
}

Audio::Audio(Audio&&) noexcept = default;
Audio& Audio::operator=(Audio&&) noexcept = default;
Audio::~Audio() = default;

Audio Audio::create(const app::App& app, bool mute) {
  if (mute) return silent();
  SoundSystem system;
  if (!system.has_device()) return silent();
  return on(Speaker::live(std::move(system)), app);
}

Audio Audio::offline_effects(const app::App& app) { return on(Speaker::offline(), app); }

Audio Audio::on(Speaker speaker, const app::App& app, music::ProgramSource programs) {
  datafile::Result<track::SongDocument> bank = bank::effects_bank();
  if (!bank) {
    std::cerr << "Error: cannot parse the effects bank: " << bank.error().message() << "\n";
    return silent();
  }
  Audio a;
  a.output_ = std::make_unique<Output>(std::move(speaker), std::make_shared<const track::SongDocument>(std::move(*bank)),
                                       app, std::move(programs));
  return a;
}

void Audio::react(const app::AppEvent& event, const app::App& app) {
  if (output_) output_->react(event, app);
}

void Audio::update(const app::App& app, float dt) {
  if (output_) output_->update(app, dt);
}

std::vector<float> Audio::pull_offline(std::size_t frames) {
  if (output_) {
    if (offline::OfflineMix* m = output_->speaker().mix()) return m->pull(frames);
  }
  return std::vector<float>(2 * frames, 0.0f);
}

std::optional<MixCapture> Audio::capture() const {
  if (!output_) return std::nullopt;
  if (SoundSystem* s = output_->speaker().system()) return s->capture();
  return std::nullopt;
}

}  // namespace audio
