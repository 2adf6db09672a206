/*
 * Parses the text of sound entries, arpeggios and effects into song values. A directive's name
 * selects the field or helper, and its remaining words become a token stream that the helpers
 * consume from left to right, so the order of reads is the order of the syntax. Harmonic and
 * effect lines make their own token stream. A failure is passed straight up with the line number
 * the reader was given. Optional trailing numbers may be missing, but one that is present and
 * malformed is an error.
 */
#include "songs/track/format/sound_text.h"

#include <cmath>
#include <limits>
#include <string>
#include <tuple>

#include "common/numeric.h"
#include "songs/track/format/curves.h"

namespace track::format::sounds {
namespace {

Result<void> set_float(float& field, Tokens& tokens, std::size_t line, std::string_view label) {
  Result<float> v = parse_next_float(tokens, line, label);
  if (!v) return std::move(v).error();
  field = *v;
  return {};
}

Result<void> set_envelope(song::EnvelopeStage& stage, Tokens& tokens, std::size_t line, std::string_view name) {
  const auto time = tokens.next();
  if (!time) return err(line, std::string(name) + " needs a duration");
  Result<song::EnvelopeStage> s = parse_envelope(*time, tokens.next(), line);
  if (!s) return std::move(s).error();
  stage = *s;
  return {};
}

Result<void> set_lfo(song::Lfo& lfo, Tokens& tokens, std::size_t line, std::string_view name) {
  const auto first = tokens.next();
  if (!first) return err(line, std::string(name) + " needs <rate> <depth>");
  Result<song::Lfo> l = parse_lfo(*first, tokens, line, name);
  if (!l) return std::move(l).error();
  lfo = std::move(*l);
  return {};
}

// '<low>..<high>' of a sample zone.
Result<void> read_sample_range(std::string_view text, song::SampleZone& zone, std::size_t line) {
  Result<std::pair<float, float>> range =
      parse_float_range(text, line, "sample range must be '<low>..<high>'", "sample range low", "sample range high");
  if (!range) return std::move(range).error();
  std::tie(zone.low, zone.high) = *range;
  return {};
}

// Builds the zone locally and appends it last, so a line that fails partway adds nothing to
// sample_zones. A leading quote selects a file; a bare word is stored as an entry name and is not
// looked up here.
Result<void> add_sample_zone(song::Sound& sound, Tokens& tokens, std::size_t line) {
  const auto first = tokens.next();
  if (!first) return err(line, "sample needs a quoted file or a # Samples name: sample \"kick.wav\" or sample kick");
  song::SampleZone zone;
  if (first->starts_with('"')) {
    Result<std::string> path = clips::read_quoted(first->substr(1), tokens, line);
    if (!path) return std::move(path).error();
    zone.source = {song::SampleSource::Kind::File, std::move(*path)};
  } else {
    zone.source = {song::SampleSource::Kind::Entry, std::string(*first)};
  }
  // Both "@ 40..60" and "@40..60" are accepted. The loop runs until the tokens end, so a second
  // range on the line replaces the first, and with no range the zone keeps its default bounds.
  while (const auto token = tokens.next()) {
    std::string_view range;
    if (*token == "@") {
      const auto next = tokens.next();
      if (!next) return err(line, "sample range needs '<low>..<high>' after '@'");
      range = *next;
    } else if (*token == "loop") {
      return err(line,
                 "'loop' moved off the @sample line: give the recording a '# Samples' block with "
                 "'@loop <start>..<end>' and reference it by name");
    } else if (token->starts_with('@')) {
      range = token->substr(1);
    } else {
      return err(line, "unexpected sample token " + quoted(*token));
    }
    Result<void> r = read_sample_range(range, zone, line);
    if (!r) return r;
  }
  sound.sample_zones.push_back(std::move(zone));
  return {};
}

// Writes into sound while reading: when a later word fails, the preset and the overrides before it
// are already stored. Each parameter word takes the next token as its value, so "tilt 2 ensemble
// 4" adds one override and sets the singer count to 4.
Result<void> apply_voice(song::Sound& sound, Tokens& tokens, std::size_t line) {
  const auto preset = tokens.next();
  if (!preset) return err(line, "voice needs a preset name");
  sound.voice = std::string(*preset);
  while (const auto word = tokens.next()) {
    std::optional<song::VoiceParam> param;
    if (*word == "formant-shift") param = song::VoiceParam::FormantShift;
    if (*word == "tilt") param = song::VoiceParam::Tilt;
    if (*word == "breathiness") param = song::VoiceParam::Breathiness;
    if (*word == "vibrato") param = song::VoiceParam::Vibrato;
    if (param) {
      Result<float> v = parse_next_float(tokens, line, *word);
      if (!v) return std::move(v).error();
      sound.voice_overrides.push_back({*v, *param});
    } else if (*word == "ensemble") {
      const auto count = tokens.next();
      if (!count) return err(line, "voice 'ensemble' needs a singer count");
      const auto n = read_unsigned(*count, std::numeric_limits<std::size_t>::max());
      if (!n) return err(line, "invalid ensemble count " + quoted(*count));
      sound.ensemble = static_cast<std::size_t>(*n);
    } else {
      return err(line, "unknown voice parameter " + quoted(*word));
    }
  }
  return {};
}

}  // namespace

Result<song::EnvelopeStage> parse_envelope(std::string_view time, std::optional<std::string_view> curve,
                                           std::size_t line) {
  Result<float> t = parse_float(time, line, "duration");
  if (!t) return std::move(t).error();
  song::EnvelopeStage stage{*t, song::Curve::ease()};
  if (curve) {
    Result<song::Curve> c = parse_curve(*curve, line);
    if (!c) return std::move(c).error();
    stage.curve = *c;
  }
  return stage;
}

// The caller has already taken the rate token; depth and the optional wave come from the stream.
// "5 0.2 tri" gives rate 5, depth 0.2 and wave "triangle".
Result<song::Lfo> parse_lfo(std::string_view first, Tokens& tokens, std::size_t line, std::string_view directive) {
  Result<float> rate = parse_float(first, line, directive);
  if (!rate) return std::move(rate).error();
  const auto depth_token = tokens.next();
  if (!depth_token) return err(line, std::string(directive) + " needs <rate> <depth>");
  Result<float> depth = parse_float(*depth_token, line, directive);
  if (!depth) return std::move(depth).error();
  song::Lfo lfo{{}, *rate, *depth};
  if (const auto wave = tokens.next()) {
    lfo.wave = *wave == "tri" ? "triangle" : *wave == "square" ? "soft_square" : std::string(*wave);
  }
  return lfo;
}

// Reads one of two forms: "wave[@ratio] <name> <weight>", or "<name>[@ratio] <weight> [duty
// <width>]". The harmonic is appended only when its form has been read without error, so a failing
// line leaves the list as it was.
Result<void> apply_harmonic_line(std::vector<song::Harmonic>& harmonics, std::string_view text, std::size_t line) {
  Tokens tokens(text);
  const auto first = tokens.next();
  if (!first) return err(line, "empty harmonic line");
  song::Harmonic h;
  if (*first == "wave" || first->starts_with("wave@")) {
    // A bare "wave" has four characters; a longer token starts with "wave@", and skipping five
    // leaves the ratio, so "wave@2" gives "2".
    if (first->size() > 4) {
      Result<float> ratio = parse_float(first->substr(5), line, "multiplier");
      if (!ratio) return std::move(ratio).error();
      h.ratio = *ratio;
    }
    const auto name = tokens.next();
    if (!name) return err(line, "wave needs <name> <weight>");
    // The name is kept exactly as written in this form: the short names expanded below do not
    // apply, so "wave tri 0.5" stores "tri".
    h.wave = std::string(*name);
    Result<float> weight = parse_next_float(tokens, line, "wave weight");
    if (!weight) return std::move(weight).error();
    h.weight = *weight;
    harmonics.push_back(std::move(h));
    return {};
  }
  const auto weight_token = tokens.next();
  if (!weight_token) return err(line, "missing weight for " + quoted(*first));
  Result<float> weight = parse_float(*weight_token, line, *first);
  if (!weight) return std::move(weight).error();
  h.weight = *weight;
  // An explicit ratio limits the shorthands to tri and square: "tri@3" becomes "triangle" at ratio
  // 3, while "sub@2" keeps the name "sub". Without '@', sub, fifth and octave each set both a wave
  // and a ratio.
  const std::size_t at = first->find('@');
  if (at != std::string_view::npos) {
    h.wave = std::string(first->substr(0, at));
    Result<float> ratio = parse_float(first->substr(at + 1), line, "multiplier");
    if (!ratio) return std::move(ratio).error();
    h.ratio = *ratio;
    if (h.wave == "tri") h.wave = "triangle";
    if (h.wave == "square") h.wave = "soft_square";
  } else {
    h.wave = std::string(*first);
    if (h.wave == "sub") {
      // As frequency multiples, 0.5 is an octave below, 1.5 a fifth above and 2 an octave above.
      h.wave = "triangle";
      h.ratio = 0.5f;
    } else if (h.wave == "fifth") {
      h.wave = "sine";
      h.ratio = 1.5f;
    } else if (h.wave == "octave") {
      h.wave = "sine";
      h.ratio = 2.0f;
    } else if (h.wave == "tri") {
      h.wave = "triangle";
    } else if (h.wave == "square") {
      h.wave = "soft_square";
    }
  }
  if (const auto third = tokens.next()) {
    if (*third != "duty") return err(line, "unexpected harmonic token " + quoted(*third) + " (only 'duty <width>')");
    Result<float> duty = parse_next_float(tokens, line, "duty");
    if (!duty) return std::move(duty).error();
    // Written as a negated range test so that NaN, for which both comparisons are false, is
    // rejected too.
    if (!(*duty >= 0.0f && *duty <= 1.0f)) return err(line, "duty must be within 0..1");
    h.duty = *duty;
  }
  harmonics.push_back(std::move(h));
  return {};
}

// Dispatches on the exact directive name; rest holds the words after it. A repeated scalar
// directive overwrites the earlier value, whereas a repeated sample line adds another zone.
Result<void> apply_sound_directive(song::Sound& sound, std::string_view name, std::string_view rest, std::size_t line) {
  Tokens tokens(rest);
  if (name == "attack") return set_envelope(sound.attack, tokens, line, name);
  if (name == "decay") return set_envelope(sound.decay, tokens, line, name);
  if (name == "release") return set_envelope(sound.release, tokens, line, name);
  if (name == "sustain") return set_float(sound.sustain, tokens, line, name);
  if (name == "volume") return set_float(sound.volume, tokens, line, name);
  if (name == "noise") return set_float(sound.noise, tokens, line, name);
  if (name == "distortion") return set_float(sound.distortion, tokens, line, name);
  if (name == "detune") return set_float(sound.detune, tokens, line, name);
  if (name == "vol-jitter") return set_float(sound.vol_jitter, tokens, line, name);
  if (name == "duty_sweep") return set_float(sound.duty_sweep, tokens, line, name);
  if (name == "steps") {
    const auto count = tokens.next();
    if (!count) return err(line, "steps needs a value");
    // The limit given is the field type's maximum, which the narrowing cast below relies on.
    const auto n = read_unsigned(*count, std::numeric_limits<std::uint32_t>::max());
    if (!n) return err(line, "invalid steps count " + quoted(*count));
    sound.steps = static_cast<std::uint32_t>(*n);
    return {};
  }
  if (name == "slide") {
    Result<void> a = set_float(sound.slide_amount, tokens, line, "slide amount");
    if (!a) return a;
    return set_float(sound.slide_time, tokens, line, "slide time");
  }
  if (name == "filter") {
    Result<void> cutoff = set_float(sound.filter_cutoff, tokens, line, "filter cutoff");
    if (!cutoff) return cutoff;
    const auto env = tokens.next();
    // Trailing parts may be left off from the right: "filter 800" sets the cutoff alone and keeps
    // the present filter_env and filter_envelope, while "filter 800 2 0.1" sets all three, with an
    // ease curve for the stage.
    if (!env) return {};
    Result<float> e = parse_float(*env, line, "filter env");
    if (!e) return std::move(e).error();
    sound.filter_env = *e;
    const auto time = tokens.next();
    if (!time) return {};
    Result<song::EnvelopeStage> stage = parse_envelope(*time, tokens.next(), line);
    if (!stage) return std::move(stage).error();
    sound.filter_envelope = *stage;
    return {};
  }
  if (name == "vibrato") return set_lfo(sound.vibrato, tokens, line, name);
  if (name == "tremolo") return set_lfo(sound.tremolo, tokens, line, name);
  if (name == "arpeggio") {
    const auto first = tokens.next();
    if (!first) return err(line, "arpeggio needs offsets");
    Result<song::SoundArpeggio> a = clips::parse_arpeggio(*first, tokens, line);
    if (!a) return std::move(a).error();
    sound.arpeggio = std::move(*a);
    return {};
  }
  if (name == "sample") return add_sample_zone(sound, tokens, line);
  if (name == "voice") return apply_voice(sound, tokens, line);
  return err(line, "unknown sound directive " + quoted(name));
}

Result<float> take_float(Tokens& tokens, std::string_view label, std::string_view kind, std::size_t line) {
  const auto token = tokens.next();
  if (!token) return err(line, "effect '" + std::string(kind) + "' missing " + std::string(label));
  return parse_float(*token, line, label);
}

namespace {

// The optional number that follows, read only when a token is left.
Result<float> take_optional(Tokens& tokens, std::string_view label, float fallback, std::size_t line) {
  const auto token = tokens.next();
  // Only a missing token yields the fallback; a token that is not a number is an error.
  if (!token) return fallback;
  return parse_float(*token, line, label);
}

// Shared by both filters: Plain holds a fixed cutoff, Param a parameter name with its cutoff
// limits, read maximum first. "lowpass 800" builds the first, "lowpass param speed 4000 200" the
// second.
template <class Plain, class Param>
Result<song::Effect> parse_filter(Tokens& tokens, std::string_view kind, std::size_t line) {
  // Peeking leaves a plain cutoff in the stream for take_float. On an exhausted stream the empty
  // optional differs from "param", so the missing cutoff is reported below.
  if (tokens.peek() == std::optional<std::string_view>("param")) {
    tokens.next();
    const std::string param_kind = std::string(kind) + " param";
    const auto name = tokens.next();
    if (!name) return err(line, "effect '" + param_kind + "' needs a parameter name");
    Result<float> a = take_float(tokens, "max cutoff", param_kind, line);
    if (!a) return std::move(a).error();
    Result<float> b = take_float(tokens, "min cutoff", param_kind, line);
    if (!b) return std::move(b).error();
    return song::Effect(Param{std::string(*name), *a, *b});
  }
  Result<float> cutoff = take_float(tokens, "cutoff", kind, line);
  if (!cutoff) return std::move(cutoff).error();
  return song::Effect(Plain{*cutoff});
}

}  // namespace

// A macro because it must declare the variable and return from the enclosing function on failure.
// It relies on tokens, kind and line being in scope under those names, and it expands to several
// statements, so it cannot be the unbraced body of an if.
#define DOVR_TAKE(var, label)                                \
  Result<float> var = take_float(tokens, label, kind, line); \
  if (!var) return std::move(var).error()
#define DOVR_TAKE_OPTIONAL(var, label, fallback)                    \
  Result<float> var = take_optional(tokens, label, fallback, line); \
  if (!var) return std::move(var).error()

// Reads the effect type, then its numbers, which are told apart by position alone. An optional
// value can therefore be given only together with those before it: "eq 3 -2 500" sets low_freq and
// leaves high_freq at 3000. Where a number has limits, it is clamped rather than refused.
Result<song::Effect> parse_effect(std::string_view text, std::size_t line) {
  using namespace song::note::effect;
  Tokens tokens(text);
  const auto kind_token = tokens.next();
  if (!kind_token) return err(line, "effect needs a type");
  const std::string_view kind = *kind_token;
  if (kind == "lowpass" || kind == "highpass") {
    if (kind == "lowpass") return parse_filter<Lowpass, LowpassParam>(tokens, kind, line);
    return parse_filter<Highpass, HighpassParam>(tokens, kind, line);
  }
  if (kind == "echo") {
    DOVR_TAKE(delay, "delay");
    DOVR_TAKE(feedback, "feedback");
    DOVR_TAKE(mix, "mix");
    return song::Effect(Echo{*delay, *feedback, *mix});
  }
  if (kind == "tremolo") {
    DOVR_TAKE(rate, "rate");
    DOVR_TAKE(depth, "depth");
    return song::Effect(Tremolo{*rate, *depth});
  }
  if (kind == "bitcrusher") {
    DOVR_TAKE(bits, "bits");
    // fmax and fmin drop a NaN operand, so clamping NaN would silently give 1; the test passes it
    // on to the cast instead. Other values land within 1 to 16, for example 20 becomes 16.
    const float clamped = std::isnan(*bits) ? *bits : std::fmin(std::fmax(*bits, 1.0f), 16.0f);
    return song::Effect(Bitcrusher{common::saturating_cast<std::uint8_t>(clamped)});
  }
  if (kind == "compressor") {
    DOVR_TAKE(threshold, "threshold");
    DOVR_TAKE(ratio, "ratio");
    DOVR_TAKE_OPTIONAL(attack, "compressor attack", 0.005f);
    DOVR_TAKE_OPTIONAL(release, "compressor release", 0.1f);
    // "compressor 1.5 0.5" yields threshold 1, ratio 1, attack 0.005 and release 0.1: threshold
    // has two limits, the others only a lower one.
    return song::Effect(Compressor{std::fmin(std::fmax(*threshold, 0.0f), 1.0f), std::fmax(*ratio, 1.0f),
                                   std::fmax(*attack, 0.0f), std::fmax(*release, 0.0f)});
  }
  if (kind == "eq") {
    DOVR_TAKE(low_db, "low_db");
    DOVR_TAKE(high_db, "high_db");
    DOVR_TAKE_OPTIONAL(low_freq, "eq low_freq", 300.0f);
    DOVR_TAKE_OPTIONAL(high_freq, "eq high_freq", 3000.0f);
    return song::Effect(Eq{*low_db, *high_db, std::fmax(*low_freq, 1.0f), std::fmax(*high_freq, 1.0f)});
  }
  if (kind == "delay_sync") {
    DOVR_TAKE(beats, "beats");
    DOVR_TAKE(feedback, "feedback");
    DOVR_TAKE(mix, "mix");
    return song::Effect(DelaySync{std::fmax(*beats, 0.0f), *feedback, *mix});
  }
  if (kind == "reverb") {
    // A word that does not read as a number is taken as a preset name. Peeking leaves a number in
    // place as room_size, and a bare "reverb" falls through to the missing room_size error.
    if (const auto next = tokens.peek(); next && !read_float(*next)) {
      return song::Effect(ReverbPreset{std::string(*next)});
    }
    DOVR_TAKE(room_size, "room_size");
    DOVR_TAKE(decay, "decay");
    DOVR_TAKE(mix, "mix");
    DOVR_TAKE_OPTIONAL(predelay, "reverb predelay", 0.01f);
    auto unit = [](float v) { return std::fmin(std::fmax(v, 0.0f), 1.0f); };
    // "reverb 1.4 0.5 -1" gives room size 1, decay 0.5, mix 0 and the default predelay of 0.01.
    return song::Effect(Reverb{unit(*room_size), unit(*decay), unit(*mix), std::fmax(*predelay, 0.0f)});
  }
  return err(line, "unknown effect " + quoted(kind));
}

#undef DOVR_TAKE
#undef DOVR_TAKE_OPTIONAL

}  // namespace track::format::sounds

namespace track::format::clips {

// The offset list has no count and ends at the word "rate": "0 4 7 rate 12" gives offsets 0, 4 and
// 7 at rate 12. Returning there leaves later tokens unread for the caller.
Result<song::SoundArpeggio> parse_arpeggio(std::string_view first, Tokens& tokens, std::size_t line) {
  song::SoundArpeggio arp;
  Result<float> offset = parse_float(first, line, "arpeggio offset");
  if (!offset) return std::move(offset).error();
  arp.offsets.push_back(*offset);
  while (const auto token = tokens.next()) {
    if (*token == "rate") {
      const auto value = tokens.next();
      if (!value) return err(line, "arpeggio rate needs a value");
      Result<float> rate = parse_float(*value, line, "arpeggio rate");
      if (!rate) return std::move(rate).error();
      if (*rate <= 0.0f) return err(line, "arpeggio needs 'rate <steps per second>'");
      arp.rate = *rate;
      return arp;
    }
    Result<float> next = parse_float(*token, line, "arpeggio offset");
    if (!next) return std::move(next).error();
    arp.offsets.push_back(*next);
  }
  return err(line, "arpeggio needs 'rate <steps per second>'");
}

}  // namespace track::format::clips
