#pragma once
// Test support: a scratch data folder set as $XDG_DATA_HOME for the test's life, with a
// riders folder to put files in.

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "common/test_guard.h"
#include "rider/builtin.h"
#include "vsplat/install.h"
#include "vsplat/test_files.h"

namespace rider::testing {

namespace fs = std::filesystem;

class DataHome : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "dovr-riders-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    home_ = pattern;
    common::testing::CleanupFolders::add(home_);
    if (const char* old = std::getenv("XDG_DATA_HOME")) saved_ = old;
    setenv("XDG_DATA_HOME", home_.c_str(), 1);
  }
  void TearDown() override {
    if (saved_) {
      setenv("XDG_DATA_HOME", saved_->c_str(), 1);
    } else {
      unsetenv("XDG_DATA_HOME");
    }
    common::testing::CleanupFolders::remove(home_);
    common::testing::CleanupFolders::remove_tree(home_);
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

using vsplat::testing::with_header;

// Built-in reda files that decode but must not be shown: every entry of the bone palette
// names bone 65535; the position bounds as given (32-bit floats, so 1e39 is infinite, and
// the range of ±3.4e38 is).
inline std::vector<uint8_t> reda_with_bone_65535() {
  return with_header(builtin::find("reda")->bytes, [](nlohmann::json& h) {
    for (nlohmann::json& bone : h["blocks"]["boneIndex"]["palette"]) bone = 65535;
  });
}
inline std::vector<uint8_t> reda_with_bounds(double min, double max) {
  return with_header(builtin::find("reda")->bytes, [&](nlohmann::json& h) {
    h["blocks"]["position"]["min"] = {min, min, min};
    h["blocks"]["position"]["max"] = {max, max, max};
  });
}

// Files the bounded reader refuses, made at a path, with the reason it gives for them.
struct RefusedFile {
  const char* what;
  std::function<void(const fs::path&)> make;
  std::function<std::string(const fs::path&)> reason;
};

inline std::vector<RefusedFile> refused_files() {
  const auto not_regular = [](const fs::path& p) { return p.string() + " is not a regular file"; };
  return {
      {"a FIFO", [](const fs::path& p) { ASSERT_EQ(mkfifo(p.c_str(), 0600), 0); }, not_regular},
      {"a link to /dev/zero", [](const fs::path& p) { fs::create_symlink("/dev/zero", p); }, not_regular},
      {"a folder", [](const fs::path& p) { fs::create_directory(p); }, not_regular},
      {"a link loop", [](const fs::path& p) { fs::create_symlink(p.filename(), p); },
       [](const fs::path& p) { return p.string() + ": Too many levels of symbolic links"; }},
      {"a sparse file one byte over the cap",
       [](const fs::path& p) {
         std::ofstream{p};
         fs::resize_file(p, vsplat::install::kMaxFileBytes + 1);
       },
       [](const fs::path& p) {
         return p.string() + " is " + std::to_string(vsplat::install::kMaxFileBytes + 1) +
                " bytes, more than the " + std::to_string(vsplat::install::kMaxFileBytes) +
                " this file may have";
       }},
  };
}

}  // namespace rider::testing
