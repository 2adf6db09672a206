#pragma once
// Layers: one voice of an arrangement with its notes, placements, mix settings and
// effects; the entries of the "Layers" section.

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "dataformat/blocks.h"
#include "dataformat/error.h"
#include "dataformat/section.h"
#include "songs/song/effect.h"
#include "songs/song/note.h"
#include "songs/song/placement.h"
#include "songs/song/values.h"
#include "songs/track/format/error.h"

namespace song {

struct Layer {
  static constexpr std::string_view section_name = "Layers";

  std::string name;
  std::vector<Note> notes;  // sorted by start after parsing
  std::vector<MotifInstance> motifs;
  std::vector<SubtrackInstance> subtracks;
  std::vector<Effect> effects;
  float volume = 1.0f;
  std::optional<VolumeBinding> volume_binding;
  float pan = 0.0f;
  std::optional<PanBinding> pan_binding;
  std::optional<CutoffBinding> cutoff_binding;
  bool mute = false;
  bool solo = false;
  std::optional<float> loop_length;
  float loop_skip = 0.0f;
  std::optional<std::string> tuning;
  std::optional<std::string> scale;
  float root = 440.0f;

  Layer() = default;
  // An empty layer of that name.
  explicit Layer(std::string layer_name) : name(std::move(layer_name)) {}

  static datafile::Result<Layer> parse(const datafile::Lines& lines);
  static datafile::Result<Layer> parse_nested(const datafile::Instance& entry);
  void rename_references(const datafile::RenameMap& map);
  void serialize(std::string& out) const;

  bool operator==(const Layer&) const = default;
};

// Notes stably by start under the total order of floats.
void sort_notes(std::vector<Note>& notes);

}  // namespace song

namespace track::format {

enum class ClipKind { Note, Motif, Subtrack };

Result<void> apply_layer_directive(song::Layer& layer, std::string_view name, std::string_view rest, std::size_t line);
Result<ClipKind> add_clip_line(song::Layer& layer, std::string_view text, std::size_t line);

}  // namespace track::format
