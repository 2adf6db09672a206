#pragma once
// The running game's capture: the capture hot keys, Ctrl+R videos of the window started
// and stopped after presented frames, the output mix into the clip, stopped clips
// finished on threads of their own and their outcomes as notices. Dropping it finishes a
// recording that still runs and waits for every finishing thread.

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "capture/live.h"
#include "record/live_recording.h"
#include "record/overlay.h"

namespace record {

enum class VideoState : uint8_t { Idle, StartRequested, Recording, StopRequested };

// The record key's effect on the video state.
VideoState toggled(VideoState state);

layers::Report recording_started();                     // "Recording started (Ctrl+R stops it)"
layers::Report recording_failed(std::string_view message);  // "Recording failed: {}"
layers::Report rendering_video();                       // "Rendering video…"
layers::Report video_saved(const live::Saved& saved);   // "Saved to {}[ ({} frames dropped)]"
layers::Report video_failed(std::string_view message);  // "Video failed: {}"

class Capture final : public layers::Capture {
 public:
  // Where videos go and how the clock reads; the game's are "videos" and the wall clock.
  struct Settings {
    std::filesystem::path folder = "videos";
    std::function<uint64_t()> millis{};  // empty: the wall clock
  };

  Capture();
  explicit Capture(Settings settings);
  ~Capture() override;
  Capture(const Capture&) = delete;
  Capture& operator=(const Capture&) = delete;

  layers::KeyAnswer process_key(bindkit::key::Key key, bool pressed, bool repeat) override;
  void update() override;
  void after_frame(const gpu::Device& device, const gpu::Queue& queue,
                   const gpu::Texture& texture, gpu::TextureFormat format) override;
  void record_audio(layers::Audio* audio) override;
  layers::Report screenshot(const gpu::Device& device, const gpu::Queue& queue,
                            frame::Frame& frame, uint32_t width, uint32_t height,
                            const app::App& app) override;
  std::optional<std::size_t> make_overlay(layers::Canvas& canvas) override;
  void draw_badge(std::size_t font, layers::Canvas& canvas, const gpu::Queue& queue,
                  const gpu::Texture& target, layers::BadgeState state, float seconds) override;

  // Ends the current recording into a finishing thread.
  void stop_recording();

  VideoState video = VideoState::Idle;
  uint64_t tick = 0;  // game ticks counted by update: the recordings' clock
  std::optional<live::LiveRecording> live{};

 private:
  struct Finished {
    std::mutex mutex;
    std::vector<live::Outcome> outcomes;  // in the order the jobs ended
  };
  struct Worker {
    std::thread thread;
    std::shared_ptr<std::atomic<bool>> done;
  };

  void start_recording(const gpu::Device& device, const gpu::Queue& queue,
                       const gpu::Texture& texture, gpu::TextureFormat format);
  void mirror();  // the seam's recording and finishing fields

  Settings settings_;
  std::shared_ptr<Finished> finished_ = std::make_shared<Finished>();
  std::vector<Worker> workers_;
  std::optional<overlay::Overlay> overlay_;
};

}  // namespace record
