/*
 * Reads animation clips from text, writes them back in one fixed form, and supplies the value
 * parsing, blending and cycle math they rely on. Clip::parse and parse_nested trim each line,
 * split it into tokens and pass it to apply_line, which adds to the clip or returns an error that
 * read_lines tags with its line number. Keys and cycles attach to the most recent channel, so line
 * order matters. Entries with child blocks take another route, through legacy::frames, which
 * builds the same Clip record from per-frame parameters. Key values stay as text tokens in the
 * clip, and Value::parse turns such tokens into typed values.
 */
#include "meshdoc/clip.h"

#include <cmath>

#include <fmt/format.h>

#include "common/float_text.h"
#include "dataformat/text.h"
#include "meshdoc/numbers.h"

namespace animation {
namespace {

// Runs parallel to kEasingValues: a word and its easing share an index, so an entry added to or
// moved in one table needs the same change in the other.
constexpr std::string_view kEasings[] = {"step", "ease-in", "ease-out", "ease",  "quad-in",
                                         "quad-out", "smoothstep", "ease-out-back", "linear"};
constexpr Easing kEasingValues[] = {Easing::Step,   Easing::EaseIn,  Easing::EaseOut,    Easing::Ease,       Easing::QuadIn,
                                    Easing::QuadOut, Easing::Smoothstep, Easing::EaseOutBack, Easing::Linear};

// Turns away infinities and NaN as well as text that isn't a number, so later comparisons and
// arithmetic start from finite input.
std::optional<double> finite(std::string_view token) {
  auto v = mesh::parser::read_f64(token);
  if (!v || !std::isfinite(*v)) return std::nullopt;
  return v;
}

std::string joined(std::span<const std::string_view> tokens) {
  std::string out;
  for (std::size_t i = 0; i < tokens.size(); ++i) {
    if (i) out += ' ';
    out += tokens[i];
  }
  return out;
}

std::vector<std::string> owned(std::span<const std::string_view> tokens) {
  return std::vector<std::string>(tokens.begin(), tokens.end());
}

void number(std::string& out, double v) { common::append_plain_number(out, v); }

// Wraps a clip error as a section error at the given line, the shape in which the readers here
// report failure.
datafile::ParseError at_line(std::size_t line, clip::ClipError e) {
  return datafile::ParseError::section_at(line, datafile::box_error(std::move(e)));
}

}  // namespace

std::string UnknownEasing::message() const { return fmt::format("unknown easing `{}`", text_); }

namespace easing {
std::optional<Easing> parse(std::string_view text) {
  for (std::size_t i = 0; i < std::size(kEasings); ++i) {
    if (kEasings[i] == text) return kEasingValues[i];
  }
  return std::nullopt;
}
datafile::Result<Easing, UnknownEasing> from_str(std::string_view text) {
  if (auto e = parse(text)) return *e;
  return UnknownEasing(std::string(text));
}
// The reverse lookup of parse over the same tables. A value missing from the table is written as
// "linear".
std::string_view name(Easing e) {
  for (std::size_t i = 0; i < std::size(kEasings); ++i) {
    if (kEasingValues[i] == e) return kEasings[i];
  }
  return "linear";
}
bool is_name(std::string_view text) { return parse(text).has_value(); }
}  // namespace easing

namespace value {

// Indexed by the enum's numeric value, so the names must stay in the order of Kind.
std::string_view kind_name(Kind kind) {
  constexpr std::string_view names[] = {"Scalar", "Vec2", "Vec3", "Rotor", "Color", "Symbol"};
  return names[static_cast<std::size_t>(kind)];
}

// Accepts six or eight hex digits of either case, with or without a leading #. For example,
// #ff8000 gives 1, 128/255, 0 and an alpha of 1.
std::optional<std::array<double, 4>> hex_color(std::string_view text) {
  if (!text.empty() && text.front() == '#') text.remove_prefix(1);
  // Checked after the # is gone. An even length also keeps text[i + 1] within range in the loop
  // below.
  if (text.size() != 6 && text.size() != 8) return std::nullopt;
  auto digit = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  // Alpha starts at 1 and is overwritten only when a fourth pair of digits is present.
  std::array<double, 4> out{0, 0, 0, 1.0};
  for (std::size_t i = 0; i < text.size(); i += 2) {
    const int hi = digit(text[i]), lo = digit(text[i + 1]);
    if (hi < 0 || lo < 0) return std::nullopt;
    out[i / 2] = static_cast<double>(hi * 16 + lo) / 255.0;
  }
  return out;
}

// The caller picks the kind; the tokens aren't used to guess it. The token count must match
// exactly, so two numbers don't pass as a Vec3, while a Symbol takes any single token.
std::optional<Value> Value::parse(Kind kind, std::span<const std::string> tokens) {
  auto numbers = [&](auto& out) -> bool {
    if (tokens.size() != out.size()) return false;
    for (std::size_t i = 0; i < out.size(); ++i) {
      auto v = finite(tokens[i]);
      if (!v) return false;
      out[i] = *v;
    }
    return true;
  };
  switch (kind) {
    case Kind::Scalar: {
      std::array<double, 1> a{};
      if (!numbers(a)) return std::nullopt;
      return Value{Scalar{a[0]}};
    }
    case Kind::Vec2: {
      Vec2 v;
      if (!numbers(v.v)) return std::nullopt;
      return Value{v};
    }
    case Kind::Vec3: {
      Vec3 v;
      if (!numbers(v.v)) return std::nullopt;
      return Value{v};
    }
    case Kind::Rotor: {
      Rotor v;
      if (!numbers(v.v)) return std::nullopt;
      return Value{v};
    }
    case Kind::Color: {
      if (tokens.size() != 1) return std::nullopt;
      auto c = hex_color(tokens[0]);
      if (!c) return std::nullopt;
      return Value{Color{*c}};
    }
    case Kind::Symbol:
      if (tokens.size() != 1) return std::nullopt;
      return Value{Symbol{std::make_shared<const std::string>(tokens[0])}};
  }
  return std::nullopt;
}

// Normalized interpolation of two rotors. The result has unit length even when a and b don't,
// except in the fallback below.
std::array<double, 4> nlerp(const std::array<double, 4>& a, const std::array<double, 4>& b0, double t) {
  std::array<double, 4> b = b0;
  const double dot = a[0] * b[0] + a[1] * b[1] + a[2] * b[2] + a[3] * b[3];
  // b and -b stand for the same rotation; taking the nearer one keeps the path short.
  if (dot < 0) {
    for (double& c : b) c = -c;
  }
  std::array<double, 4> r{};
  double s = 0;
  for (std::size_t i = 0; i < 4; ++i) {
    r[i] = std::fma(b[i] - a[i], t, a[i]);
    s += r[i] * r[i];
  }
  // Written as a negation so that a NaN sum takes this exit too. Two zero rotors also end here,
  // and a is returned as it is rather than divided by zero.
  if (!(s > 0)) return a;
  const double len = std::sqrt(s);
  for (double& c : r) c /= len;
  return r;
}

// Scalars, vectors and colors blend linearly by component, and rotors go through nlerp. Values of
// different kinds, and symbols, can't be mixed, so they fall through to the last line and switch
// from a to b once t reaches 1. t isn't clamped: a scalar going from 2 to 4 at t = 1.5 gives 5.
Value Value::blend(const Value& a, const Value& b, double t) {
  auto lerp = [t](const auto& x, const auto& y) {
    auto out = x;
    for (std::size_t i = 0; i < out.v.size(); ++i) out.v[i] = std::fma(y.v[i] - x.v[i], t, x.v[i]);
    return out;
  };
  if (a.kind() == b.kind()) {
    switch (a.kind()) {
      case Kind::Scalar: {
        const double x = std::get<Scalar>(a.v).v, y = std::get<Scalar>(b.v).v;
        return Value{Scalar{std::fma(y - x, t, x)}};
      }
      case Kind::Vec2: return Value{lerp(std::get<Vec2>(a.v), std::get<Vec2>(b.v))};
      case Kind::Vec3: return Value{lerp(std::get<Vec3>(a.v), std::get<Vec3>(b.v))};
      case Kind::Color: return Value{lerp(std::get<Color>(a.v), std::get<Color>(b.v))};
      case Kind::Rotor: return Value{Rotor{nlerp(std::get<Rotor>(a.v).v, std::get<Rotor>(b.v).v, t)}};
      case Kind::Symbol: break;
    }
  }
  return t >= 1 ? b : a;
}

}  // namespace value

// ---- cycles ----

datafile::Result<Cycle, std::string> Cycle::parse(std::span<const std::string_view> args) {
  // args excludes the `cycle` word itself. Four finite numbers come first, then the wave, and only
  // `gait` may be followed by a duty. The error is plain text, which apply_line wraps in a
  // ClipError.
  auto expected = [&] {
    return fmt::format(
        "expected `cycle <period> <phase> <amplitude> <offset> sine|triangle|gait [duty]`, found `cycle {}`",
        joined(args));
  };
  if (args.size() < 4) return expected();
  std::array<double, 4> n{};
  for (std::size_t i = 0; i < 4; ++i) {
    auto v = finite(args[i]);
    if (!v) return expected();
    n[i] = *v;
  }
  Cycle c;
  c.period = n[0], c.phase = n[1], c.amplitude = n[2], c.offset = n[3];
  // at divides by the period, so zero must be refused here.
  if (c.period <= 0) return fmt::format("cycle period must be above 0, found `{}`", common::plain_number_text(c.period));
  if (args.size() == 5) {
    if (args[4] == "sine") c.wave = WaveShape::Sine;
    else if (args[4] == "triangle") c.wave = WaveShape::Triangle;
    else if (args[4] == "gait") c.wave = WaveShape::Gait;
    else return expected();
    return c;
  }
  if (args.size() == 6) {
    if (args[4] != "gait") return expected();
    auto d = mesh::parser::read_f64(args[5]);
    if (!d) return expected();
    // The negated form also refuses NaN. Keeping the duty away from 0 and 1 matters because at
    // divides by both duty and 1 - duty.
    if (!(*d >= 0.05 && *d <= 0.95)) {
      return fmt::format("gait duty must be within 0.05..=0.95, found `{}`", common::plain_number_text(*d));
    }
    c.wave = WaveShape::Gait;
    c.duty = *d;
    return c;
  }
  return expected();
}

// Writes the words in the order parse expects. A gait gets its duty written even if the source
// line left it out.
std::string Cycle::text() const {
  std::string out = "cycle ";
  for (double v : {period, phase, amplitude, offset}) {
    number(out, v);
    out += ' ';
  }
  switch (wave) {
    case WaveShape::Sine: out += "sine"; break;
    case WaveShape::Triangle: out += "triangle"; break;
    case WaveShape::Gait:
      out += "gait ";
      number(out, duty);
      break;
  }
  return out;
}

// Evaluates the wave at x, given in the same unit as the period, then scales it by the amplitude
// and adds the offset. Each wave starts a period at 1, so phase 0 begins at offset + amplitude.
double Cycle::at(double x) const {
  constexpr double pi = 3.141592653589793;
  double u = std::fmod(x / period + phase, 1.0);
  // fmod keeps the sign of its first argument, so times before zero need shifting up. With period
  // 40 and phase 0.25, x = -20 gives -0.25, which becomes 0.75.
  if (u < 0) u += 1;
  double w = 0;
  switch (wave) {
    case WaveShape::Sine: w = u < 0.5 ? std::cos(2 * pi * u) : -std::cos(2 * pi * (u - 0.5)); break;
    // Falls from 1 at u = 0 to -1 at u = 0.5 and climbs back, crossing 0 at u = 0.25 and 0.75.
    case WaveShape::Triangle: w = u < 0.5 ? std::fma(u, -4, 1) : std::fma(u, 4, -3); break;
    // Falls from 1 to -1 over the duty part of the period and rises again over the rest. With duty
    // 0.6 it crosses 0 at u = 0.3, bottoms out at 0.6 and crosses 0 again at 0.8.
    case WaveShape::Gait: w = u < duty ? std::cos(pi * u / duty) : -std::cos(pi * (u - duty) / (1 - duty)); break;
  }
  return std::fma(amplitude, w, offset);
}

// ---- tokens ----

namespace tokens {

// The tokens are views into line, which must outlive them. Quotes group text only where a token
// starts, and the quotes themselves are dropped, so "" yields an empty token.
std::vector<std::string_view> split(std::string_view line) {
  std::vector<std::string_view> out;
  std::size_t i = 0;
  while (true) {
    while (i < line.size()) {
      const std::size_t w = datafile::text::white_space_at(line, i);
      if (w == 0) break;
      i += w;
    }
    if (i >= line.size()) break;
    if (line[i] == '"') {
      const std::size_t close = line.find('"', i + 1);
      // A quote with no partner isn't an error: the code below reads it as an ordinary character
      // of a plain token.
      if (close != std::string_view::npos) {
        out.push_back(line.substr(i + 1, close - i - 1));
        i = close + 1;
        continue;
      }
    }
    const std::size_t start = i;
    while (i < line.size() && datafile::text::white_space_at(line, i) == 0) ++i;
    out.push_back(line.substr(start, i - start));
  }
  return out;
}

// Quotes an empty token, which would otherwise vanish when read back, and one with white space,
// which split would cut apart.
void append_quoted(std::string& out, std::string_view token) {
  bool quote = token.empty() || token.front() == '"';
  for (std::size_t i = 0; !quote && i < token.size(); ++i) quote = datafile::text::white_space_at(token, i) != 0;
  if (!quote) {
    out += token;
    return;
  }
  out += '"';
  out += token;
  out += '"';
}

}  // namespace tokens

// ---- the clip record ----

namespace clip {

// Splits at the last dot, so `rig.arm.rotation` is the object `rig.arm` with the property
// `rotation`. Both views point into target and last no longer than the channel does.
std::pair<std::string_view, std::optional<std::string_view>> Channel::target_and_property() const {
  const std::string_view t = target;
  const std::size_t dot = t.rfind('.');
  if (dot == std::string_view::npos) return {t, std::nullopt};
  return {t.substr(0, dot), t.substr(dot + 1)};
}

// Guesses the kind from the text alone. A `rotation` property settles it at once; otherwise the
// first key that isn't `rest` decides by its count of numbers, and later keys aren't consulted.
// Numbers are tried before colors, so `112233` is a Scalar while `#112233` is a Color.
std::optional<value::Kind> Channel::inferred_kind() const {
  using value::Kind;
  if (auto [_, property] = target_and_property(); property && *property == "rotation") return Kind::Rotor;
  for (const Key& k : keys) {
    if (k.values.size() == 1 && k.values[0] == "rest") continue;
    std::size_t numbers = 0;
    for (const std::string& t : k.values) numbers += mesh::parser::read_f64(t) ? 1 : 0;
    if (numbers == k.values.size()) {
      switch (numbers) {
        case 1: return Kind::Scalar;
        case 2: return Kind::Vec2;
        case 3: return Kind::Vec3;
        case 4: return Kind::Rotor;
        default: return std::nullopt;
      }
    }
    if (k.values.size() == 1) return value::hex_color(k.values[0]) ? Kind::Color : Kind::Symbol;
    return std::nullopt;
  }
  // Reached when there are no keys or only `rest` ones. Cycles produce plain numbers, hence
  // Scalar.
  if (!cycles.empty()) return Kind::Scalar;
  return std::nullopt;
}

// What the three strings mean depends on the kind. Malformed fills them all, as directive,
// expectation and line, while MixedForms uses none, so message and debug must read them per kind.
ClipError::ClipError(Kind kind, std::string a, std::string b, std::string c)
    : kind_(kind), a_(std::move(a)), b_(std::move(b)), c_(std::move(c)) {}
ClipError ClipError::unknown_line(std::string line) { return ClipError(Kind::UnknownLine, std::move(line)); }
ClipError ClipError::malformed(std::string directive, std::string expected, std::string line) {
  return ClipError(Kind::Malformed, std::move(directive), std::move(expected), std::move(line));
}
ClipError ClipError::outside_channel(std::string keyword) { return ClipError(Kind::OutsideChannel, std::move(keyword)); }
ClipError ClipError::cycle(std::string message) { return ClipError(Kind::Cycle, std::move(message)); }
ClipError ClipError::mixed_forms() { return ClipError(Kind::MixedForms); }
ClipError ClipError::missing_duration(std::string frame) { return ClipError(Kind::MissingDuration, std::move(frame)); }

std::string ClipError::message() const {
  switch (kind_) {
    case Kind::UnknownLine: return fmt::format("unknown animation line `{}`", a_);
    case Kind::Malformed: return fmt::format("`{}` expects {}, found `{}`", a_, b_, c_);
    case Kind::OutsideChannel: return fmt::format("`{}` before any `channel` line", a_);
    case Kind::Cycle: return a_;
    case Kind::MixedForms: return "a clip cannot hold both `channel` lines and `###` frames";
    case Kind::MissingDuration: return fmt::format("frame `{}` has no `duration` line", a_);
  }
  return {};
}

std::string ClipError::debug() const {
  using datafile::debug_quoted;
  switch (kind_) {
    case Kind::UnknownLine: return fmt::format("UnknownLine({})", debug_quoted(a_));
    case Kind::Malformed:
      return fmt::format("Malformed {{ directive: {}, expected: {}, line: {} }}", debug_quoted(a_), debug_quoted(b_),
                         debug_quoted(c_));
    case Kind::OutsideChannel: return fmt::format("OutsideChannel({})", debug_quoted(a_));
    case Kind::Cycle: return fmt::format("Cycle({})", debug_quoted(a_));
    case Kind::MixedForms: return "MixedForms";
    case Kind::MissingDuration: return fmt::format("MissingDuration({})", debug_quoted(a_));
  }
  return {};
}

// With a single token nothing is taken as easing, so a lone `step` remains a value. The tokens `1
// ease` give the value 1 with the easing Ease.
std::pair<std::vector<std::string>, std::optional<Easing>> split_easing(std::span<const std::string_view> tokens) {
  if (tokens.size() >= 2) {
    if (auto e = easing::parse(tokens.back())) return {owned(tokens.first(tokens.size() - 1)), e};
  }
  return {owned(tokens), std::nullopt};
}

// Applies one line to the clip. The line must hold at least one token, since the first is read
// unchecked; read_lines ensures this by skipping blank lines. Each branch validates its arguments
// before touching the clip. The two reference parameters gather what read_lines needs to settle
// looping after the last line.
datafile::Result<void, ClipError> apply_line(Clip& clip, std::string_view line, bool& at_seen,
                                             std::optional<bool>& loop_line) {
  const std::vector<std::string_view> toks = tokens::split(line);
  std::string_view keyword = toks.front();
  // An @ is accepted before any keyword and means the same line, but a single one anywhere changes
  // the clip's default to looping.
  if (keyword.starts_with('@')) {
    keyword.remove_prefix(1);
    at_seen = true;
  }
  const std::span<const std::string_view> args = std::span(toks).subspan(1);
  auto malformed = [&](std::string_view expected) {
    return ClipError::malformed(std::string(keyword), std::string(expected), std::string(line));
  };
  if (keyword == "fps") {
    if (args.size() != 1) return malformed("a whole number above 0");
    std::string_view t = args[0];
    // Lets `24.0` through as 24 by cutting the suffix, since the value is then read as a whole
    // number.
    if (t.ends_with(".0")) t.remove_suffix(2);
    auto v = mesh::parser::read_u32(t);
    if (!v || *v == 0) return malformed("a whole number above 0");
    clip.fps = *v;
  } else if (keyword == "length") {
    std::optional<double> v;
    if (args.size() == 1) v = finite(args[0]);
    if (!v || *v < 0) return malformed("a frame count of 0 or more");
    clip.length = *v;
  } else if ((keyword == "loop" || keyword == "hold") && args.empty()) {
    // The last such line wins. With extra words the condition fails and the line ends up reported
    // as unknown.
    loop_line = keyword == "loop";
  } else if (keyword == "channel") {
    if (args.empty()) return malformed("`<target>[.<property>]`");
    Channel c;
    c.target = std::string(args[0]);
    std::span<const std::string_view> rest = args.subspan(1);
    // A final easing word becomes the channel's easing rather than an argument: `face.morph smile
    // ease` keeps only `smile`. The size check leaves a lone target alone even if it is spelled
    // like an easing.
    if (args.size() >= 2) {
      if (auto e = easing::parse(args.back())) {
        c.easing = e;
        rest = rest.first(rest.size() - 1);
      }
    }
    c.arguments = owned(rest);
    clip.channels.push_back(std::move(c));
  } else if (keyword == "k") {
    constexpr std::string_view expected = "`<frame> <value…> [easing]`";
    if (args.size() < 2) return malformed(expected);
    auto frame = finite(args[0]);
    if (!frame) return malformed(expected);
    // Checked after the arguments, so a malformed key is reported as malformed even when no
    // channel is open.
    if (clip.channels.empty()) return ClipError::outside_channel("k");
    auto [values, e] = split_easing(args.subspan(1));
    // Keys are appended in file order, with no sorting by frame and no check for duplicates.
    clip.channels.back().keys.push_back(Key{*frame, std::move(values), e});
  } else if (keyword == "cycle") {
    auto c = Cycle::parse(args);
    if (!c) return ClipError::cycle(std::move(c).error());
    if (clip.channels.empty()) return ClipError::outside_channel("cycle");
    clip.channels.back().cycles.push_back(*c);
  } else if (keyword == "marker") {
    constexpr std::string_view expected = "`<frame> <name> [argument…]`";
    if (args.size() < 2) return malformed(expected);
    // Markers and spans sit on whole, unsigned frames, unlike keys, whose frame may be fractional
    // or negative.
    auto frame = mesh::parser::read_u32(args[0]);
    if (!frame) return malformed(expected);
    clip.markers.push_back(timeline::Marker{*frame, std::string(args[1]), owned(args.subspan(2))});
  } else if (keyword == "span") {
    constexpr std::string_view expected = "`<from> <to> <name> [argument…]` with from ≤ to";
    if (args.size() < 3) return malformed(expected);
    auto from = mesh::parser::read_u32(args[0]);
    auto to = mesh::parser::read_u32(args[1]);
    // A span may start and end on the same frame.
    if (!from || !to || *to < *from) return malformed(expected);
    clip.spans.push_back(timeline::Span{*from, *to, std::string(args[2]), owned(args.subspan(3))});
  } else {
    return ClipError::unknown_line(std::string(line));
  }
  return {};
}

namespace {

// Lines read from `first_line` on; errors carry first_line + position.
datafile::Result<Clip> read_lines(const datafile::Lines& lines, std::size_t first_line) {
  Clip clip;
  bool at_seen = false;
  std::optional<bool> loop_line;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const std::string_view t = datafile::text::trim(lines[i]);
    if (t.empty()) continue;
    // Stops at the first bad line. i counts blank lines too, so the reported number matches the
    // position in the source.
    if (auto r = apply_line(clip, t, at_seen, loop_line); !r) return at_line(first_line + i, std::move(r).error());
  }
  // Settled only after every line is read: an explicit `loop` or `hold` beats the @ default
  // wherever it stands. A clip with neither, and no @, doesn't loop.
  clip.looping = loop_line ? *loop_line : at_seen;
  return clip;
}

}  // namespace

datafile::Result<Clip> Clip::parse(const datafile::Lines& lines) { return read_lines(lines, 1); }

datafile::Result<Clip> Clip::parse_nested(const datafile::Instance& entry) {
  // Child blocks mark the frame form, which has its own reader; the entry's own lines must then be
  // blank.
  if (!entry.children.empty()) return legacy::frames(entry);
  return read_lines(entry.lines, entry.line);
}

namespace {

// " token" per token, " easing" when set, then the line end.
void append_tail(std::string& out, std::span<const std::string> tokens, std::optional<Easing> e) {
  for (const std::string& t : tokens) {
    out += ' ';
    tokens::append_quoted(out, t);
  }
  if (e) {
    out += ' ';
    out += easing::name(*e);
  }
  out += '\n';
}

}  // namespace

// Writes a fixed layout that parse can read, whatever the layout of the source. No @ is written
// and `hold` is left out, because a clip without either reads back as not looping.
void Clip::serialize(std::string& out) const {
  out += "fps ";
  out += std::to_string(fps);
  out += '\n';
  if (length) {
    out += "length ";
    number(out, *length);
    out += '\n';
  }
  if (looping) out += "loop\n";
  for (const Channel& c : channels) {
    out += "\nchannel ";
    tokens::append_quoted(out, c.target);
    append_tail(out, c.arguments, c.easing);
    // Keys go before cycles, so lines that were interleaved in the source are regrouped, each
    // group keeping its own order.
    for (const Key& k : c.keys) {
      out += "k ";
      number(out, k.frame);
      append_tail(out, k.values, k.easing);
    }
    for (const Cycle& cy : c.cycles) {
      out += cy.text();
      out += '\n';
    }
  }
  // Returning here keeps a clip without markers or spans from ending in a stray blank line.
  if (markers.empty() && spans.empty()) return;
  out += '\n';
  auto rest = [&](std::string_view name, std::span<const std::string> arguments) {
    out += ' ';
    tokens::append_quoted(out, name);
    append_tail(out, arguments, std::nullopt);
  };
  for (const timeline::Marker& m : markers) {
    out += fmt::format("marker {}", m.frame);
    rest(m.name, m.arguments);
  }
  for (const timeline::Span& s : spans) {
    out += fmt::format("span {} {}", s.from, s.to);
    rest(s.name, s.arguments);
  }
}

// Compares the whole target, property included, and returns the first match when several channels
// share it. The pointer goes stale once channels grows or is destroyed.
const Channel* Clip::channel(std::string_view name) const {
  for (const Channel& c : channels) {
    if (c.target == name) return &c;
  }
  return nullptr;
}

}  // namespace clip

// ---- legacy frame blocks ----

namespace legacy {

// Converts frame blocks, each with a duration in seconds, into a looping 60 fps clip. The first
// pass reads the blocks, the next turns durations into start frames, and the last two create the
// channels and fill in their keys. Every channel gets a key for every frame, so durations of 1 and
// 0.5 give keys at 0 and 60 and a length of 90.
datafile::Result<clip::Clip> frames(const datafile::Instance& entry) {
  using clip::ClipError;
  for (const std::string& l : entry.lines) {
    if (!datafile::text::is_blank(l)) return at_line(entry.line, ClipError::mixed_forms());
  }
  struct Frame {
    std::vector<std::pair<std::string, std::vector<std::string>>> params;
    std::optional<Easing> easing;
    double duration = 0;
  };
  std::vector<Frame> frames;
  frames.reserve(entry.children.size());
  for (const datafile::Instance& block : entry.children) {
    Frame f;
    std::optional<double> duration;
    for (std::size_t i = 0; i < block.lines.size(); ++i) {
      const std::string_view t = datafile::text::trim(block.lines[i]);
      if (t.empty()) continue;
      const auto words = datafile::text::split_white_space(t);
      auto bad = [&](std::string_view expected) {
        return at_line(block.line + i, ClipError::malformed("frame", std::string(expected), std::string(t)));
      };
      // Three words are a point whatever the first one is: `hand 3 4` becomes `hand.position` with
      // the values 3 and 4. Being tested first, this form takes precedence over `duration` and
      // `easing`.
      if (words.size() == 3) {
        f.params.push_back({fmt::format("{}.position", words[0]), {std::string(words[1]), std::string(words[2])}});
      } else if (words.size() == 2 && words[0] == "duration") {
        auto d = finite(words[1]);
        if (!d || *d < 0) return bad("`duration <seconds>`");
        duration = *d;
      } else if (words.size() == 2 && words[0] == "easing") {
        auto e = easing::parse(words[1]);
        if (!e) return bad("`easing <word>`");
        f.easing = e;
      } else if (words.size() == 2) {
        f.params.push_back({std::string(words[0]), {std::string(words[1])}});
      } else {
        return bad("`<point> <x> <y>` or `<parameter> <value>`");
      }
    }
    // Checked after the whole block is read, so a malformed line in it is reported first. A
    // duration of 0 counts as present.
    if (!duration) return at_line(block.line, ClipError::missing_duration(block.name));
    f.duration = *duration;
    frames.push_back(std::move(f));
  }
  // Rounds to a millionth of a frame to drop floating-point noise from the running sum: 0.1 + 0.2
  // seconds lands on exactly 18.
  auto on_timeline = [](double seconds) { return std::round(seconds * 60 * 1000000) / 1000000; };
  clip::Clip clip;
  clip.fps = 60;
  clip.looping = true;
  std::vector<double> starts;
  double total = 0;
  for (const Frame& f : frames) {
    // The start is taken before this frame's own duration is added. total itself stays unrounded,
    // so rounding errors don't build up over many frames.
    starts.push_back(on_timeline(total));
    total += f.duration;
  }
  clip.length = on_timeline(total);
  for (const Frame& f : frames) {
    for (const auto& [name, _] : f.params) {
      // Gives each name one channel, in order of first appearance across the frames.
      if (clip.channel(name)) continue;
      clip::Channel c;
      c.target = name;
      c.easing = Easing::Step;
      clip.channels.push_back(std::move(c));
    }
  }
  for (clip::Channel& c : clip.channels) {
    c.keys.reserve(frames.size());
    for (std::size_t i = 0; i < frames.size(); ++i) {
      clip::Key k;
      k.frame = starts[i];
      for (const auto& [name, values] : frames[i].params) {
        if (name == c.target) {
          k.values = values;
          // If a frame sets the same parameter twice, the first value is used.
          break;
        }
      }
      // A frame that doesn't mention the parameter gets a `rest` key, so the value from the frame
      // before doesn't carry on.
      if (k.values.empty()) k.values = {"rest"};
      // Step is already the channel's easing, so only a different one is stored on the key.
      if (frames[i].easing && *frames[i].easing != Easing::Step) k.easing = frames[i].easing;
      c.keys.push_back(std::move(k));
    }
  }
  return clip;
}

}  // namespace legacy
}  // namespace animation
