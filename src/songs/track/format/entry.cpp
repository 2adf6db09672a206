/*
 * Wraps reader errors as data-file section errors and feeds trimmed body lines to a callback,
 * stopping at the first failure.
 */
#include "songs/track/format/entry.h"

#include "songs/track/format/values.h"

namespace track::format {

datafile::ParseError section_error_at(std::size_t line, ParseError error) {
  return datafile::ParseError::section_at(line, datafile::box_error(std::move(error)));
}

datafile::ParseError section_error(ParseError error) {
  return datafile::ParseError::section(datafile::box_error(std::move(error)));
}

BodyLine body_line(std::string_view raw) {
  // The indent is judged on the raw text, because trimming removes it.
  return {!raw.empty() && (raw[0] == ' ' || raw[0] == '\t'), trim(raw)};
}

datafile::Result<void> each_entry_line(const datafile::Lines& lines,
                                       common::FunctionRef<Result<void>(std::string_view, std::size_t)> apply) {
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const std::string_view text = trim(lines[i]);
    // Blank lines are skipped but still counted, so later numbers keep matching the body.
    if (text.empty()) continue;
    Result<void> r = apply(text, i + 1);
    if (!r) return section_error_at(i + 1, std::move(r).error());
  }
  return {};
}

}  // namespace track::format
