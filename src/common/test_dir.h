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

namespace common::testing {

class TestDir {
 public:
  explicit TestDir(std::string_view prefix = "dovr-test") {
    std::string pattern = (std::filesystem::temp_directory_path() / prefix).string() + "-XXXXXX";
    // Throws rather than leave an empty path, which would put the test's files in the
    // working folder.
    if (!mkdtemp(pattern.data())) throw std::system_error(errno, std::generic_category(), "mkdtemp " + pattern);
    path_ = pattern;
  }
  ~TestDir() {
    // A test may have taken the write permission off a folder inside.
    std::error_code ignored;
    std::filesystem::permissions(path_, std::filesystem::perms::owner_all, std::filesystem::perm_options::add,
                                 ignored);
    for (auto it = std::filesystem::recursive_directory_iterator(path_, ignored);
         it != std::filesystem::recursive_directory_iterator(); it.increment(ignored)) {
      if (it->is_directory(ignored) && !it->is_symlink(ignored)) {
        std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
                                     std::filesystem::perm_options::add, ignored);
      }
    }
    std::filesystem::remove_all(path_, ignored);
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
