/*
 * Works out how many notes, subtracks and beats a song places, and refuses a song that goes over
 * the limits. PlacementCounter follows motif and subtrack placements down through the layers,
 * applying trims and overrides, and keeps what it has counted. song_over_budget checks those
 * counts first, then turns the beats into seconds of voices using the tempo and the longest
 * release. The caches are keyed by the addresses of layers and note arrays, so these must stay in
 * place and unchanged while a counter is in use.
 */
#include "songs/track/graph/placed_count.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <unordered_set>
#include <vector>

#include "songs/track/graph/program.h"
#include "songs/track/multisong/first_by_name.h"

namespace track::song_layers {
namespace {

constexpr std::uint64_t kAll = std::numeric_limits<std::uint64_t>::max();

// The test itself cannot overflow. Once a count reaches the top it stays there through further
// additions, and over_budget reads that value as "no known figure".
std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) { return a > kAll - b ? kAll : a + b; }

}  // namespace

PlacedCount& PlacedCount::operator+=(const PlacedCount& other) {
  notes = saturating_add(notes, other.notes);
  subtracks = saturating_add(subtracks, other.subtracks);
  beats += other.beats;
  return *this;
}

// NaN and negative durations fail the comparison and count as 0; an infinite one passes through.
double sounding_beats(float duration) { return duration > 0.0f ? static_cast<double>(duration) : 0.0; }

PlacementCounter::PlacementCounter(LayerLookup layers, MotifLookup motifs)
    : layers_(std::move(layers)), motifs_(std::move(motifs)) {}

PlacementCounter::PlacementCounter(const TrackSections& sections)
    : PlacementCounter(
          [layer_index = std::make_shared<FirstByName<song::Layer>>(sections.layers)](std::string_view name) {
            return layer_index->get(name);
          },
          [motif_index = std::make_shared<FirstByName<song::Motif>>(sections.motifs)](
              std::string_view name) -> std::optional<std::span<const song::Note>> {
            const song::Motif* m = motif_index->get(name);
            if (!m) return std::nullopt;
            return std::span<const song::Note>(m->notes);
          }) {}

// A name without a layer is stored as null, so misses are looked up only once too.
const song::Layer* PlacementCounter::find_layer(const std::string& name) {
  const auto it = found_.find(name);
  if (it != found_.end()) return it->second;
  return found_.emplace(name, layers_(name)).first->second;
}

// Walks with a stack of its own, so that a long chain of placements cannot exhaust the
// thread's.
PlacedCount PlacementCounter::placed_by(const song::Layer& top) {
  // The result leaves out the layer's own notes. Callers add them: layer() in full, the subtrack
  // step below through the placement's trim and overrides.
  if (const auto it = placed_.find(&top); it != placed_.end()) return it->second;
  struct Frame {
    const song::Layer* layer;
    std::size_t next;  // the subtrack placement to count next
    PlacedCount count;
    std::string_view name;  // the name put on the path for it
  };
  std::unordered_set<std::string_view> on_path;
  std::vector<Frame> frames;
  const auto enter = [&](const song::Layer& layer, std::string_view name) {
    PlacedCount c;
    for (const song::MotifInstance& m : layer.motifs) {
      if (const auto notes = motifs_(m.motif)) c += selected(*notes, m.trim, m.overrides);
    }
    frames.push_back({&layer, 0, c, name});
  };
  enter(top, {});
  while (true) {
    // This reference points into the vector, and enter() may reallocate it. Everything added to f
    // therefore comes before that call, and the loop fetches it again.
    Frame& f = frames.back();
    if (f.next < f.layer->subtracks.size()) {
      const song::SubtrackInstance& s = f.layer->subtracks[f.next++];
      // A name already on the path would lead back into itself, so that placement is passed over
      // and counts nothing.
      if (on_path.count(s.layer)) continue;
      const song::Layer* sub = find_layer(s.layer);
      if (!sub) continue;
      f.count += selected(sub->notes, s.trim, s.overrides);
      f.count += PlacedCount{0, 1, 0};
      // Reusing finished totals keeps repeated placements cheap. Where 30 layers each place the
      // next one twice, the last is placed 2^29 times but walked once.
      if (const auto it = placed_.find(sub); it != placed_.end()) {
        f.count += it->second;
        continue;
      }
      on_path.insert(s.layer);
      enter(*sub, s.layer);
      continue;
    }
    // Copied because pop_back destroys the frame that f refers to.
    const Frame done = f;
    frames.pop_back();
    placed_.try_emplace(done.layer, done.count);
    if (frames.empty()) return done.count;
    on_path.erase(done.name);
    // The finished total goes to the layer that placed it, which then continues with its next
    // subtrack.
    frames.back().count += done.count;
  }
}

// Entry i holds the beats of the first i notes, so any range costs one subtraction. Durations 1, 2
// and 0.5 give 0, 1, 3, 3.5, and the last two notes make 3.5 - 1 = 2.5.
const std::vector<double>& PlacementCounter::prefix_beats(std::span<const song::Note> notes) {
  static const std::vector<double> kNone{0.0};
  if (notes.empty()) return kNone;
  std::vector<double>& sums = prefix_[notes.data()];
  // The key is only the start of the array, so another length at the same address rebuilds the
  // sums. Changed durations at the same length would go unnoticed.
  if (sums.size() != notes.size() + 1) {
    sums.assign(1, 0.0);
    sums.reserve(notes.size() + 1);
    for (const song::Note& n : notes) sums.push_back(sums.back() + sounding_beats(n.duration()));
  }
  return sums;
}

PlacedCount PlacementCounter::selected(std::span<const song::Note> notes, const std::optional<song::note::Trim>& trim,
                                       std::span<const song::NoteOverride> overrides) {
  const std::size_t size = notes.size();
  std::size_t from = 0;
  std::size_t to = size;
  if (trim) {
    // Clamped so that from + count cannot overflow or run past the end: of 10 notes, from 8 with
    // count 5 gives 8 to 10.
    from = std::min(trim->from, size);
    to = from + std::min(trim->count, size - from);
  }
  const std::vector<double>& sums = prefix_beats(notes);
  PlacedCount c{to - from, 0, sums[to] - sums[from]};
  std::unordered_set<std::size_t> seen;
  for (const song::NoteOverride& o : overrides) {
    // The first override of an index wins and later ones are ignored. Indexes refer to the
    // untrimmed notes, and the range test must come before notes[o.index] is read.
    if (!seen.insert(o.index).second || o.index < from || o.index >= to) continue;
    const double own = sounding_beats(notes[o.index].duration());
    if (o.skip) {
      --c.notes;
      c.beats -= own;
    } else if (o.duration) {
      c.beats += sounding_beats(*o.duration) - own;
    }
  }
  // Rounding can leave a sum just below zero, and skipping an only note that is endless gives
  // infinity minus infinity. fmax turns both the negative and the NaN into 0.
  c.beats = std::fmax(c.beats, 0.0);
  return c;
}

PlacedCount PlacementCounter::layer(const song::Layer& layer) {
  PlacedCount c = selected(layer.notes, std::nullopt, {});
  c += placed_by(layer);
  return c;
}

PlacedCount PlacementCounter::song(const song::Song& song) {
  PlacedCount c;
  // A layer listed twice counts twice; an unknown name adds nothing.
  for (const std::string& name : song.layers) {
    if (const song::Layer* l = find_layer(name)) c += layer(*l);
  }
  return c;
}

std::optional<std::string> over_budget(std::string_view what, const PlacedCount& count) {
  const auto text = [&](std::uint64_t n, std::string_view unit, std::uint64_t budget) {
    // A count at the top has saturated: no figure is the real one.
    if (n == kAll) {
      return std::string(what) + " places more than " + std::to_string(budget) + " " + std::string(unit) +
             ", the most a song may have";
    }
    return std::string(what) + " places " + std::to_string(n) + " " + std::string(unit) + ", more than the " +
           std::to_string(budget) + " a song may have";
  };
  // A count equal to its limit is allowed, and notes are reported before subtracks if both are
  // over.
  if (count.notes > kMaxPlacedNotes) return text(count.notes, "notes", kMaxPlacedNotes);
  if (count.subtracks > kMaxPlacedSubtracks) return text(count.subtracks, "subtracks", kMaxPlacedSubtracks);
  return std::nullopt;
}

double longest_release(const TrackSections& sections) {
  // Gathers sound names from all layers, not just those of one song, so the result may be longer
  // than a given song needs.
  std::unordered_set<std::string_view> named;
  for (const auto& item : sections.layers.items) {
    for (const song::Note& n : item.value.notes) named.insert(n.sound);
    for (const song::MotifInstance& m : item.value.motifs) named.insert(m.sound);
    for (const song::SubtrackInstance& st : item.value.subtracks) {
      if (st.sound) named.insert(*st.sound);
    }
  }
  double longest = 0.0;
  std::unordered_set<std::string_view> seen;
  for (const auto& item : sections.sounds.items) {
    // Of sounds that share a name only the first counts, even if a later one has a longer release.
    if (!seen.insert(item.name).second || !named.count(item.name)) continue;
    const float t = item.value.release.time;
    if (t > 0.0f) longest = std::fmax(longest, static_cast<double>(t));
  }
  return longest;
}

double voice_seconds(const TrackSections& sections, const song::Song& song, const PlacedCount& count,
                     double release) {
  const FirstByName<song::Layer> by_name(sections.layers);
  std::vector<const song::Layer*> layers;
  for (const std::string& l : song.layers) {
    if (const song::Layer* layer = by_name.get(l)) layers.push_back(layer);
  }
  const song::Tempo tempo = render_tempo(song.tempo, song_length(sections, song, layers));
  // Takes the slower of the base tempo and the tempo times its ratio, so beats are not counted too
  // short: 120 bpm with ratio 0.5 gives 60, with ratio 2 it stays 120.
  const double slowest = static_cast<double>(tempo.bpm) * std::fmin(static_cast<double>(tempo.ratio), 1.0);
  // No note, no release: not even an endless one.
  const double releases = count.notes == 0 ? 0.0 : static_cast<double>(count.notes) * release;
  // With 40 beats at 60 bpm and 10 notes of 0.5 s release, this is 40 + 5 = 45 s.
  return count.beats * (60.0 / slowest) + releases;
}

std::optional<std::string> song_over_budget(const TrackSections& sections, PlacementCounter& counter,
                                            std::string_view name, const song::Song& song, double release) {
  const PlacedCount count = counter.song(song);
  const std::string what = "song " + std::string(name);
  if (auto text = over_budget(what, count)) return text;
  // No count of seconds says what an endless voice is.
  if (std::isinf(count.beats)) return what + " has a note that never ends";
  if (std::isinf(release) && count.notes > 0) {
    return what + " makes voices that never end: a sound's release never ends";
  }
  const double seconds = voice_seconds(sections, song, count, release);
  // Written as a negation so that NaN, which fails every comparison, is refused as well.
  if (!(seconds <= static_cast<double>(kMaxVoiceSeconds))) {
    const std::string budget = std::to_string(kMaxVoiceSeconds);
    // Rounded up so that a song just over the limit does not show the limit itself as its figure.
    const double shown = std::ceil(seconds);
    // Seconds past the range of a count (or none at all) have no figure to print.
    if (!(shown < 0x1p64)) return what + " makes more than " + budget + " s of voices, the most a song may have";
    return what + " makes " + std::to_string(static_cast<std::uint64_t>(shown)) + " s of voices, more than the " +
           budget + " s a song may have";
  }
  return std::nullopt;
}

}  // namespace track::song_layers
