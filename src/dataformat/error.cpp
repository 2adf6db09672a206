/*
 * Builds the error values of the format and renders them as a user message, a cause chain or a
 * diagnostic form. The factories wrap a boxed error in one variant, and message(), source() and
 * debug() each visit that variant. Section stays invisible in the message and the chain but is
 * named in the diagnostic form. Line numbers start out relative to an entry and are made absolute
 * by shifted().
 */
#include "dataformat/error.h"

namespace datafile {
namespace {

// Joins the call operators of several lambdas in one object, so std::visit picks the lambda by
// variant type. A variant without a matching lambda fails to compile.
template <class... F>
struct Overload : F... {
  using F::operator()...;
};
template <class... F>
Overload(F...) -> Overload<F...>;

}  // namespace

// Escapes the quote and the backslash alone; a line break passes through as it is. For example,
// a"b becomes "a\"b".
std::string debug_quoted(std::string_view s) {
  std::string out = "\"";
  for (char c : s) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  out += '"';
  return out;
}

std::string MessageError::debug() const { return "MessageError(" + debug_quoted(text_) + ")"; }

ParseError ParseError::subheader_without_header() { return ParseError(SubheaderWithoutHeader{}); }

ParseError ParseError::stray_line(std::string line) { return ParseError(StrayLine{std::move(line)}); }

ParseError ParseError::section(BoxedError source) { return ParseError(Section{std::move(source)}); }

ParseError ParseError::section_at(std::size_t line, BoxedError source) {
  return ParseError(SectionAt{line, std::move(source)});
}

// The inner error goes to the heap because a ParseError can't hold another one by value inside its
// own variant.
ParseError ParseError::import(std::string path, ParseError source) {
  return ParseError(Import{std::move(path), std::make_unique<ParseError>(std::move(source))});
}

ParseError ParseError::from_section_maybe_at(BoxedError source, std::optional<std::size_t> line) {
  if (line) return section_at(*line, std::move(source));
  return section(std::move(source));
}

std::optional<std::size_t> ParseError::line() const {
  if (const auto* at = std::get_if<SectionAt>(&v_)) return at->line;
  return std::nullopt;
}

ParseError ParseError::shifted(std::size_t offset) && {
  if (auto* at = std::get_if<SectionAt>(&v_)) at->line = offset + at->line - 1;
  return std::move(*this);
}

std::string ParseError::message() const {
  return std::visit(
      Overload{
          [](const SubheaderWithoutHeader&) -> std::string {
            return "subheader without an enclosing header";
          },
          [](const StrayLine& e) -> std::string { return "line outside any section: " + e.line; },
          [](const Section& e) -> std::string { return e.source ? e.source->message() : std::string(); },
          [](const SectionAt& e) -> std::string {
            return "line " + std::to_string(e.line) + ": " +
                   (e.source ? e.source->message_after_line() : std::string());
          },
          [](const Import& e) -> std::string {
            return "in import " + e.path + ": " + (e.source ? e.source->message() : std::string());
          },
      },
      v_);
}

// Section skips to the cause of its boxed error, because message() already shows that error's own
// text and the chain would repeat it. The pointer is owned by this error and is valid no longer
// than it.
const Error* ParseError::source() const {
  return std::visit(Overload{
                        [](const SubheaderWithoutHeader&) -> const Error* { return nullptr; },
                        [](const StrayLine&) -> const Error* { return nullptr; },
                        [](const Section& e) -> const Error* { return e.source ? e.source->source() : nullptr; },
                        [](const SectionAt& e) -> const Error* { return e.source.get(); },
                        [](const Import& e) -> const Error* { return e.source.get(); },
                    },
                    v_);
}

std::string ParseError::debug() const {
  // A moved-from error can hold a null source, which is printed as "null" instead of being
  // followed.
  auto inner = [](const Error* e) { return e ? e->debug() : std::string("null"); };
  return std::visit(
      Overload{
          [](const SubheaderWithoutHeader&) -> std::string { return "SubheaderWithoutHeader"; },
          [](const StrayLine& e) -> std::string { return "StrayLine(" + debug_quoted(e.line) + ")"; },
          [&](const Section& e) -> std::string { return "Section(" + inner(e.source.get()) + ")"; },
          [&](const SectionAt& e) -> std::string {
            return "SectionAt { line: " + std::to_string(e.line) + ", source: " + inner(e.source.get()) + " }";
          },
          [&](const Import& e) -> std::string {
            return "Import { path: " + debug_quoted(e.path) + ", source: " + inner(e.source.get()) + " }";
          },
      },
      v_);
}

}  // namespace datafile
