#include "common/atomic_file.h"

#include <cerrno>
#include <fstream>

namespace common {
namespace {

// The error of the last failed stream operation: errno when the library set it.
std::error_code stream_error() {
  const int e = errno;
  return std::error_code(e != 0 ? e : EIO, std::generic_category());
}

}  // namespace

std::error_code rename_file(const std::filesystem::path& from, const std::filesystem::path& to) {
  std::error_code ec;
  std::filesystem::rename(from, to, ec);
  return ec;
}

std::filesystem::path temporary_path_beside(const std::filesystem::path& path) {
  std::filesystem::path temp = path;
  temp += ".tmp";
  return temp;
}

std::error_code write_file_atomically(const std::filesystem::path& path, std::string_view bytes) {
  return write_file_atomically(path, bytes, rename_file);
}

std::error_code write_file_atomically(const std::filesystem::path& path, std::string_view bytes,
                                      RenameFile rename) {
  const std::filesystem::path temp = temporary_path_beside(path);
  std::error_code error;
  {
    errno = 0;
    std::ofstream out(temp, std::ios::binary | std::ios::trunc);
    if (!out) return stream_error();  // nothing of ours to clean up
    errno = 0;
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (out) out.flush();
    if (!out) error = stream_error();
    if (!error) {
      errno = 0;
      out.close();
      if (!out) error = stream_error();
    }
  }
  if (!error) error = rename(temp, path);
  if (error) {
    std::error_code ignored;
    std::filesystem::remove(temp, ignored);
  }
  return error;
}

}  // namespace common
