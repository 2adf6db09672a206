#include "songs/track/graph/placed_count.h"

#include <algorithm>
#include <limits>
#include <memory>
#include <unordered_set>
#include <vector>

#include "songs/track/multisong/first_by_name.h"

namespace track::song_layers {
namespace {

constexpr std::uint64_t kAll = std::numeric_limits<std::uint64_t>::max();

std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) { return a > kAll - b ? kAll : a + b; }

}  // namespace

PlacedCount& PlacedCount::operator+=(const PlacedCount& other) {
  notes = saturating_add(notes, other.notes);
  subtracks = saturating_add(subtracks, other.subtracks);
  return *this;
}

std::uint64_t selected_notes(std::size_t size, const std::optional<song::note::Trim>& trim,
                             std::span<const song::NoteOverride> overrides) {
  std::size_t from = 0;
  std::size_t to = size;
  if (trim) {
    from = std::min(trim->from, size);
    to = from + std::min(trim->count, size - from);
  }
  std::uint64_t n = to - from;
  std::unordered_set<std::size_t> seen;
  for (const song::NoteOverride& o : overrides) {
    if (!seen.insert(o.index).second) continue;
    if (o.skip && o.index >= from && o.index < to) --n;
  }
  return n;
}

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

const song::Layer* PlacementCounter::find_layer(const std::string& name) {
  const auto it = found_.find(name);
  if (it != found_.end()) return it->second;
  return found_.emplace(name, layers_(name)).first->second;
}

// Walks with a stack of its own, so that a long chain of placements cannot exhaust the
// thread's.
PlacedCount PlacementCounter::placed_by(const song::Layer& top) {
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
      if (const auto notes = motifs_(m.motif)) c.notes = saturating_add(c.notes, selected_notes(notes->size(), m.trim, m.overrides));
    }
    frames.push_back({&layer, 0, c, name});
  };
  enter(top, {});
  while (true) {
    Frame& f = frames.back();
    if (f.next < f.layer->subtracks.size()) {
      const song::SubtrackInstance& s = f.layer->subtracks[f.next++];
      if (on_path.count(s.layer)) continue;
      const song::Layer* sub = find_layer(s.layer);
      if (!sub) continue;
      f.count += PlacedCount{selected_notes(sub->notes.size(), s.trim, s.overrides), 1};
      if (const auto it = placed_.find(sub); it != placed_.end()) {
        f.count += it->second;
        continue;
      }
      on_path.insert(s.layer);
      enter(*sub, s.layer);
      continue;
    }
    const Frame done = f;
    frames.pop_back();
    placed_.try_emplace(done.layer, done.count);
    if (frames.empty()) return done.count;
    on_path.erase(done.name);
    frames.back().count += done.count;
  }
}

PlacedCount PlacementCounter::layer(const song::Layer& layer) {
  PlacedCount c{layer.notes.size(), 0};
  c += placed_by(layer);
  return c;
}

PlacedCount PlacementCounter::song(const song::Song& song) {
  PlacedCount c;
  for (const std::string& name : song.layers) {
    if (const song::Layer* l = find_layer(name)) c += layer(*l);
  }
  return c;
}

std::optional<std::string> over_budget(std::string_view what, const PlacedCount& count) {
  const auto text = [&](std::uint64_t n, std::string_view unit, std::uint64_t budget) {
    return std::string(what) + " places " + std::to_string(n) + " " + std::string(unit) + ", more than the " +
           std::to_string(budget) + " a song may have";
  };
  if (count.notes > kMaxPlacedNotes) return text(count.notes, "notes", kMaxPlacedNotes);
  if (count.subtracks > kMaxPlacedSubtracks) return text(count.subtracks, "subtracks", kMaxPlacedSubtracks);
  return std::nullopt;
}

}  // namespace track::song_layers
