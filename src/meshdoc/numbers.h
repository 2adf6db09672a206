#pragma once
// The one number reader of the mesh texts: an optional sign, then inf, infinity or nan
// in any case, or decimal digits with at most one point and an optional exponent.
// Rounding is to nearest; a value past the type's range is an infinity, one below it
// the rounded (possibly zero) value. No blanks, hexadecimal or separators.

#include <cstdint>
#include <optional>
#include <string_view>

namespace mesh::parser {

// f32 for document numbers and the mask cutoff; f64 for clip numbers and PLY ASCII.
std::optional<float> read_f32(std::string_view token);
std::optional<double> read_f64(std::string_view token);
// An optional "+", then ASCII digits, at most 4294967295.
std::optional<uint32_t> read_u32(std::string_view token);

}  // namespace mesh::parser
