#pragma once
// Test support: small characters and files assembled from edited block entries.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "splats/character.h"
#include "vsplat/encode.h"
#include "vsplat/standard_skeleton.h"

namespace vsplat::testing {

// The container around a header and a payload, the header padded as the writer does.
inline std::vector<uint8_t> assemble(const std::string& header_text, const std::vector<uint8_t>& payload) {
  std::string header = header_text;
  while (header.size() % 4 != 0) header.push_back(' ');
  std::vector<uint8_t> out = {'V', 'I', 'G', 'G', 'C', 'H', 'A', 'R'};
  auto put = [&out](uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
  };
  put(1);
  put(static_cast<uint32_t>(20 + header.size() + payload.size()));
  put(static_cast<uint32_t>(header.size()));
  out.insert(out.end(), header.begin(), header.end());
  out.insert(out.end(), payload.begin(), payload.end());
  return out;
}

inline nlohmann::json header_of(const encode::Payload& p, const nlohmann::json& num_splats) {
  nlohmann::json blocks = nlohmann::json::object();
  for (const auto& [name, entry] : p.entries) blocks[name] = entry;
  return nlohmann::json{{"numSplats", num_splats}, {"blocks", blocks}};
}

inline std::vector<uint8_t> assemble(const encode::Payload& p, const nlohmann::json& num_splats) {
  return assemble(header_of(p, num_splats).dump(), p.bytes);
}

// Three splats with varied geometry, colour and four influences each.
inline splats::Character small_character() {
  splats::Character c;
  c.splats = {
      {{0, 0, 0, 1}, {0.1f, 0.2f, 0.3f}, {0.01f, 0.02f, 0.03f}, {0.1f, 0.5f, 0.9f, 0.5f}},
      {{0.5f, 0.5f, 0.5f, 0.5f}, {-0.4f, 1.7f, 0.2f}, {0.05f, 0.04f, 0.03f}, {1, 0, 0.25f, 0.9f}},
      {{0, 0.6f, 0, 0.8f}, {0.3f, 0.0f, -0.2f}, {0.2f, 0.1f, 0.001f}, {0.3f, 0.3f, 0.3f, 0.1f}},
  };
  c.influences = {
      {{1, 0, 0, 0}, {1, 0, 0, 0}},
      {{0.5f, 0.25f, 0.25f, 0}, {9, 1, 2, 3}},
      {{0.1f, 0.2f, 0.3f, 0.4f}, {85, 9, 10, 11}},
  };
  return c;
}

// A copy of the file with its header edited and its payload kept.
inline std::vector<uint8_t> with_header(std::span<const uint8_t> file,
                                        const std::function<void(nlohmann::json&)>& edit) {
  const uint32_t length = file[16] | file[17] << 8 | file[18] << 16 | static_cast<uint32_t>(file[19]) << 24;
  nlohmann::json header = nlohmann::json::parse(file.begin() + 20, file.begin() + 20 + length);
  edit(header);
  const std::vector<uint8_t> payload(file.begin() + 20 + length, file.end());
  return assemble(header.dump(), payload);
}

// The small character on the standard skeleton, every joint offset read from the file set
// to `offset`.
inline std::vector<uint8_t> with_joints(float offset) {
  splats::Character c = small_character();
  std::vector<splats::Bone> bones = skeleton::standard_skeleton().bones();
  for (splats::Bone& bone : bones) bone.rest.translation = {offset, offset, offset};
  c.skeleton = std::move(splats::Skeleton::from_bones(std::move(bones))).value();
  return encode::encode(c);
}

// The small character with the bounds of a ranged block as given.
inline std::vector<uint8_t> with_bounds(const char* block, double min, double max) {
  return with_header(encode::encode(small_character()), [&](nlohmann::json& h) {
    const std::size_t n = h["blocks"][block]["min"].size();
    h["blocks"][block]["min"] = std::vector<double>(n, min);
    h["blocks"][block]["max"] = std::vector<double>(n, max);
  });
}

// Files that decode but hold a number that is not finite, with the text that refuses them.
struct NonFinite {
  const char* what;
  std::vector<uint8_t> bytes;
  std::string text;
};

inline std::vector<NonFinite> non_finite_files() {
  return {
      {"joints all NaN", with_joints(NAN), "joint 0 has a transform that is not finite"},
      {"joints all infinite", with_joints(INFINITY), "joint 0 has a transform that is not finite"},
      {"scale bounds 1e300", with_bounds("scale", 1e300, 1e300), "the splat has a scale that is not finite"},
      {"scale bounds -1e300 to 1e300", with_bounds("scale", -1e300, 1e300),
       "the splat has a scale that is not finite"},
      {"scale of e^200", with_bounds("scale", 200, 200), "the splat has a scale that is not finite"},
      {"opacity bounds 1e300", with_bounds("opacity", 1e300, 1e300), "the splat has an opacity that is not finite"},
  };
}

// Files that decode to a rigged character the renderer cannot draw sensibly, with the text
// that refuses them.
struct Undrawable {
  const char* what;
  std::vector<uint8_t> bytes;
  std::string text;
};

// `n` splats on bone 0, evenly up a 1.75 m column, each `across` metres across (six
// standard deviations).
inline splats::Character column_of_splats(std::size_t n, float across) {
  splats::Character c;
  c.skeleton = skeleton::standard_skeleton();
  const float sigma = across / 6;
  for (std::size_t i = 0; i < n; ++i) {
    const float y = 1.75f * static_cast<float>(i) / static_cast<float>(std::max<std::size_t>(n - 1, 1));
    c.splats.push_back({{0, 0, 0, 1}, {0, y, 0}, {sigma, sigma, sigma}, {0.5f, 0.5f, 0.5f, 0.8f}});
    c.influences.push_back({{1, 0, 0, 0}, {0, 0, 0, 0}});
  }
  return c;
}

inline std::vector<Undrawable> undrawable_files() {
  return {
      {"scale bounds of 30", with_bounds("scale", 30, 30),
       "a splat has a scale of 1.07e+13 m, more than the 64 m the renderer can draw"},
      {"scale bounds of 2 to 20", with_bounds("scale", 2, 20),
       "a splat has a scale of 4.85e+08 m, more than the 64 m the renderer can draw"},
      {"5000 splats 1 m across", encode::encode(column_of_splats(5000, 1)),
       "the rider's splats cover 1666 times its height squared, more than the 256 the renderer draws"},
  };
}

// The first 20 bytes of a file whose JSON header is `length` bytes long and that has no
// payload.
inline std::vector<uint8_t> container_head(uint32_t length) {
  std::vector<uint8_t> head = assemble(std::string(), {});
  for (int i = 0; i < 4; ++i) {
    head[12 + i] = static_cast<uint8_t>((20 + length) >> (8 * i));
    head[16 + i] = static_cast<uint8_t>(length >> (8 * i));
  }
  return head;
}

// Writes a file whose JSON header is `length` bytes of "[" and that has no payload, without
// holding it in memory.
inline void write_bracket_header(const std::filesystem::path& path, uint32_t length) {
  const std::vector<uint8_t> head = container_head(length);
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(head.data()), static_cast<std::streamsize>(head.size()));
  const std::string chunk(1 << 20, '[');
  for (uint32_t left = length; left > 0;) {
    const uint32_t n = std::min<uint32_t>(left, static_cast<uint32_t>(chunk.size()));
    out.write(chunk.data(), n);
    left -= n;
  }
}

// Writes a file whose header declares `n` splats, rigged on one bone, every block over the
// same zero bytes of the payload (6 n bytes, what the positions take), without holding it
// in memory.
inline void write_many_splats(const std::filesystem::path& path, uint64_t n) {
  const auto entry = [n](const char* dtype, uint64_t components, bool ranged) {
    nlohmann::json e{{"offset", 0},
                     {"length", components * n * (std::string(dtype) == "u16" ? 2 : 1)},
                     {"dtype", dtype},
                     {"components", components},
                     {"count", n}};
    if (ranged) {
      e["min"] = std::vector<double>(components, 0.0);
      e["max"] = std::vector<double>(components, 1.0);
    }
    return e;
  };
  nlohmann::json blocks{{"position", entry("u16", 3, true)}, {"scale", entry("u8", 3, true)},
                        {"rotation", entry("u8", 3, false)}, {"color", entry("u8", 3, false)},
                        {"opacity", entry("u8", 1, true)},   {"boneIndex", entry("u8", 1, false)},
                        {"boneWeight", entry("u8", 0, false)}};
  blocks["boneIndex"]["palette"] = {0};
  std::string header = nlohmann::json{{"numSplats", n}, {"blocks", blocks}}.dump();
  while (header.size() % 4 != 0) header.push_back(' ');
  const uint64_t payload = 6 * n;
  std::vector<uint8_t> head = container_head(static_cast<uint32_t>(header.size()));
  const uint64_t total = 20 + header.size() + payload;
  for (int i = 0; i < 4; ++i) head[12 + i] = static_cast<uint8_t>(total >> (8 * i));
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(head.data()), 20);
  out.write(header.data(), static_cast<std::streamsize>(header.size()));
  const std::string zeros(1 << 20, '\0');
  for (uint64_t left = payload; left > 0;) {
    const uint64_t k = std::min<uint64_t>(left, zeros.size());
    out.write(zeros.data(), static_cast<std::streamsize>(k));
    left -= k;
  }
}

// The bytes as a file, then made `size` bytes long by a hole: zeros that take no disk.
inline void write_padded(const std::filesystem::path& path, std::span<const uint8_t> bytes, uint64_t size) {
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  std::filesystem::resize_file(path, size);
}

// What this process has read so far through read calls, from files and pipes alike.
inline uint64_t bytes_read_so_far() {
  std::ifstream io("/proc/self/io");
  std::string key;
  uint64_t value = 0;
  while (io >> key >> value) {
    if (key == "rchar:") return value;
  }
  return 0;
}

}  // namespace vsplat::testing
