#pragma once
// Output devices: the SDL audio device, and a capture device whose buffers a caller
// pulls by hand (for headless checks).

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace audio::system {

struct StreamConfig {
  std::uint32_t rate = 48000;
  std::uint16_t channels = 2;
  std::uint32_t frames = 8192;  // 0: the driver's default size
};

// Fills `samples` interleaved f32 values; called on the device's thread.
using PullFn = void (*)(void* user, float* out, std::size_t samples);

class OutputDevice {
 public:
  virtual ~OutputDevice() = default;
  // The device's own sample rate, when it can tell.
  virtual std::optional<std::uint32_t> default_rate() = 0;
  // Opens a stream; the granted configuration, or the error text.
  virtual std::optional<std::string> open(const StreamConfig& want, StreamConfig& got, PullFn pull, void* user) = 0;
  // Starts pulling.
  virtual void start() = 0;
  // Stops pulling; no call of the pull function runs after it returns.
  virtual void close() = 0;
};

// SDL's default output device; the audio subsystem is initialised here.
struct SdlOpen {
  std::unique_ptr<OutputDevice> device;
  std::string error;
};
SdlOpen open_sdl_device();

// A device that sounds nothing and is pulled by `pull`.
class CaptureDevice final : public OutputDevice {
 public:
  struct Options {
    std::optional<std::uint32_t> rate = 48000;
    std::uint32_t max_frames = 8192;  // a bigger request is refused
    std::uint32_t default_frames = 1024;
  };
  CaptureDevice() = default;
  explicit CaptureDevice(Options options) : options_(options) {}

  std::optional<std::uint32_t> default_rate() override { return options_.rate; }
  std::optional<std::string> open(const StreamConfig& want, StreamConfig& got, PullFn pull, void* user) override;
  void start() override {}
  void close() override { pull_ = nullptr; }

  // Runs the device callback over `frames` frames into `out`.
  void pull_into(float* out, std::size_t frames);
  std::vector<float> pull(std::size_t frames);
  const StreamConfig& config() const { return config_; }
  int opens() const { return opens_; }

 private:
  Options options_;
  StreamConfig config_;
  PullFn pull_ = nullptr;
  void* user_ = nullptr;
  int opens_ = 0;
};

}  // namespace audio::system
