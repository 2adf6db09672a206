#include "meshscene/instances.h"

#include <algorithm>
#include <optional>

#include "meshmod/stack.h"

namespace mesh::instances {

namespace {

struct Size {
  uint64_t objects = 0;
  uint64_t geometry = 0;    // inline vertices and face corners
  uint64_t name_bytes = 0;  // of the objects' names as composed
};

uint64_t sat_add(uint64_t a, uint64_t b) { return a > UINT64_MAX - b ? UINT64_MAX : a + b; }
uint64_t sat_mul(uint64_t a, uint64_t b) { return b != 0 && a > UINT64_MAX / b ? UINT64_MAX : a * b; }

bool too_large(const Size& s) {
  return s.objects > instance_object_limit || s.geometry > evaluator::output_budget;
}

uint64_t geometry_of(const Object& o) {
  uint64_t n = o.vertices.size();
  for (const auto& f : o.faces) n += f.size();
  return n;
}

void add_plain(Size& total, const Object& o) {
  total.objects = sat_add(total.objects, 1);
  total.geometry = sat_add(total.geometry, geometry_of(o));
  total.name_bytes = sat_add(total.name_bytes, o.name.size());
}

// The copies of `sub` placed by `o`, each renamed to o.name/scene/name.
void add_instanced(Size& total, const Object& o, const Size& sub) {
  const uint64_t prefix = o.name.size() + o.instance->size() + 2;
  total.objects = sat_add(total.objects, sub.objects);
  total.geometry = sat_add(total.geometry, sub.geometry);
  total.name_bytes = sat_add(total.name_bytes, sat_add(sub.name_bytes, sat_mul(sub.objects, prefix)));
}

// What a scene expands to, without expanding it. Unknown scenes and cycles count as
// nothing here; the expansion reports them.
class Counter {
 public:
  explicit Counter(const SceneTable& table) : table_(table) {}

  // Counts `name` and the scenes below it, depth-first without recursion; the name of the
  // first scene found past the object or geometry limits, if any.
  std::optional<std::string> check(const std::string& name) {
    if (known(name)) return std::nullopt;
    std::vector<Frame> stack;
    enter(stack, name);
    while (!stack.empty()) {
      Frame& f = stack.back();
      if (f.next == f.objects->size()) {
        visiting_.erase(*f.name);
        const Size done = sizes_[*f.name] = f.total;
        stack.pop_back();
        if (stack.empty()) break;
        Frame& parent = stack.back();
        add_instanced(parent.total, (*parent.objects)[parent.next - 1], done);
        if (too_large(parent.total)) return *parent.name;
        continue;
      }
      const Object& o = (*f.objects)[f.next++];
      add_plain(f.total, o);
      if (o.instance) {
        const auto sub = known(*o.instance);
        if (!sub) {
          enter(stack, *o.instance);  // added to `f` once counted
          continue;
        }
        add_instanced(f.total, o, *sub);
      }
      if (too_large(f.total)) return *f.name;
    }
    return std::nullopt;
  }

  // The size of a scene counted by `check`.
  Size size_of(const std::string& name) const {
    const auto it = sizes_.find(name);
    return it == sizes_.end() ? Size{} : it->second;
  }

 private:
  struct Frame {
    const std::string* name;
    const std::vector<Object>* objects;
    std::size_t next = 0;
    Size total;
  };

  // The size of a scene counted before, or nothing for an unknown scene or one on the
  // current chain; empty when the scene is still to be counted.
  std::optional<Size> known(const std::string& name) const {
    if (const auto it = sizes_.find(name); it != sizes_.end()) return it->second;
    if (!table_.count(name) || visiting_.count(name)) return Size{};
    return std::nullopt;
  }

  void enter(std::vector<Frame>& stack, const std::string& name) {
    const auto scene = table_.find(name);
    visiting_.insert(name);
    stack.push_back(Frame{&scene->first, &scene->second->objects, 0, {}});
  }

  const SceneTable& table_;
  std::unordered_map<std::string, Size> sizes_;
  std::unordered_set<std::string> visiting_;
};

// Appends to `out` the renamed copies of `sub` placed by `o`, then `o` itself without its
// instance.
std::optional<InstanceError> place(std::vector<Object>& out, const Object& o, const std::vector<Object>& sub) {
  const std::string prefix = o.name + "/" + *o.instance;
  RenameMap renames;
  for (const Object& x : sub) renames[x.name] = prefix + "/" + x.name;
  for (const SlotOverride& so : o.slot_overrides) {
    if (!renames.count(so.object)) return InstanceError::unknown_slot_object(o.name, so.object);
  }
  std::vector<Object> clones = clone_objects(sub, o, renames);
  for (Object& c : clones) out.push_back(std::move(c));
  Object self = o;
  self.instance.reset();
  self.slot_overrides.clear();
  out.push_back(std::move(self));
  return std::nullopt;
}

}  // namespace

datafile::Result<Document, InstanceError> resolve_instances(const Document& document) {
  SceneTable table;
  for (const Scene& s : document.scenes) table[s.name] = &s;
  const bool any_instance = std::any_of(document.scenes.begin(), document.scenes.end(), [](const Scene& s) {
    return std::any_of(s.objects.begin(), s.objects.end(), [](const Object& o) { return o.instance.has_value(); });
  });
  if (any_instance) {
    Counter counter(table);
    for (const Scene& s : document.scenes) {
      if (auto bad = counter.check(s.name)) return InstanceError::expansion_too_large(*bad);
    }
    // The result holds every scene's expansion, so the limits bound the sum of what the
    // copies add; a scene's own objects are the input's size and count only per scene.
    Size total;
    for (const Scene& s : document.scenes) {
      const Size one = counter.size_of(s.name);
      Size own;
      for (const Object& o : s.objects) add_plain(own, o);
      total.objects = sat_add(total.objects, one.objects - std::min(one.objects, own.objects));
      total.geometry = sat_add(total.geometry, one.geometry - std::min(one.geometry, own.geometry));
      total.name_bytes = sat_add(total.name_bytes, one.name_bytes - std::min(one.name_bytes, own.name_bytes));
      if (too_large(total)) return InstanceError::expansion_too_large(s.name);
      if (total.name_bytes > instance_name_budget) return InstanceError::expansion_names_too_large(s.name);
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
  // Depth-first without recursion: an instanced scene not yet in the memo is expanded on
  // top of the stack, then its instancing object is taken up again.
  struct Frame {
    const std::string* name;
    const std::vector<Object>* objects;
    std::size_t next = 0;
    std::vector<Object> out;
  };
  std::vector<Frame> stack;
  const auto enter = [&](const std::string& scene_name) -> std::optional<InstanceError> {
    if (visiting.count(scene_name)) return InstanceError::instance_cycle(scene_name);
    const auto scene = table.find(scene_name);
    if (scene == table.end()) return InstanceError::unknown_instance_scene(scene_name);
    visiting.insert(scene_name);
    stack.push_back(Frame{&scene->first, &scene->second->objects, 0, {}});
    return std::nullopt;
  };
  if (auto error = enter(name)) return std::move(*error);
  while (true) {
    Frame& f = stack.back();
    if (f.next < f.objects->size()) {
      const Object& o = (*f.objects)[f.next];
      if (!o.instance) {
        f.out.push_back(o);
        ++f.next;
        continue;
      }
      const auto sub = memo.find(*o.instance);
      if (sub == memo.end()) {
        if (auto error = enter(*o.instance)) return std::move(*error);
        continue;
      }
      if (auto error = place(f.out, o, sub->second)) return std::move(*error);
      ++f.next;
      continue;
    }
    visiting.erase(*f.name);
    if (stack.size() == 1) {
      memo[name] = f.out;
      return std::move(f.out);
    }
    memo[*f.name] = std::move(f.out);
    stack.pop_back();
  }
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
