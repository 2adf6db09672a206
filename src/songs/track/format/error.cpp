/*
 * Builds the four kinds of reader error and renders them as text for users and for debugging. All
 * kinds share the same fields: the factories fill unused ones with zero or empty values, and
 * where_ holds a path or a URL depending on the kind, so the switches on kind_ decide what is read
 * and how it is labelled.
 */
#include "songs/track/format/error.h"

namespace track::format {
ParseError ParseError::line(std::size_t line, std::string message) {
  return ParseError(Kind::Line, line, std::move(message), {}, {});
}

ParseError ParseError::document(std::string message) {
  return ParseError(Kind::Document, 0, std::move(message), {}, {});
}

// The system's text is stored beside the code, so message() prints it like a reader's own text
// while io_error() keeps the code for comparison.
ParseError ParseError::import_read(std::string path, std::error_code error) {
  return ParseError(Kind::ImportRead, 0, error.message(), std::move(path), error);
}

ParseError ParseError::import_read(std::string path, std::string message) {
  return ParseError(Kind::ImportRead, 0, std::move(message), std::move(path), {});
}

ParseError ParseError::import_download(std::string url, std::string message) {
  return ParseError(Kind::ImportDownload, 0, std::move(message), std::move(url), {});
}

std::string ParseError::message() const {
  switch (kind_) {
    case Kind::Line:
      return "line " + std::to_string(line_) + ": " + text_;
    case Kind::Document:
      return text_;
    case Kind::ImportRead:
      return "import '" + where_ + "': read error: " + text_;
    case Kind::ImportDownload:
      return "import download '" + where_ + "': " + text_;
  }
  return text_;
}

std::string ParseError::message_after_line() const { return kind_ == Kind::Line ? text_ : message(); }

std::string ParseError::debug() const {
  switch (kind_) {
    case Kind::Line:
      return "Line { line: " + std::to_string(line_) + ", message: " + datafile::debug_quoted(text_) + " }";
    case Kind::Document:
      return "Document { message: " + datafile::debug_quoted(text_) + " }";
    case Kind::ImportRead:
      return "ImportRead { path: " + datafile::debug_quoted(where_) +
             ", error: " + datafile::debug_quoted(text_) + " }";
    case Kind::ImportDownload:
      return "ImportDownload { url: " + datafile::debug_quoted(where_) + ", message: " + datafile::debug_quoted(text_) +
             " }";
  }
  return text_;
}

ParseError err(std::size_t line, std::string message) { return ParseError::line(line, std::move(message)); }

ParseError document_err(std::string message) { return ParseError::document(std::move(message)); }

}  // namespace track::format
