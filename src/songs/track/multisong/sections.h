#pragma once
// A song document's eleven entry lists, the name lookups over them and the checks a
// whole document must pass.

#include <array>
#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "dataformat/document.h"
#include "dataformat/section.h"
#include "songs/song/layer.h"
#include "songs/song/motif.h"
#include "songs/song/sample.h"
#include "songs/song/small_blocks.h"
#include "songs/song/song.h"
#include "songs/song/sound.h"
#include "songs/song/tuning.h"

namespace track {

struct TrackSections : datafile::SectionSet<TrackSections> {
  datafile::SectionList<song::Song> songs;
  datafile::SectionList<song::Layer> layers;
  datafile::SectionList<song::Sound> sounds;
  datafile::SectionList<song::Sample> samples;
  datafile::SectionList<song::Tuning> tunings;
  datafile::SectionList<song::Scale> scales;
  datafile::SectionList<song::Wave> waves;
  datafile::SectionList<song::SubtitleTrack> subtitles;
  datafile::SectionList<song::Motif> motifs;
  datafile::SectionList<song::Snapshot> snapshots;
  datafile::SectionList<song::ReverbPreset> reverb;

  static auto lists(auto& self) {
    return std::tie(self.songs, self.layers, self.sounds, self.samples, self.tunings, self.scales, self.waves,
                    self.subtitles, self.motifs, self.snapshots, self.reverb);
  }
  static constexpr std::size_t kLists = 11;

  // The first free line of a list that is not blank, where this document's own text has
  // one: its position among the list's lines and its file line. Lines merged from imports
  // have none.
  struct FreeLine {
    std::size_t index = 0;
    std::size_t line = 0;
  };
  std::array<std::optional<FreeLine>, kLists> first_free_lines;

  datafile::Result<bool> try_parse_into(std::string_view name, const datafile::Lines& lines,
                                        std::span<const datafile::Instance> instances, std::size_t line) override;

  bool operator==(const TrackSections& o) const { return lists(*this) == lists(o); }
};

}  // namespace track

// The set's operations are compiled once, with the module (sections.cpp).
extern template class datafile::SectionSet<track::TrackSections>;

namespace track {

using SongDocument = datafile::Document<TrackSections>;

const song::Song* resolve_song(const TrackSections& s, std::string_view name);
const song::Song* resolve_jump(const TrackSections& s, const song::Jump& jump);
const song::Layer* resolve_layer(const TrackSections& s, std::string_view name);
const song::Sound* resolve_sound(const TrackSections& s, std::string_view name);
const song::Sample* resolve_sample(const TrackSections& s, std::string_view name);
const song::Tuning* resolve_tuning(const TrackSections& s, std::string_view name);
const song::Scale* resolve_scale(const TrackSections& s, std::string_view name);
std::optional<std::span<const song::WavePoint>> resolve_wave(const TrackSections& s, std::string_view name);
std::optional<std::span<const song::Note>> resolve_motif(const TrackSections& s, std::string_view name);
const song::Snapshot* resolve_snapshot(const TrackSections& s, std::string_view name);
std::optional<std::span<const song::Subtitle>> resolve_subtitles(const TrackSections& s, std::string_view name);
const song::ReverbPreset* resolve_reverb_preset(const TrackSections& s, std::string_view name);

namespace multisong {

// Only "@import" may stand in the preamble as a directive.
format::Result<void> check_meta_directives(const SongDocument& document);
// No free text before the first entry of a section.
format::Result<void> check_section_preambles(const SongDocument& document);

}  // namespace multisong
}  // namespace track
