#pragma once
// The song player: plays a song program on the live output. It renders a song's layers
// ahead, hands their mixer to the output, steers it through shared values, and keeps the
// run-time state of the song language: jumps, conditions, parameters and bindings,
// stingers, snapshots, subtitles and the song that follows.

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "audio/output/mixer.h"
#include "audio/system/sound_system.h"
#include "audio/track/mixer/master_mix.h"
#include "audio/track/player/bank.h"
#include "audio/track/player/prepared.h"
#include "songs/track/graph/program.h"

namespace audio {

enum class StingerTiming : std::uint8_t { Now = 0, NextBeat = 1, NextBar = 2 };

struct Playback {
  std::string song;
  std::vector<bool> fired;
  std::optional<std::string> base;
  std::optional<output::Duration> end;
  SharedDocument document;
  std::map<std::string, std::uint32_t, std::less<>> plays;
  std::uint32_t rng = 0x2545F491u;

  bool test_condition(const song::JumpCondition& condition, std::uint32_t plays, const effects::Params& live,
                      const effects::Params& defaults);
};

namespace next_song {
struct Rendering {
  std::unique_ptr<SongJob> job;
  std::string target;
  std::optional<song::JumpTransition> transition;
  std::optional<float> tempo;
  float skip = 0;
};
struct Ready {
  std::shared_ptr<mix::StingerBox> stinger_tx;
  std::shared_ptr<mix::FollowerBox> follower_tx;
  std::string target;
  std::vector<std::optional<std::size_t>> slots;
  std::optional<song::JumpTransition> transition;
  std::optional<float> tempo;
  std::optional<output::Duration> end;
  std::shared_ptr<mix::SharedMix> shared;
  song::Tempo render_tempo;
  std::uint64_t start_frame = 0;
};
struct Deferred {
  std::string target;
  std::optional<song::JumpTransition> transition;
  std::optional<float> tempo;
  float skip = 0;
};
struct NoFollower {};
}  // namespace next_song
using NextSong = std::variant<next_song::Rendering, next_song::Ready, next_song::Deferred, next_song::NoFollower>;

// The mixer frame a stinger asked for at mixer frame `position` starts at.
std::uint64_t stinger_start_frame(const song::Tempo& tempo, float beats_per_bar, std::uint64_t position,
                                  StingerTiming timing);

class SongPlayer {
 public:
  SongPlayer() = default;
  ~SongPlayer();
  SongPlayer(SongPlayer&&) noexcept;
  SongPlayer& operator=(SongPlayer&&) noexcept;

  // Live parameter values written by the host.
  effects::Params params;
  bool honour_mute_solo = false;

  Result<void> play(SoundSystem& system, track::SongProgram program);
  Result<void> play_at(SoundSystem& system, track::SongProgram program, float beat);
  // Starts a program whose entry song was prepared elsewhere (for example on a worker):
  // `play_at` without the render.
  Result<void> play_prepared(SoundSystem& system, PreparedSong prepared, std::optional<std::string> base);
  // Replaces the playing song; on failure the playback is left as it was.
  Result<void> enter_song(SoundSystem& system, const std::string& name, float beat, std::optional<float> tempo);
  void stop();
  Result<void> update(SoundSystem& system);

  void pause();
  void resume();
  bool is_paused() const;
  bool is_playing() const;
  void set_speed(float speed);
  void set_master_volume(float volume);
  float master_volume() const { return master_volume_; }

  void set_layer_volume(std::size_t index, float volume);
  void set_layer_pan(std::size_t index, float pan);
  void set_layer_cutoff(std::size_t index, float hz);
  void duck_layer(std::size_t index, float gain, output::Duration time);

  output::Duration position() const;
  std::optional<float> current_song_beat() const;
  std::vector<mix::meter::Levels> layer_levels() const;
  mix::meter::Levels master_levels() const;
  std::optional<std::string> current_subtitle() const;

  bool apply_snapshot(const std::string& name);
  Result<void> trigger_jump(SoundSystem& system, std::size_t index);
  Result<void> fire_transition(const song::JumpTransition& transition);
  Result<void> play_stinger(const SoundBank& bank, const std::string& motif, const std::string& sound,
                            StingerTiming timing, const std::optional<std::string>& base);
  Result<void> play_stinger_transposed(const SoundBank& bank, const std::string& motif, const std::string& sound,
                                       StingerTiming timing, const std::optional<std::string>& base, float transpose);

  const std::optional<Playback>& playback() const { return playback_; }
  const std::optional<NextSong>& next() const { return next_; }
  const song::Tempo& tempo() const { return tempo_; }
  const std::shared_ptr<mix::SharedMix>& shared() const { return shared_; }

 private:
  struct Bindings {
    std::vector<std::optional<song::VolumeBinding>> volume;
    std::vector<std::optional<song::CutoffBinding>> cutoff;
    std::vector<std::optional<song::PanBinding>> pan;
  };

  // Steps 10 to 21 of entering a song, over its prepared render.
  Result<void> install(SoundSystem& system, PreparedSong prepared);
  void drop_next();
  // The transition's notes, rendered before a switch; empty without one.
  Result<std::vector<float>> render_transition(const std::optional<song::JumpTransition>& transition) const;
  // Sends a rendered transition to the mixer that now plays, from its start frame.
  void deliver(std::vector<float> transition);
  Result<void> enter_via(SoundSystem& system, const song::Jump& jump, std::optional<float> tempo);
  void take_controls(const song::Song& song, const std::string& name, const std::vector<const song::Layer*>& layers);
  void apply_bindings();
  float lookup(const std::string& name) const;
  std::optional<float> tempo_override(const song::JumpTempo& t) const;
  Result<std::vector<float>> render_motif(const SoundBank& bank, const std::string& motif, const std::string& sound,
                                          const std::optional<std::string>& base, float transpose) const;
  std::uint64_t mix_position_frames() const;
  std::optional<Result<void>> fire_jump_ats(SoundSystem& system);
  Result<void> follow(SoundSystem& system);
  void choose_follower();
  Result<void> collect_follower(bool block);
  Result<void> switch_follower(SoundSystem& system);

  effects::Params song_params_;
  float master_volume_ = 1.0f;
  song::Tempo tempo_{120.0f, 1.0f, 1.1920929e-7f};
  float beats_per_bar_ = 4.0f;
  output::Duration latency_{0};
  std::optional<Playback> playback_;
  std::optional<output::Player> sink_;
  std::shared_ptr<mix::SharedMix> shared_;
  std::shared_ptr<mix::StingerBox> stinger_tx_;
  std::shared_ptr<mix::FollowerBox> follower_tx_;
  std::optional<NextSong> next_;
  std::vector<std::optional<std::size_t>> slots_;
  Bindings bindings_;
  std::vector<song::Subtitle> subtitles_;
  std::optional<song::TempoParam> tempo_param_;
  std::uint64_t start_frame_ = 0;  // of the mixer that plays
  JobGraveyard graveyard_;
};

}  // namespace audio
