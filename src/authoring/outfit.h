#pragma once
// Outfits: a piece of a character cut into a composable part, and a part carried from the
// skeleton it was made for onto another one. Every splat, bone and chain point travels
// rigidly with the bone that owns it, from its old bind pose to its new one.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "authoring/part.h"

namespace dabframe {

struct OutfitError {
  enum class Kind {
    InfluenceCount,
    BoneOutOfRange,
    PaletteOutOfRange,
    MissingSourceBone,
    MissingTargetBone,
    UnknownParent,
    ChainSkinned,
    PaletteTooLarge,
  };
  Kind kind = Kind::InfluenceCount;
  std::string part;
  std::string bone;         // MissingSourceBone, MissingTargetBone, UnknownParent
  std::string parent;       // UnknownParent
  std::size_t splats = 0;   // InfluenceCount
  std::size_t influences = 0;  // InfluenceCount
  std::size_t splat = 0;    // BoneOutOfRange, PaletteOutOfRange, PaletteTooLarge
  std::size_t size = 0;     // BoneOutOfRange: the skeleton's bones; PaletteOutOfRange: the palette's entries
  uint16_t entry = 0;       // BoneOutOfRange: the bone; PaletteOutOfRange: the entry

  static OutfitError influence_count(std::string part, std::size_t splats, std::size_t influences);
  static OutfitError bone_out_of_range(std::string part, std::size_t splat, std::size_t bones, uint16_t bone);
  static OutfitError palette_out_of_range(std::string part, std::size_t splat, std::size_t entries, uint16_t entry);
  static OutfitError missing_source_bone(std::string part, std::string bone);
  static OutfitError missing_target_bone(std::string part, std::string bone);
  static OutfitError unknown_parent(std::string part, std::string bone, std::string parent);
  static OutfitError chain_skinned(std::string part);
  static OutfitError palette_too_large(std::string part, std::size_t splat);

  std::string message() const;

  friend bool operator==(const OutfitError&, const OutfitError&) = default;
};

template <class T>
using OutfitResult = datafile::Result<T, OutfitError>;

namespace outfit {

// The box of a cut and the warmth (red minus blue) range, each min inclusive, max exclusive.
struct Region {
  Bounds box;
  splats::Warmth warmth;
};

// The splats of `character` in the region, as a part skinned by a palette of the bone
// names they use; its one hide box is the region's box.
OutfitResult<Part> cut_part(const std::string& name, const Character& character, const Region& region);

// A copy of the part moved from the skeleton it was made for onto another.
OutfitResult<Part> retarget(const Part& part, const Skeleton& from, const Skeleton& to);

// The splat moved rigidly by a pose; its rotation normalised with w never negative.
Splat carry(const Splat& splat, const Pose& pose);

// The slot of the largest weight: ties to the lower slot, a NaN never wins.
std::size_t dominant_slot(const std::array<float, 4>& weights);

// One retarget: both skeletons with their bind poses.
struct Carrier {
  std::vector<Pose> from_bind;
  std::vector<Pose> to_bind;
  const std::string& part;
  const Skeleton& from;
  const Skeleton& to;

  // The move of one bone from its old bind pose to its new one.
  OutfitResult<Pose> delta(const std::string& name) const;
  // The move of whatever hangs off `parent`: a part bone's recorded delta, else a bone of
  // the skeletons.
  OutfitResult<Pose> parent_delta(const std::string& bone, const std::string& parent,
                                  const std::unordered_map<std::string, Pose>& known) const;
  OutfitResult<std::vector<Splat>> splats(const Part& part) const;
  OutfitResult<std::pair<std::vector<PartBone>, std::vector<PartChain>>> bones_and_chains(const Part& part) const;
};

}  // namespace outfit

}  // namespace dabframe
