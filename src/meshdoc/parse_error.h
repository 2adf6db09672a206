#pragma once
// The error of the mesh text grammar and reader, and the result type its parsers return.

#include <cstddef>
#include <memory>
#include <string>
#include <variant>

#include "dataformat/error.h"

namespace mesh::parser {

class ParseError : public datafile::Error {
 public:
  struct Line {
    std::size_t line = 0;
    std::string message;
  };
  struct Import {
    std::string path;
    std::unique_ptr<ParseError> source;
  };
  struct NonUtf8 {
    std::string path;
  };
  using Variant = std::variant<Line, Import, NonUtf8>;

  static ParseError line(std::size_t line, std::string message) { return ParseError(Line{line, std::move(message)}); }
  static ParseError import(std::string path, ParseError source) {
    return ParseError(Import{std::move(path), std::make_unique<ParseError>(std::move(source))});
  }
  static ParseError non_utf8(std::string path) { return ParseError(NonUtf8{std::move(path)}); }

  explicit ParseError(Variant v) : v_(std::move(v)) {}
  ParseError(ParseError&&) noexcept = default;
  ParseError& operator=(ParseError&&) noexcept = default;
  ParseError(const ParseError& other);
  ParseError& operator=(const ParseError& other);

  const Variant& variant() const { return v_; }
  // The Line variant, or null.
  const Line* as_line() const { return std::get_if<Line>(&v_); }

  // "line {}: {}", "failed to parse imported file `{}`: {}", "imported file `{}` is not
  // valid UTF-8 text".
  std::string message() const override;
  const datafile::Error* source() const override;
  std::string debug() const override;

 private:
  Variant v_;
};

template <class T>
using Result = datafile::Result<T, ParseError>;

}  // namespace mesh::parser
