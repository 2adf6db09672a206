#pragma once
// The ".vsplat" writer: a character to the bytes of a file that the reader reads back into
// the same character, up to quantisation.

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "splats/character.h"

namespace vsplat::encode {

// Codes of one ranged block and the bounds of every component.
struct Quantized {
  std::vector<uint8_t> codes;  // little-endian u16 when Q > 255, bytes otherwise; component-major
  std::vector<float> min;
  std::vector<float> max;
};

// The file under construction: payload bytes and block entries ordered by name.
struct Payload {
  std::vector<uint8_t> bytes;
  std::map<std::string, nlohmann::json> entries;

  // Pads to a multiple of 4, then appends the block and its entry.
  void push(const std::string& name, const std::string& dtype, std::size_t components, std::size_t rows,
            const std::vector<uint8_t>& data);
  // push with the bounds added as "min" and "max".
  void push_ranged(const std::string& name, const std::string& dtype, std::size_t rows, const Quantized& q);
};

std::vector<uint8_t> encode(const splats::Character& character);

void push_splats(Payload& payload, const std::vector<splats::Splat>& splats);
// Writes nothing unless there is exactly one influence per splat.
void push_influences(Payload& payload, const splats::Character& character);

// Bounds ignore NaN and infinite values; codes are rounded and clamped to 0..Q.
Quantized quantize(const std::vector<std::vector<float>>& components, uint32_t q);
uint8_t unit_byte(float x);
uint8_t signed_byte(float x);

}  // namespace vsplat::encode
