#pragma once
// The mesh document writer: every section in a fixed order, and in each record only the
// fields that differ from their defaults, in line forms the reader reads back.

#include <span>
#include <string>

#include "meshdoc/model.h"

namespace mesh::parser::serialize {

// The document body, before the trailing white space is cut.
void write_document_body(std::string& out, const Document& doc);
void write_mesh_body(std::string& out, const MeshData& mesh);
void write_scene_objects(std::string& out, std::span<const Object> objects);
void write_object_body(std::string& out, const Object& object);
void write_geometry_lines(std::string& out, const MeshData& geometry);
void write_modifier(std::string& out, const StagedModifier& modifier);
void write_hair(std::string& out, const Hair& hair);
void write_shape(std::string& out, const Shape& shape);
void write_material_line(std::string& out, const Material& material, std::span<const Texture> textures);

}  // namespace mesh::parser::serialize
