#pragma once
// The work of flattening a layer or a song, counted from the layers' own sizes without
// expanding their placements, and the budget a song must stay within.

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>

#include "songs/track/multisong/sections.h"

namespace track::song_layers {

// The most notes a song may place after flattening, and the most subtrack placements it
// may enter, over all its layers.
inline constexpr std::uint64_t kMaxPlacedNotes = 250'000;
inline constexpr std::uint64_t kMaxPlacedSubtracks = 250'000;

// Saturating at the largest uint64.
struct PlacedCount {
  std::uint64_t notes = 0;
  std::uint64_t subtracks = 0;

  PlacedCount& operator+=(const PlacedCount& other);
  bool operator==(const PlacedCount&) const = default;
};

// Counts what flattening places, each layer's placements counted once and reused wherever
// the layer is placed, so the work is linear in the layers reached. A placement of a name
// that is being counted (a cycle) or that names nothing counts nothing.
class PlacementCounter {
 public:
  using LayerLookup = std::function<const song::Layer*(std::string_view)>;
  using MotifLookup = std::function<std::optional<std::span<const song::Note>>(std::string_view)>;

  PlacementCounter(LayerLookup layers, MotifLookup motifs);
  // First entry of a name, as the renderer finds it.
  explicit PlacementCounter(const TrackSections& sections);

  // The layer rendered on its own: all its notes and what its placements add.
  PlacedCount layer(const song::Layer& layer);
  // The sum over the song's layers that exist.
  PlacedCount song(const song::Song& song);

 private:
  const song::Layer* find_layer(const std::string& name);
  PlacedCount placed_by(const song::Layer& layer);

  LayerLookup layers_;
  MotifLookup motifs_;
  std::unordered_map<std::string, const song::Layer*> found_;
  std::unordered_map<const song::Layer*, PlacedCount> placed_;  // what each layer's placements add
};

// How many of `size` notes a placement takes: inside its trim, less those its first
// override of an index skips.
std::uint64_t selected_notes(std::size_t size, const std::optional<song::note::Trim>& trim,
                             std::span<const song::NoteOverride> overrides);

// "{what} places {count} notes, more than the {budget} a song may have" (or the same for
// subtracks) when the count passes the budget.
std::optional<std::string> over_budget(std::string_view what, const PlacedCount& count);

}  // namespace track::song_layers
