#pragma once
// A video of the game window while the game keeps running: after each presented frame the
// window texture is copied into one of four read-back buffers without waiting; finished
// copies leave in tick order, become RGBA and go to the clip recorder, whose encoder
// thread writes the MP4. Stopping gives a finishing job that owns what is left to do.

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "capture/clip_format.h"
#include "capture/recorder.h"
#include "gpu/gpu.h"

namespace record::live {

using Size = std::pair<uint32_t, uint32_t>;  // width, height

// Each side with its lowest bit cleared.
Size video_size(Size size);

// Bytes per row in a read-back buffer: width x 4 rounded up to 256.
uint64_t stride(uint32_t width);

// The first `height` rows of `stride` bytes, each cut to width x 4 bytes, as red, green,
// blue, 255 (the bytes taken as blue, green, red with `bgra`). Written into `out`, whose
// old contents are overwritten (a buffer of the right size is reused as it is).
std::vector<uint8_t> to_rgba(std::span<const std::byte> bytes, uint64_t stride, uint32_t width,
                             uint32_t height, bool bgra, std::vector<uint8_t> out = {});

// What the ring needs of the GPU, one buffer per slot.
class ReadbackGpu {
 public:
  using Done = std::function<void(bool success)>;
  virtual ~ReadbackGpu() = default;
  // Copies the texture's top-left recording size into the slot's buffer, submits it and
  // asks to map the whole buffer; `done` runs inside a later poll.
  virtual void copy_and_map(std::size_t slot, const gpu::Texture& texture, Done done) = 0;
  // Runs finished mappings' callbacks; with `wait`, after all submitted work is done.
  virtual void poll(bool wait) = 0;
  virtual std::span<const std::byte> mapped(std::size_t slot) = 0;
  virtual void unmap(std::size_t slot) = 0;
};

// The real GPU: buffers "record readback" of stride x height, copies in encoders
// "record copy".
std::unique_ptr<ReadbackGpu> device_readback(const gpu::Device& device, const gpu::Queue& queue,
                                             Size size);

struct Frame {
  uint64_t tick = 0;  // elapsed since the recording started
  std::vector<uint8_t> rgba;
};

class Readback {
 public:
  static constexpr std::size_t kSlots = 4;
  enum class SlotState : uint8_t { Free, Pending, Ready };
  struct Slot {
    SlotState state = SlotState::Free;
    uint64_t tick = 0;  // of Pending and Ready
  };

  Readback(std::unique_ptr<ReadbackGpu> gpu, Size size, bool bgra);
  Readback(Readback&&) noexcept = default;
  Readback& operator=(Readback&&) noexcept = default;

  // Where collected frames find a used buffer to fill (empty: a new one).
  using Spares = std::function<std::vector<uint8_t>()>;
  void set_spares(Spares spares) { spares_ = std::move(spares); }

  // Into the first free slot; false when none is free.
  bool capture(const gpu::Texture& texture, uint64_t elapsed);
  // The frames that may leave now, oldest first: ready ones older than every pending one.
  std::vector<Frame> collect(bool wait);

  const std::array<Slot, kSlots>& slots() const { return slots_; }
  Size size() const { return size_; }

 private:
  struct Mailbox {
    std::mutex mutex;
    std::vector<std::pair<std::size_t, bool>> completions;
  };

  std::unique_ptr<ReadbackGpu> gpu_;
  std::shared_ptr<Mailbox> mailbox_;
  Spares spares_;
  std::array<Slot, kSlots> slots_{};
  Size size_{};
  bool bgra_ = false;
};

struct Saved {
  std::filesystem::path path;
  uint64_t dropped = 0;  // frames the clip should hold but does not
};
using Outcome = std::variant<Saved, std::string>;

// The rest of a stopped recording; run once, on any thread.
class FinishJob {
 public:
  FinishJob(reelcap::Recorder recorder, std::vector<Frame> frames, std::filesystem::path path,
            uint64_t last_tick);
  FinishJob(FinishJob&&) noexcept;
  FinishJob& operator=(FinishJob&&) noexcept;
  ~FinishJob();

  // Frames in (waiting for room), the clip ended at last tick + 1. A clip that fails,
  // one without any frame among them, never appears at its path.
  Outcome run();

  const std::filesystem::path& path() const { return path_; }

 private:
  std::unique_ptr<reelcap::Recorder> recorder_;
  std::vector<Frame> frames_;
  std::filesystem::path path_;
  uint64_t last_tick_ = 0;
};

// The live clip format: the even window size, 60 ticks, 48000 Hz, 12 Mbit/s video,
// 192 kbit/s audio, 30 frames a second.
reelcap::Result<reelcap::Format> live_format(Size window);

class LiveRecording {
 public:
  // The window texture's checks (copy source, an 8-bit RGBA or BGRA format, at least
  // 2 x 2), then the clip file and its encoder thread.
  static std::variant<LiveRecording, std::string> start(const gpu::Device& device,
                                                        const gpu::Queue& queue,
                                                        const gpu::Texture& texture,
                                                        gpu::TextureFormat format,
                                                        const std::filesystem::path& path,
                                                        uint64_t tick);
  // Around a recorder and a ring that are already made.
  LiveRecording(Readback readback, reelcap::Recorder recorder, std::filesystem::path path,
                uint64_t start_tick);

  // At least 2 x 2 and the same even size as the recording.
  bool fits(const gpu::Texture& texture) const;
  bool fits(Size size) const;
  // Finished read-backs to the recorder, then a copy when a frame is due. Waits for nothing.
  std::optional<std::string> frame(const gpu::Texture& texture, uint64_t tick);
  // Interleaved stereo samples of the output mix. The clip takes only the sound of the
  // ticks it has seen, so that both tracks end together: the rest waits (up to one
  // second of it) for later ticks and is dropped at the stop.
  void audio(std::span<const float> samples);

  // Outstanding read-backs collected (waiting for the GPU), then finish_with.
  FinishJob finish();
  // The ring released; the recorder, the frames, the path and the last tick packed.
  FinishJob finish_with(std::vector<Frame> frames);
  // Frames still in the ring are lost.
  FinishJob finish_without_gpu();

  const std::filesystem::path& path() const { return path_; }
  uint64_t start_tick() const { return start_tick_; }
  uint64_t last_tick() const { return last_tick_; }
  const Readback& readback() const { return *readback_; }
  const reelcap::Recorder& recorder() const { return *recorder_; }

 private:
  std::optional<Readback> readback_;
  std::unique_ptr<reelcap::Recorder> recorder_;
  std::filesystem::path path_;
  reelcap::FramePacer pacer_{};
  uint64_t start_tick_ = 0;
  uint64_t last_tick_ = 0;
  std::vector<float> held_audio_;  // sound ahead of the ticks seen so far
  uint64_t audio_given_ = 0;       // samples handed to the recorder

  // Hands over the held sound up to the end of the last tick seen.
  void release_audio();
};

}  // namespace record::live
