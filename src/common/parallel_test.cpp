/*
 * Checks that each task runs once for any mix of workers and tasks, and that a failure surfaces
 * only after the others have run. Counters, one per task, record the runs.
 */
#include "common/parallel.h"

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <vector>

namespace common {
namespace parallel_test {
namespace {

std::vector<std::function<void()>> counting_tasks(std::vector<std::atomic<int>>& runs) {
  std::vector<std::function<void()>> tasks;
  // The tasks hold a reference to the counters, which must outlive them; the index is copied.
  for (std::size_t i = 0; i < runs.size(); ++i) tasks.push_back([&runs, i] { ++runs[i]; });
  return tasks;
}

TEST(RunParallel, EveryTaskRunsOnceWhateverTheWorkerCount) {
  // 0 and 1 leave all the work to the calling thread, while 64 exceeds the 37 tasks.
  for (const unsigned workers : {0u, 1u, 3u, 8u, 64u}) {
    std::vector<std::atomic<int>> runs(37);
    run_parallel(counting_tasks(runs), workers);
    for (std::size_t i = 0; i < runs.size(); ++i) EXPECT_EQ(runs[i], 1) << workers << " " << i;
  }
  run_parallel({}, 4);  // nothing to do
  // The caller is free while the workers run, and finishes what is left.
  std::vector<std::atomic<int>> more(9);
  ParallelTasks running(counting_tasks(more), 2);
  running.wait();
  for (std::size_t i = 0; i < more.size(); ++i) EXPECT_EQ(more[i], 1) << i;
  EXPECT_GE(default_workers(), 1u);
  EXPECT_LE(default_workers(), 8u);
}

TEST(RunParallel, TheFirstFailureInListOrderIsRethrownAfterAllTasksEnded) {
  std::vector<std::atomic<int>> runs(6);
  std::vector<std::function<void()>> tasks = counting_tasks(runs);
  // Replacing a task drops its counter, so indices 2 and 4 are left out of the final check.
  tasks[4] = [] { throw std::runtime_error("fourth"); };
  tasks[2] = [] { throw std::runtime_error("second"); };
  try {
    run_parallel(tasks, 3);
    FAIL() << "no exception";
  } catch (const std::runtime_error& e) {
    // Task 4 fails as well, perhaps earlier in time, but the lower index decides.
    EXPECT_STREQ(e.what(), "second");
  }
  for (const std::size_t i : {0u, 1u, 3u, 5u}) EXPECT_EQ(runs[i], 1) << i;
}

}  // namespace
}  // namespace parallel_test
}  // namespace common
