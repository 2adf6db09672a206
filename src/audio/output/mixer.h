#pragma once
// Mixers and players of the output library. A mixer sums every source added through its
// handle; sources reach the audio thread through a lock-free queue and start at the next
// frame it computes. A player plays appended sources one after another into a mixer.
// The audio thread neither allocates nor frees: finished sources go back to the adding
// side, which frees them on its next add.

#include <atomic>
#include <cstdint>
#include <memory>

#include "audio/output/source.h"

namespace audio::output {

// A lock-free hand-over of sources from any thread to the audio thread and back.
class SourceQueue {
 public:
  struct Node {
    SourcePtr source;
    Node* next = nullptr;
  };

  SourceQueue() = default;
  SourceQueue(const SourceQueue&) = delete;
  SourceQueue& operator=(const SourceQueue&) = delete;
  ~SourceQueue();

  // Any thread: hands a source over; frees what the audio thread has retired.
  void push(SourcePtr source);
  // Audio thread: every pushed node, oldest first (ownership moves to the caller).
  Node* take_all();
  // Audio thread: gives a finished node back.
  void retire(Node* node);
  // Frees the retired nodes (any thread but the audio thread).
  void collect();
  static void free_list(Node* list);

 private:
  std::atomic<Node*> pending_{nullptr};
  std::atomic<Node*> retired_{nullptr};
};

struct MixerShared {
  MixerShared(std::uint16_t c, std::uint32_t r) : channels(c), rate(r) {}
  const std::uint16_t channels;
  const std::uint32_t rate;
  SourceQueue queue;
  std::atomic<bool> alive{true};
};

// The adding side of a mixer. Copies share the mixer.
class MixerHandle {
 public:
  explicit MixerHandle(std::shared_ptr<MixerShared> shared) : shared_(std::move(shared)) {}
  // The source must already have the mixer's channels and rate. False (the source is
  // dropped) when the mixer's source side is gone.
  bool add(SourcePtr source) const;
  std::uint16_t channels() const { return shared_->channels; }
  std::uint32_t sample_rate() const { return shared_->rate; }

 private:
  std::shared_ptr<MixerShared> shared_;
};

// The pulling side of a mixer: the sum of its current sources, sample by sample. It ends
// when no source is left.
class MixerSource final : public Source {
 public:
  explicit MixerSource(std::shared_ptr<MixerShared> shared) : shared_(std::move(shared)) {}
  ~MixerSource() override;
  bool next(float& sample) override;
  std::uint16_t channels() const override { return shared_->channels; }
  std::uint32_t sample_rate() const override { return shared_->rate; }

 private:
  std::shared_ptr<MixerShared> shared_;
  SourceQueue::Node* current_ = nullptr;
  SourceQueue::Node* tail_ = nullptr;
  std::uint16_t channel_ = 0;
};

// A new mixer of that format: its handle and its source side.
std::pair<MixerHandle, std::unique_ptr<MixerSource>> mixer(std::uint16_t channels, std::uint32_t rate);

struct PlayerShared;

// A player connected to a mixer: appended sources play one after another, converted to
// the mixer's format, with the player's volume and speed. It sounds silence while empty
// or paused and leaves the mixer when stopped or dropped.
class Player {
 public:
  explicit Player(const MixerHandle& mixer);
  ~Player();
  Player(Player&&) noexcept;
  Player& operator=(Player&&) noexcept;

  void append(SourcePtr source);
  void pause();
  void play();
  bool is_paused() const;
  void stop();
  void set_volume(float volume);
  float volume() const;
  void set_speed(float speed);
  // Sources appended and not yet finished.
  std::size_t len() const;
  bool empty() const { return len() == 0; }

 private:
  std::shared_ptr<PlayerShared> shared_;
};

}  // namespace audio::output
