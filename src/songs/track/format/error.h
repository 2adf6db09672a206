#pragma once
// The one error of the song language's readers and document checks.

#include <cstddef>
#include <string>
#include <system_error>

#include "dataformat/error.h"

namespace track::format {

class ParseError : public datafile::Error {
 public:
  enum class Kind { Line, Document, ImportRead, ImportDownload };

  static ParseError line(std::size_t line, std::string message);
  static ParseError document(std::string message);
  static ParseError import_read(std::string path, std::error_code error);
  // A read that failed for a reason of the reader's own.
  static ParseError import_read(std::string path, std::string message);
  static ParseError import_download(std::string url, std::string message);

  Kind kind() const { return kind_; }
  std::size_t line_number() const { return line_; }        // Line
  const std::string& text() const { return text_; }        // Line, Document, ImportDownload: the message
  const std::string& path() const { return where_; }       // ImportRead
  const std::string& url() const { return where_; }        // ImportDownload
  const std::error_code& io_error() const { return io_; }  // ImportRead; empty for a message of its own

  std::string message() const override;
  // A Line error's bare text: the section error it is boxed in names the file line.
  std::string message_after_line() const override;
  std::string debug() const override;

  bool operator==(const ParseError& o) const {
    return kind_ == o.kind_ && line_ == o.line_ && text_ == o.text_ && where_ == o.where_ && io_ == o.io_;
  }

 private:
  ParseError(Kind kind, std::size_t line, std::string text, std::string where, std::error_code io)
      : kind_(kind), line_(line), text_(std::move(text)), where_(std::move(where)), io_(io) {}

  Kind kind_;
  std::size_t line_ = 0;
  std::string text_;
  std::string where_;
  std::error_code io_;
};

// A Line error.
ParseError err(std::size_t line, std::string message);
// A Document error.
ParseError document_err(std::string message);

template <class T>
using Result = datafile::Result<T, ParseError>;

}  // namespace track::format
