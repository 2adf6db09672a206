#include "dataformat/blocks.h"

#include <algorithm>
#include <utility>
#include <variant>

#include "common/utf8.h"
#include "dataformat/linescan.h"
#include "dataformat/text.h"

namespace datafile {
namespace {

// Drops blank edge lines; returns the number of leading lines dropped.
std::size_t trim_lines(Lines& lines) {
  std::size_t leading = 0;
  std::size_t trailing = 0;
  bool text_seen = false;
  lines.each_run([&](const std::string& l, std::size_t count) {
    if (!text::is_blank(l)) {
      text_seen = true;
      trailing = 0;
    } else if (text_seen) {
      trailing += count;
    } else {
      leading += count;
    }
  });
  if (leading == 0 && trailing == 0) return 0;
  Lines kept;
  std::size_t skip = leading;
  std::size_t left = lines.size() - leading - trailing;
  lines.each_run([&](const std::string& l, std::size_t count) {
    const std::size_t skipped = std::min(skip, count);
    skip -= skipped;
    const std::size_t taken = std::min(left, count - skipped);
    left -= taken;
    kept.push_run(l, taken);
  });
  lines = std::move(kept);
  return leading;
}

// The line that starts at `start`, cut as split_lines does; `start` moves past its LF.
std::string_view next_line(std::string_view text, std::size_t& start) {
  const std::size_t from = start;
  std::size_t lf = text.find('\n', from);
  if (lf == std::string_view::npos) {
    start = text.size();
    return text.substr(from);
  }
  start = lf + 1;
  if (lf > from && text[lf - 1] == '\r') --lf;
  return text.substr(from, lf - from);
}

}  // namespace

std::vector<std::string_view> split_lines(std::string_view text) {
  text = common::utf8::without_bom(text);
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
  text = common::utf8::without_bom(text);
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

  // Blank lines of the open block or entry that no text line has followed yet: they are
  // kept only once one does, so the blank edges that trimming drops are never copied.
  struct Blanks {
    std::size_t from = 0;   // offset of the first one in the text
    std::size_t count = 0;
  } blanks;
  bool body_has_text = false;
  auto open_body = [&]() -> std::pair<Lines*, std::size_t*> {
    if (!stack.empty()) {
      Instance& e = entry_at(stack.size());
      return {&e.lines, &e.line};
    }
    return {&doc.blocks.back().lines, &doc.blocks.back().line};
  };
  // Before a header or at the end: blank lines of a body without text count into its
  // line, the trailing ones are dropped.
  auto close_body = [&] {
    if (!doc.blocks.empty() && !body_has_text) *open_body().second += blanks.count;
    blanks = {};
    body_has_text = false;
  };

  std::size_t start = 0;
  while (start < text.size()) {
    const std::size_t line_start = start;
    const std::string_view line = next_line(text, start);
    ++number;

    const linescan::Line read = parser.line(line);
    if (std::holds_alternative<linescan::Error>(read)) return ParseError::subheader_without_header();
    if (const auto* t = std::get_if<linescan::Text>(&read)) {
      if (doc.blocks.empty()) {
        doc.preamble.emplace_back(t->line);
        continue;
      }
      if (text::is_blank(t->line)) {
        if (blanks.count++ == 0) blanks.from = line_start;
        continue;
      }
      const auto [lines, first] = open_body();
      if (!body_has_text) {
        *first += blanks.count;
      } else {
        for (std::size_t at = blanks.from; blanks.count > 0; --blanks.count) lines->emplace_back(next_line(text, at));
      }
      blanks = {};
      body_has_text = true;
      lines->emplace_back(t->line);
      continue;
    }
    close_body();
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
  close_body();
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
