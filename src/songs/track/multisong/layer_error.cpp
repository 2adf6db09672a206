/*
 * Gives each indentation error kind a readable sentence and, for debugging, its bare enumerator
 * name.
 */
#include "songs/track/multisong/layer_error.h"

namespace track::multisong::layer {

std::string LayerBodyError::message() const {
  switch (kind_) {
    case Kind::CurveWithoutNote:
      return "indented pitch/volume curve without a preceding note";
    case Kind::OverrideWithoutPlacement:
      return "indented override without a preceding motif or subtrack instance";
  }
  // Reached only when kind_ holds a value outside the two enumerators.
  return {};
}

std::string LayerBodyError::debug() const {
  return kind_ == Kind::CurveWithoutNote ? "CurveWithoutNote" : "OverrideWithoutPlacement";
}

}  // namespace track::multisong::layer
