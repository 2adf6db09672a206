#pragma once
// One thread that runs queued jobs in order and keeps their results for its owner to take.
// The thread holds the shared state alive itself, so that an owner dropped while a long job
// runs lets go at once: the job finishes on its own and its result goes with the state.

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

namespace common {

template <class Job, class Done>
class JobThread {
 public:
  // `work` runs on the thread and must not throw.
  using Work = std::function<Done(Job&)>;

  JobThread() = default;
  explicit JobThread(Work work) : state_(std::make_shared<State>(std::move(work))) {
    state_->thread = std::thread(run, state_);
  }
  JobThread(JobThread&& other) noexcept = default;
  JobThread& operator=(JobThread&& other) noexcept {
    if (this != &other) {
      stop();
      state_ = std::move(other.state_);
    }
    return *this;
  }
  ~JobThread() { stop(); }

  explicit operator bool() const { return state_ != nullptr; }

  void post(Job job) {
    {
      std::lock_guard lock(state_->mutex);
      state_->queue.push_back(std::move(job));
    }
    state_->wake.notify_one();
  }
  // The results done since the last call, in order.
  std::vector<Done> take() {
    std::vector<Done> done;
    std::lock_guard lock(state_->mutex);
    done.swap(state_->done);
    return done;
  }
  // Drops the queued jobs that `match`; one already running goes on.
  template <class Match>
  void drop_queued(Match match) {
    std::lock_guard lock(state_->mutex);
    std::erase_if(state_->queue, match);
  }
  // Waits until nothing is queued or running.
  void wait_idle() {
    std::unique_lock lock(state_->mutex);
    state_->idle.wait(lock, [&] { return state_->queue.empty() && !state_->busy; });
  }
  // Drops the queue; an idle thread ends at once, a busy one finishes its job on its own.
  void stop() {
    if (!state_) return;
    bool busy = false;
    {
      std::lock_guard lock(state_->mutex);
      state_->stop = true;
      state_->queue.clear();
      busy = state_->busy;
    }
    state_->wake.notify_all();
    if (busy) {
      state_->thread.detach();
    } else {
      state_->thread.join();
    }
    state_.reset();
  }

 private:
  struct State {
    explicit State(Work w) : work(std::move(w)) {}
    const Work work;
    std::mutex mutex;
    std::condition_variable wake, idle;
    std::deque<Job> queue;
    std::vector<Done> done;
    bool busy = false;
    bool stop = false;
    std::thread thread;
  };

  static void run(std::shared_ptr<State> self) {
    std::unique_lock lock(self->mutex);
    for (;;) {
      self->wake.wait(lock, [&] { return self->stop || !self->queue.empty(); });
      if (self->stop) return;
      Job job = std::move(self->queue.front());
      self->queue.pop_front();
      self->busy = true;
      lock.unlock();
      Done done = self->work(job);
      lock.lock();
      self->busy = false;
      self->done.push_back(std::move(done));
      self->idle.notify_all();
    }
  }

  std::shared_ptr<State> state_;
};

}  // namespace common
