#include "common/quick_exit.h"
#include "common/test_dir.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

#include <unistd.h>

namespace quick_exit_test {

std::string text_of(const std::filesystem::path& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// A child writes into a C stream it never closes and into standard output redirected to a
// file, then leaves with the given status: both texts are whole on disk.
TEST(QuickExit, FlushesOpenStreamsAndKeepsTheStatus) {
  const common::testing::TestDir scratch("dovr-quick-exit");
  const std::filesystem::path& dir = scratch.path();
  const std::filesystem::path stream_file = dir / "stream.txt";
  const std::filesystem::path out_file = dir / "out.txt";
  for (const int status : {0, 1, 3}) {
    EXPECT_EXIT(
        {
          std::FILE* file = std::fopen(stream_file.c_str(), "w");
          std::fputs("written, never closed", file);
          if (!std::freopen(out_file.c_str(), "w", stdout)) std::abort();
          std::cout << "the printed path";
          std::printf(" and more");
          common::exit_now(status);
        },
        ::testing::ExitedWithCode(status), "")
        << status;
    EXPECT_EQ(text_of(stream_file), "written, never closed") << status;
    EXPECT_EQ(text_of(out_file), "the printed path and more") << status;
    std::filesystem::remove(stream_file);
    std::filesystem::remove(out_file);
  }
}

}  // namespace quick_exit_test
