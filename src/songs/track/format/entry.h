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

// How a failing line is reported: at its line (made a file line later) or as the plain
// section error, whose message keeps the entry line.
enum class LineErrors { AtLine, Plain };

// Calls `apply` with every trimmed, non-empty body line and its 1-based number; the first
// failure comes back as the section error, at that line unless `errors` says plain.
datafile::Result<void> each_entry_line(const datafile::Lines& lines,
                                       common::FunctionRef<Result<void>(std::string_view, std::size_t)> apply,
                                       LineErrors errors = LineErrors::AtLine);

}  // namespace track::format
