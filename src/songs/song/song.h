#pragma once
// Songs: the entries of the "Songs" section with their tempo, metre, markers, parameters
// and the jumps by which play leaves them.

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "dataformat/blocks.h"
#include "dataformat/error.h"
#include "dataformat/section.h"
#include "songs/song/values.h"
#include "songs/track/format/error.h"
#include "songs/track/format/values.h"

namespace song {

struct Marker {
  std::string name;
  float beat = 0;

  bool operator==(const Marker&) const = default;
};

// A beat number or a marker name.
struct SongPosition {
  std::variant<float, std::string> value;

  // Text that reads as a number is a beat, anything else a marker name.
  static SongPosition from(std::string_view text);
  static SongPosition beat(float b) { return {b}; }
  static SongPosition marker(std::string name) { return {std::move(name)}; }

  bool is_marker() const { return value.index() == 1; }
  const std::string* marker_name() const { return std::get_if<std::string>(&value); }
  std::optional<float> beat_in(std::span<const Marker> markers) const;
  // The beat in the plain number form, or the marker name.
  std::string display() const;

  bool operator==(const SongPosition& o) const;
};

struct JumpTransition {
  std::string motif;
  std::string sound;

  bool operator==(const JumpTransition&) const = default;
};

enum class ConditionSource : std::uint8_t { Plays, Random, Param };
enum class Comparison : std::uint8_t { Less, LessEqual, Greater, GreaterEqual, Equal, NotEqual };

struct JumpCondition {
  ConditionSource source = ConditionSource::Plays;
  std::string param;  // Param
  Comparison comparison = Comparison::Equal;
  float value = 0;

  bool holds(float source_value) const;
  bool operator==(const JumpCondition&) const = default;
};

struct JumpTempo {
  enum class Kind : std::uint8_t { None, Carry, Fixed };
  Kind kind = Kind::None;
  float value = 0;  // Carry: the factor; Fixed: the bpm

  bool operator==(const JumpTempo&) const = default;
};

struct Jump {
  std::string target;
  float skip = 0;
  JumpTempo tempo;
  std::optional<JumpTransition> transition;
  std::optional<JumpCondition> condition;

  bool operator==(const Jump&) const = default;
};

// A jump armed for the moment play reaches a beat or a marker.
struct JumpAt {
  SongPosition position;
  Jump jump;

  bool operator==(const JumpAt&) const = default;
};

struct TempoParam {
  std::string name;
  float scale = 1.0f;

  bool operator==(const TempoParam&) const = default;
};

struct Signature {
  std::uint32_t beats_per_bar = 4;
  std::uint32_t beat_unit = 4;

  bool operator==(const Signature&) const = default;
};

struct Song {
  static constexpr std::string_view section_name = "Songs";

  std::vector<std::string> layers;
  std::vector<Jump> jumps;
  std::vector<JumpAt> jump_ats;
  std::vector<Marker> markers;  // sorted by beat
  Tempo tempo;                  // bpm and ratio; the span is the player's
  std::optional<TempoParam> tempo_param;
  std::optional<float> length;
  std::optional<std::uint32_t> seed;
  Signature signature;
  std::map<std::string, float> params;

  static datafile::Result<Song> parse(const datafile::Lines& lines);
  static datafile::Result<Song> parse_nested(const datafile::Instance& entry);
  void rename_references(const datafile::RenameMap& map);
  void serialize(std::string& out) const;

  bool operator==(const Song&) const = default;
};

}  // namespace song

namespace track::multisong {
using song::Marker;
// Appends " <skip>", " tempo ...", " via ... sound ...", " if ..." as present.
void append_jump_clauses(std::string& out, const song::Jump& jump);
}  // namespace track::multisong

namespace track::format {

struct SongDirective {
  struct TempoParamSet {
    song::TempoParam param;
  };
  struct Length {
    float beats;
  };
  struct Seed {
    std::uint32_t seed;
  };
  struct Param {
    std::string name;
    float value;
  };
  struct Import {};
  std::variant<song::Tempo, TempoParamSet, Length, song::Signature, song::Jump, song::JumpAt, song::Marker, Param,
               Import, Seed>
      value;
};

Result<SongDirective> parse_song_directive(std::string_view name, std::string_view rest, std::size_t line);
Result<song::Jump> parse_jump_clauses(Tokens& tokens, std::size_t line, std::string_view label, std::string target);

}  // namespace track::format
