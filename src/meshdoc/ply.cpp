/*
 * Reads ASCII and little-endian binary PLY into a CageMesh and writes meshes back as binary PLY.
 * Reading has two stages: parse_header turns the header into an ordered list of elements and
 * properties, then from_ply walks the body in exactly that order with one Body cursor, because an
 * entry can be found only by reading what precedes it. Writing checks the corners, counts the
 * faces and then emits header and data, since the header must state the final face count. Failures
 * travel as PlyError values, and the first one ends the work.
 */
#include "meshdoc/ply.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>

#include <fmt/format.h>

#include "common/numeric.h"
#include "common/utf8.h"
#include "dataformat/text.h"
#include "meshdoc/numbers.h"

namespace mesh {

// These factories fill just the fields their kind prints. The others keep their empty or zero
// defaults, so the defaulted operator== is not disturbed by leftovers.
PlyError PlyError::unsupported_format(std::string word) {
  PlyError e(Kind::UnsupportedFormat);
  e.text_ = std::move(word);
  return e;
}
PlyError PlyError::malformed_header(std::string line) {
  PlyError e(Kind::MalformedHeader);
  e.text_ = std::move(line);
  return e;
}
PlyError PlyError::unknown_type(std::string word) {
  PlyError e(Kind::UnknownType);
  e.text_ = std::move(word);
  return e;
}
// The entry counts from zero while expected is the declared total, so a failure in the only face
// reads as entry 0 of 1.
PlyError PlyError::truncated(std::string element, std::size_t entry, std::size_t expected) {
  PlyError e(Kind::Truncated);
  e.text_ = std::move(element);
  e.entry_ = entry;
  e.expected_ = expected;
  return e;
}
PlyError PlyError::missing_coordinate(char letter) {
  PlyError e(Kind::MissingCoordinate);
  e.text_ = std::string(1, letter);
  return e;
}
PlyError PlyError::face_index_out_of_range(uint32_t index, std::size_t count) {
  PlyError e(Kind::FaceIndexOutOfRange);
  e.index_ = index;
  e.expected_ = count;
  return e;
}

// The face number is stored in entry_. It is the zero-based place in the caller's list, before
// long faces are split.
PlyError PlyError::unwritable_face(std::size_t face, uint32_t index, std::size_t count) {
  PlyError e(Kind::UnwritableFace);
  e.entry_ = face;
  e.index_ = index;
  e.expected_ = count;
  return e;
}

std::string PlyError::message() const {
  switch (kind_) {
    case Kind::NotPly:
      return "not a PLY file: missing `ply` magic line";
    case Kind::UnterminatedHeader:
      return "PLY header has no `end_header` line";
    case Kind::MissingFormat:
      return "PLY header has no `format` line";
    case Kind::UnsupportedFormat:
      return fmt::format("unsupported PLY format `{}`, expected ascii or binary_little_endian", text_);
    case Kind::MalformedHeader:
      return fmt::format("malformed PLY header line `{}`", text_);
    case Kind::UnknownType:
      return fmt::format("unknown PLY property type `{}`", text_);
    case Kind::Truncated:
      return fmt::format("PLY body ended early inside element `{}` entry {} of {}", text_, entry_, expected_);
    case Kind::MissingVertices:
      return "PLY file has no `vertex` element";
    case Kind::MissingCoordinate:
      return fmt::format("PLY `vertex` element has no `{}` property", text_);
    case Kind::FaceIndexOutOfRange:
      return fmt::format("PLY face references vertex index {}, but the file has {} vertices", index_, expected_);
    case Kind::UnwritableFace:
      return fmt::format("PLY face {} references vertex index {}, but the mesh has {} vertices", entry_, index_,
                         expected_);
  }
  return {};
}

// Doubled braces print as single ones, and {:?} quotes and escapes the text.
std::string PlyError::debug() const {
  switch (kind_) {
    case Kind::NotPly:
      return "NotPly";
    case Kind::UnterminatedHeader:
      return "UnterminatedHeader";
    case Kind::MissingFormat:
      return "MissingFormat";
    case Kind::UnsupportedFormat:
      return fmt::format("UnsupportedFormat({:?})", text_);
    case Kind::MalformedHeader:
      return fmt::format("MalformedHeader({:?})", text_);
    case Kind::UnknownType:
      return fmt::format("UnknownType({:?})", text_);
    case Kind::Truncated:
      return fmt::format("Truncated {{ element: {:?}, entry: {}, expected: {} }}", text_, entry_, expected_);
    case Kind::MissingVertices:
      return "MissingVertices";
    case Kind::MissingCoordinate:
      return fmt::format("MissingCoordinate({:?})", text_);
    case Kind::FaceIndexOutOfRange:
      return fmt::format("FaceIndexOutOfRange {{ index: {}, count: {} }}", index_, expected_);
    case Kind::UnwritableFace:
      return fmt::format("UnwritableFace {{ face: {}, index: {}, count: {} }}", entry_, index_, expected_);
  }
  return {};
}

namespace ply {

// Both spellings of a type, such as uchar and uint8, map to one enumerator. The match is
// case-sensitive, so Float is an unknown type.
datafile::Result<ScalarType, PlyError> parse_scalar_type(std::string_view w) {
  if (w == "char" || w == "int8") return ScalarType::Int8;
  if (w == "uchar" || w == "uint8") return ScalarType::UInt8;
  if (w == "short" || w == "int16") return ScalarType::Int16;
  if (w == "ushort" || w == "uint16") return ScalarType::UInt16;
  if (w == "int" || w == "int32") return ScalarType::Int32;
  if (w == "uint" || w == "uint32") return ScalarType::UInt32;
  if (w == "float" || w == "float32") return ScalarType::Float32;
  if (w == "double" || w == "float64") return ScalarType::Float64;
  return PlyError::unknown_type(std::string(w));
}

// Sizes in bytes as stored in a binary body, where Body::read advances by this amount. ASCII
// values end at white space and do not use it.
std::size_t width(ScalarType type) {
  switch (type) {
    case ScalarType::Int8:
    case ScalarType::UInt8:
      return 1;
    case ScalarType::Int16:
    case ScalarType::UInt16:
      return 2;
    case ScalarType::Int32:
    case ScalarType::UInt32:
    case ScalarType::Float32:
      return 4;
    case ScalarType::Float64:
      return 8;
  }
  return 1;
}

// parse_header passes the trimmed line, so the error quotes it without indentation or carriage
// return.
PlyError malformed(std::string_view line) { return PlyError::malformed_header(std::string(line)); }

datafile::Result<Header, PlyError> parse_header(std::span<const uint8_t> bytes) {
  const std::string_view all(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  // The end is found by a plain search before any line is parsed, so the first occurrence counts
  // even inside a comment. This keeps body bytes out of the line parser.
  const std::size_t mark = all.find("end_header");
  if (mark == std::string_view::npos) return PlyError::unterminated_header();
  // 10 is the length of end_header. The line feed is required because the body starts on the byte
  // after it.
  const std::size_t lf = all.find('\n', mark + 10);
  if (lf == std::string_view::npos) return PlyError::unterminated_header();
  Header header;
  header.length = lf + 1;
  const std::string_view text = all.substr(0, header.length);
  // Only the header must be UTF-8, since a binary body may hold any bytes. The test precedes the
  // line checks, so invalid bytes give the not-PLY error even when the first line is ply.
  if (!common::utf8::is_valid(text)) return PlyError::not_ply();

  bool have_format = false;
  bool first = true;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view raw = text.substr(start, end - start);
    start = end + 1;
    if (!raw.empty() && raw.back() == '\r') raw.remove_suffix(1);
    const std::string_view line = datafile::text::trim(raw);
    if (first) {
      if (line != "ply") return PlyError::not_ply();
      first = false;
      continue;
    }
    const std::vector<std::string_view> words = datafile::text::split_white_space(line);
    if (words.empty()) continue;
    const std::string_view head = words[0];
    if (head == "format") {
      // The version word after the format name is not checked, and a later format line replaces an
      // earlier one.
      if (words.size() < 2) return malformed(line);
      if (words[1] == "ascii") {
        header.format = Format::Ascii;
      } else if (words[1] == "binary_little_endian") {
        header.format = Format::BinaryLittleEndian;
      } else {
        return PlyError::unsupported_format(std::string(words[1]));
      }
      have_format = true;
    } else if (head == "comment" || head == "obj_info") {
      continue;
    } else if (head == "element") {
      if (words.size() < 3) return malformed(line);
      std::size_t count = 0;
      const auto res = std::from_chars(words[2].data(), words[2].data() + words[2].size(), count);
      // from_chars into an unsigned type takes no minus sign and reports overflow, and the
      // end-pointer test refuses trailing characters, so -1 and 12x are both malformed.
      if (res.ec != std::errc() || res.ptr != words[2].data() + words[2].size()) return malformed(line);
      // Elements of any name are kept, since their entries must be stepped over to reach what
      // follows.
      header.elements.push_back(Element{std::string(words[1]), count, {}});
    } else if (head == "property") {
      // A property belongs to the latest element line, so one that comes before the first element
      // has no owner.
      if (header.elements.empty()) return malformed(line);
      Property p;
      if (words.size() >= 2 && words[1] == "list") {
        // The words are property, list, length type, item type and name: with uchar int
        // vertex_indices, lengths are UInt8 and items Int32.
        if (words.size() < 5) return malformed(line);
        auto length = parse_scalar_type(words[2]);
        if (!length) return std::move(length).error();
        auto item = parse_scalar_type(words[3]);
        if (!item) return std::move(item).error();
        p = Property{std::string(words[4]), *item, *length};
      } else {
        if (words.size() < 3) return malformed(line);
        auto type = parse_scalar_type(words[1]);
        if (!type) return std::move(type).error();
        p = Property{std::string(words[2]), *type, std::nullopt};
      }
      header.elements.back().properties.push_back(std::move(p));
    } else if (head == "end_header") {
      break;
    } else {
      return malformed(line);
    }
  }
  if (!have_format) return PlyError::missing_format();
  return header;
}

namespace {

bool ascii_space(uint8_t c) { return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r'; }

template <class T>
T load(const uint8_t* p) {
  T v;
  // Copied rather than cast because a value can start at any byte offset, and reading through a
  // misaligned pointer is undefined. The file is little-endian, so a big-endian host then reverses
  // the bytes.
  std::memcpy(&v, p, sizeof v);
  if constexpr (std::endian::native == std::endian::big) {
    auto* b = reinterpret_cast<uint8_t*>(&v);
    std::reverse(b, b + sizeof v);
  }
  return v;
}

// f64 to f32 with overflow to the infinities (an out-of-range cast is undefined).
float narrow(double d) {
  // The bound lies halfway between the largest float and 2^128, where rounding to nearest turns to
  // infinity. NaN fails the comparison and takes the plain cast.
  if (std::fabs(d) >= 0x1.ffffffp127) return std::copysign(std::numeric_limits<float>::infinity(), static_cast<float>(std::copysign(1.0, d)));
  return static_cast<float>(d);
}

}  // namespace

std::optional<double> Body::read(ScalarType type) {
  if (format_ == Format::BinaryLittleEndian) {
    const std::size_t w = width(type);
    // from_ply starts pos_ no further than the end of the data, and it moves only after this test,
    // so the subtraction cannot wrap. A short tail leaves the cursor where it was.
    if (bytes_.size() - pos_ < w) return std::nullopt;
    const uint8_t* p = bytes_.data() + pos_;
    pos_ += w;
    // A double holds each of these types without loss, 32-bit integers included, so one return
    // type serves them all.
    switch (type) {
      case ScalarType::Int8:
        return static_cast<double>(static_cast<int8_t>(p[0]));
      case ScalarType::UInt8:
        return static_cast<double>(p[0]);
      case ScalarType::Int16:
        return static_cast<double>(load<int16_t>(p));
      case ScalarType::UInt16:
        return static_cast<double>(load<uint16_t>(p));
      case ScalarType::Int32:
        return static_cast<double>(load<int32_t>(p));
      case ScalarType::UInt32:
        return static_cast<double>(load<uint32_t>(p));
      case ScalarType::Float32:
        return static_cast<double>(load<float>(p));
      case ScalarType::Float64:
        return load<double>(p);
    }
    return std::nullopt;
  }
  while (pos_ < bytes_.size() && ascii_space(bytes_[pos_])) ++pos_;
  if (pos_ >= bytes_.size()) return std::nullopt;
  const std::size_t start = pos_;
  while (pos_ < bytes_.size() && !ascii_space(bytes_[pos_])) ++pos_;
  // The declared type plays no part in ASCII: 300 in a uchar property reads as 300. The cursor is
  // already past the token even if it does not read.
  return parser::read_f64(std::string_view(reinterpret_cast<const char*>(bytes_.data()) + start, pos_ - start));
}

// Slots number the non-list properties only, matching how from_ply fills its values vector. With
// nx, a list and then x, the slot of x is 1. A list named x does not count as the coordinate.
std::optional<std::size_t> coordinate_slot(const Element& element, char letter) {
  std::size_t slot = 0;
  for (const Property& p : element.properties) {
    if (p.list_length) continue;
    if (p.name.size() == 1 && p.name[0] == letter) return slot;
    ++slot;
  }
  return std::nullopt;
}

namespace {

void put_u32(std::vector<uint8_t>& out, uint32_t v) {
  // Shifting takes the low byte first on any host: 0x01020304 is written as 04 03 02 01.
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

void put_face(std::vector<uint8_t>& out, std::span<const uint32_t> first, std::span<const uint32_t> rest) {
  // The length is a single byte, so both spans together may hold at most 255 corners;
  // for_each_piece keeps to that.
  out.push_back(static_cast<uint8_t>(first.size() + rest.size()));
  for (uint32_t i : first) put_u32(out, i);
  for (uint32_t i : rest) put_u32(out, i);
}

// The pieces a face is written as: one face up to 255 corners; a longer one as a fan of
// pieces (first corner, last corner of the previous piece, up to 253 new corners).
template <class F>
void for_each_piece(std::span<const uint32_t> face, F&& f) {
  constexpr std::size_t kMax = 255;
  if (face.size() <= kMax) {
    // An empty face comes through here too and is written as a lone zero length, so it keeps its
    // place in the list.
    f(face, std::span<const uint32_t>());
    return;
  }
  f(face.first(kMax), std::span<const uint32_t>());
  std::size_t next = kMax;  // first corner not written yet
  while (next < face.size()) {
    // Two of the 255 places go to repeated corners. For 300 corners the first piece holds 0 to
    // 254, the second 0, 254 and 255 to 299, which is 47. That gives 253 + 45 = 298 triangles, as
    // many as the whole face.
    const std::size_t take = std::min(kMax - 2, face.size() - next);
    // This array lasts for one pass of the loop, so f must use the span during the call and not
    // keep it.
    const uint32_t head[2] = {face[0], face[next - 1]};
    f(std::span<const uint32_t>(head, 2), face.subspan(next, take));
    next += take;
  }
}

template <class Faces>
datafile::Result<std::vector<uint8_t>, PlyError> write_faces(std::span<const std::array<float, 3>> positions,
                                                             const Faces& faces) {
  std::size_t number = 0;
  // Every corner is checked before any output is built, so a failure leaves no partial file.
  for (const auto& face : faces) {
    for (uint32_t i : face) {
      if (i >= positions.size()) return PlyError::unwritable_face(number, i, positions.size());
    }
    ++number;
  }
  std::size_t face_count = 0;
  // Counting runs the same splitter as the writing loop below, which keeps the declared face count
  // equal to the faces emitted.
  for (const auto& face : faces) for_each_piece(face, [&](auto, auto) { ++face_count; });
  const std::string header = fmt::format(
      "ply\nformat binary_little_endian 1.0\ncomment written by polyforge\nelement vertex {}\n"
      "property float x\nproperty float y\nproperty float z\nelement face {}\n"
      "property list uchar uint vertex_indices\nend_header\n",
      positions.size(), face_count);
  std::vector<uint8_t> out(header.begin(), header.end());
  out.reserve(out.size() + positions.size() * 12 + face_count);
  for (const auto& p : positions) {
    // bit_cast keeps the exact bits of the float, and put_u32 fixes their byte order.
    for (float c : p) put_u32(out, std::bit_cast<uint32_t>(c));
  }
  for (const auto& face : faces) {
    for_each_piece(face, [&](std::span<const uint32_t> a, std::span<const uint32_t> b) { put_face(out, a, b); });
  }
  return out;
}

}  // namespace

datafile::Result<std::vector<uint8_t>, PlyError> write_ply(std::span<const std::array<float, 3>> positions,
                                                           const FaceList& faces) {
  return write_faces(positions, faces);
}

datafile::Result<std::vector<uint8_t>, PlyError> write_ply(std::span<const std::array<float, 3>> positions,
                                                           std::span<const std::vector<uint32_t>> faces) {
  return write_faces(positions, faces);
}

}  // namespace ply

datafile::Result<CageMesh, PlyError> CageMesh::from_ply(std::span<const uint8_t> bytes) {
  auto header = ply::parse_header(bytes);
  if (!header) return std::move(header).error();
  ply::Body body(bytes, header->length, header->format);
  CageMesh mesh;
  bool have_vertices = false;
  // Scalars of the current entry in property order, with lists left out; this is the numbering
  // coordinate_slot returns.
  std::vector<double> values;
  for (const ply::Element& element : header->elements) {
    const bool is_vertex = element.name == "vertex";
    const bool is_face = element.name == "face";
    std::size_t slots[3] = {0, 0, 0};
    if (is_vertex) {
      have_vertices = true;
      for (int i = 0; i < 3; ++i) {
        // x, y and z are adjacent character codes. Looking them up before any entry is read
        // reports a missing coordinate even when the declared count is zero.
        const char letter = static_cast<char>('x' + i);
        const auto slot = ply::coordinate_slot(element, letter);
        if (!slot) return PlyError::missing_coordinate(letter);
        slots[i] = *slot;
      }
      // The declared count is only a hint: at most what the body could hold.
      mesh.positions.reserve(std::min(element.count, bytes.size() / 3));
    }
    if (is_face) {
      // In this block body is a byte count that hides the cursor. It caps the reservation, so a
      // header declaring billions of faces cannot demand memory for them.
      const std::size_t body = bytes.size() - header->length;
      mesh.faces.reserve(std::min(element.count, body / 4), std::min(element.count, body / 4) * 3);
    }
    // An element without properties reads nothing per entry.
    if (element.properties.empty()) continue;
    for (std::size_t j = 0; j < element.count; ++j) {
      values.clear();
      auto truncated = [&] { return PlyError::truncated(element.name, j, element.count); };
      for (const ply::Property& p : element.properties) {
        if (!p.list_length) {
          const auto v = body.read(p.type);
          if (!v) return truncated();
          values.push_back(*v);
          continue;
        }
        const auto n = body.read(*p.list_length);
        if (!n) return truncated();
        // Nothing is reserved for the declared length: 4294967295 just reads items until the data
        // runs out, and the entry is reported as truncated.
        const std::size_t count = common::saturating_cast<std::size_t>(*n);
        // Other lists are still read item by item, since that moves the cursor to the next
        // property. An entry holding lists of both names yields two faces.
        const bool keep = is_face && (p.name == "vertex_indices" || p.name == "vertex_index");
        for (std::size_t k = 0; k < count; ++k) {
          const auto item = body.read(p.type);
          if (!item) return truncated();
          if (keep) mesh.faces.add_corner(common::saturating_cast<uint32_t>(*item));
        }
        if (keep) mesh.faces.close_face();
      }
      if (is_vertex) {
        // Done once the entry is fully read, because the coordinates may stand anywhere among its
        // properties. The remaining scalars are dropped.
        mesh.positions.push_back({ply::narrow(values[slots[0]]), ply::narrow(values[slots[1]]),
                                  ply::narrow(values[slots[2]])});
      }
    }
  }
  if (!have_vertices) return PlyError::missing_vertices();
  // Checked only after the whole body, because the face element may come before the vertices.
  for (uint32_t i : mesh.faces.indices()) {
    if (i >= mesh.positions.size()) return PlyError::face_index_out_of_range(i, mesh.positions.size());
  }
  return mesh;
}

datafile::Result<std::vector<uint8_t>, PlyError> CageMesh::to_ply() const { return ply::write_ply(positions, faces); }

std::vector<uint32_t> CageMesh::triangle_indices() const {
  std::vector<uint32_t> out;
  for (const auto face : faces) {
    // Fans out from the first corner: 4 5 6 7 gives 4 5 6 and 4 6 7. A face with fewer than three
    // corners never enters the loop.
    for (std::size_t k = 2; k < face.size(); ++k) {
      out.push_back(face[0]);
      out.push_back(face[k - 1]);
      out.push_back(face[k]);
    }
  }
  return out;
}

}  // namespace mesh
