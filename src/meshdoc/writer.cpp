/*
 * Turns a document into mesh text by appending to one string, going from the document through its
 * sections to objects, meshes and single lines. Document::to_string starts the run and tidies the
 * end of the text. Values equal to their defaults are mostly left out, which keeps the output
 * short and makes the defaults used here part of the format. Scene objects and mesh data share one
 * geometry writer through a view made of spans. Blank lines are usually added by the block that
 * follows them, so the order of calls also settles the layout.
 */
#include "meshdoc/writer.h"

#include <cmath>

#include <fmt/format.h>

#include "common/float_text.h"
#include "dataformat/meta.h"
#include "dataformat/text.h"
#include "meshdoc/euler.h"
#include "meshdoc/tokens.h"

namespace mesh::parser::serialize {
namespace {

void num(std::string& out, float v) { common::append_plain_number(out, v); }
void uint(std::string& out, uint64_t v) { fmt::format_to(std::back_inserter(out), "{}", v); }
void quoted(std::string& out, std::string_view name) { names::append(out, names::Quoted{name}); }

// Puts one space before each value, so the head must not end in a blank.
void numbers(std::string& out, std::string_view head, std::span<const float> values) {
  out += head;
  for (float v : values) {
    out += ' ';
    num(out, v);
  }
  out += '\n';
}

void line_with_name(std::string& out, std::string_view head, std::string_view name) {
  out += head;
  out += ' ';
  quoted(out, name);
  out += '\n';
}

// A flat shade writes nothing, so flat is the meaning of a missing line.
void shade_line(std::string& out, const Shade& shade) {
  if (shade.kind == Shade::Kind::Smooth) out += "@shade smooth\n";
  if (shade.kind == Shade::Kind::SmoothAngle) {
    out += "@shade smooth ";
    num(out, shade.angle);
    out += '\n';
  }
}

const char* stage_word(EvaluationStage s) {
  switch (s) {
    case EvaluationStage::Import:
      return "import";
    case EvaluationStage::Build:
      return "build";
    case EvaluationStage::Runtime:
      return "runtime";
  }
  // Reached only when the value is none of the enumerators above.
  return "build";
}

// Negative zero equals zero and so counts as the default, while NaN equals nothing and is
// therefore written out.
bool differs(float v, float from) { return !(v == from); }

// The test is made on the converted angles, not on the rotor, so a rotation too small to survive
// the conversion leaves no line. If one angle differs from zero, all three are written.
void rotation_line(std::string& out, std::string_view head, const Rotor& r) {
  const std::array<float, 3> a = euler::rotor_to_euler_turns(r);
  if (differs(a[0], 0) || differs(a[1], 0) || differs(a[2], 0)) numbers(out, head, a);
}

// The geometry fields of an object viewed as mesh data, for the shared line writer.
struct GeometryView {
  // The spans borrow from the object or mesh being written and must not outlive the call that
  // builds the view.
  std::span<const Vec3> vertices;
  std::span<const std::vector<uint32_t>> faces;
  std::span<const std::string> slots;
  std::span<const uint32_t> face_slots;
  std::span<const UvLayer> uv_layers;
  std::span<const VertexWeights> skin_weights;
  std::span<const VertexGroup> groups;
  std::span<const MorphTarget> morph_targets;
};

// Each kind of data is skipped when empty and otherwise brings its own leading blank line.
// Vertices and faces are written without numbers, so their order in the text is their index, which
// the s, g and d lines refer to.
void write_geometry(std::string& out, const GeometryView& g) {
  if (!g.vertices.empty()) {
    out += '\n';
    for (const Vec3& v : g.vertices) numbers(out, "v", v);
  }
  if (!g.faces.empty()) {
    out += '\n';
    for (const auto& f : g.faces) {
      out += 'f';
      for (uint32_t i : f) {
        out += ' ';
        uint(out, i);
      }
      out += '\n';
    }
  }
  // Face slots are written only along with slot names; when there are no names they are left out
  // too.
  if (!g.slots.empty()) {
    out += '\n';
    for (const std::string& s : g.slots) line_with_name(out, "@slot", s);
    for (std::size_t i = 0; i < g.face_slots.size(); ++i) {
      // Slot 0 is the default and gets no line: face slots {0, 2, 0} give the single line "s 1 2".
      if (g.face_slots[i] == 0) continue;
      fmt::format_to(std::back_inserter(out), "s {} {}\n", i, g.face_slots[i]);
    }
  }
  for (const UvLayer& layer : g.uv_layers) {
    out += "\n@uv ";
    quoted(out, layer.name);
    out += '\n';
    for (const auto& t : layer.coords) numbers(out, "t", t);
  }
  if (!g.skin_weights.empty()) {
    out += '\n';
    // A w line carries no vertex number, so its position has to tell which entry it is. An entry
    // without influences still writes a bare "w" to keep the later lines in step.
    for (const VertexWeights& w : g.skin_weights) {
      out += 'w';
      for (const auto& influence : w.influences) {
        // Influences are optional places; unused ones are skipped, and the used ones follow each
        // other as pairs of joint and weight.
        if (!influence) continue;
        out += ' ';
        uint(out, influence->joint);
        out += ' ';
        num(out, influence->weight);
      }
      out += '\n';
    }
  }
  for (const VertexGroup& group : g.groups) {
    out += "\n@group ";
    quoted(out, group.name);
    out += '\n';
    for (const GroupWeight& m : group.weights) {
      out += "g ";
      uint(out, m.vertex);
      // A weight within 2^-23 (about 1.2e-7) of 1 is left out: 0.99999994 is dropped, 0.9999998 is
      // written. The negated comparison makes NaN count as different, so it is written as well.
      if (!(std::fabs(m.weight - 1.0f) < 0x1p-23f)) {
        out += ' ';
        num(out, m.weight);
      }
      out += '\n';
    }
  }
  for (const MorphTarget& target : g.morph_targets) {
    out += "\n@target ";
    quoted(out, target.name);
    out += '\n';
    for (const MorphDelta& d : target.deltas) {
      out += "d ";
      uint(out, d.vertex);
      for (float c : d.offset) {
        out += ' ';
        num(out, c);
      }
      out += '\n';
    }
  }
}

}  // namespace

void write_geometry_lines(std::string& out, const MeshData& m) {
  // The view is filled by position, so this list must follow the order of the fields in
  // GeometryView.
  write_geometry(out, {m.vertices, m.faces, m.slots, m.face_slots, m.uv_layers, m.skin_weights, m.groups,
                       m.morph_targets});
}

// The reference to a geometry and the shade come before the vertex data, each with a blank line of
// its own.
void write_mesh_body(std::string& out, const MeshData& mesh) {
  if (mesh.geometry) {
    out += '\n';
    line_with_name(out, "@geometry", *mesh.geometry);
  }
  if (mesh.shade.kind != Shade::Kind::Flat) {
    out += '\n';
    shade_line(out, mesh.shade);
  }
  write_geometry_lines(out, mesh);
}

void write_modifier(std::string& out, const StagedModifier& staged) {
  // The last branch takes whatever type is left over. A modifier type added to the variant without
  // a branch here would compile and be written as fill_holes.
  std::visit(
      [&](const auto& m) {
        using T = std::decay_t<decltype(m)>;
        if constexpr (std::is_same_v<T, modifier::Subdivide>) {
          out += "subdivide ";
          uint(out, m.levels);
        } else if constexpr (std::is_same_v<T, modifier::Mirror>) {
          out += m.axis == Axis::X ? "mirror x" : m.axis == Axis::Y ? "mirror y" : "mirror z";
        } else if constexpr (std::is_same_v<T, modifier::Bevel>) {
          out += "bevel ";
          num(out, m.width);
          out += " segments ";
          uint(out, m.segments);
        } else if constexpr (std::is_same_v<T, modifier::Solidify>) {
          out += "solidify ";
          num(out, m.thickness);
        } else if constexpr (std::is_same_v<T, modifier::Array>) {
          out += "array ";
          uint(out, m.count);
          // The offset components follow one after another on the same line, as in "array 3 offset
          // 1 0 0".
          out += " offset";
          for (float c : m.offset) {
            out += ' ';
            num(out, c);
          }
        } else if constexpr (std::is_same_v<T, modifier::Mask>) {
          out += "mask ";
          out += m.group;
          if (m.invert) out += " invert";
        } else {
          out += "fill_holes";
        }
      },
      staged.modifier);
  // Build is the stage that goes without saying for modifiers: "subdivide 1" in the build stage,
  // "subdivide 1 @stage runtime" in the runtime stage.
  if (staged.stage != EvaluationStage::Build) {
    out += " @stage ";
    out += stage_word(staged.stage);
  }
  out += '\n';
}

void write_hair(std::string& out, const Hair& hair) {
  // The header is written even when all the settings below are defaults, so that hair without
  // settings or strands does not disappear.
  out += "\n@hair\n";
  if (hair.scalp) line_with_name(out, "@scalp", *hair.scalp);
  if (hair.children != 0) fmt::format_to(std::back_inserter(out), "@children {}\n", hair.children);
  // A span over the single field lets one value go through the shared line writer.
  if (differs(hair.clump, 0)) numbers(out, "@clump", std::span(&hair.clump, 1));
  if (differs(hair.length_variation, 0)) numbers(out, "@length-var", std::span(&hair.length_variation, 1));
  if (hair.seed != 0) fmt::format_to(std::back_inserter(out), "@seed {}\n", hair.seed);
  for (const GuideStrand& strand : hair.strands) {
    // The test is for presence, not for zero, so anchor 0 is still written as "@strand 0".
    if (strand.anchor) {
      fmt::format_to(std::back_inserter(out), "\n@strand {}\n", *strand.anchor);
    } else {
      out += "\n@strand\n";
    }
    for (const Vec3& p : strand.points) numbers(out, "p", p);
  }
}

void write_shape(std::string& out, const Shape& shape) {
  // Set by the visit when the shape is a strip. The edges have to wait until the tolerance line is
  // out, and the pointer leads into the shape itself, which outlives this call.
  const ShapeKind::Strip* strip = nullptr;
  std::visit(
      [&](const auto& k) {
        using T = std::decay_t<decltype(k)>;
        if constexpr (std::is_same_v<T, ShapeKind::Sphere>) {
          numbers(out, "@shape sphere", std::array{k.radius});
        } else if constexpr (std::is_same_v<T, ShapeKind::Plane>) {
          numbers(out, "@shape plane", std::array{k.half_x, k.half_y});
        } else if constexpr (std::is_same_v<T, ShapeKind::Cylinder>) {
          numbers(out, "@shape cylinder", std::array{k.radius, k.half_height});
        } else {
          out += "@shape strip\n";
          strip = &k;
        }
      },
      shape.kind.value);
  // An optional value: a tolerance of 0 that was set is written, one that was not set is left out.
  if (shape.tolerance) numbers(out, "@tolerance", std::array{*shape.tolerance});
  if (strip && !strip->edges.empty()) {
    out += '\n';
    for (const ShapeEdge& e : strip->edges) {
      // Nine numbers to a line: center, extent and tangent, three each.
      numbers(out, "@edge", std::array{e.center[0], e.center[1], e.center[2], e.extent[0], e.extent[1],
                                       e.extent[2], e.tangent[0], e.tangent[1], e.tangent[2]});
    }
  }
}

// Writes the settings first, then shape, geometry, modifiers and hair. The leading blank line is
// written whatever follows, so an object with only modifiers gets two blank lines in a row, this
// one and that of the modifier block.
void write_object_body(std::string& out, const Object& o) {
  out += '\n';
  if (o.is_override) out += "@override\n";
  const Vec3& t = o.transform.translation;
  // One component off its default is enough to write all three, since the line has no way to say
  // which one is meant.
  if (differs(t[0], 0) || differs(t[1], 0) || differs(t[2], 0)) numbers(out, "@at", t);
  rotation_line(out, "@rotate", o.transform.rotation);
  rotation_line(out, "@pose", o.pose);
  const Vec3& s = o.transform.scale;
  // Scale rests at 1, unlike the zero of the translation and the angles.
  if (differs(s[0], 1) || differs(s[1], 1) || differs(s[2], 1)) numbers(out, "@scale", s);
  if (o.parent) line_with_name(out, "@parent", *o.parent);
  if (o.material) line_with_name(out, "@material", *o.material);
  if (o.uv_box) numbers(out, "@uv box", std::array{*o.uv_box});
  shade_line(out, o.shade);
  for (const Tag& tag : o.tags) {
    out += "@tag ";
    quoted(out, tag.key);
    // The key is quoted because a blank would end it early; the value goes out raw as the
    // remainder of the line.
    if (tag.value) {
      out += ' ';
      out += *tag.value;
    }
    out += '\n';
  }
  if (o.is_joint) out += "@joint\n";
  if (o.anchor) line_with_name(out, "@anchor", *o.anchor);
  if (o.instance) line_with_name(out, "@instance", *o.instance);
  // These lines share the head "@slot" with the slot names from write_geometry and differ by their
  // further fields, as in "@slot arm 1 red was blue".
  for (const SlotOverride& so : o.slot_overrides) {
    out += "@slot ";
    quoted(out, so.object);
    out += ' ';
    uint(out, so.slot);
    out += ' ';
    quoted(out, so.material);
    out += " was ";
    quoted(out, so.was);
    out += '\n';
  }
  if (o.mesh) line_with_name(out, "@mesh", *o.mesh);
  if (!o.joints.empty()) {
    out += "@joints";
    for (const std::string& j : o.joints) {
      out += ' ';
      quoted(out, j);
    }
    out += '\n';
  }
  if (o.geometry) line_with_name(out, "@geometry", *o.geometry);
  for (const MorphWeight& w : o.morph_weights) {
    out += "@weight ";
    quoted(out, w.target);
    out += ' ';
    num(out, w.value);
    // Morph weights default to the runtime stage, whereas modifiers default to build, so the two
    // tests cannot be merged.
    if (w.stage != EvaluationStage::Runtime) {
      out += " @stage ";
      out += stage_word(w.stage);
    }
    out += '\n';
  }
  if (o.shape) write_shape(out, *o.shape);
  // Geometry held by the object itself takes the same path as that of a mesh; the positional order
  // of the view applies here as well.
  write_geometry(out, {o.vertices, o.faces, o.slots, o.face_slots, o.uv_layers, o.skin_weights, o.groups,
                       o.morph_targets});
  if (!o.modifiers.empty()) {
    out += '\n';
    for (const StagedModifier& m : o.modifiers) write_modifier(out, m);
  }
  if (o.hair) write_hair(out, *o.hair);
}

void write_scene_objects(std::string& out, std::span<const Object> objects) {
  for (std::size_t i = 0; i < objects.size(); ++i) {
    // The blank line goes between objects only, so the list neither starts nor ends with one.
    if (i > 0) out += '\n';
    line_with_name(out, "@object", objects[i].name);
    write_object_body(out, objects[i]);
  }
}

void write_material_line(std::string& out, const Material& m, std::span<const Texture> textures) {
  quoted(out, m.name);
  // The texture is stored as an index into the given list and written by name. An index past the
  // end falls back to the path, and with neither of them the name is followed directly by the
  // color.
  if (m.texture && *m.texture < textures.size()) {
    out += ' ';
    quoted(out, textures[*m.texture].name);
  } else if (!m.path.empty()) {
    out += ' ';
    quoted(out, m.path);
  }
  if (m.color) {
    out += " #";
    out += m.color->to_string();
  }
  // The cutoff has a meaning for mask only, so blend is written without a number, and the
  // remaining kind adds nothing.
  if (m.alpha.kind == AlphaMode::Kind::Mask) {
    out += " alpha mask ";
    num(out, m.alpha.cutoff);
  } else if (m.alpha.kind == AlphaMode::Kind::Blend) {
    out += " alpha blend";
  }
  out += '\n';
}

// Section order is fixed here and does not depend on the source text. Most sections close with a
// blank line that separates them from the next; the surplus at the very end is left for the caller
// to cut.
void write_document_body(std::string& out, const Document& doc) {
  for (const Import& import : doc.imports) {
    out += "@import ";
    quoted(out, import.path);
    if (import.alias) {
      out += " as ";
      quoted(out, *import.alias);
    }
    out += '\n';
  }
  if (!doc.imports.empty()) out += '\n';
  datafile::Meta meta{doc.meta.title, doc.meta.author, doc.meta.description, doc.meta.tags};
  // Collected in a string of its own, because the separating blank line is wanted only when the
  // meta data produced some text.
  std::string meta_text;
  meta.serialize(meta_text);
  if (!meta_text.empty()) {
    out += meta_text;
    out += '\n';
  }
  if (!doc.meshes.empty()) {
    out += "# Meshes\n\n";
    for (const Mesh& m : doc.meshes) {
      out += "## ";
      out += m.name;
      out += '\n';
      write_mesh_body(out, m.data);
      out += '\n';
    }
  }
  if (!doc.textures.empty()) {
    out += "# Textures\n\n";
    for (const Texture& t : doc.textures) {
      quoted(out, t.name);
      out += ' ';
      quoted(out, t.path);
      out += '\n';
    }
    out += '\n';
  }
  bool any_material = false;
  // The header depends on there being a material with content. A list holding only empty materials
  // writes nothing at all.
  for (const Material& m : doc.materials) any_material = any_material || !m.empty();
  if (any_material) {
    out += "# Materials\n\n";
    for (const Material& m : doc.materials) {
      // Empty ones are skipped here too, so they do not come back when the text is read again.
      if (!m.empty()) write_material_line(out, m, doc.textures);
    }
    out += '\n';
  }
  if (!doc.scenes.empty()) {
    out += "# Scenes\n\n";
    for (std::size_t i = 0; i < doc.scenes.size(); ++i) {
      if (i > 0) out += '\n';
      out += "## ";
      out += doc.scenes[i].name;
      out += '\n';
      write_scene_objects(out, doc.scenes[i].objects);
    }
    out += '\n';
  }
  if (!doc.animations.empty()) {
    out += "# Animations\n\n";
    for (std::size_t i = 0; i < doc.animations.size(); ++i) {
      if (i > 0) out += '\n';
      out += "## ";
      out += doc.animations[i].name;
      out += '\n';
      doc.animations[i].clip.serialize(out);
    }
  }
  // The stored body goes out unchanged, behind the known sections wherever it stood before. The
  // header brings its own leading newline because the animations above add no closing blank line.
  for (const ForeignSection& f : doc.foreign_sections) {
    out += "\n# ";
    out += f.name;
    out += "\n\n";
    out += f.body;
    out += '\n';
  }
}

}  // namespace mesh::parser::serialize

namespace mesh {

std::string Document::to_string() const {
  std::string body;
  parser::serialize::write_document_body(body, *this);
  // Only the length of the trimmed text is needed, since trimming the end leaves a prefix that can
  // be cut in place. With the newline added, the text ends in exactly one, and an empty document
  // becomes "\n".
  body.resize(datafile::text::trim_end(body).size());
  body += '\n';
  return body;
}

}  // namespace mesh
