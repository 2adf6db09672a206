#pragma once
// The rig text: a data-file document whose "Tails", "Capes", "Clips" and "Parts" sections
// say how a splat character gets secondary motion and body clips. Every entry is a list of
// "key value" lines.

#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/function_ref.h"
#include "dataformat/document.h"
#include "dataformat/error.h"
#include "dataformat/section.h"
#include "splats/animator.h"
#include "splats/character.h"
#include "splats/secondary.h"

namespace splats {

struct Cape;
class Spring;
struct AttachedChain;
struct AttachError;
struct TailError;
struct RigClipError;

inline constexpr float rig_infinity = std::numeric_limits<float>::infinity();

// min <= p < max on each axis.
struct Bounds {
  Vector min{-rig_infinity, -rig_infinity, -rig_infinity};
  Vector max{rig_infinity, rig_infinity, rig_infinity};

  static Bounds open() { return {}; }
  bool is_open() const { return *this == Bounds{}; }
  bool contains(const Vector& p) const;

  friend bool operator==(const Bounds&, const Bounds&) = default;
};

// Red minus blue of a splat's colour: low inclusive, high exclusive.
struct Warmth {
  float low = -rig_infinity;
  float high = rig_infinity;

  bool contains(const Splat& splat) const;

  friend bool operator==(const Warmth&, const Warmth&) = default;
};

struct Collider {
  std::string bone;
  float radius = 0;

  friend bool operator==(const Collider&, const Collider&) = default;
};

// The error of one rig-text line.
class TailLineError : public datafile::Error {
 public:
  enum class Kind { UnknownKey, BadValue };

  static TailLineError unknown_key(std::string key);
  static TailLineError bad_value(std::string key, std::string value);

  Kind kind() const { return kind_; }
  const std::string& key() const { return key_; }
  const std::string& value() const { return value_; }  // BadValue only

  // "unknown setting {key}" or "{key}: cannot read \"{value}\"".
  std::string message() const override;
  std::string debug() const override;

  friend bool operator==(const TailLineError& a, const TailLineError& b) {
    return a.kind_ == b.kind_ && a.key_ == b.key_ && a.value_ == b.value_;
  }

 private:
  TailLineError(Kind kind, std::string key, std::string value)
      : kind_(kind), key_(std::move(key)), value_(std::move(value)) {}

  Kind kind_;
  std::string key_;
  std::string value_;
};

using LineResult = datafile::Result<void, TailLineError>;

// The error of reading the part file of a "Parts" entry.
struct RigPartError {
  enum class Kind { Unreadable, Part };
  Kind kind = Kind::Unreadable;
  std::string name;   // the entry's
  std::string path;   // Unreadable
  std::string cause;  // Unreadable: the read failure; Part: the part file's error text

  // "part {name}: cannot read {path}: {cause}" or "part {name}: {cause}".
  std::string message() const;
};

struct TailRig {
  static constexpr std::string_view section_name = "Tails";

  std::string parent = "pelvis";
  Vector root{-0.15f, 0.9f, 0};
  Bounds region{Vector{-rig_infinity, -rig_infinity, -rig_infinity}, Vector{-0.2f, 1, rig_infinity}};
  Bounds bind_region{Vector{-rig_infinity, -rig_infinity, -rig_infinity}, Vector{-0.12f, rig_infinity, rig_infinity}};
  Warmth warmth;
  std::size_t segments = 4;
  float lift = 1.1f;
  float limb_radius = 0.14f;
  float reach = 0.4f;
  float root_blend = 0.5f;
  int32_t priority = 0;
  SpringSettings springs;
  std::vector<Collider> colliders;

  static datafile::Result<TailRig> parse(const datafile::Lines& lines);
  void serialize(std::string& out) const;

  // The splat lies in the region.
  bool shapes(const Splat& splat) const { return region.contains(splat.position); }
  // The splat lies in the bind region and the warmth range.
  bool may_bind(const Splat& splat) const;

  // Fits the chain and adds its bones to the skeleton; binds nothing.
  datafile::Result<SecondaryChain, TailError> build(const std::string& name, Skeleton& skeleton,
                                                    std::span<const Splat> splats) const;
  // Builds the tail alone, binds the splats it claims and lifts it.
  datafile::Result<std::pair<SecondaryChain, std::size_t>, TailError> attach(const std::string& name,
                                                                             Skeleton& skeleton,
                                                                             std::span<const Splat> splats,
                                                                             std::span<Influences> influences) const;
  // New spring settings and lift, without refitting.
  void retune(SecondaryChain& chain, const Skeleton& skeleton) const;
  // Equal in every field but the springs and the lift.
  bool retunes_to(const TailRig& other) const;

  friend bool operator==(const TailRig&, const TailRig&) = default;
};

struct CapeRig {
  static constexpr std::string_view section_name = "Capes";

  std::string parent = "spine_05";
  Vector top_left{-0.1f, 1.45f, -0.15f};
  Vector top_right{-0.1f, 1.45f, 0.15f};
  std::size_t columns = 3;
  std::size_t segments = 4;
  Bounds region;
  Bounds bind_region;
  Warmth warmth;
  float limb_radius = 0.05f;
  float reach = 0.3f;
  int32_t priority = 0;
  float coupling = 40;
  float lift = 0;
  SpringSettings springs;
  std::vector<Collider> colliders;

  static datafile::Result<CapeRig> parse(const datafile::Lines& lines);
  void serialize(std::string& out) const;
  // Applies one line.
  LineResult set(std::string_view key, std::string_view value);

  bool may_bind(const Splat& splat) const;
  // The root of column i: top_left plus i / (columns - 1) of the span (half of it for
  // fewer than two columns).
  Vector column_root(std::size_t i) const;
  // The fractional column index of a point, held to 0..columns - 1.
  float across(const Vector& point) const;
  datafile::Result<Cape, TailError> build(const std::string& name, Skeleton& skeleton,
                                          std::span<const Splat> splats) const;

  friend bool operator==(const CapeRig&, const CapeRig&) = default;
};

struct ClipEntry {
  static constexpr std::string_view section_name = "Clips";

  std::string file;
  Playback playback = Playback::Loop;
  float blend = 0.2f;
  float speed = 1;

  static datafile::Result<ClipEntry> parse(const datafile::Lines& lines);
  void serialize(std::string& out) const;

  friend bool operator==(const ClipEntry&, const ClipEntry&) = default;
};

struct PartEntry {
  static constexpr std::string_view section_name = "Parts";

  std::string file;
  bool enabled = true;

  static datafile::Result<PartEntry> parse(const datafile::Lines& lines);
  void serialize(std::string& out) const;

  friend bool operator==(const PartEntry&, const PartEntry&) = default;
};

struct RigSections : datafile::SectionSet<RigSections> {
  datafile::SectionList<TailRig> tails;
  datafile::SectionList<CapeRig> capes;
  datafile::SectionList<ClipEntry> clips;
  datafile::SectionList<PartEntry> parts;

  static auto lists(auto& self) { return std::tie(self.tails, self.capes, self.clips, self.parts); }
};

// Called with a resolved path: the file's bytes, or nothing.
using ClipReader = common::FunctionRef<std::optional<std::vector<uint8_t>>(const std::string& path)>;

struct Rig : datafile::Document<RigSections> {
  // Never strict; imports are not loaded.
  static datafile::Result<Rig> parse(std::string_view text);

  const TailRig* tail(std::string_view name) const { return sections.tails.get(name); }
  const CapeRig* cape(std::string_view name) const { return sections.capes.get(name); }
  const ClipEntry* clip(std::string_view name) const { return sections.clips.get(name); }
  const PartEntry* part(std::string_view name) const { return sections.parts.get(name); }
  const std::vector<datafile::Named<TailRig>>& tails() const { return sections.tails.items; }
  const std::vector<datafile::Named<CapeRig>>& capes() const { return sections.capes.items; }

  // The first entry of that name gets the value; without one a new entry is appended.
  void set_tail(const std::string& name, TailRig value);
  void set_cape(const std::string& name, CapeRig value);
  void set_clip(const std::string& name, ClipEntry value);
  void set_part(const std::string& name, PartEntry value);
  // Removes every entry of that name.
  void remove_tail(std::string_view name);
  void remove_cape(std::string_view name);
  void remove_part(std::string_view name);

  // Builds every tail and cape (highest priority first) on the skeleton and binds the
  // splats each claims. On failure no influence has changed.
  datafile::Result<std::vector<AttachedChain>, AttachError> attach_all(Skeleton& skeleton,
                                                                       std::span<const Splat> splats,
                                                                       std::span<Influences> influences) const;
  // Every clip entry's file, read through the reader and parsed; the first failure ends it.
  datafile::Result<ClipLibrary, RigClipError> load_clips(const std::optional<std::string>& base,
                                                         ClipReader reader) const;
};

namespace recipe {

// Value readers; every failure is BadValue with the key and the failing text.
template <class T>
datafile::Result<T, TailLineError> number(std::string_view key, std::string_view text);
template <>
datafile::Result<bool, TailLineError> number<bool>(std::string_view key, std::string_view text);
template <>
datafile::Result<float, TailLineError> number<float>(std::string_view key, std::string_view text);
template <>
datafile::Result<std::size_t, TailLineError> number<std::size_t>(std::string_view key, std::string_view text);
template <>
datafile::Result<int32_t, TailLineError> number<int32_t>(std::string_view key, std::string_view text);
datafile::Result<Vector, TailLineError> vector(std::string_view key, std::string_view text);
datafile::Result<std::vector<Collider>, TailLineError> colliders(std::string_view key, std::string_view text);

// Each gives whether the key was its own (the value then stored) or the value's error.
datafile::Result<bool, TailLineError> set_bounds(std::string_view key, std::string_view value, Bounds& region,
                                                 Bounds& bind_region);
datafile::Result<bool, TailLineError> set_warmth(std::string_view key, std::string_view value, Warmth& warmth);
datafile::Result<bool, TailLineError> set_springs(std::string_view key, std::string_view value,
                                                  SpringSettings& springs);

void write_number(std::string& out, std::string_view key, float value);
void write_vector(std::string& out, std::string_view key, const Vector& v);
void write_bounds(std::string& out, const Bounds& region, const Bounds& bind_region);
void write_warmth(std::string& out, const Warmth& warmth);
void write_springs(std::string& out, const SpringSettings& springs);
void write_colliders(std::string& out, std::span<const Collider> list);

// The capsules of a collider list, or the first bone name the skeleton lacks.
datafile::Result<std::vector<Capsule>, std::string> capsules(const Skeleton& skeleton,
                                                             std::span<const Collider> colliders);

// The line loop of an entry body: trimmed lines numbered from 1, blank ones skipped, each
// split into a key and a value; the first failure comes back with its line.
using LineApply = common::FunctionRef<LineResult(std::string_view key, std::string_view value)>;
datafile::Result<void> parse_lines(const datafile::Lines& lines, LineApply apply);

}  // namespace recipe

}  // namespace splats
