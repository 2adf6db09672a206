#pragma once
// Reading a character file from disk: only as far as its header's declared total length, so
// that padding after it never reaches memory.

#include <cstdint>
#include <filesystem>
#include <vector>

#include "common/bounded_file.h"

namespace vsplat {

// The file's bytes up to its declared total length (the whole of a shorter file, which then
// fails to decode as truncated) into `bytes`, through the bounded reader: a regular file of at
// most `cap` bytes in all. What `decode::decode` gives of them is what it gives of the whole
// file.
common::BoundedRead read_file(const std::filesystem::path& path, std::uint64_t cap, std::vector<uint8_t>& bytes);

}  // namespace vsplat
