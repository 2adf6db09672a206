/*
 * Turns a character into the bytes of one file: a 20-byte prefix, a JSON header and a binary
 * payload. encode passes a single Payload through push_splats and push_influences, which append
 * blocks and record where each begins, then adds the joints itself. Offsets count from the
 * payload's start, so the header can be built last, once each block is in place. Blocks are
 * component-major: the first component of all rows, then the second, and so on.
 */
#include "vsplat/encode.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>

#include "common/numeric.h"
#include "vsplat/standard_skeleton.h"

namespace vsplat::encode {

using nlohmann::json;

namespace {

// Shifts make the order little-endian on any host: 0x01020304 becomes 04 03 02 01.
void put_u32(std::vector<uint8_t>& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

void put_u16(std::vector<uint8_t>& out, uint16_t v) {
  out.push_back(static_cast<uint8_t>(v));
  out.push_back(static_cast<uint8_t>(v >> 8));
}

// Rounds half away from zero into 0..hi.
uint32_t code(float v, uint32_t hi) {
  // NaN has to leave first: fmin ignores a NaN operand and would return hi, the largest code.
  if (std::isnan(v)) return 0;
  return common::saturating_cast<uint32_t>(std::fmin(std::round(v), static_cast<float>(hi)));
}

}  // namespace

uint8_t unit_byte(float x) {
  // clamp lets NaN through, since its comparisons are false; code then turns it into 0.
  const float clamped = std::clamp(x, 0.0f, 1.0f);
  return static_cast<uint8_t>(code(clamped * 255.0f, 255));
}

// Maps -1..1 onto 0..255. Zero lands on 127.5 and rounds to 128, so it reads back as 1/255 and not
// exactly 0.
uint8_t signed_byte(float x) { return unit_byte(std::fma(x, 0.5f, 0.5f)); }

void Payload::push(const std::string& name, const std::string& dtype, std::size_t components, std::size_t rows,
                   const std::vector<uint8_t>& data) {
  while (bytes.size() % 4 != 0) bytes.push_back(0);
  // The offset is taken after the padding and before the append, and length leaves the padding
  // out. A repeated name replaces the entry while the earlier bytes stay in the payload.
  entries[name] = json{{"offset", bytes.size()},
                       {"length", data.size()},
                       {"dtype", dtype},
                       {"components", components},
                       {"count", rows}};
  bytes.insert(bytes.end(), data.begin(), data.end());
}

void Payload::push_ranged(const std::string& name, const std::string& dtype, std::size_t rows,
                          const Quantized& q) {
  push(name, dtype, q.min.size(), rows, q.codes);
  // push assigns the whole entry, so the bounds can only be added after it.
  json& entry = entries[name];
  entry["min"] = std::vector<double>(q.min.begin(), q.min.end());
  entry["max"] = std::vector<double>(q.max.begin(), q.max.end());
}

// Each component gets its own bounds and a step of (max - min) / q. With q = 255, the values 0, 1
// and 0.25 give codes 0, 255 and 64 (from 63.75). q must be above 0 and fit in 16 bits.
Quantized quantize(const std::vector<std::vector<float>>& components, uint32_t q) {
  Quantized out;
  const bool wide = q > 255;
  for (const std::vector<float>& values : components) {
    float lo = std::numeric_limits<float>::infinity();
    float hi = -std::numeric_limits<float>::infinity();
    for (float v : values) {
      // An infinite bound would make the file unreadable: such values clamp to the ends.
      if (!std::isfinite(v)) continue;
      lo = std::fmin(lo, v);
      hi = std::fmax(hi, v);
    }
    // Without a finite value lo is still above hi; both become 0 so that the bounds stay finite.
    if (!(lo <= hi)) lo = hi = 0.0f;
    out.min.push_back(lo);
    out.max.push_back(hi);
    const float step = (hi - lo) / static_cast<float>(q);
    for (float v : values) {
      // Equal values give a step of 0; the test avoids 0/0, and code 0 stands for the minimum they
      // share.
      const uint32_t c = step > 0.0f ? code((v - lo) / step, q) : 0;
      if (wide) {
        put_u16(out.codes, static_cast<uint16_t>(c));
      } else {
        out.codes.push_back(static_cast<uint8_t>(c));
      }
    }
  }
  return out;
}

void push_splats(Payload& payload, const std::vector<splats::Splat>& splats) {
  const std::size_t n = splats.size();
  std::vector<std::vector<float>> columns(3, std::vector<float>(n));
  for (std::size_t i = 0; i < n; ++i) {
    columns[0][i] = splats[i].position.x;
    columns[1][i] = splats[i].position.y;
    columns[2][i] = splats[i].position.z;
  }
  payload.push_ranged("position", "u16", n, quantize(columns, 65535));

  for (std::size_t i = 0; i < n; ++i) {
    const splats::Vector& s = splats[i].scale;
    // Logarithms make the byte steps equal ratios, so small scales keep their relative precision.
    // The floor keeps zero and negative scales finite, at about -18.42.
    columns[0][i] = std::log(std::max(s.x, 1e-8f));
    columns[1][i] = std::log(std::max(s.y, 1e-8f));
    columns[2][i] = std::log(std::max(s.z, 1e-8f));
  }
  payload.push_ranged("scale", "u8", n, quantize(columns, 255));

  std::vector<uint8_t> rotation(3 * n);
  for (std::size_t i = 0; i < n; ++i) {
    auto [x, y, z, w] = splats[i].rotation;
    float l2 = x * x;
    l2 = std::fma(y, y, l2);
    l2 = std::fma(z, z, l2);
    l2 = std::fma(w, w, l2);
    const float len = std::sqrt(l2);
    // A quaternion too short to normalise, or one with a NaN length, is stored as x = y = z = 0,
    // the identity.
    if (len > 0x1p-23f) {
      // q and -q are the same rotation. Flipping to w >= 0 lets w be dropped, as unit length then
      // determines it from x, y and z.
      const float sign = w / len < 0.0f ? -1.0f : 1.0f;
      x = x / len * sign;
      y = y / len * sign;
      z = z / len * sign;
    } else {
      x = y = z = 0.0f;
    }
    rotation[i] = signed_byte(x);
    rotation[n + i] = signed_byte(y);
    rotation[2 * n + i] = signed_byte(z);
  }
  payload.push("rotation", "u8", 3, n, rotation);

  std::vector<uint8_t> color(3 * n);
  for (std::size_t c = 0; c < 3; ++c) {
    for (std::size_t i = 0; i < n; ++i) color[c * n + i] = unit_byte(splats[i].color[c]);
  }
  payload.push("color", "u8", 3, n, color);

  std::vector<std::vector<float>> logits(1, std::vector<float>(n));
  for (std::size_t i = 0; i < n; ++i) {
    // Alpha 0 or 1 would give an infinite logit; the clamp limits it to about ±13.8155.
    const double a = std::clamp(static_cast<double>(splats[i].color[3]), 1e-6, 0.999999);
    logits[0][i] = static_cast<float>(std::log(a / (1.0 - a)));
  }
  payload.push_ranged("opacity", "u8", n, quantize(logits, 255));
}

void push_influences(Payload& payload, const splats::Character& character) {
  const std::size_t n = character.splats.size();
  if (character.influences.empty() || character.influences.size() != n) return;
  std::vector<uint16_t> palette;
  // Bones of zero weight enter the palette too, so each of the four indices has a position to
  // refer to.
  for (const splats::Influences& inf : character.influences) palette.insert(palette.end(), inf.bones.begin(), inf.bones.end());
  std::sort(palette.begin(), palette.end());
  palette.erase(std::unique(palette.begin(), palette.end()), palette.end());
  // 256 entries still fit a byte, as positions run 0..255.
  const bool wide = palette.size() > 256;

  std::vector<uint8_t> index;
  index.reserve(4 * n * (wide ? 2 : 1));
  for (std::size_t j = 0; j < 4; ++j) {
    for (const splats::Influences& inf : character.influences) {
      // The search always hits, since the palette was collected from these same influences and is
      // sorted.
      const auto at = std::lower_bound(palette.begin(), palette.end(), inf.bones[j]);
      const auto position = static_cast<uint16_t>(at - palette.begin());
      if (wide) {
        put_u16(index, position);
      } else {
        index.push_back(static_cast<uint8_t>(position));
      }
    }
  }
  payload.push("boneIndex", wide ? "u16" : "u8", 4, n, index);
  payload.entries["boneIndex"]["palette"] = palette;

  std::vector<uint8_t> weights(3 * n);
  for (std::size_t i = 0; i < n; ++i) {
    const auto& w = character.influences[i].weights;
    float total = ((w[0] + w[1]) + w[2]) + w[3];
    // All-zero or NaN weights divide by 1 instead, which avoids 0/0.
    if (!(total > 0x1p-23f)) total = 1.0f;
    const float c0 = w[0] / total;
    const float c1 = c0 + w[1] / total;
    const float c2 = c1 + w[2] / total;
    // Rounding the running sums, not the weights, keeps the three bytes of non-negative weights
    // from exceeding 255 together; the fourth weight is the unstored remainder. Weights 0.5, 0.25,
    // 0.25, 0 give sums 128, 191, 255 and bytes 128, 63, 64.
    const int cb0 = unit_byte(c0), cb1 = unit_byte(c1), cb2 = unit_byte(c2);
    weights[i] = static_cast<uint8_t>(cb0);
    weights[n + i] = static_cast<uint8_t>(std::max(0, cb1 - cb0));
    weights[2 * n + i] = static_cast<uint8_t>(std::max(0, cb2 - cb1));
  }
  payload.push("boneWeight", "u8", 3, n, weights);
}

std::vector<uint8_t> encode(const splats::Character& character) {
  Payload payload;
  push_splats(payload, character.splats);
  push_influences(payload, character);
  if (character.skeleton.size() == skeleton::standard_bone_count) {
    const std::vector<splats::Vector> joints = character.rest_positions();
    std::vector<uint8_t> data;
    data.reserve(joints.size() * 12);
    for (int c = 0; c < 3; ++c) {
      for (const splats::Vector& j : joints) {
        const float v = c == 0 ? j.x : c == 1 ? j.y : j.z;
        // Joints keep their exact float bits, with no quantisation.
        put_u32(data, std::bit_cast<uint32_t>(v));
      }
    }
    payload.push("joints", "f32", 3, joints.size(), data);
  }

  json blocks = json::object();
  // Moving empties the entries, so nothing may be pushed after this.
  for (auto& [name, entry] : payload.entries) blocks[name] = std::move(entry);
  std::string header = json{{"numSplats", character.splats.size()}, {"blocks", std::move(blocks)}}.dump();
  while (header.size() % 4 != 0) header.push_back(' ');

  std::vector<uint8_t> out;
  // 20 is 8 magic bytes plus three u32: version, total length, header length. With the header
  // padded by spaces, which JSON ignores, the payload starts on a multiple of 4 in the file.
  out.reserve(20 + header.size() + payload.bytes.size());
  for (const char c : {'V', 'I', 'G', 'G', 'C', 'H', 'A', 'R'}) out.push_back(static_cast<uint8_t>(c));
  put_u32(out, 1);
  put_u32(out, static_cast<uint32_t>(20 + header.size() + payload.bytes.size()));
  put_u32(out, static_cast<uint32_t>(header.size()));
  out.insert(out.end(), header.begin(), header.end());
  out.insert(out.end(), payload.bytes.begin(), payload.bytes.end());
  return out;
}

}  // namespace vsplat::encode
