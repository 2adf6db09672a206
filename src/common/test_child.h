#pragma once
// Test support: runs a piece of work in a forked child and reports what it gave back, its
// result, its wall and processor time and the peak resident memory it added, so that the
// test process's own peak does not count. A child that has not ended after a generous wall
// bound is stopped, and the parent carries on to its checks and clean-up.

#include <fcntl.h>
#include <malloc.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <functional>
#include <string>

#include "common/test_guard.h"

namespace common::testing {

struct ChildRun {
  bool exited = false;  // false: killed by a signal, or the child could not be made
  int status = -1;      // what the work returned (0 to 255)
  std::string text;     // what the work gave back
  double seconds = 0;   // wall time of the work
  double cpu_seconds = 0;  // processor time of the work, every thread of the child
  std::uint64_t peak_bytes = 0;  // the child's peak above what it was forked with
};

inline std::uint64_t peak_resident_bytes() {
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  return static_cast<std::uint64_t>(usage.ru_maxrss) * 1024;  // kilobytes on Linux
}

// Caps the process's address space at what it maps now plus `extra` bytes, so that the next
// large allocation fails for real (meant for a child of `run_in_child`). Heap that earlier
// cases freed stays mapped and would serve that allocation: a case that relies on the cap
// runs in a process started afresh (common/test_afresh.h).
inline void limit_address_space_to_current_plus(std::size_t extra) {
  std::size_t pages = 0;
  std::ifstream("/proc/self/statm") >> pages;
  rlimit limit{};
  ::getrlimit(RLIMIT_AS, &limit);
  limit.rlim_cur = pages * static_cast<std::size_t>(::sysconf(_SC_PAGESIZE)) + extra;
  ::setrlimit(RLIMIT_AS, &limit);
}

// `work` runs in the child; it returns a status and sets the text to give back. Past `hang`
// of wall time the child is ended by SIGALRM (exited false, status 14): the default leaves
// the heaviest child work of the tests (about 7 s idle) room for a loaded machine.
inline ChildRun run_in_child(const std::function<int(std::string& text)>& work,
                             std::chrono::seconds hang = std::chrono::seconds(300)) {
  ChildRun run;
  int fds[2];
  if (::pipe(fds) != 0) return run;
  const pid_t pid = ::fork();
  if (pid < 0) {
    ::close(fds[0]);
    ::close(fds[1]);
    return run;
  }
  if (pid == 0) {
    ::close(fds[0]);
    std::string text;
    // A forked child starts with the parent's resident pages as its peak, and heap that
    // earlier cases freed would serve the work without adding to it: the free heap goes back
    // and the peak starts again from what is resident now.
    ::malloc_trim(0);
    if (const int fd = ::open("/proc/self/clear_refs", O_WRONLY | O_CLOEXEC); fd >= 0) {
      if (::write(fd, "5", 1) != 1) {
        // An older kernel: the peak stays the parent's.
      }
      ::close(fd);
    }
    const std::uint64_t base = peak_resident_bytes();
    ::alarm(static_cast<unsigned>(hang.count()));
    const auto start = std::chrono::steady_clock::now();
    const double cpu_start = cpu_seconds();
    const int status = work(text);
    const double cpu = cpu_seconds() - cpu_start;
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    ::alarm(0);
    const std::string report = std::to_string(seconds) + "\n" + std::to_string(cpu) + "\n" +
                               std::to_string(peak_resident_bytes() - base) + "\n" + text;
    for (std::size_t done = 0; done < report.size();) {
      const ssize_t n = ::write(fds[1], report.data() + done, report.size() - done);
      if (n <= 0) ::_exit(125);
      done += static_cast<std::size_t>(n);
    }
    ::_exit(status & 0xFF);
  }
  ::close(fds[1]);
  std::string report;
  char buffer[4096];
  for (ssize_t n; (n = ::read(fds[0], buffer, sizeof buffer)) > 0;) report.append(buffer, static_cast<std::size_t>(n));
  ::close(fds[0]);
  int status = 0;
  if (::waitpid(pid, &status, 0) != pid) return run;
  run.exited = WIFEXITED(status);
  run.status = run.exited ? WEXITSTATUS(status) : WTERMSIG(status);
  if (!run.exited && run.status == SIGALRM) {
    std::fprintf(stderr, "hang guard: a forked child did not end within %lld s\n", static_cast<long long>(hang.count()));
  }
  const std::size_t first = report.find('\n');
  const std::size_t second = first == std::string::npos ? first : report.find('\n', first + 1);
  const std::size_t third = second == std::string::npos ? second : report.find('\n', second + 1);
  if (third != std::string::npos) {
    run.seconds = std::stod(report.substr(0, first));
    run.cpu_seconds = std::stod(report.substr(first + 1, second - first - 1));
    run.peak_bytes = std::stoull(report.substr(second + 1, third - second - 1));
    run.text = report.substr(third + 1);
  }
  return run;
}

}  // namespace common::testing
