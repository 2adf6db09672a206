#pragma once
// Putting a character file in place: the bytes must decode to a rigged character, and
// they reach the target only through a rename, so the target is never half written.

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <system_error>

#include "splats/character.h"
#include "vsplat/error.h"

namespace vsplat::install {

// The largest character file taken from outside the program: 512 MiB, the web client's
// download cap.
inline constexpr std::uint64_t kMaxFileBytes = std::uint64_t{512} << 20;

struct InstallError {
  enum class Kind { Unreadable, NotRigged, NotFinite, Undrawable, Io };
  Kind kind = Kind::Unreadable;
  VsplatError reader;            // Unreadable
  std::string text;              // NotRigged: what is missing; NotFinite: what is not finite;
                                 // Undrawable: what the renderer cannot hold and its limit;
                                 // Io: the I/O error's own text
  std::filesystem::path path;    // Io: the path concerned
  std::error_code code;          // Io

  static InstallError unreadable(VsplatError error);
  static InstallError not_rigged(std::string text);
  // The text as it stands, such as "the splat has a scale that is not finite".
  static InstallError not_finite(std::string text);
  // The text as it stands, such as "the rider has 3000000 splats, more than the …".
  static InstallError undrawable(std::string text);
  static InstallError io(std::filesystem::path path, std::error_code code);
  // An I/O error with a text of its own in place of the system's.
  static InstallError io(std::filesystem::path path, std::error_code code, std::string text);

  // "not a readable .vsplat: …", "not rigged: …", what is not finite or not drawable, or
  // "<path>: <I/O error>".
  std::string message() const;

  friend bool operator==(const InstallError&, const InstallError&) = default;
};

template <class T>
using Result = datafile::Result<T, InstallError>;

// The most a decoded rider may take in memory: its splats and their influences.
inline constexpr std::uint64_t kMaxDecodedBytes = std::uint64_t{256} << 20;

// The test of a rider's size before it is decoded, from its header's splat count: no more
// splats than the renderer can draw on any device, and no more decoded bytes than
// kMaxDecodedBytes. A file whose header cannot be read passes; decoding names its fault.
Result<void> check_size(std::span<const uint8_t> bytes);

// The test every rider passes before it is installed or shown: at least one splat, one
// influence per splat, no weighted bone outside the skeleton, every number the renderer
// uses finite (each splat's position, scale, rotation, colour, opacity and bone weights, and
// each joint's rest and model-space transform), no splat scale past what the renderer draws,
// and a drawing cost within its budget.
Result<void> check_rigged(const splats::Character& character);

// The test of a target before anything is written: it must have a file name, and what stands
// there already must be a regular file (a FIFO or a device would be written in place, and
// opening a FIFO waits for a reader).
Result<void> check_target(const std::filesystem::path& target);

// check_size, decoding, then check_rigged: the one test of a rider's bytes.
Result<splats::Character> read_rider(std::span<const uint8_t> bytes);

// Tests the bytes, creates the target's folder, writes "<name>.partial" beside the target and
// renames it over the target. Gives the decoded character.
Result<splats::Character> install(std::span<const uint8_t> bytes, const std::filesystem::path& target);
// Reads the source file (a regular file of at most kMaxFileBytes) up to its declared total
// length, then `install`: bytes past that length are neither read nor installed.
Result<splats::Character> install_file(const std::filesystem::path& source, const std::filesystem::path& target);

}  // namespace vsplat::install
