/*
 * Writes song entries back as the text of their blocks. Each serialize() appends body lines to the
 * caller's string and leaves what is already there. Most lines come from the format functions,
 * which return text without a final newline, except format_sound and format_sample, whose lines
 * are already ended. Many settings are left out when they hold their default, so a default tested
 * here has to equal what a missing directive means to the reader, or a written song would read
 * back changed.
 */
#include "songs/track/serialize/writer.h"

#include <algorithm>
#include <cmath>
#include <variant>

#include "common/numeric.h"
#include "songs/song/motif.h"
#include "songs/song/song.h"
#include "songs/song/tuning.h"
#include "songs/track/multisong/sections.h"

namespace track::serialize {
namespace {

// The step from 1.0f to the next float. A value one step above 1 still counts as 1, a value two
// steps above does not.
constexpr float kEpsilon = 1.1920929e-7f;

// |v - target| > epsilon; NaN counts as different.
bool differs(float v, float target) { return !(std::fabs(v - target) <= kEpsilon); }
// False for NaN, which makes it the exact opposite of differs().
bool near(float v, float target) { return std::fabs(v - target) <= kEpsilon; }

std::string joined(std::span<const float> values) {
  std::string out;
  for (float v : values) {
    if (!out.empty()) out += ' ';
    out += trim_float(v);
  }
  return out;
}

// Two points from (0, 0) to x = 1 with any end height. append_note_options writes this shape as
// the inline word "glide" and other pitch curves as a line of their own.
bool is_glide_shape(std::span<const song::WavePoint> p) {
  return p.size() == 2 && p[0].x == 0.0f && p[0].y == 0.0f && near(p[1].x, 1.0f);
}
// The volume counterpart of the glide: it starts at height 1 and is written inline as "vol-ramp".
bool is_ramp_shape(std::span<const song::WavePoint> p) {
  return p.size() == 2 && p[0].x == 0.0f && p[0].y == 1.0f && near(p[1].x, 1.0f);
}

// Each part brings its own leading space, so an absent one leaves no gap. A transpose of 0 is not
// written.
void append_placement_tail(std::string& out, float transpose, const std::optional<std::string>& tuning,
                           const std::optional<std::string>& snap) {
  if (transpose != 0.0f) out += " transpose " + trim_float(transpose);
  if (tuning) out += " tuning " + *tuning;
  if (snap) out += " snap " + *snap;
}

// The two leading spaces tie these lines to the placement above them, so this must be called
// directly after that placement's line has been written.
void append_placement_body(std::string& out, const std::vector<song::NoteOverride>& overrides,
                           const std::optional<song::note::Trim>& trim) {
  for (const song::NoteOverride& o : overrides) out += "  " + format_note_override(o) + "\n";
  if (trim) out += "  trim " + std::to_string(trim->from) + " " + std::to_string(trim->count) + "\n";
}

// Wave names the harmonic reader takes for another wave or ratio.
bool is_alias_wave(std::string_view w) {
  return w == "sub" || w == "fifth" || w == "octave" || w == "tri" || w == "square" || w == "wave";
}

std::string format_harmonic(const song::Harmonic& h) {
  const bool ratio_written = !(std::fabs(h.ratio - 1.0f) < kEpsilon);
  if (is_alias_wave(h.wave)) {
    // With a duty the name stays in front, and the ratio is written even when it is 1: "square@1
    // 0.5 duty 0.25".
    if (h.duty > 0.0f) return h.wave + "@" + trim_float(h.ratio) + " " + trim_float(h.weight) + " duty " + trim_float(h.duty);
    return std::string("wave") + (ratio_written ? "@" + trim_float(h.ratio) : "") + " " + h.wave + " " +
           trim_float(h.weight);
  }
  std::string out = h.wave;
  if (ratio_written) out += "@" + trim_float(h.ratio);
  out += " " + trim_float(h.weight);
  if (h.duty > 0.0f) out += " duty " + trim_float(h.duty);
  return out;
}

std::string_view voice_param_word(song::VoiceParam p) {
  switch (p) {
    case song::VoiceParam::FormantShift:
      return "formant-shift";
    case song::VoiceParam::Tilt:
      return "tilt";
    case song::VoiceParam::Breathiness:
      return "breathiness";
    case song::VoiceParam::Vibrato:
      return "vibrato";
  }
  return "tilt";
}

}  // namespace

// Easing at both ends is the default and gives no word. The other results begin with a space so
// that callers can append them straight after a number.
std::string_view curve_word(song::Curve c) {
  if (c.ease_in && c.ease_out) return "";
  if (!c.ease_in && !c.ease_out) return " linear";
  return c.ease_out ? " ease-out" : " ease-in";
}

// Points are parted by commas, each with its curve word after the height: "0 0, 0.5 2 linear, 1
// 0".
std::string format_curve_points(std::span<const song::WavePoint> points) {
  std::string out;
  for (const song::WavePoint& p : points) {
    if (!out.empty()) out += ", ";
    out += trim_float(p.x) + " " + trim_float(p.y);
    out += curve_word(p.curve);
  }
  return out;
}

std::string format_envelope(std::string_view name, const song::EnvelopeStage& stage) {
  return std::string(name) + " " + trim_float(stage.time) + std::string(curve_word(stage.curve));
}

// An empty wave name and "sine" are written alike, as nothing.
std::string format_modulation(std::string_view name, const song::Lfo& lfo) {
  std::string out = std::string(name) + " " + trim_float(lfo.rate) + " " + trim_float(lfo.depth);
  if (!lfo.wave.empty() && lfo.wave != "sine") out += " " + lfo.wave;
  return out;
}

// Appends the inline options first and the curves last. Each curve starts a new indented line, so
// an option appended after one would land on the curve's line instead of the note's.
void append_note_options(std::string& out, const song::Note& note) {
  // A marked text gets an apostrophe inside the quotes, and the mark alone is enough to write it:
  // a marked empty text gives "'" between the quotes.
  if (!note.text.empty() || note.text_marked) out += std::string(" \"") + (note.text_marked ? "'" : "") + note.text + "\"";
  const std::vector<song::WavePoint> pitch = note.pitch_curve();
  // A glide that ends at 0 is flat and is not written at all: this test drops it, and the curve
  // line below leaves out every glide shape.
  if (is_glide_shape(pitch) && pitch[1].y != 0.0f) {
    out += " glide " + trim_float(pitch[1].y);
    out += curve_word(pitch[0].curve);
  }
  if (differs(note.volume, 1.0f)) out += " volume " + trim_float(note.volume);
  const auto& vol = note.volume_curve;
  // A ramp that ends at 1 never leaves full height, so it disappears in the same way as a flat
  // glide.
  if (is_ramp_shape(vol) && vol[1].y != 1.0f) {
    out += " vol-ramp " + trim_float(vol[1].y);
    out += curve_word(vol[0].curve);
  }
  if (note.clip) {
    out += " clip " + trim_float(note.clip->start);
    if (note.clip->end) out += " " + trim_float(*note.clip->end);
  }
  if (!note.arpeggio.offsets.empty()) {
    out += " arpeggio " + joined(note.arpeggio.offsets) + " rate " + trim_float(note.arpeggio.rate);
  }
  // One word serves both curves, so the larger count is written: 1 for pitch and 4 for volume give
  // "repeat 4". Counts of 0 and 1 write nothing.
  const std::uint32_t repeat = std::max(note.pitch_repeat, note.volume_repeat);
  if (repeat > 1) out += " repeat " + std::to_string(repeat);
  if (!pitch.empty() && !is_glide_shape(pitch)) out += "\n  pitch " + format_curve_points(pitch);
  if (!vol.empty() && !is_ramp_shape(vol)) out += "\n  volume " + format_curve_points(vol);
}

std::string format_note(const song::Note& note) {
  std::string out = note.sound + " " + trim_float(note.start) + " " + trim_float(note.pitch) + " " +
                    trim_float(note.duration());
  append_note_options(out, note);
  return out;
}

// Has no sound name, unlike format_note: the sound stands on the line that places the motif.
std::string format_motif_note(const song::Note& note) {
  std::string out = trim_float(note.start) + " " + trim_float(note.pitch) + " " + trim_float(note.duration());
  append_note_options(out, note);
  return out;
}

// Writes only the fields that are set. A field set to 0 is written too, because that differs from
// one not set: index 3 with volume 0 gives "note 3 volume 0".
std::string format_note_override(const song::NoteOverride& o) {
  std::string out = "note " + std::to_string(o.index);
  if (o.skip) out += " skip";
  const std::pair<const char*, const std::optional<float>*> fields[] = {
      {"pitch", &o.pitch}, {"start", &o.start}, {"duration", &o.duration}, {"glide", &o.glide}, {"volume", &o.volume}};
  for (const auto& [word, value] : fields) {
    if (*value) out += std::string(" ") + word + " " + trim_float(**value);
  }
  if (o.text) out += " text \"" + *o.text + "\"";
  // Goes last because its list of points has no closing mark; a word after it would run into the
  // last point.
  if (o.pitch_curve) out += " pitch-curve " + format_curve_points(*o.pitch_curve);
  return out;
}

std::string format_motif_instance(const song::MotifInstance& m) {
  std::string out = "motif " + m.motif + " " + trim_float(m.start) + " " + m.sound;
  append_placement_tail(out, m.transpose, m.tuning, m.snap);
  return out;
}

// The sound is optional here and has no keyword before it, so its place directly after the start
// is what identifies it.
std::string format_subtrack_instance(const song::SubtrackInstance& s) {
  std::string out = "subtrack " + s.layer + " " + trim_float(s.start);
  if (s.sound) out += " " + *s.sound;
  append_placement_tail(out, s.transpose, s.tuning, s.snap);
  return out;
}

// Picks the branch by the type held in the variant. The branches return one by one with no
// fallback, so a type added to the variant needs its own line here. Arguments are positional and
// must keep their order.
std::string format_effect(const song::Effect& effect) {
  namespace fx = song::note::effect;
  return std::visit(
      [](const auto& e) -> std::string {
        using E = std::decay_t<decltype(e)>;
        const auto f = [](float v) { return " " + trim_float(v); };
        if constexpr (std::is_same_v<E, fx::Lowpass>) return "lowpass" + f(e.cutoff);
        if constexpr (std::is_same_v<E, fx::Highpass>) return "highpass" + f(e.cutoff);
        if constexpr (std::is_same_v<E, fx::LowpassParam>) return "lowpass param " + e.param + f(e.cutoff_at_0) + f(e.cutoff_at_1);
        if constexpr (std::is_same_v<E, fx::HighpassParam>) return "highpass param " + e.param + f(e.cutoff_at_0) + f(e.cutoff_at_1);
        if constexpr (std::is_same_v<E, fx::Echo>) return "echo" + f(e.delay) + f(e.feedback) + f(e.mix);
        if constexpr (std::is_same_v<E, fx::Tremolo>) return "tremolo" + f(e.rate) + f(e.depth);
        if constexpr (std::is_same_v<E, fx::Bitcrusher>) return "bitcrusher " + std::to_string(unsigned{e.bits});
        if constexpr (std::is_same_v<E, fx::Compressor>) return "compressor" + f(e.threshold) + f(e.ratio) + f(e.attack) + f(e.release);
        if constexpr (std::is_same_v<E, fx::Eq>) return "eq" + f(e.low_db) + f(e.high_db) + f(e.low_freq) + f(e.high_freq);
        if constexpr (std::is_same_v<E, fx::DelaySync>) return "delay_sync" + f(e.beats) + f(e.feedback) + f(e.mix);
        if constexpr (std::is_same_v<E, fx::Reverb>) return "reverb" + f(e.room_size) + f(e.decay) + f(e.mix) + f(e.predelay);
        // Shares its first word with the form above; a name follows here, four numbers there.
        if constexpr (std::is_same_v<E, fx::ReverbPreset>) return "reverb " + e.name;
      },
      effect);
}

// Collects the directives that differ from their defaults and joins them with spaces into one
// line. The result is empty when none does, and Layer::serialize then writes no line.
std::string layer_directives(const song::Layer& layer) {
  std::vector<std::string> parts;
  // A binding takes the place of the fixed volume, which is not written beside it; pan below works
  // the same way. The scale is added only when it differs from 1.
  if (layer.volume_binding) {
    std::string v = "@volume param " + layer.volume_binding->param;
    if (differs(layer.volume_binding->scale, 1.0f)) v += " " + trim_float(layer.volume_binding->scale);
    parts.push_back(std::move(v));
  } else if (layer.volume != 1.0f) {
    parts.push_back("@volume " + trim_float(layer.volume));
  }
  if (const auto& c = layer.cutoff_binding) {
    parts.push_back("@cutoff param " + c->param + " " + trim_float(c->hz_at_0) + " " + trim_float(c->hz_at_1));
  }
  if (const auto& p = layer.pan_binding) {
    parts.push_back("@pan param " + p->param + " " + trim_float(p->pan_at_0) + " " + trim_float(p->pan_at_1));
  } else if (layer.pan != 0.0f) {
    parts.push_back("@pan " + trim_float(layer.pan));
  }
  if (layer.mute) parts.push_back("@mute true");
  if (layer.solo) parts.push_back("@solo true");
  if (layer.loop_length) {
    std::string l = "@loop " + trim_float(*layer.loop_length);
    // The skip is part of the loop directive, so without a loop length it is not written.
    if (layer.loop_skip != 0.0f) l += " skip " + trim_float(layer.loop_skip);
    parts.push_back(std::move(l));
  }
  if (layer.tuning) parts.push_back("@tuning " + *layer.tuning);
  if (layer.scale) parts.push_back("@scale " + *layer.scale);
  if (layer.root != 440.0f) parts.push_back("@root " + trim_float(layer.root));
  for (const song::Effect& e : layer.effects) parts.push_back("@effect " + format_effect(e));
  std::string out;
  for (const std::string& p : parts) {
    if (!out.empty()) out += ' ';
    out += p;
  }
  return out;
}

// Builds the whole body, each line ended by a newline: harmonics first, then sample zones, then
// the voice and the remaining settings. A sound with everything at its default gives an empty
// string.
std::string format_sound(const song::Sound& s) {
  std::string out;
  const auto line = [&](const std::string& text) { out += text + "\n"; };
  for (const song::Harmonic& h : s.harmonics) line(format_harmonic(h));
  for (const song::SampleZone& z : s.sample_zones) {
    std::string t = "@sample ";
    // Quotes tell a file from a name: a File source is written in quotes, another kind bare.
    t += z.source.kind == song::SampleSource::Kind::File ? "\"" + z.source.name + "\"" : z.source.name;
    // The range is left out when the zone covers everything; limits of 48 and 60 are written as "
    // @ 48..60".
    if (!z.covers_all()) t += " @ " + trim_float(z.low) + ".." + trim_float(z.high);
    line(t);
  }
  // Overrides and ensemble belong to the voice line, so they are not written when the voice name
  // is empty. An ensemble of 1 or less is left out.
  if (!s.voice.empty()) {
    std::string t = "@voice " + s.voice;
    for (const song::VoiceOverride& o : s.voice_overrides) {
      t += " " + std::string(voice_param_word(o.param)) + " " + trim_float(o.value);
    }
    if (s.ensemble > 1) t += " ensemble " + std::to_string(s.ensemble);
    line(t);
  }
  if (!s.arpeggio.offsets.empty()) {
    line("@arpeggio " + joined(s.arpeggio.offsets) + " rate " + trim_float(s.arpeggio.rate));
  }
  if (s.distortion != 0.0f) line("@distortion " + trim_float(s.distortion));
  if (s.detune != 0.0f) line("@detune " + trim_float(s.detune));
  if (s.vol_jitter != 0.0f) line("@vol-jitter " + trim_float(s.vol_jitter));
  if (s.steps != 0) line("@steps " + std::to_string(s.steps));
  // The time decides for each of the three stages: at 0 the line is dropped together with its
  // curve.
  if (s.attack.time > 0.0f) line(format_envelope("@attack", s.attack));
  if (s.decay.time > 0.0f) line(format_envelope("@decay", s.decay));
  if (s.release.time > 0.0f) line(format_envelope("@release", s.release));
  if (differs(s.sustain, 1.0f)) line("@sustain " + trim_float(s.sustain));
  if (s.noise != 0.0f) line("@noise " + trim_float(s.noise));
  // A depth of 0 drops the whole line, rate and wave included; tremolo follows the same rule.
  if (s.vibrato.depth > 0.0f) line(format_modulation("@vibrato", s.vibrato));
  if (s.tremolo.depth > 0.0f) line(format_modulation("@tremolo", s.tremolo));
  if (s.slide_time > 0.0f) line("@slide " + trim_float(s.slide_amount) + " " + trim_float(s.slide_time));
  // The values are positional, so each is written only if the one before it is: cutoff 800, amount
  // 2 and time 0.3 give "@filter 800 2 0.3", but with an amount of 0 the time is dropped too.
  if (s.filter_cutoff > 0.0f) {
    std::string t = "@filter " + trim_float(s.filter_cutoff);
    if (s.filter_env != 0.0f) {
      t += " " + trim_float(s.filter_env);
      if (s.filter_envelope.time > 0.0f) {
        t += " " + trim_float(s.filter_envelope.time);
        t += curve_word(s.filter_envelope.curve);
      }
    }
    line(t);
  }
  if (s.duty_sweep != 0.0f) line("@duty_sweep " + trim_float(s.duty_sweep));
  if (differs(s.volume, 1.0f)) line("@volume " + trim_float(s.volume));
  return out;
}

// The file line is always written, the others only when they change something.
std::string format_sample(const song::Sample& s) {
  std::string out = "@file \"" + s.file + "\"\n";
  // An open end is written as nothing after the dots: a start of 0.5 gives "@trim 0.5..", and with
  // an end of 2 the next case gives "@trim 0.5..2".
  if (s.trim.kind == song::SampleTrim::Kind::From) out += "@trim " + trim_float(s.trim.start) + "..\n";
  if (s.trim.kind == song::SampleTrim::Kind::Between) {
    out += "@trim " + trim_float(s.trim.start) + ".." + trim_float(s.trim.end) + "\n";
  }
  if (s.stretch != 1.0f) out += "@stretch " + trim_float(s.stretch) + "\n";
  if (s.reverse) out += "@reverse\n";
  if (s.gain != 1.0f) out += "@gain " + trim_float(s.gain) + "\n";
  // Both numbers are positional, so one fade that is not 0 brings the other along: "@fade 0 0.5".
  if (s.fade_in != 0.0f || s.fade_out != 0.0f) out += "@fade " + trim_float(s.fade_in) + " " + trim_float(s.fade_out) + "\n";
  if (s.loop_range) out += "@loop " + trim_float(s.loop_range->first) + ".." + trim_float(s.loop_range->second) + "\n";
  return out;
}

// A subtitle without text becomes its beat alone, with no space after it.
void write_subtitle_line(std::string& out, const song::Subtitle& subtitle) {
  out += trim_float(subtitle.beat);
  if (!subtitle.text.empty()) out += " " + subtitle.text;
  out += '\n';
}

}  // namespace track::serialize

namespace song {

using track::serialize::plain_float;
using track::serialize::trim_float;

// Numbers go through plain_float, which unlike trim_float keeps the sign of -0 and does not cap
// large values.
void Song::serialize(std::string& out) const {
  const bool ratio_written = !(std::fabs(tempo.ratio - 1.0f) <= 1.1920929e-7f);
  // The second number is a tempo, not the ratio: 120 with a ratio of 1.5 gives "@tempo 120 180".
  const std::string bpm_line = "@tempo " + plain_float(tempo.bpm) +
                               (ratio_written ? " " + plain_float(tempo.bpm * tempo.ratio) : std::string()) + "\n";
  if (tempo_param) {
    // The start tempo stays with the song unless it is the default.
    if (tempo.bpm != 120.0f || ratio_written) out += bpm_line;
    out += "@tempo param " + tempo_param->name;
    if (!(std::fabs(tempo_param->scale - 1.0f) <= 1.1920929e-7f)) out += " " + plain_float(tempo_param->scale);
    out += '\n';
  } else {
    // Without a parameter the tempo is written even when it is the default.
    out += bpm_line;
  }
  if (signature.beats_per_bar != 4 || signature.beat_unit != 4) {
    out += "@signature " + std::to_string(signature.beats_per_bar) + " " + std::to_string(signature.beat_unit) + "\n";
  }
  if (seed) out += "@seed " + std::to_string(*seed) + "\n";
  for (const auto& [name, value] : params) out += "@param " + name + " " + plain_float(value) + "\n";
  if (length) out += "@length " + plain_float(*length) + "\n";
  for (const std::string& l : layers) out += "@layer " + l + "\n";
  for (const Marker& m : markers) out += "@marker " + plain_float(m.beat) + " " + m.name + "\n";
  for (const Jump& j : jumps) {
    out += "@jump " + j.target;
    track::multisong::append_jump_clauses(out, j);
    out += '\n';
  }
  // Differs from a plain jump only in the position before the target; the clauses come from the
  // same helper.
  for (const JumpAt& j : jump_ats) {
    out += "@jump-at " + j.position.display() + " " + j.jump.target;
    track::multisong::append_jump_clauses(out, j.jump);
    out += '\n';
  }
}

// Writes directives, then notes, then motifs, then subtracks. Only the notes are sorted;
// placements keep their stored order.
void Layer::serialize(std::string& out) const {
  namespace ts = track::serialize;
  const std::string directives = ts::layer_directives(*this);
  if (!directives.empty()) out += directives + "\n";
  // Sorting pointers leaves the layer itself untouched, as this const method must, and copies no
  // note.
  std::vector<const Note*> order;
  order.reserve(notes.size());
  for (const Note& n : notes) order.push_back(&n);
  // The sort is stable so that notes with the same start, such as a chord, keep their order from
  // one writing to the next.
  std::stable_sort(order.begin(), order.end(),
                   [](const Note* a, const Note* b) { return common::total_less(a->start, b->start); });
  for (const Note* n : order) out += ts::format_note(*n) + "\n";
  for (const MotifInstance& m : motifs) {
    out += ts::format_motif_instance(m) + "\n";
    ts::append_placement_body(out, m.overrides, m.trim);
  }
  for (const SubtrackInstance& s : subtracks) {
    out += ts::format_subtrack_instance(s) + "\n";
    ts::append_placement_body(out, s.overrides, s.trim);
  }
}

// Notes keep their stored order here, unlike those of a layer.
void Motif::serialize(std::string& out) const {
  for (const Note& n : notes) out += track::serialize::format_motif_note(n) + "\n";
}

void sound::Sound::serialize(std::string& out) const { out += track::serialize::format_sound(*this); }
void sample::Sample::serialize(std::string& out) const { out += track::serialize::format_sample(*this); }

// The short form "equal 12" stands for the whole body and is tried only when the period is 2
// within the tolerance. With another period the ratios are listed even if their steps are equal.
void Tuning::serialize(std::string& out) const {
  // The second test catches NaN, for which the first comparison is false.
  if (std::fabs(period - 2.0f) > 1.1920929e-7f || period != period) {
    out += "period " + trim_float(period) + "\n";
  } else if (const auto n = track::multisong::tuning::equal_steps(*this)) {
    out += "equal " + std::to_string(*n) + "\n";
    return;
  }
  std::string line;
  for (float r : ratios) {
    if (!line.empty()) line += ' ';
    line += trim_float(r);
  }
  out += line + "\n";
}

// All slots go on one line, as in "0 2 4"; without slots an empty line is still written.
void Scale::serialize(std::string& out) const {
  std::string line;
  for (std::size_t s : slots) {
    if (!line.empty()) line += ' ';
    line += std::to_string(s);
  }
  out += line + "\n";
}

// One point on each line, where format_curve_points would part them with commas.
void Wave::serialize(std::string& out) const {
  for (const WavePoint& p : points) {
    out += trim_float(p.x) + " " + trim_float(p.y);
    out += track::serialize::curve_word(p.curve);
    out += '\n';
  }
}

void Snapshot::serialize(std::string& out) const {
  for (const auto& [name, value] : values) out += name + " " + plain_float(value) + "\n";
}

void SubtitleTrack::serialize(std::string& out) const {
  for (const Subtitle& s : subtitles) track::serialize::write_subtitle_line(out, s);
}

// All four values are written, whatever they hold.
void ReverbPreset::serialize(std::string& out) const {
  out += "room_size " + plain_float(room_size) + "\n";
  out += "decay " + plain_float(decay) + "\n";
  out += "mix " + plain_float(mix) + "\n";
  out += "predelay " + plain_float(predelay) + "\n";
}

}  // namespace song
