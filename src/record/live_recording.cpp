/*
 * Turns window textures into video frames without stalling the game loop. A ring of slots copies
 * each due texture into a mappable buffer; a later call collects the finished copies, converts
 * them to opaque RGBA and passes them to the recorder in tick order. Ticks are counted from the
 * start of the recording, and the latest one decides how much sound is released and where the clip
 * ends. Finishing takes the recording apart: the ring goes first, then the recorder and the frames
 * left over move into a job that does the blocking work.
 */
#include "record/live_recording.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <system_error>

namespace record::live {

namespace {

// One buffer per ring slot, each holding a whole frame with padded rows: at 1600x900 that is 6400
// * 900 = 5,760,000 bytes.
class DeviceReadback final : public ReadbackGpu {
 public:
  DeviceReadback(const gpu::Device& device, const gpu::Queue& queue, Size size)
      : device_(device), queue_(queue), size_(size) {
    for (gpu::Buffer& buffer : buffers_) {
      buffer = device.create_buffer({
          .label = "record readback",
          .size = stride(size.first) * size.second,
          .usage = gpu::BufferUsage::MapRead | gpu::BufferUsage::CopyDst,
          .mapped_at_creation = false,
      });
    }
  }

  // The slot's buffer must be unmapped on entry, since the GPU cannot copy into a mapped one.
  // Mapping is requested after the submit, so `done` reports success only once the copied pixels
  // can be read.
  void copy_and_map(std::size_t slot, const gpu::Texture& texture, Done done) override {
    const gpu::Buffer& buffer = buffers_[slot];
    const gpu::CommandEncoder encoder = device_.create_command_encoder({.label = "record copy"});
    encoder.copy_texture_to_buffer(
        {.texture = texture, .mip_level = 0, .origin = {0, 0, 0}, .aspect = gpu::TextureAspect::All},
        {.buffer = buffer,
         .layout = {.offset = 0,
                    .bytes_per_row = static_cast<uint32_t>(stride(size_.first)),
                    .rows_per_image = size_.second}},
        {size_.first, size_.second, 1});
    queue_.submit(encoder.finish());
    buffer.map_async(gpu::MapMode::Read, 0, std::nullopt,
                     [done = std::move(done)](std::optional<gpu::Error> error) { done(!error); });
  }

  void poll(bool wait) override { (void)device_.poll(wait); }
  std::span<const std::byte> mapped(std::size_t slot) override {
    return buffers_[slot].mapped_range();
  }
  void unmap(std::size_t slot) override { buffers_[slot].unmap(); }

 private:
  gpu::Device device_;
  gpu::Queue queue_;
  Size size_;
  std::array<gpu::Buffer, Readback::kSlots> buffers_{};
};

// The sRGB variant has the same byte order, and the copy moves raw bytes, so both are handled
// alike.
bool bgra_format(gpu::TextureFormat format) {
  return format == gpu::TextureFormat::Bgra8Unorm || format == gpu::TextureFormat::Bgra8UnormSrgb;
}

bool rgba_format(gpu::TextureFormat format) {
  return format == gpu::TextureFormat::Rgba8Unorm || format == gpu::TextureFormat::Rgba8UnormSrgb;
}

}  // namespace

// Clears the lowest bit of each side, rounding down to even: 1601x901 becomes 1600x900.
Size video_size(Size size) { return {size.first & ~1u, size.second & ~1u}; }

// Texture copies need rows that are a multiple of 256 bytes, so this rounds up: 1366 pixels are
// 5464 bytes and take 5632. The product is 64-bit, so no width overflows it.
uint64_t stride(uint32_t width) { return (uint64_t{width} * 4 + 255) / 256 * 256; }

namespace {

// One row of pixels to red, green, blue, 255, a 32-bit word at a time so that the loop
// vectorises.
void opaque_row(const std::byte* from, uint8_t* to, uint32_t width, bool bgra) {
  // The masks below assume that a pixel's first byte is the word's lowest; other byte orders take
  // the bytewise branch.
  if constexpr (std::endian::native == std::endian::little) {
    if (bgra) {
      for (uint32_t x = 0; x < width; ++x) {
        uint32_t v;
        std::memcpy(&v, from + std::size_t{x} * 4, 4);
        // Swaps the first and third bytes and sets alpha: bytes 10 20 30 40 load as 0x40302010 and
        // become 0xff102030, stored as 30 20 10 ff.
        v = (v & 0x0000ff00u) | ((v >> 16) & 0xffu) | ((v & 0xffu) << 16) | 0xff000000u;
        std::memcpy(to + std::size_t{x} * 4, &v, 4);
      }
    } else {
      for (uint32_t x = 0; x < width; ++x) {
        uint32_t v;
        std::memcpy(&v, from + std::size_t{x} * 4, 4);
        v |= 0xff000000u;
        std::memcpy(to + std::size_t{x} * 4, &v, 4);
      }
    }
  } else {
    const std::size_t r = bgra ? 2 : 0, b = bgra ? 0 : 2;
    const auto* in = reinterpret_cast<const uint8_t*>(from);
    for (uint32_t x = 0; x < width; ++x, in += 4, to += 4) {
      to[0] = in[r];
      to[1] = in[1];
      to[2] = in[b];
      to[3] = 255;
    }
  }
}

}  // namespace

// Drops the row padding while converting. `out` is taken by value so that a spare buffer's storage
// can be reused; its old contents are overwritten in full.
std::vector<uint8_t> to_rgba(std::span<const std::byte> bytes, uint64_t stride, uint32_t width,
                             uint32_t height, bool bgra, std::vector<uint8_t> out) {
  const std::size_t row = std::size_t{width} * 4;
  out.resize(row * height);
  // A row counts only if its whole stride is present, so two and a half strides give two rows. A
  // zero stride gives none instead of dividing by zero.
  const std::size_t rows = std::min<std::size_t>(height, stride ? bytes.size() / stride : 0);
  for (std::size_t y = 0; y < rows; ++y) {
    opaque_row(bytes.data() + y * stride, out.data() + y * row, width, bgra);
  }
  // Rows the bytes do not hold are zero.
  std::fill(out.begin() + static_cast<std::ptrdiff_t>(rows * row), out.end(), uint8_t{0});
  return out;
}

std::unique_ptr<ReadbackGpu> device_readback(const gpu::Device& device, const gpu::Queue& queue,
                                             Size size) {
  return std::make_unique<DeviceReadback>(device, queue, size);
}

// ---- The ring ----------------------------------------------------------------------------

Readback::Readback(std::unique_ptr<ReadbackGpu> gpu, Size size, bool bgra)
    : gpu_(std::move(gpu)), mailbox_(std::make_shared<Mailbox>()), size_(size), bgra_(bgra) {}

// Returns false without touching the GPU when every slot is in use; the caller then decides
// whether to try again.
bool Readback::capture(const gpu::Texture& texture, uint64_t elapsed) {
  const auto free = std::find_if(slots_.begin(), slots_.end(),
                                 [](const Slot& slot) { return slot.state == SlotState::Free; });
  if (free == slots_.end()) return false;
  const auto index = static_cast<std::size_t>(free - slots_.begin());
  *free = {SlotState::Pending, elapsed};
  // The callback may run after the ring is gone, so it holds the mailbox weakly and does nothing
  // if the lock fails. It only posts the result; slot states change in `collect`.
  gpu_->copy_and_map(index, texture,
                     [box = std::weak_ptr<Mailbox>(mailbox_), index](bool success) {
                       if (auto mailbox = box.lock()) {
                         const std::lock_guard lock(mailbox->mutex);
                         mailbox->completions.emplace_back(index, success);
                       }
                     });
  return true;
}

std::vector<Frame> Readback::collect(bool wait) {
  const bool pending = std::any_of(slots_.begin(), slots_.end(), [](const Slot& slot) {
    return slot.state == SlotState::Pending;
  });
  // Runs before the mutex is taken, because map callbacks may fire inside the poll and lock it
  // themselves. Waiting is skipped when no copy is pending.
  gpu_->poll(wait && pending);

  std::vector<std::pair<std::size_t, bool>> completions;
  {
    const std::lock_guard lock(mailbox_->mutex);
    completions.swap(mailbox_->completions);
  }
  for (const auto& [index, success] : completions) {
    if (index >= slots_.size() || slots_[index].state != SlotState::Pending) continue;
    // A failed map frees the slot at once, and that frame is lost.
    slots_[index].state = success ? SlotState::Ready : SlotState::Free;
  }

  // A finished frame is held back while an older copy is pending, which keeps the output in tick
  // order across calls. With ticks 10 ready, 12 pending and 14 ready, only 10 leaves now.
  std::optional<uint64_t> oldest_pending;
  for (const Slot& slot : slots_) {
    if (slot.state == SlotState::Pending) {
      oldest_pending = std::min(oldest_pending.value_or(slot.tick), slot.tick);
    }
  }
  std::vector<std::size_t> leaving;
  for (std::size_t i = 0; i < slots_.size(); ++i) {
    if (slots_[i].state == SlotState::Ready && (!oldest_pending || slots_[i].tick < *oldest_pending)) {
      leaving.push_back(i);
    }
  }
  std::sort(leaving.begin(), leaving.end(),
            [&](std::size_t a, std::size_t b) { return slots_[a].tick < slots_[b].tick; });

  std::vector<Frame> frames;
  frames.reserve(leaving.size());
  for (std::size_t i : leaving) {
    // The conversion copies the pixels out of the mapped range, so it must come before the unmap,
    // and the unmap before the slot is captured into again.
    frames.push_back({slots_[i].tick, to_rgba(gpu_->mapped(i), stride(size_.first), size_.first,
                                              size_.second, bgra_,
                                              spares_ ? spares_() : std::vector<uint8_t>{})});
    gpu_->unmap(i);
    slots_[i] = {};
  }
  return frames;
}

// ---- Finishing ---------------------------------------------------------------------------

FinishJob::FinishJob(reelcap::Recorder recorder, std::vector<Frame> frames,
                     std::filesystem::path path, uint64_t last_tick)
    : recorder_(std::make_unique<reelcap::Recorder>(std::move(recorder))),
      frames_(std::move(frames)),
      path_(std::move(path)),
      last_tick_(last_tick) {}

FinishJob::FinishJob(FinishJob&&) noexcept = default;
FinishJob& FinishJob::operator=(FinishJob&&) noexcept = default;
FinishJob::~FinishJob() = default;

// Works once: the recorder moves into a local, so a second call returns the error text. Leaving
// early on a failed frame destroys the recorder without finishing the clip.
Outcome FinishJob::run() {
  if (!recorder_) return std::string("Recorder already finished");
  std::unique_ptr<reelcap::Recorder> recorder = std::move(recorder_);
  for (Frame& frame : frames_) {
    if (auto error = recorder->frame_blocking(frame.tick, std::move(frame.rgba))) {
      return error->message();
    }
  }
  frames_.clear();
  // The end is exclusive: a last tick of 59 ends the clip at 60, one second at 60 ticks a second.
  reelcap::Result<reelcap::Summary> summary = recorder->finish(last_tick_ + 1);
  recorder.reset();
  // A failed clip never reached its path: there is nothing to remove.
  if (!summary) return summary.error().message();
  const uint64_t expected = summary->expected_frames, written = summary->frames;
  // Counts the frames the clip lacks, 30 expected and 28 written giving 2. The comparison keeps
  // the unsigned subtraction from wrapping.
  return Saved{path_, expected > written ? expected - written : 0};
}

// ---- The recording -----------------------------------------------------------------------

reelcap::Result<reelcap::Format> live_format(Size window) {
  const Size size = video_size(window);
  const reelcap::Format base{.width = size.first,
                             .height = size.second,
                             .tick_rate = 60,
                             .ticks_per_frame = 1,
                             .audio_rate = 48000,
                             .video_bitrate = 12'000'000,
                             .audio_bitrate = 192'000};
  return base.with_fps(30);
}

// All checks on the texture come before the recorder starts, so a refused window never opens a
// clip. On failure the result is the message.
std::variant<LiveRecording, std::string> LiveRecording::start(const gpu::Device& device,
                                                              const gpu::Queue& queue,
                                                              const gpu::Texture& texture,
                                                              gpu::TextureFormat format,
                                                              const std::filesystem::path& path,
                                                              uint64_t tick) {
  if ((texture.usage() & gpu::TextureUsage::CopySrc) == gpu::TextureUsage::None) {
    return std::string("this GPU cannot read the window back");
  }
  if (!rgba_format(format) && !bgra_format(format)) {
    return "unsupported window format " + std::string(gpu::format_name(format));
  }
  if (texture.width() < 2 || texture.height() < 2) return std::string("the window is too small");
  reelcap::Result<reelcap::Format> clip = live_format({texture.width(), texture.height()});
  if (!clip) return clip.error().message();
  reelcap::Result<reelcap::Recorder> recorder = reelcap::Recorder::start(path, *clip);
  if (!recorder) return recorder.error().message();
  // Taken from the clip's format rather than the texture, so the ring's frames have the size the
  // recorder was started with.
  const Size size{clip->width, clip->height};
  return LiveRecording(Readback(device_readback(device, queue, size), size, bgra_format(format)),
                       std::move(recorder).value(), path, tick);
}

LiveRecording::LiveRecording(Readback readback, reelcap::Recorder recorder,
                             std::filesystem::path path, uint64_t start_tick)
    : readback_(std::move(readback)),
      recorder_(std::make_unique<reelcap::Recorder>(std::move(recorder))),
      path_(std::move(path)),
      start_tick_(start_tick) {
  pacer_.ticks_per_frame = std::max<uint64_t>(recorder_->format().ticks_per_frame, 1);
  // The recorder stays put behind its pointer; the ring goes before it (finish_with).
  readback_->set_spares([recorder = recorder_.get()] { return recorder->spare_frame(); });
}

// Compares rounded sizes, so a 1600x900 recording goes on when the window becomes 1601x901; the
// copy starts at the top-left corner and leaves out the extra column and row.
bool LiveRecording::fits(Size size) const {
  return size.first >= 2 && size.second >= 2 && video_size(size) == readback_->size();
}

bool LiveRecording::fits(const gpu::Texture& texture) const {
  return fits(Size{texture.width(), texture.height()});
}

// Collecting comes first, so the slots it frees can take this frame's copy. The frames given to
// the recorder are therefore from earlier calls. A returned text means the recorder refused one.
std::optional<std::string> LiveRecording::frame(const gpu::Texture& texture, uint64_t tick) {
  for (Frame& frame : readback_->collect(false)) {
    if (auto error = recorder_->frame(frame.tick, std::move(frame.rgba))) return error->message();
  }
  const uint64_t elapsed = tick > start_tick_ ? tick - start_tick_ : 0;
  // The pacer advances only if a slot was free; with a full ring the frame stays due and the next
  // call tries again.
  if (pacer_.due(elapsed) && readback_->capture(texture, elapsed)) pacer_.advance(elapsed);
  last_tick_ = std::max(last_tick_, elapsed);
  release_audio();
  return std::nullopt;
}

// Samples wait here until the video reaches them, at most one second: 96,000 floats for stereo at
// 48 kHz. With 95,000 held, an incoming 2,000 keeps its first 1,000 and drops the rest.
void LiveRecording::audio(std::span<const float> samples) {
  const reelcap::Format& format = recorder_->format();
  const std::size_t room_for = std::size_t{format.audio_rate} * 2;  // one second
  const std::size_t room = room_for > held_audio_.size() ? room_for - held_audio_.size() : 0;
  const std::size_t taken = std::min(room, samples.size());
  held_audio_.insert(held_audio_.end(), samples.begin(),
                     samples.begin() + static_cast<std::ptrdiff_t>(taken));
  release_audio();
}

// Gives the recorder only the sound up to the latest tick. At 48 kHz and 60 ticks a second, tick 0
// covers 800 stereo frames or 1600 floats; tick 2 covers 4800, so 3200 more may go.
void LiveRecording::release_audio() {
  const reelcap::Format& format = recorder_->format();
  // The clip ends at last tick + 1 (FinishJob::run); whole stereo frames only.
  const uint64_t frames =
      (last_tick_ + 1) * uint64_t{format.audio_rate} / std::max<uint32_t>(format.tick_rate, 1);
  const uint64_t covered = 2 * frames;
  if (covered <= audio_given_ || held_audio_.empty()) return;
  // An odd sample at the end stays held until its partner arrives, so left and right never swap.
  const auto n = static_cast<std::size_t>(
      std::min<uint64_t>(covered - audio_given_, held_audio_.size() & ~std::size_t{1}));
  recorder_->audio(std::span<const float>(held_audio_.data(), n));
  held_audio_.erase(held_audio_.begin(), held_audio_.begin() + static_cast<std::ptrdiff_t>(n));
  audio_given_ += n;
}

// Waits for the copies still pending and leaves their frames to the job, whose `run` feeds them to
// the recorder.
FinishJob LiveRecording::finish() {
  std::vector<Frame> frames = readback_->collect(true);
  return finish_with(std::move(frames));
}

// The ring's spares callback points into the recorder, so the ring is destroyed before the
// recorder moves out. Afterwards both pointers are empty, and `frame`, `audio` and the finish
// calls must not be used again.
FinishJob LiveRecording::finish_with(std::vector<Frame> frames) {
  readback_.reset();
  // Sound past the clip's last tick is cut.
  release_audio();
  held_audio_.clear();
  FinishJob job(std::move(*recorder_), std::move(frames), path_, last_tick_);
  recorder_.reset();
  return job;
}

// Skips the final collect, so frames still in the ring are dropped, while the clip keeps its last
// tick.
FinishJob LiveRecording::finish_without_gpu() { return finish_with({}); }

}  // namespace record::live
