/*
 * Turns the body lines of a song entry into a Song, and writes jump clauses back as text.
 * Song::parse stores layers itself and hands other '@' lines to parse_song_directive, whose
 * variant result it then files into the matching field. The directive helpers share one Tokens
 * cursor, so they must take words in the order the syntax gives them. Their errors carry the line
 * within the entry, and at_line converts them to the datafile kind. Markers are sorted once, after
 * the last line is read.
 */
#include "songs/song/song.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "common/numeric.h"
#include "songs/track/format/entry.h"
#include "songs/track/multisong/rename.h"
#include "songs/track/serialize/numbers.h"

namespace song {

// The number test comes first, so "16" is beat 16 and "outro" is a marker. A marker with a numeric
// name could not be reached this way, which is why marker_directive refuses one.
SongPosition SongPosition::from(std::string_view text) {
  if (const auto b = track::format::read_float(text)) return beat(*b);
  return marker(std::string(text));
}

// A beat answers for itself without looking at the markers. A name takes the first match in the
// order given, and an unknown name yields nullopt.
std::optional<float> SongPosition::beat_in(std::span<const Marker> markers) const {
  if (const float* b = std::get_if<float>(&value)) return *b;
  const std::string& name = std::get<std::string>(value);
  for (const Marker& m : markers) {
    if (m.name == name) return m.beat;
  }
  return std::nullopt;
}

std::string SongPosition::display() const {
  if (const float* b = std::get_if<float>(&value)) return track::serialize::plain_float(*b);
  return std::get<std::string>(value);
}

bool SongPosition::operator==(const SongPosition& o) const {
  // Must come first: the std::get calls below throw if the two sides hold different alternatives.
  if (value.index() != o.value.index()) return false;
  if (const float* b = std::get_if<float>(&value)) {
    // Bit-exact, so a NaN beat equals itself.
    return common::total_order_key(*b) == common::total_order_key(std::get<float>(o.value));
  }
  return std::get<std::string>(value) == std::get<std::string>(o.value);
}

// The tested value stands on the left, so "plays > 2" holds for 3 but not for 2. If either side is
// NaN, only NotEqual holds.
bool JumpCondition::holds(float v) const {
  switch (comparison) {
    case Comparison::Less:
      return v < value;
    case Comparison::LessEqual:
      return v <= value;
    case Comparison::Greater:
      return v > value;
    case Comparison::GreaterEqual:
      return v >= value;
    case Comparison::Equal:
      return v == value;
    case Comparison::NotEqual:
      return v != value;
  }
  // Reached only if comparison holds a value outside the enumerators.
  return false;
}

namespace {

// An error of a song line at that line, which parse_nested makes the file's line.
datafile::ParseError at_line(track::format::ParseError e) {
  namespace format = track::format;
  // Errors of other kinds are converted whole. A line error is split into number and text, so that
  // the number travels separately.
  if (e.kind() != format::ParseError::Kind::Line) return format::section_error(std::move(e));
  const std::size_t line = e.line_number();
  return format::section_error_at(line, format::document_err(e.text()));
}

}  // namespace

// Stops at the first error and returns no partial song. Repeated tempo, length, seed and signature
// lines overwrite, while layers, jumps and markers accumulate.
datafile::Result<Song> Song::parse(const datafile::Lines& lines) {
  namespace format = track::format;
  Song song;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const std::size_t line = i + 1;
    const std::string_view text = format::trim(lines[i]);
    if (text.empty()) continue;
    const format::Split word = format::split_first_word(text);
    if (!word.head.starts_with('@')) {
      return at_line(format::err(line, "expected an '@' directive, got " + format::quoted(word.head)));
    }
    const std::string_view name = word.head.substr(1);
    // Handled here because parse_song_directive would reject it as unknown. The whole rest of the
    // line is the name: "drums  two" keeps both spaces, and a bare "@layer" adds an empty name.
    if (name == "layer") {
      song.layers.emplace_back(word.rest);
      continue;
    }
    format::Result<format::SongDirective> d = format::parse_song_directive(name, word.rest, line);
    if (!d) return at_line(std::move(d).error());
    auto& v = d->value;
    if (auto* t = std::get_if<Tempo>(&v)) {
      song.tempo = *t;
      // A plain tempo cancels an earlier tempo parameter. The other way round nothing is cleared:
      // "@tempo 90" followed by "@tempo param speed" keeps 90 bpm beside the parameter.
      song.tempo_param.reset();
    } else if (auto* tp = std::get_if<format::SongDirective::TempoParamSet>(&v)) {
      song.tempo_param = std::move(tp->param);
    } else if (auto* len = std::get_if<format::SongDirective::Length>(&v)) {
      song.length = len->beats;
    } else if (auto* seed = std::get_if<format::SongDirective::Seed>(&v)) {
      song.seed = seed->seed;
    } else if (auto* sig = std::get_if<Signature>(&v)) {
      song.signature = *sig;
    } else if (auto* p = std::get_if<format::SongDirective::Param>(&v)) {
      // A repeated parameter takes the later default.
      song.params.insert_or_assign(std::move(p->name), p->value);
    } else if (auto* j = std::get_if<Jump>(&v)) {
      song.jumps.push_back(std::move(*j));
    } else if (auto* ja = std::get_if<JumpAt>(&v)) {
      song.jump_ats.push_back(std::move(*ja));
    } else if (auto* m = std::get_if<Marker>(&v)) {
      // Names must be unique because beat_in stops at the first match, so a second marker of that
      // name could never be found.
      for (const Marker& present : song.markers) {
        if (present.name == m->name) {
          return at_line(
              format::err(line, "marker " + format::quoted(m->name) + " is defined twice in this song"));
        }
      }
      song.markers.push_back(std::move(*m));
    } else {
      // Import is the one alternative left for this branch. A new alternative in SongDirective
      // needs its own branch above, or it would be reported as an import.
      return at_line(
          format::err(line, "'@import' belongs in the document header, not inside a song"));
    }
  }
  // The stable sort keeps markers on the same beat in file order. The total order also covers NaN
  // beats, for which a plain < would break the ordering that sorting relies on.
  std::stable_sort(song.markers.begin(), song.markers.end(),
                   [](const Marker& a, const Marker& b) { return common::total_less(a.beat, b.beat); });
  return song;
}

datafile::Result<Song> Song::parse_nested(const datafile::Instance& entry) {
  return datafile::parse_entry_body<Song>(entry);
}

// Changes layers, jump targets and the motif and sound of transitions, in both jump lists.
// Markers, jump-at positions, parameters and condition sources keep their names.
void Song::rename_references(const datafile::RenameMap& map) {
  using track::multisong::rename;
  if (map.empty()) return;
  auto jump = [&](Jump& j) {
    rename(j.target, map);
    if (j.transition) {
      rename(j.transition->motif, map);
      rename(j.transition->sound, map);
    }
  };
  for (std::string& l : layers) rename(l, map);
  for (Jump& j : jumps) jump(j);
  for (JumpAt& j : jump_ats) jump(j.jump);
}

}  // namespace song

namespace track::format {
namespace {

using D = SongDirective;

// Reads either "param <name> [scale]" or "<bpm> [end bpm]". The word "param" is tested before any
// number is parsed.
Result<SongDirective> tempo_directive(Tokens& tokens, std::size_t line) {
  const auto first = tokens.next();
  if (!first) return err(line, "@tempo needs a value or 'param <name>'");
  if (*first == "param") {
    const auto name = tokens.next();
    if (!name) return err(line, "@tempo param needs a parameter name");
    song::TempoParam p{std::string(*name), 1.0f};
    if (const auto scale = tokens.next()) {
      Result<float> s = parse_float(*scale, line, "tempo scale");
      if (!s) return std::move(s).error();
      if (!std::isfinite(*s)) return err(line, "@tempo param needs a finite scale, got '" + std::string(*scale) + "'");
      p.scale = *s;
    }
    return SongDirective{D::TempoParamSet{std::move(p)}};
  }
  Result<float> bpm = parse_float(*first, line, "tempo");
  if (!bpm) return std::move(bpm).error();
  // parse_float lets NaN and infinity through, so they are refused here. NaN would also slip past
  // the upper bound below, since it compares false.
  if (!std::isfinite(*bpm)) {
    return err(line, "@tempo needs a finite number of beats per minute, got '" + std::string(*first) + "'");
  }
  // Past this a song's beats last less than a frame.
  constexpr float kMostBpm = 100000.0f;
  const auto too_fast = [&](std::string_view what, std::string_view text) {
    return err(line, "@tempo needs " + std::string(what) + " of at most 100000 beats per minute, got '" +
                         std::string(text) + "'");
  };
  // There is no lower bound for a lone tempo: "@tempo 0" stays at 0 bpm with a ratio of 1.
  if (*bpm > kMostBpm) return too_fast("a tempo", *first);
  song::Tempo tempo;
  tempo.bpm = *bpm;
  tempo.ratio = 1.0f;
  if (const auto second = tokens.next()) {
    // A start at or below 0 with an end is raised to 1 bpm and keeps the end.
    if (*bpm <= 0.0f) tempo.bpm = 1.0f;
    Result<float> end = parse_float(*second, line, "end tempo");
    if (!end) return std::move(end).error();
    if (!std::isfinite(*end)) return err(line, "@tempo needs a finite end tempo, got '" + std::string(*second) + "'");
    // An end below 1 bpm would stop the song's clock.
    if (!(*end >= 1.0f)) {
      return err(line, "@tempo needs an end tempo of at least 1 beat per minute, got '" + std::string(*second) + "'");
    }
    if (*end > kMostBpm) return too_fast("an end tempo", *second);
    // The end is stored relative to the start: "100 150" gives 1.5, and "0 150" gives 150 because
    // the start has been raised to 1. Without that step this would divide by zero.
    tempo.ratio = *end / tempo.bpm;
    // Two finite tempos can still overflow the division: a start of 1e-37 with an end of 150 goes
    // past the float range.
    if (!std::isfinite(tempo.ratio)) {
      return err(line, "@tempo start and end are too far apart: '" + std::string(*first) + "' to '" +
                           std::string(*second) + "'");
    }
  }
  return SongDirective{tempo};
}

Result<SongDirective> signature_directive(Tokens& tokens, std::size_t line) {
  const auto first = tokens.next();
  if (!first) return err(line, "@signature needs <beats_per_bar> [beat_unit]");
  Result<std::uint32_t> beats = parse_positive(*first, line, "beats_per_bar");
  if (!beats) return std::move(beats).error();
  // Without a second number the unit is 4, so "@signature 3" means 3 and 4.
  song::Signature sig{*beats, 4};
  if (const auto second = tokens.next()) {
    Result<std::uint32_t> unit = parse_positive(*second, line, "beat_unit");
    if (!unit) return std::move(unit).error();
    sig.beat_unit = *unit;
  }
  if (tokens.next()) return err(line, "@signature takes only <beats_per_bar> [beat_unit]");
  return SongDirective{sig};
}

Result<SongDirective> marker_directive(Tokens& tokens, std::size_t line) {
  const auto beat_token = tokens.next();
  if (!beat_token) return err(line, "@marker needs a beat");
  Result<float> beat = parse_float(*beat_token, line, "marker beat");
  if (!beat) return std::move(beat).error();
  const auto name = tokens.next();
  if (!name) return err(line, "@marker needs a name");
  // Uses the same number test as SongPosition::from, so the names accepted here are the ones a
  // position can refer to.
  if (read_float(*name)) {
    return err(line, "marker name " + quoted(*name) + " is a number, which a jump target could not tell apart from a beat");
  }
  return SongDirective{song::Marker{std::string(*name), *beat}};
}

Result<SongDirective> param_directive(Tokens& tokens, std::size_t line) {
  const auto name = tokens.next();
  if (!name) return err(line, "@param needs a name");
  // A parameter without a default starts at 0.
  float value = 0.0f;
  if (const auto v = tokens.next()) {
    Result<float> d = parse_float(*v, line, "param default");
    if (!d) return std::move(d).error();
    value = *d;
  }
  if (tokens.next()) return err(line, "@param takes only <name> [default]");
  return SongDirective{D::Param{std::string(*name), value}};
}

// Expects a source, a comparison and a value, then the end of the line. "plays" and "random" are
// reserved words; any other source is taken as a parameter name and is not checked against the
// song's parameters.
Result<song::JumpCondition> parse_condition(Tokens& tokens, std::size_t line) {
  song::JumpCondition c;
  const auto source = tokens.next();
  if (!source) return err(line, "condition needs a source");
  if (*source == "plays") {
    c.source = song::ConditionSource::Plays;
  } else if (*source == "random") {
    c.source = song::ConditionSource::Random;
  } else {
    c.source = song::ConditionSource::Param;
    c.param = std::string(*source);
  }
  const auto op = tokens.next();
  if (!op) return err(line, "condition needs a comparison");
  using song::Comparison;
  if (*op == "<") {
    c.comparison = Comparison::Less;
  } else if (*op == "<=") {
    c.comparison = Comparison::LessEqual;
  } else if (*op == ">") {
    c.comparison = Comparison::Greater;
  } else if (*op == ">=") {
    c.comparison = Comparison::GreaterEqual;
  } else if (*op == "==") {
    c.comparison = Comparison::Equal;
  } else if (*op == "!=") {
    c.comparison = Comparison::NotEqual;
  } else {
    return err(line, "unknown comparison " + quoted(*op));
  }
  const auto value = tokens.next();
  if (!value) return err(line, "condition needs a value");
  // Play counts must be whole, so "plays > 2.5" is an error. The count is stored as a float, which
  // is exact up to 16777216 and may round beyond that.
  if (c.source == song::ConditionSource::Plays) {
    const auto n = read_unsigned(*value, std::numeric_limits<std::uint32_t>::max());
    if (!n) return err(line, "plays condition needs a whole number, got " + quoted(*value));
    c.value = static_cast<float>(*n);
  } else {
    Result<float> v = parse_float(*value, line, "condition value");
    if (!v) return std::move(v).error();
    c.value = *v;
  }
  // Makes the condition the last clause of a jump, since nothing may follow it.
  if (tokens.next()) return err(line, "extra tokens after condition");
  return c;
}

}  // namespace

// Reads the optional clauses in a fixed order: skip, tempo, via, if. Each step peeks and consumes
// only when the word belongs to it, so an absent clause leaves the word for the next step. The
// label, "jump" or "jump-at", goes into error messages.
Result<song::Jump> parse_jump_clauses(Tokens& tokens, std::size_t line, std::string_view label, std::string target) {
  song::Jump jump;
  jump.target = std::move(target);
  const std::string l(label);
  auto next_word = tokens.peek();
  // Any first word that is not a clause keyword must be the skip, so "@jump x soon" fails as an
  // invalid skip number.
  if (next_word && *next_word != "tempo" && *next_word != "via" && *next_word != "if") {
    tokens.next();
    Result<float> skip = parse_float(*next_word, line, l + " skip");
    if (!skip) return std::move(skip).error();
    jump.skip = *skip;
    // Each clause peeks again once it is done; otherwise the next test would look at a word
    // already consumed.
    next_word = tokens.peek();
  }
  if (next_word && *next_word == "tempo") {
    tokens.next();
    const auto value = tokens.next();
    if (!value) return err(line, l + " 'tempo' needs a value");
    std::string_view v = *value;
    // A leading × or * marks a factor: "×1.5" and "*1.5" both carry the tempo times 1.5, while a
    // bare "90" fixes it at 90 bpm. The × takes more than one byte in UTF-8, so its prefix is
    // removed by its own length.
    if (v.starts_with("\u00d7") || v.starts_with('*')) {
      v.remove_prefix(v.starts_with('*') ? 1 : std::string_view("\u00d7").size());
      Result<float> factor = parse_float(v, line, "jump tempo carry factor");
      if (!factor) return std::move(factor).error();
      if (!std::isfinite(*factor)) return err(line, l + " 'tempo' needs a finite factor, got " + quoted(*value));
      jump.tempo = {song::JumpTempo::Kind::Carry, *factor};
    } else {
      Result<float> bpm = parse_float(v, line, "jump tempo");
      if (!bpm) return std::move(bpm).error();
      if (!std::isfinite(*bpm)) {
        return err(line, l + " 'tempo' needs a finite number of beats per minute, got " + quoted(*value));
      }
      jump.tempo = {song::JumpTempo::Kind::Fixed, *bpm};
    }
    next_word = tokens.peek();
  }
  if (next_word && *next_word == "via") {
    tokens.next();
    const auto motif = tokens.next();
    if (!motif) return err(line, l + " 'via' needs a motif name");
    const auto word = tokens.next();
    if (!word) return err(line, l + " 'via' needs 'sound <name>'");
    if (*word != "sound") return err(line, "expected 'sound', got " + quoted(*word));
    const auto sound = tokens.next();
    if (!sound) return err(line, l + " 'via sound' needs a sound name");
    // Set only when both names were read, so a transition never lacks its sound.
    jump.transition = song::JumpTransition{std::string(*motif), std::string(*sound)};
    next_word = tokens.peek();
  }
  // Only a condition may remain. In "@jump bridge 4 8" the 4 is the skip, and the 8 is reported
  // here. An earlier clause written too late, such as a tempo after via, fails here too.
  if (next_word) {
    if (*next_word != "if") return err(line, "expected 'if', got " + quoted(*next_word));
    tokens.next();
    Result<song::JumpCondition> c = parse_condition(tokens, line);
    if (!c) return std::move(c).error();
    jump.condition = std::move(*c);
  }
  return jump;
}

// Takes the name without its '@'. The length and seed directives read the whole rest of the line
// as one value, while the others go through the word cursor.
Result<SongDirective> parse_song_directive(std::string_view name, std::string_view rest, std::size_t line) {
  Tokens tokens(rest);
  if (name == "tempo") return tempo_directive(tokens, line);
  if (name == "length") {
    Result<float> beats = parse_float(rest, line, "length");
    if (!beats) return std::move(beats).error();
    return SongDirective{D::Length{*beats}};
  }
  if (name == "seed") {
    const auto n = read_unsigned(rest, std::numeric_limits<std::uint32_t>::max());
    if (!n) return err(line, "invalid seed " + quoted(rest));
    return SongDirective{D::Seed{static_cast<std::uint32_t>(*n)}};
  }
  if (name == "signature") return signature_directive(tokens, line);
  if (name == "param") return param_directive(tokens, line);
  if (name == "marker") return marker_directive(tokens, line);
  if (name == "jump") {
    const auto target = tokens.next();
    if (!target) return err(line, "@jump needs a target");
    Result<song::Jump> j = parse_jump_clauses(tokens, line, "jump", std::string(*target));
    if (!j) return std::move(j).error();
    return SongDirective{std::move(*j)};
  }
  // The position comes before the target: "@jump-at chorus bridge" waits for chorus and then goes
  // to bridge.
  if (name == "jump-at") {
    const auto position = tokens.next();
    if (!position) return err(line, "@jump-at needs a beat or marker name");
    const auto target = tokens.next();
    if (!target) return err(line, "@jump-at needs a target");
    Result<song::Jump> j = parse_jump_clauses(tokens, line, "jump-at", std::string(*target));
    if (!j) return std::move(j).error();
    return SongDirective{song::JumpAt{song::SongPosition::from(*position), std::move(*j)}};
  }
  // Recognised without reading its text, so that Song::parse can say where an import belongs
  // instead of calling it unknown.
  if (name == "import") return SongDirective{D::Import{}};
  return err(line, "unknown global directive " + quoted(name));
}

}  // namespace track::format

namespace track::multisong {

// Writes the clauses in the order parse_jump_clauses demands, each with its own leading space. The
// target is left to the caller, and a jump with nothing set appends nothing.
void append_jump_clauses(std::string& out, const song::Jump& jump) {
  using serialize::plain_float;
  // A zero skip is omitted, since parsing a jump without one gives 0 again.
  if (jump.skip != 0.0f) {
    out += ' ';
    out += plain_float(jump.skip);
  }
  if (jump.tempo.kind == song::JumpTempo::Kind::Carry) {
    // A factor is written with ×, even if it was read with *.
    out += " tempo \u00d7" + plain_float(jump.tempo.value);
  } else if (jump.tempo.kind == song::JumpTempo::Kind::Fixed) {
    out += " tempo " + plain_float(jump.tempo.value);
  }
  if (jump.transition) out += " via " + jump.transition->motif + " sound " + jump.transition->sound;
  if (const auto& c = jump.condition) {
    out += " if ";
    switch (c->source) {
      case song::ConditionSource::Plays:
        out += "plays";
        break;
      case song::ConditionSource::Random:
        out += "random";
        break;
      case song::ConditionSource::Param:
        out += c->param;
        break;
    }
    // Indexed by the enumerator's number, so it must follow the order of Comparison: GreaterEqual
    // is 3 and gives " >= ". Reordering the enum would silently write the wrong operator.
    static constexpr const char* kOps[] = {" < ", " <= ", " > ", " >= ", " == ", " != "};
    out += kOps[static_cast<int>(c->comparison)];
    if (c->source == song::ConditionSource::Plays) {
      // The parser accepts only whole play counts, so 2.0f is written as "2". The largest 32-bit
      // count rounds up to 4294967296 as a float, one past the type's range, which is why the cast
      // saturates.
      out += std::to_string(common::saturating_cast<std::uint32_t>(c->value));
    } else {
      out += plain_float(c->value);
    }
  }
}

}  // namespace track::multisong
