#pragma once
// The error of the data-file format, the polymorphic error values it wraps, and the
// small result type that every fallible operation of the format returns.

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>

namespace datafile {

// Any error an entry parser can report: a message and an optional cause. Owned through
// BoxedError, movable between threads.
class Error {
 public:
  virtual ~Error() = default;
  virtual std::string message() const = 0;
  // The message shown after the line that a wrapper names (a SectionAt): an error that
  // names a line of its own leaves it out, so the line is shown once. Defaults to message().
  virtual std::string message_after_line() const { return message(); }
  // The cause, or null.
  virtual const Error* source() const { return nullptr; }
  // The diagnostic form: names the variant and its fields. Defaults to the message.
  virtual std::string debug() const { return message(); }

 protected:
  Error() = default;
  Error(const Error&) = default;
  Error(Error&&) = default;
  Error& operator=(const Error&) = default;
  Error& operator=(Error&&) = default;
};

using BoxedError = std::unique_ptr<Error>;

// A text in double quotes with '"' and '\\' escaped, as the debug forms show texts.
std::string debug_quoted(std::string_view s);

template <class E>
BoxedError box_error(E error) {
  return std::make_unique<E>(std::move(error));
}

// An error that is just a message, for parsers that need no type of their own.
class MessageError : public Error {
 public:
  explicit MessageError(std::string text) : text_(std::move(text)) {}
  std::string message() const override { return text_; }
  std::string debug() const override;

 private:
  std::string text_;
};

class ParseError : public Error {
 public:
  enum class Kind { SubheaderWithoutHeader, StrayLine, Section, SectionAt, Import };

  struct SubheaderWithoutHeader {};
  struct StrayLine {
    std::string line;  // trimmed
  };
  // An error that belongs to no line; transparent: shows and chains as the boxed error.
  struct Section {
    BoxedError source;
  };
  struct SectionAt {
    std::size_t line = 0;  // 1-based; absolute once it leaves the entry's parser
    BoxedError source;
  };
  struct Import {
    std::string path;  // the resolved path, as displayed
    std::unique_ptr<ParseError> source;
  };
  using Variant = std::variant<SubheaderWithoutHeader, StrayLine, Section, SectionAt, Import>;

  static ParseError subheader_without_header();
  static ParseError stray_line(std::string line);
  static ParseError section(BoxedError source);
  static ParseError section_at(std::size_t line, BoxedError source);
  static ParseError import(std::string path, ParseError source);
  // SectionAt with a line, Section without one.
  static ParseError from_section_maybe_at(BoxedError source, std::optional<std::size_t> line);
  template <class E>
  static ParseError from_section_maybe_at(E error, std::optional<std::size_t> line) {
    return from_section_maybe_at(box_error(std::move(error)), line);
  }

  // From one of the variant structs, e.g. ParseError(ParseError::StrayLine{"x"}).
  template <class V>
    requires(std::is_same_v<V, SubheaderWithoutHeader> || std::is_same_v<V, StrayLine> ||
             std::is_same_v<V, Section> || std::is_same_v<V, SectionAt> || std::is_same_v<V, Import>)
  explicit ParseError(V variant) : v_(std::in_place_type<V>, std::move(variant)) {}
  ParseError(ParseError&&) noexcept = default;
  ParseError& operator=(ParseError&&) noexcept = default;

  Kind kind() const { return static_cast<Kind>(v_.index()); }
  const Variant& variant() const { return v_; }
  Variant& variant() { return v_; }
  // The line of a SectionAt; nothing for the other variants.
  std::optional<std::size_t> line() const;

  // A SectionAt gets line = offset + line - 1 (offset: the entry's first body line);
  // every other variant is returned unchanged.
  ParseError shifted(std::size_t offset) &&;

  std::string message() const override;
  const Error* source() const override;
  std::string debug() const override;

 private:
  Variant v_;
};

// A value or an error. Parse errors are values: nothing in the format throws.
template <class T, class E = ParseError>
class [[nodiscard]] Result {
 public:
  Result(T value) : v_(std::in_place_index<0>, std::move(value)) {}  // NOLINT: implicit by design
  Result(E error) : v_(std::in_place_index<1>, std::move(error)) {}  // NOLINT: implicit by design

  bool ok() const noexcept { return v_.index() == 0; }
  explicit operator bool() const noexcept { return ok(); }

  T& value() & { return std::get<0>(v_); }
  const T& value() const& { return std::get<0>(v_); }
  T&& value() && { return std::get<0>(std::move(v_)); }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }
  T&& operator*() && { return std::move(*this).value(); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }

  E& error() & { return std::get<1>(v_); }
  const E& error() const& { return std::get<1>(v_); }
  E&& error() && { return std::get<1>(std::move(v_)); }

 private:
  std::variant<T, E> v_;
};

template <class E>
class [[nodiscard]] Result<void, E> {
 public:
  Result() = default;
  Result(E error) : e_(std::move(error)) {}  // NOLINT: implicit by design

  bool ok() const noexcept { return !e_.has_value(); }
  explicit operator bool() const noexcept { return ok(); }

  E& error() & { return e_.value(); }
  const E& error() const& { return e_.value(); }
  E&& error() && { return std::move(e_).value(); }

 private:
  std::optional<E> e_;
};

}  // namespace datafile
