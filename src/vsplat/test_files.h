#pragma once
// Test support: small characters and files assembled from edited block entries.

#include <cstdint>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "splats/character.h"
#include "vsplat/encode.h"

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

}  // namespace vsplat::testing
