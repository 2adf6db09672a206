#pragma once
// The front of one clip recording: the clip encoder runs on a thread of its own,
// "clip-encoder", fed through a bounded queue of 8 messages. Frames go over either waiting
// for room (no frame lost) or never waiting (a full queue drops and counts the frame).
// Audio is collected here and always travels in front of the next frame or the clip's end.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <thread>
#include <variant>
#include <vector>

#include "capture/clip_error.h"
#include "capture/clip_format.h"
#include "capture/encode.h"

namespace reelcap {

namespace record {

struct FrameMessage {
  std::vector<uint8_t> rgba;
  uint64_t tick = 0;
};
struct AudioMessage {
  std::vector<float> samples;  // interleaved stereo
};
struct FinishMessage {
  uint64_t ticks = 0;  // the clip's end tick
};
using Message = std::variant<FrameMessage, AudioMessage, FinishMessage>;

class Channel;

// The encoder thread's end of the queue. Dropping it closes the queue for the sender.
class Receiver {
 public:
  explicit Receiver(std::shared_ptr<Channel> channel);
  Receiver(Receiver&&) noexcept = default;
  Receiver& operator=(Receiver&&) noexcept = default;
  ~Receiver();
  // The next message, waiting for one; none once the sender closed the queue and every
  // message was taken.
  std::optional<Message> recv();
  // A frame's buffer the encoder is done with, for the sender to reuse.
  void give_back(std::vector<uint8_t> rgba);

 private:
  std::shared_ptr<Channel> channel_;
};

// The body of the encoder thread: feeds the encoder until a FinishMessage, whose result it
// returns; the first error ends it. A queue closed before the finish is Error::Worker.
Result<Summary> run(ClipEncoder encoder, Receiver& receiver);

// What the encoder thread runs in place of `run`; lets a caller drive the queue's far end.
using Worker = std::function<Result<Summary>(Receiver&)>;

}  // namespace record

class Recorder {
 public:
  // ClipEncoder::create (its error as it is), then the thread: Error::io "Start encoder
  // thread" when it cannot be started. The clip appears at `path` only once `finish`
  // succeeds; any failure, or a drop before it, leaves the path as it was.
  static Result<Recorder> start(const std::filesystem::path& path, const Format& format,
                                mux::Existing existing = mux::Existing::Refuse);
  // The same queue and thread running `worker` in place of the clip encoder.
  static Result<Recorder> start_worker(const Format& format, record::Worker worker);

  Recorder(Recorder&&) noexcept;
  Recorder& operator=(Recorder&&) noexcept;
  // Unfinished: closes the queue and waits for the encoder thread, discarding its result.
  ~Recorder();

  // Appends interleaved stereo samples to the pending audio.
  void audio(std::span<const float> samples);
  // Hands one frame over, waiting for room in the queue.
  std::optional<Error> frame_blocking(uint64_t tick, std::vector<uint8_t> rgba);
  // Hands one frame over without waiting; a full queue drops it and counts it in `dropped`.
  std::optional<Error> frame(uint64_t tick, std::vector<uint8_t> rgba);
  // A frame buffer given back by the encoder thread (or of a dropped frame), with its old
  // size and contents; empty when there is none. Saves a fresh allocation per frame.
  std::vector<uint8_t> spare_frame();
  // Ends the clip at `ticks` and returns the encoder's summary. The recorder is finished
  // afterwards: every later call is "Recorder already finished".
  Result<Summary> finish(uint64_t ticks);

  const Format& format() const { return format_; }

  uint64_t dropped = 0;  // frames `frame` dropped because the queue was full

 private:
  struct Thread;

  Recorder() = default;
  Error worker_error();
  void close();

  std::shared_ptr<record::Channel> sender_;  // none once finished or failed
  std::vector<float> pending_audio_;
  std::unique_ptr<Thread> thread_;  // none once joined
  Format format_{};
};

}  // namespace reelcap
