/*
 * Turns the bytes of a whole ".vsplat" file into splats, optional bone influences and a skeleton.
 * read_header comes first: it checks the fixed little-endian fields, parses the JSON header and
 * cuts out the payload that the block offsets count from. decode then has Block::locate check each
 * JSON entry it uses against that payload, and decode_splats and decode_influences read the values
 * out of the located views. Blocks point into both the parsed JSON and the caller's bytes, so both
 * must outlive them. The first failure ends the read and travels up as the Result's error.
 */
#include "vsplat/decode.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "splats/json_index.h"

#include "vsplat/blocks.h"
#include "vsplat/standard_skeleton.h"

namespace vsplat::decode {

using nlohmann::json;
using splats::json_index::as_index;

namespace {

// The array also holds a terminating null, so comparisons must use 8 bytes and not sizeof.
constexpr char magic[] = "VIGGCHAR";
// The JSON text starts after 8 magic bytes and three u32 fields: the version at 8, the total
// length at 12 and the header length at 16.
constexpr std::size_t header_start = 20;
// Raising this needs more room in decode_influences too, whose array of weight views holds three,
// one fewer than the influences.
constexpr std::size_t most_influences = 4;

// Shifts make the result little-endian on any host and need no alignment: bytes 3, 1 give 3 + 256
// = 259. The caller must have two readable bytes at p.
uint16_t u16_at(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }

float f32_at(const uint8_t* p) {
  const uint32_t bits = static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
                        (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
  float v;
  // memcpy moves the bit pattern over without breaking the aliasing rules, as a pointer cast
  // would.
  std::memcpy(&v, &bits, sizeof v);
  return v;
}

// Finds a block the reader requires.
Result<Block> required(const json& blocks, std::string_view name, std::size_t rows, std::size_t read_size,
                       std::string_view dtype_text, std::size_t components, Bytes payload) {
  const auto it = blocks.find(name);
  if (it == blocks.end()) return bad(name, "required block is missing");
  // The length is first checked against the declared dtype, and only then is that dtype compared
  // with the one the reader needs. A position block declared "u8" with 9 bytes for 3 rows
  // therefore passes locate and fails below with the dtype message.
  auto block = Block::locate(name, *it, payload, dtype_size(dtype_of(*it)));
  if (!block) return block;
  if (auto ok = block->expect_element_size(read_size, dtype_text); !ok) return std::move(ok).error();
  if (auto ok = block->expect_shape(components, rows); !ok) return std::move(ok).error();
  return block;
}

// Maps 0 to 0.0 and 255 to 1.0, both exactly.
float unit(uint8_t b) { return static_cast<float>(b) / 255.0f; }

}  // namespace

VsplatError bad(std::string_view block, std::string message) {
  return VsplatError::bad_block(std::string(block), std::move(message));
}

Result<uint32_t> read_u32(Bytes bytes, std::size_t offset) {
  // The first test keeps the subtraction from wrapping when the offset lies past the end. Five
  // bytes with offset 2 leave three, so that read is refused.
  if (bytes.size() < offset || bytes.size() - offset < 4) {
    return VsplatError::truncated(fmt::format("no u32 at byte {}", offset));
  }
  const uint8_t* p = bytes.data() + offset;
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
         (static_cast<uint32_t>(p[3]) << 24);
}

std::string dtype_of(const json& entry) {
  // No error is raised here: callers ask for the dtype before Block::locate runs, and locate
  // reports an entry that is not an object.
  if (!entry.is_object()) return {};
  const auto it = entry.find("dtype");
  if (it == entry.end() || !it->is_string()) return {};
  return it->get<std::string>();
}

// The match is exact, so "U16", "i8" and an empty text all count as one-byte elements.
std::size_t dtype_size(std::string_view dtype) {
  if (dtype == "u16") return 2;
  if (dtype == "f32") return 4;
  return 1;
}

Result<uint64_t> usize_field(const json& entry, std::string_view block, std::string_view key) {
  const auto it = entry.find(key);
  uint64_t v = 0;
  if (it == entry.end() || !as_index(*it, v)) {
    return bad(block, fmt::format("'{}' missing or not a non-negative integer", key));
  }
  return v;
}

// Demands exactly `expected` numbers, because dequantized indexes the result by component without
// a further check. Values pass through double and are narrowed to float.
Result<std::vector<float>> float_list(const json& entry, std::string_view block, std::string_view key,
                                      std::size_t expected) {
  const auto it = entry.find(key);
  if (it == entry.end() || !it->is_array()) return bad(block, fmt::format("'{}' missing", key));
  if (it->size() != expected) {
    return bad(block, fmt::format("'{}' has {} entries, expected {}", key, it->size(), expected));
  }
  std::vector<float> out;
  out.reserve(expected);
  for (const json& v : *it) {
    if (!v.is_number()) return bad(block, fmt::format("'{}' holds a non-number", key));
    out.push_back(static_cast<float>(v.get<double>()));
  }
  return out;
}

// The checks run from the fields to the length to the bounds, so an entry with several faults
// reports the earliest. Three components of 3 rows at 2 bytes must declare a length of 18. When
// components or count is 0 the length must be 0 too; the weights of a one-influence character are
// such a block.
Result<Block> Block::locate(std::string_view name, const json& entry, Bytes payload, std::size_t element_size) {
  if (!entry.is_object()) return bad(name, "entry is not an object");
  uint64_t fields[4];
  const char* keys[4] = {"offset", "length", "components", "count"};
  for (int i = 0; i < 4; ++i) {
    auto v = usize_field(entry, name, keys[i]);
    if (!v) return std::move(v).error();
    fields[i] = *v;
  }
  const uint64_t offset = fields[0], length = fields[1], components = fields[2], count = fields[3];
  uint64_t product = 0;
  // Both multiplications are checked, since a wrapped product could match a small length: 3 x 2^63
  // does not fit in 64 bits.
  const bool overflow = __builtin_mul_overflow(static_cast<uint64_t>(element_size), components, &product) ||
                        __builtin_mul_overflow(product, count, &product);
  if (overflow || product != length) {
    return bad(name, fmt::format("length {} B, but {} \u00d7 {} \u00d7 {} B = {} B", length, components, count,
                                 element_size, overflow ? std::string("more than 2^64") : std::to_string(product)));
  }
  uint64_t end = 0;
  // An offset of 2^64 - 1 plus a length of 9 would wrap to 8 and seem to lie inside the payload,
  // hence the checked addition.
  if (__builtin_add_overflow(offset, length, &end) || end > payload.size()) {
    return VsplatError::truncated(fmt::format("block '{}' runs past the end of the file", name));
  }
  Block b;
  b.name_ = std::string(name);
  b.bytes_ = payload.subspan(offset, length);
  // Only the address is kept, so the JSON document must neither be destroyed nor have this entry
  // moved while the block is in use.
  b.entry_ = &entry;
  b.components_ = components;
  b.count_ = count;
  b.size_ = element_size;
  return b;
}

Result<void> Block::expect_shape(std::size_t components, std::size_t rows) const {
  if (components_ != components || count_ != rows) {
    return bad(name_, fmt::format("{} components \u00d7 {} rows, expected {} \u00d7 {}", components_, count_,
                                  components, rows));
  }
  return {};
}

Result<void> Block::expect_element_size(std::size_t read_size, std::string_view dtype_text) const {
  if (size_ != read_size) return bad(name_, fmt::format("dtype must be {}", dtype_text));
  return {};
}

// Values are stored component by component, each a run of count x size bytes. In an 8-byte block
// of 2 components and 2 rows, u16 component 1 is bytes 4 to 7, and component 2 would start at 8
// with nothing left, so it comes back empty. The size is the caller's and not the located one.
// Testing start against the block's length first keeps the subtraction from wrapping.
Bytes Block::component(std::size_t c, std::size_t size) const {
  uint64_t start = 0, run = 0;
  if (__builtin_mul_overflow(static_cast<uint64_t>(count_), static_cast<uint64_t>(size), &run) ||
      __builtin_mul_overflow(run, static_cast<uint64_t>(c), &start) || start > bytes_.size() ||
      bytes_.size() - start < run) {
    return {};
  }
  return bytes_.subspan(start, run);
}

// Code 0 gives min and code q gives max, up to rounding; with min -1, max 1 and q 255 a step is
// 2/255. The code width follows from q alone, so the block must have been located with the same
// element size, which `required` ensures for decode_splats.
Result<std::vector<std::vector<float>>> Block::dequantized(uint32_t q) const {
  auto lo = float_list(*entry_, name_, "min", components_);
  if (!lo) return std::move(lo).error();
  auto hi = float_list(*entry_, name_, "max", components_);
  if (!hi) return std::move(hi).error();
  const std::size_t code_size = q > 255 ? 2 : 1;
  std::vector<std::vector<float>> out(components_);
  for (std::size_t c = 0; c < components_; ++c) {
    const float min = (*lo)[c];
    const float step = ((*hi)[c] - min) / static_cast<float>(q);
    const Bytes codes = component(c, code_size);
    std::vector<float>& values = out[c];
    values.resize(codes.size() / code_size);
    if (code_size == 2) {
      for (std::size_t i = 0; i < values.size(); ++i) {
        // fma rounds once, so a separate multiply and add could differ in the last bit.
        values[i] = std::fma(static_cast<float>(u16_at(codes.data() + 2 * i)), step, min);
      }
    } else {
      for (std::size_t i = 0; i < values.size(); ++i) values[i] = std::fma(static_cast<float>(codes[i]), step, min);
    }
  }
  return out;
}

// The dtype should be the text the block was located with, as decode passes it; otherwise the runs
// are cut at another width.
std::vector<uint16_t> Block::unsigned_component(std::size_t c, std::string_view dtype) const {
  std::vector<uint16_t> out;
  if (dtype == "u16") {
    const Bytes raw = u16_component(c);
    out.resize(raw.size() / 2);
    for (std::size_t i = 0; i < out.size(); ++i) out[i] = u16_at(raw.data() + 2 * i);
  } else {
    const Bytes raw = u8_component(c);
    out.assign(raw.begin(), raw.end());
  }
  return out;
}

// All five blocks are located and shape-checked before a value is decoded, so the loops below can
// index n rows without further tests. Color needs no "min" or "max"; its bytes are used directly.
Result<std::vector<splats::Splat>> decode_splats(const json& blocks, Bytes payload, std::size_t n) {
  auto position = required(blocks, "position", n, 2, "u16", 3, payload);
  if (!position) return std::move(position).error();
  auto scale = required(blocks, "scale", n, 1, "u8", 3, payload);
  if (!scale) return std::move(scale).error();
  auto rotation = required(blocks, "rotation", n, 1, "u8", 3, payload);
  if (!rotation) return std::move(rotation).error();
  auto color = required(blocks, "color", n, 1, "u8", 3, payload);
  if (!color) return std::move(color).error();
  auto opacity = required(blocks, "opacity", n, 1, "u8", 1, payload);
  if (!opacity) return std::move(opacity).error();

  auto positions = position->dequantized(65535);
  if (!positions) return std::move(positions).error();
  auto scales = scale->dequantized(255);
  if (!scales) return std::move(scales).error();
  auto opacities = opacity->dequantized(255);
  if (!opacities) return std::move(opacities).error();

  // By now n is bounded by the payload: the position block alone has 6 bytes for each of the n
  // rows.
  std::vector<splats::Splat> out(n);
  // The file keeps one run per component while Splat keeps one record per row, so each pass fills
  // one component of all the splats. Scales are stored as natural logarithms: a value of 0 becomes
  // a scale of 1.
  for (std::size_t c = 0; c < 3; ++c) {
    const std::vector<float>& p = (*positions)[c];
    const std::vector<float>& s = (*scales)[c];
    const Bytes rgb = color->u8_component(c);
    for (std::size_t i = 0; i < n; ++i) {
      float* pos = c == 0 ? &out[i].position.x : c == 1 ? &out[i].position.y : &out[i].position.z;
      float* sc = c == 0 ? &out[i].scale.x : c == 1 ? &out[i].scale.y : &out[i].scale.z;
      *pos = p[i];
      *sc = std::exp(s[i]);
      out[i].color[c] = unit(rgb[i]);
    }
  }
  const std::vector<float>& o = (*opacities)[0];
  // Opacity is stored as a logit, and the sigmoid brings it into 0 to 1: a stored 0 becomes 0.5.
  for (std::size_t i = 0; i < n; ++i) out[i].color[3] = 1.0f / (1.0f + std::exp(-o[i]));

  const Bytes rx = rotation->u8_component(0), ry = rotation->u8_component(1), rz = rotation->u8_component(2);
  // Only x, y and z are stored, each byte mapped from 0..255 to -1..1; w is rebuilt as the
  // non-negative root that makes the length 1.
  for (std::size_t i = 0; i < n; ++i) {
    const float x = std::fma(unit(rx[i]), 2.0f, -1.0f);
    const float y = std::fma(unit(ry[i]), 2.0f, -1.0f);
    const float z = std::fma(unit(rz[i]), 2.0f, -1.0f);
    float s = x * x;
    s = std::fma(y, y, s);
    s = std::fma(z, z, s);
    // Rounded bytes can lie outside the unit ball. With all three at 255 the sum is 3 and 1 - 3 is
    // negative, so the clamp gives w = 0 where the root would be NaN; dividing by sqrt(3) then
    // leaves about 0.577 in each part.
    const float w = std::sqrt(std::fmax(0.0f, 1.0f - s));
    const float len = std::fmax(std::sqrt(std::fma(w, w, s)), 0x1p-23f);
    out[i].rotation = {x / len, y / len, z / len, w / len};
  }
  return out;
}

Result<std::vector<splats::Influences>> decode_influences(const Block& bone_index, std::string_view dtype,
                                                          const Block& bone_weight, std::size_t n) {
  const std::size_t k = bone_index.components();
  // This must come before the shape checks: k - 1 would wrap for 0, and more than four would
  // overrun the arrays below.
  if (k == 0 || k > most_influences) {
    return bad("boneIndex", fmt::format("{} influences, this reader carries 1 to {}", k, most_influences));
  }
  if (auto ok = bone_index.expect_shape(k, n); !ok) return std::move(ok).error();
  if (auto ok = bone_weight.expect_shape(k - 1, n); !ok) return std::move(ok).error();

  const json& entry = bone_index.entry();
  const auto it = entry.find("palette");
  if (it == entry.end() || !it->is_array()) return bad("boneIndex", "'palette' missing");
  std::vector<uint16_t> palette;
  palette.reserve(it->size());
  for (const json& v : *it) {
    uint64_t index = 0;
    // Palette entries are stored as uint16_t, so 65535 is the largest that survives the cast.
    if (!as_index(v, index) || index >= 65536) return bad("boneIndex", "'palette' holds a non-index");
    palette.push_back(static_cast<uint16_t>(index));
  }

  std::vector<std::vector<uint16_t>> codes(k);
  for (std::size_t j = 0; j < k; ++j) codes[j] = bone_index.unsigned_component(j, dtype);
  std::vector<splats::Influences> out(n);
  for (std::size_t row = 0; row < n; ++row) {
    for (std::size_t j = 0; j < k; ++j) {
      const uint16_t p = codes[j][row];
      // A stored code is a position in the palette and not a bone number. With the palette 7, 8,
      // 9, 10 code 2 means bone 9, and code 4 is refused.
      if (p >= palette.size()) {
        return bad("boneIndex", fmt::format("splat {} stores {}, outside its {}-entry palette", row, p,
                                            palette.size()));
      }
      out[row].bones[j] = palette[p];
    }
  }

  Bytes w[3];
  // Just k - 1 weights are stored; for k = 1 no view is set and none is read.
  for (std::size_t j = 0; j + 1 < k; ++j) w[j] = bone_weight.u8_component(j);
  for (std::size_t row = 0; row < n; ++row) {
    auto& weights = out[row].weights;
    switch (k) {
      case 1: weights[0] = 1.0f; break;
      case 2:
        weights[0] = unit(w[0][row]);
        // The last weight is what is left of 255, worked out in integers: byte 51 gives 51/255 and
        // 204/255.
        weights[1] = static_cast<float>(255 - w[0][row]) / 255.0f;
        break;
      default: {
        int sum = 0;
        for (std::size_t j = 0; j + 1 < k; ++j) {
          weights[j] = unit(w[j][row]);
          sum += w[j][row];
        }
        // Stored bytes may add up to more than 255. With 200 and 100 the rest would be -45, so the
        // last weight becomes 0 and the stored ones stay as they are.
        weights[k - 1] = static_cast<float>(std::max(0, 255 - sum)) / 255.0f;
      }
    }
  }
  return out;
}

namespace {

// Owns the parsed JSON but only views the payload, which stays the caller's memory.
struct Header {
  json doc;
  uint64_t splats = 0;
  Bytes payload;
};

// Steps up to the splat count: the container, the header's JSON and "numSplats".
Result<Header> read_header(Bytes bytes) {
  if (bytes.size() < 8 || std::memcmp(bytes.data(), magic, 8) != 0) return VsplatError::wrong_magic();
  auto version = read_u32(bytes, 8);
  if (!version) return std::move(version).error();
  if (*version != 1) return VsplatError::unknown_version(*version);
  auto total = read_u32(bytes, 12);
  if (!total) return std::move(total).error();
  if (bytes.size() < *total) {
    return VsplatError::truncated(fmt::format("header declares {} B, file has {} B", *total, bytes.size()));
  }
  // From here on reads see only the declared total. A total of 18 makes the header length at byte
  // 16 unreadable even when the file goes on.
  const Bytes file = bytes.first(*total);
  auto header_length = read_u32(file, 16);
  if (!header_length) return std::move(header_length).error();
  // The sum is made in 64 bits: 20 + 0xFFFFFFFF would wrap to 19 in 32 bits and pass the next
  // test.
  const uint64_t payload_start = header_start + static_cast<uint64_t>(*header_length);
  if (file.size() < payload_start) return VsplatError::truncated("header runs past the end of the file");
  if (*header_length > kMaxHeaderBytes) {
    return VsplatError::malformed_header(
        fmt::format("{} B, more than the {} B a header may have", *header_length, kMaxHeaderBytes));
  }

  const Bytes header_bytes = file.subspan(header_start, *header_length);
  Header h;
  // The parser reports errors by throwing; they are turned into a Result here, so that callers see
  // one kind of failure.
  try {
    h.doc = json::parse(header_bytes.begin(), header_bytes.end());
  } catch (const json::exception& e) {
    return VsplatError::malformed_header(e.what());
  }
  // A text such as [1, 2] is valid JSON without keys, so it gets the "numSplats" error and not the
  // malformed one.
  const auto num = h.doc.is_object() ? h.doc.find("numSplats") : h.doc.end();
  if (!h.doc.is_object() || num == h.doc.end() || !as_index(*num, h.splats)) {
    return bad("numSplats", "missing or not a non-negative integer");
  }
  h.payload = file.subspan(payload_start);
  return h;
}

}  // namespace

uint64_t bytes_used(std::span<const uint8_t> lead) {
  // Past this test bytes 12 to 15 exist, so the read below cannot fail and is dereferenced
  // unchecked. A declared total of 0 still gives 16.
  if (lead.size() < kLeadBytes) return lead.size();
  // Bytes 0 to 16 are read from the file as given, the rest only within the declared total.
  return std::max<uint64_t>(*read_u32(lead, 12), kLeadBytes);
}

Result<uint64_t> splat_count(std::span<const uint8_t> bytes) {
  auto header = read_header(bytes);
  if (!header) return std::move(header).error();
  // This is the declared number; only decode compares it with the rows of the blocks.
  return header->splats;
}

Result<splats::Character> decode(std::span<const uint8_t> bytes) {
  auto read = read_header(bytes);
  if (!read) return std::move(read).error();
  // `header`, and `blocks` below, refer into `read`, which must therefore live until the last
  // block has been used.
  const json& header = read->doc;
  const uint64_t n = read->splats;
  const auto blocks_it = header.find("blocks");
  if (blocks_it == header.end() || !blocks_it->is_object()) return bad("blocks", "missing or not an object");
  const json& blocks = *blocks_it;
  const Bytes payload = read->payload;

  splats::Character character;
  auto splat_list = decode_splats(blocks, payload, n);
  if (!splat_list) return std::move(splat_list).error();
  character.splats = std::move(*splat_list);

  const auto index_it = blocks.find("boneIndex");
  const auto weight_it = blocks.find("boneWeight");
  const bool has_index = index_it != blocks.end(), has_weight = weight_it != blocks.end();
  // Skinning is optional as a pair: with neither block the influences stay empty.
  if (has_index != has_weight) return bad("boneIndex", "skinning needs both boneIndex and boneWeight");
  if (has_index) {
    const std::string index_dtype = dtype_of(*index_it);
    auto index = Block::locate("boneIndex", *index_it, payload, dtype_size(index_dtype));
    if (!index) return std::move(index).error();
    // Size 4 arises from "f32" alone; any other text passes as one- or two-byte codes.
    if (index->element_size() == 4) return bad("boneIndex", "dtype must be u8 or u16");
    auto weight = Block::locate("boneWeight", *weight_it, payload, dtype_size(dtype_of(*weight_it)));
    if (!weight) return std::move(weight).error();
    if (auto ok = weight->expect_element_size(1, "u8"); !ok) return std::move(ok).error();
    auto influences = decode_influences(*index, index_dtype, *weight, n);
    if (!influences) return std::move(influences).error();
    character.influences = std::move(*influences);
  }

  std::vector<splats::Vector> joints;
  if (const auto it = blocks.find("joints"); it != blocks.end()) {
    // The size is fixed at 4 whatever "dtype" says, so one row of three components must have 12
    // bytes.
    auto block = Block::locate("joints", *it, payload, 4);
    if (!block) return std::move(block).error();
    if (block->components() != 3) return bad("joints", "expected 3 components");
    const Bytes x = block->f32_component(0), y = block->f32_component(1), z = block->f32_component(2);
    joints.resize(block->count());
    for (std::size_t r = 0; r < joints.size(); ++r) {
      joints[r] = {f32_at(x.data() + 4 * r), f32_at(y.data() + 4 * r), f32_at(z.data() + 4 * r)};
    }
  }
  // Called without joints as well, with an empty list, so that the character still gets a
  // skeleton.
  character.skeleton = skeleton::skeleton_for(joints);
  return character;
}

}  // namespace vsplat::decode
