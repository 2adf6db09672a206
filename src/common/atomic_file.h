#pragma once
// Writing a file the program owns whole or not at all: the bytes go to a temporary file of this
// writer's own in the target's folder, are flushed to disk and renamed over the target, so a
// crash, a kill or a full disk never leaves half a file behind and an older file stays as it
// was. Writers that overlap on one target never share a temporary: each commits a whole file or
// fails with its own reason, and the target is always one writer's whole output.
//
// The temporary is an unnamed file (O_TMPFILE) where the file system has them: it is linked in
// under a unique name only at commit and renamed over the target at once, so a kill leaves
// nothing. Elsewhere it is a unique name beside the target, "{name}.{pid}.{XXXXXX}{suffix}"
// (the name cut short where the whole would be too long for the folder), locked by its writer
// while it works; opening a target removes such files of that target whose lock it can take
// and whose pid names no running process.
//
// A target that is a symbolic link has the file it points to replaced (the link stays); the
// mode of a replaced file is kept. A FIFO or a character device at the target is written
// directly (so a path like /dev/stdout works); a directory or any other special file is
// refused and left alone.

#include <filesystem>
#include <optional>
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

// Moves `from` to `to` only while nothing is at `to` (not even a dangling link): "file exists"
// otherwise, and never a replace, even where the file system lacks a no-replace rename (a file
// or link is then linked in and its old name removed).
std::error_code rename_no_replace(const std::filesystem::path& from, const std::filesystem::path& to);

// The text of a writer's error for `path`: "{path} is a directory", "{path} is not a regular
// file", or "{path}: {the system's text}".
std::string write_error_text(const std::filesystem::path& path, std::error_code error);

// The names of this program's temporaries and the clean-up of those whose writer is gone,
// shared by the file writer and the frame folders.
//
// A temporary of the target `name` is "{prefix}{name}.{pid}.{XXXXXX}{suffix}": the writer's pid
// for people to read and six random letters or digits. Where the whole name would pass the
// folder's limit the target's name is cut short (at a character boundary) to fit.
struct TemporaryForm {
  std::string_view prefix;
  std::string_view suffix;
};

// The folder's longest file name (NAME_MAX where the file system does not say).
std::size_t name_limit(const std::filesystem::path& folder);
// Six random letters and digits.
std::string random_letters();
// The temporary's name, or nothing when even a cut name cannot fit `limit`.
std::optional<std::string> temporary_name(std::string_view name, TemporaryForm form, long pid,
                                          std::string_view random, std::size_t limit);
// The writer's pid when `entry` is exactly a temporary's name of `name` in `form` (a pid
// without leading zeros, the six random characters, the name cut as `temporary_name` cuts it).
std::optional<long> temporary_writer(std::string_view entry, std::string_view name,
                                     TemporaryForm form, std::size_t limit);

// Takes the lock that tells clean-ups, in any process, namespace or host sharing the file
// system, that the open file or folder is in use; it lasts while the descriptor is open.
// False where the file system has no such locks.
bool hold_lock(int fd);

enum class EntryType { File, Folder };
// How a clean-up holds an abandoned entry: its lock taken, or a file system without locks.
enum class Hold { Locked, Unlockable };
// Calls `take` for each entry of `folder` named as a temporary of `name` in `form` that is a
// regular file or a folder as `type` says (never a link or any other kind), whose pid names no
// running process here and whose lock no one else holds. `take` gets the entry's path and an
// open descriptor of it (holding the lock where it is `Hold::Locked`), closed afterwards.
void for_each_abandoned(const std::filesystem::path& folder, std::string_view name,
                        TemporaryForm form, EntryType type,
                        common::FunctionRef<void(const std::filesystem::path& entry, int fd, Hold hold)> take);

// The file a link points to, through any chain of links, as the writer follows it; `path`
// itself when it is no link.
std::filesystem::path link_target(const std::filesystem::path& path, std::error_code& error);

// One file being written. Until `commit` the target is untouched; dropping an uncommitted
// writer removes the temporary file.
class FileWriter {
 public:
  // Where the bytes wait: an unnamed file where the folder's file system has them (else a named
  // one), or always a named one.
  enum class Temporary { Unnamed, Named };

  // Opens a temporary file for `path` in its folder (or the FIFO or device itself); a named
  // temporary ends in `suffix`. The folder must exist; a name longer than the folder's limit
  // fails here.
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
