#pragma once
// Song programs: a song document with its imports merged and checked, and the song to
// start with; and the length of a song over its layers' content.

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "dataformat/error.h"
#include "songs/track/multisong/sections.h"

namespace track {

namespace song_layers {

// The end in beats of a layer's content: notes, motif placements, and subtrack placements
// of layers not on `stack` (the names being measured). NaN is ignored; never below 0.
float layer_content_end_recursive(const TrackSections& sections, const song::Layer& layer,
                                  std::vector<std::string>& stack);
// The song's "@length", else the latest content end over the given layers.
float song_length(const TrackSections& sections, const song::Song& song, std::span<const song::Layer* const> layers);
// The bpm a song renders at: its own, at least 1.
float render_bpm(float bpm);
// The tempo a song renders at over `length` beats: from its start tempo, at least 1 bpm, to
// the end tempo written (at least 1 bpm), the ratio at least 0.001.
song::Tempo render_tempo(float bpm, float ratio, float length);
inline song::Tempo render_tempo(const song::Tempo& written, float length) {
  return render_tempo(written.bpm, written.ratio, length);
}

}  // namespace song_layers

struct SongProgram {
  SongDocument document;
  std::string entry;
  std::optional<std::string> base;

  // `sources` are (name, text) pairs; imports resolve to the "std:" libraries or, by file
  // name, to another source. A later source of a name replaces an earlier one.
  static datafile::Result<SongProgram> from_sources(std::string_view entry,
                                                    std::span<const std::pair<std::string, std::string>> sources);
  static datafile::Result<SongProgram> from_sources(std::string_view entry,
                                                    std::span<const std::pair<std::string_view, std::string_view>> sources);
  // Checks an already merged document; its first song is the entry.
  static datafile::Result<SongProgram> from_document(SongDocument document, std::optional<std::string> base);

  const song::Song* entry_song() const;
  std::optional<float> song_length(std::string_view name) const;
  std::vector<std::string> cyclic_subtracks() const;
  std::vector<std::string> unresolved_jump_markers() const;
  std::vector<std::string> unresolved_jump_targets() const;
};

}  // namespace track
