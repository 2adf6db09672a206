/*
 * Turns one scene object's morphed points into a finished loaded object. evaluate_object skins the
 * points into world space, or leaves them local with a posed matrix, then runs the modifier stack,
 * where a fitting subdivision operator replaces the leading steps. duplication_provenance replays
 * the applied modifiers to learn which base vertex, corner and face each output element came from,
 * and the inherit functions read attributes through those maps. Hair comes last and follows the
 * scalp object's own morph and pose. The shared matrix and morph lists are addressed by scene
 * object index, and failures return as LoadError values.
 */
#include "meshscene/evaluate.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>

#include "meshmod/index.h"

namespace mesh::evaluate {

namespace {

constexpr uint32_t kMaxU32 = std::numeric_limits<uint32_t>::max();

// An index past the list yields identity, so an object without a matrix is treated as
// untransformed.
Matrix4 matrix_at(const std::vector<Matrix4>& list, std::size_t i) {
  return i < list.size() ? list[i] : Matrix4::identity();
}

std::vector<uint32_t> iota(std::size_t n) {
  // Capped so the cast below cannot wrap a large index round to a small one.
  n = std::min<std::size_t>(n, kMaxU32);
  std::vector<uint32_t> out(n);
  for (std::size_t i = 0; i < n; ++i) out[i] = static_cast<uint32_t>(i);
  return out;
}

// Corners are counted per face, not per shared vertex: a triangle next to a quad gives 7.
std::size_t corner_count(const std::vector<std::vector<uint32_t>>& faces) {
  std::size_t n = 0;
  for (const auto& f : faces) n += f.size();
  return n;
}

// The joints' bind and posed matrices, or the first joint that does not resolve.
struct JointMatrices {
  // Parallel lists in the order of the object's joints, so an influence's joint number, checked
  // against that same list, can address them.
  std::vector<Matrix4> bind, posed;
};
std::variant<JointMatrices, std::string> joint_matrices(const Object& object, const Inputs& in) {
  JointMatrices out;
  // One index reads both lists, so it has to lie inside the shorter one. With 5 bind and 4 posed
  // matrices, a joint at index 4 counts as unresolved.
  const std::size_t limit = std::min(in.bind_world.size(), in.posed_world.size());
  for (const std::string& joint : object.joints) {
    const auto it = in.names.find(joint);
    if (it == in.names.end() || it->second >= limit) return joint;
    out.bind.push_back(in.bind_world[it->second]);
    out.posed.push_back(in.posed_world[it->second]);
  }
  return out;
}

struct Provenance {
  std::vector<uint32_t> vertices, corners, faces;
};

// Re-expresses `list` through `sources`; false when a source is past the list.
bool remap(std::vector<uint32_t>& list, const std::vector<uint32_t>& sources) {
  // Composes two maps: `sources` points into the previous mesh, and `list` leads from there to the
  // base. With list [0,1,0,1] and sources [3,2] the result is [1,0]. It is built aside because the
  // old entries are still being read, and a failure leaves `list` as it was.
  std::vector<uint32_t> out;
  out.reserve(sources.size());
  for (uint32_t s : sources) {
    if (s >= list.size()) return false;
    out.push_back(list[s]);
  }
  list = std::move(out);
  return true;
}

// Replays the duplicating modifiers on the base mesh; nothing once a modifier's output
// cannot be traced back.
std::optional<Provenance> duplication_provenance(const evaluator::Mesh& base, std::span<const evaluator::ModifierStep> pairs) {
  // Works on a copy, since each step needs the geometry the previous one produced.
  evaluator::Mesh mesh = base;
  // Begins as the identity map, so an empty list of steps returns elements as their own sources.
  Provenance p{iota(base.positions.size()), iota(corner_count(base.faces)), iota(base.faces.size())};
  for (const auto& pair : pairs) {
    std::optional<std::pair<evaluator::Mesh, evaluator::ProvenanceMaps>> step;
    if (const auto* s = std::get_if<evaluator::modifier::Subdivision>(&pair.modifier)) {
      // Zero levels add no topology, so the maps stay valid. A real subdivision blends several
      // points into one, which a single source index cannot express.
      if (s->levels == 0) continue;
      return std::nullopt;
    } else if (const auto* m = std::get_if<evaluator::modifier::Mirror>(&pair.modifier)) {
      step = evaluator::mirror(mesh, m->axis);
    } else if (const auto* s = std::get_if<evaluator::modifier::Solidify>(&pair.modifier)) {
      step = evaluator::solidify(mesh, s->thickness);
    } else if (const auto* a = std::get_if<evaluator::modifier::Array>(&pair.modifier)) {
      step = evaluator::array(mesh, a->count, a->offset);
    } else {
      return std::nullopt;
    }
    // The mesh advances together with the maps: the next modifier's sources index into this
    // result, not into the base.
    mesh = std::move(step->first);
    if (!remap(p.vertices, step->second.vertices) || !remap(p.corners, step->second.corners) ||
        !remap(p.faces, step->second.faces)) {
      return std::nullopt;
    }
  }
  return p;
}

// Moves the guide strands with the posed scalp, then grows children from them. The inner optional
// stays empty for an object without hair.
LoadResult<std::optional<std::vector<evaluator::hair::Strand>>> expand_object_hair(const Inputs& in) {
  const Object& object = in.object;
  if (!object.hair) return std::optional<std::vector<evaluator::hair::Strand>>();
  const Hair& hair = *object.hair;
  std::optional<std::size_t> scalp_index;
  // A scalp name that is missing or leads past the scene objects is no error: the guides then keep
  // their stored points.
  if (hair.scalp) {
    if (const auto it = in.names.find(*hair.scalp); it != in.names.end() && it->second < in.scene_objects.size()) {
      scalp_index = it->second;
    }
  }
  const Object* scalp = scalp_index ? &in.scene_objects[*scalp_index] : nullptr;
  // A scalp without vertices skips this check; anchor_displacement then finds no vertex and the
  // guides stay put.
  if (scalp && !scalp->vertices.empty()) {
    for (const GuideStrand& s : hair.strands) {
      if (s.anchor && *s.anchor >= scalp->vertices.size()) {
        return LoadError::hair_scalp_vertex_out_of_range(object.name, *s.anchor, scalp->vertices.size(), scalp->name);
      }
    }
  }
  // The hair object's own matrices, inverted to bring scalp positions from world space into the
  // space of its guide points.
  const Matrix4 inverse_bind = evaluator::invert_affine(matrix_at(in.bind_world, in.index));
  const Matrix4 inverse_posed = evaluator::invert_affine(matrix_at(in.posed_world, in.index));
  // Stays empty when the scalp has no weights or one of its joints does not resolve. The
  // displacement then follows the scalp's own posed matrix instead of its joints.
  std::optional<std::vector<Matrix4>> palette;
  if (scalp && !scalp->skin_weights.empty()) {
    auto joints = joint_matrices(*scalp, in);
    if (auto* m = std::get_if<JointMatrices>(&joints)) palette = evaluator::skinning_matrices(m->bind, m->posed);
  }
  std::vector<std::vector<evaluator::hair::Point>> guides;
  guides.reserve(hair.strands.size());
  for (const GuideStrand& s : hair.strands) {
    std::vector<evaluator::hair::Point> points(s.points.begin(), s.points.end());
    if (scalp && s.anchor && *scalp_index < in.morphed.size()) {
      if (auto offset = anchor_displacement(*s.anchor, *scalp_index, *scalp, in.morphed[*scalp_index],
                                            palette ? &*palette : nullptr, in.bind_world, in.posed_world,
                                            inverse_bind, inverse_posed)) {
        // One offset serves the whole strand, so it keeps its shape and is shifted without being
        // turned.
        for (auto& p : points) {
          for (int i = 0; i < 3; ++i) p[i] = p[i] + (*offset)[i];
        }
      }
    }
    guides.push_back(std::move(points));
  }
  // Counted before expansion because children multiply the points: the budget has to refuse the
  // request before the strands are allocated.
  if (evaluator::hair::expanded_point_count(guides, hair.children) > evaluator::output_budget) {
    return LoadError::hair_too_large(object.name, evaluator::output_budget);
  }
  return std::optional(evaluator::hair::expand_hair(
      guides, {hair.children, hair.clump, hair.length_variation, hair.seed}));
}

}  // namespace

namespace {
// The plain overloads win over the template for Subdivide and Mask, so a new modifier type needs
// its own overload only when the evaluator cannot take it directly.
struct ToEval {
  const Object& object;
  LoadResult<evaluator::Modifier> operator()(const modifier::Subdivide& s) const {
    return evaluator::Modifier{evaluator::modifier::Subdivision{s.levels, evaluator::LimitSurface::Project}};
  }
  LoadResult<evaluator::Modifier> operator()(const modifier::Mask& m) const {
    const auto g = std::find_if(object.groups.begin(), object.groups.end(),
                                [&](const VertexGroup& x) { return x.name == m.group; });
    if (g == object.groups.end()) return LoadError::unknown_mask_group(object.name, m.group);
    // A group lists only its members, while the evaluator's mask receives one weight per vertex,
    // so unlisted vertices count as 0. Four vertices with the single entry {2, 0.5} become [0, 0,
    // 0.5, 0].
    std::vector<float> weights(object.vertices.size(), 0.0f);
    for (const GroupWeight& w : g->weights) {
      if (w.vertex < weights.size()) weights[w.vertex] = w.weight;
    }
    return evaluator::Modifier{evaluator::modifier::Mask{std::move(weights), m.invert}};
  }
  // The modifiers the document and the evaluator share.
  template <class Same>
  LoadResult<evaluator::Modifier> operator()(const Same& same) const {
    return evaluator::Modifier{same};
  }
};
}  // namespace

LoadResult<evaluator::Modifier> to_eval_modifier(const ModifierSpec& modifier, const Object& object) {
  return std::visit(ToEval{object}, modifier);
}

// Attributes are carried over after the modifiers because that step needs to know how many of them
// really ran. A failure returns at once, so the caller does not receive a half-filled object.
LoadResult<LoadedObject> evaluate_object(const Inputs& in) {
  const Object& object = in.object;
  if (in.index >= in.morphed.size()) return LoadError::unknown_object(object.name);
  std::vector<Vec3> base = in.morphed[in.index];

  LoadedObject out;
  if (!object.skin_weights.empty()) {
    if (object.joints.empty()) return LoadError::weights_without_joints(object.name);
    auto joints = joint_matrices(object, in);
    if (auto* missing = std::get_if<std::string>(&joints)) return LoadError::unknown_joint(*missing);
    const auto& m = std::get<JointMatrices>(joints);
    const std::vector<Matrix4> palette = evaluator::skinning_matrices(m.bind, m.posed);
    // Joint numbers are checked here, before deform uses them together with the palette.
    for (const VertexWeights& w : object.skin_weights) {
      for (const auto& influence : w.influences) {
        if (influence && influence->joint >= object.joints.size()) return LoadError::joint_index_out_of_range(influence->joint);
      }
    }
    // Points go to world space through the bind matrix before the joints deform them. The result
    // is already placed in the world, which is why the output matrix becomes identity; the posed
    // matrix would move the mesh twice.
    const Matrix4 bind = matrix_at(in.bind_world, in.index);
    for (Vec3& v : base) v = evaluator::transform_point(bind, v);
    // A vertex past the weight lines has no influences and keeps its bind-pose place.
    std::vector<VertexWeights> weights = object.skin_weights;
    if (weights.size() < base.size()) weights.resize(base.size());
    base = evaluator::deform(base, weights, palette);
    out.matrix = Matrix4::identity();
  } else {
    out.matrix = matrix_at(in.posed_world, in.index);
  }

  // Read before the points are moved out on the next line.
  const std::size_t base_count = base.size();
  evaluator::Mesh base_mesh{std::move(base), object.faces};

  evaluator::ModifierStack pairs;
  pairs.reserve(object.modifiers.size());
  // Converts the whole stack, later stages included, so an unknown mask group fails at any stage.
  // `pairs` stays aligned with `object.modifiers`, which the slice of leftover modifiers below
  // relies on.
  for (const StagedModifier& m : object.modifiers) {
    auto converted = to_eval_modifier(m.modifier, object);
    if (!converted) return std::move(converted).error();
    pairs.push_back({std::move(*converted), m.stage});
  }

  // An operator made for another vertex count is ignored, and the full stack runs instead.
  const bool with_operator = in.op && in.op->input_vertex_count() == base_count;
  bool ran = false;
  std::size_t left = 0;
  evaluator::Mesh mesh;
  if (with_operator) {
    mesh = in.op->apply(base_mesh.positions);
    // The operator's result stands for the first covered() modifiers, so only those after them are
    // evaluated. If it covers the whole stack, `ran` stays false and `left` stays 0.
    if (in.op->covered() < pairs.size()) {
      const std::span<const evaluator::ModifierStep> rest(pairs.begin() + static_cast<std::ptrdiff_t>(in.op->covered()),
                                                          pairs.end());
      auto r = evaluator::evaluate(mesh, rest, in.stage);
      if (auto* e = std::get_if<evaluator::Error>(&r)) return LoadError::modifier(std::move(*e));
      auto& done = std::get<evaluator::EvaluatedMesh>(r);
      mesh = std::move(done.mesh);
      left = done.remaining.size();
      ran = true;
    }
  } else {
    auto r = evaluator::evaluate(base_mesh, pairs, in.stage);
    if (auto* e = std::get_if<evaluator::Error>(&r)) return LoadError::modifier(std::move(*e));
    auto& done = std::get<evaluator::EvaluatedMesh>(r);
    mesh = std::move(done.mesh);
    left = done.remaining.size();
    ran = true;
  }

  // Counts the due modifiers up to the first one of a later stage, even if an earlier stage
  // follows it: stages 0, 1, 0 evaluated at stage 0 give 1.
  std::size_t leading = 0;
  while (leading < pairs.size() && pairs[leading].stage <= in.stage) ++leading;
  // Only what the evaluation applied is replayed: a step it left for later did not run.
  const std::size_t applied = std::min(leading, pairs.size() - left);

  // True when no modifier past the operator's share took effect: with 3 modifiers and 1 covered,
  // left == 2 means both others were held back. The subtraction cannot wrap, because `ran`
  // alongside an operator implies that covered() is below the stack size.
  const bool operator_only = with_operator && (!ran || left == pairs.size() - in.op->covered());
  if (operator_only) {
    out.face_slots.reserve(object.face_slots.empty() ? 0 : in.op->face_parents().size());
    if (!object.face_slots.empty()) {
      // A subdivided face takes the slot of its parent face, or slot 0 when the parent lies past
      // the list.
      for (uint32_t parent : in.op->face_parents()) {
        out.face_slots.push_back(parent < object.face_slots.size() ? object.face_slots[parent] : 0);
      }
    }
  } else {
    out.face_slots = object.face_slots;
  }

  const auto provenance = duplication_provenance(base_mesh, std::span(pairs).first(applied));
  // Replaces the face slots chosen above. Empty weights and slots are kept empty, since mapping
  // them would yield a full list of defaults that no longer reads as absent.
  if (provenance) {
    out.skin_weights = object.skin_weights.empty() ? std::vector<VertexWeights>{}
                                                   : inherit_weights(object.skin_weights, provenance->vertices);
    out.groups = inherit_groups(object.groups, provenance->vertices);
    out.uv_layers = inherit_uvs(object.uv_layers, provenance->corners);
    out.face_slots =
        object.face_slots.empty() ? std::vector<uint32_t>{} : map_face_materials(object.face_slots, provenance->faces);
  } else {
    // Without single sources, an operator-only result gets its group weights by interpolation.
    out.groups = operator_only ? subdivide_groups(object.groups, base_count, *in.op) : object.groups;
    out.skin_weights = object.skin_weights;
    out.uv_layers = object.uv_layers;
  }

  out.positions = std::move(mesh.positions);
  out.faces = std::move(mesh.faces);
  out.tags = object.tags;
  out.slots = object.slots;
  out.joints = object.joints;
  // Keeps the modifiers still to run: of 4 with left == 1, only the fourth.
  if (ran) out.modifiers.assign(object.modifiers.end() - static_cast<std::ptrdiff_t>(left), object.modifiers.end());
  auto hair = expand_object_hair(in);
  if (!hair) return std::move(hair).error();
  out.hair = std::move(*hair);
  out.shape = object.shape;
  out.uv_box = object.uv_box;
  out.shade = object.shade;
  out.name = object.name;
  out.material = object.material;
  return out;
}

// Subtracts the vertex's rest place, seen from the bound hair object, from its posed place, seen
// from the posed one. If the scalp moves 2 along x and the hair object stays, the offset is
// (2,0,0); if both move by 2, it is zero.
std::optional<evaluator::Point3> anchor_displacement(uint32_t vertex, std::size_t scalp_index, const Object& scalp,
                                                     const std::vector<Vec3>& scalp_morphed,
                                                     const std::vector<Matrix4>* scalp_palette,
                                                     const std::vector<Matrix4>& bind_world,
                                                     const std::vector<Matrix4>& posed_world,
                                                     const Matrix4& inverse_bind_self, const Matrix4& inverse_posed_self) {
  if (vertex >= scalp.vertices.size() || vertex >= scalp_morphed.size() || scalp_index >= bind_world.size()) {
    return std::nullopt;
  }
  const Vec3& r = scalp.vertices[vertex];
  const Vec3& c = scalp_morphed[vertex];
  const Matrix4& b = bind_world[scalp_index];
  evaluator::Point3 posed;
  // Follows the same path as the skinned mesh in evaluate_object, for one point. A vertex without
  // a weight entry gives no offset, so its strand stays unmoved.
  if (scalp_palette) {
    if (vertex >= scalp.skin_weights.size()) return std::nullopt;
    const evaluator::Point3 world = evaluator::transform_point(b, c);
    const auto skinned = evaluator::deform(std::span(&world, 1), std::span(&scalp.skin_weights[vertex], 1), *scalp_palette);
    if (skinned.empty()) return std::nullopt;
    posed = skinned[0];
  } else {
    if (scalp_index >= posed_world.size()) return std::nullopt;
    posed = evaluator::transform_point(posed_world[scalp_index], c);
  }
  const evaluator::Point3 now = evaluator::transform_point(inverse_posed_self, posed);
  // Uses the unmorphed vertex, so a morph of the scalp shifts the strand even when nothing is
  // posed.
  const evaluator::Point3 then = evaluator::transform_point(inverse_bind_self, evaluator::transform_point(b, r));
  return evaluator::Point3{now[0] - then[0], now[1] - then[1], now[2] - then[2]};
}

// Copies weights to each duplicate of a member vertex: an entry {2, 0.5} with sources [0,2,2]
// gives 0.5 to the new vertices 1 and 2. Vertices whose source is no member stay out of the group.
std::vector<VertexGroup> inherit_groups(const std::vector<VertexGroup>& groups, const std::vector<uint32_t>& vertex_sources) {
  std::vector<VertexGroup> out;
  out.reserve(groups.size());
  for (const VertexGroup& g : groups) {
    std::unordered_map<uint32_t, float> weight;
    // If a vertex is listed twice, the last weight wins.
    for (const GroupWeight& w : g.weights) weight[w.vertex] = w.weight;
    VertexGroup n{g.name, {}};
    for (std::size_t i = 0; i < vertex_sources.size(); ++i) {
      if (const auto it = weight.find(vertex_sources[i]); it != weight.end()) n.weights.push_back({evaluator::saturate_index(i), it->second});
    }
    out.push_back(std::move(n));
  }
  return out;
}

std::vector<UvLayer> inherit_uvs(const std::vector<UvLayer>& layers, const std::vector<uint32_t>& corner_sources) {
  std::vector<UvLayer> out;
  out.reserve(layers.size());
  for (const UvLayer& l : layers) {
    UvLayer n{l.name, {}};
    n.coords.reserve(corner_sources.size());
    // A missing coordinate becomes (0,0) rather than being skipped, which would shift the later
    // corners.
    for (uint32_t s : corner_sources) n.coords.push_back(s < l.coords.size() ? l.coords[s] : std::array<float, 2>{0, 0});
    out.push_back(std::move(n));
  }
  return out;
}

std::vector<VertexWeights> inherit_weights(const std::vector<VertexWeights>& weights,
                                           const std::vector<uint32_t>& vertex_sources) {
  std::vector<VertexWeights> out;
  out.reserve(vertex_sources.size());
  // A source without weights yields an entry with no influences, keeping the list parallel to the
  // vertices.
  for (uint32_t s : vertex_sources) out.push_back(s < weights.size() ? weights[s] : VertexWeights{});
  return out;
}

std::vector<uint32_t> map_face_materials(const std::vector<uint32_t>& face_slots, const std::vector<uint32_t>& face_sources) {
  std::vector<uint32_t> out;
  out.reserve(face_sources.size());
  for (uint32_t s : face_sources) out.push_back(s < face_slots.size() ? face_slots[s] : 0);
  return out;
}

// Expands each group to one weight per base vertex, interpolates, and makes it sparse again.
std::vector<VertexGroup> subdivide_groups(const std::vector<VertexGroup>& groups, std::size_t base_vertex_count,
                                          const evaluator::SubdivisionOperator& op) {
  std::vector<VertexGroup> out;
  out.reserve(groups.size());
  for (const VertexGroup& g : groups) {
    std::vector<float> dense(base_vertex_count, 0.0f);
    for (const GroupWeight& w : g.weights) {
      if (w.vertex < dense.size()) dense[w.vertex] = w.weight;
    }
    const std::vector<float> values = op.interpolate_weights(dense);
    VertexGroup n{g.name, {}};
    for (std::size_t i = 0; i < values.size(); ++i) {
      // Zero means not in the group, so such vertices are dropped to keep the list short.
      if (values[i] != 0.0f) n.weights.push_back({evaluator::saturate_index(i), values[i]});
    }
    out.push_back(std::move(n));
  }
  return out;
}

Transform posed_local(const Transform& base, const SampledTransform* sample) {
  Transform t = base;
  if (!sample) return t;
  if (sample->translation) t.translation = *sample->translation;
  if (sample->rotation) {
    const auto& r = *sample->rotation;
    // The four sampled numbers are taken in the rotor's order: scalar, xy, xz, yz.
    t.rotation = Rotor{r[0], r[1], r[2], r[3]};
  }
  if (sample->scale) t.scale = *sample->scale;
  return t;
}

Transform blend_transform(const Transform& a, const Transform& b, float t) {
  Rotor rb = b.rotation;
  const Rotor& ra = a.rotation;
  // A rotor and its negation describe the same rotation. A negative dot product means the other
  // sign is nearer, so flipping it avoids the long way round.
  if (ra.scalar * rb.scalar + ra.xy * rb.xy + ra.xz * rb.xz + ra.yz * rb.yz < 0.0f) {
    rb = Rotor{-rb.scalar, -rb.xy, -rb.xz, -rb.yz};
  }
  Rotor r{ra.scalar + (rb.scalar - ra.scalar) * t, ra.xy + (rb.xy - ra.xy) * t, ra.xz + (rb.xz - ra.xz) * t,
          ra.yz + (rb.yz - ra.yz) * t};
  // For unit rotors and t within 0 to 1 the length stays at about 0.707 or more after the flip, so
  // the division is defined. Two zero rotors would break that.
  const float length = std::sqrt(r.scalar * r.scalar + r.xy * r.xy + r.xz * r.xz + r.yz * r.yz);
  Transform out;
  out.rotation = Rotor{r.scalar / length, r.xy / length, r.xz / length, r.yz / length};
  for (int i = 0; i < 3; ++i) {
    out.translation[i] = (b.translation[i] - a.translation[i]) * t + a.translation[i];
    out.scale[i] = (b.scale[i] - a.scale[i]) * t + a.scale[i];
  }
  return out;
}

}  // namespace mesh::evaluate
