/*
 * Builds multipart bodies as one growing string. A form is created with its boundary, parts are
 * appended in call order, and finishing it adds the closing boundary and gives up the body. A
 * source adds itself either as a file part or as a text part holding an address, each under its
 * own field name.
 */
#include "viggle/form.h"

#include <chrono>

#include "common/bounded_file.h"
#include "common/utf8.h"
#include "viggle/limits.h"

namespace viggle::form {

std::string escape(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    if (c == '"') {
      out += "%22";
    } else if (c == '\r' || c == '\n') {
      // A line break would end the header line the name stands in. Each character is replaced on
      // its own, so "\r\n" becomes two spaces.
      out += ' ';
    } else {
      out += c;
    }
  }
  return out;
}

Form Form::make() {
  using namespace std::chrono;
  const auto since = system_clock::now().time_since_epoch();
  const auto nanos = since.count() < 0 ? 0 : duration_cast<nanoseconds>(since).count();
  char hex[40];
  unsigned __int128 n = static_cast<unsigned __int128>(nanos);
  int len = 0;
  do {
    // Digits come out lowest first, so the loop below copies them backwards. The do-while writes
    // "0" for zero, and 40 places hold the 32 digits of a 128-bit number.
    hex[len++] = "0123456789abcdef"[static_cast<int>(n & 15)];
    n >>= 4;
  } while (n != 0);
  std::string boundary(kClientId);
  boundary += '-';
  while (len > 0) boundary += hex[--len];
  return Form(std::move(boundary));
}

Form Form::with_boundary(std::string boundary) { return Form(std::move(boundary)); }

// The last empty line separates headers from content. The caller must add the content and its
// closing line break.
void Form::part_header(std::string_view name, std::optional<std::string_view> filename) {
  body_ += "--" + boundary_ + "\r\n";
  body_ += "Content-Disposition: form-data; name=\"" + escape(name) + "\"";
  if (filename) body_ += "; filename=\"" + escape(*filename) + "\"";
  body_ += "\r\n";
  if (filename) body_ += "Content-Type: application/octet-stream\r\n";
  body_ += "\r\n";
}

void Form::text(std::string_view name, std::string_view value) {
  part_header(name, std::nullopt);
  body_ += value;
  body_ += "\r\n";
}

Form::Finished Form::finish() && {
  body_ += "--" + boundary_ + "--\r\n";
  return {"multipart/form-data; boundary=" + boundary_, std::move(body_)};
}

Result<Source> Source::from_path(const std::filesystem::path& path) {
  const std::string last = path.filename().string();
  // A path that ends in a slash has no last component, hence the fallback name.
  Source::File file{last.empty() ? std::string("upload") : common::utf8::lossy(last), {}};
  common::BoundedRead read = common::read_bounded(path, kFileLimit);
  // The text stays empty for a system fault, so the message shows the code's own words; other
  // faults carry a text with the path.
  if (read.fault == common::BoundedRead::Fault::Os) return Error{Error::Io{read.code, {}}};
  if (!read) return Error{Error::Io{read.code, read.message(path, kFileLimit)}};
  file.bytes = std::move(read.bytes);
  return Source{std::move(file)};
}

void Source::add_to(Form& form, std::string_view file_field, std::string_view address_field) const {
  if (const auto* file = std::get_if<File>(&value)) {
    form.part_header(file_field, file->filename);
    form.raw(file->bytes);
    form.raw("\r\n");
  } else {
    form.text(address_field, std::get<Url>(value).address);
  }
}

}  // namespace viggle::form
