#pragma once
// Test support: runs the current test again in a process of its own, started afresh from
// this binary with a filter for the one case, for a test whose checks depend on the process
// being as it was at its start (an address-space cap, which heap freed by earlier cases
// would otherwise serve). The fresh process runs the whole case, fixture and all, and this
// one reports what it said when the case did not pass there.

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

extern char** environ;

namespace common::testing {

// `if (common::testing::rerun_afresh()) return;` at the top of a test: true here, where the
// case ran in the fresh process (and its failure was added to this one), false in the fresh
// process, which goes on with the body.
inline bool rerun_afresh() {
  constexpr std::string_view kMarker = "DOVR_TEST_AFRESH";
  const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
  const std::string name = std::string(info->test_suite_name()) + "." + info->name();
  if (const char* marked = std::getenv(kMarker.data()); marked && name == marked) return false;

  // Everything the child needs is made before the fork. GoogleTest's variables that would
  // shard, repeat, shorten or write a report are left out: the one case runs once, in full.
  std::vector<std::string> environment{std::string(kMarker) + "=" + name};
  for (char** entry = environ; *entry; ++entry) {
    const std::string_view text = *entry;
    if (text.starts_with(kMarker) || text.starts_with("GTEST_")) continue;
    environment.emplace_back(text);
  }
  std::vector<std::string> arguments{"/proc/self/exe", "--gtest_filter=" + name, "--gtest_color=no"};
  std::vector<char*> env, argv;
  for (std::string& e : environment) env.push_back(e.data());
  env.push_back(nullptr);
  for (std::string& a : arguments) argv.push_back(a.data());
  argv.push_back(nullptr);

  int fds[2];
  if (::pipe(fds) != 0) {
    ADD_FAILURE() << "no pipe for a fresh run of " << name << ": " << std::strerror(errno);
    return true;
  }
  const pid_t pid = ::fork();
  if (pid < 0) {
    ::close(fds[0]);
    ::close(fds[1]);
    ADD_FAILURE() << "no fresh run of " << name << ": " << std::strerror(errno);
    return true;
  }
  if (pid == 0) {
    ::close(fds[0]);
    ::dup2(fds[1], STDOUT_FILENO);
    ::dup2(fds[1], STDERR_FILENO);
    if (fds[1] > STDERR_FILENO) ::close(fds[1]);
    // A wall bound that outlasts the case's own guards; it carries over the exec.
    ::alarm(900);
    ::execve(argv[0], argv.data(), env.data());
    ::_exit(127);
  }
  ::close(fds[1]);
  std::string output;
  char buffer[4096];
  for (ssize_t n; (n = ::read(fds[0], buffer, sizeof buffer)) > 0;) output.append(buffer, static_cast<std::size_t>(n));
  ::close(fds[0]);
  int status = 0;
  const bool waited = ::waitpid(pid, &status, 0) == pid;
  const bool passed = waited && WIFEXITED(status) && WEXITSTATUS(status) == 0 &&
                      output.find("[       OK ] " + name + " (") != std::string::npos;
  if (!passed && waited && WIFEXITED(status) && WEXITSTATUS(status) == 0 &&
      output.find("[  SKIPPED ] " + name + " (") != std::string::npos) {
    [&] { GTEST_SKIP() << "skipped in its fresh run:\n" << output; }();
    return true;
  }
  if (!passed) ADD_FAILURE() << "the fresh run of " << name << " did not pass:\n" << output;
  return true;
}

}  // namespace common::testing
