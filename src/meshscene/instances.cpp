#include "meshscene/instances.h"

#include <algorithm>
#include <optional>

#include "meshmod/stack.h"

namespace mesh::instances {

namespace {

struct Size {
  uint64_t objects = 0;
  uint64_t geometry = 0;  // inline vertices and face corners
};

uint64_t sat_add(uint64_t a, uint64_t b) { return a > UINT64_MAX - b ? UINT64_MAX : a + b; }

bool too_large(const Size& s) {
  return s.objects > instance_object_limit || s.geometry > evaluator::output_budget;
}

uint64_t geometry_of(const Object& o) {
  uint64_t n = o.vertices.size();
  for (const auto& f : o.faces) n += f.size();
  return n;
}

// What a scene expands to, without expanding it. Unknown scenes and cycles count as
// nothing here; the expansion reports them.
class Counter {
 public:
  explicit Counter(const SceneTable& table) : table_(table) {}

  // The size, or the name of the first scene found past the limits.
  std::optional<std::string> check(const std::string& name) {
    Size s;
    return count(name, s);
  }

 private:
  std::optional<std::string> count(const std::string& name, Size& out) {
    if (const auto it = sizes_.find(name); it != sizes_.end()) {
      out = it->second;
      return std::nullopt;
    }
    const auto scene = table_.find(name);
    if (scene == table_.end() || visiting_.count(name)) {
      out = Size{};
      return std::nullopt;
    }
    visiting_.insert(name);
    Size total;
    for (const Object& o : scene->second->objects) {
      total.objects = sat_add(total.objects, 1);
      total.geometry = sat_add(total.geometry, geometry_of(o));
      if (o.instance) {
        Size sub;
        if (auto bad = count(*o.instance, sub)) return bad;
        total.objects = sat_add(total.objects, sub.objects);
        total.geometry = sat_add(total.geometry, sub.geometry);
      }
      if (too_large(total)) return name;
    }
    visiting_.erase(name);
    sizes_[name] = total;
    out = total;
    return std::nullopt;
  }

  const SceneTable& table_;
  std::unordered_map<std::string, Size> sizes_;
  std::unordered_set<std::string> visiting_;
};

}  // namespace

datafile::Result<Document, InstanceError> resolve_instances(const Document& document) {
  SceneTable table;
  for (const Scene& s : document.scenes) table[s.name] = &s;
  const bool any_instance = std::any_of(document.scenes.begin(), document.scenes.end(), [](const Scene& s) {
    return std::any_of(s.objects.begin(), s.objects.end(), [](const Object& o) { return o.instance.has_value(); });
  });
  Counter counter(table);
  if (any_instance) {
    for (const Scene& s : document.scenes) {
      if (auto bad = counter.check(s.name)) return InstanceError::expansion_too_large(*bad);
    }
  }
  Memo memo;
  std::vector<Scene> scenes;
  scenes.reserve(document.scenes.size());
  for (const Scene& s : document.scenes) {
    std::unordered_set<std::string> visiting;
    auto objects = expand(table, s.name, memo, visiting);
    if (!objects) return std::move(objects).error();
    scenes.push_back(Scene{s.name, std::move(*objects)});
  }
  Document out;
  out.imports = document.imports;
  out.meta = document.meta;
  out.meshes = document.meshes;
  out.textures = document.textures;
  out.materials = document.materials;
  out.scenes = std::move(scenes);
  out.animations = document.animations;
  out.foreign_sections = document.foreign_sections;
  return out;
}

datafile::Result<std::vector<Object>, InstanceError> expand(const SceneTable& table, const std::string& name, Memo& memo,
                                                            std::unordered_set<std::string>& visiting) {
  if (const auto it = memo.find(name); it != memo.end()) return it->second;
  if (visiting.count(name)) return InstanceError::instance_cycle(name);
  const auto scene = table.find(name);
  if (scene == table.end()) return InstanceError::unknown_instance_scene(name);
  visiting.insert(name);
  std::vector<Object> out;
  for (const Object& o : scene->second->objects) {
    if (!o.instance) {
      out.push_back(o);
      continue;
    }
    auto sub = expand(table, *o.instance, memo, visiting);
    if (!sub) return std::move(sub).error();
    const std::string prefix = o.name + "/" + *o.instance;
    RenameMap renames;
    for (const Object& x : *sub) renames[x.name] = prefix + "/" + x.name;
    for (const SlotOverride& so : o.slot_overrides) {
      if (!renames.count(so.object)) return InstanceError::unknown_slot_object(o.name, so.object);
    }
    std::vector<Object> clones = clone_objects(*sub, o, renames);
    for (Object& c : clones) out.push_back(std::move(c));
    Object self = o;
    self.instance.reset();
    self.slot_overrides.clear();
    out.push_back(std::move(self));
  }
  visiting.erase(name);
  memo[name] = out;
  return out;
}

std::vector<Object> clone_objects(const std::vector<Object>& instanced, const Object& instancing,
                                  const RenameMap& renames) {
  std::vector<Object> out;
  out.reserve(instanced.size());
  for (const Object& x : instanced) {
    Object c = x;
    if (const auto it = renames.find(x.name); it != renames.end()) c.name = it->second;
    if (x.parent) {
      if (const auto it = renames.find(*x.parent); it != renames.end()) c.parent = it->second;
    } else {
      c.parent = instancing.name;
      c.instance.reset();
      if (instancing.material) c.material = instancing.material;
      merge_tags(c.tags, instancing.tags);
    }
    c.slot_overrides.clear();
    for (const SlotOverride& so : instancing.slot_overrides) {
      if (so.object == x.name) c.slot_overrides.push_back(so);
    }
    out.push_back(std::move(c));
  }
  return out;
}

}  // namespace mesh::instances
