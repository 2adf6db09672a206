// Debug text of the math types.

#include <ostream>

#include "common/float_text.h"
#include "math/matrix.h"
#include "math/rotor.h"
#include "math/vector.h"

namespace vector {
namespace {

// One body serves both precisions. T follows the overload called below, so a float component is
// passed on as a float, with no widening here.
template <class T>
std::string vector_text(const VectorT<T>& v) {
  return "Vector { x: " + common::float_text(v.x) + ", y: " + common::float_text(v.y) +
         ", z: " + common::float_text(v.z) + " }";
}

}  // namespace

std::string to_string(const VectorT<float>& v) { return vector_text(v); }
std::string to_string(const VectorT<double>& v) { return vector_text(v); }
std::ostream& operator<<(std::ostream& out, const VectorT<float>& v) { return out << to_string(v); }
std::ostream& operator<<(std::ostream& out, const VectorT<double>& v) { return out << to_string(v); }

}  // namespace vector

namespace rotor {
namespace {

// Prints the bivector parts with their stored sign, so a quarter turn of x toward y shows a
// negative xy.
template <class T>
std::string rotor_text(const RotorT<T>& r) {
  return "Rotor { scalar: " + common::float_text(r.scalar) + ", xy: " + common::float_text(r.xy) +
         ", xz: " + common::float_text(r.xz) + ", yz: " + common::float_text(r.yz) + " }";
}

}  // namespace

std::string to_string(const RotorT<float>& r) { return rotor_text(r); }
std::string to_string(const RotorT<double>& r) { return rotor_text(r); }
std::ostream& operator<<(std::ostream& out, const RotorT<float>& r) { return out << to_string(r); }
std::ostream& operator<<(std::ostream& out, const RotorT<double>& r) { return out << to_string(r); }

}  // namespace rotor

namespace matrix {

// Each bracketed group is a column, not a row, so the text reads as the transpose of the matrix
// written on paper. A translation by (5, 6, 7) shows up as the last group, holding 5, 6, 7 and 1.
std::ostream& operator<<(std::ostream& out, const Matrix4& m) {
  out << "Matrix4 [";
  for (int c = 0; c < 4; ++c) {
    out << (c ? ", [" : "[");
    for (int r = 0; r < 4; ++r) out << (r ? ", " : "") << common::float_text(m.cols[c][r]);
    out << "]";
  }
  return out << "]";
}

}  // namespace matrix
