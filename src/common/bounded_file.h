#pragma once
// Reading a file from outside the program: only a regular file (after following links) of at
// most a given size, so a FIFO never blocks and a device or a huge file never fills memory.

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "common/function_ref.h"

namespace common {

inline constexpr std::uint64_t kMiB = std::uint64_t{1} << 20;

struct BoundedRead {
  enum class Fault { None, Os, NotRegular, TooLarge };

  Fault fault = Fault::None;
  std::error_code code;  // the system's error; invalid_argument or file_too_large for a refusal
  std::uint64_t size = 0;  // TooLarge: the file's size
  std::string bytes;       // the whole file on success

  explicit operator bool() const { return fault == Fault::None; }
  // Why the read failed, path included: "{path} is not a regular file", "{path} is {size}
  // bytes, more than the {cap} this file may have", or "{path}: {system error}".
  std::string message(const std::filesystem::path& path, std::uint64_t cap) const;
  // The same without the path, for messages that name the file already: the system's error
  // text, "not a regular file", or "{size} bytes, more than the {cap} this file may have".
  std::string reason(std::uint64_t cap) const;
};

// Opens `path` for reading and checks the open descriptor: a regular file of at most `cap`
// bytes. Never blocks on a FIFO. On success returns the descriptor (the caller closes it)
// and sets `size`; otherwise -1 with the fault in `result`.
int open_bounded(const std::filesystem::path& path, std::uint64_t cap, BoundedRead& result);

// The whole file, read with its known size, when it passes the checks of `open_bounded`.
BoundedRead read_bounded(const std::filesystem::path& path, std::uint64_t cap);

// How many bytes of a file its first bytes say it holds, for a format that declares its length.
using DeclaredLength = FunctionRef<std::uint64_t(std::string_view lead)>;

// The start of a file that passes the checks of `open_bounded` (the cap applies to the whole
// file): its first `lead` bytes, then on up to the length `declared` gives from them, never
// past the end. Bytes past that length are not read. `declared` sees fewer than `lead` bytes
// only when the file holds no more.
BoundedRead read_bounded_prefix(const std::filesystem::path& path, std::uint64_t cap, std::size_t lead,
                                DeclaredLength declared);
// The same into `bytes` (replaced), leaving the result's own `bytes` empty.
BoundedRead read_bounded_prefix(const std::filesystem::path& path, std::uint64_t cap, std::size_t lead,
                                DeclaredLength declared, std::vector<std::uint8_t>& bytes);

}  // namespace common
