#pragma once
// Helpers of the Unity importer's tests: the fixture project, files, CRLF copies.

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

namespace mesh::unity_testing {

inline std::filesystem::path assets() { return std::filesystem::path(DOVR_TEST_SOURCE_DIR "/testdata/unity/Assets"); }

// A file's bytes; one that cannot be read fails the test and gives "".
inline std::string slurp(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) ADD_FAILURE() << "cannot read " << path.string();
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

inline void write_file(const std::filesystem::path& path, const std::string& text) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

inline std::string crlf(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == '\n') out += '\r';
    out += c;
  }
  return out;
}

}  // namespace mesh::unity_testing
