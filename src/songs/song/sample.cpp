/*
 * Reads a sample entry made of '@' lines into a Sample, and answers small questions about pitch
 * zones and audio file names. Sample::parse splits a line into a name and its rest,
 * apply_sample_directive writes the matching field, and the file is checked once the lines are
 * done. Errors inside the entry count lines from 1, and parse_nested moves them to their place in
 * the surrounding file.
 */
#include "songs/song/sample.h"

#include <cmath>

#include "songs/track/format/entry.h"
#include "songs/track/format/values.h"

namespace song::sample {

// Both bounds must still be infinite; a zone that is open on one side alone does not count.
bool SampleZone::covers_all() const {
  return low == -std::numeric_limits<float>::infinity() && high == std::numeric_limits<float>::infinity();
}

datafile::Result<Sample> Sample::parse(const datafile::Lines& lines) {
  using namespace track::format;
  Sample sample;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const std::size_t line = i + 1;
    // Trimming first means an indented directive is read like an unindented one.
    const std::string_view text = track::format::trim(lines[i]);
    if (text.empty()) continue;
    if (text[0] != '@') {
      return section_error_at(line, err(line, "'" + std::string(text) +
                                         "' is not a sample parameter: a # Samples block holds only '@' lines "
                                         "(@file, @trim, @stretch, @reverse, @gain, @fade, @loop)"));
    }
    const Split directive = split_first_word(text.substr(1));
    Result<void> r = samples::apply_sample_directive(sample, directive.head, directive.rest, line);
    if (!r) return section_error_at(line, std::move(r).error());
  }
  // Checked after the loop so that "@file" may stand anywhere in the entry. An empty quoted path
  // counts as no file, and the error has no line because no single line is at fault.
  if (sample.file.empty()) return section_error(document_err("a sample needs '@file \"<path>\"'"));
  return sample;
}

datafile::Result<Sample> Sample::parse_nested(const datafile::Instance& entry) {
  datafile::Result<Sample> r = parse(entry.lines);
  if (!r) return std::move(r).error().shifted(entry.line);
  return r;
}

}  // namespace song::sample

namespace song {

bool is_audio_filename(std::string_view name) {
  // The text after the last dot decides, so "a.b.flac" passes while "song.ogg.txt" and the dotless
  // "mp3" do not.
  const std::size_t dot = name.rfind('.');
  if (dot == std::string_view::npos) return false;
  std::string ext(name.substr(dot + 1));
  for (char& c : ext) {
    // Lowers A to Z by hand, which keeps the result independent of the locale.
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return ext == "wav" || ext == "mp3" || ext == "ogg" || ext == "flac";
}

}  // namespace song

namespace track::format::samples {
namespace {

// Run after a directive has taken its values, so "gain 1 2" is refused for its "2" instead of
// quietly dropping it.
Result<void> no_more(Tokens& tokens, std::string_view name, std::size_t line) {
  if (const auto extra = tokens.next()) {
    return err(line, "unexpected token '" + std::string(*extra) + "' after " + std::string(name));
  }
  return {};
}

}  // namespace

Result<std::pair<float, float>> parse_sample_loop(std::string_view text, std::size_t line) {
  Result<std::pair<float, float>> loop =
      parse_float_range(text, line, "loop must be '<start>..<end>'", "loop start", "loop end");
  if (!loop) return loop;
  const auto [start, end] = *loop;
  if (start < 0.0f) return err(line, "loop start must not be negative");
  // Written as a negated comparison so that equal bounds and NaN are refused as well.
  if (!(start < end)) return err(line, "loop must end after it starts");
  return loop;
}

// Names are matched by exact case, and a repeated directive overwrites the earlier value. The
// field is set before the check for extra tokens, so after an error the sample may be partly
// changed; Sample::parse drops it then.
Result<void> apply_sample_directive(song::Sample& sample, std::string_view name, std::string_view rest,
                                    std::size_t line) {
  Tokens tokens(rest);
  if (name == "file") {
    const auto first = tokens.next();
    if (!first || !first->starts_with('"')) return err(line, "file needs a quoted path: @file \"pad.wav\"");
    // The opening quote is cut off here, and the tokens are passed along because a path with
    // spaces runs over several of them.
    Result<std::string> path = clips::read_quoted(first->substr(1), tokens, line);
    if (!path) return std::move(path).error();
    sample.file = std::move(*path);
  } else if (name == "trim") {
    const auto token = tokens.next();
    if (!token) return err(line, "trim needs '<start>..[<end>]' in seconds");
    const std::size_t dots = token->find("..");
    if (dots == std::string_view::npos) return err(line, "trim must be '<start>..[<end>]'");
    Result<float> start = parse_float(token->substr(0, dots), line, "trim start");
    if (!start) return std::move(start).error();
    if (*start < 0.0f) return err(line, "trim start must not be negative");
    const std::string_view end_text = token->substr(dots + 2);
    // The end may be left out: "0.5.." keeps the recording from 0.5 on, while "1..2" sets both
    // bounds. A loop has no such open form.
    if (end_text.empty()) {
      sample.trim = song::SampleTrim::from(*start);
    } else {
      Result<float> end = parse_float(end_text, line, "trim end");
      if (!end) return std::move(end).error();
      if (!(*start < *end)) return err(line, "trim must end after it starts");
      sample.trim = song::SampleTrim::between(*start, *end);
    }
  } else if (name == "loop") {
    const auto token = tokens.next();
    if (!token) return err(line, "loop needs '<start>..<end>' in seconds");
    Result<std::pair<float, float>> loop = parse_sample_loop(*token, line);
    if (!loop) return std::move(loop).error();
    sample.loop_range = *loop;
  } else if (name == "stretch") {
    Result<float> v = parse_next_float(tokens, line, "stretch");
    if (!v) return std::move(v).error();
    // The first test refuses zero, negative values and NaN, and the second refuses infinity.
    if (!(*v > 0.0f) || !std::isfinite(*v)) return err(line, "stretch must be a positive factor");
    sample.stretch = *v;
  } else if (name == "gain") {
    Result<float> v = parse_next_float(tokens, line, "gain");
    if (!v) return std::move(v).error();
    sample.gain = *v;
  } else if (name == "fade") {
    Result<float> in = parse_next_float(tokens, line, "fade in");
    if (!in) return std::move(in).error();
    Result<float> out = parse_next_float(tokens, line, "fade out");
    if (!out) return std::move(out).error();
    // Both lengths are read and checked before either is stored, so a bad fade out leaves the fade
    // in untouched.
    if (*in < 0.0f || *out < 0.0f) return err(line, "fade lengths must not be negative");
    sample.fade_in = *in;
    sample.fade_out = *out;
  } else if (name == "reverse") {
    sample.reverse = true;
  } else {
    return err(line, "unknown sample parameter '" + std::string(name) + "'");
  }
  return no_more(tokens, name, line);
}

}  // namespace track::format::samples
