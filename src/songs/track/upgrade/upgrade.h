#pragma once
// The upgrader of older song texts: one-line sounds and preamble songs, and tunings that
// were scales with pitches counted in scale degrees.

#include <cstddef>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "dataformat/error.h"
#include "songs/song/note.h"
#include "songs/song/placement.h"
#include "songs/song/tuning.h"
#include "songs/track/multisong/sections.h"

namespace track::upgrade {

// Moves one-line sounds out of the Sounds preamble into blocks and a song written in the
// document preamble into the Songs list under `song_name`. True when anything changed.
// On an error the document is left as it was.
datafile::Result<bool> upgrade_pre_0_20(SongDocument& document, std::string_view song_name);
// One comma-separated entry of a one-line sound as a sound block line.
std::string sound_entry_line(std::string_view entry);

}  // namespace track::upgrade

namespace track::upgrade::scales {

// (pitch, glide of a single-segment note) of each note in start order.
struct Anchor {
  float pitch = 0;
  std::optional<float> glide;
  bool operator==(const Anchor&) const = default;
};

float map_pitch(const song::GridAndScale& grid, float x);
void remap_note(song::Note& note, const song::GridAndScale& grid);
void remap_overrides(std::vector<song::NoteOverride>& overrides, std::optional<std::span<const Anchor>> anchors,
                     const song::GridAndScale& grid);
std::vector<Anchor> play_order_anchors(std::span<const song::Note> notes);
std::map<std::string, std::vector<std::optional<std::string>>> motif_tunings(const SongDocument& document);
std::map<std::string, std::string> motif_placement_tunings(const SongDocument& document);
// Converts every tuning that is a scale of a `grid_size` grid; the names converted.
std::vector<std::string> upgrade_scale_tunings(SongDocument& document, std::size_t grid_size);

// Re-expresses one motif placement's notes in another scale by per-note overrides.
struct Pinning {
  std::vector<std::size_t> target;  // slots of the target scale
  std::string name;                 // the tuning and scale pinned to
  std::size_t grid_size = 12;

  bool pin(std::span<const std::size_t> source, float transpose, std::optional<std::string>& snap,
           std::vector<song::NoteOverride>& overrides, const std::optional<song::note::Trim>& window,
           std::span<const Anchor> anchors) const;
};

}  // namespace track::upgrade::scales
