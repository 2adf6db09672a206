/*
 * Builds the errors of reading a character file and words them. Each factory sets the kind and
 * just the fields that message() prints for it, leaving the others at their defaults.
 */
#include "vsplat/error.h"

#include <fmt/format.h>

namespace vsplat {

// The default kind is already WrongMagic, so an empty value is enough.
VsplatError VsplatError::wrong_magic() { return {}; }

VsplatError VsplatError::unknown_version(uint32_t version) {
  VsplatError e;
  e.kind = Kind::UnknownVersion;
  e.version = version;
  return e;
}

VsplatError VsplatError::truncated(std::string text) {
  VsplatError e;
  e.kind = Kind::Truncated;
  e.text = std::move(text);
  return e;
}

VsplatError VsplatError::malformed_header(std::string message) {
  VsplatError e;
  e.kind = Kind::MalformedHeader;
  e.text = std::move(message);
  return e;
}

VsplatError VsplatError::bad_block(std::string block, std::string message) {
  VsplatError e;
  e.kind = Kind::BadBlock;
  e.block = std::move(block);
  e.text = std::move(message);
  return e;
}

std::string VsplatError::message() const {
  // There is no default label, so compilers can warn when a new kind lacks a text; the final
  // return covers values outside the enumeration.
  switch (kind) {
    case Kind::WrongMagic: return "not a VIGGCHAR bundle";
    case Kind::UnknownVersion: return fmt::format("bundle version {}, this reader implements 1", version);
    case Kind::Truncated: return "truncated: " + text;
    case Kind::MalformedHeader: return "malformed header: " + text;
    case Kind::BadBlock: return fmt::format("block '{}': {}", block, text);
  }
  return {};
}

}  // namespace vsplat
