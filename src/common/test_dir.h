#pragma once
// Test support: a fresh folder of the test's own under the temporary directory (mkdtemp, so
// no other run or planted link shares it), removed with all it holds when the object goes;
// and the folder where tests leave pictures for a person to look at, when one is asked for.

#include <stdlib.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

#include "common/test_guard.h"

namespace common::testing {

class TestDir {
 public:
  explicit TestDir(std::string_view prefix = "dovr-test") {
    std::string pattern = (std::filesystem::temp_directory_path() / prefix).string() + "-XXXXXX";
    // Throws rather than leave an empty path, which would put the test's files in the
    // working folder.
    if (!mkdtemp(pattern.data())) throw std::system_error(errno, std::generic_category(), "mkdtemp " + pattern);
    path_ = pattern;
    // A hang guard that ends the process removes it too.
    CleanupFolders::add(path_);
  }
  ~TestDir() {
    CleanupFolders::remove(path_);
    CleanupFolders::remove_tree(path_);
  }
  TestDir(const TestDir&) = delete;
  TestDir& operator=(const TestDir&) = delete;

  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(std::string_view name) const { return path_ / name; }

 private:
  std::filesystem::path path_;
};

// The folder named by $DOVR_TEST_PICTURES, made if missing; without it tests keep no pictures.
inline std::optional<std::filesystem::path> picture_folder() {
  const char* folder = std::getenv("DOVR_TEST_PICTURES");
  if (!folder || !*folder) return std::nullopt;
  std::filesystem::create_directories(folder);
  return std::filesystem::path(folder);
}

}  // namespace common::testing
