#pragma once
// The ".vsplat" reader: a whole file to a character on the standard skeleton.

#include <cstddef>
#include <cstdint>
#include <span>

#include "splats/character.h"
#include "vsplat/error.h"

namespace vsplat::decode {

// The longest JSON header the reader parses: 1 MiB, where the built-in riders' headers take
// under 1.3 KB. Parsing costs many times the header's length in memory, so a longer one is
// refused unread.
inline constexpr std::size_t kMaxHeaderBytes = std::size_t{1} << 20;

// The first bytes of a file, which tell how many of its bytes the reader looks at.
inline constexpr std::size_t kLeadBytes = 16;

// How many of a file's bytes `decode` looks at, from its first kLeadBytes (or the whole of a
// shorter file): the total length it declares, at least kLeadBytes. Reading no more than that
// changes nothing of what `decode` gives.
uint64_t bytes_used(std::span<const uint8_t> lead);

// The "numSplats" of the file's header, read without decoding a block; the error decode
// would give when the header itself is at fault.
Result<uint64_t> splat_count(std::span<const uint8_t> bytes);

// Keeps nothing of the bytes; bytes past the declared total length are ignored.
Result<splats::Character> decode(std::span<const uint8_t> bytes);

}  // namespace vsplat::decode
