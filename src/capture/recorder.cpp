/*
 * Carries frames and audio from a calling thread to an encoder thread through one mutex-guarded
 * queue, and brings the encoder's result back when that thread is joined. Recorder holds the
 * sending end and the thread holds the receiving end, so each side can see that the other has
 * gone. A hand-over that finds the receiver gone joins the thread to learn why. The sending end is
 * closed before the thread is joined, and used frame buffers travel back through the same channel.
 */
#include "capture/recorder.h"

#include <pthread.h>

#include <condition_variable>
#include <deque>
#include <mutex>
#include <system_error>

namespace reelcap {

namespace record {

// A bounded first-in first-out queue with one sender and one receiver.
class Channel {
 public:
  static constexpr std::size_t kCapacity = 8;

  enum class Sent { Ok, Full, Closed };

  // Waits for room; Closed (and the message dropped) once the receiver is gone.
  Sent send(Message&& message) {
    std::unique_lock lock(mutex_);
    // The receiver's departure also ends this wait; without it a sender facing a full queue that
    // nobody empties would block for good.
    not_full_.wait(lock, [&] { return receiver_gone_ || queue_.size() < kCapacity; });
    if (receiver_gone_) return Sent::Closed;
    queue_.push_back(std::move(message));
    not_empty_.notify_one();
    return Sent::Ok;
  }

  // Never waits; the message is left as it was unless it was sent.
  Sent try_send(Message& message) {
    std::lock_guard lock(mutex_);
    if (receiver_gone_) return Sent::Closed;
    // Messages of any kind count towards the 8, so pending audio takes up a slot just as a frame
    // does.
    if (queue_.size() >= kCapacity) return Sent::Full;
    queue_.push_back(std::move(message));
    not_empty_.notify_one();
    return Sent::Ok;
  }

  std::optional<Message> recv() {
    std::unique_lock lock(mutex_);
    // Closing the sending end does not cut the queue short: with 2 messages left, two more calls
    // return them and the third returns none.
    not_empty_.wait(lock, [&] { return sender_gone_ || !queue_.empty(); });
    if (queue_.empty()) return std::nullopt;
    Message m = std::move(queue_.front());
    queue_.pop_front();
    not_full_.notify_one();
    return m;
  }

  // Frame buffers the receiver is done with, kept for the sender to fill again.
  void give_back(std::vector<uint8_t>&& rgba) {
    std::lock_guard lock(mutex_);
    // At most 3 spares are kept. A fourth buffer is not moved from, so it is freed by the code
    // that passed it in.
    if (spares_.size() < kSpares) spares_.push_back(std::move(rgba));
  }

  std::vector<uint8_t> take_spare() {
    std::lock_guard lock(mutex_);
    if (spares_.empty()) return {};
    std::vector<uint8_t> spare = std::move(spares_.back());
    spares_.pop_back();
    return spare;
  }

  void close_sender() {
    std::lock_guard lock(mutex_);
    sender_gone_ = true;
    not_empty_.notify_all();
  }

  // What is still queued is dropped with the receiver.
  void close_receiver() {
    // Declared outside the locked block so that the messages, which can hold whole frames, are
    // freed after the mutex is released.
    std::deque<Message> dropped;
    {
      std::lock_guard lock(mutex_);
      receiver_gone_ = true;
      dropped.swap(queue_);
      not_full_.notify_all();
    }
  }

 private:
  std::mutex mutex_;
  std::condition_variable not_full_;
  std::condition_variable not_empty_;
  std::deque<Message> queue_;
  static constexpr std::size_t kSpares = 3;
  std::vector<std::vector<uint8_t>> spares_;
  bool sender_gone_ = false;
  bool receiver_gone_ = false;
};

Receiver::Receiver(std::shared_ptr<Channel> channel) : channel_(std::move(channel)) {}

Receiver::~Receiver() {
  // A moved-from Receiver has no channel, and must not close the one that its successor now uses.
  if (channel_) channel_->close_receiver();
}

std::optional<Message> Receiver::recv() { return channel_->recv(); }

void Receiver::give_back(std::vector<uint8_t> rgba) { channel_->give_back(std::move(rgba)); }

// Takes the encoder by value, so a return on an error destroys it without calling its finish.
Result<Summary> run(ClipEncoder encoder, Receiver& receiver) {
  while (std::optional<Message> message = receiver.recv()) {
    if (auto* frame = std::get_if<FrameMessage>(&*message)) {
      if (auto error = encoder.push_video(frame->tick, frame->rgba)) return *std::move(error);
      // The buffer goes back only after push_video has returned, since the sender may refill it as
      // soon as it is a spare.
      receiver.give_back(std::move(frame->rgba));
    } else if (auto* audio = std::get_if<AudioMessage>(&*message)) {
      if (auto error = encoder.push_audio(audio->samples)) return *std::move(error);
    } else {
      return encoder.finish(std::get<FinishMessage>(*message).ticks);
    }
  }
  return Error::worker("Recorder queue closed before the clip was finished");
}

}  // namespace record

// The encoder thread and the slot its result comes back in.
struct Recorder::Thread {
  struct Outcome {
    std::optional<Result<Summary>> result;  // none when the body threw
  };
  std::thread thread;
  std::shared_ptr<Outcome> outcome = std::make_shared<Outcome>();

  // Waits for the thread; none when its body ended by an uncaught failure.
  std::optional<Result<Summary>> join() {
    if (thread.joinable()) thread.join();
    // The join makes the thread's write to the outcome visible here without a lock. The result is
    // moved out, so a second call would not get it again; callers detach thread_ before they call.
    return std::move(outcome->result);
  }
};

namespace {

Error panicked() { return Error::worker("Encoder thread panicked"); }
Error already_finished() { return Error::worker("Recorder already finished"); }

}  // namespace

// Defaulted here because the header only declares Thread, and unique_ptr needs the full type to
// destroy one.
Recorder::Recorder(Recorder&&) noexcept = default;

Recorder& Recorder::operator=(Recorder&& other) noexcept {
  if (this != &other) {
    // This recorder's own clip is ended first: replacing a std::thread that is still joinable
    // would terminate the program.
    close();
    sender_ = std::move(other.sender_);
    pending_audio_ = std::move(other.pending_audio_);
    thread_ = std::move(other.thread_);
    format_ = other.format_;
    dropped = other.dropped;
  }
  return *this;
}

Recorder::~Recorder() { close(); }

// The order matters: an encoder thread waiting in recv() wakes only for a message or a closed
// queue, so joining first could wait forever. Both members are emptied on the way, which makes a
// second call do nothing.
void Recorder::close() {
  if (sender_) std::exchange(sender_, nullptr)->close_sender();
  if (thread_) std::exchange(thread_, nullptr)->join();
}

Result<Recorder> Recorder::start(const std::filesystem::path& path, const Format& format,
                                 mux::Existing existing) {
  // Created on the calling thread, so its errors are returned at once and not first seen at a
  // later hand-over.
  Result<ClipEncoder> encoder = ClipEncoder::create(path, format, existing);
  if (!encoder) return std::move(encoder).error();
  // std::function needs a copyable callable; the shared pointer provides that without copying the
  // encoder. The worker moves the encoder out, so it can run only once.
  auto shared = std::make_shared<ClipEncoder>(std::move(*encoder));
  return start_worker(format, [shared](record::Receiver& receiver) {
    return record::run(std::move(*shared), receiver);
  });
}

Result<Recorder> Recorder::start_worker(const Format& format, record::Worker worker) {
  Recorder r;
  r.format_ = format;
  r.sender_ = std::make_shared<record::Channel>();
  r.thread_ = std::make_unique<Thread>();
  // The thread gets its own copy of this pointer. The receiver is destroyed, and the queue closed,
  // when both that copy and this local one are gone, so not before this method returns.
  auto receiver = std::make_shared<record::Receiver>(r.sender_);
  try {
    r.thread_->thread = std::thread(
        [receiver, outcome = r.thread_->outcome, worker = std::move(worker)]() mutable {
          pthread_setname_np(pthread_self(), "clip-encoder");
          try {
            outcome->result.emplace(worker(*receiver));
          } catch (...) {
            // An exception leaving the thread's function would terminate the program. An empty
            // result stands for it, which callers turn into panicked().
            outcome->result.reset();
          }
          // The queue closes for the sender as the thread ends, whatever ended it.
          receiver.reset();
        });
  } catch (const std::system_error& e) {
    r.thread_.reset();
    return Error::io("Start encoder thread", e.code());
  }
  return r;
}

void Recorder::audio(std::span<const float> samples) {
  pending_audio_.insert(pending_audio_.end(), samples.begin(), samples.end());
}

// Called once a send has found the receiver gone. The worker's own error wins; a worker that
// returned a summary has still stopped too soon for the caller, so that becomes an error too. The
// recorder counts as finished afterwards.
Error Recorder::worker_error() {
  if (sender_) std::exchange(sender_, nullptr)->close_sender();
  if (!thread_) return Error::worker("Encoder stopped early");
  std::optional<Result<Summary>> result = std::exchange(thread_, nullptr)->join();
  if (!result) return panicked();
  if (!*result) return std::move(*result).error();
  return Error::worker("Encoder stopped early");
}

std::optional<Error> Recorder::frame_blocking(uint64_t tick, std::vector<uint8_t> rgba) {
  if (!sender_) return already_finished();
  using Sent = record::Channel::Sent;
  if (!pending_audio_.empty()) {
    if (sender_->send(record::AudioMessage{std::exchange(pending_audio_, {})}) != Sent::Ok) {
      return worker_error();
    }
  }
  if (sender_->send(record::FrameMessage{std::move(rgba), tick}) != Sent::Ok) return worker_error();
  return std::nullopt;
}

// Audio and frame are sent separately, so the audio can get through alone: with 7 messages queued
// it takes the eighth slot, and the frame is then dropped.
std::optional<Error> Recorder::frame(uint64_t tick, std::vector<uint8_t> rgba) {
  if (!sender_) return already_finished();
  using Sent = record::Channel::Sent;
  if (!pending_audio_.empty()) {
    record::Message audio = record::AudioMessage{std::move(pending_audio_)};
    // A moved-from vector has unspecified contents; clearing it makes sure no sample is sent
    // twice.
    pending_audio_.clear();
    switch (sender_->try_send(audio)) {
      case Sent::Ok:
        break;
      case Sent::Full:
        // try_send left the message untouched, so the samples return whole, and audio() appends
        // later ones behind them.
        pending_audio_ = std::move(std::get<record::AudioMessage>(audio).samples);
        ++dropped;
        return std::nullopt;
      case Sent::Closed:
        return worker_error();
    }
  }
  record::Message message = record::FrameMessage{std::move(rgba), tick};
  switch (sender_->try_send(message)) {
    case Sent::Ok:
      return std::nullopt;
    case Sent::Full:
      ++dropped;
      sender_->give_back(std::move(std::get<record::FrameMessage>(message).rgba));
      return std::nullopt;
    case Sent::Closed:
      break;
  }
  return worker_error();
}

std::vector<uint8_t> Recorder::spare_frame() {
  if (!sender_) return {};
  return sender_->take_spare();
}

Result<Summary> Recorder::finish(uint64_t ticks) {
  if (!sender_) return already_finished();
  // Detached before anything can fail, so the recorder is finished whatever this call returns.
  std::shared_ptr<record::Channel> sender = std::exchange(sender_, nullptr);
  using Sent = record::Channel::Sent;
  bool sent = true;
  if (!pending_audio_.empty()) {
    sent = sender->send(record::AudioMessage{std::exchange(pending_audio_, {})}) == Sent::Ok;
  }
  if (sent) sent = sender->send(record::FinishMessage{ticks}) == Sent::Ok;
  sender->close_sender();
  if (!thread_) return Error::worker("Encoder thread missing");
  std::optional<Result<Summary>> result = std::exchange(thread_, nullptr)->join();
  if (!result) return panicked();
  // A failed send matters only if the worker reported success; otherwise its own error says more
  // and is returned below.
  if (!sent && *result) return Error::worker("Encoder stopped before the end of the clip");
  return std::move(*result);
}

}  // namespace reelcap
