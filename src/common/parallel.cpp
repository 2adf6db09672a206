/*
 * Shares a task list among threads through one atomic index. The extra threads and the joining
 * caller run the same loop, and exceptions are parked per task until all threads have ended.
 */
#include "common/parallel.h"

#include <algorithm>
#include <utility>

namespace common {

unsigned default_workers() { return std::clamp(std::thread::hardware_concurrency(), 1u, 8u); }

ParallelTasks::ParallelTasks(std::vector<std::function<void()>> tasks, unsigned workers)
    : tasks_(std::move(tasks)), failures_(tasks_.size()) {
  // The caller counts as one worker, and threads beyond the number of tasks would find nothing: 8
  // workers on 3 tasks start 3 threads.
  const std::size_t extra = std::min<std::size_t>(std::max(workers, 1u) - 1, tasks_.size());
  threads_.reserve(extra);
  for (std::size_t i = 0; i < extra; ++i) threads_.emplace_back([this] { work(); });
}

ParallelTasks::~ParallelTasks() { join(); }

void ParallelTasks::work() {
  for (std::size_t i = next_++; i < tasks_.size(); i = next_++) {
    try {
      tasks_[i]();
    } catch (...) {
      // Each slot is written only by the thread that drew its index and read after the joins, so
      // no lock is needed.
      failures_[i] = std::current_exception();
    }
  }
}

void ParallelTasks::join() {
  work();
  for (std::thread& t : threads_) {
    // The destructor joins again after wait, when the threads are no longer joinable.
    if (t.joinable()) t.join();
  }
}

void ParallelTasks::wait() {
  join();
  for (std::exception_ptr& failure : failures_) {
    if (failure) std::rethrow_exception(std::exchange(failure, nullptr));
  }
}

void run_parallel(std::vector<std::function<void()>> tasks, unsigned workers) {
  ParallelTasks(std::move(tasks), workers).wait();
}

}  // namespace common
