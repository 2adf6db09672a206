#pragma once
// `--record`: a piece of gameplay rendered without a window or an audio device into an MP4
// clip (H.264 video, AAC sound) or numbered PNG frames. The model only moves in fixed
// 1/60 s ticks and who steers follows from the scenario name, so the same request always
// gives the same frames.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "app/app.h"
#include "app/autopilot.h"
#include "capture/stillcap.h"
#include "gpu/target.h"
#include "record/frame_folder.h"
#include "shell/layers/audio.h"

namespace frame {
class Frame;
}

namespace record::headless {

inline constexpr uint32_t kTickRate = 60;
inline constexpr uint32_t kAudioRate = 44100;
// Stereo frames of sound per tick.
inline constexpr uint32_t kTickFrames = kAudioRate / kTickRate;
// The longest --seconds and --from: one day of play.
inline constexpr uint32_t kMaxSeconds = 86400;

struct Request {
  std::filesystem::path out_dir;
  std::string scenario;
  std::optional<std::string> caption;  // "KICKER|LINE"
  frame::Size size{1920, 1080};
  uint32_t fps = 30;
  float from = 0;     // s skipped before the first frame
  float seconds = 5;  // s of clip
  bool frames_png = false;
  bool no_effects = false;
  bool no_hud = false;
  // Called with the clip (or the frames' folder) once it is complete and closed, before
  // the device, the frame and the model are torn down; may end the process.
  void (*written)(const std::filesystem::path&) = nullptr;
  // Asked between frames (and skipped ticks): true stops the run with the error text
  // "interrupted", dropping the unfinished clip.
  bool (*interrupted)() = nullptr;
};

// The clip's sound: the game's audio front over an offline mix. It hears every event and
// update as in the game loop; after each tick the clip pulls that tick's sound.
class Sound : public layers::Audio {
 public:
  // Fills `samples` (interleaved stereo at kAudioRate, left first) with the next sound.
  virtual void pull(std::span<float> samples) = 0;
};

// Makes the clip's sound for the staged model; an empty factory or a null sound gives silence.
using SoundFactory = std::function<std::unique_ptr<Sound>(const app::App&)>;

// The game's effect sounds mixed offline (no music), as recorded clips carry them.
SoundFactory offline_effects();

// Who steers, chosen from the scenario name without "-pad".
enum class DriverKind : uint8_t { Trailer, Autopilot, Cruise, Walk, Idle };
DriverKind driver_kind(std::string_view name);

// The checks made before any work, as the error text: the size (for an MP4 also the
// H.264 bounds, odd sides among them), the frame rate, the start time
// and the length (each at most kMaxSeconds), and a name that would leave DIR.
std::optional<std::string> check(const Request& request);

// round(seconds x fps) in f32, saturated, at least 1.
uint32_t frame_count(float seconds, uint32_t fps);
// round(seconds x 60) in f32, saturated.
uint32_t skip_ticks(float from);
using record::frame_file_name;

// Tight RGBA bytes of a picture, 255 in place of each alpha.
std::vector<uint8_t> rgba(const stillcap::Image& pixels);

// One run of a clip: the model, its frame layers, the driver and the sound.
class Clip {
 public:
  // `name` is the scenario without "-pad"; the staged camera is held for trailer-say
  // names. Without a frame the clip runs the model and the sound only.
  Clip(app::App app, std::string_view name, bool pad, std::unique_ptr<Sound> sound);
  Clip(Clip&&) noexcept;
  ~Clip();

  // The flags of the UI for this shot, then the warm-up of effects, riders and UI.
  void prepare(bool no_hud);
  // Title mode and caption of the UI.
  void set_title(const std::optional<std::string>& caption);

  // Advances one tick; that tick's kTickFrames stereo samples, interleaved.
  std::vector<float> step();

  // The frame drawn from this clip's app; it must outlive the clip's use of it.
  void attach(frame::Frame* frame) { frame_ = frame; }

  const app::App& app() const { return app_; }
  frame::Frame* frame() { return frame_; }

 private:
  app::RideInput controls();

  app::App app_;
  std::string name_;
  bool pad_ = false;
  frame::Frame* frame_ = nullptr;
  std::unique_ptr<Sound> sound_;
  DriverKind kind_ = DriverKind::Idle;
  uint32_t trailer_tick_ = 0;
  bool story_ = false;
  app::Autopilot autopilot_{};
  std::optional<story::Mission> last_mission_;
  std::optional<std::pair<vector::Vector, vector::Vector>> held_camera_;  // eye, target
};

// The model of a clip: a new game for "story", otherwise the staged scenario; or the
// stager's error text.
std::variant<app::App, std::string> clip_model(std::string_view name);
// The same on a world already built (a copy of `World::dovr()`).
std::variant<app::App, std::string> clip_model(std::string_view name, world::World world);

// Renders the clip; the path written (DIR/NAME.mp4, or the folder DIR/NAME of PNG
// frames) or the error text. The MP4, or the folder holding exactly this run's frames,
// appears at its path only once it is whole: after a failure or an interruption an
// earlier clip or folder there is left as it was.
std::variant<std::filesystem::path, std::string> render_clip(const Request& request,
                                                             const SoundFactory& sound = {});

}  // namespace record::headless
