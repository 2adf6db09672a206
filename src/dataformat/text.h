#pragma once
// Small text helpers of the data-file format: Unicode white space on UTF-8 bytes and
// UTF-8 checks. Bytes that are not valid UTF-8 are never white space.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace datafile::text {

// Length in bytes of the white-space character that starts at s[i], or 0.
std::size_t white_space_at(std::string_view s, std::size_t i);
// Length in bytes of the white-space character that ends s, or 0.
std::size_t white_space_before_end(std::string_view s);

std::string_view trim_start(std::string_view s);
std::string_view trim_end(std::string_view s);
std::string_view trim(std::string_view s);
// True when s holds only white space (or nothing).
bool is_blank(std::string_view s);

// The words of s between runs of white space.
std::vector<std::string_view> split_white_space(std::string_view s);

bool is_valid_utf8(std::string_view s);
// s with every invalid sequence replaced by U+FFFD.
std::string lossy_utf8(std::string_view s);

}  // namespace datafile::text
