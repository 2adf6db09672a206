/*
 * Turns a text into the parts of a Document, writes them back and merges imports. Parsing splits
 * the text first and then hands each block to Meta, to the import check or to the section set;
 * what no list claims ends up in unknown. Import blocks are kept there as well, which is where
 * writing and resolving later find them.
 */
#include "dataformat/document.h"

#include "dataformat/text.h"

namespace datafile {

Result<void> reject_stray_meta(const Lines& preamble) {
  for (const std::string& raw : preamble) {
    // Trimming comes first, so an indented '@' line passes, and the error shows the line without
    // its edges.
    const std::string_view line = text::trim(raw);
    if (!line.empty() && line.front() != '@') return ParseError::stray_line(std::string(line));
  }
  return {};
}

namespace detail {

Result<void> parse_document(std::string_view text, bool strict, Lines& preamble,
                            Sections& sections, Meta& meta, std::vector<UnknownSection>& unknown) {
  Result<SplitDocument> split = split_document(text);
  if (!split) return std::move(split).error();
  if (strict) {
    // This must run before the preamble is moved out of the split below.
    if (Result<void> r = reject_stray_meta(split->preamble); !r) return std::move(r).error();
  }
  preamble = std::move(split->preamble);
  for (Block& block : split->blocks) {
    if (block.name == "Meta") {
      Result<Meta> m = Meta::from_block(block.lines, block.instances);
      if (!m) return std::move(m).error();
      // Replaces the whole value, so with several Meta blocks the last one counts.
      meta = std::move(m).value();
      continue;
    }
    if (block.name == "Imports") {
      // The section is only checked here; it then falls through to unknown, from which imports_of
      // reads it.
      Result<void> r =
          imports::check_imports_section(block.lines, block.line, block.first_subheader_line, block.instances);
      if (!r) return std::move(r).error();
    } else {
      Result<bool> claimed = sections.try_parse_into(block.name, block.lines, block.instances, block.line);
      if (!claimed) return std::move(claimed).error();
      if (*claimed) continue;
    }
    unknown.push_back(UnknownSection{std::move(block.name), std::move(block.lines), std::move(block.instances)});
  }
  return {};
}

std::string serialize_document(const Lines& preamble, const Meta& meta, const Sections& sections,
                               std::span<const UnknownSection> unknown) {
  std::string out;
  for (const std::string& line : preamble) {
    out += line;
    out += '\n';
  }
  meta.serialize(out);
  // Two passes over the same list put the import blocks ahead of the typed lists and the rest
  // behind them, each group in its stored order.
  for (const UnknownSection& block : unknown) {
    if (block.name == "Imports") block.serialize(out);
  }
  sections.serialize(out);
  for (const UnknownSection& block : unknown) {
    if (block.name != "Imports") block.serialize(out);
  }
  return out;
}

Result<void> resolve_document_imports(const Lines& preamble, std::span<const UnknownSection> unknown,
                                      Sections& sections, const std::optional<std::string>& base, bool refresh,
                                      bool strict, imports::Source source) {
  if (strict) {
    // Strictness is chosen per call, so a document parsed leniently can still be refused here,
    // before anything is merged.
    if (Result<void> r = reject_stray_meta(preamble); !r) return r;
  }
  const std::vector<Import> imports = imports::imports_of(preamble, unknown);
  if (imports.empty()) return {};
  imports::Visited visited;
  // One index of the names for every merge of this resolution.
  const std::unique_ptr<Sections::Index> index = sections.make_index();
  for (const Import& import : imports) {
    // The import's own refresh mark is joined into the first flag only; the second carries the
    // caller's choice alone. The index and visited are shared by all imports of this call.
    Result<void> r = imports::load_import(sections, *index, base, import.path, import.alias,
                                          refresh || import.refresh, refresh, strict, source, visited);
    if (!r) return r;
  }
  return {};
}

}  // namespace detail
}  // namespace datafile
