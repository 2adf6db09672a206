#pragma once
// The error of reading a ".vsplat" character file; its texts reach the player.

#include <cstdint>
#include <string>

#include "dataformat/error.h"

namespace vsplat {

struct VsplatError {
  enum class Kind { WrongMagic, UnknownVersion, Truncated, MalformedHeader, BadBlock };
  Kind kind = Kind::WrongMagic;
  uint32_t version = 0;  // UnknownVersion
  std::string block;     // BadBlock: the block or header key
  std::string text;      // Truncated: what ran short; MalformedHeader and BadBlock: the message

  static VsplatError wrong_magic();
  static VsplatError unknown_version(uint32_t version);
  static VsplatError truncated(std::string text);
  static VsplatError malformed_header(std::string message);
  static VsplatError bad_block(std::string block, std::string message);

  std::string message() const;

  friend bool operator==(const VsplatError&, const VsplatError&) = default;
};

template <class T>
using Result = datafile::Result<T, VsplatError>;

}  // namespace vsplat
