/*
 * Plays sources by converting them to stereo 48000 Hz and adding them to an inner mixer, whose mix
 * passes the capture tee, is converted to the device's format and is drawn out by the audio
 * callback. All of this state lives in one heap-allocated Backend. A null backend makes the system
 * silent: playing does nothing, and create_sink reports an error.
 */
#include "audio/system/sound_system.h"

#include <mutex>

namespace audio {
namespace {

constexpr std::uint32_t kFallbackRate = 48000;
constexpr std::uint32_t kPreferredFrames = 8192;

}  // namespace

struct SoundSystem::Backend {
  std::unique_ptr<system::OutputDevice> device;
  std::unique_ptr<output::MixerSource> device_mix;
  std::optional<output::Player> ambient;
  std::optional<output::MixerHandle> inner;
  std::optional<MixCapture> capture;
  system::StreamConfig config;
  std::mutex ambient_lock;

  // samples counts single floats, not frames. When the mix has nothing to give, 0 is written, so
  // no part of the buffer is left unset.
  static void pull(void* user, float* out, std::size_t samples) {
    output::MixerSource& mix = *static_cast<Backend*>(user)->device_mix;
    for (std::size_t i = 0; i < samples; ++i) {
      if (!mix.next(out[i])) out[i] = 0.0f;
    }
  }

  // The body runs before the members are destroyed, so the device closes while the mix its
  // callback reads still exists.
  ~Backend() {
    if (device) device->close();
  }

  static datafile::Result<std::unique_ptr<Backend>, SoundSystemError> make(std::unique_ptr<system::OutputDevice> d) {
    auto b = std::make_unique<Backend>();
    system::StreamConfig want;
    want.rate = d->default_rate().value_or(kFallbackRate);
    want.channels = 2;
    want.frames = kPreferredFrames;
    // The callback keeps this raw pointer, which stays valid when the unique_ptr moves because the
    // Backend itself stays put. If 8192 frames are refused, the second open passes 0 and names no
    // size.
    if (auto error = d->open(want, b->config, &Backend::pull, b.get())) {
      want.frames = 0;
      if (auto again = d->open(want, b->config, &Backend::pull, b.get())) return SoundSystemError{*again};
    }
    b->device = std::move(d);
    auto [handle, source] = output::mixer(b->config.channels, b->config.rate);
    b->device_mix = std::move(source);
    auto [inner, shared] = tee::tee(handle);
    b->inner = inner;
    b->capture.emplace(shared);
    b->ambient.emplace(inner);
    // Started last, because pull dereferences device_mix, which is null until it is set above.
    b->device->start();
    return b;
  }
};

SoundSystem::SoundSystem(std::unique_ptr<Backend> backend) : backend_(std::move(backend)) {}
SoundSystem::SoundSystem() {
  if (auto s = try_new()) *this = std::move(*s);
}
SoundSystem::~SoundSystem() = default;
SoundSystem::SoundSystem(SoundSystem&&) noexcept = default;
SoundSystem& SoundSystem::operator=(SoundSystem&&) noexcept = default;

SoundSystem SoundSystem::silent() { return SoundSystem(std::unique_ptr<Backend>()); }

datafile::Result<SoundSystem, SoundSystemError> SoundSystem::try_new() {
  system::SdlOpen sdl = system::open_sdl_device();
  if (!sdl.device) return SoundSystemError{sdl.error};
  return with_device(std::move(sdl.device));
}

datafile::Result<SoundSystem, SoundSystemError> SoundSystem::with_device(std::unique_ptr<system::OutputDevice> device) {
  auto backend = Backend::make(std::move(device));
  if (!backend) return std::move(backend).error();
  return SoundSystem(std::move(*backend));
}

void SoundSystem::play(output::SourcePtr source) {
  if (!backend_) return;
  backend_->inner->add(std::make_unique<output::Converter>(std::move(source), 2, 48000));
}

void SoundSystem::play_delayed(output::SourcePtr source, output::Duration delay) {
  if (!backend_) return;
  const std::uint32_t rate = source->sample_rate();
  // samples_in counts one channel, so 65 ms at 44100 Hz is 2866 samples for a mono source and 5732
  // for stereo. Rate and channels are read before the source is moved away.
  const std::uint64_t samples = output::samples_in(delay, rate) * std::max<std::uint16_t>(source->channels(), 1);
  play(std::make_unique<output::Delay>(std::move(source), samples, delay));
}

Result<output::Player> SoundSystem::create_sink() {
  if (!backend_) return PlayerError::of(PlayerError::Kind::CouldNotCreateSink, {});
  return output::Player(*backend_->inner);
}

void SoundSystem::stop_ambient() {
  if (backend_) backend_->ambient->stop();
}

void SoundSystem::set_ambient_volume(float volume) {
  if (!backend_) return;
  const std::lock_guard<std::mutex> guard(backend_->ambient_lock);
  backend_->ambient->set_volume(volume);
}

output::Duration SoundSystem::output_latency() const {
  if (!backend_ || backend_->config.rate == 0) return output::Duration::zero();
  return output::duration_of(backend_->config.frames, backend_->config.rate);
}

std::optional<MixCapture> SoundSystem::capture() const {
  if (!backend_) return std::nullopt;
  // The copy shares its queue with the backend's own, so a take through either empties both.
  return backend_->capture;
}

}  // namespace audio
