#pragma once
// A small pool over std::thread for independent pieces of work: each task runs exactly
// once, on some thread. Tasks write their results into slots of their own, so the caller
// joins them in a fixed order whatever the timing.

#include <atomic>
#include <exception>
#include <functional>
#include <span>
#include <thread>
#include <vector>

namespace common {

// Threads the pool uses by default, the caller's among them: the hardware threads, 1 to 8.
unsigned default_workers();

// Starts `workers - 1` threads on the tasks at once (none for 0 or 1), each taking the next
// unstarted task in list order; the caller is free meanwhile and joins in with `wait`.
class ParallelTasks {
 public:
  explicit ParallelTasks(std::vector<std::function<void()>> tasks,
                         unsigned workers = default_workers());
  ParallelTasks(const ParallelTasks&) = delete;
  ParallelTasks& operator=(const ParallelTasks&) = delete;
  // Waits without rethrowing.
  ~ParallelTasks();

  // Runs the tasks not yet started on this thread too, waits for all, then rethrows the
  // first failure in list order (an exception leaves the other tasks running). Once only.
  void wait();

 private:
  void work();
  void join();

  std::vector<std::function<void()>> tasks_;
  std::vector<std::exception_ptr> failures_;
  std::atomic<std::size_t> next_{0};
  std::vector<std::thread> threads_;
};

// Runs every task and returns when all have ended: ParallelTasks(...).wait().
void run_parallel(std::vector<std::function<void()>> tasks, unsigned workers = default_workers());

}  // namespace common
