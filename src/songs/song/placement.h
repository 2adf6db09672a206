#pragma once
// Placements of motifs and of other layers on a layer's timeline, and the per-note
// overrides written under them.

#include <cstddef>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "songs/song/values.h"

namespace song::note {

// Notes with index from <= i < from + count are placed.
struct Trim {
  std::size_t from = 0;
  std::size_t count = 0;

  bool operator==(const Trim&) const = default;
};

// One indented "note" line under a placement.
struct NoteOverride {
  std::size_t index = 0;
  bool skip = false;
  std::optional<float> pitch;
  std::optional<float> start;
  std::optional<float> duration;
  std::optional<float> glide;
  std::optional<float> volume;
  std::optional<std::string> text;
  std::optional<std::vector<WavePoint>> pitch_curve;

  bool operator==(const NoteOverride&) const = default;
};

struct MotifInstance {
  std::string motif;
  float start = 0;
  std::string sound;
  float transpose = 0;
  std::optional<std::string> tuning;
  std::optional<std::string> snap;
  std::optional<Trim> trim;
  std::vector<NoteOverride> overrides;

  bool operator==(const MotifInstance&) const = default;
};

struct SubtrackInstance {
  std::string layer;
  float start = 0;
  std::optional<std::string> sound;
  float transpose = 0;
  std::optional<std::string> tuning;
  std::optional<std::string> snap;
  std::optional<Trim> trim;
  std::vector<NoteOverride> overrides;

  bool operator==(const SubtrackInstance&) const = default;
};

}  // namespace song::note

namespace song {
using note::MotifInstance;
using note::NoteOverride;
using note::SubtrackInstance;
}  // namespace song
