#pragma once
// PLY files: the header and body reader behind CageMesh::from_ply, and the binary writer.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "dataformat/error.h"
#include "meshdoc/cage_mesh.h"

namespace mesh {

class PlyError : public datafile::Error {
 public:
  enum class Kind {
    NotPly,
    UnterminatedHeader,
    MissingFormat,
    UnsupportedFormat,
    MalformedHeader,
    UnknownType,
    Truncated,
    MissingVertices,
    MissingCoordinate,
    FaceIndexOutOfRange,
    UnwritableFace,  // the writer's one error: a face corner past the positions
  };

  static PlyError not_ply() { return PlyError(Kind::NotPly); }
  static PlyError unterminated_header() { return PlyError(Kind::UnterminatedHeader); }
  static PlyError missing_format() { return PlyError(Kind::MissingFormat); }
  static PlyError unsupported_format(std::string word);
  static PlyError malformed_header(std::string line);
  static PlyError unknown_type(std::string word);
  static PlyError truncated(std::string element, std::size_t entry, std::size_t expected);
  static PlyError missing_vertices() { return PlyError(Kind::MissingVertices); }
  static PlyError missing_coordinate(char letter);
  static PlyError face_index_out_of_range(uint32_t index, std::size_t count);
  static PlyError unwritable_face(std::size_t face, uint32_t index, std::size_t count);

  Kind kind() const { return kind_; }
  const std::string& text() const { return text_; }  // format word, header line, type word, element, letter
  std::size_t entry() const { return entry_; }  // Truncated: entry; UnwritableFace: the face
  // Truncated: declared count; FaceIndexOutOfRange and UnwritableFace: vertices
  std::size_t expected() const { return expected_; }
  uint32_t index() const { return index_; }

  std::string message() const override;
  std::string debug() const override;
  friend bool operator==(const PlyError&, const PlyError&) = default;

 private:
  explicit PlyError(Kind kind) : kind_(kind) {}
  Kind kind_;
  std::string text_;
  std::size_t entry_ = 0;
  std::size_t expected_ = 0;
  uint32_t index_ = 0;
};

namespace ply {

enum class ScalarType : uint8_t { Int8, UInt8, Int16, UInt16, Int32, UInt32, Float32, Float64 };
enum class Format : uint8_t { Ascii, BinaryLittleEndian };

datafile::Result<ScalarType, PlyError> parse_scalar_type(std::string_view word);
std::size_t width(ScalarType type);

struct Property {
  std::string name;
  ScalarType type = ScalarType::Float32;     // the scalar, or the list's item type
  std::optional<ScalarType> list_length;     // set for a list property
  friend bool operator==(const Property&, const Property&) = default;
};

struct Element {
  std::string name;
  std::size_t count = 0;  // as declared; never trusted for allocation
  std::vector<Property> properties;
  friend bool operator==(const Element&, const Element&) = default;
};

struct Header {
  std::vector<Element> elements;
  Format format = Format::Ascii;
  std::size_t length = 0;  // bytes up to and including the end_header line
};

datafile::Result<Header, PlyError> parse_header(std::span<const uint8_t> bytes);

// A cursor over the body.
class Body {
 public:
  Body(std::span<const uint8_t> bytes, std::size_t position, Format format)
      : bytes_(bytes), pos_(position), format_(format) {}
  // One value as f64; nothing when the data ends (or an ASCII token does not read).
  std::optional<double> read(ScalarType type);

 private:
  std::span<const uint8_t> bytes_;
  std::size_t pos_;
  Format format_;
};

// Position among the element's non-list properties of the first one named `letter`.
std::optional<std::size_t> coordinate_slot(const Element& element, char letter);
PlyError malformed(std::string_view line);

// Binary little-endian PLY. A face past 255 corners is written as a fan of faces of at
// most 255 corners that share its first corner, so its triangles are kept and the face
// count in the header is the number of faces written. A corner at or past the number of
// positions is refused with UnwritableFace naming the first such face.
datafile::Result<std::vector<uint8_t>, PlyError> write_ply(std::span<const std::array<float, 3>> positions,
                                                           const FaceList& faces);
datafile::Result<std::vector<uint8_t>, PlyError> write_ply(std::span<const std::array<float, 3>> positions,
                                                           std::span<const std::vector<uint32_t>> faces);

}  // namespace ply
}  // namespace mesh
