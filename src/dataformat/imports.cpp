/*
 * Reads import lines, resolves their paths and merges the imported documents into a set of
 * sections. Lines come in a lenient form from the preamble and a checked form from Imports blocks,
 * and imports_of() joins the two. load_import() then walks the imports depth first through
 * load_nested(), while collect_missing() makes a similar walk over texts already at hand and lists
 * those still to be fetched. Both walks rely on a visited set keyed by cache_key(), which the
 * caller owns and which ends import cycles.
 */
#include "dataformat/imports.h"

#include <filesystem>
#include <system_error>

#include "dataformat/document.h"
#include "dataformat/text.h"

namespace datafile {

// Each factory fills the texts its kind shows in message() and leaves the others empty.
ImportsError ImportsError::unknown_token(std::string token, std::string line) {
  return ImportsError(Kind::UnknownToken, std::move(token), std::move(line), {});
}
ImportsError ImportsError::missing_alias(std::string line) {
  return ImportsError(Kind::MissingAlias, {}, std::move(line), {});
}
ImportsError ImportsError::repeated(std::string token, std::string line) {
  return ImportsError(Kind::Repeated, std::move(token), std::move(line), {});
}
ImportsError ImportsError::block(std::string name) { return ImportsError(Kind::Block, {}, {}, std::move(name)); }

std::string ImportsError::message() const {
  switch (kind_) {
    case Kind::UnknownToken:
      return "unknown token '" + token_ + "' in import line '" + line_ + "'";
    case Kind::MissingAlias:
      return "'as' needs an alias after it in import line '" + line_ + "'";
    case Kind::Repeated:
      return "'" + token_ + "' given twice in import line '" + line_ + "'";
    case Kind::Block:
      return "'# Imports' takes no '## " + name_ + "' block, only 'path [as Alias] [refresh]' lines";
  }
  return {};
}

std::string ImportsError::debug() const {
  switch (kind_) {
    case Kind::UnknownToken:
      return "UnknownToken { token: \"" + token_ + "\", line: \"" + line_ + "\" }";
    case Kind::MissingAlias:
      return "MissingAlias(\"" + line_ + "\")";
    case Kind::Repeated:
      return "Repeated { token: \"" + token_ + "\", line: \"" + line_ + "\" }";
    case Kind::Block:
      return "Block(\"" + name_ + "\")";
  }
  return {};
}

namespace imports {

namespace {

struct Word {
  std::string_view text;
  // Tells a quoted word from a bare one, so that "as" in quotes is not taken for the keyword.
  bool quoted = false;
};

// Words between white space; a word opening with '"' that has a closing '"' is the text
// between the two, blanks included.
std::vector<Word> preamble_words(std::string_view s) {
  std::vector<Word> out;
  std::size_t i = 0;
  while (i < s.size()) {
    // Advances by the byte length of the white space found, which may be more than one.
    if (std::size_t n = text::white_space_at(s, i)) {
      i += n;
      continue;
    }
    if (s[i] == '"') {
      // Without a closing quote the word is read as a bare one with its quote kept: "a b gives "a
      // and b. A quote in the middle of a word has no effect either.
      const std::size_t close = s.find('"', i + 1);
      if (close != std::string_view::npos) {
        out.push_back({s.substr(i + 1, close - i - 1), true});
        i = close + 1;
        continue;
      }
    }
    const std::size_t start = i;
    while (i < s.size() && text::white_space_at(s, i) == 0) ++i;
    out.push_back({s.substr(start, i - start), false});
  }
  return out;
}

}  // namespace

// Lenient reader: a line counts if it begins with the prefix exactly, without indent, and odd
// words after the path are ignored rather than reported. The last "as" wins, so "as A as B" gives
// B.
std::vector<Import> parse_imports(const Lines& preamble) {
  std::vector<Import> out;
  constexpr std::string_view prefix = "@import ";
  for (const std::string& line : preamble) {
    if (!std::string_view(line).starts_with(prefix)) continue;
    const std::vector<Word> words = preamble_words(std::string_view(line).substr(prefix.size()));
    if (words.empty()) continue;
    Import import{std::string(words[0].text), std::nullopt, false};
    for (std::size_t i = 1; i < words.size(); ++i) {
      // Skips quoted words as options. An alias may still be quoted, because "as" takes the next
      // word without looking at this flag.
      if (words[i].quoted) continue;
      if (words[i].text == "as") {
        // "as" takes the next word; as the last word it leaves no alias.
        import.alias =
            i + 1 < words.size() ? std::optional<std::string>(std::string(words[i + 1].text)) : std::nullopt;
        // Steps over the alias, so "as refresh" names the alias refresh and doesn't set the flag.
        ++i;
      } else if (words[i].text == "refresh") {
        import.refresh = true;
      }
    }
    out.push_back(std::move(import));
  }
  return out;
}

// Strict reader for one line of an Imports block. A blank line is a success with no import, which
// callers must tell apart from an error. Quotes have no meaning here, so a path can't contain
// white space.
Result<std::optional<Import>, ImportsError> parse_section_line(std::string_view raw) {
  const std::string_view line = text::trim(raw);
  const std::vector<std::string_view> words = text::split_white_space(line);
  if (words.empty()) return std::optional<Import>();
  Import import{std::string(words[0]), std::nullopt, false};
  bool refresh_given = false;
  for (std::size_t i = 1; i < words.size(); ++i) {
    if (words[i] == "as") {
      // Tested before the missing alias, so "a.track as A as" is reported as a repeated "as".
      if (import.alias) return ImportsError::repeated("as", std::string(line));
      if (i + 1 >= words.size()) return ImportsError::missing_alias(std::string(line));
      import.alias = std::string(words[++i]);
    } else if (words[i] == "refresh") {
      if (refresh_given) return ImportsError::repeated("refresh", std::string(line));
      refresh_given = true;
      import.refresh = true;
    } else {
      return ImportsError::unknown_token(std::string(words[i]), std::string(line));
    }
  }
  return std::optional<Import>(std::move(import));
}

Result<std::vector<Import>> parse_imports_section(const Lines& lines, std::size_t first_line) {
  std::vector<Import> out;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    auto r = parse_section_line(lines[i]);
    if (!r) return ParseError::section_at(first_line + i, box_error(std::move(r).error()));
    if (r->has_value()) out.push_back(std::move(**r));
  }
  return out;
}

Result<void> check_imports_section(const Lines& lines, std::size_t line,
                                   std::optional<std::size_t> first_subheader_line,
                                   std::span<const Instance> instances) {
  // Subheaders are tested before the lines, so a block with both faults reports the subheader,
  // even if the bad line stands above it.
  if (!instances.empty()) {
    return ParseError::from_section_maybe_at(ImportsError::block(instances.front().name), first_subheader_line);
  }
  for (std::size_t i = 0; i < lines.size(); ++i) {
    auto r = parse_section_line(lines[i]);
    if (!r) return ParseError::section_at(line + i, box_error(std::move(r).error()));
  }
  return {};
}

// Preamble imports come before those of the blocks, which sets the order in which they are loaded.
// Bad and blank lines in a block are dropped without an error.
std::vector<Import> imports_of(const Lines& preamble, std::span<const UnknownSection> unknown) {
  std::vector<Import> out = parse_imports(preamble);
  for (const UnknownSection& block : unknown) {
    if (block.name != "Imports") continue;
    for (const std::string& line : block.lines) {
      auto r = parse_section_line(line);
      if (r && r->has_value()) out.push_back(std::move(**r));
    }
  }
  return out;
}

// Looks for a colon before the first slash: a:b/c has a scheme, dir/a:b has none. This is wider
// than is_url(), which wants "://".
bool has_scheme(std::string_view text) {
  const std::string_view head = text.substr(0, text.find('/'));
  return head.find(':') != std::string_view::npos;
}

bool is_url(std::string_view text) { return text.find("://") != std::string_view::npos; }

std::string resolve_import_path(const std::optional<std::string>& base, std::string_view path) {
  namespace fs = std::filesystem;
  if (has_scheme(path)) return std::string(path);
  // Without a base, or with an absolute path, there is nothing to join and the path stays as
  // written.
  if (!base || fs::path(path).is_absolute()) return std::string(path);
  if (text::is_valid_utf8(*base) && is_url(*base)) {
    // URLs are joined as text with exactly one slash between the parts, since a filesystem join
    // may use another separator. A base ending in a//  and the path b.track give a/b.track at the
    // end.
    std::string_view b = *base;
    while (!b.empty() && b.back() == '/') b.remove_suffix(1);
    std::string out(b);
    out += '/';
    out += path;
    return out;
  }
  return (fs::path(*base) / fs::path(path)).string();
}

// Two spellings of one existing file, through ".." or a symbolic link, get the same key. A URL, or
// a path that can't be resolved on disk, is its own key. The error code overload keeps a missing
// file from throwing.
std::string cache_key(std::string_view path) {
  if (is_url(path)) return std::string(path);
  std::error_code ec;
  const std::filesystem::path canonical = std::filesystem::canonical(std::filesystem::path(path), ec);
  if (ec || canonical.empty()) return std::string(path);
  return canonical.string();
}

// Gives the folder against which a file's own imports are resolved: lib/a.track gives lib. A bare
// a.track has no folder, so its imports are used as written.
std::optional<std::string> parent_base(std::string_view resolved) {
  const std::filesystem::path p{std::string(resolved)};
  if (!p.has_relative_path()) return std::nullopt;
  std::string parent = p.parent_path().string();
  if (parent.empty()) return std::nullopt;
  return parent;
}

namespace {

// A source that finds a text under more than one path (the song source looks up only
// the last path component) can make a file import itself through ever longer paths that
// never repeat a key; the nesting bound ends such a chain with an error.
constexpr std::size_t max_import_depth = 64;

Result<void> load_nested(Sections& sections, Sections::Index& index, const std::optional<std::string>& base,
                         std::string_view path, const std::optional<std::string>& alias, bool refresh,
                         bool refresh_all, bool strict, Source source, Visited& visited, std::size_t depth) {
  const std::string resolved = resolve_import_path(base, path);
  // Marked before the text is read, so a file that imports itself through others finds its key
  // here and the walk ends. A second import of the same file does nothing, even under another
  // alias.
  if (!visited.insert(cache_key(resolved)).second) return {};
  std::optional<std::string> text = source(resolved, refresh);
  // A source with no text for the path is no error; the import is skipped and stays marked as
  // visited.
  if (!text) return {};
  // The first file has depth 0, so depths 0 to 63 load and 64 fails. Coming after the two returns
  // above, the limit doesn't hit files already visited or without text.
  if (depth >= max_import_depth) {
    return ParseError::import(text::lossy_utf8(resolved),
                              ParseError::section(box_error(MessageError(
                                  "imports nest deeper than " + std::to_string(max_import_depth) + " levels"))));
  }

  // Parsing goes into a separate object, so a file that fails to parse leaves nothing half-read in
  // sections.
  std::unique_ptr<Sections> imported = sections.make_empty();
  Lines preamble;
  Meta meta;
  std::vector<UnknownSection> unknown;
  Result<void> parsed = detail::parse_document(*text, strict, preamble, *imported, meta, unknown);
  if (!parsed) return ParseError::import(text::lossy_utf8(resolved), std::move(parsed).error());

  imported->set_origin(resolved);
  const std::vector<Import> nested = imports_of(preamble, unknown);
  // Has to run before the merge, which moves the imported entries away.
  if (alias) imported->qualify_collisions(sections, index, *alias);
  sections.merge_first_wins(std::move(*imported), index);
  // Released before the recursion, so a long chain of imports doesn't keep one such object alive
  // per level.
  imported.reset();

  const std::optional<std::string> folder = parent_base(resolved);
  for (const Import& import : nested) {
    // A refresh on one import covers that file alone; refresh_all is what passes down to deeper
    // levels.
    Result<void> r = load_nested(sections, index, folder, import.path, import.alias, refresh_all || import.refresh,
                                 refresh_all, strict, source, visited, depth + 1);
    // The first error ends the walk, but what was merged before it stays in sections.
    if (!r) return r;
  }
  return {};
}

}  // namespace

Result<void> load_import(Sections& sections, const std::optional<std::string>& base, std::string_view path,
                         const std::optional<std::string>& alias, bool refresh, bool refresh_all, bool strict,
                         Source source, Visited& visited) {
  // Builds an index for this one call. A caller with several imports can keep one index and pass
  // it to the other overload.
  const std::unique_ptr<Sections::Index> index = sections.make_index();
  return load_nested(sections, *index, base, path, alias, refresh, refresh_all, strict, source, visited, 0);
}

Result<void> load_import(Sections& sections, Sections::Index& index, const std::optional<std::string>& base,
                         std::string_view path, const std::optional<std::string>& alias, bool refresh,
                         bool refresh_all, bool strict, Source source, Visited& visited) {
  return load_nested(sections, index, base, path, alias, refresh, refresh_all, strict, source, visited, 0);
}

// Missing paths are marked as visited too, so each is listed once, with the alias and refresh of
// its first import. A later call with the same set skips them, even if their text is available by
// then. The recursion enters only texts found in the map, each path once, so it ends without a
// depth limit.
void collect_missing(std::span<const Import> imports, const std::optional<std::string>& base,
                     const std::map<std::string, std::string>& available, Visited& visited,
                     std::vector<PendingImport>& missing) {
  for (const Import& import : imports) {
    const std::string resolved = resolve_import_path(base, import.path);
    if (!visited.insert(cache_key(resolved)).second) continue;
    const auto it = available.find(resolved);
    if (it == available.end()) {
      missing.push_back(PendingImport{resolved, import.alias, import.refresh});
      continue;
    }
    Result<SplitDocument> split = split_document(it->second);
    // A text that can't be split is passed over without an error, and its imports are not
    // followed.
    if (!split) continue;
    std::vector<Import> nested = parse_imports(split->preamble);
    for (const Block& block : split->blocks) {
      if (block.name != "Imports") continue;
      // A bad block loses its own imports, while those of the preamble and of other blocks still
      // count.
      if (!check_imports_section(block.lines, block.line, block.first_subheader_line, block.instances)) continue;
      Result<std::vector<Import>> more = parse_imports_section(block.lines, block.line);
      if (!more) continue;
      nested.insert(nested.end(), more->begin(), more->end());
    }
    collect_missing(nested, parent_base(resolved), available, visited, missing);
  }
}

}  // namespace imports
}  // namespace datafile
