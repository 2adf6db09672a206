/*
 * Connects a pull function to an audio output. The SDL device passes each callback's buffer to
 * that function on SDL's thread, while the capture device calls it only when its owner pulls. A
 * stream is opened first, which stores the function and reports the granted configuration, and SDL
 * then needs a start before it pulls.
 */
#include "audio/system/device.h"

#include "common/sdllib.h"

namespace audio::system {
namespace {

class SdlDevice final : public OutputDevice {
 public:
  ~SdlDevice() override {
    // The device has to be closed before the subsystem it runs on is shut down.
    close();
    sdllib::sdl().SDL_QuitSubSystem(SDL_INIT_AUDIO);
  }

  std::optional<std::uint32_t> default_rate() override {
    SDL_AudioSpec info{};
    if (sdllib::sdl().SDL_GetDefaultAudioInfo(nullptr, &info, 0) != 0 || info.freq <= 0) return std::nullopt;
    return static_cast<std::uint32_t>(info.freq);
  }

  std::optional<std::string> open(const StreamConfig& want, StreamConfig& got, PullFn pull, void* user) override {
    pull_ = pull;
    user_ = user;
    SDL_AudioSpec w{};
    w.freq = static_cast<int>(want.rate);
    w.format = AUDIO_F32SYS;
    w.channels = static_cast<Uint8>(want.channels);
    // The field has 16 bits: a request of 70000 would wrap to 4464, so larger ones become 32768.
    w.samples = static_cast<Uint16>(want.frames > 0xFFFF ? 0x8000 : want.frames);
    w.callback = &SdlDevice::callback;
    w.userdata = this;
    SDL_AudioSpec have{};
    // Only rate and buffer size may differ from the request; SDL converts the rest, so the
    // callback can rely on floats.
    id_ = sdllib::sdl().SDL_OpenAudioDevice(nullptr, 0, &w, &have, SDL_AUDIO_ALLOW_FREQUENCY_CHANGE | SDL_AUDIO_ALLOW_SAMPLES_CHANGE);
    if (id_ == 0) return std::string(sdllib::sdl().SDL_GetError());
    got.rate = static_cast<std::uint32_t>(have.freq);
    got.channels = have.channels;
    got.frames = have.samples;
    return std::nullopt;
  }

  void start() override {
    if (id_ != 0) sdllib::sdl().SDL_PauseAudioDevice(id_, 0);
  }

  void close() override {
    if (id_ != 0) sdllib::sdl().SDL_CloseAudioDevice(id_);
    id_ = 0;
  }

 private:
  static void callback(void* user, Uint8* stream, int len) {
    auto* self = static_cast<SdlDevice*>(user);
    // SDL gives the length in bytes: 4096 bytes are 1024 samples, counted over all channels.
    self->pull_(self->user_, reinterpret_cast<float*>(stream), static_cast<std::size_t>(len) / sizeof(float));
  }

  SDL_AudioDeviceID id_ = 0;
  PullFn pull_ = nullptr;
  void* user_ = nullptr;
};

}  // namespace

SdlOpen open_sdl_device() {
  std::string why;
  if (!sdllib::load(&why)) return {nullptr, why};
  if (sdllib::sdl().SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) return {nullptr, sdllib::sdl().SDL_GetError()};
  return {std::make_unique<SdlDevice>(), {}};
}

std::optional<std::string> CaptureDevice::open(const StreamConfig& want, StreamConfig& got, PullFn pull, void* user) {
  ++opens_;
  // A refused request still counts as an open but leaves the previous configuration and function
  // in place.
  if (want.frames > options_.max_frames) return std::string("buffer size not supported");
  config_ = want;
  if (config_.frames == 0) config_.frames = options_.default_frames;
  got = config_;
  pull_ = pull;
  user_ = user;
  return std::nullopt;
}

void CaptureDevice::pull_into(float* out, std::size_t frames) {
  const std::size_t n = frames * config_.channels;
  // Without a function, as before open or after close, the buffer is filled with silence.
  if (!pull_) {
    for (std::size_t i = 0; i < n; ++i) out[i] = 0.0f;
    return;
  }
  pull_(user_, out, n);
}

std::vector<float> CaptureDevice::pull(std::size_t frames) {
  std::vector<float> out(frames * config_.channels);
  pull_into(out.data(), frames);
  return out;
}

}  // namespace audio::system
