#include "audio/track/player/flatten.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "common/numeric.h"
#include "songs/song/motif.h"
#include "songs/track/graph/placed_count.h"
#include "songs/track/graph/program.h"

namespace audio {
namespace flatten {
namespace {

std::int32_t rounded(float p) { return common::saturating_cast<std::int32_t>(std::round(p)); }

std::int32_t snapped(const song::Scale& scale, float p, std::size_t steps) {
  const std::int32_t r = rounded(p);
  return scale.slots.empty() ? r : scale.snap(r, steps);
}

void snap_note(song::Note& note, const song::Tuning& tuning, const song::Scale& scale) {
  const std::size_t steps = std::min<std::size_t>(std::max<std::size_t>(tuning.ratios.size(), 1), 0x7FFFFFFF);
  float running = note.pitch;
  std::int32_t previous = snapped(scale, note.pitch, steps);
  note.pitch = static_cast<float>(previous);
  auto walk = [&](song::PitchSegment& s) {
    running += s.pitch_change;
    const std::int32_t now = snapped(scale, running, steps);
    s.pitch_change = static_cast<float>(now) - static_cast<float>(previous);
    previous = now;
  };
  for (song::PitchSegment& s : note.segments) walk(s);
  walk(note.last_segment);
}

Result<const song::Scale*> named_scale(const std::optional<std::string>& name, const SoundBank& bank,
                                       const song::Scale* inherited) {
  if (!name) return inherited;
  const song::Scale* s = bank.scale(*name);
  if (!s) return PlayerError::of(PlayerError::Kind::UnknownScale, *name);
  return s;
}

NoteSelection selection_of(const std::optional<song::note::Trim>& trim, std::span<const song::NoteOverride> o) {
  return NoteSelection{o, true, trim};
}

Result<void> flatten_into(const song::Layer& layer, float offset, float transpose, const std::string* sound,
                          const song::Tuning& tuning, float root, const NoteSelection& selection,
                          const song::Scale* scale, const SoundBank& bank, std::vector<std::string>& stack,
                          std::vector<FlatNote>& out) {
  push_placed_notes(layer.notes, offset, transpose, sound, tuning, root, selection, scale, out);
  for (const song::MotifInstance& m : layer.motifs) {
    const auto notes = bank.motif(m.motif);
    if (!notes) return PlayerError::of(PlayerError::Kind::UnknownMotif, m.motif);
    Result<const song::Tuning*> t = named_tuning(m.tuning, bank);
    if (!t) return std::move(t).error();
    Result<const song::Scale*> s = named_scale(m.snap, bank, scale);
    if (!s) return std::move(s).error();
    push_placed_notes(*notes, offset + m.start, transpose + m.transpose, &m.sound, *t ? **t : tuning,
                      *t ? layer.root : root,
                      selection_of(m.trim, m.overrides), *s, out);
  }
  for (const song::SubtrackInstance& st : layer.subtracks) {
    if (std::find(stack.begin(), stack.end(), st.layer) != stack.end()) {
      return PlayerError::of(PlayerError::Kind::CyclicSubtrack, st.layer);
    }
    const song::Layer* placed = bank.layer(st.layer);
    if (!placed) return PlayerError::of(PlayerError::Kind::UnknownLayer, st.layer);
    const std::string* s = st.sound ? &*st.sound : sound;
    Result<const song::Tuning*> t = named_tuning(st.tuning, bank);
    if (!t) return std::move(t).error();
    Result<const song::Scale*> sc = named_scale(st.snap, bank, scale);
    if (!sc) return std::move(sc).error();
    const song::Tuning& tu = *t ? **t : tuning;
    const float r = *t ? placed->root : root;
    stack.push_back(st.layer);
    Result<void> inner = flatten_into(*placed, offset + st.start, transpose + st.transpose, s, tu, r,
                                      selection_of(st.trim, st.overrides), *sc, bank, stack, out);
    stack.pop_back();
    if (!inner) return inner;
  }
  return {};
}

}  // namespace

const song::Tuning& default_tuning() {
  static const song::Tuning tuning;
  return tuning;
}

void push_placed_notes(std::span<const song::Note> notes, float start_offset, float transpose,
                       const std::string* sound, const song::Tuning& tuning, float root, const NoteSelection& selection,
                       const song::Scale* scale, std::vector<FlatNote>& out) {
  for (std::size_t i = 0; i < notes.size(); ++i) {
    if (selection.trim && (i < selection.trim->from || i - selection.trim->from >= selection.trim->count)) continue;
    const song::NoteOverride* o = nullptr;
    if (selection.lookup) {
      for (const song::NoteOverride& c : selection.overrides) {
        if (c.index == i) {
          o = &c;
          break;
        }
      }
      if (o && o->skip) continue;
    }
    song::Note n = song::apply_override(notes[i], o);
    if (sound) n.sound = *sound;
    n.pitch += transpose;
    n.start += start_offset;
    if (scale) snap_note(n, tuning, *scale);
    out.emplace_back(std::move(n), Voicing{&tuning, root});
  }
}

Result<const song::Tuning*> named_tuning(const std::optional<std::string>& name, const SoundBank& bank) {
  if (!name) return static_cast<const song::Tuning*>(nullptr);
  const song::Tuning* t = bank.tuning(*name);
  if (!t) return PlayerError::of(PlayerError::Kind::UnknownTuning, *name);
  return t;
}

Result<std::vector<FlatNote>> flatten_layer(const song::Layer& layer, const song::Tuning& tuning, float root,
                                            const SoundBank& bank) {
  track::song_layers::PlacementCounter counter([&](std::string_view name) { return bank.layer(name); },
                                               [&](std::string_view name) { return bank.motif(name); });
  if (auto text = track::song_layers::over_budget("layer " + layer.name, counter.layer(layer))) {
    return PlayerError::of(PlayerError::Kind::TooManyPlaced, std::move(*text));
  }
  std::vector<FlatNote> out;
  std::vector<std::string> stack;
  Result<void> r = flatten_into(layer, 0, 0, nullptr, tuning, root, NoteSelection{}, nullptr, bank, stack, out);
  if (!r) return std::move(r).error();
  return out;
}

}  // namespace flatten

namespace song_layers {

Result<std::vector<const song::Layer*>> resolve_layers(const track::TrackSections& sections, const song::Song& song) {
  std::vector<const song::Layer*> out;
  for (const std::string& name : song.layers) {
    const song::Layer* l = track::resolve_layer(sections, name);
    if (!l) return PlayerError::of(PlayerError::Kind::UnknownLayer, name);
    out.push_back(l);
  }
  return out;
}

Result<void> check_placed(const track::TrackSections& sections, std::string_view name, const song::Song& song) {
  track::song_layers::PlacementCounter counter(sections);
  if (auto text = track::song_layers::song_over_budget(sections, counter, name, song,
                                                       track::song_layers::longest_release(sections))) {
    return PlayerError::of(PlayerError::Kind::TooManyPlaced, std::move(*text));
  }
  return {};
}

song::Tempo render_tempo(float bpm, float ratio, float length) {
  return track::song_layers::render_tempo(bpm, ratio, length);
}

effects::Params params_of(const std::map<std::string, float>& params) { return {params.begin(), params.end()}; }

Result<SongLayers> resolve_song_layers(const track::TrackSections& sections, std::string_view name) {
  const song::Song* song = track::resolve_song(sections, name);
  if (!song) return PlayerError::of(PlayerError::Kind::UnknownSong, std::string(name));
  Result<std::vector<const song::Layer*>> layers = resolve_layers(sections, *song);
  if (!layers) return std::move(layers).error();
  if (Result<void> r = check_placed(sections, name, *song); !r) return std::move(r).error();
  const float length = track::song_layers::song_length(sections, *song, *layers);
  return SongLayers{std::move(*layers), render_tempo(song->tempo.bpm, song->tempo.ratio, length),
                    params_of(song->params)};
}

}  // namespace song_layers
}  // namespace audio
