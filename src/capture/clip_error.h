#pragma once
// The one error type of the clip library. It owns all its data, so it can travel from the
// encoder thread to the recording's caller.

#include <string>
#include <string_view>
#include <system_error>

#include "dataformat/error.h"

namespace reelcap {

class Error {
 public:
  enum class Kind {
    Io,        // context and the operating system's error
    Codec,     // a codec step and its message
    Clip,      // encoding or muxing refused
    Inspect,   // a written clip failed inspection
    Manifest,  // a take manifest was refused
    Invalid,   // an invalid format or capture setting
    Worker,    // the recorder's queue or encoder thread failed
  };

  static Error io(std::string context, std::error_code source);
  // `stage` is one of "H.264 encoder", "H.264 encode", "AAC encoder", "AAC encoder info",
  // "AAC encode".
  static Error codec(std::string_view stage, std::string message);
  static Error clip(std::string message) { return {Kind::Clip, std::move(message)}; }
  static Error inspect(std::string message) { return {Kind::Inspect, std::move(message)}; }
  static Error manifest(std::string message) { return {Kind::Manifest, std::move(message)}; }
  static Error invalid(std::string message) { return {Kind::Invalid, std::move(message)}; }
  static Error worker(std::string message) { return {Kind::Worker, std::move(message)}; }

  Kind kind() const { return kind_; }
  // Io: the context; Codec: the stage; else the message.
  const std::string& context() const { return text_; }
  // Codec: the codec's message; Io: the source's text; else the message.
  std::string detail() const;
  // Io only; empty otherwise.
  std::error_code source() const { return source_; }
  // "context: source", "stage: message", or the message itself.
  std::string message() const;

 private:
  Error(Kind kind, std::string text) : kind_(kind), text_(std::move(text)) {}

  Kind kind_;
  std::string text_;
  std::string detail_;  // the codec's message
  std::error_code source_;
};

template <class T>
using Result = datafile::Result<T, Error>;

}  // namespace reelcap
