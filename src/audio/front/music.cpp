/*
 * Chooses a music program from the app's screen and mission, and crossfades to it when the choice
 * changes. Each update compares the choice with the last one requested; a change moves the
 * sounding channel to the outgoing slot and starts a job that parses and prepares the new song.
 * Later updates poll that job, turn its result into the incoming channel and steer both channels
 * from one shared fade position. Errors raised in the job travel back as text and are printed by
 * the polling side.
 */
#include "audio/front/music.h"

#include <cmath>
#include <iostream>
#include <numbers>

#include "songs/track/format/source.h"

namespace audio {
namespace bank {

std::string Music::name(std::uint8_t index) {
  // The index wraps instead of running off the table: 255 % 8 is 7, so even kNoProgram yields
  // "ending".
  static constexpr const char* kNames[kPrograms] = {"title", "roam", "drive", "boss", "tense", "mystery", "finale", "ending"};
  return kNames[index % kPrograms];
}

std::string Music::file(std::uint8_t index) { return name(index) + ".track"; }

datafile::Result<track::SongProgram> Music::program(std::uint8_t index) {
  return track::SongProgram::from_sources(file(index), track::format::source::game_sources());
}

}  // namespace bank

namespace music {
namespace {

std::uint8_t of_mission(story::Mission m) {
  using M = story::Mission;
  switch (m) {
    case M::CrashSite:
    case M::LastPump:
    case M::FirstLight:
    case M::TheGap: return 1;
    case M::JackalTail:
    case M::FuelLine:
    case M::VexDuel: return 2;
    case M::Sandwall:
    case M::DenOfJackals: return 4;
    case M::OldSol: return 5;
    case M::Bonegrinder: return 3;
    case M::LastBeacon: return 6;
  }
  return 1;
}

std::uint8_t playing_program(const app::App& app) {
  // The run is optional, so it is tested before its mission is read; without one the roaming
  // program plays.
  if (app.mission_session && app.session.run) return of_mission(app.session.run->mission);
  return 1;
}

ProgramStart start_program(const ProgramSource& source, std::uint8_t index) {
  ProgramStart out;
  // An empty source function selects the built-in programs.
  datafile::Result<track::SongProgram> program = source ? source(index) : bank::Music::program(index);
  if (!program) {
    out.error = "Error: cannot parse " + bank::Music::file(index) + ": " + program.error().message();
    return out;
  }
  auto document = std::make_shared<const track::SongDocument>(std::move(program->document));
  // Only the document has been moved out of the program, so its entry and base can still be read
  // here and below.
  Result<PreparedSong> prepared = prepare_song(document, program->entry, PrepareArgs{0, std::nullopt, {}, program->base, false});
  if (!prepared) {
    out.error = "Error: cannot play " + bank::Music::file(index) + ": " + prepared.error().message();
    return out;
  }
  out.prepared = std::move(*prepared);
  out.base = program->base;
  return out;
}

}  // namespace

std::uint8_t choose_program(const app::App& app) {
  using S = app::Screen;
  switch (app.screen) {
    case S::Title:
    case S::Chapters:
    case S::Hangar: return 0;
    // Settings opened from the pause screen keeps the mission's program, so opening it there
    // causes no switch.
    case S::Settings: return app.previous == S::Paused ? playing_program(app) : 0;
    case S::Credits:
    case S::Ending: return 7;
    case S::Playing:
    case S::Paused: return playing_program(app);
    case S::Failed: return app.session.failure ? 0 : 1;
  }
  return 0;
}

bool Channel::steer(SoundSystem& system, float speed, float alert, float volume) {
  player.set_master_volume(volume);
  player.params.insert_or_assign("speed", speed);
  player.params.insert_or_assign("alert", alert);
  if (Result<void> r = player.update(system); !r) {
    std::cerr << "Error: " << bank::Music::file(index) << " stopped: " << r.error().message() << "\n";
    return false;
  }
  return true;
}

Jukebox::Jukebox(float music_gain, ProgramSource source) : source_(std::move(source)), music_gain_(music_gain) {}
Jukebox::~Jukebox() = default;
Jukebox::Jukebox(Jukebox&&) noexcept = default;
Jukebox& Jukebox::operator=(Jukebox&&) noexcept = default;

void Jukebox::switch_to(std::uint8_t index) {
  program_ = index;
  if (starting_) {
    // The program still starting gives way; the one fading out keeps playing.
    graveyard_.bury(std::move(starting_));
  } else {
    // At most two channels exist, so a switch during a fade cuts off the older one to make room
    // for the current one.
    if (previous_) previous_->player.stop();
    previous_ = std::move(current_);
  }
  current_.reset();
  starting_index_ = index;
  // The job gets its own copies of the source and index and so never reaches into the Jukebox,
  // which may be moved meanwhile.
  starting_ = std::make_unique<Job<ProgramStart>>([source = source_, index] { return start_program(source, index); });
  progress_ = 0.0f;
}

void Jukebox::start_ready(SoundSystem& system) {
  std::optional<ProgramStart> started = starting_->poll();
  if (!started) return;
  // Cleared before the error check, so after a failed start the fade still runs and the old
  // channel dies away. program_ keeps the failed index, so there is no retry until the choice
  // changes.
  starting_.reset();
  if (!started->error.empty()) {
    std::cerr << started->error << "\n";
    return;
  }
  Channel channel{SongPlayer(), starting_index_};
  if (Result<void> r = channel.player.play_prepared(system, std::move(*started->prepared), started->base); !r) {
    std::cerr << "Error: cannot play " << bank::Music::file(starting_index_) << ": " << r.error().message() << "\n";
    return;
  }
  // Starts silent; steer sets the real fade level later in the same update.
  channel.player.set_master_volume(0.0f);
  current_.emplace(std::move(channel));
}

void Jukebox::settle() {
  if (starting_) starting_->wait_done();
}

void Jukebox::update(SoundSystem& system, const app::App& app, float dt) {
  graveyard_.prune();
  const std::uint8_t chosen = choose_program(app);
  // No screen maps to kNoProgram, so the first update always switches.
  if (chosen != program_) switch_to(chosen);
  // Runs before the fade step: a job found finished here lets the fade advance in this same tick,
  // by 0.01 for a dt of 0.016.
  if (starting_) start_ready(system);
  // The fade holds at 0 until the new channel plays.
  if (!starting_) progress_ = std::fmin(progress_ + dt / 1.6f, 1.0f);
  // A full alert of 1 takes 14 seconds to decay to 0.
  alert_ = std::fmax(alert_ - dt / 14.0f, 0.0f);
  const bool sandwall = app.session.run && app.session.run->mission == story::Mission::Sandwall;
  // Sandwall holds the alert at 0.7 or more, whatever has decayed.
  const float alert = std::fmax(alert_, sandwall ? 0.7f : 0.0f);
  // Reverse counts like forward: -110 gives 0.5, and anything past 220 stays at 1.
  const float speed = std::fmin(std::fabs(app.session.bike.speed) / 220.0f, 1.0f);
  constexpr float kHalfPi = std::numbers::pi_v<float> / 2.0f;
  // Sine in and cosine out keep the summed power constant: halfway, both gains are about 0.707 of
  // the music gain.
  if (current_ && !current_->steer(system, speed, alert, std::sin(progress_ * kHalfPi) * music_gain_)) current_.reset();
  if (previous_) {
    if (progress_ >= 1.0f || !previous_->steer(system, speed, alert, std::cos(progress_ * kHalfPi) * music_gain_)) {
      previous_->player.stop();
      previous_.reset();
    }
  }
}

}  // namespace music
}  // namespace audio
