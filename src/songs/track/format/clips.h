#pragma once
// Readers of a layer's track lines: notes with their options and curves, motif and
// subtrack placements and the override lines under them.

#include <cstddef>
#include <optional>
#include <string_view>
#include <variant>
#include <vector>

#include "songs/song/note.h"
#include "songs/song/placement.h"
#include "songs/track/format/error.h"
#include "songs/track/format/values.h"

namespace track::format::clips {

using TrackLine = std::variant<song::Note, song::MotifInstance, song::SubtrackInstance>;

Result<TrackLine> parse_track_line(std::string_view text, std::size_t line);
Result<song::NoteOptions> parse_note_options(Tokens& tokens, std::size_t line);
Result<std::size_t> parse_index(std::string_view text, std::size_t line, std::string_view what);

Result<void> apply_placement_override(std::vector<song::NoteOverride>& overrides, std::optional<song::note::Trim>& trim,
                                      std::string_view text, std::size_t line);
Result<void> apply_motif_override(song::MotifInstance& instance, std::string_view text, std::size_t line);
Result<void> apply_subtrack_override(song::SubtrackInstance& instance, std::string_view text, std::size_t line);

}  // namespace track::format::clips

namespace track::format {

// One indented "pitch <points>" or "volume <points>" line.
Result<void> apply_note_curve(song::Note& note, std::string_view text, std::size_t line);
bool is_note_curve_line(std::string_view text);

}  // namespace track::format
