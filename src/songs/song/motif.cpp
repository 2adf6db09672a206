/*
 * Turns the body lines of a motif into notes, and builds the changed copy of a note that an
 * override asks for. An unindented line becomes a note through parse_motif_note, while an indented
 * curve line shapes the last note read, so the order of lines matters. The first error ends the
 * parse and is reported with a line number counted from 1 within the body.
 */
#include "songs/song/motif.h"

#include "songs/track/format/clips.h"
#include "songs/track/format/entry.h"
#include "songs/track/format/values.h"

namespace song {
namespace {

using track::multisong::motif::MotifBodyError;

// Boxing the typed error keeps its kind reachable through the ParseError, so a caller can tell the
// two cases apart without comparing text.
datafile::ParseError body_error(std::size_t line, MotifBodyError::Kind kind) {
  return datafile::ParseError::section_at(line, datafile::box_error(MotifBodyError(kind)));
}

}  // namespace

datafile::Result<Motif> Motif::parse(const datafile::Lines& lines) {
  namespace format = track::format;
  Motif motif;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    // Counted before blank lines are skipped, so a blank line still moves the numbers of the lines
    // after it.
    const std::size_t line = i + 1;
    const auto [indented, text] = format::body_line(lines[i]);
    if (text.empty()) continue;
    if (!indented) {
      format::Result<Note> note = format::clips::parse_motif_note(text, line);
      if (!note) return format::section_error_at(line, std::move(note).error());
      motif.notes.push_back(std::move(*note));
    } else if (format::is_note_curve_line(text)) {
      // This check must come before back(), which is undefined on an empty vector.
      if (motif.notes.empty()) return body_error(line, MotifBodyError::Kind::CurveWithoutNote);
      format::Result<void> r = format::apply_note_curve(motif.notes.back(), text, line);
      if (!r) return format::section_error_at(line, std::move(r).error());
    } else {
      return body_error(line, MotifBodyError::Kind::NonCurveIndent);
    }
  }
  return motif;
}

datafile::Result<Motif> Motif::parse_nested(const datafile::Instance& entry) {
  return datafile::parse_entry_body<Motif>(entry);
}

// The pitch path has one source, tried in this order: pitch_curve, then glide, then the note's own
// curve stretched to the new duration. The index and skip fields are not read here.
Note apply_override(const Note& note, const NoteOverride* o) {
  if (!o) return note;
  Note out = note;
  const float d = o->duration ? *o->duration : note.duration();
  if (o->pitch_curve) {
    const note::Trajectory t = note::trajectory_from_curve(*o->pitch_curve, d);
    out.segments = t.segments;
    out.last_segment = t.last_segment;
  } else if (o->glide) {
    const note::Trajectory t = note::trajectory_from_curve(ramp_curve(*o->glide, Curve::ease()), d);
    out.segments = t.segments;
    out.last_segment = t.last_segment;
  } else if (o->duration) {
    // Curve points store x as a share of the duration, so a rise of 12 over 1 becomes the same
    // rise over 2 when the duration is set to 2.
    const note::Trajectory t = note::trajectory_from_curve(note.pitch_curve(), d);
    out.segments = t.segments;
    out.last_segment = t.last_segment;
  }
  if (o->pitch) out.pitch = *o->pitch;
  if (o->start) out.start = *o->start;
  if (o->volume) out.volume = *o->volume;
  if (o->text) out.text = *o->text;
  return out;
}

}  // namespace song

namespace track::multisong::motif {

std::string MotifBodyError::message() const {
  return kind_ == Kind::NonCurveIndent ? "indented motif line must be a 'pitch'/'volume' curve"
                                       : "indented curve without a preceding motif note";
}

std::string MotifBodyError::debug() const { return kind_ == Kind::NonCurveIndent ? "NonCurveIndent" : "CurveWithoutNote"; }

}  // namespace track::multisong::motif

namespace track::format::clips {

Result<song::Note> parse_motif_note(std::string_view text, std::size_t line) {
  Tokens tokens(text);
  float v[3];
  static constexpr const char* kMissing[] = {"motif note needs start", "motif note needs pitch",
                                             "motif note needs duration"};
  static constexpr const char* kLabel[] = {"start", "pitch", "duration"};
  // For "0 7 1.5 glide 2" this fills v with 0, 7 and 1.5 and leaves the tokens at "glide", where
  // the option parser goes on.
  for (int k = 0; k < 3; ++k) {
    const auto token = tokens.next();
    if (!token) return err(line, kMissing[k]);
    Result<float> f = parse_float(*token, line, kLabel[k]);
    if (!f) return std::move(f).error();
    v[k] = *f;
  }
  Result<song::NoteOptions> options = parse_note_options(tokens, line);
  if (!options) return std::move(options).error();
  return song::note::note_from_options(std::string(), v[0], v[1], v[2], std::move(*options));
}

}  // namespace track::format::clips
