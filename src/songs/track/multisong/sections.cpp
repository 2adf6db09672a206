/*
 * Routes section blocks into the entry lists, looks entries up by name and rejects text that
 * stands where nothing reads it. While parsing, try_parse_into notes for each list where the first
 * non-blank free line of the document's own text sits. check_section_preambles uses that note
 * later to decide whether its error can name a file line. Both walk the lists in the order of
 * lists(), which is what ties a position in first_free_lines to its list.
 */
#include "songs/track/multisong/sections.h"

#include "songs/track/format/values.h"

template class datafile::SectionSet<track::TrackSections>;

namespace track {

datafile::Result<bool> TrackSections::try_parse_into(std::string_view name, const datafile::Lines& lines,
                                                     std::span<const datafile::Instance> instances, std::size_t line) {
  // The claiming list, by position, and how many free lines it held before this block.
  std::optional<std::size_t> list;
  std::size_t before = 0;
  std::apply(
      [&](const auto&... l) {
        std::size_t i = 0;
        const auto find = [&](const auto& one) {
          using T = typename std::remove_cvref_t<decltype(one.items)>::value_type;
          // The first list with the section name wins; once it is found, the later ones are only
          // counted.
          if (!list && name == std::string_view(decltype(T::value)::section_name)) {
            list = i;
            before = one.lines.size();
          }
          ++i;
        };
        (find(l), ...);
      },
      lists(*this));
  datafile::Result<bool> claimed = SectionSet::try_parse_into(name, lines, instances, line);
  // A failed or unclaimed block records nothing, and a record once made stays, so a second block
  // of the same section cannot move it.
  if (!claimed || !*claimed || !list || first_free_lines[*list]) return claimed;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    // Blank lines are passed over but still count in i, which keeps both the index and the file
    // line right.
    if (format::trim(lines[i]).empty()) continue;
    first_free_lines[*list] = FreeLine{before + i, line + i};
    break;
  }
  return claimed;
}

const song::Song* resolve_song(const TrackSections& s, std::string_view name) { return s.songs.get(name); }
const song::Song* resolve_jump(const TrackSections& s, const song::Jump& jump) { return s.songs.get(jump.target); }
const song::Layer* resolve_layer(const TrackSections& s, std::string_view name) { return s.layers.get(name); }
const song::Sound* resolve_sound(const TrackSections& s, std::string_view name) { return s.sounds.get(name); }
const song::Sample* resolve_sample(const TrackSections& s, std::string_view name) { return s.samples.get(name); }
const song::Tuning* resolve_tuning(const TrackSections& s, std::string_view name) { return s.tunings.get(name); }
const song::Scale* resolve_scale(const TrackSections& s, std::string_view name) { return s.scales.get(name); }

// The span views the points stored in s, so it must not outlive them. nullopt means there is no
// such wave; an empty span is a wave without points.
std::optional<std::span<const song::WavePoint>> resolve_wave(const TrackSections& s, std::string_view name) {
  if (const song::Wave* w = s.waves.get(name)) return std::span<const song::WavePoint>(w->points);
  return std::nullopt;
}

std::optional<std::span<const song::Note>> resolve_motif(const TrackSections& s, std::string_view name) {
  if (const song::Motif* m = s.motifs.get(name)) return std::span<const song::Note>(m->notes);
  return std::nullopt;
}

const song::Snapshot* resolve_snapshot(const TrackSections& s, std::string_view name) { return s.snapshots.get(name); }

std::optional<std::span<const song::Subtitle>> resolve_subtitles(const TrackSections& s, std::string_view name) {
  if (const song::SubtitleTrack* t = s.subtitles.get(name)) return std::span<const song::Subtitle>(t->subtitles);
  return std::nullopt;
}

const song::ReverbPreset* resolve_reverb_preset(const TrackSections& s, std::string_view name) {
  return s.reverb.get(name);
}

namespace multisong {

// Stops at the first offending line and reports its 1-based number. "@tempo 90" fails with the
// word "tempo"; "@import ..." and lines that do not start with '@' pass.
format::Result<void> check_meta_directives(const SongDocument& document) {
  for (std::size_t i = 0; i < document.preamble.size(); ++i) {
    const std::string_view text = format::trim(document.preamble[i]);
    if (text.empty() || text[0] != '@') continue;
    const std::string_view word = format::split_first_word(text.substr(1)).head;
    if (word == "import") continue;
    return format::err(i + 1, "'@" + std::string(word) +
                                  "' outside a song block does nothing: only '@import' is a document-level directive, "
                                  "a song header belongs in a '## <name>' block under '# Songs'");
  }
  return {};
}

// Reports one error at most: the first non-blank free line in list order, which need not be the
// earliest in the file.
format::Result<void> check_section_preambles(const SongDocument& document) {
  std::optional<format::ParseError> error;
  std::size_t list = 0;
  std::apply(
      [&](const auto&... lists) {
        auto check = [&](const auto& l) {
          const std::optional<TrackSections::FreeLine> own = document.sections.first_free_lines[list++];
          // The fold below cannot stop early, so the remaining lists are skipped here once an
          // error is set.
          if (error) return;
          using T = typename std::remove_cvref_t<decltype(l.items)>::value_type;
          const std::string_view section = decltype(T::value)::section_name;
          for (std::size_t i = 0; i < l.lines.size(); ++i) {
            const std::string_view line = format::trim(l.lines[i]);
            if (line.empty()) continue;
            std::string hint = "move it into a '## <name>' block under '# " + std::string(section) + "'";
            if (section == "Sounds") {
              const std::size_t colon = line.find(':');
              // "kick: sine 1" has its colon at 4 with no white space before it, so the hint names
              // a "## kick" block. ": 1" and "my kick: 1" keep the general hint.
              if (colon != std::string_view::npos && colon > 0 && !format::has_white_space(line.substr(0, colon))) {
                hint = "the pre-0.20 one-line sound syntax was replaced by a '## " + std::string(line.substr(0, colon)) +
                       "' block, one harmonic per line and every setting as its own '@' directive";
              }
            }
            std::string message = format::quoted(line) + " sits before the first block of '# " +
                                  std::string(section) + "', where nothing reads it: " + hint;
            // Its file line when it is this document's own; an imported one has none here.
            error = own && own->index == i ? format::err(own->line, std::move(message))
                                           : format::document_err(std::move(message));
            return;
          }
        };
        (check(lists), ...);
      },
      TrackSections::lists(document.sections));
  if (error) return std::move(*error);
  return {};
}

}  // namespace multisong
}  // namespace track
