#pragma once
// Writing a file whole: the bytes go to a temporary file beside it, which is then renamed
// over it, so a crash or a full disk never leaves half a file behind.

#include <filesystem>
#include <string_view>
#include <system_error>

#include "common/function_ref.h"

namespace common {

// Moves the file `from` over `to` and returns the file system's error.
using RenameFile = common::FunctionRef<std::error_code(const std::filesystem::path& from,
                                                       const std::filesystem::path& to)>;

// The file system's rename: replaces `to` when it exists.
std::error_code rename_file(const std::filesystem::path& from, const std::filesystem::path& to);

// The temporary file beside `path`: its name with ".tmp" appended.
std::filesystem::path temporary_path_beside(const std::filesystem::path& path);

// Writes `bytes` to `path` whole. Until the final rename the old file is untouched; on any
// failure it stays as it was and the temporary file is removed. The folder must exist.
std::error_code write_file_atomically(const std::filesystem::path& path, std::string_view bytes);
// The same with the final rename step given.
std::error_code write_file_atomically(const std::filesystem::path& path, std::string_view bytes,
                                      RenameFile rename);

}  // namespace common
