/*
 * Turns tail and cape entries into spring chains on a skeleton, hands splats over to those chains,
 * and loads the clip files an entry names. Both kinds of entry take the same route: the parent
 * bone and colliders are looked up, points are fitted through the accepted splats, and a chain is
 * attached to the skeleton. A cape repeats this per column and records the distances between
 * neighbouring columns. Building changes the skeleton but no influences, and binding starts once
 * every build has succeeded. The lift comes after a chain's own binding.
 */
#include "splats/rig_attach.h"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "common/float_text.h"
#include "common/numeric.h"
#include "dataformat/imports.h"

namespace splats {

namespace {

using datafile::Result;

std::string bracketed(const Vector& v) {
  return fmt::format("[{}, {}, {}]", common::float_text(v.x), common::float_text(v.y), common::float_text(v.z));
}

// What an entry looks up once before fitting; a cape shares one of these among all its columns.
struct Built {
  std::size_t parent = 0;
  std::vector<Capsule> capsules;
};

// The parent bone and the collider capsules of a tail or cape.
Result<Built, TailError> parent_and_capsules(const Skeleton& skeleton, const std::string& parent,
                                             std::span<const Collider> colliders) {
  // The parent is checked before the colliders, so an entry with both names wrong reports the
  // parent. Both lookups happen before the entry's own chain is attached.
  const auto bone = skeleton.index_of(parent);
  if (!bone) return TailError::no_bone(parent);
  auto caps = recipe::capsules(skeleton, colliders);
  if (!caps) return TailError::unknown_collider(std::move(caps).error());
  return Built{*bone, std::move(caps).value()};
}

// Fits and attaches one chain from `root` over the splats the filter accepts.
Result<SecondaryChain, TailError> fitted_chain(Skeleton& skeleton, const std::string& name, const Built& built,
                                               std::span<const Splat> splats, const Vector& root,
                                               std::size_t segments, const Bounds& region,
                                               const SpringSettings& springs, SplatFilter filter) {
  std::vector<Vector> points = SecondaryChain::fit_points(splats, root, segments, filter);
  // One point makes no segment, so a single fitted point is refused like none at all. The region
  // serves only the error text here; the filter decides which splats count.
  if (points.size() < 2) return TailError::empty_region(region);
  auto chain = SecondaryChain::attach(skeleton, name, built.parent, std::move(points), springs);
  if (!chain) return TailError::from_skeleton(std::move(chain).error());
  // Copied rather than moved, because the next cape column reads the same list.
  chain->colliders = built.capsules;
  return std::move(chain).value();
}

}  // namespace

// Each maker fills only the field that belongs to its kind and leaves the others empty; message()
// depends on that pairing.
TailError TailError::no_bone(std::string name) { return {Kind::NoBone, std::move(name), {}, {}}; }
TailError TailError::empty_region(const Bounds& region) { return {Kind::EmptyRegion, {}, region, {}}; }
TailError TailError::unknown_collider(std::string name) { return {Kind::UnknownCollider, std::move(name), {}, {}}; }
TailError TailError::from_skeleton(SkeletonError error) { return {Kind::Skeleton, {}, {}, std::move(error)}; }

std::string TailError::message() const {
  switch (kind) {
    case Kind::NoBone: return "the skeleton has no bone called " + name;
    case Kind::EmptyRegion:
      return "no splat lies in the region from " + bracketed(region.min) + " to " + bracketed(region.max);
    case Kind::UnknownCollider: return "collide names " + name + ", which the skeleton does not have";
    case Kind::Skeleton: return skeleton.message();
  }
  // Reached only when kind holds none of the values handled above.
  return {};
}

std::string AttachError::message() const { return name + ": " + error.message(); }

std::string RigClipError::message() const {
  if (kind == Kind::Unreadable) return "clip " + name + ": cannot read " + path;
  return "clip " + name + ": " + clip.text();
}

namespace recipe {

Result<std::vector<Capsule>, std::string> capsules(const Skeleton& skeleton, std::span<const Collider> colliders) {
  std::vector<Capsule> out;
  out.reserve(colliders.size());
  // Capsules keep the order of the list, and a bone listed twice gives two capsules. An empty list
  // is a success with no capsules.
  for (const Collider& c : colliders) {
    const auto bone = skeleton.index_of(c.bone);
    if (!bone) return c.bone;
    out.push_back(Capsule::for_bone(skeleton, *bone, c.radius));
  }
  return out;
}

}  // namespace recipe

// Only the region picks the splats that shape the chain; the bind region and the warmth range
// matter later, when splats are bound.
Result<SecondaryChain, TailError> TailRig::build(const std::string& name, Skeleton& skeleton,
                                                 std::span<const Splat> splats) const {
  auto built = parent_and_capsules(skeleton, parent, colliders);
  if (!built) return std::move(built).error();
  return fitted_chain(skeleton, name, *built, splats, root, segments, region, springs,
                      [this](const Splat& s) { return shapes(s); });
}

Result<std::pair<SecondaryChain, std::size_t>, TailError> TailRig::attach(const std::string& name, Skeleton& skeleton,
                                                                          std::span<const Splat> splats,
                                                                          std::span<Influences> influences) const {
  auto chain = build(name, skeleton, splats);
  if (!chain) return std::move(chain).error();
  // Needs the skeleton as build left it. The lift waits until after the binding, so claims and
  // bind_splats both work with the chain as fitted.
  const Claims claims = chain->claims(skeleton, limb_radius);
  const std::size_t count = chain->bind_splats(splats, influences, root_blend, reach,
                                               [this](const Splat& s) { return may_bind(s); }, claims);
  chain->lift(skeleton, lift);
  return std::pair{std::move(chain).value(), count};
}

Vector CapeRig::column_root(std::size_t i) const {
  // With three columns t is 0, 0.5 and 1, so the default corners put the roots at z -0.15, 0 and
  // 0.15. The guard avoids dividing by zero for one column and unsigned wrap-around for none.
  const float t = columns < 2 ? 0.5f : static_cast<float>(i) / static_cast<float>(columns - 1);
  return top_left + (top_right - top_left) * t;
}

float CapeRig::across(const Vector& point) const {
  const Vector span = top_right - top_left;
  const float span2 = vector::length_squared(span);
  // Corners that nearly coincide give no direction to measure along, so every point then falls to
  // column 0.
  if (span2 <= math::epsilon || columns < 2) return 0;
  const float last = static_cast<float>(columns - 1);
  // Projects the point onto the line between the corners. With the defaults, z 0.05 gives 0.06 /
  // 0.09 * 2, about 1.33, which build rounds to column 1; z 0.1 gives about 1.67 and goes to
  // column 2.
  return std::clamp(vector::dot(point - top_left, span) / span2 * last, 0.0f, last);
}

Result<Cape, TailError> CapeRig::build(const std::string& name, Skeleton& skeleton,
                                       std::span<const Splat> splats) const {
  auto built = parent_and_capsules(skeleton, parent, colliders);
  if (!built) return std::move(built).error();
  // Zero columns is built as one, rooted midway between the corners and fed by every splat in the
  // region.
  const std::size_t n = std::max<std::size_t>(columns, 1);
  Cape cape;
  cape.span = top_right - top_left;
  cape.top_left = top_left;
  cape.span_squared = vector::length_squared(cape.span);
  cape.coupling = coupling;
  // Each splat of the region, by its nearest column.
  std::vector<std::size_t> column_of(splats.size(), n);
  // Splats outside the region keep the value n, which no column index reaches, so they shape
  // nothing.
  for (std::size_t i = 0; i < splats.size(); ++i) {
    if (region.contains(splats[i].position)) {
      column_of[i] = common::saturating_cast<std::size_t>(std::round(across(splats[i].position)));
    }
  }
  for (std::size_t j = 0; j < n; ++j) {
    const Splat* first = splats.data();
    // The filter finds a splat's index from its address, so it must be called with references into
    // `splats` itself, not with copies. Bone chains are numbered from 1: a cape called "cloak"
    // gets cloak_c1, cloak_c2 and so on. One column with too few points fails the whole cape.
    auto chain = fitted_chain(skeleton, fmt::format("{}_c{}", name, j + 1), *built, splats, column_root(j), segments,
                              region, springs, [&](const Splat& s) { return column_of[&s - first] == j; });
    if (!chain) return std::move(chain).error();
    // Gives the columns different phases: 0, 1.3, 2.6 and so on.
    chain->phase = 1.3f * static_cast<float>(j);
    cape.columns.push_back(std::move(chain).value());
  }
  // Entry j pairs column j with column j + 1, so a single column leaves the list empty. Roots are
  // skipped, which means distances[0] belongs to point 1. The shorter column sets the length: 5
  // and 4 points give 3 distances.
  for (std::size_t j = 0; j + 1 < n; ++j) {
    const std::vector<Vector>& a = cape.columns[j].rest_points;
    const std::vector<Vector>& b = cape.columns[j + 1].rest_points;
    std::vector<float> distances;
    for (std::size_t i = 1; i < std::min(a.size(), b.size()); ++i) distances.push_back(vector::length(b[i] - a[i]));
    cape.across.push_back(std::move(distances));
  }
  return cape;
}

namespace springs {

Result<Spring, TailError> Recipe::build(const std::string& name, Skeleton& skeleton,
                                        std::span<const Splat> splats) const {
  // The lambda names its return type because the two rigs build different types, while std::visit
  // needs one common result.
  return std::visit(
      [&](const auto* entry) -> Result<Spring, TailError> {
        auto built = entry->build(name, skeleton, splats);
        if (!built) return std::move(built).error();
        return Spring(std::move(built).value());
      },
      v_);
}

// The spring must come from this same recipe. If its chain() or cape() comes back null, nothing is
// lifted.
void Recipe::lift(Spring& spring, const Skeleton& skeleton) const {
  if (const auto* tail = std::get_if<const TailRig*>(&v_)) {
    if (SecondaryChain* chain = spring.chain()) chain->lift(skeleton, (*tail)->lift);
  } else if (Cape* cape = spring.cape()) {
    cape->lift(skeleton, std::get<const CapeRig*>(v_)->lift);
  }
}

bool Recipe::may_bind(const Splat& splat) const {
  return std::visit([&](const auto* entry) { return entry->may_bind(splat); }, v_);
}

// This and the similar getters compile for both rigs, so the field must keep the same name in
// TailRig and CapeRig.
int32_t Recipe::priority() const {
  return std::visit([](const auto* entry) { return entry->priority; }, v_);
}

float Recipe::reach() const {
  return std::visit([](const auto* entry) { return entry->reach; }, v_);
}

float Recipe::limb_radius() const {
  return std::visit([](const auto* entry) { return entry->limb_radius; }, v_);
}

float Recipe::root_blend() const {
  if (const auto* tail = std::get_if<const TailRig*>(&v_)) return (*tail)->root_blend;
  // CapeRig has no such setting; this equals the default of TailRig.
  return 0.5f;
}

}  // namespace springs

Result<std::vector<AttachedChain>, AttachError> Rig::attach_all(Skeleton& skeleton, std::span<const Splat> splats,
                                                                std::span<Influences> influences) const {
  struct Entry {
    // Points into the rig's own entries, so sorting copies no names or rigs.
    const std::string* name;
    springs::Recipe recipe;
  };
  std::vector<Entry> recipes;
  for (const auto& tail : tails()) recipes.push_back({&tail.name, tail.value});
  for (const auto& cape : capes()) recipes.push_back({&cape.name, cape.value});
  // Stability matters for ties: equal priorities keep their document order, with tails ahead of
  // capes. A tail at 0, a tail at 5 and a cape at 5 come out as tail 5, cape 5, tail 0.
  std::stable_sort(recipes.begin(), recipes.end(),
                   [](const Entry& a, const Entry& b) { return a.recipe.priority() > b.recipe.priority(); });

  // Filled in the sorted order, so built[r] belongs to recipes[r]. A failure returns from this
  // loop, before any influence is written.
  std::vector<Spring> built;
  built.reserve(recipes.size());
  for (const Entry& e : recipes) {
    auto spring = e.recipe.build(*e.name, skeleton, splats);
    if (!spring) return AttachError{*e.name, std::move(spring).error()};
    built.push_back(std::move(spring).value());
  }

  // Gathered from all springs before the first binding, because the bones of springs still waiting
  // their turn are already in the skeleton.
  std::vector<std::size_t> excluded;
  for (const Spring& s : built) {
    const std::vector<std::size_t> bones = s.bones();
    excluded.insert(excluded.end(), bones.begin(), bones.end());
  }

  std::vector<AttachedChain> out;
  out.reserve(built.size());
  // If the two spans differ in length, only splats that have an influence slot are considered.
  const std::size_t n = std::min(splats.size(), influences.size());
  std::vector<bool> claimed(n, false);
  for (std::size_t r = 0; r < recipes.size(); ++r) {
    const springs::Recipe& recipe = recipes[r].recipe;
    Spring& spring = built[r];
    std::vector<Segment> competing = secondary::competing_segments(skeleton, excluded, spring.parent());
    for (std::size_t before = 0; before < r; ++before) {
      const std::vector<Segment> segments = built[before].segments();
      competing.insert(competing.end(), segments.begin(), segments.end());
    }
    const float blend = recipe.root_blend();
    const float reach = recipe.reach();
    const float margin = recipe.limb_radius();
    std::size_t count = 0;
    for (std::size_t i = 0; i < n; ++i) {
      // A splat goes to one spring at most, and the higher priority gets the first chance at it.
      if (claimed[i] || !recipe.may_bind(splats[i])) continue;
      const Vector& p = splats[i].position;
      // Subtracting the limb radius favours the spring: at distance 0.20 with a radius of 0.14,
      // 0.06 goes into the comparison. The value is negative for splats closer than the radius.
      if (!secondary::nearest_of_all(p, spring.distance(p) - margin, competing)) continue;
      // Without an influence the splat keeps its old one and stays free for a later recipe.
      if (auto inf = spring.influence_at(p, blend, reach)) {
        influences[i] = *inf;
        claimed[i] = true;
        ++count;
      }
    }
    // Must follow the loop, so that distance and influence_at see the spring as it was built.
    recipe.lift(spring, skeleton);
    out.emplace_back(*recipes[r].name, std::move(spring), count);
  }
  return out;
}

Result<ClipLibrary, RigClipError> Rig::load_clips(const std::optional<std::string>& base, ClipReader reader) const {
  ClipLibrary library;
  for (const auto& entry : sections.clips.items) {
    // An entry with an origin resolves its file against that origin's parent folder; if there is
    // none, the caller's base applies.
    std::optional<std::string> folder = base;
    if (entry.origin) {
      if (auto parent = datafile::imports::parent_base(*entry.origin)) folder = std::move(parent);
    }
    std::string path = datafile::imports::resolve_import_path(folder, entry.value.file);
    const std::optional<std::vector<uint8_t>> bytes = reader(path);
    // Reports the resolved path, not the text written in the entry. Either failure drops the clips
    // loaded so far.
    if (!bytes) return RigClipError{RigClipError::Kind::Unreadable, entry.name, std::move(path), {}};
    auto clip = clip::Clip::parse_glb(*bytes);
    if (!clip) return RigClipError{RigClipError::Kind::Clip, entry.name, {}, std::move(clip).error()};
    library.insert(entry.name, std::move(clip).value(),
                   ClipSettings{entry.value.blend, entry.value.speed, entry.value.playback});
  }
  return library;
}

}  // namespace splats
