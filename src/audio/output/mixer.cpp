/*
 * Sums sources on the audio thread while other threads add to them. A SourceQueue carries nodes in
 * on one atomic list and finished nodes back on another, so that memory is freed on the adding
 * side. MixerSource takes new nodes at frame starts and drops those that end. A Player is itself
 * one source in a mixer: its control methods only write atomics in a shared state, which
 * PlayerSource reads as it plays the appended sources in turn.
 */
#include "audio/output/mixer.h"

#include <bit>

#include "audio/output/node_list.h"

namespace audio::output {

// ---- SourceQueue

SourceQueue::~SourceQueue() {
  free_list(pending_.exchange(nullptr));
  free_list(retired_.exchange(nullptr));
}

void SourceQueue::free_list(Node* list) {
  while (list) {
    Node* next = list->next;
    delete list;
    list = next;
  }
}

void SourceQueue::push(SourcePtr source) {
  collect();
  Node* node = new Node{std::move(source), pending_.load(std::memory_order_relaxed)};
  // A failed exchange reloads node->next with the current head, so the loop needs no body. The
  // release order pairs with the acquire in take_all, making the node's contents visible to the
  // audio thread.
  while (!pending_.compare_exchange_weak(node->next, node, std::memory_order_release, std::memory_order_relaxed)) {
  }
}

SourceQueue::Node* SourceQueue::take_all() {
  // Pushing builds the list newest first: after A then B it reads B, A, and reversing restores A,
  // B.
  return reversed(pending_.exchange(nullptr, std::memory_order_acquire));
}

// Overwrites node->next, so the caller must have unlinked the node and saved its successor. Once
// published, the node may be freed by another thread at any moment.
void SourceQueue::retire(Node* node) {
  node->next = retired_.load(std::memory_order_relaxed);
  while (!retired_.compare_exchange_weak(node->next, node, std::memory_order_release, std::memory_order_relaxed)) {
  }
}

void SourceQueue::collect() { free_list(retired_.exchange(nullptr, std::memory_order_acquire)); }

// ---- Mixer

bool MixerHandle::add(SourcePtr source) const {
  if (!shared_->alive.load(std::memory_order_acquire)) return false;
  shared_->queue.push(std::move(source));
  return true;
}

MixerSource::~MixerSource() {
  shared_->alive.store(false, std::memory_order_release);
  // Nodes already taken belong to this source; those still in the queue are freed by the queue's
  // own destructor.
  SourceQueue::free_list(current_);
}

bool MixerSource::next(float& sample) {
  // New sources join only at a frame's first channel, otherwise their left and right samples would
  // land on the wrong sides.
  if (channel_ == 0) {
    if (SourceQueue::Node* added = shared_->queue.take_all()) {
      if (tail_) {
        tail_->next = added;
      } else {
        current_ = added;
      }
      tail_ = added;
      while (tail_->next) tail_ = tail_->next;
    }
  }
  channel_ = static_cast<std::uint16_t>((channel_ + 1) % shared_->channels);
  if (!current_) return false;
  float sum = 0.0f;
  SourceQueue::Node* prev = nullptr;
  for (SourceQueue::Node* node = current_; node;) {
    // Read before the node can be retired, since retiring replaces its link.
    SourceQueue::Node* next = node->next;
    float s = 0.0f;
    if (node->source->next(s)) {
      sum += s;
      prev = node;
    } else {
      if (prev) {
        prev->next = next;
      } else {
        current_ = next;
      }
      // Keeps tail_ on the last live node, or null once the list is empty, which the append step
      // above relies on.
      if (tail_ == node) tail_ = prev;
      shared_->queue.retire(node);
    }
    node = next;
  }
  // If the last source ended in this very call, the result is still a 0 sample; the end is
  // reported by a later call.
  sample = sum;
  return true;
}

std::pair<MixerHandle, std::unique_ptr<MixerSource>> mixer(std::uint16_t channels, std::uint32_t rate) {
  // The channel count is a divisor in next, so zero is raised to 1.
  auto shared = std::make_shared<MixerShared>(channels == 0 ? 1 : channels, rate);
  return {MixerHandle(shared), std::make_unique<MixerSource>(shared)};
}

// ---- Player

struct PlayerShared {
  PlayerShared(std::uint16_t c, std::uint32_t r) : channels(c), rate(r) {}
  const std::uint16_t channels;
  const std::uint32_t rate;
  SourceQueue queue;
  std::atomic<bool> paused{false};
  std::atomic<bool> stopped{false};
  // Volume and speed are stored as the bit patterns of floats, 1.0 at first.
  std::atomic<std::uint32_t> volume{std::bit_cast<std::uint32_t>(1.0f)};
  std::atomic<std::uint32_t> speed{std::bit_cast<std::uint32_t>(1.0f)};
  std::atomic<std::size_t> queued{0};
};

namespace {

// The player's side inside the mixer.
class PlayerSource final : public Source {
 public:
  explicit PlayerSource(std::shared_ptr<PlayerShared> shared) : shared_(std::move(shared)) {}
  ~PlayerSource() override {
    SourceQueue::free_list(current_);
  }
  bool next(float& sample) override {
    // Returning false makes the mixer unlink and retire this source, which is how a stopped player
    // leaves it.
    if (shared_->stopped.load(std::memory_order_relaxed)) return false;
    const bool frame_start = channel_ == 0;
    channel_ = static_cast<std::uint16_t>((channel_ + 1) % shared_->channels);
    sample = 0.0f;
    if (frame_start) {
      // Settings are sampled once per frame, so all channels of a frame share the same pause
      // state, volume and speed.
      paused_ = shared_->paused.load(std::memory_order_relaxed);
      volume_ = std::bit_cast<float>(shared_->volume.load(std::memory_order_relaxed));
      speed_ = std::bit_cast<float>(shared_->speed.load(std::memory_order_relaxed));
      if (!current_) current_ = shared_->queue.take_all();
    }
    // Reports silence rather than an end, so the mixer keeps the player and the current source
    // holds its position.
    if (paused_) return true;
    while (current_) {
      // The cast holds because append wraps each source in a Converter before queueing it.
      auto* conv = static_cast<Converter*>(current_->source.get());
      conv->set_speed(speed_);
      float s = 0.0f;
      if (conv->next(s)) {
        sample = s * volume_;
        return true;
      }
      SourceQueue::Node* done = current_;
      current_ = current_->next;
      // Looks for waiting sources at once, so the next one fills this same sample without a gap.
      if (!current_) current_ = shared_->queue.take_all();
      shared_->queue.retire(done);
      shared_->queued.fetch_sub(1, std::memory_order_relaxed);
    }
    return true;
  }
  std::uint16_t channels() const override { return shared_->channels; }
  std::uint32_t sample_rate() const override { return shared_->rate; }

 private:
  std::shared_ptr<PlayerShared> shared_;
  SourceQueue::Node* current_ = nullptr;
  std::uint16_t channel_ = 0;
  bool paused_ = false;
  float volume_ = 1.0f;
  float speed_ = 1.0f;
};

}  // namespace

Player::Player(const MixerHandle& mixer)
    : shared_(std::make_shared<PlayerShared>(mixer.channels(), mixer.sample_rate())) {
  mixer.add(std::make_unique<PlayerSource>(shared_));
}

Player::~Player() {
  // A moved-from player has no shared state, hence the test.
  if (shared_) shared_->stopped.store(true, std::memory_order_relaxed);
}
Player::Player(Player&&) noexcept = default;
Player& Player::operator=(Player&& o) noexcept {
  if (this != &o) {
    // The source of the player being replaced is still in its mixer and must be told to leave.
    if (shared_) shared_->stopped.store(true, std::memory_order_relaxed);
    shared_ = std::move(o.shared_);
  }
  return *this;
}

void Player::append(SourcePtr source) {
  // Counted before the push; otherwise the audio thread could finish the source first and take the
  // unsigned count below zero.
  shared_->queued.fetch_add(1, std::memory_order_relaxed);
  shared_->queue.push(std::make_unique<Converter>(std::move(source), shared_->channels, shared_->rate));
}
void Player::pause() { shared_->paused.store(true, std::memory_order_relaxed); }
void Player::play() { shared_->paused.store(false, std::memory_order_relaxed); }
bool Player::is_paused() const { return shared_->paused.load(std::memory_order_relaxed); }
// Final, unlike pause: nothing sets the flag back to false.
void Player::stop() { shared_->stopped.store(true, std::memory_order_relaxed); }
void Player::set_volume(float v) { shared_->volume.store(std::bit_cast<std::uint32_t>(v), std::memory_order_relaxed); }
float Player::volume() const { return std::bit_cast<float>(shared_->volume.load(std::memory_order_relaxed)); }
void Player::set_speed(float s) { shared_->speed.store(std::bit_cast<std::uint32_t>(s), std::memory_order_relaxed); }
std::size_t Player::len() const { return shared_->queued.load(std::memory_order_relaxed); }

}  // namespace audio::output
