/*
 * Builds and words the importer's errors, and reads and writes whole files so that failures come
 * back as UnityError values with the path in them.
 */
#include "meshscene/unity_error.h"

#include <cerrno>
#include <cstdio>
#include <system_error>

#include <fmt/format.h>

#include "common/bounded_file.h"
#include "common/utf8.h"

namespace mesh {

UnityError UnityError::malformed_header(std::string header) {
  return UnityError(Kind::MalformedHeader, std::move(header), {});
}
UnityError UnityError::io(std::string path, std::string message) {
  return UnityError(Kind::Io, std::move(path), std::move(message));
}
UnityError UnityError::not_plain_name(std::string name) { return UnityError(Kind::NotPlainName, std::move(name), {}); }

std::string UnityError::message() const {
  switch (kind_) {
    case Kind::MalformedHeader:
      return fmt::format("malformed Unity document header: `{}`", text_);
    case Kind::Io:
      // Reads, folder listings and writes share this one wording.
      return fmt::format("reading `{}`: {}", text_, detail_);
    case Kind::NotPlainName:
      return fmt::format("definition name `{}` is not a plain file name", text_);
  }
  return {};
}

namespace unity {
namespace {

// The largest scene, prefab or "meta" file read.
constexpr std::uint64_t kFileLimit = 64 * common::kMiB;

UnityError os_error(const std::filesystem::path& path, int code) {
  return UnityError::io(path.string(), std::generic_category().message(code));
}

}  // namespace

UnityResult<std::string> read_to_string(const std::filesystem::path& path) {
  common::BoundedRead file = common::read_bounded(path, kFileLimit);
  // The limit is passed again so that the reason can name it, as for a file of 67108865 bytes
  // against 67108864.
  if (!file) return UnityError::io(path.string(), file.reason(kFileLimit));
  if (!common::utf8::is_valid(file.bytes)) return UnityError::io(path.string(), "stream did not contain valid UTF-8");
  return std::move(file.bytes);
}

UnityResult<void> write_to_string(const std::filesystem::path& path, std::string_view text) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return os_error(path, errno);
  const bool written = std::fwrite(text.data(), 1, text.size(), f) == text.size();
  // Saved before fclose, which may overwrite errno.
  int code = errno;
  // fclose runs whether or not the write succeeded, and flushing buffered data can fail here for
  // the first time. If both fail, the write's error is the one reported.
  if (std::fclose(f) != 0 && written) {
    code = errno;
    return os_error(path, code);
  }
  if (!written) return os_error(path, code);
  return {};
}

}  // namespace unity
}  // namespace mesh
