#pragma once
// How the block parsers hand their errors to the data-file format, and the loop over the
// trimmed body lines of an entry.

#include <cstddef>
#include <span>
#include <string>
#include <string_view>

#include "common/function_ref.h"
#include "dataformat/error.h"
#include "dataformat/lines.h"
#include "songs/track/format/error.h"

namespace track::format {

// The section error at the error's own line (a Line error), to be made a file line.
datafile::ParseError section_error_at(std::size_t line, ParseError error);
// The plain section error, shown unchanged and never moved.
datafile::ParseError section_error(ParseError error);

// One body line: trimmed, and whether it starts with a space or a tab.
struct BodyLine {
  bool indented = false;
  std::string_view text;
};
BodyLine body_line(std::string_view raw);

// Calls `apply` with every trimmed, non-empty body line and its 1-based number; the first
// failure comes back as the section error at that line, which becomes a file line.
datafile::Result<void> each_entry_line(const datafile::Lines& lines,
                                       common::FunctionRef<Result<void>(std::string_view, std::size_t)> apply);

}  // namespace track::format
