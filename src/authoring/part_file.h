#pragma once
// The part file: the text form of a Part in the data-file format, with the sections
// "Part" (one entry: the part's name and skinning), "Bones", "Chains" (optionally with a
// shape that generates splats) and "Hide". The splats themselves live in a splat file kept
// beside it, or are generated from the chains' shapes.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "authoring/part.h"
#include "authoring/part_shape.h"
#include "dataformat/document.h"
#include "dataformat/error.h"
#include "dataformat/section.h"
#include "splats/rig.h"

namespace dabframe {

using splats::TailLineError;

// Generated splats are bounded: a part file whose shapes would make more fails.
inline constexpr uint64_t max_generated_splats = 1048576;

struct PartInfo {
  static constexpr std::string_view section_name = "Part";

  std::vector<std::pair<std::string, std::string>> extra;  // unknown keys, one pair per line
  float root_blend = 0.5f;
  float reach = 0.25f;
  bool skinned_by_chain = true;
  bool tentacle_driver = false;

  static datafile::Result<PartInfo> parse(const datafile::Lines& lines);
  void serialize(std::string& out) const;

  friend bool operator==(const PartInfo&, const PartInfo&) = default;
};

struct BoneEntry {
  static constexpr std::string_view section_name = "Bones";

  std::string parent;
  Rotor rotation = Rotor::identity();
  Vector position{};

  static datafile::Result<BoneEntry> parse(const datafile::Lines& lines);
  void serialize(std::string& out) const;

  friend bool operator==(const BoneEntry&, const BoneEntry&) = default;
};

struct ChainEntry {
  static constexpr std::string_view section_name = "Chains";

  std::string parent;
  std::vector<Vector> points;
  std::optional<ChainShape> shape;
  SpringSettings springs;

  static datafile::Result<ChainEntry> parse(const datafile::Lines& lines);
  void serialize(std::string& out) const;
  // Applies one line.
  datafile::Result<void, TailLineError> set(std::string_view key, std::string_view value);

  friend bool operator==(const ChainEntry&, const ChainEntry&) = default;
};

struct HideEntry {
  static constexpr std::string_view section_name = "Hide";

  Bounds bounds;

  static datafile::Result<HideEntry> parse(const datafile::Lines& lines);
  void serialize(std::string& out) const;

  friend bool operator==(const HideEntry&, const HideEntry&) = default;
};

struct PartSections : datafile::SectionSet<PartSections> {
  datafile::SectionList<PartInfo> part;
  datafile::SectionList<BoneEntry> bones;
  datafile::SectionList<ChainEntry> chains;
  datafile::SectionList<HideEntry> hide;

  static auto lists(auto& self) { return std::tie(self.part, self.bones, self.chains, self.hide); }
};

class PartFileError : public datafile::Error {
 public:
  enum class Kind { Parse, NoPart, ManyParts, NamedWithoutPalette, NoSplats, TooManySplats };

  static PartFileError parse(datafile::ParseError error);
  static PartFileError no_part();
  static PartFileError many_parts(std::size_t count);
  static PartFileError named_without_palette(std::string part);
  static PartFileError no_splats(std::string part);
  static PartFileError too_many_splats(std::string part, uint64_t count);

  Kind kind() const { return kind_; }
  const std::string& part() const { return part_; }
  uint64_t count() const { return count_; }  // ManyParts, TooManySplats
  const datafile::ParseError* parse_error() const { return parse_ ? &*parse_ : nullptr; }

  std::string message() const override;
  // Parse: the parse error's own source; none for the others.
  const datafile::Error* source() const override;
  std::string debug() const override;

 private:
  explicit PartFileError(Kind kind) : kind_(kind) {}

  Kind kind_;
  std::string part_;
  uint64_t count_ = 0;
  std::optional<datafile::ParseError> parse_;
};

struct PartFile : datafile::Document<PartSections> {
  // Never strict; imports are not loaded.
  static datafile::Result<PartFile> parse(std::string_view text);

  // The part, with the given splats or, without them, those of the chains' shapes. A part
  // skinned by name needs the palette of the splat file.
  datafile::Result<Part, PartFileError> to_part(std::optional<std::vector<Splat>> splats,
                                                std::optional<PartSkin::Palette> palette) const;
  // The file of a part; its splats and palette belong to the splat file and are not written.
  static PartFile from_part(const Part& part);
};

namespace file {

// A number list: every word of the value.
datafile::Result<std::vector<float>, TailLineError> numbers(std::string_view key, std::string_view value);
// One or two numbers; one is used for both.
datafile::Result<std::array<float, 2>, TailLineError> pair(std::string_view key, std::string_view value);
// The error of a key and its whole value.
TailLineError bad_value(std::string_view key, std::string_view value);
// The numbers in their shortest plain text, separated by single spaces.
std::string joined(std::span<const float> numbers);

}  // namespace file

}  // namespace dabframe
