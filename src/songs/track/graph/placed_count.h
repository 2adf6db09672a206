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
#include <vector>

#include "songs/track/multisong/sections.h"

namespace track::song_layers {

// The most notes a song may place after flattening, and the most subtrack placements it
// may enter, over all its layers.
inline constexpr std::uint64_t kMaxPlacedNotes = 250'000;
inline constexpr std::uint64_t kMaxPlacedSubtracks = 250'000;

// The most seconds of voices a song may sound, over all its layers: each placed note's
// length after tempo and the release its sound plays after it.
inline constexpr std::uint64_t kMaxVoiceSeconds = 20'000;

// Saturating at the largest uint64; `beats` is the placed notes' lengths summed.
struct PlacedCount {
  std::uint64_t notes = 0;
  std::uint64_t subtracks = 0;
  double beats = 0;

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
  // What a placement takes of `notes`: those inside its trim, less those its first override
  // of an index skips, each as long as that override makes it.
  PlacedCount selected(std::span<const song::Note> notes, const std::optional<song::note::Trim>& trim,
                       std::span<const song::NoteOverride> overrides);
  // The notes' lengths summed from the first, kept per list.
  const std::vector<double>& prefix_beats(std::span<const song::Note> notes);

  LayerLookup layers_;
  MotifLookup motifs_;
  std::unordered_map<std::string, const song::Layer*> found_;
  std::unordered_map<const song::Layer*, PlacedCount> placed_;  // what each layer's placements add
  std::unordered_map<const song::Note*, std::vector<double>> prefix_;
};

// The beats a note sounds: its length, none when it is negative or not a number.
double sounding_beats(float duration);


// "{what} places {count} notes, more than the {budget} a song may have" (or the same for
// subtracks) when the count passes the budget; "{what} places more than {budget} notes, the
// most a song may have" for a count that saturated.
std::optional<std::string> over_budget(std::string_view what, const PlacedCount& count);

// The seconds of voices a song's placed notes make at most: their beats at the slowest
// tempo the song renders at, and `release` after each (none without a note).
double voice_seconds(const TrackSections& sections, const song::Song& song, const PlacedCount& count,
                     double release);
// The longest release of the sounds that the document's notes and placements name.
double longest_release(const TrackSections& sections);
// The song's placed notes and subtracks against their budgets, then its voice time with
// `release` after each note: "song {song} makes {seconds} s of voices, more than the
// {budget} s a song may have", or "song {song} makes more than {budget} s of voices, the
// most a song may have" for seconds past the range of a count; "song {song} has a note
// that never ends" for a note of endless length, and "song {song} makes voices that never
// end: a sound's release never ends" for an endless release.
std::optional<std::string> song_over_budget(const TrackSections& sections, PlacementCounter& counter,
                                            std::string_view name, const song::Song& song, double release);

}  // namespace track::song_layers
