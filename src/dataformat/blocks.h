#pragma once
// A document split into its preamble, its '#' blocks and their nested entries, and the
// writer's rules for blocks kept as written.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "dataformat/error.h"
#include "dataformat/lines.h"

namespace datafile {

// One named entry ('##') or a nested entry ('###' and deeper).
struct Instance {
  std::string name;
  Lines lines;                      // body up to the first child or next header, as written
  std::vector<Instance> children;   // entries one level deeper, in text order
  std::size_t line = 0;             // 1-based text line of lines[0]

  bool operator==(const Instance&) const = default;
};

// One '#' block.
struct Block {
  std::string name;
  Lines lines;                     // text before the first subheader, as written
  std::vector<Instance> instances;
  std::size_t line = 0;            // 1-based text line of lines[0]
  std::optional<std::size_t> first_subheader_line;  // line of the first '##' header

  bool operator==(const Block&) const = default;
};

struct SplitDocument {
  Lines preamble;                     // every line before the first header, never trimmed
  std::vector<Block> blocks;
};

// Cuts a text into lines: at each LF, a CR right before it dropped with it; a last piece
// without LF is a line and keeps a CR it ends with. A leading byte-order mark is skipped
// here and by split_document.
std::vector<std::string_view> split_lines(std::string_view text);

// Fails only with SubheaderWithoutHeader, when a header skips a level.
Result<SplitDocument> split_document(std::string_view text);

// Drops the blank lines at both ends of an entry and of all its descendants; the leading
// ones are counted into `line`.
void trim_blank_edges(Instance& instance);

// The writer's blank-line rule: one LF unless the output is empty or ends with two LFs.
void separate(std::string& out);

// Appends one entry and its children; depth 0 is a '##' entry.
void serialize_instance(std::string& out, const Instance& instance, std::size_t depth);

// A block that no section set took, kept as written (without its line numbers).
struct UnknownSection {
  std::string name;
  Lines lines;
  std::vector<Instance> instances;

  void serialize(std::string& out) const;
  bool operator==(const UnknownSection&) const = default;
};

}  // namespace datafile
