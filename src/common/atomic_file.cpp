#include "common/atomic_file.h"

#include <cerrno>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace common {
namespace {

namespace fs = std::filesystem;

std::error_code os_error(int e) { return std::error_code(e != 0 ? e : EIO, std::generic_category()); }

// The file a link points to, through any chain of links; `path` itself when it is no link.
fs::path resolved(const fs::path& path, std::error_code& error) {
  error.clear();
  fs::path current = path;
  for (int hops = 0; hops < 40; ++hops) {
    std::error_code ec;
    const fs::file_status status = fs::symlink_status(current, ec);
    if (ec || !fs::is_symlink(status)) return current;
    fs::path next = fs::read_symlink(current, ec);
    if (ec) {
      error = ec;
      return current;
    }
    current = next.is_absolute() ? next : current.parent_path() / next;
  }
  error = std::make_error_code(std::errc::too_many_symbolic_link_levels);
  return current;
}

// Makes the file's contents durable, then closes it.
std::error_code sync_and_close(int fd, bool sync) {
  std::error_code error;
  if (sync && ::fsync(fd) != 0 && errno != EINVAL && errno != EROFS) error = os_error(errno);
  if (::close(fd) != 0 && !error) error = os_error(errno);
  return error;
}

// A rename is durable only once its folder is.
void sync_folder(const fs::path& file) {
  const fs::path folder = file.parent_path().empty() ? fs::path(".") : file.parent_path();
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  (void)::fsync(fd);
  ::close(fd);
}

}  // namespace

std::error_code rename_file(const fs::path& from, const fs::path& to) {
  std::error_code ec;
  fs::rename(from, to, ec);
  return ec;
}

fs::path temporary_path_beside(const fs::path& path) {
  fs::path temp = path;
  temp += ".tmp";
  return temp;
}

std::string write_error_text(const fs::path& path, std::error_code error) {
  if (error == std::errc::is_a_directory) return path.string() + " is a directory";
  if (error == std::errc::invalid_argument) return path.string() + " is not a regular file";
  return path.string() + ": " + error.message();
}

FileWriter FileWriter::open(const fs::path& path, std::error_code& error, std::string_view suffix) {
  FileWriter writer;
  struct stat st {};
  // What the kernel finds at the path first: /dev/stdout and its kin lead through /proc to a
  // pipe with no name on disk, which only the kernel can follow.
  const bool exists = ::stat(path.c_str(), &st) == 0;
  if (exists && (S_ISFIFO(st.st_mode) || S_ISCHR(st.st_mode))) {
    // Never replaced: the bytes go straight in, as a shell redirection would send them.
    writer.direct_ = true;
    writer.target_ = path;
    writer.written_ = path;
    writer.fd_ = ::open(path.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY);
    if (writer.fd_ < 0) error = os_error(errno);
    return writer;
  }
  writer.target_ = resolved(path, error);
  if (error) return writer;
  if (exists) {
    if (S_ISDIR(st.st_mode)) {
      error = std::make_error_code(std::errc::is_a_directory);
      return writer;
    }
    if (!S_ISREG(st.st_mode)) {
      error = std::make_error_code(std::errc::invalid_argument);
      return writer;
    }
    writer.has_mode_ = true;
    writer.mode_ = static_cast<unsigned>(st.st_mode & 07777);
  }
  writer.written_ = writer.target_;
  writer.written_ += std::string(suffix);
  // A stale temporary of an earlier run is taken over; anything else there is left alone.
  writer.fd_ = ::open(writer.written_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY,
                      0666);
  if (writer.fd_ < 0) {
    error = os_error(errno);
    writer.written_.clear();  // not ours
    return writer;
  }
  struct stat temp {};
  if (::fstat(writer.fd_, &temp) != 0 || !S_ISREG(temp.st_mode)) {
    error = std::make_error_code(std::errc::invalid_argument);
    ::close(writer.fd_);
    writer.fd_ = -1;
    writer.written_.clear();
  }
  return writer;
}

FileWriter::FileWriter(FileWriter&& other) noexcept { *this = std::move(other); }

FileWriter& FileWriter::operator=(FileWriter&& other) noexcept {
  if (this != &other) {
    discard();
    fd_ = std::exchange(other.fd_, -1);
    direct_ = other.direct_;
    has_mode_ = other.has_mode_;
    mode_ = other.mode_;
    target_ = std::move(other.target_);
    written_ = std::exchange(other.written_, {});
  }
  return *this;
}

FileWriter::~FileWriter() { discard(); }

std::error_code FileWriter::write(std::string_view bytes) {
  if (fd_ < 0) return std::make_error_code(std::errc::bad_file_descriptor);
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd_, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return os_error(errno);
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return {};
}

std::error_code FileWriter::commit() { return commit(rename_file); }

std::error_code FileWriter::commit(RenameFile rename) {
  if (fd_ < 0) return std::make_error_code(std::errc::bad_file_descriptor);
  if (has_mode_ && ::fchmod(fd_, mode_) != 0) {
    const std::error_code error = os_error(errno);
    discard();
    return error;
  }
  const int fd = std::exchange(fd_, -1);
  std::error_code error = sync_and_close(fd, !direct_);
  if (direct_) {
    written_.clear();
    return error;
  }
  if (!error) error = rename(written_, target_);
  if (error) {
    discard();
    return error;
  }
  written_.clear();
  sync_folder(target_);
  return {};
}

void FileWriter::discard() {
  if (fd_ >= 0) ::close(std::exchange(fd_, -1));
  if (!direct_ && !written_.empty()) {
    std::error_code ignored;
    fs::remove(written_, ignored);
  }
  written_.clear();
}

std::error_code write_file_atomically(const fs::path& path, std::string_view bytes) {
  return write_file_atomically(path, bytes, rename_file);
}

std::error_code write_file_atomically(const fs::path& path, std::string_view bytes, RenameFile rename) {
  std::error_code error;
  FileWriter writer = FileWriter::open(path, error);
  if (error) return error;
  if ((error = writer.write(bytes))) return error;
  return writer.commit(rename);
}

}  // namespace common
