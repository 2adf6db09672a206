/*
 * Brings a parsed document in an old syntax up to the current one. Sound definitions on one line,
 * found ahead of the first sound block, become sound blocks, and song lines in the preamble become
 * a named song if the document has none. The work runs on a copy that replaces the original only
 * on success. The result is true when something was converted, false when there was nothing to do,
 * or an error that tells the user what to mend.
 */
#include "songs/track/upgrade/upgrade.h"

#include <algorithm>
#include <unordered_set>

#include "songs/track/format/entry.h"
#include "songs/track/format/values.h"

namespace track::upgrade {
namespace {

datafile::ParseError failure(std::string message) {
  return format::section_error(format::document_err(std::move(message)));
}


// The last path component without its last extension; none when that leaves nothing.
std::optional<std::string> file_stem(std::string_view path) {
  // Both kinds of slash separate folders. "music/boss.v2.track" gives "boss.v2", and a leading dot
  // is not taken as the start of an extension, so ".boss" stays whole.
  const std::size_t slash = path.find_last_of("/\\");
  std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  if (name.empty() || name == "." || name == "..") return std::nullopt;
  const std::size_t dot = name.rfind('.');
  if (dot != std::string_view::npos && dot > 0) name = name.substr(0, dot);
  return std::string(name);
}

datafile::Result<bool> upgrade_in_place(SongDocument& doc, std::string_view song_name) {
  for (const datafile::UnknownSection& block : doc.unknown) {
    if (format::has_white_space(block.name)) {
      return failure("'# " + block.name +
                     "' is a pre-0.13 header carrying its name, older than this upgrade handles: rewrite it as a "
                     "'## <name>' block under a plural section header by hand first");
    }
  }
  auto& sounds = doc.sections.sounds;
  // The lines are moved out, and the clear that follows is needed because a moved-from container
  // may hold anything.
  const datafile::Lines lines = std::move(sounds.lines);
  sounds.lines.clear();
  const bool had_sound_lines = !lines.empty();
  // Every sound name defined so far, blocks and converted lines alike.
  std::unordered_set<std::string> defined;
  defined.reserve(sounds.items.size() + lines.size());
  for (const auto& item : sounds.items) defined.insert(item.name);
  sounds.items.reserve(sounds.items.size() + lines.size());
  for (const std::string& raw : lines) {
    const std::string_view line = format::trim(raw);
    if (line.empty()) continue;
    const std::size_t colon = line.find(':');
    if (colon == std::string_view::npos) {
      return failure(format::quoted(line) +
                     " sits before the first block of '# Sounds' and is not a pre-0.20 sound definition either");
    }
    const std::string name(format::trim(line.substr(0, colon)));
    const std::string_view body = line.substr(colon + 1);
    // Entries are cut at commas below, and an odd number of quotes means one was never closed.
    if (std::count(body.begin(), body.end(), '"') % 2 != 0) {
      return failure("sound " + format::quoted(name) +
                     " has an unbalanced quote, so its entries cannot be split on commas safely");
    }
    // The set also grows with each converted line, so two old lines with the same name fail here
    // as well.
    if (defined.count(name)) {
      return failure("sound " + format::quoted(name) + " is defined both in the old one-line syntax and as a '## " +
                     name + "' block");
    }
    std::vector<std::string> entry_lines;
    std::size_t start = 0;
    // The bound includes the end, so an empty body still makes one pass. Empty pieces are skipped:
    // "sine 1,, attack 0.1" gives "sine 1" and "@attack 0.1".
    while (start <= body.size()) {
      const std::size_t comma = body.find(',', start);
      const std::string_view piece =
          format::trim(body.substr(start, comma == std::string_view::npos ? std::string_view::npos : comma - start));
      if (!piece.empty()) entry_lines.push_back(sound_entry_line(piece));
      if (comma == std::string_view::npos) break;
      start = comma + 1;
    }
    datafile::Result<song::Sound> sound = song::Sound::parse(entry_lines);
    if (!sound) return std::move(sound).error();
    sounds.items.push_back({name, std::move(*sound), std::nullopt});
    defined.insert(name);
  }
  // A document that has songs keeps its preamble, and only the sound lines decide the result.
  if (!doc.sections.songs.items.empty()) return had_sound_lines;
  std::vector<std::string> imports;
  std::vector<std::string> song_lines;
  for (const std::string& raw : doc.preamble) {
    if (format::trim(raw).empty()) continue;
    // Leading white space is removed only to test for an import. The line itself is stored
    // unchanged.
    std::string_view lead = raw;
    while (!lead.empty() && format::white_space_at(lead, 0) > 0) lead.remove_prefix(format::white_space_at(lead, 0));
    (lead.starts_with("@import") ? imports : song_lines).push_back(raw);
  }
  if (song_lines.empty()) return had_sound_lines;
  datafile::Result<song::Song> song = song::Song::parse(song_lines);
  if (!song) return std::move(song).error();
  // An old song that names no layers gets all of the document's, in their order.
  if (song->layers.empty()) {
    for (const auto& layer : doc.sections.layers.items) song->layers.push_back(layer.name);
  }
  const auto stem = [](std::string& target) {
    if (auto s = file_stem(target)) target = std::move(*s);
  };
  // Old jump targets may be file paths, while songs go by name, so "levels/boss.track" becomes
  // "boss". A target without a usable stem is kept.
  for (song::Jump& j : song->jumps) stem(j.target);
  for (song::JumpAt& j : song->jump_ats) stem(j.jump.target);
  doc.sections.songs.items.push_back({std::string(song_name), std::move(*song), std::nullopt});
  // Only the imports stay, as the other lines now live in the song.
  doc.preamble = std::move(imports);
  return true;
}

}  // namespace

datafile::Result<bool> upgrade_pre_0_20(SongDocument& document, std::string_view song_name) {
  // Work on a copy so that a failure half way leaves the document whole.
  SongDocument copy = document;
  datafile::Result<bool> r = upgrade_in_place(copy, song_name);
  if (r) document = std::move(copy);
  return r;
}

// Old entries named directives without the @ sign. The whole first word must match, so a wave name
// that merely begins like a directive is returned unchanged.
std::string sound_entry_line(std::string_view entry) {
  static constexpr std::string_view kDirectives[] = {"voice",   "steps",   "noise",   "decay",    "slide",
                                                     "detune",  "volume",  "attack",  "sample",   "sustain",
                                                     "release", "vibrato", "tremolo", "arpeggio", "distortion",
                                                     "vol-jitter"};
  const std::string_view word = format::split_first_word(entry).head;
  for (std::string_view d : kDirectives) {
    if (word == d) return "@" + std::string(entry);
  }
  return std::string(entry);
}

}  // namespace track::upgrade
