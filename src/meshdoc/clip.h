#pragma once
// Keyframe clips: the record, its line format (reader, legacy frame blocks, writer) and
// the values its keys take once parsed.

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "dataformat/blocks.h"
#include "dataformat/error.h"

namespace animation {

enum class Easing : uint8_t { Step, Linear, EaseIn, EaseOut, Ease, QuadIn, QuadOut, Smoothstep, EaseOutBack };

class UnknownEasing : public datafile::Error {
 public:
  explicit UnknownEasing(std::string text) : text_(std::move(text)) {}
  std::string message() const override;
  const std::string& text() const { return text_; }

 private:
  std::string text_;
};

namespace easing {
datafile::Result<Easing, UnknownEasing> from_str(std::string_view text);
std::optional<Easing> parse(std::string_view text);
std::string_view name(Easing e);
bool is_name(std::string_view text);
}  // namespace easing

namespace value {

enum class Kind : uint8_t { Scalar, Vec2, Vec3, Rotor, Color, Symbol };
std::string_view kind_name(Kind kind);

struct Scalar {
  double v = 0;
  bool operator==(const Scalar&) const = default;
};
struct Vec2 {
  std::array<double, 2> v{};
  bool operator==(const Vec2&) const = default;
};
struct Vec3 {
  std::array<double, 3> v{};
  bool operator==(const Vec3&) const = default;
};
struct Rotor {
  std::array<double, 4> v{};  // in the order written
  bool operator==(const Rotor&) const = default;
};
struct Color {
  std::array<double, 4> v{};  // red, green, blue, alpha
  bool operator==(const Color&) const = default;
};
// Immutable text shared between copies.
struct Symbol {
  std::shared_ptr<const std::string> text;
  bool operator==(const Symbol& o) const { return *text == *o.text; }
};

struct Value {
  std::variant<Scalar, Vec2, Vec3, Rotor, Color, Symbol> v;

  Kind kind() const { return static_cast<Kind>(v.index()); }
  // The tokens as the kind takes them, or nothing (wrong count or text).
  static std::optional<Value> parse(Kind kind, std::span<const std::string> tokens);
  // Components blended by t; rotors the short way round; other pairs switch at t >= 1.
  static Value blend(const Value& a, const Value& b, double t);
  bool operator==(const Value&) const = default;
};

// "#" optional, then 6 or 8 hexadecimal digits: red, green, blue, alpha in 0..1.
std::optional<std::array<double, 4>> hex_color(std::string_view text);
// Normalized linear interpolation; the start rotor when the blend has no length.
std::array<double, 4> nlerp(const std::array<double, 4>& a, const std::array<double, 4>& b, double t);

}  // namespace value

enum class WaveShape : uint8_t { Sine, Triangle, Gait };

struct Cycle {
  double period = 1;
  double phase = 0;
  double amplitude = 0;
  double offset = 0;
  WaveShape wave = WaveShape::Sine;
  double duty = 0.6;  // Gait only

  // The arguments of a `cycle` line, or the message of the first fault.
  static datafile::Result<Cycle, std::string> parse(std::span<const std::string_view> tokens);
  // "cycle <period> <phase> <amplitude> <offset> <wave>".
  std::string text() const;
  // The wave's value at a frame.
  double at(double frame) const;
  bool operator==(const Cycle&) const = default;
};

namespace timeline {
struct Marker {
  uint32_t frame = 0;
  std::string name;
  std::vector<std::string> arguments;
  bool operator==(const Marker&) const = default;
};
struct Span {
  uint32_t from = 0;
  uint32_t to = 0;
  std::string name;
  std::vector<std::string> arguments;
  bool operator==(const Span&) const = default;
};
// The markers passed over a stretch of time, in time order. A looping clip passes its
// markers once per cycle, so the list is bounded and the crossings past it only counted.
struct Crossed {
  static constexpr std::size_t kMaxListed = 65'536;
  std::vector<Marker> markers;  // the first crossings, at most kMaxListed
  uint64_t more = 0;            // crossings after the last one listed
  bool operator==(const Crossed&) const = default;
};
}  // namespace timeline

namespace tokens {
// The tokens of a line: white-space separated, or between a pair of double quotes.
std::vector<std::string_view> split(std::string_view line);
// One token as the writer puts it: quoted when empty, blank-holding or quote-led.
void append_quoted(std::string& out, std::string_view token);
}  // namespace tokens

namespace bind {
struct Bound;
class Resolver;
class BindError;
}  // namespace bind

namespace clip {

struct Key {
  double frame = 0;
  std::vector<std::string> values;  // tokens as written
  std::optional<Easing> easing;
  bool operator==(const Key&) const = default;
};

struct Channel {
  std::string target;
  std::vector<std::string> arguments;
  std::optional<Easing> easing;
  std::vector<Key> keys;
  std::vector<Cycle> cycles;

  // The target split at its last "."; no "." gives no property.
  std::pair<std::string_view, std::optional<std::string_view>> target_and_property() const;
  std::optional<value::Kind> inferred_kind() const;
  bool operator==(const Channel&) const = default;
};

class ClipError : public datafile::Error {
 public:
  enum class Kind { UnknownLine, Malformed, OutsideChannel, Cycle, MixedForms, MissingDuration };
  static ClipError unknown_line(std::string line);
  static ClipError malformed(std::string directive, std::string expected, std::string line);
  static ClipError outside_channel(std::string keyword);
  static ClipError cycle(std::string message);
  static ClipError mixed_forms();
  static ClipError missing_duration(std::string frame);

  Kind kind() const { return kind_; }
  std::string message() const override;
  std::string debug() const override;

 private:
  explicit ClipError(Kind kind, std::string a = {}, std::string b = {}, std::string c = {});
  Kind kind_ = Kind::UnknownLine;
  std::string a_, b_, c_;
};

struct Clip {
  static constexpr std::string_view section_name = "Animations";

  uint32_t fps = 1;
  std::optional<double> length;
  bool looping = false;
  std::vector<Channel> channels;
  std::vector<timeline::Marker> markers;
  std::vector<timeline::Span> spans;

  // Plain lines; an error's line is the 1-based position in `lines`.
  static datafile::Result<Clip> parse(const datafile::Lines& lines);
  // An entry: legacy frame blocks when it has `###` children; absolute error lines.
  static datafile::Result<Clip> parse_nested(const datafile::Instance& entry);
  void serialize(std::string& out) const;

  const Channel* channel(std::string_view name) const;

  // Timeline queries.
  double length_or_content() const;  // the explicit length, else the content's last frame
  uint32_t length_frames() const;
  uint32_t local_frame(uint32_t frame) const;
  timeline::Crossed markers_crossed(std::optional<uint32_t> from, uint32_t to) const;
  std::vector<timeline::Span> spans_at(uint32_t frame) const;

  datafile::Result<bind::Bound, bind::BindError> bind(const bind::Resolver& resolver) const;

  bool operator==(const Clip&) const = default;
};

// One line applied to a clip being read; `at_seen` records an "@" keyword.
datafile::Result<void, ClipError> apply_line(Clip& clip, std::string_view trimmed, bool& at_seen,
                                             std::optional<bool>& loop_line);
// The value tokens of a `k` line split from a trailing easing.
std::pair<std::vector<std::string>, std::optional<Easing>> split_easing(std::span<const std::string_view> tokens);

}  // namespace clip

namespace legacy {
// A clip from `###` frame blocks.
datafile::Result<clip::Clip> frames(const datafile::Instance& entry);
}  // namespace legacy

}  // namespace animation
