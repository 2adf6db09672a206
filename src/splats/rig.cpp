/*
 * Reads the sections of a rig text into tails, capes, clips and parts, and writes them back. A
 * section body is a list of lines, each a key and a value; parse_lines splits them and hands each
 * pair to the setter of the entry being built. Tails and capes first offer a key to the setters
 * they share for bounds, warmth and springs, then look at their own keys, and a key nobody takes
 * is an error. The first bad line ends the parse with its line number. Writing leaves out many
 * optional settings that hold their usual value, so the reader's starting values and the writer's
 * tests have to agree.
 */
#include "splats/rig.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <system_error>

#include <fmt/format.h>

#include "common/float_text.h"
#include "dataformat/text.h"

namespace splats {

namespace {

using datafile::Result;
namespace text = datafile::text;

// A quoted string literal: quotes, backslashes and control characters escaped.
std::string literal(std::string_view s) {
  std::string out = "\"";
  for (const char ch : s) {
    // Where char is signed, a byte from 0x80 up would be negative and pass for a control character
    // below. As unsigned it is copied unchanged, which keeps UTF-8 text whole.
    const auto c = static_cast<unsigned char>(ch);
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      case '\0': out += "\\0"; break;
      default:
        if (c < 0x20 || c == 0x7f) {
          out += fmt::format("\\u{{{:x}}}", c);
        } else {
          out += ch;
        }
    }
  }
  out += '"';
  return out;
}

TailLineError bad(std::string_view key, std::string_view value) {
  return TailLineError::bad_value(std::string(key), std::string(value));
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Whether a decimal text that from_chars found out of the f32 range is too small (it rounds
// to zero) rather than too large: from the position of its first nonzero digit and its
// exponent.
bool below_range(std::string_view s) {
  const std::size_t e = s.find_first_of("eE");
  const std::string_view mantissa = s.substr(0, e);
  // Without a point, find gives npos and min turns it into the length, as if the point stood after
  // the last digit.
  const std::size_t point = std::min(mantissa.find('.'), mantissa.size());
  const std::size_t first = mantissa.find_first_of("123456789");
  // Only zeros before the exponent, so the value is zero whatever the exponent says.
  if (first == std::string_view::npos) return true;
  // The decimal order of the first nonzero digit: 1 for "1", 0 for "0.1", -1 for "0.01".
  long long order = first < point ? static_cast<long long>(point - first)
                                  : -static_cast<long long>(first - point - 1);
  if (e != std::string_view::npos) {
    std::string_view exp = s.substr(e + 1);
    const bool negative = !exp.empty() && exp[0] == '-';
    // from_chars takes no plus sign, and the minus is already kept in negative.
    if (!exp.empty() && (exp[0] == '-' || exp[0] == '+')) exp.remove_prefix(1);
    long long value = 0;
    const auto [ptr, ec] = std::from_chars(exp.data(), exp.data() + exp.size(), value);
    // The exponent does not even fit a long long, so its sign alone decides.
    if (ec == std::errc::result_out_of_range) return negative;
    order += negative ? -value : value;
  }
  // Enough only because the text is known to be out of range, which puts the order far from zero
  // on one side: "1e-50" gives 1 - 50 = -49 and is too small, "1e50" gives 51 and is too large.
  return order <= 0;
}

// The standard text of a decimal number: a sign, digits with a fraction and exponent, or
// inf, infinity or nan in any case. from_chars takes no "+" and would take "nan(...)".
std::optional<float> read_float(std::string_view s) {
  bool negative = false;
  if (!s.empty() && (s[0] == '+' || s[0] == '-')) {
    negative = s[0] == '-';
    s.remove_prefix(1);
  }
  // from_chars accepts a minus of its own, so without the check for a second sign "+-1" would read
  // as -1.
  if (s.empty() || s[0] == '+' || s[0] == '-' || s.find('(') != std::string_view::npos) return std::nullopt;
  float v = 0;
  const auto [ptr, ec] = std::from_chars(s.data(), s.data() + s.size(), v, std::chars_format::general);
  // The whole text has to be used up, so "1.5x" is refused. This comes before the range check, so
  // trailing text is refused for numbers out of range too.
  if (ptr != s.data() + s.size()) return std::nullopt;
  if (ec == std::errc::result_out_of_range) {
    // from_chars leaves v alone when the number is out of range. "1e-50" becomes 0 and "1e50"
    // infinity, so such numbers are rounded and not refused.
    v = below_range(s) ? 0.0f : rig_infinity;
  } else if (ec != std::errc()) {
    return std::nullopt;
  }
  // Applied last, so the sign also reaches the rounded values: "-1e-50" gives -0 and "-1e50" minus
  // infinity.
  return negative ? -v : v;
}

// Reads a whole decimal integer with an optional plus, and a minus only where allowed. "+5" is 5,
// while "+-5", a lone "-" and "5x" are refused. Unlike read_float, a number out of range is
// refused and not clamped.
template <class Int>
std::optional<Int> read_int(std::string_view s, bool allow_minus) {
  const bool plus = !s.empty() && s[0] == '+';
  if (plus) s.remove_prefix(1);
  if (!plus && !s.empty() && s[0] == '-' && allow_minus) {
    // Needs a digit after the minus, so a lone "-" stops here.
    if (s.size() < 2 || !is_digit(s[1])) return std::nullopt;
  } else if (s.empty() || !is_digit(s[0])) {
    return std::nullopt;
  }
  Int v{};
  const auto [ptr, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (ec != std::errc() || ptr != s.data() + s.size()) return std::nullopt;
  return v;
}

void line(std::string& out, std::string_view key, std::string_view value) {
  out.append(key).append(" ").append(value).append("\n");
}

void line_count(std::string& out, std::string_view key, std::size_t v) { line(out, key, std::to_string(v)); }

// Applies a parsed value to a field, or passes on its error.
template <class T>
LineResult store(Result<T, TailLineError> r, T& field) {
  // The field changes only after a successful read; on an error it keeps its old value.
  if (!r) return std::move(r).error();
  field = std::move(r).value();
  return {};
}

// The type of the field picks the parser, so giving a field another type also changes which texts
// it accepts.
template <class T>
LineResult store_number(std::string_view key, std::string_view value, T& field) {
  return store(recipe::number<T>(key, value), field);
}

LineResult store_vector(std::string_view key, std::string_view value, Vector& field) {
  return store(recipe::vector(key, value), field);
}

// The shared keys of tails and capes: bounds, warmth and springs. True when taken.
Result<bool, TailLineError> shared_key(std::string_view key, std::string_view value, Bounds& region,
                                       Bounds& bind_region, Warmth& warmth, SpringSettings& springs) {
  // Each setter answers with an error, true for a key it took, or false for a key it does not
  // know. Both an error and true end the search here; only false lets the next setter try.
  auto b = recipe::set_bounds(key, value, region, bind_region);
  if (!b || *b) return b;
  auto w = recipe::set_warmth(key, value, warmth);
  if (!w || *w) return w;
  return recipe::set_springs(key, value, springs);
}

// Parses a body with a fresh value and a line setter.
template <class T, class Apply>
Result<T> parse_entry(const datafile::Lines& lines, T value, Apply apply) {
  // apply works on this function's own copy, so keys absent from the text keep the values the
  // caller passed in, and a half-filled entry is dropped on an error.
  auto r = recipe::parse_lines(lines, [&](std::string_view key, std::string_view v) { return apply(value, key, v); });
  if (!r) return std::move(r).error();
  return value;
}

bool may_bind_to(const Bounds& bind_region, const Warmth& warmth, const Splat& splat) {
  return bind_region.contains(splat.position) && warmth.contains(splat);
}

// A name already in the list gets the new value in place and so keeps its position among the
// sections; a new name goes to the end.
template <class T>
void set_named(datafile::SectionList<T>& list, const std::string& name, T value) {
  if (T* present = list.get(name)) {
    *present = std::move(value);
  } else {
    list.items.push_back({name, std::move(value), std::nullopt});
  }
}

// Removes every item of that name, and does nothing when there is none.
template <class T>
void remove_named(datafile::SectionList<T>& list, std::string_view name) {
  std::erase_if(list.items, [&](const datafile::Named<T>& item) { return item.name == name; });
}

}  // namespace

// The minimum belongs to the box and the maximum does not, so a point on the face shared by two
// adjoining boxes lies in just one of them. A NaN coordinate is in no box.
bool Bounds::contains(const Vector& p) const {
  return min.x <= p.x && p.x < max.x && min.y <= p.y && p.y < max.y && min.z <= p.z && p.z < max.z;
}

// Warmth is red minus blue: a splat with red 0.8 and blue 0.3 has 0.5. As with Bounds, low is
// included and high is not.
bool Warmth::contains(const Splat& splat) const {
  const float w = splat.color[0] - splat.color[2];
  return low <= w && w < high;
}

TailLineError TailLineError::unknown_key(std::string key) { return {Kind::UnknownKey, std::move(key), {}}; }

TailLineError TailLineError::bad_value(std::string key, std::string value) {
  return {Kind::BadValue, std::move(key), std::move(value)};
}

// The value is quoted and escaped, so an empty one or one with control characters stays visible in
// the message; the key appears as it was read.
std::string TailLineError::message() const {
  if (kind_ == Kind::UnknownKey) return "unknown setting " + key_;
  return key_ + ": cannot read " + literal(value_);
}

std::string TailLineError::debug() const {
  if (kind_ == Kind::UnknownKey) return "UnknownKey(" + literal(key_) + ")";
  return "BadValue { key: " + literal(key_) + ", value: " + literal(value_) + " }";
}

// Only the unreadable kind names the path; for the other kind the cause follows the part's name
// directly.
std::string RigPartError::message() const {
  if (kind == Kind::Unreadable) return "part " + name + ": cannot read " + path + ": " + cause;
  return "part " + name + ": " + cause;
}

namespace recipe {

// Only the exact words count: "True", "1" or "yes" are bad values.
template <>
Result<bool, TailLineError> number<bool>(std::string_view key, std::string_view s) {
  if (s == "true") return true;
  if (s == "false") return false;
  return bad(key, s);
}

template <>
Result<float, TailLineError> number<float>(std::string_view key, std::string_view s) {
  if (auto v = read_float(s)) return *v;
  return bad(key, s);
}

// No minus is allowed, so "-1" is a bad value and cannot turn into a huge count.
template <>
Result<std::size_t, TailLineError> number<std::size_t>(std::string_view key, std::string_view s) {
  if (auto v = read_int<std::size_t>(s, false)) return *v;
  return bad(key, s);
}

template <>
Result<int32_t, TailLineError> number<int32_t>(std::string_view key, std::string_view s) {
  if (auto v = read_int<int32_t>(s, true)) return *v;
  return bad(key, s);
}

// Takes exactly three numbers. An unreadable word is reported by itself, a wrong count with the
// whole text: "1 x 3" complains about "x", "1 2" about "1 2".
Result<Vector, TailLineError> vector(std::string_view key, std::string_view s) {
  const std::vector<std::string_view> words = text::split_white_space(s);
  float v[3] = {};
  for (std::size_t i = 0; i < words.size(); ++i) {
    const auto f = read_float(words[i]);
    if (!f) return bad(key, words[i]);
    // Further words are still read, so a bad one is reported ahead of the wrong count, but they
    // must not be stored past the end of v.
    if (i < 3) v[i] = *f;
  }
  if (words.size() != 3) return bad(key, s);
  return Vector{v[0], v[1], v[2]};
}

// Reads words of the form bone:radius, such as "hips:0.1 chest:0.2". An empty text gives an empty
// list.
Result<std::vector<Collider>, TailLineError> colliders(std::string_view key, std::string_view s) {
  std::vector<Collider> out;
  for (const std::string_view word : text::split_white_space(s)) {
    // The first colon splits the word, so a bone name can hold neither a colon nor white space; in
    // "a:b:0.1" the radius would be "b:0.1", which cannot be read.
    const std::size_t colon = word.find(':');
    if (colon == std::string_view::npos) return bad(key, word);
    const std::string_view radius = word.substr(colon + 1);
    const auto r = read_float(radius);
    if (!r) return bad(key, radius);
    out.push_back({std::string(word.substr(0, colon)), *r});
  }
  return out;
}

// Returns false for a key that is not a bound, true once the value is stored, and an error for a
// bound that cannot be read. set_warmth and set_springs answer the same way.
Result<bool, TailLineError> set_bounds(std::string_view key, std::string_view value, Bounds& region,
                                       Bounds& bind_region) {
  Vector* field = key == "min"        ? &region.min
                  : key == "max"      ? &region.max
                  : key == "bind-min" ? &bind_region.min
                  : key == "bind-max" ? &bind_region.max
                                      : nullptr;
  if (!field) return false;
  if (auto r = store_vector(key, value, *field); !r) return std::move(r).error();
  return true;
}

Result<bool, TailLineError> set_warmth(std::string_view key, std::string_view value, Warmth& warmth) {
  float* field = key == "warmth-min" ? &warmth.low : key == "warmth-max" ? &warmth.high : nullptr;
  if (!field) return false;
  if (auto r = store_number(key, value, *field); !r) return std::move(r).error();
  return true;
}

Result<bool, TailLineError> set_springs(std::string_view key, std::string_view value, SpringSettings& springs) {
  LineResult r;
  if (key == "gravity") {
    r = store_vector(key, value, springs.gravity);
  } else if (key == "wind") {
    r = store_vector(key, value, springs.wind);
  } else {
    float* field = key == "stiffness"        ? &springs.stiffness
                   : key == "damping"        ? &springs.damping
                   : key == "drag"           ? &springs.drag
                   : key == "gust"           ? &springs.gust
                   : key == "gust-frequency" ? &springs.gust_frequency
                   : key == "flutter"        ? &springs.flutter
                                             : nullptr;
    // Not a spring key, which is no error yet: the caller goes on to its own keys.
    if (!field) return false;
    r = store_number(key, value, *field);
  }
  if (!r) return std::move(r).error();
  return true;
}

void write_number(std::string& out, std::string_view key, float value) {
  out.append(key).append(" ");
  common::append_plain_number(out, value);
  out += '\n';
}

void write_vector(std::string& out, std::string_view key, const Vector& v) {
  out.append(key);
  for (const float f : {v.x, v.y, v.z}) {
    out += ' ';
    common::append_plain_number(out, f);
  }
  out += '\n';
}

// Compares whole corners with those of a default Bounds, so one changed coordinate writes all
// three. What a tail read through "behind", "below" or "front" therefore comes back out as "max"
// or "bind-max".
void write_bounds(std::string& out, const Bounds& region, const Bounds& bind_region) {
  const Bounds open;
  if (region.min != open.min) write_vector(out, "min", region.min);
  if (region.max != open.max) write_vector(out, "max", region.max);
  if (bind_region.min != open.min) write_vector(out, "bind-min", bind_region.min);
  if (bind_region.max != open.max) write_vector(out, "bind-max", bind_region.max);
}

void write_warmth(std::string& out, const Warmth& warmth) {
  // An infinite limit restricts nothing on its side and is left out.
  if (std::isfinite(warmth.low)) write_number(out, "warmth-min", warmth.low);
  if (std::isfinite(warmth.high)) write_number(out, "warmth-max", warmth.high);
}

// Stiffness, damping and gravity are written in any case, the rest only when they differ from the
// values tested here. A missing key keeps the reader's starting value, so these tests have to
// match the defaults of SpringSettings.
void write_springs(std::string& out, const SpringSettings& s) {
  write_number(out, "stiffness", s.stiffness);
  write_number(out, "damping", s.damping);
  write_vector(out, "gravity", s.gravity);
  // Negative zeros in the wind count as zero here, unlike those of the single numbers below. The
  // negated form also lets a NaN through to be written.
  if (!(s.wind.x == 0 && s.wind.y == 0 && s.wind.z == 0)) write_vector(out, "wind", s.wind);
  // True for everything except +0: -0 has its sign bit set and is written, and so is NaN, which
  // equals nothing.
  const auto not_plus_zero = [](float v) { return !(v == 0 && !std::signbit(v)); };
  if (not_plus_zero(s.drag)) write_number(out, "drag", s.drag);
  if (not_plus_zero(s.gust)) write_number(out, "gust", s.gust);
  if (!(s.gust_frequency == 0.7f)) write_number(out, "gust-frequency", s.gust_frequency);
  if (not_plus_zero(s.flutter)) write_number(out, "flutter", s.flutter);
}

void write_colliders(std::string& out, std::span<const Collider> list) {
  // The key is left out along with its list, so no bare "collide" line appears.
  if (list.empty()) return;
  out += "collide";
  for (const Collider& c : list) {
    out.append(" ").append(c.bone).append(":");
    common::append_plain_number(out, c.radius);
  }
  out += '\n';
}

// Calls apply once for each line that is not blank, in order, and stops at the first error.
Result<void> parse_lines(const datafile::Lines& lines, LineApply apply) {
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const std::string_view trimmed = text::trim(lines[i]);
    // Blank lines are skipped but still counted, so the number in an error matches the line's
    // place in the section.
    if (trimmed.empty()) continue;
    // The key ends at the first white space and the rest, trimmed, is the value. "parent left arm"
    // gives "parent" and "left arm"; a key alone gives an empty value.
    std::size_t cut = 0;
    while (cut < trimmed.size() && text::white_space_at(trimmed, cut) == 0) ++cut;
    const std::string_view key = trimmed.substr(0, cut);
    const std::string_view value = text::trim(trimmed.substr(cut));
    LineResult r = apply(key, value);
    // Line numbers start at 1 while i starts at 0.
    if (!r) return datafile::ParseError::section_at(i + 1, datafile::box_error(std::move(r).error()));
  }
  return {};
}

}  // namespace recipe

// Starts from open boxes instead of the defaults, so that a tail naming any side of a region
// restricts only the sides it names. With "behind 0.2" alone, region is open except for max.x =
// 0.2, while bind_region, which no line mentions, gets its default back at the end.
Result<TailRig> TailRig::parse(const datafile::Lines& lines) {
  TailRig start;
  start.region = Bounds::open();
  start.bind_region = Bounds::open();
  bool region_given = false;
  bool bind_given = false;
  auto r = parse_entry(lines, std::move(start), [&](TailRig& t, std::string_view key, std::string_view value) -> LineResult {
    // Noted by key before the value is read; that does no harm, because a bad value fails the
    // whole parse.
    if (key == "min" || key == "max" || key == "behind" || key == "below") region_given = true;
    if (key == "bind-min" || key == "bind-max" || key == "front") bind_given = true;
    auto shared = shared_key(key, value, t.region, t.bind_region, t.warmth, t.springs);
    if (!shared) return std::move(shared).error();
    if (*shared) return {};
    if (key == "parent") {
      t.parent = std::string(value);
      return {};
    }
    if (key == "root") return store_vector(key, value, t.root);
    // Sets a single coordinate of the same corner as "max", so the later line wins: "behind 1"
    // followed by "max 2 2 2" leaves x at 2, and the other way round leaves it at 1.
    if (key == "behind") return store_number(key, value, t.region.max.x);
    if (key == "below") return store_number(key, value, t.region.max.y);
    if (key == "front") return store_number(key, value, t.bind_region.max.x);
    if (key == "collide") return store(recipe::colliders(key, value), t.colliders);
    if (key == "segments") return store_number(key, value, t.segments);
    if (key == "priority") return store_number(key, value, t.priority);
    if (key == "lift") return store_number(key, value, t.lift);
    if (key == "reach") return store_number(key, value, t.reach);
    if (key == "root-blend") return store_number(key, value, t.root_blend);
    if (key == "limb-radius") return store_number(key, value, t.limb_radius);
    return TailLineError::unknown_key(std::string(key));
  });
  if (!r) return r;
  const TailRig defaults;
  // Each box goes back to its default as a whole, and only when none of its keys appeared.
  if (!region_given) r->region = defaults.region;
  if (!bind_given) r->bind_region = defaults.bind_region;
  return r;
}

void TailRig::serialize(std::string& out) const {
  line(out, "parent", parent);
  recipe::write_vector(out, "root", root);
  recipe::write_bounds(out, region, bind_region);
  recipe::write_warmth(out, warmth);
  line_count(out, "segments", segments);
  recipe::write_number(out, "lift", lift);
  recipe::write_number(out, "limb-radius", limb_radius);
  recipe::write_number(out, "reach", reach);
  recipe::write_number(out, "root-blend", root_blend);
  // Priority 0 is left out, so a tail without the line has to start at 0.
  if (priority != 0) line(out, "priority", std::to_string(priority));
  recipe::write_springs(out, springs);
  recipe::write_colliders(out, colliders);
}

bool TailRig::may_bind(const Splat& splat) const { return may_bind_to(bind_region, warmth, splat); }

// True when the two tails differ in nothing but springs and lift, the two things retune can apply
// to an existing chain; equal tails count as well. Both are set to the same values in the copies,
// so the comparison sees only the rest.
bool TailRig::retunes_to(const TailRig& other) const {
  TailRig a = *this;
  TailRig b = other;
  a.springs = b.springs = SpringSettings{};
  a.lift = b.lift = 0;
  return a == b;
}

// Has to apply just what retunes_to ignores: a member ignored there but not applied here would be
// lost without notice.
void TailRig::retune(SecondaryChain& chain, const Skeleton& skeleton) const {
  chain.settings = springs;
  chain.lift(skeleton, lift);
}

// Applies one line to this cape, and on an error leaves the cape as it was.
LineResult CapeRig::set(std::string_view key, std::string_view value) {
  auto shared = shared_key(key, value, region, bind_region, warmth, springs);
  if (!shared) return std::move(shared).error();
  if (*shared) return {};
  if (key == "parent") {
    parent = std::string(value);
    return {};
  }
  if (key == "top-left") return store_vector(key, value, top_left);
  if (key == "top-right") return store_vector(key, value, top_right);
  if (key == "columns") return store_number(key, value, columns);
  if (key == "collide") return store(recipe::colliders(key, value), colliders);
  if (key == "segments") return store_number(key, value, segments);
  if (key == "priority") return store_number(key, value, priority);
  if (key == "coupling") return store_number(key, value, coupling);
  if (key == "lift") return store_number(key, value, lift);
  if (key == "reach") return store_number(key, value, reach);
  if (key == "limb-radius") return store_number(key, value, limb_radius);
  return TailLineError::unknown_key(std::string(key));
}

// Unlike a tail, a cape starts from its own defaults for both regions, so naming one corner keeps
// the default of the other.
Result<CapeRig> CapeRig::parse(const datafile::Lines& lines) {
  return parse_entry(lines, CapeRig{},
                     [](CapeRig& c, std::string_view key, std::string_view value) { return c.set(key, value); });
}

void CapeRig::serialize(std::string& out) const {
  line(out, "parent", parent);
  recipe::write_vector(out, "top-left", top_left);
  recipe::write_vector(out, "top-right", top_right);
  line_count(out, "columns", columns);
  line_count(out, "segments", segments);
  recipe::write_bounds(out, region, bind_region);
  recipe::write_warmth(out, warmth);
  recipe::write_number(out, "limb-radius", limb_radius);
  recipe::write_number(out, "reach", reach);
  if (priority != 0) line(out, "priority", std::to_string(priority));
  recipe::write_number(out, "coupling", coupling);
  recipe::write_number(out, "lift", lift);
  recipe::write_springs(out, springs);
  recipe::write_colliders(out, colliders);
}

bool CapeRig::may_bind(const Splat& splat) const { return may_bind_to(bind_region, warmth, splat); }

Result<ClipEntry> ClipEntry::parse(const datafile::Lines& lines) {
  return parse_entry(lines, ClipEntry{}, [](ClipEntry& c, std::string_view key, std::string_view value) -> LineResult {
    if (key == "file") {
      c.file = std::string(value);
      return {};
    }
    // Only the exact words "loop" and "once" are known; anything else is reported as a bad value
    // of this key.
    if (key == "playback") {
      if (value == "loop") {
        c.playback = Playback::Loop;
      } else if (value == "once") {
        c.playback = Playback::Once;
      } else {
        return bad(key, value);
      }
      return {};
    }
    if (key == "blend") return store_number(key, value, c.blend);
    if (key == "speed") return store_number(key, value, c.speed);
    return TailLineError::unknown_key(std::string(key));
  });
}

void ClipEntry::serialize(std::string& out) const {
  line(out, "file", file);
  // Only Once is tested, so any other playback is written as "loop".
  line(out, "playback", playback == Playback::Once ? "once" : "loop");
  recipe::write_number(out, "blend", blend);
  recipe::write_number(out, "speed", speed);
}

Result<PartEntry> PartEntry::parse(const datafile::Lines& lines) {
  return parse_entry(lines, PartEntry{}, [](PartEntry& p, std::string_view key, std::string_view value) -> LineResult {
    if (key == "file") {
      p.file = std::string(value);
      return {};
    }
    if (key == "enabled") return store_number(key, value, p.enabled);
    return TailLineError::unknown_key(std::string(key));
  });
}

void PartEntry::serialize(std::string& out) const {
  line(out, "file", file);
  // Written only when switched off, which relies on a fresh PartEntry being enabled.
  if (!enabled) out += "enabled false\n";
}

Result<Rig> Rig::parse(std::string_view text) {
  // The document parser finds the sections and calls the entry parsers above, so their errors come
  // back through doc.
  auto doc = datafile::Document<RigSections>::parse_with(text, false);
  if (!doc) return std::move(doc).error();
  Rig rig;
  // Rig adds its own methods on top of the document, so the parsed document is moved into that
  // base of a new Rig.
  static_cast<datafile::Document<RigSections>&>(rig) = std::move(doc).value();
  return rig;
}

// Setting an existing name replaces its value without moving the section, so edits keep the order
// of the rig text.
void Rig::set_tail(const std::string& name, TailRig value) { set_named(sections.tails, name, std::move(value)); }
void Rig::set_cape(const std::string& name, CapeRig value) { set_named(sections.capes, name, std::move(value)); }
void Rig::set_clip(const std::string& name, ClipEntry value) { set_named(sections.clips, name, std::move(value)); }
void Rig::set_part(const std::string& name, PartEntry value) { set_named(sections.parts, name, std::move(value)); }
void Rig::remove_tail(std::string_view name) { remove_named(sections.tails, name); }
void Rig::remove_cape(std::string_view name) { remove_named(sections.capes, name); }
void Rig::remove_part(std::string_view name) { remove_named(sections.parts, name); }

}  // namespace splats
