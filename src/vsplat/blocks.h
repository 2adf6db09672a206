#pragma once
// The located blocks of a ".vsplat" payload and the steps of the reader that work on them.
// Blocks are views of the payload, never copies.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "splats/character.h"
#include "vsplat/error.h"

namespace vsplat::decode {

using Bytes = std::span<const uint8_t>;

class Block {
 public:
  // Checks the entry's fields, its length against size x components x count, and that
  // it lies within the payload.
  static Result<Block> locate(std::string_view name, const nlohmann::json& entry, Bytes payload,
                              std::size_t element_size);

  Result<void> expect_shape(std::size_t components, std::size_t rows) const;
  // Refuses a declared element size other than the one the values are read with.
  Result<void> expect_element_size(std::size_t read_size, std::string_view dtype_text) const;
  // Per component, `count` values min + code x step (Q the largest code).
  Result<std::vector<std::vector<float>>> dequantized(uint32_t q) const;

  // Component c as u16 values: u16 elements for "u16", bytes widened otherwise.
  std::vector<uint16_t> unsigned_component(std::size_t c, std::string_view dtype) const;
  // The raw elements of component c; empty when its range is not inside the block.
  Bytes u8_component(std::size_t c) const { return component(c, 1); }
  Bytes u16_component(std::size_t c) const { return component(c, 2); }
  Bytes f32_component(std::size_t c) const { return component(c, 4); }

  const std::string& name() const { return name_; }
  const nlohmann::json& entry() const { return *entry_; }
  std::size_t components() const { return components_; }
  std::size_t count() const { return count_; }
  std::size_t element_size() const { return size_; }

 private:
  Bytes component(std::size_t c, std::size_t size) const;

  std::string name_;
  Bytes bytes_;
  const nlohmann::json* entry_ = nullptr;
  std::size_t components_ = 0;
  std::size_t count_ = 0;
  std::size_t size_ = 1;
};

// The five splat blocks to splats.
Result<std::vector<splats::Splat>> decode_splats(const nlohmann::json& blocks, Bytes payload, std::size_t n);
// One Influences per splat from the two skinning blocks.
Result<std::vector<splats::Influences>> decode_influences(const Block& bone_index, std::string_view dtype,
                                                          const Block& bone_weight, std::size_t n);

Result<std::vector<float>> float_list(const nlohmann::json& entry, std::string_view block, std::string_view key,
                                      std::size_t expected);
Result<uint64_t> usize_field(const nlohmann::json& entry, std::string_view block, std::string_view key);
// The "dtype" text, empty when missing or not a string.
std::string dtype_of(const nlohmann::json& entry);
// 2 for "u16", 4 for "f32", 1 for anything else.
std::size_t dtype_size(std::string_view dtype);
Result<uint32_t> read_u32(Bytes bytes, std::size_t offset);
VsplatError bad(std::string_view block, std::string message);

}  // namespace vsplat::decode
