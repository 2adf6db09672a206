/*
 * Expands a layer and everything it places into one list of notes, and resolves a song into its
 * layers, tempo and params. `flatten_layer_at` checks the placement budget first, then
 * `flatten_into` walks the subtracks while `place_own` emits each layer's notes through
 * `push_placed_notes`. Offsets and transposes add up on the way down; sound, tuning and scale are
 * inherited unless a placement gives its own. The results point at tunings and layers they do not
 * own, so the bank, the sections and the tuning passed in must outlive them.
 */
#include "audio/track/player/flatten.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <unordered_set>

#include "common/numeric.h"
#include "songs/song/motif.h"
#include "songs/track/graph/placed_count.h"
#include "songs/track/graph/program.h"

namespace audio {
namespace flatten {
namespace {

std::int32_t rounded(float p) { return common::saturating_cast<std::int32_t>(std::round(p)); }

// A scale without slots still snaps, to the nearest whole step.
std::int32_t snapped(const song::Scale& scale, float p, std::size_t steps) {
  const std::int32_t r = rounded(p);
  return scale.slots.empty() ? r : scale.snap(r, steps);
}

// Rewrites the pitch and its segment changes so that every stop lies on the scale. The unsnapped
// sum is kept in `running`, and each change becomes the difference of two snapped stops, so
// rounding does not pile up. From pitch 0 with two changes of 0.4 and no slots, the stops 0.4 and
// 0.8 snap to 0 and 1, giving changes 0 and 1; rounding each change alone would lose the rise.
void snap_note(song::Note& note, const song::Tuning& tuning, const song::Scale& scale) {
  // At least one step for a tuning without ratios, and at most the largest 32-bit signed value.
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

// A null scale is a valid result and means no snapping; only a name the bank lacks is an error.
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

Refusal refusal_of(PlayerError::Kind kind, const std::string& name, const song::Layer& layer, std::string_view keyword) {
  return Refusal{PlayerError::of(kind, name), RefusalSite{&layer, std::string(keyword), name}};
}

template <class T>
Refusal refused_by(Result<T>&& r, const std::string& name, const song::Layer& layer, std::string_view keyword) {
  return Refusal{std::move(r).error(), RefusalSite{&layer, std::string(keyword), name}};
}

// One layer being flattened and how it is placed.
struct Placing {
  const song::Layer* layer;
  float offset;
  float transpose;
  const std::string* sound;
  SoundSite sound_site;  // where `sound` is given
  const song::Tuning* tuning;
  float root;
  NoteSelection selection;
  const song::Scale* scale;
  const std::string* name;  // what it was put on the path as; none for the layer rendered
  std::size_t next = 0;     // its subtrack placement to flatten next
};

// The layer's own notes and its motif placements' notes.
Refused<void> place_own(const Placing& p, const SoundBank& bank, std::vector<FlatNote>& out,
                        std::vector<SoundSite>* sites) {
  const song::Layer& layer = *p.layer;
  // Each note appended gets the site of its sound.
  const auto sited = [&](SoundSite site) {
    // `resize` fills only the new tail, so `sites` must be as long as `out` was before the push.
    // That is why it starts out cleared and why this call follows each push.
    if (sites) sites->resize(out.size(), site);
  };
  push_placed_notes(layer.notes, p.offset, p.transpose, p.sound, *p.tuning, p.root, p.selection, p.scale, out);
  sited(p.sound ? p.sound_site : SoundSite{&layer, ""});
  for (const song::MotifInstance& m : layer.motifs) {
    const auto notes = bank.motif(m.motif);
    if (!notes) return refusal_of(PlayerError::Kind::UnknownMotif, m.motif, layer, "motif");
    Result<const song::Tuning*> t = named_tuning(m.tuning, bank);
    if (!t) return refused_by(std::move(t), *m.tuning, layer, "motif");
    Result<const song::Scale*> s = named_scale(m.snap, bank, p.scale);
    if (!s) return refused_by(std::move(s), *m.snap, layer, "motif");
    // Tuning and root switch together: a motif that names a tuning takes the root of the layer
    // holding the line, otherwise both come from the placement. Starts add up, so a motif at 2 in
    // a subtrack at 4 shifts its notes by 6.
    push_placed_notes(*notes, p.offset + m.start, p.transpose + m.transpose, &m.sound, *t ? **t : *p.tuning,
                      *t ? layer.root : p.root, selection_of(m.trim, m.overrides), *s, out);
    sited(SoundSite{&layer, "motif"});
  }
  return {};
}

// Depth first with a stack of its own, so that a chain of placements of any length cannot
// exhaust the thread's. The layer rendered is not on the path, so a layer placing itself
// is met one level down.
Refused<void> flatten_into(const Placing& top, const SoundBank& bank, std::vector<FlatNote>& out,
                           std::vector<SoundSite>* sites) {
  std::vector<Placing> frames{top};
  // Views of the names in the subtrack placements, not copies; those layers must stay unchanged
  // during the walk.
  std::unordered_set<std::string_view> on_path;
  if (Refused<void> r = place_own(top, bank, out, sites); !r) return r;
  while (!frames.empty()) {
    Placing& f = frames.back();
    const song::Layer& layer = *f.layer;
    if (f.next == layer.subtracks.size()) {
      // Leaving a layer frees its name, so siblings may place the same layer again; only a repeat
      // among the open ancestors is a cycle.
      if (f.name) on_path.erase(*f.name);
      frames.pop_back();
      continue;
    }
    // Advanced before descending, so the walk resumes at the following placement once this
    // subtrack is done.
    const song::SubtrackInstance& st = layer.subtracks[f.next++];
    if (on_path.count(st.layer)) return refusal_of(PlayerError::Kind::CyclicSubtrack, st.layer, layer, "subtrack");
    const song::Layer* placed = bank.layer(st.layer);
    if (!placed) return refusal_of(PlayerError::Kind::UnknownLayer, st.layer, layer, "subtrack");
    const bool gives = st.sound.has_value();
    Result<const song::Tuning*> t = named_tuning(st.tuning, bank);
    if (!t) return refused_by(std::move(t), *st.tuning, layer, "subtrack");
    Result<const song::Scale*> sc = named_scale(st.snap, bank, f.scale);
    if (!sc) return refused_by(std::move(sc), *st.snap, layer, "subtrack");
    Placing next{placed,
                 f.offset + st.start,
                 f.transpose + st.transpose,
                 gives ? &*st.sound : f.sound,
                 gives ? SoundSite{&layer, "subtrack"} : f.sound_site,
                 *t ? *t : f.tuning,
                 *t ? placed->root : f.root,
                 selection_of(st.trim, st.overrides),
                 *sc,
                 &st.layer};
    on_path.insert(st.layer);
    // `push_back` may reallocate the stack and leave `f` dangling, so `next` is complete by now
    // and the new frame is reached through `back()`.
    frames.push_back(next);
    if (Refused<void> r = place_own(frames.back(), bank, out, sites); !r) return r;
  }
  return {};
}

}  // namespace

// One object shared by all calls, so pointers to it in a `Voicing` stay valid until program exit.
const song::Tuning& default_tuning() {
  static const song::Tuning tuning;
  return tuning;
}

void push_placed_notes(std::span<const song::Note> notes, float start_offset, float transpose,
                       const std::string* sound, const song::Tuning& tuning, float root, const NoteSelection& selection,
                       const song::Scale* scale, std::vector<FlatNote>& out) {
  for (std::size_t i = 0; i < notes.size(); ++i) {
    // The first test keeps the subtraction from going below zero, and subtracting avoids a sum of
    // `from` and `count` that could overflow. From 2 with count 3 takes notes 2, 3 and 4.
    if (selection.trim && (i < selection.trim->from || i - selection.trim->from >= selection.trim->count)) continue;
    const song::NoteOverride* o = nullptr;
    if (selection.lookup) {
      // Override indices count from the start of the untrimmed list, and the first match wins when
      // an index is given twice.
      for (const song::NoteOverride& c : selection.overrides) {
        if (c.index == i) {
          o = &c;
          break;
        }
      }
      if (o && o->skip) continue;
    }
    song::Note n = song::apply_override(notes[i], o);
    // Set after the override, so a sound given by the placement wins.
    if (sound) n.sound = *sound;
    n.pitch += transpose;
    n.start += start_offset;
    // Snapping comes last, so the pitch lands on the scale after override and transpose; snapping
    // earlier would let a fractional transpose move it off again.
    if (scale) snap_note(n, tuning, *scale);
    out.emplace_back(std::move(n), Voicing{&tuning, root});
  }
}

// Has three outcomes: null when no tuning is named, an error when the bank lacks the name,
// otherwise the tuning. Callers test the result first and the pointer second.
Result<const song::Tuning*> named_tuning(const std::optional<std::string>& name, const SoundBank& bank) {
  if (!name) return static_cast<const song::Tuning*>(nullptr);
  const song::Tuning* t = bank.tuning(*name);
  if (!t) return PlayerError::of(PlayerError::Kind::UnknownTuning, *name);
  return t;
}

Refused<std::vector<FlatNote>> flatten_layer_at(const song::Layer& layer, const song::Tuning& tuning, float root,
                                                const SoundBank& bank, std::vector<SoundSite>* sites) {
  // Counted before any note is copied, so an oversized layer is refused without building its list.
  track::song_layers::PlacementCounter counter([&](std::string_view name) { return bank.layer(name); },
                                               [&](std::string_view name) { return bank.motif(name); });
  if (auto text = track::song_layers::over_budget("layer " + layer.name, counter.layer(layer))) {
    return Refusal{PlayerError::of(PlayerError::Kind::TooManyPlaced, std::move(*text)), RefusalSite{&layer, "", ""}};
  }
  std::vector<FlatNote> out;
  // On a refusal `sites` is not meaningful: it may keep old entries or those of a partial walk.
  if (sites) sites->clear();
  // The rendered layer keeps its notes' own sounds, takes all of them without override lookup and
  // has no scale to snap to.
  const Placing top{&layer, 0, 0, nullptr, SoundSite{&layer, ""}, &tuning, root, NoteSelection{}, nullptr, nullptr};
  Refused<void> r = flatten_into(top, bank, out, sites);
  if (!r) return std::move(r).error();
  return out;
}

Result<std::vector<FlatNote>> flatten_layer(const song::Layer& layer, const song::Tuning& tuning, float root,
                                            const SoundBank& bank) {
  Refused<std::vector<FlatNote>> notes = flatten_layer_at(layer, tuning, root, bank, nullptr);
  if (!notes) return std::move(notes).error().error;
  return std::move(*notes);
}

}  // namespace flatten

namespace song_layers {

// Keeps the song's order, and a layer listed twice appears twice.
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

// Copied entry by entry because the two maps differ in comparator; `std::less<>` allows lookup by
// a string view without building a string.
effects::Params params_of(const std::map<std::string, float>& params) { return {params.begin(), params.end()}; }

// The order decides which error is reported: an unknown song, then an unknown layer, then too many
// placements. The length that sets the tempo's span is measured only after these checks pass.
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
