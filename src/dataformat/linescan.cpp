/*
 * Splits lines into headers, text and level errors, with parsing kept apart from the change to the
 * path.
 */
#include "dataformat/linescan.h"

#include <algorithm>

#include "dataformat/text.h"

namespace linescan {

std::size_t PathChanges::apply() {
  const std::size_t n = std::min(drop, path->size());
  path->resize(path->size() - n);
  path->push_back(std::move(name));
  return path->size() - 1;
}

HeaderLine parse_header(std::vector<std::string>& path, std::string_view line) {
  // A line of only '#' finds no other character; min turns npos into its length.
  const std::size_t level = std::min(line.find_first_not_of('#'), line.size());
  if (level == 0) return NotHeader{};
  if (path.size() < level - 1) return LevelSkip{};
  const std::string_view name = datafile::text::trim(line.substr(level));
  // With A and B open, "## C" drops 2 + 1 - 2 = 1 name.
  return PathChanges{std::string(name), &path, path.size() + 1 - level};
}

Line Parser::line(std::string_view line) {
  HeaderLine h = parse_header(path, line);
  if (auto* changes = std::get_if<PathChanges>(&h)) return Header{changes->apply()};
  if (std::holds_alternative<LevelSkip>(h)) return Error{};
  return Text{line};
}

}  // namespace linescan
