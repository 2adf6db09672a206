/*
 * Holds the plain value types for four kinds of small song document entry. In each type, parse
 * reads body lines that stand alone, parse_nested reads the body of an entry found in a document,
 * and serialize writes the value into the caller's string. Failures come back in the datafile
 * Result. Comparison is member by member, so two entries are equal when their parsed content is,
 * whatever their source lines looked like.
 */
#pragma once
// The small entry types of a song document: snapshots of parameter values, subtitle
// tracks, reverb presets and drawn waves.

#include <cstddef>
#include <map>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "dataformat/blocks.h"
#include "dataformat/error.h"
#include "songs/song/values.h"
#include "songs/track/format/error.h"

namespace song {

struct Snapshot {
  static constexpr std::string_view section_name = "Snapshots";

  // One value per name: when a name is repeated, the later line wins, so 0.5 then 0.7 leaves 0.7.
  std::map<std::string, float> values;

  static datafile::Result<Snapshot> parse(const datafile::Lines& lines);
  static datafile::Result<Snapshot> parse_nested(const datafile::Instance& entry);
  void serialize(std::string& out) const;
  bool operator==(const Snapshot&) const = default;
};

struct Subtitle {
  std::string text;
  float beat = 0;
  // Compares beats as floats, so a subtitle whose beat is NaN is not equal to itself.
  bool operator==(const Subtitle&) const = default;
};

struct SubtitleTrack {
  static constexpr std::string_view section_name = "Subtitles";

  std::vector<Subtitle> subtitles;  // sorted by beat

  static datafile::Result<SubtitleTrack> parse(const datafile::Lines& lines);
  static datafile::Result<SubtitleTrack> parse_nested(const datafile::Instance& entry);
  void serialize(std::string& out) const;
  bool operator==(const SubtitleTrack&) const = default;
};

struct ReverbPreset {
  static constexpr std::string_view section_name = "Reverb";

  // These values stand for keys that the entry leaves out.
  float room_size = 0.5f;
  float decay = 0.7f;
  float mix = 0.4f;
  float predelay = 0.01f;

  static datafile::Result<ReverbPreset> parse(const datafile::Lines& lines);
  static datafile::Result<ReverbPreset> parse_nested(const datafile::Instance& entry);
  void serialize(std::string& out) const;
  bool operator==(const ReverbPreset&) const = default;
};

struct Wave {
  static constexpr std::string_view section_name = "Waves";

  std::vector<WavePoint> points;

  static datafile::Result<Wave> parse(const datafile::Lines& lines);
  static datafile::Result<Wave> parse_nested(const datafile::Instance& entry);
  void serialize(std::string& out) const;
  bool operator==(const Wave&) const = default;
};

}  // namespace song

namespace track::format {
// Takes the line number from the caller for use in error messages, and returns the track format's
// Result, not the datafile one.
Result<song::Subtitle> parse_subtitle_line(std::string_view text, std::size_t line);
}  // namespace track::format
