#pragma once
// Small glTF binary fixtures for the clip tests.

#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

namespace splats::test {

inline void put_u32(std::vector<uint8_t>& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

inline void put_floats(std::vector<uint8_t>& out, std::initializer_list<float> values) {
  for (float f : values) {
    uint32_t bits;
    std::memcpy(&bits, &f, 4);
    put_u32(out, bits);
  }
}

// A GLB of the header, a JSON chunk and a BIN chunk (left out when `bin` is empty).
inline std::vector<uint8_t> glb(std::string json, std::vector<uint8_t> bin = {}) {
  while (json.size() % 4) json += ' ';
  while (bin.size() % 4) bin.push_back(0);
  std::vector<uint8_t> out{'g', 'l', 'T', 'F'};
  put_u32(out, 2);
  put_u32(out, 0);
  put_u32(out, static_cast<uint32_t>(json.size()));
  put_u32(out, 0x4E4F534Au);
  out.insert(out.end(), json.begin(), json.end());
  if (!bin.empty()) {
    put_u32(out, static_cast<uint32_t>(bin.size()));
    put_u32(out, 0x004E4942u);
    out.insert(out.end(), bin.begin(), bin.end());
  }
  return out;
}

// An animation of node 0 over two keys at 0 and 1 s: a rotation from the identity to a
// quarter turn about z, and a translation from (0, 0, 1) to (0, 0, 2).
inline std::vector<uint8_t> quarter_turn_bin() {
  std::vector<uint8_t> bin;
  put_floats(bin, {0, 1});                                          // 0: times
  put_floats(bin, {0, 0, 0, 1, 0, 0, 0.70710677f, 0.70710677f});    // 8: rotations
  put_floats(bin, {0, 0, 1, 0, 0, 2});                              // 40: translations
  return bin;
}

inline const char* quarter_turn_json() {
  return R"({"nodes":[{"name":"pelvis"}],
    "bufferViews":[{"buffer":0,"byteOffset":0,"byteLength":8},{"buffer":0,"byteOffset":8,"byteLength":32},
                   {"buffer":0,"byteOffset":40,"byteLength":24}],
    "accessors":[{"bufferView":0,"componentType":5126,"count":2},{"bufferView":1,"componentType":5126,"count":2},
                 {"bufferView":2,"componentType":5126,"count":2}],
    "animations":[{"name":"turn","samplers":[{"input":0,"output":1},{"input":0,"output":2,"interpolation":"LINEAR"}],
      "channels":[{"sampler":0,"target":{"node":0,"path":"rotation"}},{"sampler":1,"target":{"node":0,"path":"translation"}}]}]})";
}

inline std::vector<uint8_t> quarter_turn_clip() { return glb(quarter_turn_json(), quarter_turn_bin()); }

}  // namespace splats::test
