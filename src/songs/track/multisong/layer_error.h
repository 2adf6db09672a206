/*
 * An error that stores just which indented line lacked its owner and derives both texts from that
 * on demand.
 */
#pragma once
// The indentation errors of a layer body.

#include <string>

#include "dataformat/error.h"

namespace track::multisong::layer {

class LayerBodyError : public datafile::Error {
 public:
  enum class Kind { CurveWithoutNote, OverrideWithoutPlacement };

  explicit LayerBodyError(Kind kind) : kind_(kind) {}
  Kind kind() const { return kind_; }

  std::string message() const override;
  std::string debug() const override;
  bool operator==(const LayerBodyError&) const = default;

 private:
  // Chosen at construction; message() and debug() both branch on it.
  Kind kind_;
};

}  // namespace track::multisong::layer
