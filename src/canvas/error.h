#pragma once
// The canvas's one error type and the result of operations that can fail.

#include <cstdint>
#include <string>
#include <utility>
#include <variant>

namespace canvas {

class ErrorKind {
 public:
  enum Kind : uint8_t {
    ImageIdNotFound,         // an ImageId names no live image
    ImageTooLarge,           // a side exceeds the renderer's maximum image size
    UnsupportedImageFormat,  // a pixel layout the canvas cannot take
    InvalidImageSource,      // a pixel view whose stride or slice does not cover its rows
    GeneralError,            // message: what failed
    IoError,                 // message: the underlying I/O error
    ImageDecodeError,        // message: the image decoder's error
    Unsupported,             // message: the operation a renderer does not offer
    UpdateOutOfBounds,       // an image update reaches outside the image
    UpdateFormatMismatch,    // an image update's source format differs from the image's
    InvalidFontData,         // registered bytes hold no usable font face
    NoFontAvailable,         // no font to shape with, or a font id that is not live
    ShapingCacheMiss,        // a shaped run missing from the cache right after its put
    GlyphTooLargeForAtlas,   // a glyph's cell does not fit an empty atlas page
    ShaderCompileFailed,     // message: the stage and the compiler's log
    ProgramLinkFailed,       // message: the linker's log
    FramebufferIncomplete,   // message: the framebuffer status and its text
  };

  ErrorKind(Kind kind, std::string message = {})  // NOLINT: implicit by design
      : kind_(kind), message_(std::move(message)) {}

  Kind kind() const { return kind_; }
  // The detail a kind carries (empty for the plain kinds).
  const std::string& message() const { return message_; }
  // The display text, the same for every kind.
  static const char* text() { return "canvas error"; }

  friend bool operator==(const ErrorKind& e, Kind k) { return e.kind_ == k; }
  friend bool operator==(const ErrorKind&, const ErrorKind&) = default;

 private:
  Kind kind_;
  std::string message_;
};

// A value or the canvas error that kept it from being made.
template <class T>
class Result {
 public:
  Result(T value) : v_(std::in_place_index<0>, std::move(value)) {}  // NOLINT: implicit
  Result(ErrorKind error) : v_(std::in_place_index<1>, std::move(error)) {}  // NOLINT
  Result(ErrorKind::Kind kind) : Result(ErrorKind(kind)) {}  // NOLINT

  bool ok() const { return v_.index() == 0; }
  explicit operator bool() const { return ok(); }
  // Throws std::bad_variant_access when the other alternative is held.
  T& value() & { return std::get<0>(v_); }
  const T& value() const& { return std::get<0>(v_); }
  T&& value() && { return std::get<0>(std::move(v_)); }
  const ErrorKind& error() const { return std::get<1>(v_); }

 private:
  std::variant<T, ErrorKind> v_;
};

// Success or a canvas error.
using Status = Result<std::monostate>;
inline Status ok_status() { return Status(std::monostate{}); }

}  // namespace canvas
