#pragma once
// A parsed data file: preamble, Meta block, the typed lists of its section set and the
// blocks that no list took. Parsing reads no other file; imports are resolved after.

#include <concepts>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "dataformat/blocks.h"
#include "dataformat/error.h"
#include "dataformat/imports.h"
#include "dataformat/meta.h"
#include "dataformat/section.h"

namespace datafile {

// The strict preamble check: the first trimmed line that is neither blank nor starts with
// '@' fails as StrayLine.
Result<void> reject_stray_meta(const Lines& preamble);

namespace detail {
// The work of Document, for any section set. On failure the outputs hold partial results.
Result<void> parse_document(std::string_view text, bool strict, Lines& preamble,
                            Sections& sections, Meta& meta, std::vector<UnknownSection>& unknown);
std::string serialize_document(const Lines& preamble, const Meta& meta, const Sections& sections,
                               std::span<const UnknownSection> unknown);
Result<void> resolve_document_imports(const Lines& preamble, std::span<const UnknownSection> unknown,
                                      Sections& sections, const std::optional<std::string>& base, bool refresh,
                                      bool strict, imports::Source source);
}  // namespace detail

template <class S>
  requires std::derived_from<S, Sections> && std::default_initializable<S>
struct Document {
  Lines preamble;                       // every line before the first header, as written
  S sections;                           // the lists the set took
  Meta meta;                            // empty without a "Meta" block
  std::vector<UnknownSection> unknown;  // blocks nobody took, "Imports" among them, in text order

  // The document or the first error. Strict rejects free text in the preamble.
  static Result<Document> parse_with(std::string_view text, bool strict) {
    Document doc;
    Result<void> r = detail::parse_document(text, strict, doc.preamble, doc.sections, doc.meta, doc.unknown);
    if (!r) return std::move(r).error();
    return doc;
  }

  // Normalised text: preamble, Meta, "Imports" blocks, the lists in the set's order, then
  // the other unknown blocks; exactly one blank line before each header.
  std::string serialize() const { return detail::serialize_document(preamble, meta, sections, unknown); }

  // Merges every import into the own section set. The first error ends the resolution;
  // what earlier imports merged stays.
  Result<void> resolve_imports_with_strictness(const std::optional<std::string>& base, bool refresh, bool strict,
                                               imports::Source source) {
    return detail::resolve_document_imports(preamble, unknown, sections, base, refresh, strict, source);
  }

  // The imports as written: preamble lines, then "Imports" blocks.
  std::vector<Import> imports() const { return imports::imports_of(preamble, unknown); }

  bool operator==(const Document&) const = default;
};

}  // namespace datafile
