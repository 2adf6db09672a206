/*
 * Turns one line of track text into a motif, subtrack or note value, and applies later lines
 * (placement overrides and note curves) to values that already exist. The parsers share one token
 * cursor passed by reference, so each helper uses up the words it reads and its caller carries on
 * from there. Required fields are read by position, then a loop takes options until the words run
 * out. Problems come back as errors tied to the line number, and the first one ends the parse.
 */
#include "songs/track/format/clips.h"

#include <limits>
#include <string>

#include "songs/song/sample.h"
#include "songs/track/format/curves.h"
#include "songs/track/format/sound_text.h"

namespace track::format::clips {
namespace {

// Keeps two failures apart: running out of words returns the `missing` message unchanged, while a
// word that isn't a number is reported by parse_float under `label`.
Result<float> required_float(Tokens& tokens, std::size_t line, std::string_view missing, std::string_view label) {
  const auto token = tokens.next();
  if (!token) return err(line, std::string(missing));
  return parse_float(*token, line, label);
}

// The options a motif or subtrack placement shares; false when the token is none of them.
template <class Instance>
Result<bool> placement_option(Instance& instance, std::string_view token, Tokens& tokens, std::size_t line) {
  // The caller has already taken the keyword, so only its value is read here. An option given
  // twice keeps the last value.
  if (token == "snap") {
    const auto name = tokens.next();
    if (!name) return err(line, "snap needs a scale name");
    instance.snap = std::string(*name);
  } else if (token == "tuning") {
    const auto name = tokens.next();
    if (!name) return err(line, "tuning needs a name");
    instance.tuning = std::string(*name);
  } else if (token == "transpose") {
    Result<float> t = required_float(tokens, line, "transpose needs a value", "transpose");
    if (!t) return std::move(t).error();
    instance.transpose = *t;
  } else {
    // Nothing has been taken from `tokens` at this point, so the caller can still give the word
    // another meaning or reject it.
    return false;
  }
  return true;
}

// Name, start and sound are positional and mandatory; options may follow in any order. "motif riff
// 4 piano transpose 2" gives motif riff, start 4, sound piano and transpose 2. Because the name is
// read before options are looked for, a motif may even be called "snap".
Result<TrackLine> parse_motif_line(Tokens& tokens, std::size_t line) {
  song::MotifInstance m;
  const auto name = tokens.next();
  if (!name) return err(line, "motif needs a name");
  m.motif = std::string(*name);
  Result<float> start = required_float(tokens, line, "motif needs start", "start");
  if (!start) return std::move(start).error();
  m.start = *start;
  const auto sound = tokens.next();
  if (!sound) return err(line, "motif needs a sound");
  m.sound = std::string(*sound);
  while (const auto token = tokens.next()) {
    Result<bool> taken = placement_option(m, *token, tokens, line);
    if (!taken) return std::move(taken).error();
    if (!*taken) return err(line, "unexpected motif token " + quoted(*token));
  }
  return TrackLine(std::move(m));
}

// Unlike a motif, the sound is optional and accepted only straight after the start.
Result<TrackLine> parse_subtrack_line(Tokens& tokens, std::size_t line) {
  song::SubtrackInstance s;
  const auto name = tokens.next();
  if (!name) return err(line, "subtrack needs a name");
  s.layer = std::string(*name);
  Result<float> start = required_float(tokens, line, "subtrack needs start", "start");
  if (!start) return std::move(start).error();
  s.start = *start;
  bool first = true;
  while (const auto token = tokens.next()) {
    Result<bool> taken = placement_option(s, *token, tokens, line);
    if (!taken) return std::move(taken).error();
    // "subtrack lead 8 piano snap minor" works, but "subtrack lead 8 snap minor piano" fails,
    // since `first` is already false when "piano" arrives. Option keywords are tried first, so a
    // sound named like one of them can't be given here.
    if (!*taken) {
      if (!first) return err(line, "unexpected subtrack token " + quoted(*token));
      s.sound = std::string(*token);
    }
    first = false;
  }
  return TrackLine(std::move(s));
}

// `sound` is the line's first word, already taken by parse_track_line; the cursor stands at the
// start value.
Result<TrackLine> parse_note_line(std::string_view sound, Tokens& tokens, std::size_t line) {
  if (song::is_audio_filename(sound)) {
    return err(line, "audio clips were replaced by sampler sounds: define '<name>: sample \"" + std::string(sound) +
                         "\"' under '# Sounds' and place it as a note");
  }
  Result<float> start = required_float(tokens, line, "note needs start", "start");
  if (!start) return std::move(start).error();
  Result<float> pitch = required_float(tokens, line, "note needs pitch", "pitch");
  if (!pitch) return std::move(pitch).error();
  Result<float> duration = required_float(tokens, line, "note needs duration", "duration");
  if (!duration) return std::move(duration).error();
  Result<song::NoteOptions> options = parse_note_options(tokens, line);
  if (!options) return std::move(options).error();
  song::Note note = song::note::note_from_options(std::string(sound), *start, *pitch, *duration, std::move(*options));
  return TrackLine(std::move(note));
}

}  // namespace

Result<TrackLine> parse_track_line(std::string_view text, std::size_t line) {
  Tokens tokens(text);
  const auto first = tokens.next();
  if (!first) return err(line, "empty track line");
  // Both keywords win over sound names: a note line can't begin with a sound called "motif" or
  // "subtrack".
  if (*first == "motif") return parse_motif_line(tokens, line);
  if (*first == "subtrack") return parse_subtrack_line(tokens, line);
  return parse_note_line(*first, tokens, line);
}

// Reads to the end of the tokens, so nothing may follow the options on the line. They may come in
// any order.
Result<song::NoteOptions> parse_note_options(Tokens& tokens, std::size_t line) {
  song::NoteOptions o;
  while (const auto token = tokens.next()) {
    if (token->starts_with('"')) {
      Result<std::string> text = read_quoted(token->substr(1), tokens, line);
      if (!text) return std::move(text).error();
      // A single leading apostrophe is a marker, not text: "'la" is stored as "la" with
      // text_marked set, and "''la" keeps its second apostrophe.
      if (text->starts_with('\'')) {
        text->erase(0, 1);
        o.text_marked = true;
      }
      o.text = std::move(*text);
    } else if (*token == "glide") {
      Result<float> offset = required_float(tokens, line, "glide needs an offset", "glide");
      if (!offset) return std::move(offset).error();
      // The curve is optional; without one the ramp uses ease. The vol-ramp option does the same.
      const song::Curve curve = sounds::curve_token(tokens).value_or(song::Curve::ease());
      o.pitch_points = song::ramp_curve(*offset, curve);
    } else if (*token == "volume") {
      Result<float> v = required_float(tokens, line, "volume needs a value", "volume");
      if (!v) return std::move(v).error();
      o.volume = *v;
    } else if (*token == "vol-ramp") {
      Result<float> target = required_float(tokens, line, "vol-ramp needs a target factor", "vol-ramp");
      if (!target) return std::move(target).error();
      const song::Curve curve = sounds::curve_token(tokens).value_or(song::Curve::ease());
      o.volume_points = song::volume_ramp(*target, curve);
    } else if (*token == "clip") {
      Result<float> start = required_float(tokens, line, "clip needs a start in seconds", "clip");
      if (!start) return std::move(start).error();
      song::note::Clip clip{*start, std::nullopt};
      // The end is optional, so the next word is only peeked at and taken if it reads as a number.
      // In "clip 1.5 volume 0.8" the word "volume" stays for the main loop and the clip has no
      // end; "clip 1.5 3" ends at 3.
      if (const auto next = tokens.peek()) {
        if (const auto end = read_float(*next)) {
          tokens.next();
          clip.end = *end;
        }
      }
      // Written as a negated "greater than" so that an end equal to the start is refused, and a
      // NaN end would be too.
      if (clip.start < 0.0f || (clip.end && !(*clip.end > clip.start))) {
        return err(line, "clip needs a start of at least 0 and an end after it");
      }
      o.clip = clip;
    } else if (*token == "arpeggio") {
      const auto first = tokens.next();
      if (!first) return err(line, "arpeggio needs an offset");
      Result<song::SoundArpeggio> a = parse_arpeggio(*first, tokens, line);
      if (!a) return std::move(a).error();
      o.arpeggio = std::move(*a);
    } else if (*token == "repeat") {
      const auto count = tokens.next();
      if (!count) return err(line, "repeat needs a count");
      const auto n = read_unsigned(*count, std::numeric_limits<std::uint32_t>::max());
      if (!n) return err(line, "invalid repeat count " + quoted(*count));
      // One count drives both the pitch and the volume repeat. The 32-bit limit given to
      // read_unsigned is what keeps this cast from losing bits.
      o.pitch_repeat = o.volume_repeat = static_cast<std::uint32_t>(*n);
    } else {
      return err(line, "unexpected note token " + quoted(*token));
    }
  }
  return o;
}

// Checks only that the text is an unsigned number that fits; whether such a note exists is not
// tested here. `what` names the value in the error.
Result<std::size_t> parse_index(std::string_view text, std::size_t line, std::string_view what) {
  const auto v = read_unsigned(text, std::numeric_limits<std::size_t>::max());
  if (!v) return err(line, "invalid index for " + std::string(what) + ": " + quoted(text));
  return static_cast<std::size_t>(*v);
}

namespace {

// Builds the override locally and appends it at the very end, so a line that fails leaves
// `overrides` as it was. Entries aren't merged: two lines for the same index add two entries.
Result<void> read_note_override(std::vector<song::NoteOverride>& overrides, Tokens& tokens, std::size_t line) {
  const auto index_token = tokens.next();
  if (!index_token) return err(line, "note override needs an index");
  Result<std::size_t> index = parse_index(*index_token, line, "note index");
  if (!index) return std::move(index).error();
  song::NoteOverride o;
  o.index = *index;
  while (const auto field = tokens.next()) {
    // The one field without a value, so it must be handled before the value is read below.
    if (*field == "skip") {
      o.skip = true;
      continue;
    }
    // Takes every remaining word as point data, so it has to be the last field on the line. The
    // words are rejoined with single spaces because parse_wave_points wants one string.
    if (*field == "pitch-curve") {
      std::string joined;
      while (const auto t = tokens.next()) {
        if (!joined.empty()) joined += ' ';
        joined.append(*t);
      }
      Result<std::vector<song::WavePoint>> points = parse_wave_points(joined, line);
      if (!points) return std::move(points).error();
      o.pitch_curve = std::move(*points);
      break;
    }
    const auto value = tokens.next();
    if (!value) return err(line, "override " + quoted(*field) + " needs a value");
    if (*field == "text") {
      if (!value->starts_with('"')) return err(line, "override text must be quoted");
      Result<std::string> text = read_quoted(value->substr(1), tokens, line);
      if (!text) return std::move(text).error();
      // Strips all leading apostrophes, where parse_note_options removes one and records it. With
      // nothing but apostrophes the search returns npos and the whole text is erased, leaving an
      // empty string.
      const std::size_t marks = text->find_first_not_of('\'');
      text->erase(0, marks == std::string::npos ? text->size() : marks);
      o.text = std::move(*text);
      continue;
    }
    // The number is parsed before the field name is checked, so an unknown field with a
    // non-numeric value is reported as a bad number.
    Result<float> number = parse_float(*value, line, *field);
    if (!number) return std::move(number).error();
    if (*field == "pitch") {
      o.pitch = *number;
    } else if (*field == "start") {
      o.start = *number;
    } else if (*field == "duration") {
      o.duration = *number;
    } else if (*field == "glide") {
      o.glide = *number;
    } else if (*field == "volume") {
      o.volume = *number;
    } else {
      return err(line, "unknown override field " + quoted(*field));
    }
  }
  overrides.push_back(std::move(o));
  return {};
}

}  // namespace

// The two kinds accumulate differently: each "note" line adds an entry, while a "trim" line
// replaces the previous trim.
Result<void> apply_placement_override(std::vector<song::NoteOverride>& overrides, std::optional<song::note::Trim>& trim,
                                      std::string_view text, std::size_t line) {
  Tokens tokens(text);
  const auto first = tokens.next();
  if (!first) return err(line, "empty placement override");
  if (*first == "trim") {
    const auto from_token = tokens.next();
    const auto count_token = tokens.next();
    if (!from_token || !count_token) return err(line, "trim needs <from> <count>");
    Result<std::size_t> from = parse_index(*from_token, line, "trim from");
    if (!from) return std::move(from).error();
    Result<std::size_t> count = parse_index(*count_token, line, "trim count");
    if (!count) return std::move(count).error();
    if (tokens.next()) return err(line, "trim takes only <from> <count>");
    // Assigned only after both numbers parse and no extra word follows, so a bad line keeps the
    // earlier trim.
    trim = song::note::Trim{*from, *count};
    return {};
  }
  if (*first == "note") return read_note_override(overrides, tokens, line);
  return err(line, "placement override must be 'note' or 'trim', got " + quoted(*first));
}

Result<void> apply_motif_override(song::MotifInstance& instance, std::string_view text, std::size_t line) {
  return apply_placement_override(instance.overrides, instance.trim, text, line);
}

Result<void> apply_subtrack_override(song::SubtrackInstance& instance, std::string_view text, std::size_t line) {
  return apply_placement_override(instance.overrides, instance.trim, text, line);
}

}  // namespace track::format::clips

namespace track::format {

// Looks at the first word only; the points are left for apply_note_curve to check. Blank text
// gives false.
bool is_note_curve_line(std::string_view text) {
  Tokens tokens(text);
  const auto first = tokens.next();
  return first && (*first == "pitch" || *first == "volume");
}

// `note` changes only once the points have parsed and the keyword is known, so an error leaves it
// untouched.
Result<void> apply_note_curve(song::Note& note, std::string_view text, std::size_t line) {
  const std::string_view trimmed = trim(text);
  const Split parts = split_first_word(trimmed);
  // A head as long as the whole text means no points follow, which also covers empty text.
  // Trimming first matters: otherwise the trailing space in "volume " would make the lengths
  // differ.
  if (parts.head.size() == trimmed.size()) return err(line, "note curve needs points");
  Result<std::vector<song::WavePoint>> points = parse_wave_points(parts.rest, line);
  if (!points) return std::move(points).error();
  if (parts.head == "volume") {
    note.volume_curve = std::move(*points);
  } else if (parts.head == "pitch") {
    note.set_pitch_curve(*points);
  } else {
    return err(line, "unknown note curve " + quoted(parts.head));
  }
  return {};
}

}  // namespace track::format
