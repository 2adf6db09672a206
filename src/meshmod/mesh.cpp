/*
 * Turns modifiers and errors into text in two forms: a debug form that gives the type name and its
 * fields, and a display sentence for errors. Both dispatch with std::visit on a variant, using a
 * function object with one overload per alternative, so an alternative added to the variant
 * without an overload here fails to compile. Error texts that carry a modifier embed its debug
 * form, so a change to that form also changes the display sentences.
 */
#include "meshmod/mesh.h"

#include <string>

#include "common/float_text.h"

namespace evaluator {

namespace {

std::string num(float v) { return common::float_text(v); }

std::string position(const Position& p) {
  return "[" + num(p[0]) + ", " + num(p[1]) + ", " + num(p[2]) + "]";
}

// The field order, spacing and braces are compared literally by the tests. An alternative with no
// fields prints its bare name, without braces.
struct ModifierDebug {
  std::string operator()(const modifier::Subdivision& m) const {
    return "Subdivision { levels: " + std::to_string(m.levels) +
           ", limit_surface: " + debug(m.limit_surface) + " }";
  }
  std::string operator()(const modifier::Mirror& m) const {
    return "Mirror { axis: " + debug(m.axis) + " }";
  }
  std::string operator()(const modifier::Bevel& m) const {
    return "Bevel { width: " + num(m.width) + ", segments: " + std::to_string(m.segments) + " }";
  }
  std::string operator()(const modifier::Solidify& m) const {
    return "Solidify { thickness: " + num(m.thickness) + " }";
  }
  std::string operator()(const modifier::Array& m) const {
    return "Array { count: " + std::to_string(m.count) + ", offset: " + position(m.offset) + " }";
  }
  std::string operator()(const modifier::Mask& m) const {
    std::string w = "[";
    // The separator goes in front of every element but the first, so two weights give "[a, b]" and
    // an empty list gives "[]". Every weight is printed, so the text grows with the list.
    for (std::size_t i = 0; i < m.weights.size(); ++i) {
      if (i) w += ", ";
      w += num(m.weights[i]);
    }
    return "Mask { weights: " + w + "], invert: " + (m.invert ? "true" : "false") + " }";
  }
  std::string operator()(const modifier::FillHoles&) const { return "FillHoles"; }
};

}  // namespace

std::string debug(Axis a) {
  switch (a) {
    case Axis::X: return "X";
    case Axis::Y: return "Y";
    case Axis::Z: return "Z";
  }
  // Reached only by a value outside the three enumerators, such as one made by a cast; the
  // function must still return a string then.
  return "X";
}

// Any value other than Project prints as Keep.
std::string debug(LimitSurface l) { return l == LimitSurface::Project ? "Project" : "Keep"; }

std::string debug(const Modifier& m) { return std::visit(ModifierDebug{}, m); }

// A nested modifier is formatted by the Modifier overload. Unsupported and Topology wrap their
// single payload in parentheses, as in "Unsupported(FillHoles)", while the others name their
// fields in braces.
std::string debug(const Error& e) {
  struct V {
    std::string operator()(const error::Unsupported& x) const {
      return "Unsupported(" + debug(x.modifier) + ")";
    }
    std::string operator()(const error::Topology& x) const { return "Topology(" + x.detail + ")"; }
    std::string operator()(const error::FaceIndexOutOfRange& x) const {
      return "FaceIndexOutOfRange { face: " + std::to_string(x.face) +
             ", index: " + std::to_string(x.index) + " }";
    }
    std::string operator()(const error::NonManifold& x) const {
      return "NonManifold { face: " + std::to_string(x.face) + " }";
    }
    std::string operator()(const error::BevelVertex& x) const {
      return "BevelVertex { vertex: " + std::to_string(x.vertex) + " }";
    }
    std::string operator()(const error::BevelDegenerateCorner& x) const {
      return "BevelDegenerateCorner { vertex: " + std::to_string(x.vertex) + " }";
    }
    std::string operator()(const error::OutputBudget& x) const {
      return "OutputBudget { budget: " + std::to_string(x.budget) +
             ", modifier: " + debug(x.modifier) + " }";
    }
  };
  return std::visit(V{}, e.value);
}

// Uses the same dispatch as the debug form but builds a sentence. Indices are printed as stored,
// counting from zero, so face 0 is the first face.
std::string Error::message() const {
  struct V {
    std::string operator()(const error::Unsupported& x) const {
      return "modifier not implemented yet: " + debug(x.modifier);
    }
    std::string operator()(const error::Topology& x) const { return "topology error: " + x.detail; }
    std::string operator()(const error::FaceIndexOutOfRange& x) const {
      return "face " + std::to_string(x.face) + " references vertex " + std::to_string(x.index) +
             " outside the mesh";
    }
    std::string operator()(const error::NonManifold& x) const {
      return "face " + std::to_string(x.face) + " makes the mesh non-manifold";
    }
    std::string operator()(const error::BevelVertex& x) const {
      return "bevel: vertex " + std::to_string(x.vertex) +
             " mixes bevelled and unbevelled interior edges";
    }
    std::string operator()(const error::BevelDegenerateCorner& x) const {
      return "bevel: the face corner at vertex " + std::to_string(x.vertex) + " is degenerate";
    }
    std::string operator()(const error::OutputBudget& x) const {
      return "modifier output would exceed " + std::to_string(x.budget) +
             " vertices or face corners: " + debug(x.modifier);
    }
  };
  return std::visit(V{}, value);
}

}  // namespace evaluator
