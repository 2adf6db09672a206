#pragma once
// The hangar's rider form: three text rows filled by typing or by dropping a file, the
// rider keys derived from them, and the status line of the last import or generation.
// The form only prepares requests; the shell carries them out and sets the status.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace app {

// State of the last rider request; the variant's index is the tag.
struct FormStatus {
  struct Idle {
    friend bool operator==(const Idle&, const Idle&) = default;
  };
  struct Working {
    bool has_progress = false;
    uint8_t progress = 0;  // per cent, meaningful only with has_progress

    friend bool operator==(const Working&, const Working&) = default;
  };
  struct Ready {
    std::string key;  // the new rider's key

    friend bool operator==(const Ready&, const Ready&) = default;
  };
  struct Failed {
    std::string message;

    friend bool operator==(const Failed&, const Failed&) = default;
  };

  std::variant<Idle, Working, Ready, Failed> value;

  FormStatus() = default;
  FormStatus(Idle v) : value(v) {}
  FormStatus(Working v) : value(v) {}
  FormStatus(Ready v) : value(std::move(v)) {}
  FormStatus(Failed v) : value(std::move(v)) {}

  uint8_t tag() const { return static_cast<uint8_t>(value.index()); }
  bool is_working() const { return std::holds_alternative<Working>(value); }

  friend bool operator==(const FormStatus&, const FormStatus&) = default;
};

// Rows: 0 "File", 1 "Picture", 2 "Name". Any other row number names no row: it holds
// nothing, takes no typing and has an empty label.
struct RiderForm {
  std::string file;     // path of a ".vsplat" file to import
  std::string picture;  // path of the photo to generate a rider from
  std::string name;     // name of the rider to generate
  FormStatus status;
  std::optional<uint8_t> focus;  // the row that typing goes into

  // Appends the text to the focused row, skipping control characters and dropping
  // characters beyond the row's limit. Invalid UTF-8 arrives as U+FFFD.
  void type_text(std::string_view text);
  // Removes the last character of the focused row.
  void backspace();
  // A file dropped on the window: a ".vsplat" file (extension in any ASCII case) fills
  // the File row, anything else the Picture row. Removes the focus; returns the row.
  uint8_t accept_dropped_file(const std::filesystem::path& path);
  // "Label: value" with the value cut to its last 20 characters behind an ellipsis and a
  // cursor "_" that blinks on the focused row (`clock` in seconds).
  std::string row_label(uint8_t row, float clock) const;
  // None while idle.
  std::optional<std::string> status_line() const;
  // Failed with the message cut once to what the hangar's status line shows, so that the form
  // never holds more of a long text than it draws.
  void fail(std::string_view message);
  // Failed for an import: the reason first and then, in brackets, the name of the file it
  // concerns. A leading "{file}: " (the imported file as given, with or without a folder)
  // gives way to its name, as does a leading "{path}: " of another file (a path holding a
  // "/"); any other message concerns the imported file.
  void fail_import(std::string_view message, const std::filesystem::path& file);
  // No request runs and the File row holds more than white space.
  bool can_import() const;
  // No request runs and the Picture row holds more than white space.
  bool can_generate() const;
  std::filesystem::path import_path() const;  // File, trimmed
  std::string import_key() const;
  std::filesystem::path image_path() const;  // Picture, trimmed
  // The key from the typed name; from the picture's file name when the name gives none.
  std::string generate_key() const;

  friend bool operator==(const RiderForm&, const RiderForm&) = default;
};

namespace rider_form {

inline constexpr uint8_t FILE_ROW = 0;
inline constexpr uint8_t PICTURE_ROW = 1;
inline constexpr uint8_t NAME_ROW = 2;
// The characters the hangar's status line shows.
inline constexpr std::size_t STATUS_CHARS = 44;

// A rider key from any text: ASCII letters lower-cased, digits and "_" kept, every other
// character "-", then the "-" at both ends removed. The result holds only a-z, 0-9, "_"
// and "-", so it is always a safe file name; it may be empty.
std::string sanitize_key(std::string_view text);
// The sanitized stem of a file name; "rider" when that is empty. Never empty.
std::string stem_key(const std::filesystem::path& path);

}  // namespace rider_form

}  // namespace app
