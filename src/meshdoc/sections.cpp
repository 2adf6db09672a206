/*
 * Turns mesh document text into a Document and holds the per-section parse, serialize and merge
 * steps the data-file layer works with. parse_document drives the reading: it checks header
 * spelling on the raw text, lets ParsedDocument split it into sections, checks the preamble,
 * builds the Document and finally scans the text again for foreign sections. Errors cross two
 * layers: wrap boxes a parser error for the data-file layer and from_document takes it out again.
 * The remaining helpers merge imported objects with local ones and rewrite or check section lines
 * for imports.
 */
#include "meshdoc/sections.h"

#include <filesystem>

#include <fmt/format.h>

#include "common/ascii.h"
#include "common/utf8.h"
#include "dataformat/imports.h"
#include "dataformat/text.h"
#include "meshdoc/grammar.h"
#include "meshdoc/materials.h"
#include "meshdoc/writer.h"

namespace mesh {
namespace {

// Exact spellings of the known sections. Both the near-miss check and foreign_sections rely on
// this list: a section name missing here would be collected as foreign text.
constexpr std::string_view kCanonical[] = {"Meta", "Meshes", "Textures", "Materials", "Animations", "Scenes", "Objects"};

bool is_canonical(std::string_view name) {
  for (std::string_view c : kCanonical) {
    if (c == name) return true;
  }
  return false;
}

// Lines numbered from 1.
std::vector<parser::SourceLine> numbered(const datafile::Lines& lines) {
  // Numbers count from the start of the lines passed in, so errors from a section body are
  // relative to that body, not to the document.
  std::vector<parser::SourceLine> out;
  out.reserve(lines.size());
  for (std::size_t i = 0; i < lines.size(); ++i) out.push_back(parser::SourceLine{lines[i], i + 1});
  return out;
}

// The line is read before e is moved into the box; the other order would read a moved-from error.
// Errors without a line get 0.
datafile::ParseError wrap(parser::ParseError e) {
  const std::size_t line = e.as_line() ? e.as_line()->line : 0;
  return datafile::ParseError::section_at(line, datafile::box_error(std::move(e)));
}

// The name of a "# name" header line, or nothing.
std::optional<std::string_view> header_name(std::string_view line) {
  // The blank after a single `#` is required, so `## one` and `#meshes` are not headers. A line of
  // just `# ` is a header with an empty name.
  if (line.size() < 2 || line[0] != '#' || line[1] != ' ') return std::nullopt;
  return datafile::text::trim(line.substr(2));
}

// Calls f(line, number) for each line, cut as the data-file reader cuts them.
template <class F>
bool each_line(std::string_view text, F&& f) {
  text = common::utf8::without_bom(text);
  std::size_t start = 0, number = 0;
  // Text ending in a newline yields no extra empty line after it, and empty text makes no call at
  // all.
  while (start < text.size()) {
    std::size_t lf = text.find('\n', start);
    const std::size_t next = lf == std::string_view::npos ? text.size() : lf + 1;
    if (lf == std::string_view::npos) lf = text.size();
    std::size_t end = lf;
    // A carriage return is dropped only in front of a line feed: `a\r\nb\r` gives `a` and then
    // `b\r`, as the last line has no line feed.
    if (end < text.size() && end > start && text[end - 1] == '\r') --end;
    // The callback ends the walk by returning false, and each_line then returns false too.
    if (!f(text.substr(start, end - start), ++number)) return false;
    start = next;
  }
  return true;
}

// Catches names that differ from a known one in case alone, such as `# OBJECTS`. Without this they
// would pass as foreign sections and their content would not reach the lists. Names like `# Notes`
// match nothing even without case and go through.
parser::Result<void> reject_near_miss_headers(std::string_view text) {
  std::optional<parser::ParseError> error;
  each_line(text, [&](std::string_view line, std::size_t number) {
    const auto name = header_name(line);
    if (!name || is_canonical(*name)) return true;
    for (std::string_view c : kCanonical) {
      if (common::ascii_iequals(*name, c)) {
        error = parser::error_at(
            number, fmt::format("unknown section `# {}`; section headers are case-sensitive, did you mean `# {}`?",
                                *name, c));
        return false;
      }
    }
    return true;
  });
  if (error) return std::move(*error);
  return {};
}

}  // namespace

// On failure the parser error is boxed with its body-relative line; from_document later recovers
// it intact.
datafile::Result<MeshSection> MeshSection::parse(const datafile::Lines& lines) {
  const auto source = numbered(lines);
  auto data = parser::parse_mesh_block(source);
  if (!data) return wrap(std::move(data).error());
  return MeshSection{std::move(*data)};
}

void MeshSection::serialize(std::string& out) const { parser::serialize::write_mesh_body(out, data); }

// Cuts the scene body at its `@object` lines and hands the lines between two of them to
// parse_object. The sub-spans keep the numbers given by numbered, so an error in the third object
// still counts from the top of the scene body.
datafile::Result<SceneSection> SceneSection::parse(const datafile::Lines& lines) {
  const auto source = numbered(lines);
  SceneSection scene;
  std::optional<std::string> name;
  std::size_t start = 0;
  auto flush = [&](std::size_t end) -> parser::Result<void> {
    // Skips lines before the first `@object` and lines under an empty name. They are not parsed,
    // so errors in them go unreported.
    if (!name || name->empty()) return {};
    // This moves the name out. That is fine because the loop assigns a new one right after each
    // flush, and the last flush has no successor.
    auto object = parser::parse_object(std::move(*name), std::span(source).subspan(start, end - start));
    if (!object) return std::move(object).error();
    scene.objects.push_back(std::move(*object));
    return {};
  };
  // The blank after `@object` is part of the match, so a bare `@object` stays in the block around
  // it, while `@object ""` is a header with an empty name.
  auto is_header = [](std::string_view text) {
    const std::string_view t = parser::trim(text);
    return t.size() > 7 && t.starts_with("@object ");
  };
  // Counts headers first to reserve once. Headers with empty names are included, so this is an
  // upper bound.
  std::size_t headers = 0;
  for (const parser::SourceLine& l : source) headers += is_header(l.text) ? 1 : 0;
  scene.objects.reserve(headers);
  for (std::size_t i = 0; i < source.size(); ++i) {
    const std::string_view t = parser::trim(source[i].text);
    if (is_header(t)) {
      // Must run before name and start change, as it still needs those of the block that ends
      // here. With the header at index 1 and the next at 5, it parses indices 2 to 4.
      if (auto r = flush(i); !r) return wrap(std::move(r).error());
      name = std::string(parser::names::unquote(parser::trim(t.substr(8))));
      start = i + 1;
    }
  }
  // The last object has no header after it to trigger its flush.
  if (auto r = flush(source.size()); !r) return wrap(std::move(r).error());
  return scene;
}

void SceneSection::serialize(std::string& out) const { parser::serialize::write_scene_objects(out, objects); }

// Local objects win over imported ones, and the result is built in imported. With `door` and
// `wall` imported and an override `door` plus `lamp` present, `door` is patched, `wall` stays and
// `lamp` is appended. False means there was nothing to merge and imported is unchanged.
bool SceneSection::merge_onto(const SceneSection& present, SceneSection& imported) {
  if (present.objects.empty()) return false;
  for (const Object& mine : present.objects) {
    Object* match = nullptr;
    for (Object& theirs : imported.objects) {
      // Only the first object of that name is patched or replaced. Objects appended earlier in
      // this loop are searched too.
      if (theirs.name == mine.name) {
        match = &theirs;
        break;
      }
    }
    if (!match) {
      imported.objects.push_back(mine);
    } else if (mine.is_override) {
      imports::apply_overrides(*match, mine);
    } else {
      *match = mine;
    }
  }
  return true;
}

// Looks each name up once in the map, without chaining: with a to b and b to c, an instance of a
// becomes b.
void SceneSection::rename_references(const datafile::RenameMap& map) {
  for (Object& o : objects) {
    if (!o.instance) continue;
    if (auto it = map.find(*o.instance); it != map.end()) o.instance = it->second;
  }
}

datafile::Result<ObjectSection> ObjectSection::parse(const datafile::Lines& lines) {
  const auto source = numbered(lines);
  // The body does not contain the object's name, so it is parsed with an empty one;
  // document_from_parsed fills it in from the section item.
  auto object = parser::parse_object(std::string(), source);
  if (!object) return wrap(std::move(object).error());
  return ObjectSection{std::move(*object)};
}

void ObjectSection::serialize(std::string& out) const { parser::serialize::write_object_body(out, object); }

// Merges only when the present object is an override; otherwise it returns false and leaves
// imported as it was.
bool ObjectSection::merge_onto(const ObjectSection& present, ObjectSection& imported) {
  if (!present.object.is_override) return false;
  imports::apply_overrides(imported.object, present.object);
  return true;
}

namespace imports {

// Copies onto base what the patch sets. Plain values count as set when they differ from their
// default, optional ones when they are present. The name and the is_override flag of base are not
// touched.
void apply_overrides(Object& base, const Object& patch) {
  const Vec3& t = patch.transform.translation;
  // The vector is replaced whole, not per axis: a patch of (0, 5, 0) over (1, 2, 3) gives (0, 5,
  // 0). A patch of all zeros leaves base alone.
  if (!(t[0] == 0) || !(t[1] == 0) || !(t[2] == 0)) base.transform.translation = t;
  if (!(patch.transform.rotation == Rotor::identity())) base.transform.rotation = patch.transform.rotation;
  // For scale the unset value is 1 on each axis, not 0.
  const Vec3& s = patch.transform.scale;
  if (!(s[0] == 1) || !(s[1] == 1) || !(s[2] == 1)) base.transform.scale = s;
  if (!(patch.pose == Rotor::identity())) base.pose = patch.pose;
  if (patch.parent) base.parent = patch.parent;
  if (patch.material) base.material = patch.material;
  merge_tags(base.tags, patch.tags);
  if (patch.uv_box) base.uv_box = patch.uv_box;
  if (patch.shade.kind != Shade::Kind::Flat) base.shade = patch.shade;
  if (patch.instance) base.instance = patch.instance;
  if (patch.anchor) base.anchor = patch.anchor;
  // Joints and skin weights are replaced as complete lists, unlike the morph weights below, which
  // are merged entry by entry.
  if (!patch.joints.empty()) base.joints = patch.joints;
  if (!patch.skin_weights.empty()) base.skin_weights = patch.skin_weights;
  // Matched by target: a known target takes the patch's value and stage in place, a new one is
  // appended, and targets the patch does not mention are kept.
  for (const MorphWeight& w : patch.morph_weights) {
    bool found = false;
    for (MorphWeight& mine : base.morph_weights) {
      if (mine.target == w.target) {
        mine.value = w.value;
        mine.stage = w.stage;
        found = true;
        break;
      }
    }
    if (!found) base.morph_weights.push_back(w);
  }
  for (const SlotOverride& so : patch.slot_overrides) {
    bool found = false;
    for (SlotOverride& mine : base.slot_overrides) {
      // The key is the pair of object and slot, so the same slot on two objects remains two
      // entries.
      if (mine.object == so.object && mine.slot == so.slot) {
        mine.material = so.material;
        mine.was = so.was;
        found = true;
        break;
      }
    }
    if (!found) base.slot_overrides.push_back(so);
  }
  if (patch.shape) base.shape = patch.shape;
}

}  // namespace imports

namespace sections {

// Reverses wrap: when the boxed source is a parser error, it is returned as it was, with its own
// line. Other sources are reduced to their message.
parser::ParseError from_document(const datafile::ParseError& error) {
  using DP = datafile::ParseError;
  const auto& v = error.variant();
  if (const auto* at = std::get_if<DP::SectionAt>(&v)) {
    // A cast of a null source gives null, so that case falls through to the next line, which
    // supplies an empty message.
    if (const auto* p = dynamic_cast<const parser::ParseError*>(at->source.get())) return *p;
    return parser::error_at(at->line, at->source ? at->source->message() : std::string());
  }
  if (const auto* s = std::get_if<DP::Section>(&v)) {
    if (const auto* p = dynamic_cast<const parser::ParseError*>(s->source.get())) return *p;
    return parser::error_at(0, s->source ? s->source->message() : std::string());
  }
  if (const auto* i = std::get_if<DP::Import>(&v)) {
    // Recurses into the imported document's error, so nested imports keep their chain of paths.
    return parser::ParseError::import(i->path, i->source ? from_document(*i->source) : parser::error_at(0, ""));
  }
  return parser::error_at(0, error.message());
}

parser::Result<void> reject_stray_meta(const datafile::Lines& preamble) {
  for (const std::string& raw : preamble) {
    const std::string_view line = parser::trim(raw);
    // This is a prefix test, so `@importer x` passes as well. Blank lines are skipped because they
    // may stand between imports.
    if (line.empty() || line.starts_with("@import")) continue;
    return parser::error_at(0, fmt::format("line outside any section: `{}`", line));
  }
  return {};
}

// Works on the raw text and uses the same line cutting as the header check. A `## inner` line is
// no header here and remains part of the body.
std::vector<ForeignSection> foreign_sections(std::string_view text) {
  std::vector<ForeignSection> out;
  std::string body;
  bool collecting = false;
  auto finish = [&] {
    // While collecting is true, out has a last entry, so the call to back() below needs this
    // guard.
    if (!collecting) return;
    std::string_view b = body;
    while (b.starts_with('\n')) b.remove_prefix(1);
    out.back().body = std::string(datafile::text::trim_end(b));
    body.clear();
  };
  each_line(text, [&](std::string_view line, std::size_t) {
    if (const auto name = header_name(line)) {
      // Closes the previous body before out grows, as finish writes to the last entry.
      finish();
      collecting = !name->empty() && !is_canonical(*name);
      if (collecting) out.push_back(ForeignSection{std::string(*name), {}});
      return true;
    }
    if (collecting) {
      body += line;
      body += '\n';
    }
    return true;
  });
  // The last section is ended by the end of the text, not by a header.
  finish();
  return out;
}

parser::Result<std::vector<Texture>> textures_from(const datafile::Lines& lines) {
  std::vector<Texture> out;
  const auto source = numbered(lines);
  if (auto r = parser::materials::parse_textures(source, out); !r) return std::move(r).error();
  return out;
}

parser::Result<std::vector<Material>> materials_from(const datafile::Lines& lines,
                                                     std::span<const Texture> textures) {
  std::vector<Material> out;
  const auto source = numbered(lines);
  if (auto r = parser::materials::parse_materials(source, textures, out); !r) return std::move(r).error();
  return out;
}

// Consumes the parsed sections. Where several are bad, the order here decides which error is
// reported: mixed scenes and objects first, then textures, materials and animations.
parser::Result<Document> document_from_parsed(MeshSections&& s, const datafile::Meta& meta) {
  Document doc;
  for (auto& item : s.scenes.items) doc.scenes.push_back(Scene{std::move(item.name), std::move(item.value.objects)});
  if (!s.objects.items.empty()) {
    if (!s.scenes.items.empty()) {
      return parser::error_at(0, "a document mixes the legacy `# Objects` section with `# Scenes`");
    }
    Scene main{"main", {}};
    for (auto& item : s.objects.items) {
      main.objects.push_back(std::move(item.value.object));
      main.objects.back().name = item.name;
    }
    doc.scenes.push_back(std::move(main));
  }
  auto textures = textures_from(s.textures.lines);
  if (!textures) return std::move(textures).error();
  doc.textures = std::move(*textures);
  for (auto& item : s.meshes.items) doc.meshes.push_back(Mesh{std::move(item.name), std::move(item.value.data)});
  // Textures must already be in doc, because materials refer to them by index into that list.
  auto materials = materials_from(s.materials.lines, doc.textures);
  if (!materials) return std::move(materials).error();
  doc.materials = std::move(*materials);
  doc.meta = Meta{meta.title, meta.author, meta.description, meta.tags};
  doc.animations.reserve(s.animations.items.size());
  for (auto& item : s.animations.items) {
    auto animation = Animation::make(std::move(item.name), std::move(item.value));
    if (!animation) return parser::error_at(0, animation.error().message());
    doc.animations.push_back(std::move(*animation));
  }
  return doc;
}

parser::Result<ParsedDocument> parse_sections(std::string_view text) {
  auto parsed = ParsedDocument::parse_with(text, false);
  if (!parsed) return from_document(parsed.error());
  return std::move(*parsed);
}

parser::Result<Document> parse_document(std::string_view text) {
  // Comes first so that a miscased header yields the spelling hint rather than some later error.
  if (auto r = reject_near_miss_headers(text); !r) return std::move(r).error();
  auto parsed = parse_sections(text);
  if (!parsed) return std::move(parsed).error();
  if (auto r = sections::reject_stray_meta(parsed->preamble); !r) return std::move(r).error();
  std::vector<Import> imports;
  for (const datafile::Import& i : datafile::imports::parse_imports(parsed->preamble)) {
    imports.push_back(Import{i.path, i.alias});
  }
  // Moves only the sections out of parsed; the imports were already copied from the preamble
  // above.
  auto doc = document_from_parsed(std::move(parsed->sections), parsed->meta);
  if (!doc) return doc;
  doc->imports = std::move(imports);
  doc->foreign_sections = foreign_sections(text);
  return doc;
}

// Makes relative paths in an imported text valid from the importing side. With import path
// `lib/parts.mesh`, texture path `w.png` becomes `lib/w.png`; if base is `lib`, that prefix is
// removed again and `w.png` is left. Only texture lines and `@geometry` lines are changed.
std::string rebase_import_paths(std::string_view text, std::string_view import_path,
                                const std::optional<std::string>& base) {
  namespace fs = std::filesystem;
  const fs::path parent = fs::path(std::string(import_path)).parent_path();
  // An import path without a directory shifts nothing, so the text is returned as it is.
  if (parent.empty()) return std::string(text);
  std::string out;
  bool textures = false;
  for (std::string_view line : datafile::split_lines(text)) {
    const auto done = [&](std::string_view l) {
      out += l;
      out += '\n';
    };
    if (line.starts_with('#')) {
      // The flag lasts until the next `# name` header; a `##` line leaves it alone.
      if (const auto name = header_name(line)) textures = *name == "Textures";
      done(line);
      continue;
    }
    const auto split = parser::names::split_first(parser::trim(line));
    if (!split) {
      done(line);
      continue;
    }
    const auto [token, rest] = *split;
    const bool geometry = token == "@geometry";
    if (!textures && !geometry) {
      done(line);
      continue;
    }
    const std::string_view path = parser::names::unquote(rest);
    // Empty paths, paths with a scheme and absolute paths do not depend on the importing
    // directory.
    if (path.empty() || datafile::imports::has_scheme(path) || fs::path(std::string(path)).is_absolute()) {
      done(line);
      continue;
    }
    fs::path joined = parent / fs::path(std::string(path));
    if (base) {
      const fs::path b(*base);
      // Compares whole path components, so base `lib` does not match `library/w.png`.
      auto j = joined.begin();
      bool prefix = true;
      for (auto k = b.begin(); k != b.end(); ++k) {
        if (k->empty()) continue;  // a trailing separator
        if (j == joined.end() || *j != *k) {
          prefix = false;
          break;
        }
        ++j;
      }
      if (prefix && !b.empty()) {
        fs::path stripped;
        for (; j != joined.end(); ++j) stripped /= *j;
        joined = stripped;
      }
    }
    const std::string rebased = joined.string();
    std::string rewritten;
    // The name is written through Quoted again, since split_first and unquote work on the bare
    // text and a name or path may contain blanks.
    parser::names::append(rewritten, parser::names::Quoted{geometry ? std::string_view("@geometry") : token});
    rewritten += ' ';
    parser::names::append(rewritten, parser::names::Quoted{rebased});
    done(rewritten);
  }
  return out;
}

// A repeated name is an error even if both paths are equal. The seen list holds views into lines,
// so lines must outlive the loop unchanged.
parser::Result<void> reject_duplicate_texture_names(const datafile::Lines& lines) {
  std::vector<std::pair<std::string_view, std::string_view>> seen;
  for (const std::string& raw : lines) {
    const auto split = parser::names::split_first(parser::trim(raw));
    if (!split) continue;
    const auto [name, rest] = *split;
    const std::string_view path = parser::names::unquote(rest);
    for (const auto& [n, p] : seen) {
      if (n == name) {
        return parser::error_at(0, fmt::format("texture `{}` is declared twice across an import, as `{}` and `{}`; a "
                                               "texture name is shared by naming one declaration, not by redeclaring it",
                                               name, p, path));
      }
    }
    seen.emplace_back(name, path);
  }
  return {};
}

// Earlier lines win: of `wood a.png` and a later `wood b.png`, the first stays. Lines that
// split_first cannot split are kept.
void keep_first_per_name(std::vector<std::string>& lines) {
  std::vector<std::string> kept_names;
  std::erase_if(lines, [&](const std::string& raw) {
    const auto split = parser::names::split_first(parser::trim(raw));
    if (!split) return false;
    // Needs its own copy, because erase_if moves kept strings forward while it runs and a view
    // into one could go stale.
    const std::string name(split->first);
    for (const std::string& k : kept_names) {
      if (k == name) return true;
    }
    kept_names.push_back(name);
    return false;
  });
}

}  // namespace sections

parser::Result<Document> Document::parse(std::string_view text) { return sections::parse_document(text); }

}  // namespace mesh
