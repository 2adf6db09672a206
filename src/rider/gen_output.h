#pragma once
// The command line and the file writing that the build-time generators share.

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

namespace rider::gen {

// The folder of "PROGRAM DIR", created; none (after a message) on misuse or failure.
inline std::optional<std::filesystem::path> output_dir(int argc, char** argv, const char* program) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s DIR\n", program);
    return std::nullopt;
  }
  const std::filesystem::path dir = argv[1];
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  if (ec) {
    std::fprintf(stderr, "Error: creating %s: %s\n", dir.c_str(), ec.message().c_str());
    return std::nullopt;
  }
  return dir;
}

// Writes the bytes; false after a message.
inline bool write_file(const std::filesystem::path& path, const std::vector<uint8_t>& bytes) {
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  file.close();
  if (!file) {
    std::fprintf(stderr, "Error: writing %s\n", path.c_str());
    return false;
  }
  return true;
}

}  // namespace rider::gen
