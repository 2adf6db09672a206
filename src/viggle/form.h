#pragma once
// The multipart/form-data writer that every request body is built with.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "viggle/error.h"

namespace viggle::form {

// The text that names this library to the service ("X-Viggle-Source").
inline constexpr std::string_view kClientId = "dovr-racing";

// Double quotes become "%22", carriage returns and line feeds a space.
std::string escape(std::string_view text);

class Form {
 public:
  // A fresh boundary: the client id, "-", the nanoseconds since 1970 in hexadecimal.
  static Form make();
  // A form with the given boundary (the body is not searched for it).
  static Form with_boundary(std::string boundary);

  void part_header(std::string_view name, std::optional<std::string_view> filename);
  void text(std::string_view name, std::string_view value);
  // Appends raw bytes to the current part.
  void raw(std::string_view bytes) { body_.append(bytes); }

  const std::string& boundary() const { return boundary_; }

  struct Finished {
    std::string content_type;
    std::string body;
  };
  Finished finish() &&;

 private:
  explicit Form(std::string boundary) : boundary_(std::move(boundary)) {}
  std::string boundary_;
  std::string body_;
};

// The content of a file field: the file itself or an address the service fetches.
struct Source {
  struct File {
    std::string filename;
    std::string bytes;
  };
  struct Url {
    std::string address;
  };
  std::variant<File, Url> value;

  // The file's last path component (or "upload") and its whole content; `Error::Io`.
  static Result<Source> from_path(const std::filesystem::path& path);
  void add_to(Form& form, std::string_view file_field, std::string_view address_field) const;
};

}  // namespace viggle::form
