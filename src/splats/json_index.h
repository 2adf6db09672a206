#pragma once
// The JSON readers' index test; include only where nlohmann-json is linked.

#include <cstdint>

#include <nlohmann/json.hpp>

namespace splats::json_index {

// A non-negative integer written without fraction or exponent that fits in 64 bits.
inline bool as_index(const nlohmann::json& v, uint64_t& out) {
  if (v.is_number_unsigned()) {
    out = v.get<uint64_t>();
    return true;
  }
  if (v.is_number_integer() && v.get<int64_t>() >= 0) {
    out = static_cast<uint64_t>(v.get<int64_t>());
    return true;
  }
  return false;
}

}  // namespace splats::json_index
