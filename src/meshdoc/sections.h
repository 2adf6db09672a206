#pragma once
// The mesh document layer over the data-file format: the section set and its entry
// types, the document reader, and the pieces of import merging.

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "dataformat/document.h"
#include "dataformat/section.h"
#include "meshdoc/clip.h"
#include "meshdoc/model.h"

namespace mesh {

// One `## name` entry of `# Meshes`.
struct MeshSection {
  static constexpr std::string_view section_name = "Meshes";
  MeshData data;
  static datafile::Result<MeshSection> parse(const datafile::Lines& lines);
  void serialize(std::string& out) const;
  friend bool operator==(const MeshSection&, const MeshSection&) = default;
};

// `# Textures` and `# Materials` are read from their section lines; entries carry nothing.
struct TextureSection {
  static constexpr std::string_view section_name = "Textures";
  static datafile::Result<TextureSection> parse(const datafile::Lines&) { return TextureSection{}; }
  void serialize(std::string&) const {}
  friend bool operator==(const TextureSection&, const TextureSection&) = default;
};
struct MaterialSection {
  static constexpr std::string_view section_name = "Materials";
  static datafile::Result<MaterialSection> parse(const datafile::Lines&) { return MaterialSection{}; }
  void serialize(std::string&) const {}
  friend bool operator==(const MaterialSection&, const MaterialSection&) = default;
};

// One `## name` entry of `# Scenes`: its objects.
struct SceneSection {
  static constexpr std::string_view section_name = "Scenes";
  std::vector<Object> objects;
  static datafile::Result<SceneSection> parse(const datafile::Lines& lines);
  void serialize(std::string& out) const;
  // The present scene's objects laid over the imported ones; declines when it has none.
  static bool merge_onto(const SceneSection& present, SceneSection& imported);
  void rename_references(const datafile::RenameMap& map);
  friend bool operator==(const SceneSection&, const SceneSection&) = default;
};

// One `## name` entry of the legacy `# Objects`.
struct ObjectSection {
  static constexpr std::string_view section_name = "Objects";
  Object object;
  static datafile::Result<ObjectSection> parse(const datafile::Lines& lines);
  void serialize(std::string& out) const;
  // A present `@override` object patches the imported one.
  static bool merge_onto(const ObjectSection& present, ObjectSection& imported);
  friend bool operator==(const ObjectSection&, const ObjectSection&) = default;
};

struct MeshSections : datafile::SectionSet<MeshSections> {
  datafile::SectionList<MeshSection> meshes;
  datafile::SectionList<TextureSection> textures;
  datafile::SectionList<MaterialSection> materials;
  datafile::SectionList<::animation::clip::Clip> animations;
  datafile::SectionList<SceneSection> scenes;
  datafile::SectionList<ObjectSection> objects;

  static auto lists(auto& self) {
    return std::tie(self.meshes, self.textures, self.materials, self.animations, self.scenes, self.objects);
  }
};

using ParsedDocument = datafile::Document<MeshSections>;

namespace sections {

// The whole reader.
parser::Result<Document> parse_document(std::string_view text);
// The data-file layer alone (imports can then be resolved on it), errors converted.
parser::Result<ParsedDocument> parse_sections(std::string_view text);
// The document's lists from parsed sections (imports and foreign sections left empty).
parser::Result<Document> document_from_parsed(MeshSections&& sections, const datafile::Meta& meta);
// A data-file error as the grammar's error.
parser::ParseError from_document(const datafile::ParseError& error);
// The preamble check: the first line neither blank nor an import fails.
parser::Result<void> reject_stray_meta(const datafile::Lines& preamble);
std::vector<ForeignSection> foreign_sections(std::string_view text);
parser::Result<std::vector<Texture>> textures_from(const datafile::Lines& lines);
parser::Result<std::vector<Material>> materials_from(const datafile::Lines& lines,
                                                     std::span<const Texture> textures);

// Relative texture and `@geometry` paths of an imported text joined to the import's
// folder, with `base` stripped as a prefix.
std::string rebase_import_paths(std::string_view text, std::string_view import_path,
                                const std::optional<std::string>& base);
parser::Result<void> reject_duplicate_texture_names(const datafile::Lines& lines);
void keep_first_per_name(std::vector<std::string>& lines);

}  // namespace sections

namespace imports {
// Patches `base` with what an `@override` object sets.
void apply_overrides(Object& base, const Object& patch);
}  // namespace imports

}  // namespace mesh
