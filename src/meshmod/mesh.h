#pragma once
// The mesh-modifier library's shared types: the polygon mesh, the modifiers with their
// evaluation stages, and the one error type.

#include <array>
#include <cstdint>
#include <string>
#include <variant>
#include <vector>

namespace evaluator {

using Position = std::array<float, 3>;

// Polygons of any size over indexed positions. No invariant is enforced: each operation
// says how it treats an out-of-range index, a face under three corners or a repeated edge.
struct Mesh {
  std::vector<Position> positions;
  std::vector<std::vector<uint32_t>> faces;  // corners in order; right-hand rule gives the outside

  friend bool operator==(const Mesh&, const Mesh&) = default;
};

enum class LimitSurface : uint8_t { Project, Keep };
enum class Axis : uint8_t { X, Y, Z };

namespace modifier {
struct Subdivision {
  uint32_t levels = 1;
  LimitSurface limit_surface = LimitSurface::Keep;
  friend bool operator==(const Subdivision&, const Subdivision&) = default;
};
struct Mirror {
  Axis axis = Axis::X;
  friend bool operator==(const Mirror&, const Mirror&) = default;
};
struct Bevel {
  float width = 0;
  uint32_t segments = 1;
  friend bool operator==(const Bevel&, const Bevel&) = default;
};
struct Solidify {
  float thickness = 0;
  friend bool operator==(const Solidify&, const Solidify&) = default;
};
struct Array {
  uint32_t count = 1;
  Position offset{};
  friend bool operator==(const Array&, const Array&) = default;
};
struct Mask {
  std::vector<float> weights;  // one per vertex index
  bool invert = false;
  friend bool operator==(const Mask&, const Mask&) = default;
};
struct FillHoles {
  friend bool operator==(const FillHoles&, const FillHoles&) = default;
};
}  // namespace modifier

using Modifier = std::variant<modifier::Subdivision, modifier::Mirror, modifier::Bevel,
                              modifier::Solidify, modifier::Array, modifier::Mask,
                              modifier::FillHoles>;

// Ordered: Import < Build < Runtime.
enum class EvaluationStage : uint8_t { Import, Build, Runtime };

struct ModifierStep {
  Modifier modifier;
  EvaluationStage stage = EvaluationStage::Build;
  friend bool operator==(const ModifierStep&, const ModifierStep&) = default;
};
using ModifierStack = std::vector<ModifierStep>;

namespace error {
struct Unsupported {
  Modifier modifier;
  friend bool operator==(const Unsupported&, const Unsupported&) = default;
};
// The half-edge mesh library's complaint, in its debug form.
struct Topology {
  std::string detail;
  friend bool operator==(const Topology&, const Topology&) = default;
};
struct FaceIndexOutOfRange {
  uint64_t face = 0;
  uint32_t index = 0;
  friend bool operator==(const FaceIndexOutOfRange&, const FaceIndexOutOfRange&) = default;
};
struct NonManifold {
  uint64_t face = 0;
  friend bool operator==(const NonManifold&, const NonManifold&) = default;
};
struct BevelVertex {
  uint32_t vertex = 0;
  friend bool operator==(const BevelVertex&, const BevelVertex&) = default;
};
struct BevelDegenerateCorner {
  uint32_t vertex = 0;
  friend bool operator==(const BevelDegenerateCorner&, const BevelDegenerateCorner&) = default;
};
// A step whose output would pass the size budget of the stack's evaluation.
struct OutputBudget {
  uint64_t budget = 0;  // vertices or face corners
  Modifier modifier;
  friend bool operator==(const OutputBudget&, const OutputBudget&) = default;
};
}  // namespace error

struct Error {
  std::variant<error::Unsupported, error::Topology, error::FaceIndexOutOfRange,
               error::NonManifold, error::BevelVertex, error::BevelDegenerateCorner,
               error::OutputBudget>
      value;

  // The display text, e.g. "face 2 references vertex 9 outside the mesh".
  std::string message() const;
  friend bool operator==(const Error&, const Error&) = default;
};

// Debug forms: the variant name, then the fields by name ("Mirror { axis: X }",
// "FillHoles").
std::string debug(const Modifier& m);
std::string debug(const Error& e);
std::string debug(Axis a);
std::string debug(LimitSurface l);

// A value or an error.
template <typename T>
using Result = std::variant<T, Error>;

}  // namespace evaluator
