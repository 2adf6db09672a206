/*
 * Turns a request into a finished clip on disk. render_clip checks the request, stages the model,
 * prepares sound and folders, opens the GPU, and hands a Clip to the MP4 or the PNG writer. The
 * Clip owns the model and moves it one tick at a time: controls picks the input, and step passes
 * it through the app, the frame's layers and the sound. A writer draws first and steps afterwards,
 * so frame i shows the model i * ticks_per_frame ticks past the skip. Failures travel as text, and
 * the first one ends the run.
 */
#include "record/headless.h"

#include <algorithm>
#include <cmath>
#include <system_error>
#include <utility>

#include "audio/front/audio.h"
#include "capture/h264_limits.h"
#include "capture/recorder.h"
#include "common/float_text.h"
#include "common/numeric.h"
#include "record/frame_folder.h"
#include "record/interrupt.h"
#include "record/shots.h"
#include "record/stage.h"
#include "record/trailer.h"
#include "shell/frame.h"
#include "shell/world_layer.h"
#include "ui/caption.h"

namespace record::headless {

namespace {

// Seconds per tick, handed alike to the app, the frame, the autopilot and the sound so that they
// advance together.
constexpr float kDt = shots::kStep;

// The dash is part of the prefix: "trailer-" alone passes, "trailer" does not.
bool is_trailer(std::string_view name) { return name.size() >= 8 && name.starts_with("trailer-"); }

// Without a dash, find gives npos and substr keeps the whole name: "ride-dusk" becomes "ride",
// while "rider" stays "rider" and so matches no driver by accident.
std::string_view first_segment(std::string_view name) { return name.substr(0, name.find('-')); }

}  // namespace

// The order decides between overlapping names: the trailer prefix wins, then "story" and the
// mission names, and the first segment is looked at last.
DriverKind driver_kind(std::string_view name) {
  if (is_trailer(name)) return DriverKind::Trailer;
  if (name == "story" || shots::mission_by_name(name)) return DriverKind::Autopilot;
  const std::string_view first = first_segment(name);
  if (first == "ride" || first == "boost") return DriverKind::Cruise;
  if (first == "foot") return DriverKind::Walk;
  return DriverKind::Idle;
}

// The first failing test gives the text, so the order of the tests is visible to the user. Later
// code leans on the result: with both times at most 86400 s, a run has no more than 5,184,000
// ticks, far inside uint32_t.
std::optional<std::string> check(const Request& request) {
  const frame::Size size = request.size;
  if (size.width == 0 || size.height == 0) {
    return "--size needs a nonzero width and height";
  }
  // These bounds belong to the video codec, so PNG frames skip them: 321x181 is refused for an MP4
  // and accepted for frames.
  if (!request.frames_png && !reelcap::h264_size_fits(size.width, size.height)) {
    const std::string longer = std::to_string(reelcap::kH264MaxLongSide);
    const std::string shorter = std::to_string(reelcap::kH264MaxShortSide);
    return "--size " + std::to_string(size.width) + "x" + std::to_string(size.height) +
           ": H.264 needs both sides even and from " + std::to_string(reelcap::kH264MinSide) + " to " +
           longer + ", at most " + longer + "x" + shorter + " or " + shorter + "x" + longer;
  }
  // Zero is tested first because a remainder by zero is undefined. An even division keeps
  // ticks_per_frame whole: 30 fps gives 2 ticks a frame, while 25 leaves a remainder of 10 and is
  // refused.
  if (request.fps == 0 || kTickRate % request.fps != 0) {
    return "--fps must divide " + std::to_string(kTickRate) + ", not " +
           std::to_string(request.fps);
  }
  // NaN compares false with everything, so `< 0.0f` alone would let it through; isfinite catches
  // it. Minus zero passes as zero.
  if (!std::isfinite(request.from) || request.from < 0.0f) {
    return "--from needs zero or more seconds, not " + common::plain_number_text(request.from);
  }
  if (request.from > kMaxSeconds) {
    return "--from " + common::plain_number_text(request.from) + " is above " +
           std::to_string(kMaxSeconds);
  }
  // Unlike the start time, a length of zero is refused.
  if (!std::isfinite(request.seconds) || !(request.seconds > 0.0f)) {
    return "--seconds needs a positive number, not " +
           common::plain_number_text(request.seconds);
  }
  if (request.seconds > kMaxSeconds) {
    return "--seconds " + common::plain_number_text(request.seconds) + " is above " +
           std::to_string(kMaxSeconds);
  }
  // The name becomes a file name: "story" and "-pad" names are checked the same way.
  if (shots::changes_path(request.scenario)) return shots::unknown_scenario(request.scenario);
  return std::nullopt;
}

// Halves round away from zero: 0.05 s at 30 fps is about 1.5 and gives 2 frames. The floor of 1
// means that even 0.01 s yields a picture.
uint32_t frame_count(float seconds, uint32_t fps) {
  const float frames = std::round(seconds * static_cast<float>(fps));
  return std::max(common::saturating_cast<uint32_t>(frames), 1u);
}

// Zero stays zero here, which means no skip; 0.1 s gives 6 ticks.
uint32_t skip_ticks(float from) {
  return common::saturating_cast<uint32_t>(std::round(from * static_cast<float>(kTickRate)));
}

std::vector<uint8_t> rgba(const stillcap::Image& pixels) {
  std::vector<uint8_t> bytes;
  // Four bytes a pixel, reserved once: a 1920x1080 picture needs 8,294,400 bytes, and this runs
  // for each video frame.
  bytes.reserve(pixels.pixels.size() * 4);
  for (const stillcap::Rgba& p : pixels.pixels) {
    bytes.push_back(p.r);
    bytes.push_back(p.g);
    bytes.push_back(p.b);
    bytes.push_back(255);
  }
  return bytes;
}

// ---- the clip ----

Clip::Clip(app::App app, std::string_view name, bool pad, std::unique_ptr<Sound> sound)
    : app_(std::move(app)),
      name_(name),
      pad_(pad),
      sound_(std::move(sound)),
      kind_(driver_kind(name)),
      story_(name == "story") {
  // Read from app_, since the parameter has been moved from by now. step writes this pair back
  // after each update.
  if (trailer::holds_camera(name_)) {
    held_camera_.emplace(app_.session.camera.eye, app_.session.camera.target);
  }
}

// The move copies the raw frame_ pointer; the clip does not own the frame.
Clip::Clip(Clip&&) noexcept = default;
Clip::~Clip() = default;

// Needs attach first, as without a frame it changes nothing. The warm-up updates the frame and not
// the app, so the model stands still and neither the trailer script nor the sound moves on.
void Clip::prepare(bool no_hud) {
  const bool trailer_shot = kind_ == DriverKind::Trailer;
  if (frame_) {
    if (layers::Ui* ui = frame_->ui()) {
      ui->pad_glyphs = pad_;
      if (no_hud) ui->hud_hidden = true;
      if (trailer::holds_camera(name_)) ui->speaker_tags = true;
      if (trailer_shot) {
        // As one game tick with the learned lesson's controls would.
        const app::RideInput learned = trailer::lesson_learned();
        // The same thresholds as in step, so the warm-up already runs with the flags that those
        // controls would set.
        if (learned.throttle > 0.2f) ui->throttle_used = true;
        if (std::fabs(learned.move_x) > 0.25f) ui->steer_used = true;
      }
    }
  }
  // At 60 ticks a second this is about 3.3 s for a trailer shot and half a second for the others.
  const uint32_t warm_up = trailer_shot ? 200 : 30;
  for (uint32_t i = 0; i < warm_up; ++i) {
    if (frame_) frame_->update(app_, kDt);
  }
}

// render_clip calls this after the warm-up, so a title's screen_time is zero when recorded time
// begins. A caption is applied last and wins: "trailer-title" with a caption ends in mode 2.
void Clip::set_title(const std::optional<std::string>& caption) {
  layers::Ui* ui = frame_ ? frame_->ui() : nullptr;
  if (!ui) return;
  if (name_ == "trailer-title") {
    ui->title_mode = 1;
    ui->screen_time = 0;
  }
  if (caption) {
    ui->title_mode = 2;
    ui->caption = ui::Caption::parse(*caption);
    ui->screen_time = 0;
  }
}

// Call it once per tick, as step does: it advances the trailer script and may reset the autopilot,
// so a second call would lose a tick of input.
app::RideInput Clip::controls() {
  switch (kind_) {
    case DriverKind::Trailer: {
      // The script is asked for tick 0 on the first step. Skipped ticks count too, so a start at 1
      // s draws its first frame after script ticks 0 to 59. A tick without scripted input is idle.
      const std::optional<app::RideInput> in = trailer::input(name_, trailer_tick_);
      ++trailer_tick_;
      return in.value_or(shots::idle());
    }
    case DriverKind::Autopilot: {
      if (app_.screen != app::Screen::Playing) return shots::idle();
      // Between missions the story rides to the next start. This returns before last_mission_ is
      // looked at, so the autopilot keeps its state on the way, and a different mission then
      // resets it below.
      if (story_ && !app_.mission_running()) {
        if (const std::optional<vector::Vector> start = app_.next_start_position()) {
          return autopilot_.travel(app_.session, *start, kDt);
        }
      }
      if (app_.mission_running()) {
        const story::Mission mission = app_.session.run->mission;
        // An empty last_mission_ differs from any mission, so the first mission also starts with a
        // fresh autopilot. Later ticks of the same mission keep its state.
        if (last_mission_ != mission) {
          last_mission_ = mission;
          autopilot_ = app::Autopilot{};
        }
      } else if (last_mission_) {
        // Forgetting the mission makes this branch run once after the mission ends, not on each
        // idle tick.
        last_mission_.reset();
        autopilot_ = app::Autopilot{};
      }
      return autopilot_.input(app_.session, kDt);
    }
    case DriverKind::Cruise: {
      app::RideInput in = shots::cruise();
      // The first segment alone decides: "boost-dusk" would boost, "ride-boost" would not.
      in.boost = first_segment(name_) == "boost";
      return in;
    }
    case DriverKind::Walk: {
      app::RideInput in = shots::idle();
      // Above the 0.25 threshold in step, so a walking clip also marks steering as used.
      in.move_x = 0.3f;
      in.move_y = 1.0f;
      return in;
    }
    case DriverKind::Idle:
      break;
  }
  return shots::idle();
}

// The input comes from the state before the tick; the frame and the sound then see the state after
// it.
std::vector<float> Clip::step() {
  const app::RideInput in = controls();
  const app::AppEvents events = app_.update({}, in, kDt);
  // The app's update may move the camera, so the staged one is put back before the frame and the
  // sound read the app.
  if (held_camera_) {
    app_.session.camera.eye = held_camera_->first;
    app_.session.camera.target = held_camera_->second;
  }
  if (frame_) {
    frame_->react(events, app_);
    if (layers::Ui* ui = frame_->ui()) {
      ui->pad_glyphs = pad_;
      if (in.throttle > 0.2f) ui->throttle_used = true;
      if (std::fabs(in.move_x) > 0.25f) ui->steer_used = true;
    }
    frame_->update(app_, kDt);
  }

  // 44100 / 60 is 735 stereo frames, or 1470 floats. The zeros are the silence returned when there
  // is no sound.
  std::vector<float> samples(std::size_t{kTickFrames} * 2, 0.0f);
  if (sound_) {
    // The tick's events come before its update, and one tick of sound is pulled after both, which
    // keeps the audio as long as the model's time.
    for (const app::AppEvent& event : events) sound_->react(event, app_);
    sound_->update(app_, kDt);
    sound_->pull(samples);
  }
  return samples;
}

// ---- rendering ----

std::variant<app::App, std::string> clip_model(std::string_view name) {
  return clip_model(name, world::World::dovr());
}

// The world is taken by value and moved on, so a caller that wants to keep its own passes a clone.
std::variant<app::App, std::string> clip_model(std::string_view name, world::World world) {
  if (name == "story") {
    app::App app = app::App::create(app::Save::defaults(), std::nullopt, std::move(world));
    // Starts play as the menu entry does; the autopilot stays idle on any screen but Playing.
    app.select(app::Item(app::ItemKind::NewGame));
    return app;
  }
  shots::Staged staged = shots::stage(name, std::move(world));
  if (auto* error = std::get_if<std::string>(&staged)) return std::move(*error);
  return std::move(std::get<app::App>(staged));
}

namespace {

using Failure = std::optional<std::string>;

// Borrows the objects held in render_clip and must not outlive them. The extent has to be the
// target's size; both come from request.size.
struct Gpu {
  const gpu::Device& device;
  const gpu::Queue& queue;
  const gpu::Texture& target;
  stillcap::Extent extent;
};

// Without a callback a run cannot be stopped.
bool stopped(const Request& request) { return request.interrupted && request.interrupted(); }

// Dereferences the clip's frame, so attach must have been called.
void render(Clip& clip, const Gpu& gpu) {
  clip.frame()->render(gpu.device, gpu.queue, gpu.target,
                       {gpu.extent.width, gpu.extent.height}, clip.app());
}

Failure write_mp4(const Request& request, Clip& clip, const Gpu& gpu, uint32_t frames,
                  uint32_t ticks_per_frame, const std::filesystem::path& path) {
  const uint32_t fps = request.fps;
  // Describes one video frame per tick; with_fps turns it into the format for the requested rate
  // or reports why it can't.
  const reelcap::Format base{.width = gpu.extent.width,
                             .height = gpu.extent.height,
                             .tick_rate = kTickRate,
                             .ticks_per_frame = 1,
                             .audio_rate = kAudioRate,
                             .video_bitrate = 16'000'000,
                             .audio_bitrate = 192'000};
  reelcap::Result<reelcap::Format> format = base.with_fps(fps);
  if (!format) return format.error().message();

  // An earlier clip at the path stays until this one is whole.
  reelcap::Result<reelcap::Recorder> recorder =
      reelcap::Recorder::start(path, *format, reelcap::mux::Existing::Replace);
  if (!recorder) return recorder.error().message();

  for (uint32_t i = 0; i < frames; ++i) {
    if (stopped(request)) return std::string(interrupt::kText);
    render(clip, gpu);
    stillcap::Result<stillcap::Image> image = stillcap::read_image(
        gpu.device, gpu.queue, gpu.target, gpu.extent, gpu::TextureFormat::Rgba8Unorm);
    if (!image) return image.error().message();
    // Widened before the product so that it cannot wrap. At 30 fps frame 3 starts at tick 6.
    const uint64_t tick = uint64_t{i} * ticks_per_frame;
    if (auto error = recorder->frame_blocking(tick, rgba(*image))) return error->message();
    // The sound of the ticks that follow frame i fills the time until frame i + 1. The last frame
    // is stepped too, so the audio reaches the clip's end.
    for (uint32_t t = 0; t < ticks_per_frame; ++t) recorder->audio(clip.step());
  }
  // Asked once more, so that a stop during the last frame still drops the clip instead of
  // replacing an earlier one.
  if (stopped(request)) return std::string(interrupt::kText);
  // The end tick gives the last frame its full duration: 60 frames of 2 ticks end at tick 120,
  // which is 2 s.
  reelcap::Result<reelcap::Summary> summary =
      recorder->finish(uint64_t{frames} * ticks_per_frame);
  if (!summary) return summary.error().message();
  return std::nullopt;
}

// The frames go into the run's own folder, swapped in at `shown` once all are written;
// errors name the frame's file under `shown`.
Failure write_pngs(const Request& request, Clip& clip, const Gpu& gpu, uint32_t frames,
                   uint32_t ticks_per_frame, FrameFolder& folder,
                   const std::filesystem::path& shown) {
  for (uint32_t i = 0; i < frames; ++i) {
    if (stopped(request)) return std::string(interrupt::kText);
    render(clip, gpu);
    const std::string name = frame_file_name(i);
    if (std::optional<stillcap::Error> error =
            stillcap::save_png(gpu.device, gpu.queue, gpu.target, gpu.extent,
                               gpu::TextureFormat::Rgba8Unorm, folder.path() / name)) {
      // A write error carries the path inside the run's own folder, which the user never asked
      // for, so it is rebuilt with the final path. Other errors pass unchanged.
      if (const auto* write = std::get_if<stillcap::Error::Write>(&error->variant())) {
        return stillcap::Error(stillcap::Error::Write{(shown / name).string(), write->error})
            .message();
      }
      return error->message();
    }
    // The samples are dropped; render_clip makes no sound for PNG frames.
    for (uint32_t t = 0; t < ticks_per_frame; ++t) clip.step();
  }
  if (stopped(request)) return std::string(interrupt::kText);
  return folder.commit();
}

// "creating {folder}: {the system's text}" when the folder cannot be made.
Failure create_folder(const std::filesystem::path& folder) {
  // The error_code overload reports instead of throwing. A folder that exists already is no error.
  std::error_code error;
  std::filesystem::create_directories(folder, error);
  if (error) return "creating " + folder.string() + ": " + error.message();
  return std::nullopt;
}

// The audio front on an offline mix behind the clip's sound seam.
class OfflineEffects final : public Sound {
 public:
  explicit OfflineEffects(audio::Audio front) : front_(std::move(front)) {}
  void react(const app::AppEvent& event, const app::App& app) override { front_.react(event, app); }
  void update(const app::App& app, float dt) override { front_.update(app, dt); }
  void pull(std::span<float> samples) override {
    // The mix is asked for in stereo frames, half the number of floats: 735 for 1470. A shorter
    // mix is padded with silence and a longer one is cut, so the span is always filled.
    const std::vector<float> mixed = front_.pull_offline(samples.size() / 2);
    const std::size_t n = std::min(mixed.size(), samples.size());
    std::copy_n(mixed.begin(), n, samples.begin());
    std::fill(samples.begin() + static_cast<std::ptrdiff_t>(n), samples.end(), 0.0f);
  }

 private:
  audio::Audio front_;
};

}  // namespace

SoundFactory offline_effects() {
  return [](const app::App& app) -> std::unique_ptr<Sound> {
    return std::make_unique<OfflineEffects>(audio::Audio::offline_effects(app));
  };
}

std::variant<std::filesystem::path, std::string> render_clip(const Request& request,
                                                             const SoundFactory& sound) {
  if (Failure error = check(request)) return std::move(*error);
  // The name without "-pad" picks the scenario, while the output keeps the full one: "ride-pad"
  // stages "ride" and writes ride-pad.mp4 beside ride.mp4.
  const auto [name, pad] = shots::split_pad(request.scenario);
  const uint32_t frames = frame_count(request.seconds, request.fps);
  const uint32_t ticks_per_frame = kTickRate / request.fps;

  std::variant<app::App, std::string> model = clip_model(name);
  if (auto* error = std::get_if<std::string>(&model)) return std::move(*error);

  std::unique_ptr<Sound> speaker;
  // The factory must read the model here, before it is moved into the clip.
  if (!request.frames_png && !request.no_effects && sound) speaker = sound(std::get<app::App>(model));

  // The folders before the GPU, so that a path that cannot be written fails at once.
  const std::filesystem::path frames_folder = request.out_dir / request.scenario;
  if (Failure error = create_folder(request.out_dir)) return std::move(*error);
  std::optional<FrameFolder> run_folder;
  if (request.frames_png) {
    std::variant<FrameFolder, std::string> opened = FrameFolder::open(frames_folder);
    if (auto* error = std::get_if<std::string>(&opened)) return std::move(*error);
    run_folder.emplace(std::get<FrameFolder>(std::move(opened)));
    // A frame's name that a folder of the user's holds fails now, not after every frame.
    if (Failure error = run_folder->check_frame_names(frames)) return std::move(*error);
  }

  stillcap::Result<stillcap::Headless> headless = stillcap::Headless::blocking();
  if (!headless) return headless.error().message();
  const gpu::Device& device = headless->device;
  const gpu::Queue& queue = headless->queue;
  const stillcap::Extent extent{request.size.width, request.size.height};
  // The device has limits of its own, which matter for PNG sizes that no codec bound has narrowed.
  if (auto error = stillcap::check_size(device, extent)) return error->message();

  Clip clip(std::move(std::get<app::App>(model)), name, pad, std::move(speaker));
  std::optional<frame::Frame> frame = frame::Frame::create(
      device, queue, gpu::TextureFormat::Rgba8Unorm, request.size, clip.app(),
      game::frame_layers());
  if (!frame) return std::string("frame setup failed");
  // Comes before prepare and set_title, which reach the UI through the frame. The optional is not
  // reassigned afterwards, so the address holds.
  clip.attach(&*frame);
  clip.prepare(request.no_hud);
  clip.set_title(request.caption);
  // Skipped time runs through step as recorded time does, so script, autopilot and sound arrive at
  // the right state; the samples are discarded.
  for (uint32_t i = 0, n = skip_ticks(request.from); i < n; ++i) {
    // Asks once per 60 skipped ticks, starting with the first.
    if (i % kTickRate == 0 && stopped(request)) return std::string(interrupt::kText);
    clip.step();
  }

  const gpu::Texture target = shots::render_target(device, request.size);
  const Gpu gpu{device, queue, target, extent};

  if (request.frames_png) {
    if (Failure error = write_pngs(request, clip, gpu, frames, ticks_per_frame, *run_folder,
                                   frames_folder)) {
      return std::move(*error);
    }
    if (request.written) request.written(frames_folder);
    return frames_folder;
  }
  const std::filesystem::path path = request.out_dir / (request.scenario + ".mp4");
  if (Failure error = write_mp4(request, clip, gpu, frames, ticks_per_frame, path)) {
    return std::move(*error);
  }
  if (request.written) request.written(path);
  return path;
}

}  // namespace record::headless
