/*
 * Edits the rider form's UTF-8 rows character by character and derives paths, keys, labels and
 * status text from them. Typing and drops write the row strings; labels and request getters read
 * them afresh on each call, so nothing derived is stored. The request getters trim the rows first,
 * which leaves the stored text as it was. Failures pass through one cut to the status width before
 * they are kept.
 */
#include "app/rider_form.h"

#include <cmath>

#include "common/numeric.h"
#include "common/utf8.h"

namespace app {

namespace {

namespace fs = std::filesystem;

constexpr char32_t REPLACEMENT = common::utf8::kReplacement;
constexpr std::string_view ELLIPSIS = "\u2026";
constexpr std::size_t SHOWN_CHARS = 20;

using common::utf8::decode_at;
using common::utf8::Decoded;

void encode(char32_t c, std::string& out) { common::utf8::append(c, out); }

// The loop advances by the decoded length, so it relies on decode_at taking at least one byte,
// also for an invalid one.
std::u32string decode(std::string_view s) {
  std::u32string out;
  for (std::size_t i = 0; i < s.size();) {
    const Decoded d = decode_at(s, i);
    out += d.c;
    i += d.length;
  }
  return out;
}

std::string encode(std::u32string_view s) {
  std::string out;
  for (char32_t c : s) encode(c, out);
  return out;
}

// Steps as decode does, so an invalid byte that decodes to U+FFFD counts as a character here too.
std::size_t char_count(std::string_view s) {
  std::size_t n = 0;
  for (std::size_t i = 0; i < s.size(); i += decode_at(s, i).length) ++n;
  return n;
}

bool is_control(char32_t c) { return c <= 0x1F || (c >= 0x7F && c <= 0x9F); }

// The Unicode White_Space property.
bool is_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F ||
         c == 0x205F || c == 0x3000;
}

// s without white space at both ends; the bytes in between are kept as they are.
std::string_view trim(std::string_view s) {
  // The start values mean that nothing was found: for empty or blank text first stays at the size
  // and last_end at 0, which gives an empty view. For " ab " they become 1 and 3, so two bytes
  // from offset 1 are returned.
  std::size_t first = s.size(), last_end = 0;
  for (std::size_t i = 0; i < s.size();) {
    const Decoded d = decode_at(s, i);
    if (!is_white_space(d.c)) {
      if (first == s.size()) first = i;
      last_end = i + d.length;
    }
    i += d.length;
  }
  return first < last_end ? s.substr(first, last_end - first) : std::string_view{};
}

// A native path string as UTF-8 text, invalid characters replaced by U+FFFD: bytes on
// POSIX systems, UTF-16 (unpaired surrogates are invalid) on Windows.
std::string native_text(const std::string& bytes) { return encode(decode(bytes)); }

// Overload resolution on path.native() picks this one where paths are wide and the byte version
// elsewhere, so on POSIX it has no caller.
[[maybe_unused]] std::string native_text(const std::wstring& units) {
  std::string out;
  for (std::size_t i = 0; i < units.size(); ++i) {
    const auto u = static_cast<char32_t>(units[i]);
    if (u >= 0xD800 && u <= 0xDBFF && i + 1 < units.size()) {
      const auto v = static_cast<char32_t>(units[i + 1]);
      if (v >= 0xDC00 && v <= 0xDFFF) {
        // Each surrogate carries ten bits: D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 =
        // 0x1F600.
        encode(0x10000 + ((u - 0xD800) << 10) + (v - 0xDC00), out);
        // Skips the low half just used; otherwise the next turn would add U+FFFD for it.
        ++i;
        continue;
      }
    }
    encode(u >= 0xD800 && u <= 0xDFFF ? REPLACEMENT : u, out);
  }
  return out;
}

std::string path_text(const fs::path& path) { return native_text(path.native()); }

// The char8_t string makes the path constructor read UTF-8 on each platform; plain char text would
// be read in the native narrow encoding on Windows.
fs::path text_path(std::string_view text) {
  return fs::path(std::u8string(text.begin(), text.end()));
}

// Counted in characters and applied to typing only; a dropped path is stored whole.
std::size_t row_limit(uint8_t row) {
  switch (row) {
    case rider_form::FILE_ROW:
    case rider_form::PICTURE_ROW:
      return 256;
    case rider_form::NAME_ROW:
      return 32;
    default:
      return 0;
  }
}

std::string_view row_name(uint8_t row) {
  switch (row) {
    case rider_form::FILE_ROW:
      return "File";
    case rider_form::PICTURE_ROW:
      return "Picture";
    case rider_form::NAME_ROW:
      return "Name";
    default:
      return {};
  }
}

// Null means that the number names no row, so callers test the result before use.
std::string* row_text(RiderForm& form, uint8_t row) {
  switch (row) {
    case rider_form::FILE_ROW:
      return &form.file;
    case rider_form::PICTURE_ROW:
      return &form.picture;
    case rider_form::NAME_ROW:
      return &form.name;
    default:
      return nullptr;
  }
}

// Shares the switch above. The cast is sound because that overload only takes an address, and the
// result is const again.
const std::string* row_text(const RiderForm& form, uint8_t row) {
  return row_text(const_cast<RiderForm&>(form), row);
}

}  // namespace

void RiderForm::type_text(std::string_view text) {
  if (!focus) return;
  std::string* row = row_text(*this, *focus);
  if (row == nullptr) return;
  const std::size_t limit = row_limit(*focus);
  // Counted once, then kept in step with the appends, so a long paste does not rescan the row for
  // each character.
  std::size_t count = char_count(*row);
  for (std::size_t i = 0; i < text.size();) {
    const Decoded d = decode_at(text, i);
    i += d.length;
    // A skipped control character uses up none of the limit.
    if (is_control(d.c) || count >= limit) continue;
    encode(d.c, *row);
    ++count;
  }
}

void RiderForm::backspace() {
  if (!focus) return;
  std::string* row = row_text(*this, *focus);
  if (row == nullptr || row->empty()) return;
  std::size_t last = 0;
  for (std::size_t i = 0; i < row->size(); i += decode_at(*row, i).length) last = i;
  row->erase(last);
}

uint8_t RiderForm::accept_dropped_file(const std::filesystem::path& path) {
  focus.reset();
  const std::string ext = path_text(path.extension());
  // Seven is the dot plus six letters. Testing the size first keeps the index into "vsplat" below
  // within 0 to 5.
  bool vsplat = ext.size() == 7 && ext[0] == '.';
  for (std::size_t i = 1; vsplat && i < ext.size(); ++i) {
    char c = ext[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    vsplat = c == "vsplat"[i - 1];
  }
  if (vsplat) {
    file = path_text(path);
    return rider_form::FILE_ROW;
  }
  picture = path_text(path);
  return rider_form::PICTURE_ROW;
}

std::string RiderForm::row_label(uint8_t row, float clock) const {
  const std::string* text = row_text(*this, row);
  if (text == nullptr) return {};
  std::string out(row_name(row));
  out += ": ";
  const std::u32string chars = decode(*text);
  // Exactly 20 characters are shown whole; with 21 the first gives way to the ellipsis. Keeping
  // the tail leaves the file name of a long path in view.
  if (chars.size() <= SHOWN_CHARS) {
    out += encode(chars);
  } else {
    out += ELLIPSIS;
    out += encode(std::u32string_view(chars).substr(chars.size() - SHOWN_CHARS));
  }
  // Even half seconds show the cursor: 0.49 gives 0, 0.5 gives 1. The floor keeps the rhythm below
  // zero, where -0.25 gives -1. A plain cast of NaN or a huge value would be undefined, hence the
  // saturating one.
  const int64_t half_seconds = common::saturating_cast<int64_t>(std::floor(2.0f * clock));
  if (focus == row && half_seconds % 2 == 0) out += '_';
  return out;
}

std::optional<std::string> RiderForm::status_line() const {
  if (const auto* working = std::get_if<FormStatus::Working>(&status.value)) {
    std::string line = "Working ";
    line += ELLIPSIS;
    // The uint8_t is promoted to int here, so it prints as digits and not as a character.
    if (working->has_progress) line += " " + std::to_string(working->progress) + "%";
    return line;
  }
  if (const auto* ready = std::get_if<FormStatus::Ready>(&status.value)) {
    return "Rider ready: " + ready->key;
  }
  if (const auto* failed = std::get_if<FormStatus::Failed>(&status.value)) {
    return "Failed: " + failed->message;
  }
  return std::nullopt;
}

void RiderForm::fail(std::string_view message) {
  // The prefix takes 8 of the 44 characters, which leaves 36 for the message.
  constexpr std::size_t prefix = std::string_view("Failed: ").size();
  status = FormStatus::Failed{common::utf8::cut(message, rider_form::STATUS_CHARS - prefix)};
}

void RiderForm::fail_import(std::string_view message, const std::filesystem::path& file) {
  std::string name = path_text(file.filename());
  std::string_view reason = message;
  // The imported file as the message names it, a bare name or a path with ": " inside alike.
  const std::string given = path_text(file);
  const std::string shown = common::utf8::printable(given);
  bool led_by_file = false;
  // The message may name the file by its raw path or by its printable form, so both are tried.
  // This must come before the search for ": " below, which would split a path such as "/x/take 2:
  // desert/dune.vsplat" after "take 2".
  for (const std::string& form : {given, shown}) {
    if (!form.empty() && message.size() > form.size() + 1 && message.starts_with(form) &&
        message.substr(form.size(), 2) == ": ") {
      reason = message.substr(form.size() + 2);
      led_by_file = true;
      break;
    }
  }
  if (!led_by_file) {
    // Another file, such as the target in the riders folder, shows only by its name.
    if (const std::size_t colon = message.find(": "); colon != std::string_view::npos) {
      const std::string_view path = message.substr(0, colon);
      // Without a "/" the text before the colon is part of the reason, as in "not rigged: the file
      // has no splats", and the message stays whole.
      if (path.find('/') != std::string_view::npos) {
        name = std::string(path.substr(path.rfind('/') + 1));
        reason = message.substr(colon + 2);
      }
    }
  }
  // The name goes last so that the cut in fail shortens it before the reason.
  fail(std::string(reason) + " (" + common::utf8::printable(name) + ")");
}

bool RiderForm::can_import() const { return !status.is_working() && !trim(file).empty(); }

bool RiderForm::can_generate() const {
  return !status.is_working() && !trim(picture).empty();
}

// A blank row gives an empty path, the case that can_import rules out.
std::filesystem::path RiderForm::import_path() const { return text_path(trim(file)); }

std::string RiderForm::import_key() const { return rider_form::stem_key(import_path()); }

std::filesystem::path RiderForm::image_path() const { return text_path(trim(picture)); }

// Tries the name, then the picture's stem, and ends at "rider" through stem_key, so the result is
// never empty.
std::string RiderForm::generate_key() const {
  std::string key = rider_form::sanitize_key(trim(name));
  if (key.empty()) key = rider_form::stem_key(image_path());
  return key;
}

namespace rider_form {

std::string sanitize_key(std::string_view text) {
  std::string key;
  for (std::size_t i = 0; i < text.size();) {
    const Decoded d = decode_at(text, i);
    i += d.length;
    const char32_t c = d.c;
    if (c >= 'A' && c <= 'Z') {
      key += static_cast<char>(c - 'A' + 'a');
    } else if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_') {
      key += static_cast<char>(c);
    } else {
      // Runs are not merged: each character gives its own hyphen, so "a  b" becomes "a--b".
      key += '-';
    }
  }
  const std::size_t first = key.find_first_not_of('-');
  // Text of hyphens alone, or none, ends here, before npos could enter the arithmetic below. For
  // "--a_b--" first is 2 and last is 4, which keeps three characters.
  if (first == std::string::npos) return {};
  const std::size_t last = key.find_last_not_of('-');
  return key.substr(first, last - first + 1);
}

std::string stem_key(const std::filesystem::path& path) {
  // Only the last extension is dropped, so "Mia.Final.JPG" gives "Mia.Final" and then "mia-final".
  std::string key = sanitize_key(path_text(path.stem()));
  if (key.empty()) key = "rider";
  return key;
}

}  // namespace rider_form

}  // namespace app
