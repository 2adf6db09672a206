/*
 * Passes messages from one thread to another through a queue that both ends share. Sender and
 * Receiver each hold the same ChannelState, and its mutex guards the queue and the two open flags.
 * Destroying an end, or assigning over it, clears its flag, which the other end sees on its next
 * call. A moved-from end has no state and acts as closed.
 */
#include "viggle/channel.h"

#include <deque>
#include <mutex>

namespace viggle::job {

struct ChannelState {
  std::mutex mutex;
  std::deque<Message> queue;
  bool sender_open = true;
  bool receiver_open = true;
};

Sender& Sender::operator=(Sender&& other) noexcept {
  if (this != &other) {
    close();
    state_ = std::move(other.state_);
  }
  return *this;
}

Sender::~Sender() { close(); }

void Sender::close() {
  if (!state_) return;
  std::lock_guard lock(state_->mutex);
  state_->sender_open = false;
}

bool Sender::send(Message message) {
  if (!state_) return false;
  std::lock_guard lock(state_->mutex);
  if (!state_->receiver_open) return false;
  state_->queue.push_back(std::move(message));
  return true;
}

Receiver& Receiver::operator=(Receiver&& other) noexcept {
  if (this != &other) {
    close();
    state_ = std::move(other.state_);
  }
  return *this;
}

Receiver::~Receiver() { close(); }

void Receiver::close() {
  if (!state_) return;
  std::lock_guard lock(state_->mutex);
  state_->receiver_open = false;
  // Nobody can take these messages any more, so they are freed now.
  state_->queue.clear();
}

Receiver::Take Receiver::try_take() {
  if (!state_) return Closed{};
  std::lock_guard lock(state_->mutex);
  if (state_->queue.empty()) {
    // Asked only once the queue is empty, so messages sent before the sender went still arrive
    // ahead of Closed.
    if (state_->sender_open) return Empty{};
    return Closed{};
  }
  Message m = std::move(state_->queue.front());
  state_->queue.pop_front();
  return m;
}

std::pair<Sender, Receiver> channel() {
  auto state = std::make_shared<ChannelState>();
  return {Sender(state), Receiver(state)};
}

}  // namespace viggle::job
