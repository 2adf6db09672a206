/*
 * Turns the text body of a layer into a Layer and applies name changes to a finished one.
 * Layer::parse walks the body once and sorts lines into '@' directives, unindented clip lines, and
 * indented lines that refine the clip placed before them. The helpers in track::format do the
 * reading of directives and clips and write straight into the layer being built, which is dropped
 * as soon as one of them fails. Notes stay in written order until the walk is over, because an
 * indented curve finds its note as the last one in the list.
 */
#include "songs/song/layer.h"

#include <algorithm>
#include <string>

#include "common/numeric.h"
#include "songs/track/format/clips.h"
#include "songs/track/format/entry.h"
#include "songs/track/format/sound_text.h"
#include "songs/track/format/values.h"
#include "songs/track/graph/placed_count.h"
#include "songs/track/multisong/layer_error.h"
#include "songs/track/multisong/rename.h"

namespace song {
namespace {

using track::format::ClipKind;
using track::multisong::layer::LayerBodyError;

// What the latest clip line placed, and so what an indented line may refine. None holds only until
// the first clip line; blank lines and directives leave the state alone.
enum class State { None, AfterNote, AfterMotif, AfterSubtrack };

// Boxes the typed error with its body line, so a caller can still recover the LayerBodyError and
// its kind instead of comparing message text.
datafile::ParseError body_error(std::size_t line, LayerBodyError::Kind kind) {
  return datafile::ParseError::section_at(line, datafile::box_error(LayerBodyError(kind)));
}

}  // namespace

// The total order matters for NaN: a plain < would not give the sort a valid ordering. It also
// puts -0 before 0. Being stable, it keeps notes with the same start in the order they were
// written.
void sort_notes(std::vector<Note>& notes) {
  const auto by_start = [](const Note& a, const Note& b) { return common::total_less(a.start, b.start); };
  // Bodies are mostly written in order; moving the notes is the cost.
  if (std::is_sorted(notes.begin(), notes.end(), by_start)) return;
  std::stable_sort(notes.begin(), notes.end(), by_start);
}

datafile::Result<Layer> Layer::parse(const datafile::Lines& lines) {
  namespace format = track::format;
  Layer layer;
  State state = State::None;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    // Line numbers count from 1 within the body and include blank lines; parse_nested moves them
    // to their place in the file.
    const std::size_t line = i + 1;
    const auto [indented, text] = format::body_line(lines[i]);
    if (text.empty()) continue;
    format::Result<void> r;
    // Tested before indentation, so an indented '@volume 0.5' is still a directive and may stand
    // between a note and its curve.
    if (text[0] == '@') {
      for (std::string_view directive : format::split_directives(text)) {
        const format::Split d = format::split_first_word(directive);
        r = format::apply_layer_directive(layer, d.head, d.rest, line);
        // Stops at the first bad directive on the line, so a later success can't overwrite the
        // error that is checked below.
        if (!r) break;
      }
    } else if (!indented) {
      format::Result<ClipKind> kind = format::add_clip_line(layer, text, line);
      if (!kind) return format::section_error_at(line, std::move(kind).error());
      // Such a layer could never render: refused as it is read, before its notes fill memory.
      if (*kind == ClipKind::Note && layer.notes.size() > track::song_layers::kMaxPlacedNotes) {
        return format::section_error_at(
            line, format::err(line, "a layer may hold at most " + std::to_string(track::song_layers::kMaxPlacedNotes) +
                                        " notes, the most a song may place"));
      }
      // Set only after the clip was stored, so the matching list is never empty when an indented
      // line reaches for its back().
      state = *kind == ClipKind::Note    ? State::AfterNote
              : *kind == ClipKind::Motif ? State::AfterMotif
                                         : State::AfterSubtrack;
    } else if (format::is_note_curve_line(text)) {
      // Curve lines are recognised before placements are considered, so '  pitch 0 1' under a
      // motif is reported as a curve without a note, not as a bad override.
      if (state != State::AfterNote || layer.notes.empty()) {
        return body_error(line, LayerBodyError::Kind::CurveWithoutNote);
      }
      r = format::apply_note_curve(layer.notes.back(), text, line);
    } else if (state == State::AfterMotif) {
      r = format::clips::apply_motif_override(layer.motifs.back(), text, line);
    } else if (state == State::AfterSubtrack) {
      r = format::clips::apply_subtrack_override(layer.subtracks.back(), text, line);
    } else {
      return body_error(line, LayerBodyError::Kind::OverrideWithoutPlacement);
    }
    if (!r) return format::section_error_at(line, std::move(r).error());
  }
  // Must wait until the loop is done: sorting earlier could move another note to the back, and the
  // next curve line would then change the wrong one.
  sort_notes(layer.notes);
  return layer;
}

// The body holds no name, so it comes from the entry. Errors carry body lines and are shifted by
// the entry's position.
datafile::Result<Layer> Layer::parse_nested(const datafile::Instance& entry) {
  datafile::Result<Layer> r = parse(entry.lines);
  if (!r) return std::move(r).error().shifted(entry.line);
  r->name = entry.name;
  return r;
}

// Rewrites names that refer to other entries, plus the layer's own. The parameter names inside the
// volume, pan and cutoff bindings are left as they are.
void Layer::rename_references(const datafile::RenameMap& map) {
  using track::multisong::rename;
  rename(name, map);
  rename(tuning, map);
  rename(scale, map);
  for (Note& n : notes) rename(n.sound, map);
  for (MotifInstance& m : motifs) {
    rename(m.motif, map);
    rename(m.sound, map);
    rename(m.tuning, map);
    rename(m.snap, map);
  }
  for (SubtrackInstance& s : subtracks) {
    rename(s.layer, map);
    rename(s.sound, map);
    rename(s.tuning, map);
    rename(s.snap, map);
  }
  for (Effect& e : effects) {
    // Of the effects, only a reverb preset refers to something by name here; get_if gives null for
    // the other kinds and they are passed over.
    if (auto* preset = std::get_if<note::effect::ReverbPreset>(&e)) rename(preset->name, map);
  }
}

}  // namespace song

namespace track::format {
namespace {

// The last form written wins: a fixed value clears the binding, while a binding keeps the fixed
// volume beside it. The layer is changed only once the values have been parsed.
Result<void> apply_volume(song::Layer& layer, Tokens& tokens, std::size_t line) {
  const auto first = tokens.next();
  if (!first) return err(line, "@volume needs a value or 'param <name>'");
  if (*first == "param") {
    const auto name = tokens.next();
    if (!name) return err(line, "@volume param needs a parameter name");
    // The scale is optional: '@volume param speed' binds with 1, '@volume param speed 0.7' with
    // 0.7.
    song::VolumeBinding binding{std::string(*name), 1.0f};
    if (const auto scale = tokens.next()) {
      Result<float> v = parse_float(*scale, line, "volume scale");
      if (!v) return std::move(v).error();
      binding.scale = *v;
    }
    layer.volume_binding = std::move(binding);
    return {};
  }
  Result<float> v = parse_float(*first, line, "volume");
  if (!v) return std::move(v).error();
  layer.volume = *v;
  layer.volume_binding.reset();
  return {};
}

// "param <name> <a> <b>" and nothing after; `what` names the directive in messages.
template <class Binding>
Result<Binding> read_binding(Tokens& tokens, std::size_t line, std::string_view what, std::string_view label) {
  // Shared by pan and cutoff. The label builds the message, as in "cutoff at parameter 0", so an
  // error tells which of the two numbers is wrong.
  const auto name = tokens.next();
  if (!name) return err(line, "@" + std::string(what) + " param needs a parameter name");
  const std::string label0 = std::string(label) + " at parameter 0";
  const std::string label1 = std::string(label) + " at parameter 1";
  Result<float> a = parse_next_float(tokens, line, label0);
  if (!a) return std::move(a).error();
  Result<float> b = parse_next_float(tokens, line, label1);
  if (!b) return std::move(b).error();
  if (tokens.next()) return err(line, "extra tokens after @" + std::string(what) + " param");
  // Relies on the binding type listing its members as name, value at 0, value at 1.
  return Binding{std::string(*name), *a, *b};
}

Result<void> apply_pan(song::Layer& layer, Tokens& tokens, std::size_t line) {
  const auto first = tokens.next();
  if (!first) return err(line, "@pan needs a value from -1 to 1 or 'param <name> <pan-at-0> <pan-at-1>'");
  if (*first == "param") {
    Result<song::PanBinding> b = read_binding<song::PanBinding>(tokens, line, "pan", "pan");
    if (!b) return std::move(b).error();
    layer.pan_binding = std::move(*b);
    return {};
  }
  Result<float> v = parse_float(*first, line, "pan");
  if (!v) return std::move(v).error();
  layer.pan = *v;
  layer.pan_binding.reset();
  return {};
}

Result<void> apply_cutoff(song::Layer& layer, Tokens& tokens, std::size_t line) {
  const auto first = tokens.next();
  if (!first) return err(line, "@cutoff needs 'param <name> <hz-at-0> <hz-at-1>'");
  if (*first != "param") {
    // A fixed cutoff has no field in the layer, so the message spells out the effect to write,
    // reusing the token given: '@cutoff 800' suggests '@effect lowpass 800'.
    return err(line,
               "@cutoff only takes the binding form 'param <name> <hz-at-0> <hz-at-1>'; for a fixed cutoff write "
               "'@effect lowpass " +
                   std::string(*first) + "'");
  }
  Result<song::CutoffBinding> b = read_binding<song::CutoffBinding>(tokens, line, "cutoff", "cutoff");
  if (!b) return std::move(b).error();
  layer.cutoff_binding = std::move(*b);
  return {};
}

Result<void> apply_loop(song::Layer& layer, Tokens& tokens, std::size_t line) {
  const auto first = tokens.next();
  if (!first) return err(line, "loop needs a length");
  Result<float> length = parse_float(*first, line, "loop");
  if (!length) return std::move(length).error();
  // Starts at 0 rather than at the layer's present skip, so a second '@loop 8' also drops the skip
  // of an earlier '@loop 32 skip 4'.
  float skip = 0.0f;
  if (const auto second = tokens.next()) {
    if (*second != "skip") return err(line, "unexpected loop token " + quoted(*second));
    const auto value = tokens.next();
    if (!value) return err(line, "loop skip needs a value");
    Result<float> s = parse_float(*value, line, "skip");
    if (!s) return std::move(s).error();
    if (tokens.next()) return err(line, "extra tokens after loop skip");
    skip = *s;
  }
  layer.loop_length = *length;
  layer.loop_skip = skip;
  return {};
}

}  // namespace

Result<void> apply_layer_directive(song::Layer& layer, std::string_view name, std::string_view rest, std::size_t line) {
  // Used by the directives made of several words. The others take rest whole, so inner spaces
  // survive in a tuning name, and '@solo yes please' fails as one value.
  Tokens tokens(rest);
  if (name == "volume") return apply_volume(layer, tokens, line);
  if (name == "pan") return apply_pan(layer, tokens, line);
  if (name == "cutoff") return apply_cutoff(layer, tokens, line);
  if (name == "mute" || name == "solo") {
    Result<bool> on = parse_bool(rest, line, name);
    if (!on) return std::move(on).error();
    (name == "mute" ? layer.mute : layer.solo) = *on;
    return {};
  }
  if (name == "loop") return apply_loop(layer, tokens, line);
  if (name == "tuning") {
    layer.tuning = std::string(rest);
    return {};
  }
  if (name == "scale") {
    // An empty rest is stored as an empty string, which is not the same as having no scale set.
    layer.scale = std::string(rest);
    return {};
  }
  if (name == "root") {
    Result<float> hz = parse_float(rest, line, "root");
    if (!hz) return std::move(hz).error();
    layer.root = *hz;
    return {};
  }
  if (name == "effect") {
    Result<song::Effect> e = sounds::parse_effect(rest, line);
    if (!e) return std::move(e).error();
    // Effects add up in written order, where the other directives replace their earlier value.
    layer.effects.push_back(std::move(*e));
    return {};
  }
  return err(line, "unknown layer directive " + quoted(name));
}

// Stores the clip in the list for its type and returns the kind, from which Layer::parse decides
// what indented lines may follow.
Result<ClipKind> add_clip_line(song::Layer& layer, std::string_view text, std::size_t line) {
  Result<clips::TrackLine> parsed = clips::parse_track_line(text, line);
  if (!parsed) return std::move(parsed).error();
  if (auto* note = std::get_if<song::Note>(&*parsed)) {
    layer.notes.push_back(std::move(*note));
    return ClipKind::Note;
  }
  if (auto* motif = std::get_if<song::MotifInstance>(&*parsed)) {
    layer.motifs.push_back(std::move(*motif));
    return ClipKind::Motif;
  }
  // Subtrack is the alternative left once note and motif are ruled out, so std::get finds it.
  layer.subtracks.push_back(std::get<song::SubtrackInstance>(std::move(*parsed)));
  return ClipKind::Subtrack;
}

}  // namespace track::format
