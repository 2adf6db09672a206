#include "dataformat/blocks.h"

#include <algorithm>
#include <variant>

#include "dataformat/linescan.h"
#include "dataformat/text.h"

namespace datafile {
namespace {

// Drops blank edge lines; returns the number of leading lines dropped.
std::size_t trim_lines(std::vector<std::string>& lines) {
  const auto first = std::find_if(lines.begin(), lines.end(), [](const std::string& l) { return !text::is_blank(l); });
  const std::size_t leading = static_cast<std::size_t>(first - lines.begin());
  lines.erase(lines.begin(), first);
  while (!lines.empty() && text::is_blank(lines.back())) lines.pop_back();
  return leading;
}

}  // namespace

std::vector<std::string_view> split_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    const std::size_t lf = text.find('\n', start);
    if (lf == std::string_view::npos) {
      lines.push_back(text.substr(start));
      break;
    }
    std::size_t end = lf;
    if (end > start && text[end - 1] == '\r') --end;
    lines.push_back(text.substr(start, end - start));
    start = lf + 1;
  }
  return lines;
}

Result<SplitDocument> split_document(std::string_view text) {
  SplitDocument doc;
  linescan::Parser parser;
  // Indices from the last block's instances down to the most recently opened entry.
  std::vector<std::size_t> stack;
  std::size_t number = 0;

  // The entry at the end of the first `depth` positions of the stack.
  auto entry_at = [&](std::size_t depth) -> Instance& {
    Instance* e = &doc.blocks.back().instances[stack[0]];
    for (std::size_t k = 1; k < depth; ++k) e = &e->children[stack[k]];
    return *e;
  };

  std::size_t start = 0;
  while (start < text.size()) {
    // One line, cut as split_lines does.
    std::size_t lf = text.find('\n', start);
    std::size_t next = lf + 1;
    if (lf == std::string_view::npos) {
      lf = text.size();
      next = text.size();
    } else if (lf > start && text[lf - 1] == '\r') {
      --lf;
    }
    const std::string_view line = text.substr(start, lf - start);
    start = next;
    ++number;

    const linescan::Line read = parser.line(line);
    if (std::holds_alternative<linescan::Error>(read)) return ParseError::subheader_without_header();
    if (const auto* t = std::get_if<linescan::Text>(&read)) {
      if (!stack.empty()) {
        entry_at(stack.size()).lines.emplace_back(t->line);
      } else if (!doc.blocks.empty()) {
        doc.blocks.back().lines.emplace_back(t->line);
      } else {
        doc.preamble.emplace_back(t->line);
      }
      continue;
    }
    const std::size_t depth = std::get<linescan::Header>(read).depth;
    if (depth == 0) {
      Block block;
      block.name = parser.path.back();
      block.line = number + 1;
      doc.blocks.push_back(std::move(block));
      stack.clear();
      continue;
    }
    Block& block = doc.blocks.back();
    if (!block.first_subheader_line) block.first_subheader_line = number;
    stack.resize(depth - 1);
    std::vector<Instance>& siblings = depth == 1 ? block.instances : entry_at(depth - 1).children;
    Instance entry;
    entry.name = parser.path.back();
    entry.line = number + 1;
    siblings.push_back(std::move(entry));
    stack.push_back(siblings.size() - 1);
  }

  for (Block& block : doc.blocks) {
    block.line += trim_lines(block.lines);
    for (Instance& entry : block.instances) trim_blank_edges(entry);
  }
  return doc;
}

void trim_blank_edges(Instance& instance) {
  instance.line += trim_lines(instance.lines);
  for (Instance& child : instance.children) trim_blank_edges(child);
}

void separate(std::string& out) {
  if (out.empty()) return;
  if (out.size() >= 2 && out[out.size() - 1] == '\n' && out[out.size() - 2] == '\n') return;
  out += '\n';
}

void serialize_instance(std::string& out, const Instance& instance, std::size_t depth) {
  separate(out);
  out.append(depth + 2, '#');
  out += ' ';
  out += instance.name;
  out += '\n';
  for (const std::string& line : instance.lines) {
    out += line;
    out += '\n';
  }
  for (const Instance& child : instance.children) serialize_instance(out, child, depth + 1);
}

void UnknownSection::serialize(std::string& out) const {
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
  for (const Instance& entry : instances) serialize_instance(out, entry, 0);
}

}  // namespace datafile
