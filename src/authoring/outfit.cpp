/*
 * Cuts a region of a character into a part and moves parts between skeletons. Cutting replaces
 * skeleton bone indices with entries in a palette of names, which is what lets a part be matched
 * to another skeleton later. Retargeting checks the skin, builds a carrier with both sets of bind
 * poses, moves the splats, and then moves the part's own bones and chains. Each step returns the
 * first error it meets, naming the part, and no partial result.
 */
#include "authoring/outfit.h"

#include <cmath>
#include <optional>

#include <fmt/format.h>

namespace dabframe {

namespace {

constexpr float eps = 1.1920929e-7f;

// Fields a kind does not use keep their defaults, so two errors of the same kind compare equal
// when their relevant fields do.
OutfitError base(OutfitError::Kind kind, std::string part) {
  OutfitError e;
  e.kind = kind;
  e.part = std::move(part);
  return e;
}

}  // namespace

OutfitError OutfitError::influence_count(std::string part, std::size_t splats, std::size_t influences) {
  OutfitError e = base(Kind::InfluenceCount, std::move(part));
  e.splats = splats;
  e.influences = influences;
  return e;
}

OutfitError OutfitError::bone_out_of_range(std::string part, std::size_t splat, std::size_t bones, uint16_t bone) {
  OutfitError e = base(Kind::BoneOutOfRange, std::move(part));
  e.splat = splat;
  e.size = bones;
  e.entry = bone;
  return e;
}

OutfitError OutfitError::palette_out_of_range(std::string part, std::size_t splat, std::size_t entries,
                                              uint16_t entry) {
  OutfitError e = base(Kind::PaletteOutOfRange, std::move(part));
  e.splat = splat;
  e.size = entries;
  e.entry = entry;
  return e;
}

OutfitError OutfitError::missing_source_bone(std::string part, std::string bone) {
  OutfitError e = base(Kind::MissingSourceBone, std::move(part));
  e.bone = std::move(bone);
  return e;
}

OutfitError OutfitError::missing_target_bone(std::string part, std::string bone) {
  OutfitError e = base(Kind::MissingTargetBone, std::move(part));
  e.bone = std::move(bone);
  return e;
}

OutfitError OutfitError::unknown_parent(std::string part, std::string bone, std::string parent) {
  OutfitError e = base(Kind::UnknownParent, std::move(part));
  e.bone = std::move(bone);
  e.parent = std::move(parent);
  return e;
}

OutfitError OutfitError::chain_skinned(std::string part) { return base(Kind::ChainSkinned, std::move(part)); }

OutfitError OutfitError::palette_too_large(std::string part, std::size_t splat) {
  OutfitError e = base(Kind::PaletteTooLarge, std::move(part));
  e.splat = splat;
  return e;
}

// Reads only the fields that the matching factory filled in; the two out-of-range kinds share
// `size` and `entry`, and the kind decides what they mean.
std::string OutfitError::message() const {
  switch (kind) {
    case Kind::InfluenceCount: return fmt::format("part {}: {} influences for {} splats", part, influences, splats);
    case Kind::BoneOutOfRange:
      return fmt::format("part {}: splat {} is weighted to bone {}, the skeleton has {}", part, splat, entry, size);
    case Kind::PaletteOutOfRange:
      return fmt::format("part {}: splat {} uses palette entry {}, the palette has {}", part, splat, entry, size);
    case Kind::MissingSourceBone: return fmt::format("part {}: the skeleton it was cut for has no bone {}", part, bone);
    case Kind::MissingTargetBone: return fmt::format("part {}: the skeleton it goes to has no bone {}", part, bone);
    case Kind::UnknownParent:
      return fmt::format("part {}: {} hangs off {}, which neither the part nor the skeletons have", part, bone,
                         parent);
    case Kind::ChainSkinned:
      return fmt::format("part {}: skinned to its chains, which names no bones to carry the splats by", part);
    case Kind::PaletteTooLarge:
      return fmt::format("part {}: splat {} needs a palette of more than {} bone names", part, splat, max_bones);
  }
  return {};
}

namespace outfit {

std::size_t dominant_slot(const std::array<float, 4>& w) {
  // A NaN in slot 0 would make every later comparison false and so win; as minus infinity it loses
  // to any greater number. A later NaN fails the comparison by itself. For {0.2, NaN, 0.1, 0.3}
  // the result is 3, and for four NaNs it is 0.
  float m = std::isnan(w[0]) ? -std::numeric_limits<float>::infinity() : w[0];
  std::size_t best = 0;
  for (std::size_t s = 1; s < 4; ++s) {
    // Strictly greater, which is what leaves ties with the lower slot.
    if (w[s] > m) {
      best = s;
      m = w[s];
    }
  }
  return best;
}

Splat carry(const Splat& splat, const Pose& pose) {
  const Rotor& p = pose.rotor;
  // The rotor rewritten as an x, y, z, w quaternion, the layout of the splat's rotation; the signs
  // reconcile the two conventions.
  const float px = -p.yz, py = p.xz, pz = -p.xy, pw = p.scalar;
  const auto& q = splat.rotation;
  const float qx = q[0], qy = q[1], qz = q[2], qw = q[3];
  // The quaternion product p * q, with the pose on the left so that it applies after the splat's
  // own rotation. Swapping the factors would turn the splat about its own axes instead.
  std::array<float, 4> r{pw * qx + px * qw + py * qz - pz * qy, pw * qy - px * qz + py * qw + pz * qx,
                         pw * qz + px * qy - py * qx + pz * qw, pw * qw - px * qx - py * qy - pz * qz};
  const float n2 = r[0] * r[0] + r[1] * r[1] + r[2] * r[2] + r[3] * r[3];
  Splat out = splat;
  // Too short to give a direction, so the identity is used rather than dividing by almost zero.
  if (n2 <= eps) {
    out.rotation = {0, 0, 0, 1};
  } else {
    const float n = std::sqrt(n2);
    for (float& c : r) c /= n;
    // A quaternion and its negative are the same rotation; flipping the sign picks the form with w
    // not negative. For example (0, 0, 0.7, -0.7) becomes (0, 0, -0.7, 0.7).
    if (r[3] < 0) {
      for (float& c : r) c = -c;
    }
    out.rotation = r;
  }
  out.position = pose.apply(splat.position);
  return out;
}

OutfitResult<Part> cut_part(const std::string& name, const Character& character, const Region& region) {
  // Must come first, because the loop reads the influences by splat index.
  if (character.influences.size() != character.splats.size()) {
    return OutfitError::influence_count(name, character.splats.size(), character.influences.size());
  }
  const auto& bones = character.skeleton.bones();
  // Bone names are unique within a skeleton, so a bone's palette position stands for its name's.
  std::vector<std::optional<std::size_t>> position(bones.size());
  PaletteSkin palette;
  Part part;
  part.name = name;
  for (std::size_t i = 0; i < character.splats.size(); ++i) {
    const Splat& splat = character.splats[i];
    if (!region.box.contains(splat.position) || !region.warmth.contains(splat)) continue;
    Influences inf = character.influences[i];
    for (std::size_t s = 0; s < 4; ++s) {
      // A slot without positive weight adds no name, and its bone is cleared because the old index
      // means nothing in the palette. The weight itself stays. NaN fails this test and goes on to
      // the bone check.
      if (inf.weights[s] <= 0) {
        inf.bones[s] = 0;
        continue;
      }
      const uint16_t bone = inf.bones[s];
      // Has to precede the lookup in `position`, which has one element per bone. The index
      // reported is the splat's place in the character, not in the part.
      if (bone >= bones.size()) return OutfitError::bone_out_of_range(name, i, bones.size(), bone);
      if (!position[bone]) {
        position[bone] = palette.names.size();
        palette.names.push_back(bones[bone].name);
      }
      // Influences store 16-bit entries, so a larger position would be cut short by the cast
      // below.
      if (*position[bone] > 0xffff) return OutfitError::palette_too_large(name, i);
      inf.bones[s] = static_cast<uint16_t>(*position[bone]);
    }
    // Both lists grow together, which keeps splat i paired with influence i as retarget()
    // requires.
    part.splats.push_back(splat);
    palette.influences.push_back(inf);
  }
  part.hide = {region.box};
  part.skin = PartSkin::palette(std::move(palette));
  return part;
}

OutfitResult<Pose> Carrier::delta(const std::string& name) const {
  const auto source = from.index_of(name);
  if (!source) return OutfitError::missing_source_bone(part, name);
  const auto target = to.index_of(name);
  if (!target) return OutfitError::missing_target_bone(part, name);
  // Read from the right: into the old bone's frame, then out through the new one. If an unturned
  // head rises from 1.5 to 1.75, a splat at 1.6 goes to 1.85.
  return to_bind[*target] * from_bind[*source].inverse();
}

OutfitResult<Pose> Carrier::parent_delta(const std::string& bone, const std::string& parent,
                                         const std::unordered_map<std::string, Pose>& known) const {
  // The part's own bones come first, so one that shares its name with a skeleton bone takes
  // precedence.
  if (const auto it = known.find(parent); it != known.end()) return it->second;
  // A name found in just one skeleton still goes through delta(), which reports the side that
  // lacks it.
  if (from.index_of(parent) || to.index_of(parent)) return delta(parent);
  return OutfitError::unknown_parent(part, bone, parent);
}

OutfitResult<std::vector<Splat>> Carrier::splats(const Part& p) const {
  // Relies on retarget() having checked that the skin is a palette with one influence per splat.
  const PaletteSkin& skin = *p.skin.as_palette();
  std::vector<Pose> deltas;
  deltas.reserve(skin.names.size());
  // Kept in palette order so that an entry indexes its move directly. Every name is resolved, so
  // one missing from a skeleton fails even if no splat uses it.
  for (const std::string& name : skin.names) {
    auto d = delta(name);
    if (!d) return std::move(d).error();
    deltas.push_back(*d);
  }
  std::vector<Splat> out;
  out.reserve(p.splats.size());
  for (std::size_t i = 0; i < p.splats.size(); ++i) {
    const Influences& inf = skin.influences[i];
    // The move is not blended: a splat shared by several bones follows the heaviest one, which
    // keeps it rigid.
    const uint16_t entry = inf.bones[dominant_slot(inf.weights)];
    if (entry >= deltas.size()) return OutfitError::palette_out_of_range(part, i, deltas.size(), entry);
    out.push_back(carry(p.splats[i], deltas[entry]));
  }
  return out;
}

OutfitResult<std::pair<std::vector<PartBone>, std::vector<PartChain>>> Carrier::bones_and_chains(
    const Part& p) const {
  std::unordered_map<std::string, Pose> known;
  std::vector<PartBone> bones;
  bones.reserve(p.bones.size());
  for (const PartBone& bone : p.bones) {
    auto d = parent_delta(bone.name, bone.parent, known);
    if (!d) return std::move(d).error();
    // Recorded under the bone's own name so that later bones and chains can hang off it. A parent
    // that is itself a part bone must therefore be listed before its children.
    known.insert_or_assign(bone.name, *d);
    bones.push_back({bone.name, bone.parent, *d * bone.pose});
  }
  std::vector<PartChain> chains;
  chains.reserve(p.chains.size());
  // Runs after all the bones, so a chain may hang off any of them.
  for (const PartChain& chain : p.chains) {
    auto d = parent_delta(chain.name, chain.parent, known);
    if (!d) return std::move(d).error();
    PartChain moved = chain;
    for (Vector& point : moved.points) point = d->apply(point);
    chains.push_back(std::move(moved));
  }
  return std::pair{std::move(bones), std::move(chains)};
}

OutfitResult<Part> retarget(const Part& part, const Skeleton& from, const Skeleton& to) {
  const PaletteSkin* skin = part.skin.as_palette();
  if (!skin) return OutfitError::chain_skinned(part.name);
  if (skin->influences.size() != part.splats.size()) {
    return OutfitError::influence_count(part.name, part.splats.size(), skin->influences.size());
  }
  // Holds references to the part's name and both skeletons, so it must not outlive this call. The
  // bind poses are computed once here and shared by every lookup.
  const Carrier carrier{from.bind_poses(), to.bind_poses(), part.name, from, to};
  auto splats = carrier.splats(part);
  if (!splats) return std::move(splats).error();
  auto rest = carrier.bones_and_chains(part);
  if (!rest) return std::move(rest).error();
  Part out;
  out.name = part.name;
  out.splats = std::move(splats).value();
  out.bones = std::move(rest->first);
  out.chains = std::move(rest->second);
  // The hide boxes stay where they were; only splats, bones and chain points are moved.
  out.hide = part.hide;
  // Names and weights still hold, since the carrier found each palette name in the target
  // skeleton.
  out.skin = part.skin;
  return out;
}

}  // namespace outfit

}  // namespace dabframe
