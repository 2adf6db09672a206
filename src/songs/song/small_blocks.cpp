/*
 * Parses four small kinds of entry: snapshots, subtitles, reverb presets and waves. They share one
 * pattern: each_entry_line hands a line to a lambda, which fills a local result or returns an
 * error, and on an error the partly filled result is dropped. Subtitles are also sorted by beat
 * once they are read, while wave points depend on the point before them and so keep their file
 * order.
 */
#include "songs/song/small_blocks.h"

#include <algorithm>
#include <cmath>
#include <optional>

#include "common/numeric.h"
#include "dataformat/section.h"
#include "songs/track/format/curves.h"
#include "songs/track/format/entry.h"
#include "songs/track/format/values.h"

namespace song {
namespace {

namespace format = track::format;
using format::each_entry_line;
using LineResult = format::Result<void>;

}  // namespace

datafile::Result<Snapshot> Snapshot::parse(const datafile::Lines& lines) {
  Snapshot s;
  datafile::Result<void> r = each_entry_line(lines, [&](std::string_view text, std::size_t line) -> LineResult {
    const format::Split w = format::split_first_word(text);
    // When the first word is as long as the whole text there is no value, and the message shows
    // the expected form instead of complaining about an empty number.
    if (w.head.size() == text.size()) return format::err(line, "snapshot entry needs '<param> <value>'");
    const auto v = format::read_float(w.rest);
    if (!v) return format::err(line, "invalid snapshot value " + format::quoted(w.rest));
    // A parameter that appears twice keeps its last value.
    s.values.insert_or_assign(std::string(w.head), *v);
    return {};
  });
  if (!r) return std::move(r).error();
  return s;
}

datafile::Result<Snapshot> Snapshot::parse_nested(const datafile::Instance& entry) {
  return datafile::parse_entry_body<Snapshot>(entry);
}

datafile::Result<SubtitleTrack> SubtitleTrack::parse(const datafile::Lines& lines) {
  SubtitleTrack t;
  datafile::Result<void> r = each_entry_line(lines, [&](std::string_view text, std::size_t line) -> LineResult {
    format::Result<Subtitle> s = format::parse_subtitle_line(text, line);
    if (!s) return std::move(s).error();
    t.subtitles.push_back(std::move(*s));
    return {};
  });
  if (!r) return std::move(r).error();
  // The stable sort keeps subtitles on the same beat in file order. The comparison must order any
  // two floats consistently, which a plain < does not do once a NaN is among them.
  std::stable_sort(t.subtitles.begin(), t.subtitles.end(),
                   [](const Subtitle& a, const Subtitle& b) { return common::total_less(a.beat, b.beat); });
  return t;
}

datafile::Result<SubtitleTrack> SubtitleTrack::parse_nested(const datafile::Instance& entry) {
  return datafile::parse_entry_body<SubtitleTrack>(entry);
}

datafile::Result<ReverbPreset> ReverbPreset::parse(const datafile::Lines& lines) {
  ReverbPreset p;
  datafile::Result<void> r = each_entry_line(lines, [&](std::string_view text, std::size_t line) -> LineResult {
    const format::Split w = format::split_first_word(text);
    // A key without a value becomes an empty string here, so it fails as an invalid value below.
    // As the value is read before the key is looked at, an unknown key with a bad number reports
    // the number.
    const std::string_view rest = w.head.size() == text.size() ? std::string_view() : w.rest;
    const auto v = format::read_float(rest);
    if (!v) return format::err(line, "invalid reverb value " + format::quoted(rest));
    // Pulls a value into 0 to 1, so 1.5 becomes 1 and -0.2 becomes 0, while NaN is passed through
    // unchanged.
    const auto unit = [](float x) { return std::isnan(x) ? x : std::clamp(x, 0.0f, 1.0f); };
    if (w.head == "room_size") {
      p.room_size = unit(*v);
    } else if (w.head == "decay") {
      p.decay = unit(*v);
    } else if (w.head == "mix") {
      p.mix = unit(*v);
    } else if (w.head == "predelay") {
      // There is no upper limit here. Unlike the fields above, NaN ends up as 0, because std::fmax
      // returns its other argument when one is NaN.
      p.predelay = std::fmax(*v, 0.0f);
    } else {
      return format::err(line, "unknown reverb key " + format::quoted(w.head));
    }
    return {};
  });
  if (!r) return std::move(r).error();
  return p;
}

datafile::Result<ReverbPreset> ReverbPreset::parse_nested(const datafile::Instance& entry) {
  return datafile::parse_entry_body<ReverbPreset>(entry);
}

datafile::Result<Wave> Wave::parse(const datafile::Lines& lines) {
  Wave w;
  datafile::Result<void> r = each_entry_line(lines, [&](std::string_view text, std::size_t line) -> LineResult {
    // Stays empty for the first point; later lines get the point just before them, so swapping two
    // lines can change how they are read.
    std::optional<WavePoint> previous;
    if (!w.points.empty()) previous = w.points.back();
    format::Result<WavePoint> p = format::clips::parse_wave_point(previous, text, line);
    if (!p) return std::move(p).error();
    w.points.push_back(*p);
    return {};
  });
  if (!r) return std::move(r).error();
  return w;
}

datafile::Result<Wave> Wave::parse_nested(const datafile::Instance& entry) {
  return datafile::parse_entry_body<Wave>(entry);
}

}  // namespace song

namespace track::format {

// "4 hello there" gives beat 4 with the text "hello there", and a lone "4" gives beat 4 with an
// empty text.
Result<song::Subtitle> parse_subtitle_line(std::string_view text, std::size_t line) {
  const Split w = split_first_word(trim(text));
  Result<float> beat = parse_float(w.head, line, "subtitle beat");
  if (!beat) return std::move(beat).error();
  // The length is compared with the trimmed text, since the first word was taken from that; with
  // the raw text, a trailing space after a lone beat would look like a subtitle.
  return song::Subtitle{w.head.size() == trim(text).size() ? std::string() : std::string(w.rest), *beat};
}

}  // namespace track::format
