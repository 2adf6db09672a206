#pragma once
// The Unity importer's one error type and its two file helpers.

#include <filesystem>
#include <string>
#include <string_view>

#include "dataformat/error.h"

namespace mesh {

class UnityError {
 public:
  enum class Kind { MalformedHeader, Io, NotPlainName };

  // The header line after its "--- ".
  static UnityError malformed_header(std::string header);
  // A failed read, write or folder listing.
  static UnityError io(std::string path, std::string message);
  // A definition name that cannot be used as a file name.
  static UnityError not_plain_name(std::string name);

  Kind kind() const { return kind_; }
  const std::string& text() const { return text_; }  // header, path or name
  const std::string& detail() const { return detail_; }  // Io: the error's text
  std::string message() const;

  friend bool operator==(const UnityError&, const UnityError&) = default;

 private:
  UnityError(Kind kind, std::string text, std::string detail)
      : kind_(kind), text_(std::move(text)), detail_(std::move(detail)) {}

  Kind kind_;
  std::string text_;
  std::string detail_;
};

template <class T>
using UnityResult = datafile::Result<T, UnityError>;

namespace unity {

// The whole file as UTF-8 text.
UnityResult<std::string> read_to_string(const std::filesystem::path& path);
// Creates or replaces the file.
UnityResult<void> write_to_string(const std::filesystem::path& path, std::string_view text);

}  // namespace unity
}  // namespace mesh
