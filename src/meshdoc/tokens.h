#pragma once
// Tokens of a mesh text line, the quoting of names, and the common argument readers with
// their messages.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "meshdoc/parse_error.h"
#include "meshmod/mesh.h"

namespace mesh::parser {

// One body line handed to a block parser.
struct SourceLine {
  std::string_view text;
  std::size_t line = 0;
};

// Length of the Unicode blank at s[i], or 0.
std::size_t blank_at(std::string_view s, std::size_t i);
std::string_view trim(std::string_view s);
bool contains_blank(std::string_view s);

namespace names {

// Tokens of a line: blanks separate; a token opening with '"' runs to the next '"' when
// there is one (the quotes dropped, no blank needed after it).
class Tokens {
 public:
  explicit Tokens(std::string_view text) : rest_(text) {}
  std::optional<std::string_view> next();
  // The text not read yet.
  std::string_view rest() const { return rest_; }

 private:
  std::string_view rest_;
};

// The first token and the rest trimmed; nothing for a line without a token.
std::optional<std::pair<std::string_view, std::string_view>> split_first(std::string_view line);
// Without one pair of enclosing quotes when at least two bytes long.
std::string_view unquote(std::string_view text);

// Writes a name so that Tokens reads it back as one token where possible.
struct Quoted {
  std::string_view name;
};
void append(std::string& out, Quoted q);
std::string to_string(Quoted q);

}  // namespace names

// All tokens of a text, into `out` (cleared first).
void tokenize(std::string_view text, std::vector<std::string_view>& out);

using Args = std::span<const std::string_view>;

Result<evaluator::EvaluationStage> parse_stage(std::size_t line, std::string_view word);

// The common readers; `label` is quoted in their messages.
Result<std::string> parse_name(std::size_t line, std::string_view label, Args args);
// Reads args[at] (or reports it missing).
Result<uint32_t> next_u32(std::size_t line, std::string_view label, Args args, std::size_t at);
Result<float> next_f32(std::size_t line, std::string_view label, Args args, std::size_t at);
Result<float> single_float(std::size_t line, std::string_view label, Args args);
Result<uint32_t> single_u32(std::size_t line, std::string_view label, Args args);
Result<void> no_arguments(std::size_t line, std::string_view label, Args args);
// Every token as a number; stops at the first that is none.
Result<void> floats(std::size_t line, Args args, std::vector<float>& out);
Result<void> integers(std::size_t line, Args args, std::vector<uint32_t>& out);
Result<float> parse_component(std::size_t line, std::string_view token);

ParseError error_at(std::size_t line, std::string message);

}  // namespace mesh::parser
