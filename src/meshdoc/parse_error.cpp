/*
 * Copies and prints parser errors, which form a chain: a failure inside an imported file holds the
 * inner error, and copying and both text forms recurse along it.
 */
#include "meshdoc/parse_error.h"

#include <fmt/format.h>

namespace mesh::parser {

namespace {
ParseError::Variant copy_of(const ParseError::Variant& v) {
  if (const auto* i = std::get_if<ParseError::Import>(&v)) {
    // Copying the inner error runs the copy constructor and so this function again, which clones
    // the whole chain; a null source stays null.
    return ParseError::Import{i->path, i->source ? std::make_unique<ParseError>(*i->source) : nullptr};
  }
  if (const auto* l = std::get_if<ParseError::Line>(&v)) return *l;
  return std::get<ParseError::NonUtf8>(v);
}
}  // namespace

ParseError::ParseError(const ParseError& other) : v_(copy_of(other.v_)) {}
ParseError& ParseError::operator=(const ParseError& other) {
  // The full copy exists before the old value is released, so assigning from an error nested
  // inside this one works.
  if (this != &other) v_ = copy_of(other.v_);
  return *this;
}

std::string ParseError::message() const {
  if (const auto* l = std::get_if<Line>(&v_)) return fmt::format("line {}: {}", l->line, l->message);
  if (const auto* i = std::get_if<Import>(&v_)) {
    return fmt::format("failed to parse imported file `{}`: {}", i->path, i->source ? i->source->message() : "");
  }
  return fmt::format("imported file `{}` is not valid UTF-8 text", std::get<NonUtf8>(v_).path);
}

const datafile::Error* ParseError::source() const {
  // The pointer is borrowed and lasts only as long as this error keeps its variant.
  if (const auto* i = std::get_if<Import>(&v_)) return i->source.get();
  return nullptr;
}

std::string ParseError::debug() const {
  if (const auto* l = std::get_if<Line>(&v_)) return fmt::format("Line {{ line: {}, message: {:?} }}", l->line, l->message);
  if (const auto* i = std::get_if<Import>(&v_)) {
    return fmt::format("Import {{ path: {:?}, source: {} }}", i->path, i->source ? i->source->debug() : "None");
  }
  return fmt::format("NonUtf8 {{ path: {:?} }}", std::get<NonUtf8>(v_).path);
}

}  // namespace mesh::parser
