/*
 * Appends section and entry headers to the output, each after the separator, with a blank line
 * between a section header and any free lines.
 */
#include "dataformat/section.h"

namespace datafile::detail {

void write_section_header(std::string& out, std::string_view name, const Lines& lines) {
  separate(out);
  out += "# ";
  out += name;
  out += '\n';
  if (!lines.empty()) {
    out += '\n';
    for (const std::string& line : lines) {
      out += line;
      out += '\n';
    }
  }
}

void write_entry_header(std::string& out, std::string_view name) {
  separate(out);
  out += "## ";
  out += name;
  out += '\n';
}

}  // namespace datafile::detail
