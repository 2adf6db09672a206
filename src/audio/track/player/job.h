#pragma once
// One piece of work on a thread of its own, owned by whoever holds it: polled without
// blocking, or waited for. Dropping an unfinished job waits for its thread; a graveyard
// holds jobs nobody waits for any more until they have finished. A thread that cannot
// start runs the work at once.

#include <algorithm>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>
#include <vector>

namespace audio {

template <class T>
class Job {
 public:
  explicit Job(std::function<T()> work) : slot_(std::make_shared<Slot>()) {
    auto run = [slot = slot_, work = std::move(work)] {
      T r = work();
      const std::lock_guard<std::mutex> guard(slot->lock);
      slot->result.emplace(std::move(r));
      slot->done = true;
      slot->cv.notify_all();
    };
    try {
      thread_ = std::thread(run);
    } catch (const std::system_error&) {
      run();
    }
  }
  ~Job() {
    if (thread_.joinable()) thread_.join();
  }
  Job(const Job&) = delete;
  Job& operator=(const Job&) = delete;

  bool done() const {
    const std::lock_guard<std::mutex> guard(slot_->lock);
    return slot_->done;
  }
  // The result once done (taken once), else none.
  std::optional<T> poll() {
    const std::lock_guard<std::mutex> guard(slot_->lock);
    return std::exchange(slot_->result, std::nullopt);
  }
  void wait_done() {
    std::unique_lock<std::mutex> guard(slot_->lock);
    slot_->cv.wait(guard, [&] { return slot_->done; });
  }
  // Blocks until done; none when the result was already taken.
  std::optional<T> wait() {
    std::unique_lock<std::mutex> guard(slot_->lock);
    slot_->cv.wait(guard, [&] { return slot_->done; });
    return std::exchange(slot_->result, std::nullopt);
  }

 private:
  struct Slot {
    std::mutex lock;
    std::condition_variable cv;
    std::optional<T> result;
    bool done = false;
  };
  std::shared_ptr<Slot> slot_;
  std::thread thread_;
};

template <class T>
class Graveyard {
 public:
  void bury(std::unique_ptr<Job<T>> job) {
    if (job) jobs_.push_back(std::move(job));
    prune();
  }
  void prune() {
    std::erase_if(jobs_, [](const std::unique_ptr<Job<T>>& j) { return j->done(); });
  }
  std::size_t size() const { return jobs_.size(); }

 private:
  std::vector<std::unique_ptr<Job<T>>> jobs_;
};

}  // namespace audio
