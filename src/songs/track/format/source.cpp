/*
 * Resolves an import path to source text. Built-in texts are embedded as byte arrays and exposed
 * through two fixed name tables, one for the game's songs and one for the std: libraries; lookups
 * scan them linearly and return views of the embedded bytes. read_source tries the std: names
 * first, then refuses URLs, and treats what remains as a file path read up to a size limit. The
 * track-level wrapper turns its errors into section errors.
 */
#include "songs/track/format/source.h"

#include <array>
#include <cstddef>
#include <filesystem>

#include "common/bounded_file.h"
#include "common/embedded.h"
#include "common/utf8.h"
#include "songs/track/format/entry.h"

DOVR_EMBEDDED(song_sounds)
DOVR_EMBEDDED(song_title)
DOVR_EMBEDDED(song_roam)
DOVR_EMBEDDED(song_drive)
DOVR_EMBEDDED(song_boss)
DOVR_EMBEDDED(song_tense)
DOVR_EMBEDDED(song_mystery)
DOVR_EMBEDDED(song_finale)
DOVR_EMBEDDED(song_ending)
DOVR_EMBEDDED(song_sfx)
DOVR_EMBEDDED(std_instruments)
DOVR_EMBEDDED(std_orchestral)
DOVR_EMBEDDED(std_chiptune)
DOVR_EMBEDDED(std_drums)
DOVR_EMBEDDED(std_electronic)
DOVR_EMBEDDED(std_japanese)

namespace track::format::source {
namespace {

std::string_view text_of(const unsigned char* bytes, std::size_t size) {
  return {reinterpret_cast<const char*>(bytes), size};
}

// Pastes the size symbol from the name: song_boss uses dovr_assets::song_boss and
// dovr_assets::song_boss_size. A name used here must also be listed under DOVR_EMBEDDED above.
#define DOVR_TEXT(sym) text_of(dovr_assets::sym, dovr_assets::sym##_size)

const std::array<NamedText, 10>& game_table() {
  // A static local, so the spans handed out stay valid after the call. The array length is fixed:
  // raise it when adding an entry.
  static const std::array<NamedText, 10> table{{
      {"sounds.track", DOVR_TEXT(song_sounds)},
      {"title.track", DOVR_TEXT(song_title)},
      {"roam.track", DOVR_TEXT(song_roam)},
      {"drive.track", DOVR_TEXT(song_drive)},
      {"boss.track", DOVR_TEXT(song_boss)},
      {"tense.track", DOVR_TEXT(song_tense)},
      {"mystery.track", DOVR_TEXT(song_mystery)},
      {"finale.track", DOVR_TEXT(song_finale)},
      {"ending.track", DOVR_TEXT(song_ending)},
      {"sfx.track", DOVR_TEXT(song_sfx)},
  }};
  return table;
}

const std::array<NamedText, 6>& std_table() {
  static const std::array<NamedText, 6> table{{
      {"std:instruments", DOVR_TEXT(std_instruments)},
      {"std:orchestral", DOVR_TEXT(std_orchestral)},
      {"std:chiptune", DOVR_TEXT(std_chiptune)},
      {"std:drums", DOVR_TEXT(std_drums)},
      {"std:electronic", DOVR_TEXT(std_electronic)},
      {"std:japanese", DOVR_TEXT(std_japanese)},
  }};
  return table;
}

#undef DOVR_TEXT

}  // namespace

std::optional<std::string_view> std_source(std::string_view name) {
  for (const NamedText& lib : std_table()) {
    if (lib.first == name) return lib.second;
  }
  return std::nullopt;
}

// Tests the form only: "std:" alone passes, and whether such a library exists is left to
// std_source.
bool is_std_path(std::string_view path) { return path.size() >= 4 && path.starts_with("std:") && common::utf8::is_valid(path); }

std::optional<std::string> std_import(std::string_view path) {
  if (!is_std_path(path)) return std::nullopt;
  if (const auto text = std_source(path)) return std::string(*text);
  return std::nullopt;
}

Result<std::string> read_source(std::string_view path) {
  if (common::utf8::is_valid(path) && path.starts_with("std:")) {
    if (const auto text = std_source(path)) return std::string(*text);
    // Returns here so that an unknown std: name is never tried as a file on disk.
    return ParseError::import_read(std::string(path), "unknown std import (enable the 'std-instruments' feature)");
  }
  if (path.find("://") != std::string_view::npos) {
    return ParseError::import_download(std::string(path), "the 'online' feature is disabled");
  }
  const std::filesystem::path file(path);
  common::BoundedRead read = common::read_bounded(file, kMaxSourceBytes);
  // System faults are tested first to keep their error code; the other faults are passed on as
  // text only.
  if (read.fault == common::BoundedRead::Fault::Os) return ParseError::import_read(std::string(path), read.code);
  if (!read) return ParseError::import_read(std::string(path), read.reason(kMaxSourceBytes));
  // bytes is a member, so without std::move it would be copied into the result.
  return std::move(read.bytes);
}

std::span<const NamedText> game_sources() { return game_table(); }

std::optional<std::string_view> game_source(std::string_view name) {
  for (const NamedText& t : game_table()) {
    if (t.first == name) return t.second;
  }
  return std::nullopt;
}

std::span<const NamedText> std_libraries() { return std_table(); }

}  // namespace track::format::source

namespace track {

datafile::Result<std::string> read_source(std::string_view path) {
  format::Result<std::string> r = format::source::read_source(path);
  if (!r) return format::section_error(std::move(r).error());
  return std::move(*r);
}

}  // namespace track
