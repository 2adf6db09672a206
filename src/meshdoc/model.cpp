/*
 * Implements small operations on document records: tag lookup and merging, pose composition, the
 * built-in cube, quaternion conversion and wrapping a PLY cage in a document. Lookups return the
 * first tag whose key matches, while merging keeps the last one. The functions share no state, so
 * they need no order of calls.
 */
#include "meshdoc/model.h"

#include <algorithm>
#include <cmath>

#include "common/ascii.h"
#include "meshdoc/ply.h"

namespace mesh {
bool Tag::matches(std::string_view other) const { return common::ascii_iequals(key, other); }

// The result points into the caller's storage and dies with any change that moves or removes that
// tag.
const Tag* find_tag(std::span<const Tag> tags, std::string_view key) {
  for (const Tag& t : tags) {
    if (t.matches(key)) return &t;
  }
  return nullptr;
}

const Tag* Object::tag(std::string_view key) const { return find_tag(tags, key); }

bool Object::is_posed() const {
  return !(pose.scalar == 1.0f) || !(pose.xy == 0.0f) || !(pose.xz == 0.0f) || !(pose.yz == 0.0f);
}

Rotor rotor_product(const Rotor& a, const Rotor& b) {
  return Rotor{a.scalar * b.scalar - a.xy * b.xy - a.xz * b.xz - a.yz * b.yz,
               a.scalar * b.xy + a.xy * b.scalar + a.xz * b.yz - a.yz * b.xz,
               a.scalar * b.xz + a.xz * b.scalar - a.xy * b.yz + a.yz * b.xy,
               a.scalar * b.yz + a.yz * b.scalar + a.xy * b.xz - a.xz * b.xy};
}

Transform Object::posed_transform() const {
  Transform t = transform;
  t.rotation = rotor_product(transform.rotation, pose);
  return t;
}

void merge_tags(std::vector<Tag>& target, std::span<const Tag> incoming) {
  for (const Tag& tag : incoming) {
    // Erasing before appending also collapses duplicates within `incoming`: x=1 then X=2 leaves
    // only X=2. `incoming` must not view `target`, which changes during the walk.
    std::erase_if(target, [&](const Tag& t) { return t.matches(tag.key); });
    target.push_back(tag);
  }
}

void push_unique_tag(std::vector<Tag>& tags, Tag tag) {
  if (find_tag(tags, tag.key)) return;
  tags.push_back(std::move(tag));
}

std::optional<MeshData> standard_mesh(std::string_view name) {
  if (name != "Cube") return std::nullopt;
  MeshData cube;
  for (uint32_t i = 0; i < 8; ++i) {
    cube.vertices.push_back({(i & 4) ? 1.0f : -1.0f, (i & 2) ? 1.0f : -1.0f, (i & 1) ? 1.0f : -1.0f});
  }
  // Bits 4, 2 and 1 of an index select +x, +y and +z, so {0, 1, 3, 2} is the x = -1 side, wound to
  // face outwards.
  cube.faces = {{0, 1, 3, 2}, {4, 6, 7, 5}, {0, 4, 5, 1}, {2, 3, 7, 6}, {0, 2, 6, 4}, {1, 5, 7, 3}};
  return cube;
}

namespace axes {
Rotor convert_rotation(std::array<float, 4> q) {
  const float x = q[0], y = q[1], z = q[2], w = q[3];
  const float n = std::sqrt(w * w + y * y + z * z + x * x);
  // Dividing by the length turns (0, 3, 0, 0) into xy = 1; an all-zero quaternion gives 0 / 0, so
  // NaN in each component.
  return Rotor{w / n, y / n, z / n, x / n};
}
}  // namespace axes

datafile::Result<Document, PlyError> Document::from_ply(std::span<const uint8_t> bytes, std::string name) {
  auto cage = CageMesh::from_ply(bytes);
  if (!cage) return std::move(cage).error();
  Object object;
  object.name = std::move(name);
  object.vertices = std::move(cage->positions);
  object.faces = cage->faces.nested();
  Document doc;
  doc.scenes.push_back(Scene{"Main", {}});
  doc.scenes.back().objects.push_back(std::move(object));
  return doc;
}

}  // namespace mesh
