/*
 * Turns a parsed document into a scene evaluated at a chosen stage, working in memory. Control
 * enters at evaluate_in_memory, which expands instances and then passes the first scene's object
 * list through a fixed chain of steps. The early steps fill in or check the fields that later ones
 * read: mesh data arrives first, then slots, parents, shapes and morph weights are settled. Only
 * then are subdivision operators built and the bind evaluation run. A step that fails ends the
 * load with its error, while slot name mismatches are collected and returned with the scene.
 */
#include <algorithm>
#include <cmath>
#include <unordered_map>

#include "common/float_text.h"
#include "meshscene/instances.h"
#include "meshscene/loading.h"
#include "meshscene/parent_order.h"
#include "meshscene/world_pass.h"

namespace mesh {

namespace {

// Accumulated scale magnitudes at or below this are not divided by in resolve_shapes.
constexpr float kEpsilon = 1.1920929e-7f;

// Feeds the error text of no_geometry_reason. That caller words strips itself, yet std::visit
// needs an overload for each alternative of the variant, so a new shape kind must get one here
// too.
std::string shape_debug(const ShapeKind& kind) {
  using common::float_text;
  struct Visit {
    std::string operator()(const ShapeKind::Sphere& s) const { return "Sphere { radius: " + float_text(s.radius) + " }"; }
    std::string operator()(const ShapeKind::Plane& p) const {
      return "Plane { half_x: " + float_text(p.half_x) + ", half_y: " + float_text(p.half_y) + " }";
    }
    std::string operator()(const ShapeKind::Cylinder& c) const {
      return "Cylinder { radius: " + float_text(c.radius) + ", half_height: " + float_text(c.half_height) + " }";
    }
    std::string operator()(const ShapeKind::Strip& s) const { return "Strip { edges: " + std::to_string(s.edges.size()) + " }"; }
  };
  return std::visit(Visit{}, kind.value);
}

// Called once tessellation has returned no faces. A strip is explained by its edge count, so zero
// edges reads "none" and one edge "only one"; other shapes are printed with their dimensions.
std::string no_geometry_reason(const Shape& shape) {
  if (const auto* strip = std::get_if<ShapeKind::Strip>(&shape.kind.value)) {
    const std::size_t n = strip->edges.size();
    const std::string count = n == 0 ? "none" : n == 1 ? "only one" : std::to_string(n);
    return "`@shape strip` spans a surface between consecutive `@edge` lines and this one has " + count;
  }
  return "`" + shape_debug(shape.kind) + "` tessellated to no facets";
}

// The allowed difference grows with the largest component but never drops below 0.00001: at scale
// 100 it is 0.001. Signs count, so (-1, -1, -1) passes and (1, 1, -1) does not. A NaN component
// fails because its comparisons are false.
bool uniform(const Vec3& s) {
  const float h = std::fmax(std::fmax(std::fmax(std::fabs(s[0]), std::fabs(s[1])), std::fabs(s[2])), 1.0f) * 0.00001f;
  return std::fabs(s[0] - s[1]) <= h && std::fabs(s[1] - s[2]) <= h && std::fabs(s[0] - s[2]) <= h;
}

}  // namespace

namespace loading {

LoadResult<void> resolve_mesh_references(const std::vector<Mesh>& meshes, std::vector<Object>& objects) {
  std::unordered_map<std::string, const MeshData*> by_name;
  // The map points into `meshes`, which must stay unchanged while the objects are being filled.
  for (const Mesh& m : meshes) by_name[m.name] = &m.data;
  for (Object& o : objects) {
    if (!o.mesh) continue;
    // The name is taken out before the reference is cleared, as both the lookup and the error
    // still need it.
    const std::string name = std::move(*o.mesh);
    o.mesh.reset();
    // Owns a built-in mesh for as long as `data` points at it, so it has to be declared outside
    // the if chain.
    std::optional<MeshData> standard;
    const MeshData* data = nullptr;
    if (const auto it = by_name.find(name); it != by_name.end()) {
      data = it->second;
    } else if ((standard = standard_mesh(name))) {
      data = &*standard;
    } else {
      return LoadError::unknown_mesh(name);
    }
    o.vertices = data->vertices;
    o.faces = data->faces;
    o.skin_weights = data->skin_weights;
    o.groups = data->groups;
    o.uv_layers = data->uv_layers;
    o.slots = data->slots;
    o.face_slots = data->face_slots;
    o.morph_targets = data->morph_targets;
    o.shade = data->shade;
    o.geometry = data->geometry;
  }
  return {};
}

// Overrides run in list order, each compared with what the previous one left. With slot 0 at
// "red", the overrides red to blue and then red to green leave "green", and the second is listed
// as a mismatch that found "blue".
LoadResult<std::vector<SlotOverrideMismatch>> apply_slot_overrides(std::vector<Object>& objects) {
  std::vector<SlotOverrideMismatch> mismatches;
  for (Object& o : objects) {
    const std::vector<SlotOverride> overrides = std::move(o.slot_overrides);
    o.slot_overrides.clear();
    for (const SlotOverride& so : overrides) {
      if (so.slot >= o.slots.size()) return LoadError::slot_out_of_range(o.name, so.slot, o.slots.size());
      std::string& current = o.slots[so.slot];
      // `current` refers to the slot itself, so the mismatch has to be recorded before the
      // assignment below replaces the name.
      if (current != so.was) mismatches.push_back({o.name, so.was, current, so.slot});
      current = so.material;
    }
  }
  return mismatches;
}

// Has to follow resolve_mesh_references, which can copy a geometry entry from a mesh into the
// object.
LoadResult<void> resolve_geometry(const std::vector<Object>& objects) {
  for (const Object& o : objects) {
    if (o.geometry) return LoadError::geometry_unreadable(*o.geometry);
  }
  return {};
}

LoadResult<void> validate_hierarchy(const std::vector<Object>& objects) {
  const NameIndex names = scene::name_index(objects);
  for (const Object& o : objects) {
    if (o.parent && !names.count(*o.parent)) return LoadError::unknown_parent(o.name, *o.parent);
  }
  // Every parent is known here, so a chain that does not reach a root runs into a loop.
  const auto [unused, parents] = scene::object_hierarchy(objects);
  const evaluator::ParentOrder walk = evaluator::parent_order(parents, objects.size());
  for (std::size_t i = 0; i < objects.size(); ++i) {
    // The object named is the first in list order whose chain fails, which may hang below the loop
    // instead of being in it: with a under b, and b and c under each other, a is reported.
    if (!walk.ends[i]) return LoadError::parent_cycle(objects[i].name);
  }
  return {};
}

LoadResult<void> resolve_shapes(std::vector<Object>& objects) {
  // Scenes without shapes skip building the hierarchy.
  if (std::none_of(objects.begin(), objects.end(), [](const Object& o) { return o.shape.has_value(); })) return {};
  const auto [unused, parents] = scene::object_hierarchy(objects);
  std::vector<std::pair<std::size_t, CageMesh>> results;
  for (std::size_t i = 0; i < objects.size(); ++i) {
    const Object& o = objects[i];
    if (!o.shape) continue;
    // The scale is multiplied from the object upward, so each shape walks its own chain.
    float scale = 1.0f;
    std::optional<std::size_t> node = i;
    // The step bound ends the walk even if the parent links form a loop, so this function does not
    // depend on validate_hierarchy to terminate.
    for (std::size_t step = 0; node && step <= objects.size(); ++step) {
      const Object& at = objects[*node];
      const Vec3& s = at.transform.scale;
      // The scale is folded into one number, which works only if each ancestor scales its three
      // axes alike. The error names both the shape's object and the one holding the offending
      // scale.
      if (!uniform(s)) return LoadError::non_uniform_shape_scale(o.name, at.name, s);
      scale = scale * s[0];
      node = parents[*node];
    }
    float tolerance = o.shape->tolerance.value_or(0.01f);
    // Converts the tolerance from scene units to the shape's own: 0.01 on an object scaled by 2
    // under a parent scaled by 5 becomes 0.001. The magnitude is used because mirroring makes the
    // scale negative, and a scale near zero leaves the tolerance as it was.
    if (std::fabs(scale) > kEpsilon) tolerance = tolerance / std::fabs(scale);
    CageMesh cage = o.shape->tessellate(tolerance);
    if (cage.faces.empty()) return LoadError::shape_without_geometry(o.name, no_geometry_reason(*o.shape));
    results.emplace_back(i, std::move(cage));
  }
  for (auto& [i, cage] : results) {
    objects[i].vertices = std::move(cage.positions);
    objects[i].faces = cage.faces.nested();
  }
  return {};
}

LoadResult<void> validate_morph_weights(const std::vector<Object>& objects) {
  for (const Object& o : objects) {
    for (const MorphWeight& w : o.morph_weights) {
      const bool known = std::any_of(o.morph_targets.begin(), o.morph_targets.end(),
                                     [&](const MorphTarget& t) { return t.name == w.target; });
      if (!known) return LoadError::unknown_morph_target(o.name, w.target);
    }
  }
  return {};
}

// Collects the unbroken run of subdivisions at the bottom of the stack. Two subdivisions, another
// modifier and a third subdivision give two steps; a modifier of a later stage also ends the run,
// whatever follows it.
std::vector<evaluator::SubdivisionStep> leading_subdivisions(const Object& object, EvaluationStage stage) {
  std::vector<evaluator::SubdivisionStep> steps;
  for (const StagedModifier& m : object.modifiers) {
    if (m.stage > stage) break;
    const auto* s = std::get_if<modifier::Subdivide>(&m.modifier);
    if (!s) break;
    steps.push_back({s->levels, evaluator::LimitSurface::Project});
  }
  return steps;
}

Operators build_operators(const std::vector<Object>& objects, EvaluationStage stage) {
  Operators out;
  out.reserve(objects.size());
  for (const Object& o : objects) {
    const auto steps = leading_subdivisions(o, stage);
    if (steps.empty()) {
      // An empty entry keeps the list parallel to `objects`, so operator i belongs to object i.
      out.emplace_back();
      continue;
    }
    auto op = evaluator::SubdivisionOperator::build(evaluator::Mesh{o.vertices, o.faces}, steps, steps.size());
    if (auto* built = std::get_if<evaluator::SubdivisionOperator>(&op)) {
      out.emplace_back(std::move(*built));
    } else {
      // A failed build is not a load error here; the object just gets no operator.
      out.emplace_back();
    }
  }
  return out;
}

}  // namespace loading

// Takes the document by value because the steps rewrite its objects in place. The scene returned
// keeps that rewritten document, with mesh references and shapes already turned into vertices and
// faces.
LoadResult<LoadedScene> evaluate_in_memory(Document document, EvaluationStage stage) {
  using namespace loading;
  // Without any `@instance` the expansion would be a plain copy of the document.
  const bool instanced = std::any_of(document.scenes.begin(), document.scenes.end(), [](const Scene& s) {
    return std::any_of(s.objects.begin(), s.objects.end(), [](const Object& o) { return o.instance.has_value(); });
  });
  if (instanced) {
    auto resolved = instances::resolve_instances(document);
    if (!resolved) return LoadError::instance(std::move(resolved).error());
    document = std::move(*resolved);
  }
  if (document.scenes.empty()) return LoadError::no_scenes();
  // This reference must be taken after the expansion above, which replaces the whole document and
  // would leave an earlier one dangling.
  std::vector<Object>& objects = document.scenes[0].objects;

  if (auto r = resolve_mesh_references(document.meshes, objects); !r) return std::move(r).error();
  auto mismatches = apply_slot_overrides(objects);
  if (!mismatches) return std::move(mismatches).error();
  if (auto r = resolve_geometry(objects); !r) return std::move(r).error();
  if (auto r = validate_hierarchy(objects); !r) return std::move(r).error();
  if (auto r = resolve_shapes(objects); !r) return std::move(r).error();
  // Must come before baking, which skips a weight whose target is missing and then drops the line,
  // so the unknown name would go unreported.
  if (auto r = validate_morph_weights(objects); !r) return std::move(r).error();
  if (stage >= EvaluationStage::Build) {
    // With no overrides the authored weights are used. The operators and the bind evaluation below
    // then start from the baked vertices.
    if (auto r = morph::bake_stage_targets(objects, EvaluationStage::Build, MorphOverrides::none()); !r) {
      return std::move(r).error();
    }
  }
  auto operators = std::make_shared<const Operators>(build_operators(objects, stage));
  auto bind = scene::evaluate_bind(objects, stage, *operators);
  if (!bind) return std::move(bind).error();

  LoadedScene scene;
  scene.objects = std::move(*bind);
  // These parts are copied, since the document they come from is moved into the scene as a whole
  // further down.
  scene.materials = document.materials;
  scene.foreign_sections = document.foreign_sections;
  scene.animations = document.animations;
  scene.slot_mismatches = std::move(*mismatches);
  scene.document = std::move(document);
  scene.operators = std::move(operators);
  scene.scene_index = 0;
  scene.stage = stage;
  return scene;
}

}  // namespace mesh
