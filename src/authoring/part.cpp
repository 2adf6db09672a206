/*
 * Builds one character from a base and a list of parts in two passes. The first grows a copy of
 * the base skeleton part by part, adding bones and then spring chains; the second copies the base
 * splats no hide box contains and appends each part's splats with their influences. Skinning waits
 * for the finished skeleton, so a palette may name a bone that a later part adds, whereas a parent
 * must already exist when its child is added. A failing step returns a PartError naming the part,
 * and the partly built result is dropped.
 */
#include "authoring/part.h"

#include <limits>
#include <span>

#include <fmt/format.h>

#include "common/numeric.h"

namespace dabframe {

namespace {

constexpr float infinity = std::numeric_limits<float>::infinity();

// The skeleton under construction with its bind poses kept alongside: each new bone's bind
// pose is its parent's composed with its rest, exactly as Skeleton::bind_poses would give.
struct Growing {
  Skeleton skeleton;
  std::vector<Pose> bind;

  // Appends poses only for bones beyond the end of `bind`, so one call covers however many were
  // just added. It has to follow each addition to the skeleton, since grow() indexes `bind` by
  // bone number. A parent that does not precede its bone is ignored and the rest pose stands
  // alone.
  void extend_bind() {
    const auto& bones = skeleton.bones();
    for (std::size_t i = bind.size(); i < bones.size(); ++i) {
      const Bone& b = bones[i];
      bind.push_back(b.parent && *b.parent < i ? bind[*b.parent] * b.rest : b.rest);
    }
  }
};

// The bones the skeleton would hold after this part.
std::size_t bones_after(std::size_t present, const Part& part) {
  std::size_t n = present + part.bones.size();
  for (const PartChain& c : part.chains) {
    // A chain of 5 points adds 4 bones, one per segment. Shorter chains are skipped here, which
    // also keeps 0 - 1 from wrapping; grow() reports them later.
    if (c.points.size() >= 2) n += c.points.size() - 1;
  }
  return n;
}

PartResult<std::vector<SecondaryChain>> grow(Growing& g, const Part& part) {
  // Checked before anything is added, so this error comes ahead of a missing parent or short chain
  // in the same part. Exactly max_bones is accepted, as the indices then end at 65535.
  if (const std::size_t n = bones_after(g.skeleton.size(), part); n > max_bones) {
    return PartError::too_many_bones(part.name, n);
  }
  for (const PartBone& bone : part.bones) {
    // The search covers the skeleton as grown so far: base bones, earlier parts and earlier bones
    // of this part, but not later ones.
    auto parent = parent_index(g.skeleton.bones(), part.name, bone.name, bone.parent);
    if (!parent) return std::move(parent).error();
    // The part gives a model-space pose while the skeleton stores one relative to the parent.
    // Under an unrotated parent at height 1, a bone at height 3 gets a rest offset of 2.
    const Pose local = g.bind[*parent].inverse() * bone.pose;
    auto added = g.skeleton.add_bone(bone.name, *parent, local);
    if (!added) return PartError::skeleton_refused(part.name, std::move(added).error());
    // Without this, a following bone that hangs from this one would read past the end of `bind`.
    g.extend_bind();
  }
  std::vector<SecondaryChain> chains;
  chains.reserve(part.chains.size());
  for (const PartChain& chain : part.chains) {
    if (chain.points.size() < 2) return PartError::short_chain(part.name, chain.name);
    // Chains come after all of the part's bones, so they may hang from them.
    auto parent = parent_index(g.skeleton.bones(), part.name, chain.name, chain.parent);
    if (!parent) return std::move(parent).error();
    auto attached = SecondaryChain::attach(g.skeleton, chain.name, *parent, chain.points, chain.springs);
    if (!attached) return PartError::skeleton_refused(part.name, std::move(attached).error());
    g.extend_bind();
    chains.push_back(std::move(attached).value());
  }
  return chains;
}

// Tests only the splat's centre, against the boxes of all parts at once; compose() asks this for
// base splats and not for those of parts.
bool hidden(const Vector& p, const std::vector<Part>& parts) {
  for (const Part& part : parts) {
    for (const Bounds& box : part.hide) {
      if (box.contains(p)) return true;
    }
  }
  return false;
}

// Least distance to any of the chain's segments, in the total order.
float chain_distance(const SecondaryChain& chain, const Vector& p) {
  // Stays infinite for a chain without segments.
  float best = infinity;
  const auto& pts = chain.rest_points;
  for (std::size_t k = 0; k + 1 < pts.size(); ++k) {
    const float d = splats::secondary::closest_on_segment(p, pts[k], pts[k + 1]);
    // The first distance is taken as it is; after that only a strictly smaller one replaces it, so
    // ties keep the earlier segment.
    if (k == 0 || common::total_less(d, best)) best = d;
  }
  return best;
}

PartResult<void> chain_skin(const Part& part, const PartSkin::Chains& skin, std::span<const SecondaryChain> own,
                            std::vector<Influences>& out) {
  for (const Splat& splat : part.splats) {
    // Tested inside the loop, so a part with neither splats nor chains passes.
    if (own.empty()) return PartError::no_chains(part.name);
    std::size_t nearest = 0;
    float best = 0;
    for (std::size_t c = 0; c < own.size(); ++c) {
      const float d = chain_distance(own[c], splat.position);
      if (c == 0 || common::total_less(d, best)) {
        nearest = c;
        best = d;
      }
    }
    // skin.reach is not used: infinity is passed for every splat. A missing result becomes default
    // Influences, which keeps one entry per splat.
    out.push_back(own[nearest].influence_at(splat.position, skin.root_blend, infinity).value_or(Influences{}));
  }
  return {};
}

PartResult<void> named_skin(const Part& part, const PartSkin::Palette& skin, const Skeleton& skeleton,
                            std::vector<Influences>& out) {
  // Influences pair with splats by position, so unequal counts would shift the lists of the whole
  // character against each other.
  if (skin.influences.size() != part.splats.size()) {
    return PartError::influence_count(part.name, part.splats.size(), skin.influences.size());
  }
  std::vector<uint16_t> mapped;
  mapped.reserve(skin.names.size());
  for (const std::string& name : skin.names) {
    const auto index = skeleton.index_of(name);
    // An index of 65536 would be cast to 0 and silently bind to the wrong bone. Every palette name
    // must resolve, even one no splat uses.
    if (!index || *index > 0xffff) return PartError::unknown_palette_bone(part.name, name);
    mapped.push_back(static_cast<uint16_t>(*index));
  }
  for (std::size_t i = 0; i < skin.influences.size(); ++i) {
    Influences inf = skin.influences[i];
    for (std::size_t s = 0; s < 4; ++s) {
      const uint16_t entry = inf.bones[s];
      if (entry < mapped.size()) {
        // From palette position to skeleton index: if the names resolve to bones {4, 9}, entry 1
        // becomes 9.
        inf.bones[s] = mapped[entry];
      } else if (inf.weights[s] == 0) {
        // A slot without weight may hold any number; it is set to 0 so that no index outside the
        // skeleton is passed on.
        inf.bones[s] = 0;
      } else {
        return PartError::bad_palette_entry(part.name, i, mapped.size(), entry);
      }
    }
    out.push_back(inf);
  }
  return {};
}

}  // namespace

// This and the factories below fill only the fields that message() reads for their kind; the
// others keep their defaults.
PartError PartError::missing_parent(std::string part, std::string child, std::string parent) {
  PartError e;
  e.kind = Kind::MissingParent;
  e.part = std::move(part);
  e.bone = std::move(child);
  e.parent = std::move(parent);
  return e;
}

PartError PartError::unknown_palette_bone(std::string part, std::string name) {
  PartError e;
  e.kind = Kind::UnknownPaletteBone;
  e.part = std::move(part);
  e.bone = std::move(name);
  return e;
}

PartError PartError::bad_palette_entry(std::string part, std::size_t splat, std::size_t size, uint16_t entry) {
  PartError e;
  e.kind = Kind::BadPaletteEntry;
  e.part = std::move(part);
  e.splat = splat;
  e.size = size;
  e.entry = entry;
  return e;
}

PartError PartError::influence_count(std::string part, std::size_t splats, std::size_t influences) {
  PartError e;
  e.kind = Kind::InfluenceCount;
  e.part = std::move(part);
  e.splats = splats;
  e.influences = influences;
  return e;
}

PartError PartError::no_chains(std::string part) {
  PartError e;
  e.kind = Kind::NoChains;
  e.part = std::move(part);
  return e;
}

PartError PartError::short_chain(std::string part, std::string chain) {
  PartError e;
  e.kind = Kind::ShortChain;
  e.part = std::move(part);
  e.bone = std::move(chain);
  return e;
}

PartError PartError::skeleton_refused(std::string part, SkeletonError error) {
  PartError e;
  e.kind = Kind::Skeleton;
  e.part = std::move(part);
  e.skeleton = std::move(error);
  return e;
}

PartError PartError::too_many_bones(std::string part, std::size_t bones) {
  PartError e;
  e.kind = Kind::TooManyBones;
  e.part = std::move(part);
  e.size = bones;
  return e;
}

std::string PartError::message() const {
  switch (kind) {
    case Kind::MissingParent:
      return fmt::format("part {}: {} hangs off {}, which the skeleton does not have", part, bone, parent);
    case Kind::UnknownPaletteBone:
      return fmt::format("part {}: the palette names {}, which the skeleton does not have", part, bone);
    case Kind::BadPaletteEntry:
      return fmt::format("part {}: splat {} uses palette entry {}, the palette has {}", part, splat, entry, size);
    case Kind::InfluenceCount:
      return fmt::format("part {}: {} influences for {} splats", part, influences, splats);
    case Kind::NoChains:
      return fmt::format("part {}: skinned to its chains, but it has none", part);
    case Kind::ShortChain:
      return fmt::format("part {}: chain {} needs at least two points", part, bone);
    case Kind::Skeleton:
      return fmt::format("part {}: {}", part, skeleton.message());
    case Kind::TooManyBones:
      return fmt::format("part {}: the skeleton would have {} bones, more than {}", part, size, max_bones);
  }
  // Reached only by a kind value with no case above.
  return {};
}

PartResult<std::size_t> parent_index(const std::vector<Bone>& bones, const std::string& part,
                                     const std::string& child, const std::string& parent) {
  for (std::size_t i = 0; i < bones.size(); ++i) {
    if (bones[i].name == parent) return i;
  }
  return PartError::missing_parent(part, child, parent);
}

PartResult<Composition> compose(const Character& base, const std::vector<Part>& parts) {
  // Starts from copies, so the base stays unchanged.
  Growing g{base.skeleton, base.skeleton.bind_poses()};
  Composition out;
  out.part_chains.reserve(parts.size());
  for (const Part& part : parts) {
    auto chains = grow(g, part);
    if (!chains) return std::move(chains).error();
    // The chains go into one flat list; these counts are what later cuts it back into parts.
    out.part_chains.push_back(chains->size());
    for (SecondaryChain& c : *chains) out.chains.push_back(std::move(c));
  }

  std::size_t total = base.splats.size();
  for (const Part& part : parts) total += part.splats.size();
  std::vector<Splat>& splats = out.character.splats;
  std::vector<Influences>& influences = out.character.influences;
  splats.reserve(total);
  influences.reserve(total);
  for (std::size_t i = 0; i < base.splats.size(); ++i) {
    // A box in any part removes base splats, whatever the order of the parts.
    if (hidden(base.splats[i].position, parts)) continue;
    splats.push_back(base.splats[i]);
    // A base with fewer influences than splats gets default ones, keeping both lists the same
    // length.
    influences.push_back(i < base.influences.size() ? base.influences[i] : Influences{});
  }

  std::size_t first_chain = 0;
  out.part_splats.reserve(parts.size());
  for (std::size_t p = 0; p < parts.size(); ++p) {
    const Part& part = parts[p];
    // The span stays valid because out.chains no longer grows. With counts {2, 0, 1} the parts
    // start at chains 0, 2 and 2.
    const std::span<const SecondaryChain> own(out.chains.data() + first_chain, out.part_chains[p]);
    first_chain += out.part_chains[p];
    PartResult<void> skinned = {};
    if (const auto* by_chain = part.skin.as_chains()) {
      skinned = chain_skin(part, *by_chain, own, influences);
    } else {
      // The skin variant has two alternatives, so the palette is present once the chain form is
      // ruled out.
      skinned = named_skin(part, *part.skin.as_palette(), g.skeleton, influences);
    }
    if (!skinned) return std::move(skinned).error();
    // The influences are already appended at this point and the splats follow. With 90 base splats
    // kept and parts of 5 and 7, the ranges are [90, 95) and [95, 102).
    const std::size_t start = splats.size();
    splats.insert(splats.end(), part.splats.begin(), part.splats.end());
    out.part_splats.emplace_back(start, splats.size());
  }
  // Moved last, since named_skin() reads g.skeleton for every part with a palette.
  out.character.skeleton = std::move(g.skeleton);
  return out;
}

}  // namespace dabframe
