/*
 * Reads the text of Unity materials and model ".meta" files and turns the results into the
 * document's own types. A material goes through parse, which walks its lines once with a current
 * section as the only state; inherit then lays one parent under it, and lookups return the first
 * entry with a given name. For a model, from_meta yields the scale settings that
 * unity_local_transform applies, while model_target resolves a file id to a class and an object
 * name. The hash functions go the other way, from type and object names to an id. No function here
 * opens a file or keeps state between calls.
 */
#include "meshscene/unity_material.h"

#include <algorithm>
#include <bit>
#include <cmath>

#include <xxhash.h>

#include "dataformat/text.h"
#include "meshdoc/numbers.h"
#include "meshscene/unity_yaml.h"

namespace mesh {
namespace {

using datafile::text::trim;
using datafile::text::trim_start;

using unity::split_lines;

std::optional<std::string_view> rest_after(std::string_view t, std::string_view prefix) {
  if (!t.starts_with(prefix)) return std::nullopt;
  return t.substr(prefix.size());
}

template <class T>
bool has_entry(const std::vector<std::pair<std::string, T>>& list, const std::string& name) {
  return std::any_of(list.begin(), list.end(), [&](const auto& e) { return e.first == name; });
}

// Entries already in `list` win by name, and order is kept. The check sees entries added during
// the loop, so a name repeated in `from` is taken once, with its first value.
template <class T>
void append_missing(std::vector<std::pair<std::string, T>>& list, const std::vector<std::pair<std::string, T>>& from) {
  for (const auto& e : from) {
    if (!has_entry(list, e.first)) list.push_back(e);
  }
}

// The first match wins when a name is repeated. The pointer refers into `list`, so it is valid
// only until the list is changed or destroyed.
template <class T>
const T* first_named(const std::vector<std::pair<std::string, T>>& list, std::string_view name) {
  for (const auto& e : list) {
    if (e.first == name) return &e.second;
  }
  return nullptr;
}

enum class Section { None, Keywords, Textures, Floats, Colors };

// Fills the slot added last, so parse must append the slot before its detail lines arrive; with no
// slot yet the line is dropped. A component that is absent or unreadable keeps its current value:
// "m_Scale: {x: 2}" on a new slot gives (2, 1).
void read_slot_line(std::string_view t, UnityMaterial& m) {
  if (m.textures.empty()) return;
  TextureSlot& slot = m.textures.back().second;
  if (const auto rest = rest_after(t, "m_Texture:")) {
    slot.texture = unity::material::guid_of(*rest);
  } else if (const auto rest = rest_after(t, "m_Scale:")) {
    slot.scale = {unity::material::field(*rest, 'x').value_or(slot.scale[0]),
                  unity::material::field(*rest, 'y').value_or(slot.scale[1])};
  } else if (const auto rest = rest_after(t, "m_Offset:")) {
    slot.offset = {unity::material::field(*rest, 'x').value_or(slot.offset[0]),
                   unity::material::field(*rest, 'y').value_or(slot.offset[1])};
  }
}

// An optional '+', then decimal digits, at most 4294967295.
std::optional<uint32_t> parse_u32(std::string_view text) {
  // The minus sign is refused first because a negative number would pass the upper bound below and
  // wrap in the cast.
  if (text.starts_with('-')) return std::nullopt;
  const auto v = unity::parse_file_id(text);
  if (!v || *v > 0xFFFFFFFFll) return std::nullopt;
  return static_cast<uint32_t>(*v);
}

// "<a>: <b>" split at the first ": ", with something before it.
std::optional<std::pair<std::string_view, std::string_view>> entry(std::string_view t) {
  const std::size_t at = t.find(": ");
  if (at == std::string_view::npos || at == 0) return std::nullopt;
  return std::pair{t.substr(0, at), t.substr(at + 2)};
}

}  // namespace

datafile::Result<UnityMaterial, MaterialError> UnityMaterial::parse(std::string_view raw) {
  std::string text;
  text.reserve(raw.size());
  for (std::size_t i = 0; i < raw.size(); ++i) {
    // Drops the '\r' of each CRLF pair, since the searches below match exact '\n' sequences; a
    // lone '\r' stays.
    if (raw[i] == '\r' && i + 1 < raw.size() && raw[i + 1] == '\n') continue;
    text += raw[i];
  }
  std::string_view body;
  bool found = false;
  std::string_view rest = text;
  // Goes through the YAML documents until one holds a "Material:" line; the first such document is
  // used. The line needs a newline before it, so it can't be the very first line of the text.
  while (!found) {
    const std::size_t split = rest.find("\n--- ");
    const std::string_view piece = rest.substr(0, split);
    if (const std::size_t at = piece.find("\nMaterial:\n"); at != std::string_view::npos) {
      body = piece.substr(at + 11);
      found = true;
    }
    if (split == std::string_view::npos) break;
    // Steps past the newline only, so the next piece starts at its own "--- " line and a later
    // search can't find the same separator again.
    rest.remove_prefix(split + 1);
  }
  if (!found) return MaterialError{};

  UnityMaterial m;
  Section section = Section::None;
  // The lines are views into the local `text`, so whatever is kept in `m` has to be an owning
  // copy.
  for (std::string_view line : split_lines(body)) {
    const std::string_view t = trim(line);
    const std::size_t indent = line.size() - trim_start(line).size();
    // An indent of two marks the direct fields of the material. Any such field closes the open
    // section, but "- " items at this indent leave it open, because the items of m_ValidKeywords
    // sit level with their heading.
    if (indent == 2) {
      if (t.size() < 2) {
        section = Section::None;
      } else if (t.starts_with("- ")) {
        if (section == Section::Keywords) m.keywords.emplace_back(trim(t.substr(2)));
      } else {
        section = Section::None;
        if (const auto r = rest_after(t, "m_Name:")) {
          m.name = unity::scalar(trim(*r));
        } else if (const auto r = rest_after(t, "m_Shader:")) {
          m.shader = unity::material::guid_of(*r);
        } else if (const auto r = rest_after(t, "m_Parent:")) {
          m.parent = unity::material::guid_of(*r);
        } else if (const auto r = rest_after(t, "m_ShaderKeywords:")) {
          for (std::string_view w : datafile::text::split_white_space(*r)) m.keywords.emplace_back(w);
        } else if (t.starts_with("m_ValidKeywords:")) {
          section = Section::Keywords;
        }
      }
      continue;
    }
    // These headings are matched at any indent other than two, and the section they open lasts
    // until another heading or a direct field replaces it.
    if (t == "m_TexEnvs:") {
      section = Section::Textures;
    } else if (t == "m_Floats:" || t == "m_Ints:") {
      section = Section::Floats;
    } else if (t == "m_Colors:") {
      section = Section::Colors;
    } else if (t.starts_with("- ")) {
      const std::string_view item = t.substr(2);
      const std::size_t colon = item.find(':');
      const bool keyed = colon != std::string_view::npos;
      const std::string key(keyed ? item.substr(0, colon) : std::string_view());
      const std::string_view value = keyed ? item.substr(colon + 1) : std::string_view();
      switch (section) {
        case Section::Textures:
          // An item with nothing after the colon, such as "- _MainTex:", starts a new slot with
          // default scale and offset; the lines after it fill that slot.
          if (keyed && trim(value).empty()) {
            m.textures.emplace_back(key, TextureSlot{});
          } else {
            read_slot_line(t, m);
          }
          break;
        case Section::Floats:
          if (keyed) {
            if (const auto v = parser::read_f32(trim(value))) m.floats.emplace_back(key, *v);
          }
          break;
        case Section::Colors:
          if (keyed) {
            const auto r = unity::material::field(value, 'r'), g = unity::material::field(value, 'g');
            const auto b = unity::material::field(value, 'b'), a = unity::material::field(value, 'a');
            // A color is stored only when all four channels can be read, so a partial one counts
            // as absent and inherit can take the parent's.
            if (r && g && b && a) m.colors.emplace_back(key, std::array<float, 4>{*r, *g, *b, *a});
          }
          break;
        default: break;
      }
    } else if (section == Section::Textures) {
      read_slot_line(t, m);
    }
  }
  return m;
}

// Applies one level of parent. Keywords are taken as a whole list and only if the material has
// none, while textures, floats and colors merge by name. A slot that exists without a texture
// still hides the parent's slot of that name.
UnityMaterial UnityMaterial::inherit(UnityMaterial material, const UnityMaterial& parent) {
  if (!material.shader) material.shader = parent.shader;
  if (material.keywords.empty()) material.keywords = parent.keywords;
  append_missing(material.textures, parent.textures);
  append_missing(material.floats, parent.floats);
  append_missing(material.colors, parent.colors);
  // Moves the link one level up, so a caller can repeat the call with the next parent until none
  // is left. The nearest ancestor wins.
  material.parent = parent.parent;
  return material;
}

bool UnityMaterial::has_keyword(std::string_view keyword) const {
  return std::find(keywords.begin(), keywords.end(), keyword) != keywords.end();
}
std::optional<std::array<float, 4>> UnityMaterial::color(std::string_view name) const {
  const auto* c = first_named(colors, name);
  return c ? std::optional(*c) : std::nullopt;
}
std::optional<float> UnityMaterial::float_value(std::string_view name) const {
  const auto* f = first_named(floats, name);
  return f ? std::optional(*f) : std::nullopt;
}
const TextureSlot* UnityMaterial::texture(std::string_view name) const { return first_named(textures, name); }

ModelImport ModelImport::from_meta(std::string_view meta, float file_scale) {
  // Takes the first line starting with the key, at any indent, whose number can be read; lines
  // with an unreadable value are passed over.
  auto value = [&](std::string_view key) -> std::optional<float> {
    for (std::string_view line : split_lines(meta)) {
      const std::string_view t = trim(line);
      if (!t.starts_with(key)) continue;
      if (const auto v = parser::read_f32(trim(t.substr(key.size())))) return v;
    }
    return std::nullopt;
  };
  ModelImport out;
  out.global_scale = value("globalScale:").value_or(1.0f);
  const auto use = value("useFileScale:");
  // A missing setting counts as on; only a readable zero turns it off.
  out.use_file_scale = !use || *use != 0;
  out.file_scale = file_scale;
  return out;
}

UnityClass UnityClass::of(uint32_t id) {
  switch (id) {
    // Each id listed here equals the value of its enumerator, which makes the cast valid. A new
    // kind must be added both here and in the enum.
    case 1: case 4: case 21: case 23: case 33: case 43: case 74: case 95: case 137:
      return UnityClass{static_cast<UnityClassKind>(id), id};
    default:
      return UnityClass{UnityClassKind::Other, id};
  }
}

namespace unity::material {

// Splits at commas and braces, then looks for a piece made of the key, a colon and a number. For
// 'y' in "{x: 2, y: 3}" the pieces are "", "x: 2" and "y: 3", giving 3. The first piece with the
// key decides, even if its number can't be read.
std::optional<float> field(std::string_view text, char key) {
  std::size_t start = 0;
  while (start <= text.size()) {
    std::size_t end = text.find_first_of(",{}", start);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view piece = trim(text.substr(start, end - start));
    // When no delimiter is left this puts `start` one past the size, which ends the loop.
    start = end + 1;
    if (piece.empty() || piece[0] != key) continue;
    const std::string_view after = trim(piece.substr(1));
    if (!after.starts_with(':')) continue;
    return parser::read_f32(trim(after.substr(1)));
  }
  return std::nullopt;
}

// "{fileID: 2800000, guid: abc, type: 3}" gives "abc"; a reference without a guid, such as
// "{fileID: 0}", gives nothing.
std::optional<std::string> guid_of(std::string_view text) {
  constexpr std::string_view key = "guid:";
  const std::size_t at = text.find(key);
  if (at == std::string_view::npos) return std::nullopt;
  std::string_view rest = text.substr(at + key.size());
  rest = rest.substr(0, rest.find(key));
  rest = trim(rest.substr(0, rest.find_first_of("},")));
  if (rest.empty()) return std::nullopt;
  return std::string(rest);
}

}  // namespace unity::material

namespace unity::placement {

// unity_local_transform negates x, which mirrors space and would turn faces inside out if the
// corner order stayed the same.
std::vector<uint32_t> unity_face(std::vector<uint32_t> corners) {
  std::reverse(corners.begin(), corners.end());
  return corners;
}

mesh::Transform unity_local_transform(const UnityLocalTransform& u, bool keep_axes, const ModelImport& import) {
  // The factor applies to positions only; the object's own scale passes through unchanged. With a
  // global scale of 1 and a file scale of 0.01, x = 100 becomes -1.
  const float k = import.use_file_scale ? import.global_scale * import.file_scale : import.global_scale;
  const auto [q0, q1, q2, q3] = u.rotation;
  const auto [x, y, z] = u.position;
  mesh::Transform t;
  t.scale = u.scale;
  if (keep_axes) {
    t.translation = {-x * k, y * k, z * k};
    t.rotation = Rotor{q3, q2, -q1, q0};
    return t;
  }
  // Besides the mirrored x, y and z trade places with a sign change: (100, 200, 300) at k = 0.01
  // becomes (-1, 3, -2), against (-1, 2, 3) when the axes are kept.
  t.translation = {-x * k, z * k, -y * k};
  // The float nearest to the square root of one half, the weight of a quarter turn. For finite
  // input the sums reduce to a = s(q3 - q0), b = s(q1 - q2), c = s(q1 + q2) and d = s(q0 + q3), so
  // a unit quaternion keeps its length. Changing the nesting or dropping the zero terms can alter
  // the last bit or the sign of a zero.
  const float s = std::bit_cast<float>(0x3f3504f3u);
  const float a = std::fma(q3, s, std::fma(q0, -s, std::fma(q1, 0.0f, q2 * 0.0f)));
  const float b = std::fma(q2, -s, std::fma(q1, s, std::fma(q0, 0.0f, q3 * 0.0f)));
  const float c = std::fma(q1, s, std::fma(q2, s, std::fma(q3, -0.0f, q0 * 0.0f)));
  const float d = std::fma(q0, s, std::fma(q3, s, std::fma(q2, 0.0f, q1 * -0.0f)));
  t.rotation = Rotor{a, -b, -c, d};
  return t;
}

}  // namespace unity::placement

namespace unity::target {

ModelTarget target(UnityClass unity_class, std::string_view text) {
  std::string name = unity::scalar(text);
  // The root node is reported without a name, so callers must treat an empty `name` as the root
  // and not as a failure.
  if (name == "//RootNode") return ModelTarget{unity_class, std::nullopt};
  return ModelTarget{unity_class, std::move(name)};
}

// Looks for the id in both table layouts, "id: name" lines under fileIDToRecycleName and "-
// first:" entries, and returns the first match in line order. The fixed ids at the end are tried
// only when neither layout lists the id.
std::optional<ModelTarget> model_target(std::string_view meta, int64_t file_id) {
  const std::vector<std::string_view> lines = split_lines(meta);
  bool recycle = false;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const std::string_view t = trim(lines[i]);
    if (t.starts_with("fileIDToRecycleName:")) {
      recycle = true;
      continue;
    }
    if (recycle) {
      const auto e = entry(t);
      const auto id = e ? unity::parse_file_id(e->first) : std::nullopt;
      if (id) {
        if (*id != file_id) continue;
        constexpr int64_t limit = 100000ll << 32;
        // In this layout the class is the id divided by 100000, so 4300002 is class 43, a Mesh.
        // The bounds keep the quotient between 0 and 4294967295, so the cast loses nothing; ids
        // outside them become class 0, Other.
        const uint32_t class_id = *id >= -99999 && *id < limit ? static_cast<uint32_t>(*id / 100000) : 0;
        return target(UnityClass::of(class_id), e->second);
      }
      // The first line that isn't an id entry ends the table, and the same line is still tested as
      // a "- first:" entry below.
      recycle = false;
    }
    // An entry takes three lines: "- first:", then "<class>: <id>", then "second: <name>". The
    // bound makes sure both following lines exist.
    if (t == "- first:" && i + 2 < lines.size()) {
      const auto e = entry(trim(lines[i + 1]));
      if (!e) continue;
      const auto class_id = parse_u32(e->first);
      const auto id = unity::parse_file_id(e->second);
      const std::string_view second = trim(lines[i + 2]);
      if (class_id && id && *id == file_id && second.starts_with("second: ")) {
        return target(UnityClass::of(*class_id), second.substr(8));
      }
    }
  }
  switch (file_id) {
    case 919132149155446097ll: return ModelTarget{UnityClass::of(1), std::nullopt};
    case -8679921383154817045ll: return ModelTarget{UnityClass::of(4), std::nullopt};
    case -7511558181221131132ll: return ModelTarget{UnityClass::of(23), std::nullopt};
    case -5754084199372789682ll: return ModelTarget{UnityClass::of(33), std::nullopt};
    default: return std::nullopt;
  }
}

}  // namespace unity::target

namespace unity::file_id {

// Type "Mesh", object "Cube" and index 0 hash the text "Type:Mesh->Cube0". The 64 bits are
// reinterpreted as signed to match the ids model_target compares, so about half of the results are
// negative.
int64_t model_file_id_at(std::string_view type_name, std::string_view object_name, uint32_t index) {
  std::string text = "Type:";
  text += type_name;
  text += "->";
  text += object_name;
  text += std::to_string(index);
  return std::bit_cast<int64_t>(static_cast<uint64_t>(XXH64(text.data(), text.size(), 0)));
}

int64_t model_file_id(std::string_view type_name, std::string_view object_name) {
  return model_file_id_at(type_name, object_name, 0);
}

}  // namespace unity::file_id
}  // namespace mesh
