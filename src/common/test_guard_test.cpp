#include "common/test_guard.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "common/test_dir.h"

namespace common::testing {
namespace {

// A guarded step that hangs ends the process failed, names the step and removes the folders
// of its own process, not its parent's; one that ends in time changes nothing.
TEST(HangGuard, HungStepIsNamedAndItsFoldersRemoved) {
  TestDir outer("dovr-guard");
  const std::filesystem::path report = outer / "report";
  const std::filesystem::path seen = outer / "seen";
  const pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    // The outer folder, the parent's, holds the report and stays.
    // The guard reports to the standard error the process started with.
    const int out = ::open(report.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (out < 0 || ::dup2(out, kStartingStderr) < 0) ::_exit(3);
    TestDir inner("dovr-guard-inner");
    std::ofstream(inner / "made") << "x";
    std::ofstream(seen) << inner.path().string();
    {
      HangGuard quick("a quick step", std::chrono::seconds(60));
    }
    HangGuard guard("waiting for nothing", std::chrono::seconds(1));
    std::this_thread::sleep_for(std::chrono::seconds(120));
    ::_exit(0);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 1);
  std::string text;
  std::getline(std::ifstream(report), text);
  EXPECT_EQ(text, "hang guard: waiting for nothing did not end within 1 s");
  std::string inner;
  std::getline(std::ifstream(seen), inner);
  ASSERT_FALSE(inner.empty());
  EXPECT_FALSE(std::filesystem::exists(inner));
}

}  // namespace
}  // namespace common::testing
