#pragma once
// Writing a file the program owns whole or not at all: the bytes go to a temporary file of this
// writer's own in the target's folder, are flushed to disk and renamed over the target, so a
// crash, a kill or a full disk never leaves half a file behind and an older file stays as it
// was. Writers that overlap on one target never share a temporary: each commits a whole file or
// fails with its own reason, and the target is always one writer's whole output.
//
// The temporary is an unnamed file (O_TMPFILE) where the file system has them: it is linked in
// under a unique name only at commit and renamed over the target at once, so a kill leaves
// nothing. Elsewhere it is a unique name beside the target, "{name}.{pid}.{XXXXXX}{suffix}";
// opening a target removes such files of that target whose writer process is gone.
//
// A target that is a symbolic link has the file it points to replaced (the link stays); the
// mode of a replaced file is kept. A FIFO or a character device at the target is written
// directly (so a path like /dev/stdout works); a directory or any other special file is
// refused and left alone.

#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

#include "common/function_ref.h"

namespace common {

// Moves the file `from` over `to` and returns the file system's error.
using RenameFile = common::FunctionRef<std::error_code(const std::filesystem::path& from,
                                                       const std::filesystem::path& to)>;

// The file system's rename: replaces `to` when it exists.
std::error_code rename_file(const std::filesystem::path& from, const std::filesystem::path& to);

// The text of a writer's error for `path`: "{path} is a directory", "{path} is not a regular
// file", or "{path}: {the system's text}".
std::string write_error_text(const std::filesystem::path& path, std::error_code error);

// One file being written. Until `commit` the target is untouched; dropping an uncommitted
// writer removes the temporary file.
class FileWriter {
 public:
  // Where the bytes wait: an unnamed file where the folder's file system has them (else a named
  // one), or always a named one.
  enum class Temporary { Unnamed, Named };

  // Opens a temporary file for `path` in its folder (or the FIFO or device itself); a named
  // temporary ends in `suffix`. The folder must exist.
  static FileWriter open(const std::filesystem::path& path, std::error_code& error,
                         std::string_view suffix = ".tmp", Temporary temporary = Temporary::Unnamed);

  FileWriter(FileWriter&& other) noexcept;
  FileWriter& operator=(FileWriter&& other) noexcept;
  FileWriter(const FileWriter&) = delete;
  FileWriter& operator=(const FileWriter&) = delete;
  ~FileWriter();

  int fd() const { return fd_; }
  // The file that is written now, for messages: a named temporary, else the target (an
  // unnamed temporary's, or the FIFO or device).
  const std::filesystem::path& written_path() const { return temporary_.empty() ? target_ : temporary_; }
  // The file that `commit` replaces (a link's target, resolved).
  const std::filesystem::path& target() const { return target_; }

  // Writes all of `bytes`, retrying short writes.
  std::error_code write(std::string_view bytes);
  // Flushes the file to disk, gives it the old file's mode and renames it into place (an
  // unnamed temporary is first linked in under a unique name, which `rename` is given).
  std::error_code commit();
  std::error_code commit(RenameFile rename);
  // Removes the temporary file now (also done by the destructor).
  void discard();

 private:
  FileWriter() = default;
  int fd_ = -1;
  bool direct_ = false;   // a FIFO or device, written in place
  bool unnamed_ = false;  // an O_TMPFILE file, linked in at commit
  bool has_mode_ = false;
  unsigned mode_ = 0;
  std::string suffix_;
  std::filesystem::path target_;
  std::filesystem::path temporary_;  // the named temporary, while it is ours
};

// Writes `bytes` to `path` whole through a `FileWriter`. On any failure the old file stays as
// it was and the temporary file is removed.
std::error_code write_file_atomically(const std::filesystem::path& path, std::string_view bytes);
// The same with the final rename step given.
std::error_code write_file_atomically(const std::filesystem::path& path, std::string_view bytes,
                                      RenameFile rename);

}  // namespace common
