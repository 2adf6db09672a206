#pragma once
// The texts that song documents import: the built-in "std:" instrument libraries, the
// game's own song texts, and import sources read from files.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "dataformat/error.h"
#include "songs/track/format/error.h"

namespace track::format::source {

using NamedText = std::pair<std::string_view, std::string_view>;

// The library text for an exact name such as "std:drums"; none for any other.
std::optional<std::string_view> std_source(std::string_view name);
// Valid UTF-8, at least 4 bytes, beginning with "std:".
bool is_std_path(std::string_view path);
// A copy of the library text for a "std:" path; none otherwise.
std::optional<std::string> std_import(std::string_view path);
// The largest song file or import read from disk.
inline constexpr std::uint64_t kMaxSourceBytes = std::uint64_t{64} << 20;

// A library, a refused download, or the file's text (a regular file of at most
// kMaxSourceBytes; anything else is an ImportRead error with the reader's reason).
Result<std::string> read_source(std::string_view path);

// The game's ten texts: "sounds.track", the eight programs, "sfx.track", in that order.
std::span<const NamedText> game_sources();
// The text of one of them by name ("roam.track"); none for any other name.
std::optional<std::string_view> game_source(std::string_view name);
// The six libraries in table order.
std::span<const NamedText> std_libraries();

}  // namespace track::format::source

namespace track {
// read_source with its error boxed into the data-file format's error.
datafile::Result<std::string> read_source(std::string_view path);
}  // namespace track
