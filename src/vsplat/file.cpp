/*
 * Reads a character file through the bounded reader, which gets a callback that works out from the
 * leading bytes how many are used.
 */
#include "vsplat/file.h"

#include <span>
#include <string_view>

#include "vsplat/decode.h"

namespace vsplat {

common::BoundedRead read_file(const std::filesystem::path& path, std::uint64_t cap, std::vector<uint8_t>& bytes) {
  const auto used = [](std::string_view lead) {
    return decode::bytes_used(std::span(reinterpret_cast<const uint8_t*>(lead.data()), lead.size()));
  };
  return common::read_bounded_prefix(path, cap, decode::kLeadBytes, used, bytes);
}

}  // namespace vsplat
