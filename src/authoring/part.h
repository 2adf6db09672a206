#pragma once
// Parts: pieces of a character (splats, added bones, spring chains, boxes that remove the
// base's splats, and the rule by which the splats follow bones) and their composition onto
// a base character.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "dataformat/error.h"
#include "splats/character.h"
#include "splats/rig.h"
#include "splats/secondary.h"
#include "splats/skeleton.h"

namespace dabframe {

using splats::Bone;
using splats::Bounds;
using splats::Character;
using splats::Influences;
using splats::Pose;
using splats::Rotor;
using splats::SecondaryChain;
using splats::Skeleton;
using splats::SkeletonError;
using splats::Splat;
using splats::SpringSettings;
using splats::Vector;

class PartFileError;

// Splats name bones in 16 bits, so a skeleton holds at most this many.
inline constexpr std::size_t max_bones = 65536;

struct PartBone {
  std::string name;
  std::string parent;  // the bone it hangs from
  Pose pose;           // at rest, in the character's model space

  friend bool operator==(const PartBone&, const PartBone&) = default;
};

struct PartChain {
  std::string name;            // also the stem of its segment bones' names
  std::string parent;          // the bone it hangs from
  std::vector<Vector> points;  // model space, root first
  SpringSettings springs;

  friend bool operator==(const PartChain&, const PartChain&) = default;
};

// Every splat follows the nearest of the part's own chains.
struct ChainSkin {
  float root_blend = 0.5f;
  float reach = 0.25f;  // travels with the part; composing does not read it

  friend bool operator==(const ChainSkin&, const ChainSkin&) = default;
};

// Splat i follows influences[i], whose bone numbers are positions in `names`.
struct PaletteSkin {
  std::vector<std::string> names;
  std::vector<Influences> influences;

  friend bool operator==(const PaletteSkin&, const PaletteSkin&) = default;
};

struct PartSkin {
  using Chains = ChainSkin;
  using Palette = PaletteSkin;

  std::variant<Chains, Palette> kind;

  static PartSkin chains(float root_blend, float reach) { return {Chains{root_blend, reach}}; }
  static PartSkin palette(Palette p) { return {std::move(p)}; }
  const Chains* as_chains() const { return std::get_if<Chains>(&kind); }
  const Palette* as_palette() const { return std::get_if<Palette>(&kind); }

  friend bool operator==(const PartSkin&, const PartSkin&) = default;
};

struct Part {
  std::string name;
  std::vector<Splat> splats;  // in the character's model space
  std::vector<PartBone> bones;
  std::vector<PartChain> chains;
  std::vector<Bounds> hide;  // boxes that remove base splats
  PartSkin skin;

  // The part of a part file's text (PartFile::parse, then PartFile::to_part).
  static datafile::Result<Part, PartFileError> from_text(std::string_view text,
                                                         std::optional<std::vector<Splat>> splats,
                                                         std::optional<PartSkin::Palette> palette);
  // The text of the part's file (PartFile::from_part, then its serialization).
  std::string to_text() const;

  friend bool operator==(const Part&, const Part&) = default;
};

struct Composition {
  Character character;
  std::vector<SecondaryChain> chains;                        // part by part
  std::vector<std::pair<std::size_t, std::size_t>> part_splats;  // [start, end) per part
  std::vector<std::size_t> part_chains;                      // chains per part
};

struct PartError {
  enum class Kind {
    MissingParent,
    UnknownPaletteBone,
    BadPaletteEntry,
    InfluenceCount,
    NoChains,
    ShortChain,
    Skeleton,
    TooManyBones,
  };
  Kind kind = Kind::MissingParent;
  std::string part;
  std::string bone;         // MissingParent: the hanging bone or chain; UnknownPaletteBone: the
                            // palette name; ShortChain: the chain
  std::string parent;       // MissingParent
  std::size_t splat = 0;    // BadPaletteEntry, counted within the part
  std::size_t size = 0;     // BadPaletteEntry: the palette's; TooManyBones: the bones it would have
  std::size_t splats = 0;   // InfluenceCount
  std::size_t influences = 0;  // InfluenceCount
  uint16_t entry = 0;       // BadPaletteEntry
  SkeletonError skeleton;   // Skeleton

  static PartError missing_parent(std::string part, std::string child, std::string parent);
  static PartError unknown_palette_bone(std::string part, std::string name);
  static PartError bad_palette_entry(std::string part, std::size_t splat, std::size_t size, uint16_t entry);
  static PartError influence_count(std::string part, std::size_t splats, std::size_t influences);
  static PartError no_chains(std::string part);
  static PartError short_chain(std::string part, std::string chain);
  static PartError skeleton_refused(std::string part, SkeletonError error);
  static PartError too_many_bones(std::string part, std::size_t bones);

  std::string message() const;

  friend bool operator==(const PartError&, const PartError&) = default;
};

template <class T>
using PartResult = datafile::Result<T, PartError>;

// The index of the first bone named `parent`, or MissingParent.
PartResult<std::size_t> parent_index(const std::vector<Bone>& bones, const std::string& part,
                                     const std::string& child, const std::string& parent);

// Puts the parts onto the base: grows its skeleton and attaches the chains (part by part),
// drops the base splats inside any hide box, then skins every part's splats. The first
// error in that order is returned and nothing else.
PartResult<Composition> compose(const Character& base, const std::vector<Part>& parts);

}  // namespace dabframe
