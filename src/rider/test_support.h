#pragma once
// Test support: a scratch data folder set as $XDG_DATA_HOME for the test's life, with a
// riders folder to put files in.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace rider::testing {

namespace fs = std::filesystem;

class DataHome : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "dovr-riders-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    home_ = pattern;
    if (const char* old = std::getenv("XDG_DATA_HOME")) saved_ = old;
    setenv("XDG_DATA_HOME", home_.c_str(), 1);
  }
  void TearDown() override {
    if (saved_) {
      setenv("XDG_DATA_HOME", saved_->c_str(), 1);
    } else {
      unsetenv("XDG_DATA_HOME");
    }
    std::error_code ignored;
    fs::remove_all(home_, ignored);
  }

  fs::path riders() const { return home_ / "dovr-racing" / "riders"; }
  // Writes the file into the riders folder, creating it.
  fs::path put(std::string_view name, std::span<const uint8_t> bytes) const {
    fs::create_directories(riders());
    const fs::path path = riders() / name;
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return path;
  }
  fs::path put(std::string_view name, std::string_view text) const {
    return put(name, std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
  }

  fs::path home_;
  std::optional<std::string> saved_;
};

}  // namespace rider::testing
