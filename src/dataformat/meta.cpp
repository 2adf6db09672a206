/*
 * Turns the lines and subsections of a Meta block into a Meta value and writes such a value back
 * as text. Reading handles the block's own lines first, then its subsections, and stops at the
 * first error, which meta_error wraps as a section error. Writing uses the bare "title" and
 * "author" forms, which reading accepts next to the '@' forms.
 */
#include "dataformat/meta.h"

#include "dataformat/text.h"

namespace datafile {

std::string MetaError::message() const {
  switch (kind_) {
    case Kind::EmptyValue:
      return "meta '@" + value_ + "' needs a value";
    case Kind::EmptyBareValue:
      return "meta '" + value_ + "' needs a value";
    case Kind::UnknownDirective:
      return "unknown meta directive '@" + value_ + "'";
    case Kind::NotADirective:
      return "expected a '@directive value' line, got '" + value_ + "'";
    case Kind::UnknownSubsection:
      return "unknown meta subsection '## " + value_ + "'";
  }
  // The switch has no default, so this is reached only by a kind outside the enumerators.
  return {};
}

// The kind is the index into the names, so their order has to follow the enum in the header; a new
// kind needs its name at the same position.
std::string MetaError::debug() const {
  static constexpr const char* names[] = {"EmptyValue", "EmptyBareValue", "UnknownDirective", "NotADirective",
                                          "UnknownSubsection"};
  return std::string(names[static_cast<int>(kind_)]) + "(\"" + value_ + "\")";
}

namespace {

ParseError meta_error(MetaError::Kind kind, std::string_view value) {
  return ParseError::section(box_error(MetaError(kind, std::string(value))));
}

}  // namespace

Result<Meta> Meta::from_block(const Lines& lines, std::span<const Instance> instances) {
  using Kind = MetaError::Kind;
  Meta meta;
  for (const std::string& raw : lines) {
    const std::string_view line = text::trim(raw);
    if (line.empty()) continue;
    const bool directive = line.front() == '@';
    const std::string_view body = directive ? line.substr(1) : line;
    // white_space_at gives the byte length of the white space at a position, or 0. For "author", a
    // two-byte no-break space and "Z", the name ends at 6 and the value starts at 8.
    std::size_t end = 0;
    while (end < body.size() && text::white_space_at(body, end) == 0) ++end;
    const std::string_view name = body.substr(0, end);
    const std::string_view value =
        end < body.size() ? text::trim_start(body.substr(end + text::white_space_at(body, end))) : std::string_view();
    // Checked before the value, so a bare "colour" is reported as not a directive, while "@colour"
    // is reported as lacking a value.
    if (!directive && name != "title" && name != "author") return meta_error(Kind::NotADirective, line);
    if (value.empty()) return meta_error(directive ? Kind::EmptyValue : Kind::EmptyBareValue, name);
    if (name == "title") {
      meta.title = std::string(value);
    } else if (name == "author") {
      meta.author = std::string(value);
    } else {
      return meta_error(Kind::UnknownDirective, name);
    }
  }
  for (const Instance& sub : instances) {
    if (sub.name == "Description") {
      // LF goes only between lines, and a subsection without lines still sets the description, to
      // an empty string.
      std::string description;
      for (std::size_t i = 0; i < sub.lines.size(); ++i) {
        if (i > 0) description += '\n';
        description += sub.lines[i];
      }
      meta.description = std::move(description);
    } else if (sub.name == "Tags") {
      // A repeated Tags subsection replaces the earlier list instead of adding to it.
      meta.tags.clear();
      for (const std::string& raw : sub.lines) {
        const std::string_view tag = text::trim(raw);
        if (!tag.empty()) meta.tags.emplace_back(tag);
      }
    } else {
      return meta_error(Kind::UnknownSubsection, sub.name);
    }
  }
  return meta;
}

void Meta::serialize(std::string& out) const {
  if (empty()) return;
  separate(out);
  out += "# Meta\n";
  if (title || author) {
    out += '\n';
    if (title) out += "title " + *title + "\n";
    if (author) out += "author " + *author + "\n";
  }
  if (description) {
    separate(out);
    out += "## Description\n\n";
    std::size_t start = 0;
    // Writes one line for each piece between LFs, the last included, so an empty description still
    // gives one empty line.
    while (true) {
      const std::size_t lf = description->find('\n', start);
      out.append(*description, start, lf == std::string::npos ? std::string::npos : lf - start);
      out += '\n';
      if (lf == std::string::npos) break;
      start = lf + 1;
    }
  }
  if (!tags.empty()) {
    separate(out);
    out += "## Tags\n\n";
    for (const std::string& tag : tags) {
      // A tag that starts with '#' would be read back as a header; the blank in front
      // keeps it a text line, and reading trims it off again.
      if (!tag.empty() && tag.front() == '#') out += ' ';
      out += tag;
      out += '\n';
    }
  }
}

}  // namespace datafile
