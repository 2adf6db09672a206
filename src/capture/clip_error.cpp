/*
 * Builds the Io and Codec errors, which carry a second piece beside their text, and joins both
 * pieces into the one line that message() shows, with detail() picking the piece that fits the
 * kind.
 */
#include "capture/clip_error.h"

namespace reelcap {

Error Error::io(std::string context, std::error_code source) {
  Error e(Kind::Io, std::move(context));
  e.source_ = source;
  return e;
}

Error Error::codec(std::string_view stage, std::string message) {
  Error e(Kind::Codec, std::string(stage));
  e.detail_ = std::move(message);
  return e;
}

std::string Error::detail() const {
  switch (kind_) {
    case Kind::Io:
      return source_.message();
    case Kind::Codec:
      return detail_;
    default:
      return text_;
  }
}

std::string Error::message() const {
  switch (kind_) {
    case Kind::Io:
    case Kind::Codec:
      return text_ + ": " + detail();
    default:
      return text_;
  }
}

}  // namespace reelcap
