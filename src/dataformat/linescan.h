#pragma once
// The header-line parser: recognises lines that start with '#', their depth, and keeps
// the path of open headers. Pure: no globals, no I/O.

#include <cstddef>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace linescan {

// What one valid header line does to the path of open headers.
struct PathChanges {
  std::string name;                      // the trimmed header name
  std::vector<std::string>* path = nullptr;  // the parser's path, changed by apply
  std::size_t drop = 0;                  // names to remove from the end before the push

  // Drops `drop` names (never more than the path holds), pushes the name and returns the
  // new header's depth (path length after the push, minus 1).
  std::size_t apply();
};

struct NotHeader {};
// The header skips a level: a level-L header needs L - 1 open headers.
struct LevelSkip {};

using HeaderLine = std::variant<NotHeader, LevelSkip, PathChanges>;

// Reads one line against the current path; the path is not changed until apply.
HeaderLine parse_header(std::vector<std::string>& path, std::string_view line);

// One line as the parser sees it.
struct Header {
  std::size_t depth = 0;  // 0 for '#', 1 for '##', ...
};
struct Text {
  std::string_view line;  // the line itself, unchanged
};
struct Error {};

using Line = std::variant<Header, Text, Error>;

class Parser {
 public:
  // Names of the open headers, outermost first.
  std::vector<std::string> path;

  Line line(std::string_view line);
};

}  // namespace linescan
