#pragma once
// The error of every operation of the Viggle client library. Display texts never hold the
// API key.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <system_error>
#include <variant>

#include "dataformat/error.h"
#include "viggle/types.h"

namespace viggle::api::error {

struct Error {
  struct MissingKey {};
  struct CostLimit {
    uint32_t cost = 0;
    uint32_t limit = 0;
  };
  struct InvalidRequest {
    std::string text;
  };
  struct Transport {
    std::string text;
  };
  struct Http {
    uint16_t status = 0;
    std::string code;
    std::string message;
    std::optional<std::string> request_id;  // kept for the caller, not displayed
  };
  struct UnexpectedAnswer {
    std::string text;
  };
  struct Io {
    std::error_code code;
    std::string text;  // when set, the display text in place of the code's (path included)
  };
  struct Failed {
    std::string what;
    std::optional<types::ResourceError> detail;
  };
  struct Cancelled {
    std::string what;
  };
  struct TimedOut {
    std::string what;
    std::chrono::nanoseconds after{};
  };
  struct NoDownload {
    std::string what;
  };

  using Value = std::variant<MissingKey, CostLimit, InvalidRequest, Transport, Http,
                             UnexpectedAnswer, Io, Failed, Cancelled, TimedOut, NoDownload>;
  Value value;

  Error(Value v) : value(std::move(v)) {}  // NOLINT: implicit by design

  std::string message() const;
  // The I/O error of an `Io`; none for every other kind.
  std::optional<std::error_code> cause() const;

  template <class T>
  const T* get() const {
    return std::get_if<T>(&value);
  }
  template <class T>
  bool is() const {
    return std::holds_alternative<T>(value);
  }
};

// A duration in its compact form: "420s", "421.25s", "12.5ms", "3µs", "7ns".
std::string compact_duration(std::chrono::nanoseconds d);

}  // namespace viggle::api::error

namespace viggle {
using api::error::Error;

template <class T>
using Result = datafile::Result<T, Error>;
}  // namespace viggle
