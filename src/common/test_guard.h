#pragma once
// Test support: the process's CPU time, for bounds that a busy machine does not move; and a
// hang guard, a wall bound on one step that, when passed, says which step hung, removes the
// folders the tests registered (a TestDir does so itself) and ends the process failed. A
// step that blocks cannot be unwound, so the guard cleans up for it.

#include <fcntl.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <set>
#include <string>
#include <system_error>
#include <thread>
#include <utility>

namespace common::testing {

// CPU time of every thread of this process, in seconds.
inline double cpu_seconds() {
  timespec t{};
  ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// Folders that a guard removes when it ends the process. A forked child sees the folders of
// its parent in the list but removes only those it registered itself.
class CleanupFolders {
 public:
  static void add(const std::filesystem::path& folder) {
    std::lock_guard lock(mutex());
    folders().insert({folder, ::getpid()});
  }
  static void remove(const std::filesystem::path& folder) {
    std::lock_guard lock(mutex());
    folders().erase({folder, ::getpid()});
  }
  // Removes every folder this process registered, with what it holds (giving back write
  // permission a test may have taken off).
  static void remove_all_now() {
    std::set<Entry> now;
    {
      std::lock_guard lock(mutex());
      now = folders();
    }
    for (const auto& [folder, owner] : now) {
      if (owner == ::getpid()) remove_tree(folder);
    }
  }
  static void remove_tree(const std::filesystem::path& folder) {
    namespace fs = std::filesystem;
    std::error_code ignored;
    fs::permissions(folder, fs::perms::owner_all, fs::perm_options::add, ignored);
    for (auto it = fs::recursive_directory_iterator(folder, ignored); it != fs::recursive_directory_iterator();
         it.increment(ignored)) {
      if (it->is_directory(ignored) && !it->is_symlink(ignored)) {
        fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ignored);
      }
    }
    fs::remove_all(folder, ignored);
  }

 private:
  static std::mutex& mutex() {
    static std::mutex m;
    return m;
  }
  using Entry = std::pair<std::filesystem::path, pid_t>;  // the folder and who registered it
  static std::set<Entry>& folders() {
    static std::set<Entry> f;
    return f;
  }
};

// The standard error the process started with, kept before any test captures fd 2, so that a
// guard's report is seen even from inside a capture.
inline const int kStartingStderr = ::fcntl(2, F_DUPFD_CLOEXEC, 3);

// Guards the steps made while it lives: `HangGuard guard("reading the FIFO");`. Past the
// bound it prints "hang guard: {step} did not end within {n} s" and exits 1 after removing
// the registered folders. A forked child does not inherit the watch.
class HangGuard {
 public:
  explicit HangGuard(std::string step, std::chrono::seconds limit = std::chrono::seconds(60))
      : step_(std::move(step)), limit_(limit), watcher_([this] { watch(); }) {}
  ~HangGuard() {
    {
      std::lock_guard lock(mutex_);
      done_ = true;
    }
    ended_.notify_all();
    watcher_.join();
  }
  HangGuard(const HangGuard&) = delete;
  HangGuard& operator=(const HangGuard&) = delete;

 private:
  void watch() {
    std::unique_lock lock(mutex_);
    if (ended_.wait_for(lock, limit_, [this] { return done_; })) return;
    const std::string line =
        "hang guard: " + step_ + " did not end within " + std::to_string(limit_.count()) + " s\n";
    const int fd = kStartingStderr >= 0 ? kStartingStderr : 2;
    if (::write(fd, line.data(), line.size()) < 0) {
      // Nowhere to say it; the exit status still tells.
    }
    CleanupFolders::remove_all_now();
    ::_exit(1);
  }

  std::string step_;
  std::chrono::seconds limit_;
  std::mutex mutex_;
  std::condition_variable ended_;
  bool done_ = false;
  std::thread watcher_;  // last: starts once the rest is made
};

}  // namespace common::testing
