#pragma once
// The live output: the default device with an inner mixer (2 channels, 48000 Hz) and a
// capture tee in front of it. Without a device the system drops whatever it is given.

#include <memory>
#include <optional>
#include <string>

#include "audio/output/mixer.h"
#include "audio/output/source.h"
#include "audio/system/device.h"
#include "audio/system/tee.h"
#include "audio/track/player/error.h"

namespace audio {

struct SoundSystemError {
  std::string error;
  std::string message() const { return "audio device initialization failed: " + error; }
};

class SoundSystem {
 public:
  // A system on the default device, or silent when it cannot be opened.
  SoundSystem();
  ~SoundSystem();
  SoundSystem(SoundSystem&&) noexcept;
  SoundSystem& operator=(SoundSystem&&) noexcept;

  static datafile::Result<SoundSystem, SoundSystemError> try_new();
  static datafile::Result<SoundSystem, SoundSystemError> with_device(std::unique_ptr<system::OutputDevice> device);
  static SoundSystem silent();

  bool has_device() const { return backend_ != nullptr; }
  void play(output::SourcePtr source);
  void play_delayed(output::SourcePtr source, output::Duration delay);
  Result<output::Player> create_sink();
  void stop_ambient();
  void set_ambient_volume(float volume);
  output::Duration output_latency() const;
  std::optional<MixCapture> capture() const;

  struct Backend;

 private:
  explicit SoundSystem(std::unique_ptr<Backend> backend);
  std::unique_ptr<Backend> backend_;
};

}  // namespace audio
