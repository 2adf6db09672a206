#pragma once
// The ".vsplat" reader: a whole file to a character on the standard skeleton.

#include <cstdint>
#include <span>

#include "splats/character.h"
#include "vsplat/error.h"

namespace vsplat::decode {

// Keeps nothing of the bytes; bytes past the declared total length are ignored.
Result<splats::Character> decode(std::span<const uint8_t> bytes);

}  // namespace vsplat::decode
