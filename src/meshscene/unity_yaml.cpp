/*
 * Turns the text of a scene or prefab into the flat records of Parsed. parse() splits the text
 * into lines, cuts them into documents at the "--- " headers, and only then hands each non-empty
 * document to the reader for its kind. Lines, documents and the helpers' results are views into
 * the caller's text, and what ends up in Parsed is copied into strings or numbers, so the result
 * does not depend on that text. Only a bad header is an error: elsewhere a missing or unreadable
 * value takes a default or leaves its record out.
 */
#include "meshscene/unity_yaml.h"

#include <cmath>

#include "common/utf8.h"
#include "dataformat/text.h"
#include "meshdoc/numbers.h"

namespace mesh::unity {
namespace {

using datafile::text::trim;
using datafile::text::trim_start;

// Takes the id after the first '&' and stops at white space or a second '&', so "!u!4 &12
// stripped" gives 12. Without an '&', or with anything but a signed integer there, the result is
// empty and parse() fails.
std::optional<FileId> header_id(std::string_view header) {
  const std::size_t amp = header.find('&');
  if (amp == std::string_view::npos) return std::nullopt;
  std::string_view piece = header.substr(amp + 1);
  if (const std::size_t next = piece.find('&'); next != std::string_view::npos) piece = piece.substr(0, next);
  piece = trim_start(piece);
  std::size_t end = 0;
  while (end < piece.size() && datafile::text::white_space_at(piece, end) == 0) ++end;
  return parse_file_id(piece.substr(0, end));
}

float number_or(std::string_view text, float fallback) {
  const auto v = parser::read_f32(text);
  return v ? *v : fallback;
}

std::optional<int> hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return std::nullopt;
}

// Up to eight hexadecimal digits after one optional '+'.
std::optional<uint32_t> hex_value(std::string_view digits) {
  if (digits.starts_with('+')) digits.remove_prefix(1);
  if (digits.empty()) return std::nullopt;
  uint32_t v = 0;
  for (char c : digits) {
    const auto d = hex_digit(c);
    if (!d) return std::nullopt;
    // double_quoted() passes at most eight characters, and eight digits of four bits fill the 32
    // bits exactly, so no overflow check is needed. "41" gives 4 * 16 + 1 = 65.
    v = v * 16 + static_cast<uint32_t>(*d);
  }
  return v;
}

// Surrogates and values above 0x10FFFF have no valid UTF-8 form, so they must be kept away from
// the encoder.
bool is_scalar_value(uint32_t v) { return v <= 0x10FFFF && (v < 0xD800 || v > 0xDFFF); }

// Expects the text between the quotes. It cannot fail: an escape that makes no sense stays in the
// output as it was written.
std::string double_quoted(std::string_view body) {
  std::string out;
  out.reserve(body.size());
  std::size_t i = 0;
  while (i < body.size()) {
    const char c = body[i];
    if (c != '\\') {
      out += c;
      ++i;
      continue;
    }
    if (i + 1 >= body.size()) {
      out += '\\';
      break;
    }
    const char e = body[i + 1];
    i += 2;
    switch (e) {
      case 'n': out += '\n'; break;
      case 'r': out += '\r'; break;
      case 't': out += '\t'; break;
      case '0': out += '\0'; break;
      case 'x':
      case 'u':
      case 'U': {
        const std::size_t want = e == 'x' ? 2 : e == 'u' ? 4 : 8;
        const std::string_view taken = body.substr(i, want);
        i += taken.size();
        const auto v = hex_value(taken);
        if (v && is_scalar_value(*v)) {
          common::utf8::append(static_cast<char32_t>(*v), out);
        } else {
          out += '\\';
          out += e;
          out += taken;
        }
        break;
      }
      // Covers the escaped quote and the escaped backslash: the backslash goes, the character
      // stays.
      default: out += e; break;
    }
  }
  return out;
}

// A doubled quote stands for one, so "it''s" becomes "it's". The first quote is appended and the
// second skipped, which makes three in a row come out as two.
std::string single_quoted(std::string_view body) {
  std::string out;
  out.reserve(body.size());
  for (std::size_t i = 0; i < body.size(); ++i) {
    out += body[i];
    if (body[i] == '\'' && i + 1 < body.size() && body[i + 1] == '\'') ++i;
  }
  return out;
}

// The rest of a line after its leading white space, when it begins with `prefix`.
std::optional<std::string_view> after(std::string_view line, std::string_view prefix) {
  line = trim_start(line);
  if (!line.starts_with(prefix)) return std::nullopt;
  return line.substr(prefix.size());
}

// Empty both when the line is missing and when it holds no readable fileID, whereas "{fileID: 0}"
// gives 0. Callers that use value_or(0) treat these cases alike.
std::optional<FileId> reference_field(std::span<const std::string_view> lines, std::string_view key) {
  const auto f = field(lines, key);
  return f ? reference(*f) : std::nullopt;
}

void read_game_object(const RawDocument& doc, Parsed& out) {
  GameObject go;
  if (const auto name = field(doc.lines, "m_Name")) go.name = scalar(*name);
  if (const auto tag = field(doc.lines, "m_TagString")) {
    std::string t = scalar(*tag);
    // Unity's default tag is stored as no tag. The comparison comes after unquoting, so a quoted
    // form matches too.
    if (t != "Untagged") go.tag = std::move(t);
  }
  out.game_objects.insert_or_assign(doc.file_id, std::move(go));
  out.order.push_back(doc.file_id);
}

// Files the record under the transform's own id and also notes which game object it belongs to.
// Missing fields give an identity transform, and a missing father gives 0, which marks a root.
void read_transform(const RawDocument& doc, Parsed& out) {
  const FileId game_object = reference_field(doc.lines, "m_GameObject").value_or(0);
  TransformRecord r;
  r.father = reference_field(doc.lines, "m_Father").value_or(0);
  r.prefab_instance = reference_field(doc.lines, "m_PrefabInstance").value_or(0);
  std::array<float, 3> position{0, 0, 0}, scale{1, 1, 1};
  std::array<float, 4> rotation{0, 0, 0, 1};
  if (const auto f = field(doc.lines, "m_LocalPosition")) position = vector3(*f, {0, 0, 0});
  if (const auto f = field(doc.lines, "m_LocalScale")) scale = vector3(*f, {1, 1, 1});
  if (const auto f = field(doc.lines, "m_LocalRotation")) {
    const auto xyz = vector3(*f, {0, 0, 0});
    // vector3() reads only x, y and z, so w is fetched here. Its default of 1 turns an empty
    // mapping into the identity rotation.
    const auto w = flow_value(*f, "w");
    rotation = {xyz[0], xyz[1], xyz[2], w ? number_or(*w, 1) : 1.0f};
  }
  r.transform = convert_transform(position, rotation, scale);
  out.transforms.insert_or_assign(doc.file_id, r);
  out.object_transforms.insert_or_assign(game_object, doc.file_id);
}

// Keyed by the game object, not by the component's own id. A mesh without a guid is not recorded,
// while a missing or bad fileID still is, as 0.
void read_mesh_filter(const RawDocument& doc, FileId game_object, Parsed& out) {
  const auto mesh = field(doc.lines, "m_Mesh");
  if (!mesh) return;
  const auto guid = flow_value(*mesh, "guid");
  if (!guid) return;
  const auto id = flow_value(*mesh, "fileID");
  const FileId file_id = id ? parse_file_id(*id).value_or(0) : 0;
  out.meshes.insert_or_assign(game_object, MeshReference{std::string(*guid), file_id});
}

void read_mesh_renderer(const RawDocument& doc, FileId game_object, Parsed& out) {
  const auto item = first_list_item(doc.lines);
  if (!item) return;
  const auto guid = flow_value(*item, "guid");
  if (!guid) return;
  out.materials.insert_or_assign(game_object, std::string(*guid));
}

// The views point into the scene text and live only while one prefab instance is being read.
struct Modification {
  FileId target = 0;
  std::string_view path;
  std::string_view value;
};

// The outer loop runs over the keys, so m_RootOrder anywhere beats an earlier m_LocalPosition.x:
// with position on target 5 followed by root order on target 7, the answer is 7.
std::optional<FileId> root_target(const std::vector<Modification>& mods) {
  for (std::string_view key : {"m_RootOrder", "m_LocalPosition.x"}) {
    for (const Modification& m : mods) {
      if (m.path == key) return m.target;
    }
  }
  return std::nullopt;
}

// Without a source guid nothing is recorded, not even in the order list. Otherwise the
// modification list is read first, and only the entries for the root target shape the transform.
void read_prefab_instance(const RawDocument& doc, Parsed& out) {
  const auto source = field(doc.lines, "m_SourcePrefab");
  if (!source) return;
  const auto guid = flow_value(*source, "guid");
  if (!guid) return;
  PrefabInstanceRecord r;
  r.source = std::string(*guid);
  for (std::string_view line : doc.lines) {
    // This line is nested deeper than the two spaces field() demands, so it is matched after any
    // indentation.
    if (after(line, "m_TransformParent:")) {
      r.parent = file_id_in(line).value_or(0);
      break;
    }
  }
  std::vector<Modification> mods;
  FileId target = 0;
  std::string_view pending;  // the property path waiting for its value
  bool has_pending = false;
  // Each entry is spread over lines: target, then propertyPath, then value. The target holds until
  // the next one appears, and a path is used up by the first value after it, so a value with no
  // path waiting is ignored.
  for (std::string_view line : doc.lines) {
    const std::string_view t = trim_start(line);
    if (t.starts_with("- target:") || t.starts_with("target:")) {
      target = file_id_in(t).value_or(0);
    } else if (t.starts_with("propertyPath:")) {
      pending = trim(t.substr(13));
      has_pending = true;
    } else if (t.starts_with("value:")) {
      if (!has_pending) continue;
      const std::string_view rest = t.substr(6);
      if (pending == "m_Name") {
        r.name = scalar(rest);
      } else {
        const std::string_view value = trim(rest);
        bool replaced = false;
        // A repeated target and path overwrites the value in place: the last value wins, but the
        // entry keeps its first position, which is what root_target() searches by.
        for (Modification& m : mods) {
          if (m.target == target && m.path == pending) {
            m.value = value;
            replaced = true;
            break;
          }
        }
        if (!replaced) mods.push_back({target, pending, value});
      }
      has_pending = false;
    }
  }
  if (const auto root = root_target(mods)) {
    // Properties that are not overridden keep these identity values, because the source prefab is
    // not consulted here. An unreadable number also leaves its component alone.
    std::array<float, 3> position{0, 0, 0}, scale{1, 1, 1};
    std::array<float, 4> rotation{0, 0, 0, 1};
    struct Slot {
      std::string_view path;
      float* value;
    };
    const Slot slots[] = {
        {"m_LocalPosition.x", &position[0]}, {"m_LocalPosition.y", &position[1]}, {"m_LocalPosition.z", &position[2]},
        {"m_LocalRotation.x", &rotation[0]}, {"m_LocalRotation.y", &rotation[1]}, {"m_LocalRotation.z", &rotation[2]},
        {"m_LocalRotation.w", &rotation[3]}, {"m_LocalScale.x", &scale[0]},       {"m_LocalScale.y", &scale[1]},
        {"m_LocalScale.z", &scale[2]},
    };
    for (const Modification& m : mods) {
      if (m.target != *root) continue;
      for (const Slot& s : slots) {
        if (m.path == s.path) *s.value = number_or(m.value, *s.value);
      }
    }
    r.transform = convert_transform(position, rotation, scale);
  }
  out.prefab_instances.insert_or_assign(doc.file_id, std::move(r));
  out.order.push_back(doc.file_id);
}

void read_document(const RawDocument& doc, Parsed& out) {
  // The first line names the kind, as in "GameObject:". Taking front() requires a non-empty
  // document, which parse() ensures.
  std::string_view kind = trim(doc.lines.front());
  while (kind.ends_with(':')) kind.remove_suffix(1);
  if (kind == "GameObject") {
    read_game_object(doc, out);
  } else if (kind == "Transform" || kind == "RectTransform") {
    read_transform(doc, out);
  } else if (kind == "MeshFilter" || kind == "MeshRenderer" || kind == "SkinnedMeshRenderer") {
    const auto game_object = reference_field(doc.lines, "m_GameObject");
    if (!game_object) return;
    // The two tests overlap on purpose: a MeshFilter gives only a mesh, a MeshRenderer only a
    // material, and a SkinnedMeshRenderer both.
    if (kind != "MeshRenderer") read_mesh_filter(doc, *game_object, out);
    if (kind != "MeshFilter") read_mesh_renderer(doc, *game_object, out);
  } else if (kind == "PrefabInstance") {
    read_prefab_instance(doc, out);
  }
}

}  // namespace

UnityResult<Parsed> parse(std::string_view text) {
  const std::vector<std::string_view> lines = split_lines(text);
  std::vector<RawDocument> docs;
  std::optional<std::size_t> open;  // first line of the current document
  auto close = [&](std::size_t end) {
    if (open) docs.back().lines = std::span<const std::string_view>(lines).subspan(*open, end - *open);
  };
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const std::string_view line = lines[i];
    if (!line.starts_with("--- ")) continue;
    const std::string_view header = line.substr(4);
    const auto id = header_id(header);
    if (!id) return UnityError::malformed_header(std::string(header));
    // Must come before the push_back, since it writes to docs.back().
    close(i);
    docs.push_back(RawDocument{{}, *id});
    open = i + 1;
  }
  close(lines.size());
  Parsed out;
  for (const RawDocument& doc : docs) {
    if (!doc.lines.empty()) read_document(doc, out);
  }
  return out;
}

std::vector<std::string_view> split_lines(std::string_view text) {
  std::vector<std::string_view> out;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    const std::size_t next = end == std::string_view::npos ? text.size() : end + 1;
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(start, end - start);
    // `next` differs from `end` only when a line feed was found, so "a\r\nb\r" gives "a" and
    // "b\r".
    if (next != end && line.ends_with('\r')) line.remove_suffix(1);
    out.push_back(line);
    start = next;
  }
  return out;
}

std::string scalar(std::string_view text) {
  text = trim(text);
  // The size test keeps a lone quote character from counting as both the opening and the closing
  // one.
  if (text.size() >= 2 && text.front() == '"' && text.back() == '"') return double_quoted(text.substr(1, text.size() - 2));
  if (text.size() >= 2 && text.front() == '\'' && text.back() == '\'') return single_quoted(text.substr(1, text.size() - 2));
  return std::string(text);
}

std::optional<std::string_view> field(std::span<const std::string_view> lines, std::string_view key) {
  for (std::string_view line : lines) {
    // The length test keeps the index of the colon in bounds: for "m_Name" the line needs 9 bytes,
    // with the colon at index 8. A more deeply indented line fails in the key comparison, as it
    // has a space where the key should start.
    if (line.size() < key.size() + 3 || line[0] != ' ' || line[1] != ' ' || line[key.size() + 2] != ':') continue;
    if (line.compare(2, key.size(), key) != 0) continue;
    return trim(line.substr(key.size() + 3));
  }
  return std::nullopt;
}

// Splits at every comma, with no regard for quotes or nested braces. The first piece with the
// right key decides, even if its value is empty, and pieces without a colon are passed over.
std::optional<std::string_view> flow_value(std::string_view text, std::string_view key) {
  text = trim(text);
  if (text.size() < 2 || text.front() != '{' || text.back() != '}') return std::nullopt;
  std::string_view body = text.substr(1, text.size() - 2);
  while (true) {
    const std::size_t comma = body.find(',');
    const std::string_view piece = body.substr(0, comma);
    if (const std::size_t colon = piece.find(':'); colon != std::string_view::npos) {
      if (trim(piece.substr(0, colon)) == key) return trim(piece.substr(colon + 1));
    }
    if (comma == std::string_view::npos) return std::nullopt;
    body.remove_prefix(comma + 1);
  }
}

std::optional<int64_t> parse_file_id(std::string_view text) {
  bool negative = false;
  if (!text.empty() && (text[0] == '+' || text[0] == '-')) {
    negative = text[0] == '-';
    text.remove_prefix(1);
  }
  if (text.empty()) return std::nullopt;
  // Accumulated negatively so that the minimum fits.
  int64_t v = 0;
  constexpr int64_t min = INT64_MIN;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    const int d = c - '0';
    // Tests whether v * 10 - d would fall below the minimum before computing it. After
    // 922337203685477580, a digit 8 reaches the minimum exactly and is accepted, while 9 is
    // refused.
    if (v < (min + d) / 10) return std::nullopt;
    v = v * 10 - d;
  }
  if (negative) return v;
  // The minimum has no positive counterpart, so 9223372036854775808 without a minus sign is out of
  // range.
  if (v == min) return std::nullopt;
  return -v;
}

std::optional<FileId> reference(std::string_view text) {
  const auto v = flow_value(text, "fileID");
  return v ? parse_file_id(*v) : std::nullopt;
}

// Each component falls back alone: "{x: 1, y: bad}" with zero defaults gives (1, 0, 0).
std::array<float, 3> vector3(std::string_view text, std::array<float, 3> defaults) {
  const std::string_view keys[] = {"x", "y", "z"};
  for (int i = 0; i < 3; ++i) {
    if (const auto v = flow_value(text, keys[i])) defaults[i] = number_or(*v, defaults[i]);
  }
  return defaults;
}

std::optional<std::string_view> first_list_item(std::span<const std::string_view> lines) {
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const std::string_view line = lines[i];
    if (!line.starts_with("  m_Materials:")) continue;
    // An inline list such as "[]" leaves text after the colon and counts as having no item, as
    // does a key on the last line.
    if (!trim(line.substr(14)).empty() || i + 1 == lines.size()) return std::nullopt;
    if (!lines[i + 1].starts_with("  - ")) return std::nullopt;
    return lines[i + 1].substr(4);
  }
  return std::nullopt;
}

// Unlike reference(), this needs no complete "{...}" on the line. A misplaced '-' is part of the
// run, so "1-2" gives no id instead of 1.
std::optional<FileId> file_id_in(std::string_view line) {
  constexpr std::string_view key = "fileID:";
  const std::size_t at = line.find(key);
  if (at == std::string_view::npos) return std::nullopt;
  std::string_view rest = line.substr(at + key.size());
  rest = rest.substr(0, rest.find(key));
  rest = trim_start(rest);
  std::size_t n = 0;
  while (n < rest.size() && (rest[n] == '-' || (rest[n] >= '0' && rest[n] <= '9'))) ++n;
  return parse_file_id(rest.substr(0, n));
}

// Swapping Y and Z turns Y-up into Z-up, so (1, 2, 3) becomes (1, 3, 2). The swap is a mirror and
// reverses the sense of rotation, hence the changed signs: a turn about Unity's Y lands in the
// document's XY plane, negated. Dividing by the length makes the rotor unit: (0, 1, 0, 1) gives
// about (0.707, -0.707, 0, 0).
Transform convert_transform(std::array<float, 3> p, std::array<float, 4> q, std::array<float, 3> s) {
  Transform t;
  t.translation = {p[0], p[2], p[1]};
  t.scale = {s[0], s[2], s[1]};
  const float x = q[0], y = q[1], z = q[2], w = q[3];
  const float n = std::sqrt(x * x + y * y + z * z + w * w);
  t.rotation = n == 0 ? Rotor::identity() : Rotor{w / n, -y / n, z / n, -x / n};
  return t;
}

}  // namespace mesh::unity
