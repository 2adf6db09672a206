#pragma once
// Import lines ("@import " preamble lines and "Imports" blocks), import paths, and the
// loading of imports into a section set through a caller's source of texts.

#include <cstddef>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "common/function_ref.h"
#include "dataformat/blocks.h"
#include "dataformat/error.h"
#include "dataformat/section.h"

namespace datafile {

// One import as written.
struct Import {
  std::string path;                  // file path, "std:" library name or URL, as written
  std::optional<std::string> alias;  // qualifies colliding names
  bool refresh = false;              // handed to the source

  bool operator==(const Import&) const = default;
};

// An error of one "Imports" block line; messages quote the trimmed line.
class ImportsError : public Error {
 public:
  enum class Kind { UnknownToken, MissingAlias, Repeated, Block };

  static ImportsError unknown_token(std::string token, std::string line);
  static ImportsError missing_alias(std::string line);
  static ImportsError repeated(std::string token, std::string line);
  static ImportsError block(std::string name);

  Kind kind() const { return kind_; }
  const std::string& token() const { return token_; }  // UnknownToken, Repeated
  const std::string& line() const { return line_; }    // all but Block
  const std::string& name() const { return name_; }    // Block: the entry's name

  std::string message() const override;
  std::string debug() const override;

 private:
  ImportsError(Kind kind, std::string token, std::string line, std::string name)
      : kind_(kind), token_(std::move(token)), line_(std::move(line)), name_(std::move(name)) {}

  Kind kind_;
  std::string token_;
  std::string line_;
  std::string name_;
};

// An import whose text is not at hand (see imports::collect_missing).
struct PendingImport {
  std::string path;  // resolved
  std::optional<std::string> alias;
  bool refresh = false;

  bool operator==(const PendingImport&) const = default;
};

namespace imports {

// The source of imported texts: given a resolved path and its refresh flag, the text or
// nothing (the import is then skipped).
using Source = common::FunctionRef<std::optional<std::string>(const std::string& path, bool refresh)>;
// Import keys met during one resolution.
using Visited = std::unordered_set<std::string>;

// The imports of the preamble's "@import " lines (lenient: unknown words are ignored).
std::vector<Import> parse_imports(const Lines& preamble);
// One "Imports" block line (strict): nothing for a blank line, the import, or the error.
Result<std::optional<Import>, ImportsError> parse_section_line(std::string_view line);
// All lines of an "Imports" block; first_line is the block's first body line.
Result<std::vector<Import>> parse_imports_section(const Lines& lines, std::size_t first_line);
// The check document parsing runs on every "Imports" block: no '##' entries, every line
// of the strict grammar. Errors are SectionAt with absolute lines.
Result<void> check_imports_section(const Lines& lines, std::size_t line,
                                   std::optional<std::size_t> first_subheader_line,
                                   std::span<const Instance> instances);
// The preamble's imports, then those of each unknown block named "Imports".
std::vector<Import> imports_of(const Lines& preamble, std::span<const UnknownSection> unknown);

// True when the text before the first '/' (all of it without one) holds ':'.
bool has_scheme(std::string_view text);
// True when the text holds "://".
bool is_url(std::string_view text);
// The path of an import against an optional base folder or URL.
std::string resolve_import_path(const std::optional<std::string>& base, std::string_view path);
// The visited-set key of a resolved path: a URL as it is, else the canonical absolute
// path when the file system gives one, else the path as it is.
std::string cache_key(std::string_view path);
// The folder that a resolved path's own imports resolve against; nothing without one.
std::optional<std::string> parent_base(std::string_view resolved);

// Loads one import into `sections`: resolves, skips a visited key, asks the source,
// parses, tags origins, qualifies with the alias, merges, then follows the imported
// document's own imports against its folder. A failed parse is wrapped once as Import.
Result<void> load_import(Sections& sections, const std::optional<std::string>& base, std::string_view path,
                         const std::optional<std::string>& alias, bool refresh, bool refresh_all, bool strict,
                         Source source, Visited& visited);
// The same with the index of `sections` (Sections::make_index), kept for the next import.
Result<void> load_import(Sections& sections, Sections::Index& index, const std::optional<std::string>& base,
                         std::string_view path, const std::optional<std::string>& alias, bool refresh,
                         bool refresh_all, bool strict, Source source, Visited& visited);

// Walks the imports over texts at hand (keyed by resolved path) and appends the ones
// whose text is missing. Texts that fail to split, and "Imports" blocks that fail their
// check, are passed over.
void collect_missing(std::span<const Import> imports, const std::optional<std::string>& base,
                     const std::map<std::string, std::string>& available, Visited& visited,
                     std::vector<PendingImport>& missing);

}  // namespace imports
}  // namespace datafile
