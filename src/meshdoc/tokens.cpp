/*
 * Splits lines of the mesh text into words and converts those words into names, numbers and
 * stages. The tokenizer walks a view of the line, honouring double quotes, and the argument
 * helpers then work on the resulting list of views, turning a bad or missing word into an error
 * that carries the line number. Tokens point into the original text, which must therefore outlive
 * them.
 */
#include "meshdoc/tokens.h"

#include <fmt/format.h>

#include "dataformat/text.h"
#include "meshdoc/numbers.h"

namespace mesh::parser {

// Returns how many bytes the blank at i occupies, or 0 if there is none, so callers can skip by
// the result. The index must be inside the string. ASCII is decided here; only other bytes need
// the wider lookup.
std::size_t blank_at(std::string_view s, std::size_t i) {
  const unsigned char c = static_cast<unsigned char>(s[i]);
  if (c < 0x80) return c == ' ' || (c >= 0x09 && c <= 0x0D) ? 1 : 0;
  return datafile::text::white_space_at(s, i);
}
std::string_view trim(std::string_view s) { return datafile::text::trim(s); }

bool contains_blank(std::string_view s) {
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (blank_at(s, i) != 0) return true;
  }
  return false;
}

namespace names {

std::optional<std::string_view> Tokens::next() {
  std::size_t i = 0;
  while (i < rest_.size()) {
    const std::size_t b = blank_at(rest_, i);
    if (b == 0) break;
    i += b;
  }
  rest_.remove_prefix(i);
  // Only blanks were left, which ends the sequence; an empty quoted token is returned as a value
  // instead.
  if (rest_.empty()) return std::nullopt;
  if (rest_.front() == '"') {
    const std::size_t close = rest_.find('"', 1);
    // Without a closing quote the mark is an ordinary character: `"ab cd` yields `"ab` and then
    // `cd`.
    if (close != std::string_view::npos) {
      const std::string_view token = rest_.substr(1, close - 1);
      // No blank is required after the closing quote, so `"a"b` yields `a` and then `b`.
      rest_.remove_prefix(close + 1);
      return token;
    }
  }
  std::size_t end = 0;
  while (end < rest_.size() && blank_at(rest_, end) == 0) ++end;
  const std::string_view token = rest_.substr(0, end);
  rest_.remove_prefix(end);
  return token;
}

// Only the first token loses its quotes: `"my mesh" 1 2` gives `my mesh` and `1 2`.
std::optional<std::pair<std::string_view, std::string_view>> split_first(std::string_view line) {
  Tokens tokens(line);
  const auto first = tokens.next();
  if (!first) return std::nullopt;
  return std::pair{*first, trim(tokens.rest())};
}

std::string_view unquote(std::string_view text) {
  // The length test keeps a lone quote mark from counting as both the opening and the closing one.
  if (text.size() >= 2 && text.front() == '"' && text.back() == '"') return text.substr(1, text.size() - 2);
  return text;
}

void append(std::string& out, Quoted q) {
  // Written bare, an empty name would disappear when read back and one with a blank would split in
  // two. So `my mesh` gets quotes while `cube` does not.
  if (q.name.empty() || q.name.front() == '"' || contains_blank(q.name)) {
    out += '"';
    out += q.name;
    out += '"';
  } else {
    out += q.name;
  }
}

std::string to_string(Quoted q) {
  std::string out;
  append(out, q);
  return out;
}

}  // namespace names

// Replaces the contents of out, so one vector can be reused from line to line.
void tokenize(std::string_view text, std::vector<std::string_view>& out) {
  out.clear();
  names::Tokens tokens(text);
  while (auto t = tokens.next()) out.push_back(*t);
}

ParseError error_at(std::size_t line, std::string message) { return ParseError::line(line, std::move(message)); }

Result<evaluator::EvaluationStage> parse_stage(std::size_t line, std::string_view word) {
  using evaluator::EvaluationStage;
  if (word == "import") return EvaluationStage::Import;
  if (word == "build") return EvaluationStage::Build;
  if (word == "runtime") return EvaluationStage::Runtime;
  return error_at(line, fmt::format("expected a stage (import/build/runtime), found `{}`", word));
}

Result<std::string> parse_name(std::size_t line, std::string_view label, Args args) {
  if (args.empty()) return error_at(line, fmt::format("{} expects a name", label));
  if (args.size() > 1) return error_at(line, fmt::format("{} expects a single name", label));
  // Copied into a string, so the name no longer depends on the line's text.
  return std::string(args[0]);
}

// Reads the word at position at; a missing word and an unreadable one get different messages, and
// later words are left to the caller.
Result<uint32_t> next_u32(std::size_t line, std::string_view label, Args args, std::size_t at) {
  if (at >= args.size()) return error_at(line, fmt::format("expected {}", label));
  const auto v = read_u32(args[at]);
  if (!v) return error_at(line, fmt::format("expected {}, found `{}`", label, args[at]));
  return *v;
}

Result<float> next_f32(std::size_t line, std::string_view label, Args args, std::size_t at) {
  if (at >= args.size()) return error_at(line, fmt::format("expected {}", label));
  const auto v = read_f32(args[at]);
  if (!v) return error_at(line, fmt::format("expected {}, found `{}`", label, args[at]));
  return *v;
}

Result<float> single_float(std::size_t line, std::string_view label, Args args) {
  Result<float> v = next_f32(line, label, args, 0);
  // Extra words are reported only after the first one has been read, so `x 1` complains about `x`
  // and `1 x` about the extra argument.
  if (v && args.size() > 1) return error_at(line, fmt::format("{} has unexpected extra arguments", label));
  return v;
}

Result<uint32_t> single_u32(std::size_t line, std::string_view label, Args args) {
  Result<uint32_t> v = next_u32(line, label, args, 0);
  if (v && args.size() > 1) return error_at(line, fmt::format("{} has unexpected extra arguments", label));
  return v;
}

Result<void> no_arguments(std::size_t line, std::string_view label, Args args) {
  if (!args.empty()) return error_at(line, fmt::format("{} has unexpected extra arguments", label));
  return {};
}

// No arguments is a success with an empty list. On failure out still holds the numbers before the
// bad word, so check the result before using it.
Result<void> floats(std::size_t line, Args args, std::vector<float>& out) {
  out.clear();
  for (std::string_view t : args) {
    const auto v = read_f32(t);
    if (!v) return error_at(line, fmt::format("expected a number, found `{}`", t));
    out.push_back(*v);
  }
  return {};
}

Result<void> integers(std::size_t line, Args args, std::vector<uint32_t>& out) {
  out.clear();
  for (std::string_view t : args) {
    const auto v = read_u32(t);
    if (!v) return error_at(line, fmt::format("expected an integer, found `{}`", t));
    out.push_back(*v);
  }
  return {};
}

Result<float> parse_component(std::size_t line, std::string_view token) {
  const auto v = read_f32(token);
  if (!v) return error_at(line, fmt::format("expected a number, found `{}`", token));
  return *v;
}

}  // namespace mesh::parser
