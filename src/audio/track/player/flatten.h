#pragma once
// Flattening a layer with its motif and subtrack placements into one note list, each
// note with the tuning and root it sounds in; and the song's layers and render tempo.

#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "audio/track/player/bank.h"
#include "audio/track/player/effects.h"
#include "audio/track/player/refusal.h"
#include "songs/track/multisong/sections.h"

namespace audio {

struct Voicing {
  const song::Tuning* tuning;
  float root;
};
using FlatNote = std::pair<song::Note, Voicing>;

namespace flatten {

// Which notes of a placed list are taken: every note (with or without override lookup),
// or a trimmed range with lookup.
struct NoteSelection {
  std::span<const song::NoteOverride> overrides;
  bool lookup = false;
  std::optional<song::note::Trim> trim;
};

// The twelve-step default.
const song::Tuning& default_tuning();

// Where a flattened note's sound is written: in `layer`, on the note's own line (keyword
// "") or on the placement line ("motif", "subtrack") that gives the sound.
struct SoundSite {
  const song::Layer* layer;
  std::string_view keyword;
};

Result<std::vector<FlatNote>> flatten_layer(const song::Layer& layer, const song::Tuning& tuning, float root,
                                            const SoundBank& bank);
// The same, with the line a refusal belongs to, and the site of each note's sound in
// `sites` (one per note, when given).
Refused<std::vector<FlatNote>> flatten_layer_at(const song::Layer& layer, const song::Tuning& tuning, float root,
                                                const SoundBank& bank, std::vector<SoundSite>* sites);
void push_placed_notes(std::span<const song::Note> notes, float start_offset, float transpose,
                       const std::string* sound, const song::Tuning& tuning, float root, const NoteSelection& selection,
                       const song::Scale* scale, std::vector<FlatNote>& out);
Result<const song::Tuning*> named_tuning(const std::optional<std::string>& name, const SoundBank& bank);

}  // namespace flatten

namespace song_layers {

Result<std::vector<const song::Layer*>> resolve_layers(const track::TrackSections& sections, const song::Song& song);
// Fails when the song's layers would place more notes or subtracks than a song may.
Result<void> check_placed(const track::TrackSections& sections, std::string_view name, const song::Song& song);

struct SongLayers {
  std::vector<const song::Layer*> layers;
  song::Tempo tempo;
  effects::Params params;
};
Result<SongLayers> resolve_song_layers(const track::TrackSections& sections, std::string_view name);
// The tempo a song renders at: bpm at least 1, ratio at least 0.001, span the length.
song::Tempo render_tempo(float bpm, float ratio, float length);
effects::Params params_of(const std::map<std::string, float>& params);

}  // namespace song_layers
}  // namespace audio
