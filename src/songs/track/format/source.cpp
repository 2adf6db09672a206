#include "songs/track/format/source.h"

#include <array>
#include <cerrno>
#include <cstddef>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <system_error>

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

#define DOVR_TEXT(sym) text_of(dovr_assets::sym, dovr_assets::sym##_size)

const std::array<NamedText, 10>& game_table() {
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

bool is_std_path(std::string_view path) { return path.size() >= 4 && path.starts_with("std:") && common::utf8::is_valid(path); }

std::optional<std::string> std_import(std::string_view path) {
  if (!is_std_path(path)) return std::nullopt;
  if (const auto text = std_source(path)) return std::string(*text);
  return std::nullopt;
}

Result<std::string> read_source(std::string_view path) {
  if (common::utf8::is_valid(path) && path.starts_with("std:")) {
    if (const auto text = std_source(path)) return std::string(*text);
    return ParseError::import_read(std::string(path), "unknown std import (enable the 'std-instruments' feature)");
  }
  if (path.find("://") != std::string_view::npos) {
    return ParseError::import_download(std::string(path), "the 'online' feature is disabled");
  }
  std::error_code ec;
  if (std::filesystem::is_directory(std::filesystem::path(path), ec)) {
    return ParseError::import_read(std::string(path), std::make_error_code(std::errc::is_a_directory));
  }
  errno = 0;
  std::ifstream in{std::string(path), std::ios::binary};
  if (!in) {
    const int e = errno != 0 ? errno : ENOENT;
    return ParseError::import_read(std::string(path), std::error_code(e, std::generic_category()));
  }
  std::ostringstream text;
  text << in.rdbuf();
  if (in.bad()) return ParseError::import_read(std::string(path), std::make_error_code(std::errc::io_error));
  return std::move(text).str();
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
