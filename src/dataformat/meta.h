#pragma once
// The "Meta" block: title, author, description and tags of a document.

#include <optional>
#include <span>
#include <string>
#include <vector>

#include "dataformat/blocks.h"
#include "dataformat/error.h"

namespace datafile {

class MetaError : public Error {
 public:
  enum class Kind { EmptyValue, EmptyBareValue, UnknownDirective, NotADirective, UnknownSubsection };

  MetaError(Kind kind, std::string value) : kind_(kind), value_(std::move(value)) {}

  Kind kind() const { return kind_; }
  // The directive or subsection name, or the offending line.
  const std::string& value() const { return value_; }

  std::string message() const override;
  std::string debug() const override;

 private:
  Kind kind_;
  std::string value_;
};

struct Meta {
  std::optional<std::string> title;
  std::optional<std::string> author;
  std::optional<std::string> description;  // the "Description" lines joined with LF
  std::vector<std::string> tags;

  // The block's own lines and its '##' entries. Errors are Section holding a MetaError.
  static Result<Meta> from_block(const Lines& lines, std::span<const Instance> instances);

  bool empty() const { return !title && !author && !description && tags.empty(); }
  // Appends the block; nothing when it is empty.
  void serialize(std::string& out) const;

  bool operator==(const Meta&) const = default;
};

}  // namespace datafile
