/*
 * Turns the lines of a mesh block or an object into a MeshData or Object record. Each line is
 * split into a word and its arguments and offered to a chain of handlers, beginning with the
 * geometry lines that both kinds share, until one takes it; an error from a handler ends the
 * parse. Checks that depend on the whole block, such as slot assignments and conflicting sources
 * of geometry, wait until the last line has been read, because the lines they compare may come in
 * either order.
 */
#include "meshdoc/grammar.h"

#include <fmt/format.h>

#include "meshdoc/euler.h"
#include "meshdoc/numbers.h"

namespace mesh::parser {
namespace {

// 16,777,216 faces. At four bytes per entry the largest table finalize_material_slots can build
// for external geometry is 64 MiB.
constexpr uint32_t kMaxExternalFaces = 1u << 24;

// The geometry fields shared by mesh blocks and objects.
struct Geometry {
  // References into the record being filled, so a parsed line lands there directly. The record
  // must outlive this struct, which the callers ensure by building a new one for each line.
  std::vector<Vec3>& vertices;
  std::vector<std::vector<uint32_t>>& faces;
  std::vector<VertexWeights>& skin_weights;
  std::vector<VertexGroup>& groups;
  std::vector<UvLayer>& uv_layers;
  std::vector<MorphTarget>& morph_targets;
  Shade& shade;
};

Geometry geometry_of(MeshData& m) {
  return {m.vertices, m.faces, m.skin_weights, m.groups, m.uv_layers, m.morph_targets, m.shade};
}
Geometry geometry_of(Object& o) {
  return {o.vertices, o.faces, o.skin_weights, o.groups, o.uv_layers, o.morph_targets, o.shade};
}

// Scratch buffers reused across the lines of a block.
struct Scratch {
  // The args handed to the line parsers are a view of this vector past its first element, so they
  // hold only until the next split_line. Whatever a record keeps as text is copied into a
  // std::string.
  std::vector<std::string_view> tokens;
  std::vector<float> numbers;
  std::vector<uint32_t> indices;
  // Unlike the other buffers, this one grows over the whole block and is read once at its end, so
  // each block needs a fresh Scratch.
  std::vector<SlotAssignment> assignments;
};

// Leaves the numbers in s.numbers as well, replacing what an earlier line put there.
Result<Vec3> parse_vector(std::size_t line, Args args, Scratch& s) {
  if (auto r = floats(line, args, s.numbers); !r) return std::move(r).error();
  if (s.numbers.size() != 3) return error_at(line, "expected 3 numbers");
  return Vec3{s.numbers[0], s.numbers[1], s.numbers[2]};
}

// Writes shade only after the arguments have passed, so a failed line leaves the old mode in
// place. A later `@shade` replaces an earlier one.
Result<void> parse_shade(std::size_t line, Args args, Shade& shade) {
  if (args.empty()) return error_at(line, "`@shade` expects `smooth` or `flat`");
  if (args[0] == "flat") {
    if (args.size() > 1) return error_at(line, "`@shade flat` takes no angle");
    // A default Shade stands for flat.
    shade = Shade{};
    return {};
  }
  if (args[0] == "smooth") {
    // Bare `smooth` and `smooth 30` are different kinds: the first gives Smooth with angle 0, the
    // second SmoothAngle with 30, kept in degrees.
    if (args.size() == 1) {
      shade = Shade{Shade::Kind::Smooth, 0};
      return {};
    }
    const auto angle = read_f32(args[1]);
    if (!angle) return error_at(line, fmt::format("expected a smoothing angle in degrees, found `{}`", args[1]));
    if (args.size() > 2) return error_at(line, "`@shade` expects a single mode");
    shade = Shade{Shade::Kind::SmoothAngle, *angle};
    return {};
  }
  return error_at(line, fmt::format("expected a shading mode (smooth/flat), found `{}`", args[0]));
}

// A geometry line: false when the word is none.
Result<bool> parse_geometry_line(std::size_t line, std::string_view word, Args args, Geometry g, Scratch& s) {
  // A known word with bad arguments is an error and not false; otherwise the caller would offer
  // the line to later handlers and report something misleading. `@uv` and `@slot` are left to the
  // callers, which read them differently.
  if (word == "v") {
    if (auto r = floats(line, args, s.numbers); !r) return std::move(r).error();
    if (s.numbers.size() != 3) return error_at(line, "vertex `v` expects 3 numbers");
    g.vertices.push_back({s.numbers[0], s.numbers[1], s.numbers[2]});
    return true;
  }
  if (word == "f") {
    if (auto r = integers(line, args, s.indices); !r) return std::move(r).error();
    // Only the number of corners is checked here. The indices are not compared with the vertices
    // read so far.
    if (s.indices.size() < 3) return error_at(line, "face `f` expects at least 3 indices");
    g.faces.emplace_back(s.indices.begin(), s.indices.end());
    return true;
  }
  if (word == "w") {
    // The even count makes args[i + 1] valid in the loop, and the limit of 8 keeps i / 2 at 3 or
    // below. `w 3 0.75 5 0.25` fills influences 0 and 1; a bare `w` passes both checks and still
    // appends an entry with default influences.
    if (args.size() % 2 != 0) return error_at(line, "`w` expects joint-index/weight pairs");
    if (args.size() > 8) return error_at(line, "`w` allows at most 4 influences");
    VertexWeights weights;
    for (std::size_t i = 0; i < args.size(); i += 2) {
      const auto joint = read_u32(args[i]);
      if (!joint) return error_at(line, fmt::format("expected a joint index, found `{}`", args[i]));
      const auto weight = read_f32(args[i + 1]);
      if (!weight) return error_at(line, fmt::format("expected a weight, found `{}`", args[i + 1]));
      weights.influences[i / 2] = JointWeight{*joint, *weight};
    }
    g.skin_weights.push_back(weights);
    return true;
  }
  if (word == "@group") {
    auto name = parse_name(line, "@group", args);
    if (!name) return std::move(name).error();
    // Opens a group: the `g` lines that follow add to the last one in the list until another
    // `@group` appears.
    g.groups.push_back(VertexGroup{std::move(*name), {}});
    return true;
  }
  if (word == "g") {
    if (args.empty()) return error_at(line, "`g` expects a vertex index");
    const auto vertex = read_u32(args[0]);
    if (!vertex) return error_at(line, fmt::format("expected a vertex index, found `{}`", args[0]));
    // The weight is optional, so `g 7` puts vertex 7 in the group with weight 1.
    float weight = 1.0f;
    if (args.size() > 1) {
      const auto w = read_f32(args[1]);
      if (!w) return error_at(line, fmt::format("expected a weight, found `{}`", args[1]));
      weight = *w;
    }
    if (args.size() > 2) return error_at(line, "`g` expects `<vertex-index> [weight]`");
    // back() on an empty vector is undefined, so a group has to exist before the weight is stored.
    if (g.groups.empty()) return error_at(line, "`g` weight before any `@group`");
    g.groups.back().weights.push_back(GroupWeight{*vertex, weight});
    return true;
  }
  if (word == "t") {
    if (auto r = floats(line, args, s.numbers); !r) return std::move(r).error();
    if (s.numbers.size() != 2) return error_at(line, "`t` expects `<u> <v>`");
    // Coordinates go to the layer opened last. In an object `@uv box` opens no layer, so a `t`
    // line after it alone still fails here.
    if (g.uv_layers.empty()) return error_at(line, "`t` texcoord before any `@uv`");
    g.uv_layers.back().coords.push_back({s.numbers[0], s.numbers[1]});
    return true;
  }
  if (word == "@target") {
    auto name = parse_name(line, "@target", args);
    if (!name) return std::move(name).error();
    g.morph_targets.push_back(MorphTarget{std::move(*name), {}});
    return true;
  }
  if (word == "d") {
    // Tested before the arguments, so a stray `d` line is reported as lacking its target even when
    // its numbers are wrong too.
    if (g.morph_targets.empty()) return error_at(line, "delta `d` before any `@target`");
    if (args.size() != 4) return error_at(line, "`d` expects `<index> <dx> <dy> <dz>`");
    const auto vertex = read_u32(args[0]);
    if (!vertex) return error_at(line, fmt::format("expected a vertex index, found `{}`", args[0]));
    Vec3 offset{};
    for (int i = 0; i < 3; ++i) {
      auto c = parse_component(line, args[1 + i]);
      if (!c) return std::move(c).error();
      offset[i] = *c;
    }
    g.morph_targets.back().deltas.push_back(MorphDelta{*vertex, offset});
    return true;
  }
  if (word == "s") {
    auto face = next_u32(line, "`s` face index", args, 0);
    if (!face) return std::move(face).error();
    auto slot = next_u32(line, "`s` slot index", args, 1);
    if (!slot) return std::move(slot).error();
    if (args.size() > 2) return error_at(line, "s has unexpected extra arguments");
    // Only recorded for now, since the faces and slots it names may follow later in the block. The
    // line number travels along so that finalize_material_slots can still point at the right
    // place.
    s.assignments.emplace_back(line, *face, *slot);
    return true;
  }
  if (word == "@shade") {
    if (auto r = parse_shade(line, args, g.shade); !r) return std::move(r).error();
    return true;
  }
  return false;
}

// Splits one line into its word and arguments; false for a blank line.
bool split_line(const SourceLine& source, Scratch& s) {
  // The callers read tokens[0] straight after a true result, so an empty token list has to give
  // false.
  tokenize(source.text, s.tokens);
  return !s.tokens.empty();
}

// Stores the key alone, or the key with the remaining arguments joined by single spaces: `@tag
// note big red` gives the value "big red".
Result<void> parse_tag(std::size_t line, Args args, Object& object) {
  if (args.empty()) return error_at(line, "`@tag` expects a key");
  Tag tag{std::string(args[0]), std::nullopt};
  if (args.size() > 1) {
    std::string value;
    for (std::size_t i = 1; i < args.size(); ++i) {
      if (i > 1) value += ' ';
      value += args[i];
    }
    tag.value = std::move(value);
  }
  // Tags that match each other on one object share one spelling, because every addition passes
  // this loop; the first match therefore settles the question. An exact repeat of a key is allowed
  // and adds a second tag, while `Door` after `door` is refused.
  for (const Tag& existing : object.tags) {
    if (!existing.matches(tag.key)) continue;
    if (existing.key != tag.key) {
      return error_at(line, fmt::format("tag key `{}` collides with `{}`: keys that differ only in case are the same tag",
                                        tag.key, existing.key));
    }
    break;
  }
  object.tags.push_back(std::move(tag));
  return {};
}

// Accepts two arguments, or four when the third is `@stage`, as in `@weight smile 0.5 @stage
// build`. Without a stage the weight is for Runtime. The target name is stored without checking
// that such a target exists.
Result<void> parse_morph_weight(std::size_t line, Args args, Object& object) {
  if (args.empty()) return error_at(line, "`@weight` expects `<target> <value>`");
  auto value = next_f32(line, "`@weight` value", args, 1);
  if (!value) return std::move(value).error();
  EvaluationStage stage = EvaluationStage::Runtime;
  // Singled out so that a missing stage name gets its own message and not the general usage text
  // below.
  if (args.size() == 3 && args[2] == "@stage") return error_at(line, "`@stage` expects a stage (import/build/runtime)");
  if (args.size() == 4 && args[2] == "@stage") {
    auto st = parse_stage(line, args[3]);
    if (!st) return std::move(st).error();
    stage = *st;
  } else if (args.size() != 2) {
    return error_at(line, "`@weight` expects `<target> <value> [@stage <import|build|runtime>]`");
  }
  object.morph_weights.push_back(MorphWeight{std::string(args[0]), *value, stage});
  return {};
}

// Working state of one object beyond the record.
struct ObjectState {
  // Lines of directives whose conflicts finish_object judges, kept so that its errors can point at
  // them. When a directive is repeated, shape_line and slot_override_line keep the first line and
  // the others the last.
  std::optional<std::size_t> override_line, mesh_line, geometry_line, shape_line, slot_override_line;
};

// Returns true on success so that parse_object_line can pass the result straight on. The field
// changes only when the name parses, and a repeated directive replaces the earlier name.
Result<bool> set_name(std::size_t line, std::string_view label, Args args, std::optional<std::string>& field) {
  auto name = parse_name(line, label, args);
  if (!name) return std::move(name).error();
  field = std::move(*name);
  return true;
}

// Handles the directives that only objects have, and returns false for other words so that
// parse_object can try the hair, shape and modifier parsers.
Result<bool> parse_object_line(std::size_t line, std::string_view word, Args args, Object& o, ObjectState& st,
                               Scratch& s) {
  if (word == "@at") {
    auto v = parse_vector(line, args, s);
    if (!v) return std::move(v).error();
    o.transform.translation = *v;
    return true;
  }
  if (word == "@rotate" || word == "@pose") {
    auto v = parse_vector(line, args, s);
    if (!v) return std::move(v).error();
    // The three numbers are angles in turns, so `@rotate 0.25 0 0` is a quarter turn about x.
    const Rotor r = euler::euler_turns_to_rotor(*v);
    (word == "@rotate" ? o.transform.rotation : o.pose) = r;
    return true;
  }
  if (word == "@scale") {
    if (auto r = floats(line, args, s.numbers); !r) return std::move(r).error();
    // A single number scales all axes alike: `@scale 2` becomes {2, 2, 2}. Two numbers fit neither
    // form and are refused.
    if (s.numbers.size() == 1) {
      o.transform.scale = {s.numbers[0], s.numbers[0], s.numbers[0]};
    } else if (s.numbers.size() == 3) {
      o.transform.scale = {s.numbers[0], s.numbers[1], s.numbers[2]};
    } else {
      return error_at(line, "`@scale` expects 1 or 3 numbers");
    }
    return true;
  }
  if (word == "@tag") {
    if (auto r = parse_tag(line, args, o); !r) return std::move(r).error();
    return true;
  }
  if (word == "@parent") return set_name(line, "@parent", args, o.parent);
  if (word == "@material") return set_name(line, "@material", args, o.material);
  if (word == "@anchor") return set_name(line, "@anchor", args, o.anchor);
  if (word == "@instance") return set_name(line, "@instance", args, o.instance);
  if (word == "@mesh") {
    st.mesh_line = line;
    return set_name(line, "@mesh", args, o.mesh);
  }
  if (word == "@geometry") {
    st.geometry_line = line;
    return set_name(line, "@geometry", args, o.geometry);
  }
  if (word == "@joint") {
    if (auto r = no_arguments(line, "@joint", args); !r) return std::move(r).error();
    o.is_joint = true;
    return true;
  }
  if (word == "@joints") {
    // Replaces any earlier list, so a bare `@joints` empties it.
    o.joints.assign(args.begin(), args.end());
    return true;
  }
  if (word == "@override") {
    if (auto r = no_arguments(line, "@override", args); !r) return std::move(r).error();
    // Whether the object also defines geometry can't be judged yet, as such lines may still
    // follow; finish_object does it with the line saved here.
    o.is_override = true;
    st.override_line = line;
    return true;
  }
  if (word == "@uv") {
    if (args.empty()) return error_at(line, "`@uv` expects `box <scale>` or a layer name");
    // `box` is taken as a keyword, so an object cannot have a layer of that name; `@uv box 2` sets
    // uv_box and leaves uv_layers alone.
    if (args[0] == "box") {
      auto scale = next_f32(line, "`@uv box` scale", args, 1);
      if (!scale) return std::move(scale).error();
      if (args.size() > 2) return error_at(line, "@uv box has unexpected extra arguments");
      o.uv_box = *scale;
      return true;
    }
    if (args.size() > 1) return error_at(line, "`@uv` expects a single layer name");
    o.uv_layers.push_back(UvLayer{std::string(args[0]), {}});
    return true;
  }
  if (word == "@slot") {
    // The number of arguments picks the form. One argument names a slot of this object; `@slot
    // chair 2 oak was pine` records an override with object `chair`, index 2, material `oak` and
    // old name `pine`. Overrides don't count as slots when `s` lines are checked.
    if (args.size() == 1) {
      o.slots.emplace_back(args[0]);
      return true;
    }
    if (args.size() == 5 && args[3] == "was") {
      const auto index = read_u32(args[1]);
      if (!index) return error_at(line, fmt::format("expected a slot index, found `{}`", args[1]));
      o.slot_overrides.push_back(
          SlotOverride{std::string(args[0]), *index, std::string(args[2]), std::string(args[4])});
      if (!st.slot_override_line) st.slot_override_line = line;
      return true;
    }
    return error_at(line, "`@slot` expects `<name>` or `<object> <index> <material> was <name>`");
  }
  if (word == "@weight") {
    if (auto r = parse_morph_weight(line, args, o); !r) return std::move(r).error();
    return true;
  }
  // Caught here so that it gets its own message and not the `unknown directive` one from
  // parse_object.
  if (word == "@import") return error_at(line, fmt::format("`{}` is reserved and has no resolver yet", word));
  return false;
}

// Runs once after the last line and stops at the first conflict, so the order of the checks
// decides which error is reported when several apply. Slot assignments come first.
Result<void> finish_object(Object& o, const ObjectState& st, Scratch& s) {
  // With `@geometry` or `@mesh` the number of faces isn't known here, so face indices can't be
  // checked against o.faces.
  const bool external = o.geometry.has_value() || o.mesh.has_value();
  auto table = finalize_material_slots(s.assignments, o.faces.size(), o.slots.size(), external);
  if (!table) return std::move(table).error();
  o.face_slots = std::move(*table);
  if (st.override_line) {
    // Overrides written with `was` are held in slot_overrides, not in slots, so they remain
    // allowed on an `@override` object.
    const bool defining = !o.vertices.empty() || !o.faces.empty() || o.mesh || o.geometry ||
                          !o.morph_targets.empty() || !o.groups.empty() || !o.uv_layers.empty() ||
                          !o.slots.empty() || !o.modifiers.empty() || o.hair;
    if (defining) return error_at(*st.override_line, "an `@override` object cannot carry geometry-defining fields");
  }
  // Slots are not part of this conflict: an object may take its faces from `@geometry` and still
  // assign materials with `@slot` and `s`.
  if (st.geometry_line && (!o.vertices.empty() || !o.faces.empty())) {
    return error_at(*st.geometry_line, "an object with `@geometry` cannot also have inline `v`/`f` lines");
  }
  // Slots are refused here as well, so an `s` line can't accompany `@mesh`: without a `@slot` it
  // has already failed in finalize_material_slots, and with one it fails here at the latest.
  if (st.mesh_line && (o.geometry || !o.vertices.empty() || !o.faces.empty() || !o.skin_weights.empty() ||
                       !o.groups.empty() || !o.uv_layers.empty() || !o.slots.empty() || !o.morph_targets.empty())) {
    return error_at(*st.mesh_line, "an object with `@mesh` cannot also carry inline geometry");
  }
  if (o.shape && st.shape_line && (!o.vertices.empty() || !o.faces.empty() || o.mesh || o.geometry)) {
    return error_at(*st.shape_line,
                    "an object with `@shape` cannot also carry `v`/`f`, `@mesh` or `@geometry` geometry");
  }
  // Either `@instance` or `@override` is enough to allow slot overrides.
  if (st.slot_override_line && !o.instance && !o.is_override) {
    return error_at(*st.slot_override_line,
                    "a `@slot <object> <index> <material> was <name>` override needs this object to `@instance` a scene");
  }
  return {};
}

}  // namespace

Object empty_object(std::string name) {
  Object o;
  o.name = std::move(name);
  return o;
}

// Builds a table from face index to slot index. Three inline faces, two slots and `s 2 1` give {0,
// 0, 1}. External geometry gets a table only as long as its largest assigned face requires, so `s
// 5 1` alone gives six entries, the last of them 1.
Result<std::vector<uint32_t>> finalize_material_slots(std::span<const SlotAssignment> assignments,
                                                      std::size_t face_count, std::size_t slot_count, bool external) {
  std::vector<uint32_t> table;
  // Without slots the table is empty, and the first assignment is reported since it has nothing to
  // refer to. Past this block slot 0 exists, which makes it a valid default below.
  if (slot_count == 0) {
    if (assignments.empty()) return table;
    return error_at(std::get<0>(assignments.front()), "`s` face assignment without any `@slot`");
  }
  auto check_slot = [&](const SlotAssignment& a) -> Result<void> {
    const auto [line, face, slot] = a;
    if (slot >= slot_count) {
      return error_at(line, fmt::format("`s` slot index {} is past the {} `@slot` entries", slot, slot_count));
    }
    return {};
  };
  if (!external) {
    // Faces without an `s` line keep slot 0. When a face is assigned twice the later line wins,
    // because assignments are applied in the order they were read.
    table.assign(face_count, 0);
    for (const SlotAssignment& a : assignments) {
      const auto [line, face, slot] = a;
      if (face >= face_count) {
        return error_at(line, fmt::format("`s` face index {} is past the {} faces", face, face_count));
      }
      if (auto r = check_slot(a); !r) return std::move(r).error();
      table[face] = slot;
    }
    return table;
  }
  // An empty table here means that no face was assigned, unlike the inline case, which fills in
  // zeros for every face.
  if (assignments.empty()) return table;
  uint32_t largest = 0;
  for (const SlotAssignment& a : assignments) {
    const auto [line, face, slot] = a;
    // The table is sized by the largest face index; a bound keeps one text line from
    // asking for gigabytes.
    if (face >= kMaxExternalFaces) {
      return error_at(line, fmt::format("`s` face index {} is past the {} faces a geometry file may have", face,
                                        kMaxExternalFaces));
    }
    largest = std::max(largest, face);
  }
  // The first pass has bounded every face index, so the table can be sized once and the second
  // pass writes within it. This also means that a bad face index is reported before a bad slot
  // index.
  table.assign(static_cast<std::size_t>(largest) + 1, 0);
  for (const SlotAssignment& a : assignments) {
    if (auto r = check_slot(a); !r) return std::move(r).error();
    table[std::get<1>(a)] = std::get<2>(a);
  }
  return table;
}

// Has no further handlers to fall back on: a word that is neither a geometry line nor one of the
// three directives below is an error.
Result<MeshData> parse_mesh_block(std::span<const SourceLine> lines) {
  MeshData data;
  Scratch s;
  std::optional<std::size_t> geometry_line;
  bool inline_geometry = false;
  for (const SourceLine& source : lines) {
    if (!split_line(source, s)) continue;
    const std::string_view word = s.tokens[0];
    const Args args = Args(s.tokens).subspan(1);
    const std::size_t line = source.line;
    auto geometry = parse_geometry_line(line, word, args, geometry_of(data), s);
    if (!geometry) return std::move(geometry).error();
    if (*geometry) {
      // Only vertices and faces clash with `@geometry`; weights, groups, texture coordinates and
      // morph targets may accompany it.
      if (word == "v" || word == "f") inline_geometry = true;
      continue;
    }
    if (word == "@uv") {
      // `box` has no special meaning here, unlike in an object: the arguments go to parse_name as
      // a layer name.
      auto name = parse_name(line, "@uv", args);
      if (!name) return std::move(name).error();
      data.uv_layers.push_back(UvLayer{std::move(*name), {}});
    } else if (word == "@slot") {
      auto name = parse_name(line, "@slot", args);
      if (!name) return std::move(name).error();
      data.slots.push_back(std::move(*name));
    } else if (word == "@geometry") {
      auto name = parse_name(line, "@geometry", args);
      if (!name) return std::move(name).error();
      data.geometry = std::move(*name);
      geometry_line = line;
    } else {
      return error_at(line, fmt::format("unexpected `{}` in a `# Meshes` block", word));
    }
  }
  // Checked after the loop, because the `v` and `f` lines may come before or after `@geometry`.
  if (geometry_line && inline_geometry) {
    return error_at(*geometry_line, "a mesh with `@geometry` cannot also have inline `v`/`f` lines");
  }
  // Needs the final face and slot counts, so an `s` line may stand above the `f` and `@slot` lines
  // it refers to.
  auto table = finalize_material_slots(s.assignments, data.faces.size(), data.slots.size(), data.geometry.has_value());
  if (!table) return std::move(table).error();
  data.face_slots = std::move(*table);
  return data;
}

// Offers each line to the handlers in a fixed order and moves on at the first that takes it, so a
// word known to two of them belongs to the earlier one. Modifiers come last because that parser is
// not asked whether it recognises the word.
Result<Object> parse_object(std::string name, std::span<const SourceLine> lines) {
  Object o = empty_object(std::move(name));
  ObjectState st;
  Scratch s;
  for (const SourceLine& source : lines) {
    if (!split_line(source, s)) continue;
    const std::string_view word = s.tokens[0];
    const Args args = Args(s.tokens).subspan(1);
    const std::size_t line = source.line;
    auto geometry = parse_geometry_line(line, word, args, geometry_of(o), s);
    if (!geometry) return std::move(geometry).error();
    if (*geometry) continue;
    auto own = parse_object_line(line, word, args, o, st, s);
    if (!own) return std::move(own).error();
    if (*own) continue;
    auto hair = parse_hair_directive(line, word, o, args);
    if (!hair) return std::move(hair).error();
    if (*hair) continue;
    auto shape = shapes::parse_shape_directive(line, word, o, args);
    if (!shape) return std::move(shape).error();
    if (*shape) {
      // Keeps the first `@shape` line for the conflict check in finish_object; other words the
      // shape parser accepts don't set it.
      if (word == "@shape" && !st.shape_line) st.shape_line = line;
      continue;
    }
    // Must come before the modifier parser, which would otherwise receive misspelled directives as
    // modifier lines.
    if (word.starts_with('@')) return error_at(line, fmt::format("unknown directive `{}`", word));
    if (auto r = parse_modifier_line(line, word, o, args); !r) return std::move(r).error();
  }
  // The object is complete only once its slot table is built and the conflicts are ruled out, so
  // it must not be returned before this.
  if (auto r = finish_object(o, st, s); !r) return std::move(r).error();
  return o;
}

}  // namespace mesh::parser
