#pragma once
// The game's music: the eight programs, the program each screen and mission plays, and
// the jukebox that crossfades between them. A new program is built and rendered on a
// worker so that a switch never holds up the game; its channel starts once the buffers
// are in.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "app/app.h"
#include "audio/system/sound_system.h"
#include "audio/track/player/job.h"
#include "audio/track/player/song_player.h"
#include "dataformat/error.h"
#include "songs/track/graph/program.h"

namespace audio {
namespace bank {

inline constexpr std::uint8_t kPrograms = 8;

struct Music {
  // "title", "roam", "drive", "boss", "tense", "mystery", "finale", "ending".
  static std::string name(std::uint8_t index);
  // The program's name followed by ".track".
  static std::string file(std::uint8_t index);
  static datafile::Result<track::SongProgram> program(std::uint8_t index);
};

}  // namespace bank

namespace music {

inline constexpr std::uint8_t kNoProgram = 255;

// The program the app's screen and mission call for.
std::uint8_t choose_program(const app::App& app);

// Builds a program by index; the game's texts unless a test gives its own.
using ProgramSource = std::function<datafile::Result<track::SongProgram>(std::uint8_t)>;

struct Channel {
  SongPlayer player;
  std::uint8_t index = 0;
  // False when the player failed (the message is printed); the caller drops the channel.
  bool steer(SoundSystem& system, float speed, float alert, float volume);
};

// A program being built and rendered: its entry song ready to play, or the error line.
struct ProgramStart {
  std::optional<PreparedSong> prepared;
  std::optional<std::string> base;
  std::string error;
};

class Jukebox {
 public:
  explicit Jukebox(float music_gain, ProgramSource source = {});
  ~Jukebox();
  Jukebox(Jukebox&&) noexcept;
  Jukebox& operator=(Jukebox&&) noexcept;

  void set_music_gain(float gain) { music_gain_ = gain; }
  void set_alert(float alert) { alert_ = alert; }
  float alert() const { return alert_; }
  // Program choice, switch, crossfade and steering of one tick.
  void update(SoundSystem& system, const app::App& app, float dt);
  // Blocks until a starting program has been rendered (the next update starts it).
  void settle();

  std::uint8_t program() const { return program_; }
  float progress() const { return progress_; }
  bool starting() const { return starting_ != nullptr; }
  const std::optional<Channel>& current() const { return current_; }
  const std::optional<Channel>& previous() const { return previous_; }
  int channels() const { return (current_ ? 1 : 0) + (previous_ ? 1 : 0); }

 private:
  void switch_to(std::uint8_t index);
  void start_ready(SoundSystem& system);

  ProgramSource source_;
  std::optional<Channel> current_;
  std::optional<Channel> previous_;
  std::unique_ptr<Job<ProgramStart>> starting_;
  std::uint8_t starting_index_ = 0;
  Graveyard<ProgramStart> graveyard_;
  float progress_ = 1.0f;
  float music_gain_ = 0;
  float alert_ = 0;
  std::uint8_t program_ = kNoProgram;
};

}  // namespace music
}  // namespace audio
