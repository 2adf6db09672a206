#pragma once
// Test support for the writer's temporaries: the pid of a writer that is gone, the name a
// writer gives its named temporary, and what a folder holds.

#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <set>
#include <string>
#include <string_view>

namespace common::testing {

// A process that ran and is gone: its pid names no running process (until it is reused).
inline pid_t gone_pid() {
  const pid_t pid = ::fork();
  if (pid == 0) ::_exit(0);
  ::waitpid(pid, nullptr, 0);
  return pid;
}

// The named temporary writer `pid` would have for `target`: "{name}.{pid}.{XXXXXX}{suffix}".
inline std::filesystem::path temporary_of(const std::filesystem::path& target, pid_t pid,
                                          std::string_view suffix = ".tmp") {
  std::filesystem::path name = target;
  name += "." + std::to_string(pid) + ".Kq7Zx2" + std::string(suffix);
  return name;
}

// The names of the entries in `folder`.
inline std::set<std::string> names_in(const std::filesystem::path& folder) {
  std::set<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) names.insert(entry.path().filename().string());
  return names;
}

}  // namespace common::testing
