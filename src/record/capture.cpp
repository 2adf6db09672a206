/*
 * Runs screenshots and video clips from key press to saved file. Key presses only record a
 * request; after_frame(), which has the GPU objects, acts on it by starting, feeding or ending the
 * clip. Ending a clip hands its finishing work to a worker thread, which leaves the outcome in a
 * list guarded by a mutex. update() advances the tick that frames are stamped with, reports those
 * outcomes and joins ended workers, and mirror() then refreshes the recording and finishing
 * fields.
 */
#include "record/capture.h"

#include <chrono>
#include <cstdio>
#include <system_error>
#include <utility>
#include <variant>

#include "record/live.h"
#include "record/shots.h"
#include "shell/layers/audio.h"

namespace record {

namespace {

live::Outcome run_job(live::FinishJob& job) { return job.run(); }

// Clamps at the largest signed value, where a plain cast could turn a huge count negative.
int64_t signed_ticks(uint64_t ticks) {
  return ticks > static_cast<uint64_t>(INT64_MAX) ? INT64_MAX : static_cast<int64_t>(ticks);
}

}  // namespace

// A second press before after_frame() has acted cancels the start. A requested stop can't be
// cancelled: further presses leave it as it is.
VideoState toggled(VideoState state) {
  switch (state) {
    case VideoState::Idle: return VideoState::StartRequested;
    case VideoState::StartRequested: return VideoState::Idle;
    case VideoState::Recording:
    case VideoState::StopRequested: return VideoState::StopRequested;
  }
  return state;
}

// The label comes from the same binding table process_key() searches, so the hint names a key that
// works. If several bindings toggle, the last one is named.
layers::Report recording_started() {
  std::string keys;
  for (const keys::Binding& binding : keys::bindings()) {
    if (binding.toggle) keys = binding.keys_label();
  }
  return {layers::Report::Kind::RecordingStarted, "Recording started (" + keys + " stops it)"};
}

layers::Report recording_failed(std::string_view message) {
  return {layers::Report::Kind::RecordingFailed, "Recording failed: " + std::string(message)};
}

layers::Report rendering_video() {
  return {layers::Report::Kind::RenderingVideo, "Rendering video\u2026"};
}

layers::Report video_saved(const live::Saved& saved) {
  std::string text = "Saved to " + saved.path.string();
  if (saved.dropped > 0) text += " (" + std::to_string(saved.dropped) + " frames dropped)";
  return {layers::Report::Kind::VideoSaved, std::move(text)};
}

layers::Report video_failed(std::string_view message) {
  return {layers::Report::Kind::VideoFailed, "Video failed: " + std::string(message)};
}

Capture::Capture() : Capture(Settings{}) {}

Capture::Capture(Settings settings) : settings_(std::move(settings)) {}

Capture::~Capture() {
  if (live) {
    // The job is taken out before the recording is reset and runs on this thread, so destruction
    // waits until the open clip is finished.
    live::FinishJob job = live->finish_without_gpu();
    live.reset();
    const live::Outcome outcome = run_job(job);
    if (const auto* saved = std::get_if<live::Saved>(&outcome)) {
      std::fprintf(stderr, "Recording saved to %s\n", saved->path.string().c_str());
    } else {
      std::fprintf(stderr, "Recording failed: %s\n", std::get<std::string>(outcome).c_str());
    }
  }
  // Destroying a thread that is still joinable terminates the program. Joining first also means
  // that every worker has stored its outcome before the list is read below.
  for (Worker& worker : workers_) {
    if (worker.thread.joinable()) worker.thread.join();
  }
  // Clips that ended after the last tick: their failures would go unseen otherwise.
  const std::lock_guard lock(finished_->mutex);
  for (const live::Outcome& outcome : finished_->outcomes) {
    if (const auto* error = std::get_if<std::string>(&outcome)) {
      std::fprintf(stderr, "Recording failed: %s\n", error->c_str());
    }
  }
}

layers::KeyAnswer Capture::process_key(bindkit::key::Key key, bool pressed, bool repeat) {
  using bindkit::key::Key;
  // Each Control key has its own flag, so letting go of one while the other is held still counts
  // as Control. Both presses and releases are passed on as not handled.
  if (key == Key::ControlLeft) {
    left_ctrl = pressed;
    return layers::KeyAnswer::NotHandled;
  }
  if (key == Key::ControlRight) {
    right_ctrl = pressed;
    return layers::KeyAnswer::NotHandled;
  }
  if (!pressed) return layers::KeyAnswer::NotHandled;

  const bool ctrl = left_ctrl || right_ctrl;
  const keys::Binding* selected = nullptr;
  for (const keys::Binding& binding : keys::bindings()) {
    // A binding's plain key matches with or without Control, its ctrl_key only with it. The first
    // match in table order wins.
    if (binding.key == key || (ctrl && binding.ctrl_key == key)) {
      selected = &binding;
      break;
    }
  }
  if (!selected) return ctrl ? layers::KeyAnswer::Swallowed : layers::KeyAnswer::NotHandled;
  // Without this, holding the toggle key would flip the state at each auto-repeat.
  if (repeat) return layers::KeyAnswer::Swallowed;
  if (selected->toggle) {
    video = toggled(video);
    return layers::KeyAnswer::Toggled;
  }
  // Any binding that isn't a toggle means a screenshot; this only raises the flag, and no picture
  // is taken here.
  pending_screenshot = true;
  return layers::KeyAnswer::Screenshot;
}

void Capture::update() {
  ++tick;
  std::vector<live::Outcome> outcomes;
  {
    const std::lock_guard lock(finished_->mutex);
    // Swapping the list out keeps the lock short, so workers aren't held up while the reports are
    // made.
    outcomes.swap(finished_->outcomes);
  }
  for (const live::Outcome& outcome : outcomes) {
    if (const auto* saved = std::get_if<live::Saved>(&outcome)) {
      report(video_saved(*saved));
    } else {
      report(video_failed(std::get<std::string>(outcome)));
    }
  }
  // A worker may finish between the swap above and this check. It is then joined now, while its
  // outcome stays in the shared list for the next update().
  std::erase_if(workers_, [](Worker& worker) {
    if (!worker.done->load()) return false;
    worker.thread.join();  // already ended
    return true;
  });
  mirror();
}

void Capture::mirror() {
  if (live) {
    const uint64_t start = live->start_tick();
    // The subtraction is unsigned and would wrap if the start were ahead of the tick, so that case
    // gives 0. A start at 100 and a tick of 160 give 60 elapsed ticks.
    recording = Recording{tick > start ? signed_ticks(tick - start) : 0, signed_ticks(start)};
  } else {
    recording.reset();
  }
  finishing = workers_.size();
}

void Capture::start_recording(const gpu::Device& device, const gpu::Queue& queue,
                              const gpu::Texture& texture, gpu::TextureFormat format) {
  // Idle is set first so that each early return below leaves no request behind to be retried on
  // the next frame; only success moves on to Recording.
  video = VideoState::Idle;
  std::error_code error;
  // A folder that already exists is no error here.
  std::filesystem::create_directories(settings_.folder, error);
  if (error) {
    report(recording_failed("creating " + settings_.folder.string() + " failed: " + error.message()));
    return;
  }
  const uint64_t millis = settings_.millis ? settings_.millis() : shots::now_millis();
  const std::optional<std::filesystem::path> path =
      shots::free_capture_path(settings_.folder, millis, "mp4");
  if (!path) {
    report(recording_failed("no free file name"));
    return;
  }
  auto started = live::LiveRecording::start(device, queue, texture, format, *path, tick);
  if (auto* failure = std::get_if<std::string>(&started)) {
    report(recording_failed(*failure));
    return;
  }
  live.emplace(std::move(std::get<live::LiveRecording>(started)));
  video = VideoState::Recording;
  report(recording_started());
}

void Capture::stop_recording() {
  video = VideoState::Idle;
  if (!live) return;
  // Shared, because std::thread copies the lambda and the fallback below may still call the
  // original: both must refer to the same job.
  auto job = std::make_shared<live::FinishJob>(live->finish());
  live.reset();
  report(rendering_video());

  auto done = std::make_shared<std::atomic<bool>>(false);
  // Captures copies of the pointers and not this, so the worker doesn't touch the Capture object
  // itself.
  auto body = [job, done, finished = finished_]() {
    live::Outcome outcome = run_job(*job);
    {
      const std::lock_guard lock(finished->mutex);
      finished->outcomes.push_back(std::move(outcome));
    }
    // Set last, once the outcome is stored, so a worker seen as done has nothing left but to
    // return.
    done->store(true);
  };
  try {
    workers_.push_back({std::thread(body), done});
  } catch (const std::system_error&) {
    // This blocks the caller until the clip is finished. The outcome still goes through the shared
    // list, so the next update() reports it like any other.
    body();  // no thread to be had: finish here
  }
}

void Capture::after_frame(const gpu::Device& device, const gpu::Queue& queue,
                          const gpu::Texture& texture, gpu::TextureFormat format) {
  switch (video) {
    case VideoState::Idle: break;
    case VideoState::StartRequested: start_recording(device, queue, texture, format); break;
    case VideoState::Recording:
      if (!live) break;
      if (!live->fits(texture)) {
        report(recording_failed("the window was resized, the clip so far is kept"));
        // A resize ends the clip by the normal path, so what was recorded is still finished and
        // saved. A failed frame below drops the recording with no finishing job.
        stop_recording();
        break;
      }
      if (auto error = live->frame(texture, tick)) {
        live.reset();
        video = VideoState::Idle;
        report(recording_failed(*error));
      }
      break;
    case VideoState::StopRequested: stop_recording(); break;
  }
  // The clip or the worker list may have changed since update() last did this.
  mirror();
}

void Capture::record_audio(layers::Audio* audio) {
  if (!audio) return;
  std::optional<audio::MixCapture> mix = audio->capture();
  if (!mix) return;
  if (live) {
    // The mix capture follows the clip: it is started by the first call that finds a clip open and
    // stopped by the first that finds none.
    if (!mix->is_recording()) mix->start();
    const std::vector<float> samples = mix->take();
    if (!samples.empty()) live->audio(samples);
  } else if (mix->is_recording()) {
    mix->stop();
  }
}

// Both results come back as a report for the caller to show; the video state is not touched.
layers::Report Capture::screenshot(const gpu::Device& device, const gpu::Queue& queue,
                                   frame::Frame& frame, uint32_t width, uint32_t height,
                                   const app::App& app) {
  auto saved = shots::capture(device, queue, frame, {width, height}, app);
  if (auto* error = std::get_if<std::string>(&saved)) return screenshot_failed(*error);
  return screenshot_saved(std::get<std::filesystem::path>(saved).string());
}

std::optional<std::size_t> Capture::make_overlay(layers::Canvas& canvas) {
  overlay_ = overlay::Overlay::create(canvas);
  if (!overlay_) return std::nullopt;
  // There is only one overlay, so the index is a constant and draw_badge() ignores it.
  return 0;
}

void Capture::draw_badge(std::size_t, layers::Canvas& canvas, const gpu::Queue& queue,
                         const gpu::Texture& target, layers::BadgeState state, float seconds) {
  if (!overlay_) return;
  // Any state other than Recording is drawn as Finishing.
  const overlay::Badge badge{state == layers::BadgeState::Recording ? overlay::Badge::Kind::Recording
                                                                    : overlay::Badge::Kind::Finishing,
                             seconds};
  overlay_->draw(canvas, queue, target, badge);
}

}  // namespace record
