#pragma once
// Test helpers of the capture libraries: temporary folders, whole files, commands, and a
// small MP4 box walker.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "capture/clip_format.h"
#include "common/test_dir.h"

namespace captest {

namespace fs = std::filesystem;

class TempDir : public common::testing::TestDir {
 public:
  TempDir() : TestDir("dovr-capture") {}
  std::vector<std::string> names() const {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(path())) out.push_back(e.path().filename().string());
    return out;
  }
};

// A valid clip format at 60 ticks a second and 30 frames a second.
inline reelcap::Format format(uint32_t width, uint32_t height, uint32_t audio_rate = 48000,
                              uint32_t video_bitrate = 2'000'000, uint32_t audio_bitrate = 128'000) {
  return {.width = width,
          .height = height,
          .tick_rate = 60,
          .ticks_per_frame = 2,
          .audio_rate = audio_rate,
          .video_bitrate = video_bitrate,
          .audio_bitrate = audio_bitrate};
}

inline std::vector<uint8_t> read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline uint64_t be(const uint8_t* p, int bytes) {
  uint64_t v = 0;
  for (int i = 0; i < bytes; ++i) v = v << 8 | p[i];
  return v;
}

struct Box {
  std::string type;
  uint64_t offset = 0;  // in the file
  uint64_t size = 0;    // header included
  std::vector<uint8_t> payload;
  std::vector<Box> children;

  uint64_t at(std::size_t i, int bytes) const { return be(payload.data() + i, bytes); }
  // Full boxes: the 32-bit field `index` after version and flags.
  uint32_t field(std::size_t index) const { return static_cast<uint32_t>(at(4 + 4 * index, 4)); }
  // The first child of each type along a path such as "trak/mdia/mdhd"; null when absent.
  const Box* find(std::string_view path) const {
    const Box* box = this;
    while (!path.empty()) {
      const std::string_view name = path.substr(0, path.find('/'));
      path.remove_prefix(std::min(path.size(), name.size() + 1));
      const Box* next = nullptr;
      for (const Box& c : box->children) {
        if (c.type == name) {
          next = &c;
          break;
        }
      }
      if (!next) return nullptr;
      box = next;
    }
    return box;
  }
};

// Bytes of a box's payload that come before its child boxes, for boxes that hold any.
inline std::size_t children_at(std::string_view type) {
  if (type == "moov" || type == "trak" || type == "mdia" || type == "minf" || type == "dinf" ||
      type == "stbl") {
    return 0;
  }
  if (type == "stsd" || type == "dref") return 8;
  if (type == "avc1") return 78;
  if (type == "mp4a") return 28;
  return SIZE_MAX;
}

// The boxes of `data` from `begin` to `end`; a box that runs past the end fails the test.
inline std::vector<Box> walk(const std::vector<uint8_t>& data, uint64_t begin, uint64_t end) {
  std::vector<Box> out;
  uint64_t at = begin;
  while (at + 8 <= end) {
    Box b;
    b.offset = at;
    b.size = be(&data[at], 4);
    b.type.assign(reinterpret_cast<const char*>(&data[at + 4]), 4);
    uint64_t header = 8;
    if (b.size == 1) {
      b.size = be(&data[at + 8], 8);
      header = 16;
    }
    if (b.size < header || at + b.size > end) {
      ADD_FAILURE() << "box " << b.type << " at " << at << " of size " << b.size
                    << " does not fit in " << end;
      return out;
    }
    if (b.type != "mdat") {
      b.payload.assign(data.begin() + static_cast<std::ptrdiff_t>(at + header),
                       data.begin() + static_cast<std::ptrdiff_t>(at + b.size));
      const std::size_t skip = children_at(b.type);
      if (skip != SIZE_MAX) b.children = walk(data, at + header + skip, at + b.size);
    }
    at += b.size;
    out.push_back(std::move(b));
  }
  EXPECT_EQ(at, end) << "trailing bytes";
  return out;
}

struct File {
  std::vector<uint8_t> bytes;
  Box root;  // children: the top-level boxes
};

inline File parse(const fs::path& path) {
  File f;
  f.bytes = read_file(path);
  f.root.children = walk(f.bytes, 0, f.bytes.size());
  return f;
}

inline std::string run_command(const std::string& command, int* status) {
  std::string output;
  *status = -1;
  if (FILE* pipe = popen(command.c_str(), "r")) {
    char buffer[512];
    while (std::fgets(buffer, sizeof buffer, pipe)) output += buffer;
    *status = pclose(pipe);
  }
  return output;
}

}  // namespace captest
