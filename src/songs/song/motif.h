#pragma once
// Motifs: the short note lists of the "Motifs" section that placements play with a sound,
// and the change of one placed note by its override.

#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "dataformat/blocks.h"
#include "dataformat/error.h"
#include "songs/song/note.h"
#include "songs/song/placement.h"
#include "songs/track/format/error.h"

namespace song {

struct Motif {
  static constexpr std::string_view section_name = "Motifs";

  std::vector<Note> notes;  // file order, empty sounds

  static datafile::Result<Motif> parse(const datafile::Lines& lines);
  static datafile::Result<Motif> parse_nested(const datafile::Instance& entry);
  void serialize(std::string& out) const;
  bool operator==(const Motif&) const = default;
};

// A changed copy of a placed note; an exact copy without an override.
Note apply_override(const Note& note, const NoteOverride* override);

}  // namespace song

namespace track::multisong::motif {

class MotifBodyError : public datafile::Error {
 public:
  enum class Kind { NonCurveIndent, CurveWithoutNote };

  explicit MotifBodyError(Kind kind) : kind_(kind) {}
  Kind kind() const { return kind_; }
  std::string message() const override;
  std::string debug() const override;
  bool operator==(const MotifBodyError&) const = default;

 private:
  Kind kind_;
};

}  // namespace track::multisong::motif

namespace track::format::clips {
Result<song::Note> parse_motif_note(std::string_view text, std::size_t line);
}  // namespace track::format::clips
